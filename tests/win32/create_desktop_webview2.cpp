// The program's desktop as shipped, but for its page: Ruffle in WebView2 first,
// with the tests' page host, and the Flash control (the build's class id) where there is no
// runtime.
#include <windows.h>
#undef CreateDesktop  // user32's, not ours

#include "platform/win32/win32_desktop.h"
#include "tests/win32/test_page_host.h"

namespace velmora {

std::unique_ptr<Desktop> CreateDesktop(const Trace& trace) {
  win32::Win32PlayerSettings settings = win32::ProgramPlayerSettings(VELMORA_PLAYER_CLSID, trace);
  settings.rules.webView2First = true;
  settings.pageHost = testing::MakeTestPageHost;
  return std::make_unique<win32::Win32Desktop>(std::move(settings));
}

}  // namespace velmora
