// The movie's commands and their replies, sent as a movie would.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/main_window.h"
#include "launcher/place_window.h"
#include "platform/text.h"
#include "tests/launcher/course.h"

namespace velmora {
namespace {

using testing::Course;
using testing::LauncherRun;

// How the window stands before the command: a stored size at start-up, or a direct placement.
struct Before {
  int screenWidth, screenHeight;
  std::int32_t width, height;  // 0 x 0: full screen
  // Kept apart from the size because the launcher's flag and the window's real placement can
  // disagree, and some cases rely on that.
  bool fullScreen;
};

struct SizeCase {
  const char* name;
  Before before;
  std::u16string args;
  int width, height;  // the window's outer size afterwards
  bool fullScreen;
};
void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.name;
}

class SetScreenSize : public ::testing::TestWithParam<SizeCase> {};

// Brings the launcher into a known state, sends one command and compares the size and the flag
// afterwards. A command that is refused or not understood must leave both as they were, with no
// error box and no reply.
TEST_P(SetScreenSize, SwitchesOnlyWhenTheScreenAndTheWindowCallForIt) {
  const SizeCase& c = GetParam();
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start(c.before.screenWidth, c.before.screenHeight);
  // Done after the start, so it overrides whatever size the launcher chose for itself. PlaceWindow
  // receives no launcher state and so can't touch the flag, which is why the next line sets it by
  // hand.
  PlaceWindow(run.desktop.Windows(), run.Window().Handle(), c.before.width, c.before.height);
  run.state.FullScreen = c.before.fullScreen;

  EXPECT_EQ(run.Send(u"set_screen_size", c.args), std::nullopt);

  EXPECT_EQ(run.Window().Width(), c.width);
  EXPECT_EQ(run.Window().Height(), c.height);
  EXPECT_EQ(run.state.FullScreen, c.fullScreen);
  EXPECT_TRUE(run.Window().Visible());
  EXPECT_TRUE(run.App().Errors().empty());
}

// The boundaries come in pairs: "800" acts on an 800 x 600 screen but not at 799 or 599, and
// "1024" needs 1024 x 768. A windowed mode is also skipped when either the width or the height
// already matches, unless the full-screen flag is set; then even a 756 x 600 window is switched,
// which clears the flag. "full" has no minimum screen. In the client case, 791 less 25 for frame
// and caption is 766, the same as 768 less two border pixels. Matching is exact, on the text
// before the first semicolon.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetScreenSize,
    ::testing::Values(
        SizeCase{"SmallFromLarge", {1024, 768, 976, 768, false}, u"800", 756, 600, false},
        SizeCase{"FirstFieldOnly", {1024, 768, 976, 768, false}, u"800;1024;full", 756, 600, false},
        SizeCase{"SmallOnExactScreen", {800, 600, 700, 500, false}, u"800", 756, 600, false},
        SizeCase{"SmallOnNarrowScreen", {799, 600, 700, 500, false}, u"800", 700, 500, false},
        SizeCase{"SmallOnLowScreen", {800, 599, 700, 500, false}, u"800", 700, 500, false},
        SizeCase{"SmallWhenWidthMatches", {1024, 768, 756, 768, false}, u"800", 756, 768, false},
        SizeCase{"SmallWhenHeightMatches", {1024, 768, 976, 600, false}, u"800", 976, 600, false},
        SizeCase{"SmallFromFullScreen", {1024, 768, 0, 0, true}, u"800", 756, 600, false},
        SizeCase{
            "SmallFromFullScreenFlagAlone", {1024, 768, 756, 600, true}, u"800", 756, 600, false},
        SizeCase{"LargeFromSmall", {1024, 768, 756, 600, false}, u"1024", 976, 768, false},
        SizeCase{"LargeOnSmallScreen", {1023, 768, 756, 600, false}, u"1024", 756, 600, false},
        SizeCase{"LargeOnLowScreen", {1024, 767, 756, 600, false}, u"1024", 756, 600, false},
        SizeCase{"LargeWhenWidthMatches", {1280, 1024, 976, 600, false}, u"1024", 976, 600, false},
        SizeCase{"LargeFromFullScreen", {1280, 1024, 0, 0, true}, u"1024;x", 976, 768, false},
        SizeCase{"FullFromSmall", {1024, 768, 756, 600, false}, u"full", 1024, 768, true},
        SizeCase{"FullOnTinyScreen", {640, 480, 756, 600, false}, u"full", 640, 480, true},
        SizeCase{"FullWhenAlreadyFull", {1024, 768, 0, 0, true}, u"full", 1024, 768, true},
        // A windowed client area as high as the full-screen one counts as full screen.
        SizeCase{"FullWhenClientLooksFull", {1024, 768, 756, 791, false}, u"full", 756, 791, false},
        SizeCase{"UpperCase", {1024, 768, 976, 768, false}, u"FULL", 976, 768, false},
        SizeCase{"LeadingBlank", {1024, 768, 976, 768, false}, u" 800", 976, 768, false},
        SizeCase{"TrailingBlank", {1024, 768, 756, 600, false}, u"1024 ", 756, 600, false},
        SizeCase{"Empty", {1024, 768, 756, 600, false}, u"", 756, 600, false},
        SizeCase{"EmptyFirstField", {1024, 768, 756, 600, false}, u";full", 756, 600, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The player must follow the client area, not the outer size: 1024 less a one-pixel border above
// and below leaves 1022. Repeating the command must not restyle or move the window again, which
// the journal shows by growing by a single entry.
TEST(SetScreenSize, AFullScreenCommandThatActsUsesTheFullScreenPlacement) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start(1280, 1024);

  run.Send(u"set_screen_size", u"full");

  EXPECT_EQ(run.Window().Style(), kFullScreenStyle);
  EXPECT_EQ(run.Window().ClientHeight(), 1022);
  EXPECT_EQ(run.Player().Height(), 1022);
  const std::size_t journal = run.desktop.Journal().size();
  run.Send(u"set_screen_size", u"full");
  EXPECT_EQ(run.desktop.Journal().size(), journal + 1);  // only the command's delivery
}

// A window width and flag, with the reply they must produce together.
struct ModeCase {
  std::int32_t width;
  bool fullScreen;
  std::u16string reply;
};

// The flag is decisive: 756 and 976 both report mode 3 once it is set. Without it the outer width
// chooses, with the boundary between 800 and 801, so widths other than the two standard ones still
// get a mode. Arguments have no influence.
TEST(GetScreenSize, ReportsTheModeFromTheFlagAndTheOuterWidth) {
  for (const ModeCase& c : std::vector<ModeCase>{{756, false, u"screen_mode=1"},
                                                 {800, false, u"screen_mode=1"},
                                                 {801, false, u"screen_mode=2"},
                                                 {976, false, u"screen_mode=2"},
                                                 {756, true, u"screen_mode=3"},
                                                 {976, true, u"screen_mode=3"}}) {
    SCOPED_TRACE(c.width);
    Course course;
    course.AddStartMovie();
    LauncherRun& run = course.Start();
    PlaceWindow(run.desktop.Windows(), run.Window().Handle(), c.width, 600);
    run.state.FullScreen = c.fullScreen;

    EXPECT_EQ(run.Send(u"get_screen_size", u"ignored;args"), c.reply);
  }
}

// Here the flag is not set by hand, so set_screen_size itself has to keep it in step with the
// window. The last switch matters most, since a flag left set after full screen would still report
// mode 3.
TEST(GetScreenSize, FollowsTheSwitches) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();
  EXPECT_EQ(run.Send(u"get_screen_size"), u"screen_mode=1");
  run.Send(u"set_screen_size", u"1024");
  EXPECT_EQ(run.Send(u"get_screen_size"), u"screen_mode=2");
  run.Send(u"set_screen_size", u"full");
  EXPECT_EQ(run.Send(u"get_screen_size"), u"screen_mode=3");
  run.Send(u"set_screen_size", u"800");
  EXPECT_EQ(run.Send(u"get_screen_size"), u"screen_mode=1");
}

// Names are compared letter for letter, with no trimming and no folding of case. A near miss gets
// no reply and has no side effect: "App_Exit" leaves the application running, and no settings file
// appears.
TEST(Commands, OnlyTheExactNamesAnswer) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();

