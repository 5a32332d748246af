#pragma once
// The keys with which a browser would act on its own page: reload, print, find, zoom, save,
// history, developer tools. A course's player must not hear them as the browser's; the keys a
// movie's text field needs (copy, paste, undo...) are not among them.

namespace velmora::win32 {

struct KeyStroke {
  unsigned virtualKey;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
};

bool IsBrowserAcceleratorKey(const KeyStroke& key);

}  // namespace velmora::win32
