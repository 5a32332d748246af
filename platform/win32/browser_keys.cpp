#include "platform/win32/browser_keys.h"

#include <windows.h>

#include <algorithm>
#include <initializer_list>

namespace velmora::win32 {

namespace {

bool OneOf(unsigned key, std::initializer_list<unsigned> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

bool IsBrowserAcceleratorKey(const KeyStroke& key) {
  const unsigned vk = key.virtualKey;
  // The keyboard's own browser keys, whatever is held with them.
  if (vk >= VK_BROWSER_BACK && vk <= VK_BROWSER_HOME) return true;
  // Reload, find next, caret browsing, developer tools; print preview and the like with Ctrl.
  if (OneOf(vk, {VK_F3, VK_F5, VK_F7, VK_F12})) return true;
  if (key.alt && !key.ctrl && OneOf(vk, {VK_LEFT, VK_RIGHT, VK_HOME})) return true;
  if (!key.ctrl || key.alt) return false;
  // Zoom.
  if (OneOf(vk, {VK_OEM_PLUS, VK_OEM_MINUS, VK_ADD, VK_SUBTRACT, '0', VK_NUMPAD0})) return true;
  if (key.shift) return OneOf(vk, {'I', 'J', 'C', 'B', 'O', 'N', 'T', 'W', 'R', VK_DELETE});
  // Find, print, reload, save, source, open, new window or tab, history, downloads, bookmarks,
  // address bar, search, close, find next.
  return OneOf(vk, {'F', 'G', 'P', 'R', 'S', 'U', 'O', 'N', 'T', 'H', 'J', 'D', 'L', 'E', 'K', 'W',
                    VK_F4, VK_TAB});
}

}  // namespace velmora::win32
