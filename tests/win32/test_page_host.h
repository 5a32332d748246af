#pragma once
// A page host for the tests of the WebView2 player, in place of the player page the program will
// have: it serves a small page and the movie, holds "/vars" until the movie's variables change,
// answers "/answered-at-once" through its answer before it returns, and takes {"command": ...,
// "args": ...} messages as the movie's commands.
#include "platform/win32/web_page_host.h"

namespace velmora::testing {

std::unique_ptr<win32::WebPageHost> MakeTestPageHost(win32::WebPageContext& context);

}  // namespace velmora::testing
