#pragma once
// The WebView2 player's page: Ruffle's player page with the WebView2 shim, Ruffle's files from the
// "ruffle" folder beside the program, the course's files from the course folder, the movies'
// replies channel and the page's recovery, all from the shared Ruffle host.
#include <memory>
#include <string>

#include "platform/trace.h"
#include "platform/win32/web_page_host.h"

namespace velmora::win32 {

// A page host for the course in the current folder, with Ruffle's files in ruffleFolder; raises
// EPlayerMissing without that folder.
std::unique_ptr<WebPageHost> MakeRufflePageHost(WebPageContext& context,
                                                const std::wstring& ruffleFolder,
                                                const Trace& trace);

}  // namespace velmora::win32
