// The program's desktop, with the player control's class id as the build gives it.
#include <windows.h>
#undef CreateDesktop  // user32's, not ours

#include "platform/errors.h"
#include "platform/win32/win32_desktop.h"

#ifndef VELMORA_PLAYER_CLSID
#error "VELMORA_PLAYER_CLSID must be defined by the build"
#endif

namespace velmora {

std::unique_ptr<Desktop> CreateDesktop(const Trace&) {
  CLSID classId;
  if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(L"" VELMORA_PLAYER_CLSID), &classId)))
    throw Error("Invalid player class id " VELMORA_PLAYER_CLSID);
  return std::make_unique<win32::Win32Desktop>(classId);
}

}  // namespace velmora