  EXPECT_EQ(run.Send(u"check_player"), u"res_str=yes");
  EXPECT_EQ(run.Send(u"check_player", u"anything"), u"res_str=yes");
  for (const std::u16string command :
       {u"Check_player", u"CHECK_PLAYER", u"check_player ", u" check_player", u"checkplayer",
        u"GET_SCREEN_SIZE", u"Get_UserVars", u"App_Exit", u"", u"quit"}) {
    EXPECT_EQ(run.Send(command), std::nullopt) << WideToUtf8(command);
  }
  EXPECT_TRUE(run.App().Running());
  EXPECT_FALSE(course.SettingsExist());
}

TEST(Commands, RepliesGoToTheLatestPlayerNotTheSender) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();
  // Taken before the second player is made. That one comes straight from the desktop and not
  // through the launcher, so the launcher's own player remains the one it replies to.
  sim::SimPlayer& latest = run.Player();
  // An earlier player of the same window still sending commands.
  auto& earlier = static_cast<sim::SimPlayer&>(run.desktop.CreatePlayer(run.Window()));
  // Wired to the same handler with itself as the sender, so a reply sent back to the sender would
  // show up in its FlashVars history.
  earlier.SetOnFSCommand(
      [&](Player& sender, const std::u16string& command, const std::u16string& args) {
        run.program->Form1().ShPlayerFSCommand(sender, command, args);
      });

  run.desktop.SendFSCommand(earlier, u"check_player", u"");

  EXPECT_TRUE(earlier.FlashVarsHistory().empty());
  EXPECT_EQ(latest.FlashVars(), u"res_str=yes");
}

