// The program's desktop, with the player control's class id as the build gives it.
#include <windows.h>
#undef CreateDesktop  // user32's, not ours

#include "platform/win32/ruffle_page_host.h"
#include "platform/win32/win32_desktop.h"

#ifndef VELMORA_PLAYER_CLSID
#error "VELMORA_PLAYER_CLSID must be defined by the build"
#endif

namespace velmora {

std::unique_ptr<Desktop> CreateDesktop(const Trace& trace) {
  win32::Win32PlayerSettings settings = win32::ProgramPlayerSettings(VELMORA_PLAYER_CLSID, trace);
  // Ruffle in WebView2 wherever a runtime is found: a Flash control still registered on a PC of
  // today refuses all content.
  settings.rules.webView2First = true;
  // Ruffle's files ship in a folder beside the program.
  settings.pageHost = [ruffle = settings.programFolder + L"\\ruffle",
                       trace](win32::WebPageContext& context) {
    return win32::MakeRufflePageHost(context, ruffle, trace);
  };
  return std::make_unique<win32::Win32Desktop>(std::move(settings));
}

}  // namespace velmora
