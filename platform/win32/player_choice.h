#pragma once
// Which player plays a course on Windows: Ruffle in the WebView2 control wherever a runtime is
// found, the Flash ActiveX control otherwise (an old PC offline), or the one start.exe /flash
// or /ruffle asks for.
#include <string>
#include <vector>

namespace velmora::win32 {

enum class PlayerAsked { kAny, kFlash, kRuffle };
enum class PlayerEngine { kWebView2, kFlash };

// This process's arguments after the program's name, as Windows splits its command line.
std::vector<std::u16string> ProgramArguments();

// The last of /flash and /ruffle among the program's arguments (in any letter case), else kAny.
PlayerAsked PlayerAskedIn(const std::vector<std::u16string>& arguments);

// Whether an argument is one of those switches, which name no course.
bool IsPlayerSwitch(const std::u16string& argument);

struct PlayerRules {
  // Whether Ruffle in WebView2 plays where nothing is asked and a runtime is found.
  bool webView2First = false;
};

// The engines to try, in order, for what was asked and whether a WebView2 runtime was found.
std::vector<PlayerEngine> EnginesToTry(PlayerAsked asked, const PlayerRules& rules,
                                       bool runtimeFound);

// Whether a WebView2 runtime would have given the course a player, when none could be made.
bool RuntimeWouldHelp(PlayerAsked asked, const PlayerRules& rules);

}  // namespace velmora::win32