// The first field of save_results is the key. In "3;2;5^a;7^b" the key is 3, and its two entries
// come back numbered from 1 as 3^1-5 and 3^2-7, with the text from the caret on left out. Saving
// key 3 again replaces its whole record, so the old second entry disappears while the record keeps
// its place before 12.
TEST(Results, SavedRecordsAreListedInTheReply) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();

  // With nothing saved the reply still carries its name with an empty list, and asking must not
  // create the settings file.
  EXPECT_EQ(run.Send(u"get_uservars"), u"result_str=");
  EXPECT_FALSE(course.SettingsExist());

  EXPECT_EQ(run.Send(u"save_results", u"3;2;5^a;7^b"), std::nullopt);
  EXPECT_EQ(run.Send(u"get_uservars"), u"result_str=3^1-5;3^2-7;");
  run.Send(u"save_results", u"12;1;40");
  run.Send(u"save_results", u"3;1;9^z");  // replaces in place
  EXPECT_EQ(run.Send(u"get_uservars", u"whatever;it;holds"), u"result_str=3^1-9;12^1-40;");
  EXPECT_TRUE(run.App().Errors().empty());
}

// The movie sends wide text but the store holds bytes of the system code page. Cyrillic letters
// survive the trip both ways. The Chinese character has no place there and becomes a question mark
// on the way in, so the reply can't bring it back.
TEST(Results, TextCrossesThePlayersBoundaryInTheSystemCodePage) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();

  run.Send(u"save_results", u"5;2;Иванов^x;漢");
  EXPECT_EQ(ReadResults("data\\res.cfg", BuiltInStoreKey()),
            "5^1-" + Utf8ToAnsi("Иванов") + ";5^2-?;");
  EXPECT_EQ(run.Send(u"get_uservars"), u"result_str=5^1-Иванов;5^2-?;");
}

TEST(Results, ARecordWithoutSeparatorIsAKeyWithAnEmptyValue) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();

  // Saved first, so the listing has to pass over this record and still reach key 8 after it.
  run.Send(u"save_results", u"7");
  run.Send(u"save_results", u"8;1;4");

  // An empty value counts no entries.
  EXPECT_EQ(run.Send(u"get_uservars"), u"result_str=8^1-4;");
}

// Both failures end in an error box instead of a reply, and neither stops the application. The
// planted record 4 is valid and stands before the bad one, yet no partial list is sent.
TEST(Results, AStoreErrorIsShownWithoutAReplyAndTheCourseRunsOn) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();

  // A record the listing could not read back is refused.
  EXPECT_EQ(run.Send(u"save_results", u"x;1;5"), std::nullopt);
  // A settings file holding such a record anyway fails the whole listing.
  course.PlantSettings("[results]\r\n4=1;6\r\ny=1;5\r\n");
  EXPECT_EQ(run.Send(u"get_uservars"), std::nullopt);

  std::vector<std::string> shown;
  for (const auto& box : run.App().Errors()) {
    EXPECT_EQ(box.caption, "Velmora");
    shown.push_back(box.text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"'x' is not a valid integer value",
                                             "'y' is not a valid integer value"}));
  EXPECT_TRUE(run.App().Running());
  // Answered after two errors, which shows that the command handler is still usable and not merely
  // that the application is still running.
  EXPECT_EQ(run.Send(u"check_player"), u"res_str=yes");
}

TEST(AppExit, ClosesThroughTheCloseEventAndEnds) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();
  // Moves away from the size at start-up, so the stored values checked below must come from the
  // window as it stood at closing.
  run.Send(u"set_screen_size", u"1024");

  run.Send(u"app_exit", u"ignored");

  EXPECT_TRUE(run.App().Ended());
  EXPECT_EQ(course.Stored("width"), "976");
  // The key has to match the stored spelling letter for letter. Both values are the outer size,
  // not the client area.
  EXPECT_EQ(course.Stored("hieght"), "768");
  // Nothing can reach the launcher any more.
  EXPECT_FALSE(run.desktop.SendFSCommand(run.Player(), u"check_player", u""));
}

}  // namespace
}  // namespace velmora
