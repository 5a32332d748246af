// Which player is tried for what was asked, and which keys the browser must not have.
#include "platform/win32/player_choice.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "launcher/command_line.h"
#include "platform/win32/browser_keys.h"

namespace velmora::win32 {
namespace {

// Later switches override earlier ones: "/ruffle", a course, then "/Flash" gives Flash. Only the
// whole word after a slash counts, so "-flash", "/flashy" and "flash" leave the choice open.
TEST(PlayerChoice, TheLastSwitchInAnyCaseDecides) {
  EXPECT_EQ(PlayerAskedIn({}), PlayerAsked::kAny);
  EXPECT_EQ(PlayerAskedIn({u"course"}), PlayerAsked::kAny);
  EXPECT_EQ(PlayerAskedIn({u"/flash"}), PlayerAsked::kFlash);
  EXPECT_EQ(PlayerAskedIn({u"/RUFFLE"}), PlayerAsked::kRuffle);
  EXPECT_EQ(PlayerAskedIn({u"/ruffle", u"course", u"/Flash"}), PlayerAsked::kFlash);
  EXPECT_EQ(PlayerAskedIn({u"-flash", u"/flashy", u"flash"}), PlayerAsked::kAny);
  EXPECT_TRUE(IsPlayerSwitch(u"/Ruffle"));
  EXPECT_FALSE(IsPlayerSwitch(u"/ruffle/"));
}

// The launcher parses the same arguments for the course's name, so it has to pass over the player
// switches; otherwise "/Flash" would be taken as the course.
TEST(PlayerChoice, TheSwitchesNameNoCourseForTheLauncher) {
  EXPECT_EQ(ParseCommandLine({"/Flash", "D:\\Courses\\Math5"}, nullptr).course,
            "D:\\Courses\\Math5");
  EXPECT_EQ(ParseCommandLine({"/ruffle"}, nullptr).course, "");
  // After "--" every argument is a course's name.
  EXPECT_EQ(ParseCommandLine({"--", "/flash"}, nullptr).course, "/flash");
}

// With nothing asked, WebView2 comes first only if the rules want it and the runtime is there, and
// Flash follows. An explicit request overrides the rules and has no fallback: Ruffle without a
// runtime still yields WebView2 alone.
TEST(PlayerChoice, EnginesInTheOrderTheyAreTried) {
  using E = PlayerEngine;
  const PlayerRules first{.webView2First = true};
  const PlayerRules flashOnly{.webView2First = false};
  struct Case {
    PlayerAsked asked;
    PlayerRules rules;
    bool runtime;
    std::vector<PlayerEngine> engines;
    // Depends on the request and the rules but not on the runtime's presence, so the first two
    // rows, which differ only in that, both expect true.
    bool runtimeWouldHelp;
  } cases[] = {
      {PlayerAsked::kAny, first, true, {E::kWebView2, E::kFlash}, true},
      {PlayerAsked::kAny, first, false, {E::kFlash}, true},
      {PlayerAsked::kAny, flashOnly, true, {E::kFlash}, false},
      {PlayerAsked::kAny, flashOnly, false, {E::kFlash}, false},
      {PlayerAsked::kFlash, first, true, {E::kFlash}, false},
      {PlayerAsked::kRuffle, first, false, {E::kWebView2}, true},
      {PlayerAsked::kRuffle, flashOnly, true, {E::kWebView2}, true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(EnginesToTry(c.asked, c.rules, c.runtime), c.engines) << i;
    EXPECT_EQ(RuntimeWouldHelp(c.asked, c.rules), c.runtimeWouldHelp) << i;
  }
}

// The flags after the key code start with Ctrl and end with Alt; those left out are false. The
// last row sets both, which is how Windows reports AltGr, and must stay with the movie although
// Ctrl+P alone is the browser's.
TEST(BrowserKeys, TheBrowsersOwnAreTakenAndTheMoviesAndTextFieldsKept) {
  struct Case {
    KeyStroke key;
    bool browser;
  } cases[] = {
      {{VK_F5}, true},
      {{VK_F5, true}, true},
      {{'R', true}, true},
      {{'P', true}, true},
      {{'F', true}, true},
      {{VK_F3}, true},
      {{'G', true}, true},
      {{VK_OEM_PLUS, true}, true},
      {{VK_OEM_MINUS, true}, true},
      {{VK_ADD, true}, true},
      {{'0', true}, true},
      {{VK_F12}, true},
      {{'I', true, true}, true},
      {{'S', true}, true},
      {{'U', true}, true},
      {{VK_LEFT, false, false, true}, true},
      {{VK_BROWSER_BACK}, true},
      {{VK_BROWSER_REFRESH}, true},
      {{'C', true}, false},
      {{'V', true}, false},
      {{'X', true}, false},
      {{'A', true}, false},
      {{'Z', true}, false},
      {{'A'}, false},
      {{'0'}, false},
      {{VK_LEFT}, false},
      {{VK_LEFT, true}, false},
      {{VK_SPACE}, false},
      {{VK_RETURN}, false},
      {{VK_ESCAPE}, false},
      {{VK_F1}, false},
      {{'P', true, false, true}, false},  // AltGr, a letter on some layouts
  };
  // The row's index is printed on failure, since the key itself would not be readable there.
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(IsBrowserAcceleratorKey(cases[i].key), cases[i].browser) << i;
}

}  // namespace
}  // namespace velmora::win32
