// The program's desktop as it will be once the player page is there: Ruffle in WebView2 first,
// with the tests' page host, and the Flash control (the build's class id) where there is no
// runtime.
#include <windows.h>
#undef CreateDesktop  // user32's, not ours

#include "platform/errors.h"
#include "platform/win32/webview2_runtime.h"
#include "platform/win32/win32_desktop.h"
#include "tests/win32/test_page_host.h"

namespace velmora {

std::unique_ptr<Desktop> CreateDesktop(const Trace& trace) {
  win32::Win32PlayerSettings settings;
  if (FAILED(::CLSIDFromString(const_cast<LPOLESTR>(L"" VELMORA_PLAYER_CLSID),
                               &settings.flashClassId)))
    throw Error("Invalid player class id " VELMORA_PLAYER_CLSID);
  settings.asked = win32::PlayerAskedIn(win32::ProgramArguments());
  settings.programFolder = win32::ProgramFolder();
  settings.trace = trace;
  settings.rules.webView2First = true;
  settings.pageHost = testing::MakeTestPageHost;
  return std::make_unique<win32::Win32Desktop>(std::move(settings));
}

}  // namespace velmora
