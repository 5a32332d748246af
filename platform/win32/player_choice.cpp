/*
 * Decides from the process's command line which player engines are tried. The arguments become a
 * list, the last switch in it becomes a PlayerAsked, and EnginesToTry turns that, the rules and
 * the runtime check into an ordered list. Only ProgramArguments reads process state; the rest work
 * on what they are given.
 */
#include "platform/win32/player_choice.h"

#include <windows.h>
// After windows.h: it needs its types.
#include <shellapi.h>

#include <algorithm>

namespace velmora::win32 {

namespace {

std::u16string Lower(std::u16string text) {
  // Folds A to Z alone, whatever the locale: /Flash matches /flash.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; });
  return text;
}

}  // namespace

std::vector<std::u16string> ProgramArguments() {
  int count = 0;
  LPWSTR* split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::u16string> arguments;
  // Index 0 is the program's own name; a failed split leaves the list empty.
  for (int i = 1; split && i < count; ++i) {
    const std::wstring argument = split[i];
    arguments.emplace_back(argument.begin(), argument.end());
  }
  ::LocalFree(split);
  return arguments;
}

bool IsPlayerSwitch(const std::u16string& argument) {
  const std::u16string lower = Lower(argument);
  return lower == u"/flash" || lower == u"/ruffle";
}

PlayerAsked PlayerAskedIn(const std::vector<std::u16string>& arguments) {
  PlayerAsked asked = PlayerAsked::kAny;
  for (const std::u16string& argument : arguments) {
    const std::u16string lower = Lower(argument);
    if (lower == u"/flash") asked = PlayerAsked::kFlash;
    if (lower == u"/ruffle") asked = PlayerAsked::kRuffle;
  }
  return asked;
}

std::vector<PlayerEngine> EnginesToTry(PlayerAsked asked, const PlayerRules& rules,
                                       bool runtimeFound) {
  switch (asked) {
    case PlayerAsked::kFlash:
      return {PlayerEngine::kFlash};
    case PlayerAsked::kRuffle:
      return {PlayerEngine::kWebView2};
    case PlayerAsked::kAny:
      break;
  }
  // The one case with a fallback: if the first engine cannot be made, Flash is next.
  if (rules.webView2First && runtimeFound) return {PlayerEngine::kWebView2, PlayerEngine::kFlash};
  return {PlayerEngine::kFlash};
}

bool RuntimeWouldHelp(PlayerAsked asked, const PlayerRules& rules) {
  return asked == PlayerAsked::kRuffle || (asked == PlayerAsked::kAny && rules.webView2First);
}

}  // namespace velmora::win32
