// Start-up at the first activation, resizing and closing, driven as a user would.
#include "launcher/main_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/place_window.h"
#include "platform/errors.h"
#include "platform/text.h"
#include "store/access_cycle.h"
#include "tests/launcher/course.h"

namespace velmora {
namespace {

using testing::Course;
using testing::kSettings;
using testing::LauncherRun;
using testing::TempDir;

// The entry must match whole, so "player" does not count "free player". The cast is there because
// std::count gives a signed number, while the tests compare with unsigned ones such as 4u.
std::size_t Count(const std::vector<std::string>& journal, const std::string& entry) {
  return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), entry));
}

// Directory iteration has no fixed order, so the paths are sorted; two listings of the same folder
// can then be compared with ==. Folders themselves are left out.
std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) found.push_back(entry.path());
  std::sort(found.begin(), found.end());
  return found;
}

// This source holds the texts as UTF-8 while the constants are in the ANSI code page, so the
// expected side is converted first and the comparison is byte for byte.
TEST(Texts, TheMessagesAreTheRussianTextsInTheSystemCodePage) {
  EXPECT_EQ(kNoPlayerMessage,
            Utf8ToAnsi("Не установлен Flash Player. Необходимо произвести установку!"));
  EXPECT_EQ(kNoStartMovieMessage, Utf8ToAnsi("Базовый файл start.swf не был найден!"));
}

TEST(ColorFromText, ReadsRedGreenBluePairsIntoAColorRef) {
  EXPECT_EQ(ColorFromText("#000000"), 0u);
  EXPECT_EQ(ColorFromText("#A6CAF0"), kSkyBlue);
  // A COLORREF keeps red in its lowest byte, the reverse of the text. Red FF, green 00 and blue 01
  // therefore give 0x0100FF, and a swap of red and blue would show here.
  EXPECT_EQ(ColorFromText("#ff0001"), 0x0100FFu);
  EXPECT_THROW(ColorFromText("#GG0000"), EConvertError);
}

// One stored size on one screen, and the window it must lead to. The stored pair is width then
// height, as text, because the settings hold text that need not be a decimal number; nullopt means
// that no settings file is made at all.
struct StoredStart {
  const char* name;
  int screenWidth, screenHeight;
  std::optional<std::pair<std::string, std::string>> stored;
  int left, top, width, height;
  bool fullScreen;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case's name when a
// test fails, instead of a dump of the struct's bytes.
void PrintTo(const StoredStart& c, std::ostream* os) {
  *os << c.name;
}

class StartUpPlacement : public ::testing::TestWithParam<StoredStart> {};

TEST_P(StartUpPlacement, FollowsTheStoredSizeWhereItFitsTheScreen) {
  const StoredStart& c = GetParam();
  Course course;
  course.AddStartMovie();
  if (c.stored) course.StoreSize(c.stored->first, c.stored->second);

  LauncherRun& run = course.Start(c.screenWidth, c.screenHeight);

  sim::SimForm& window = run.Window();
  EXPECT_EQ(window.Left(), c.left);
  EXPECT_EQ(window.Top(), c.top);
  EXPECT_EQ(window.Width(), c.width);
  EXPECT_EQ(window.Height(), c.height);
  EXPECT_EQ(window.Style(), c.fullScreen ? kFullScreenStyle : kWindowedStyle);
  EXPECT_EQ(run.state.FullScreen, c.fullScreen);
  EXPECT_TRUE(window.Visible());
  EXPECT_TRUE(run.App().Running());
  // Messages are the notices the program shows itself, such as the one for a missing start movie.
  // Errors are the boxes for failures such as a bad number. A good start must leave both lists
  // empty.
  EXPECT_TRUE(run.App().Messages().empty());
  EXPECT_TRUE(run.App().Errors().empty());
}

// Each dimension is judged alone: a stored value is used if it is no larger than the screen,
// otherwise 756 or 600 takes its place. The result is centred: 976 fits 1280, so left is (1280 -
// 976) / 2 = 152, while 768 exceeds 720, so the height is 600 and top is (720 - 600) / 2 = 60.
// Full screen needs both values to be zero; a zero width alone is taken as a width, giving left
// 1024 / 2 = 512. "$3D0" and "$258" are 976 and 600 in hexadecimal. The names become test names,
// so they may hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpPlacement,
    ::testing::Values(
        StoredStart{"NoSettingsFile", 1024, 768, std::nullopt, 134, 84, 756, 600, false},
        StoredStart{"BothFitExactly", 1024, 768, {{"976", "768"}}, 24, 0, 976, 768, false},
        StoredStart{"OnlyWidthFits", 1280, 720, {{"976", "768"}}, 152, 60, 976, 600, false},
        StoredStart{"NeitherFits", 800, 600, {{"1024", "768"}}, 22, 0, 756, 600, false},
        StoredStart{"OnlyHeightFits", 900, 800, {{"976", "768"}}, 72, 16, 756, 768, false},
        StoredStart{"FullScreenMark", 1280, 1024, {{"0", "0"}}, 0, 0, 1280, 1024, true},
        StoredStart{"HexadecimalFits", 1024, 768, {{"$3D0", "$258"}}, 24, 84, 976, 600, false},
        StoredStart{"ZeroWidthAlone", 1024, 768, {{"0", "600"}}, 512, 84, 0, 600, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartUp, StylesCaptionsColoursAndHostsThePlayerOverTheClientArea) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();

  sim::SimForm& window = run.Window();
  EXPECT_EQ(window.Caption(), "Velmora");
  EXPECT_EQ(run.App().Title(), "Velmora");
  EXPECT_EQ(window.Color(), 0u);
  // The windowed style costs 6 pixels of width and 25 of height: 756 by 600 outside leaves 750 by
  // 575 for the player.
  EXPECT_EQ(window.ClientWidth(), 750);
  EXPECT_EQ(window.ClientHeight(), 575);

  // The probe's player, freed at once, and the course's player.
  const std::vector<sim::SimPlayer*> players = run.desktop.Players();
  ASSERT_EQ(players.size(), 2u);
  EXPECT_TRUE(players[0]->Freed());
  // The probe only finds out whether a player can be created, so nothing but its release may be
  // recorded.
  EXPECT_EQ(players[0]->Operations(), std::vector<std::string>{"Free"});
  sim::SimPlayer& player = *players[1];
  EXPECT_EQ(&player, run.state.Player);
  EXPECT_FALSE(player.Freed());
  // The list is compared whole, so a step added, dropped or moved in the player's set-up fails
  // here. The four bounds are the client area, given before the parent and the alignment.
  EXPECT_EQ(player.Operations(),
            (std::vector<std::string>{"SetLeft 0", "SetTop 0", "SetWidth 750", "SetHeight 575",
                                      "SetParent", "SetAlign alClient", "SetMovie", "SetVisible 1",
                                      "SetOnFSCommand", "SetMenu 0"}));
  EXPECT_EQ(player.Movie(), AnsiToWide(files::CurrentDirectory() + "\\start.swf"));
  EXPECT_EQ(player.Parent(), &window);
  EXPECT_EQ(player.Width(), 750);
  EXPECT_EQ(player.Height(), 575);
  // The placement came before the player, so nothing has asked it to show yet.
  EXPECT_TRUE(player.Verbs().empty());
}

TEST(StartUp, RunsInTheOrderOfTheRealApplication) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();

  // The first "player" and "free player" are the probe, over before the window is first shown. The
  // course's player is created only after the last "show", when the window already has its final
  // place and size.
  const std::vector<std::string> expected = {
      "create", "player", "free player", "show", "activate", "hide", "hide", "style 80CB0000",
      "pos 134,84 756x600", "resize", "show", "set active", "player",
      // Placing the window activated it again; the start-up steps do not repeat.
      "activate"};
  EXPECT_EQ(run.desktop.Journal(), expected);
}

TEST(StartUp, ALaterActivationDoesNotRepeatTheStartUp) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();
  // Stored only after the start, this size is a trap: if a later activation ran the start-up
  // again, the window would grow from 756 to 976.
  course.StoreSize("976", "768");

  run.desktop.SwitchAwayAndBack();
  run.desktop.SwitchAwayAndBack();

  EXPECT_EQ(run.desktop.Players().size(), 2u);
  EXPECT_EQ(run.Window().Width(), 756);
  EXPECT_TRUE(run.App().Messages().empty());
  // Two activations belong to the start itself, and each switch away and back adds one: 2 + 2 = 4.
  EXPECT_EQ(Count(run.desktop.Journal(), "activate"), 4u);
}

TEST(StartUp, MarksTheCourseFilesThatExistReadOnly) {
  const std::vector<std::string> all = {
      "start.exe",      "start.swf",      "data/1-1.swf",  "data/1-2.swf", "data/1-3.swf",
      "data/1-4.swf",   "data/1-5.swf",   "data/1-6.swf",  "data/1-7.swf", "data/1-8.swf",
      "data/1-9.swf",   "data/1-10.swf",  "data/1-11.swf", "data/kem.cr",  "data/demo1.swf",
      "data/demo2.swf", "data/demo3.swf", "data/demo4.swf"};
  struct Case {
    const char* name;
    std::vector<std::string> present;
  };
  // Every case includes start.swf, so no message about a missing movie gets in the way. The last
  // case passes only if the launcher finds its files whatever the case of their names, even on a
  // file system that tells the cases apart.
  for (const Case& c : std::vector<Case>{
           {"all eighteen", all},
           {"some", {"start.swf", "data/1-2.swf", "data/kem.cr", "data/demo4.swf"}},
           {"spelled in another case", {"start.swf", "data/KEM.CR", "START.EXE"}},
       }) {
    SCOPED_TRACE(c.name);
    Course course;
    for (const std::string& path : c.present) {
      // A bare name such as start.swf has an empty parent path, so "." stands in for it and there
      // is nothing to create.
      std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                              ? "."
                                              : std::filesystem::path(path).parent_path());
      TempDir::Write(path, "x");
    }
    // This file is not one the launcher knows. It must stay writable, which shows that the marking
    // goes by a list of names and not by folder or extension.
    TempDir::Write("data/other.swf", "x");
    // Taken after the files are written and before the start. The comparison at the end also shows
    // that a start which is not followed by closing creates no settings file.
    const std::vector<std::filesystem::path> before = FilesUnder(".");
    course.Start();

    for (const std::string& path : c.present) EXPECT_TRUE(files::IsReadOnly(path)) << path;
    EXPECT_FALSE(files::IsReadOnly("data\\other.swf"));
    // The missing ones are passed over, not made.
    EXPECT_EQ(FilesUnder("."), before);
  }
}

TEST(StartUp, AMissingStartMovieIsReportedAndTheRestStillRunsBeforeTheEnd) {
  Course course;
  // A known course file that is present, so that its read-only mark can prove the marking step
  // still ran after the message.
  TempDir::Write("data/1-1.swf", "x");
  LauncherRun& run = course.Start();

  EXPECT_EQ(run.App().Messages(), std::vector<std::string>{kNoStartMovieMessage});
  EXPECT_TRUE(run.App().Ended());
  sim::SimForm& window = run.Window();
  EXPECT_EQ(window.Width(), 756);
  EXPECT_EQ(window.Left(), 134);
  EXPECT_EQ(window.Caption(), "Velmora");
  EXPECT_EQ(window.Color(), 0u);
  // The player is still created and given the movie's path even though no file is there; the
  // request to end takes effect only after the start-up steps are through.
  ASSERT_EQ(run.desktop.Players().size(), 2u);
  EXPECT_EQ(run.desktop.Players()[1]->Movie(),
            AnsiToWide(files::CurrentDirectory() + "\\start.swf"));
  EXPECT_TRUE(files::IsReadOnly("data\\1-1.swf"));
  // Ended by the request, not by closing: nothing stored, and the players are gone.
  EXPECT_EQ(Count(run.desktop.Journal(), "close"), 0u);
  EXPECT_FALSE(course.SettingsExist());
  EXPECT_TRUE(run.desktop.Players()[1]->Freed());
  EXPECT_TRUE(window.Destroyed());
}

TEST(StartUp, WithoutThePlayerControlTheCourseEndsAfterItsFirstActivation) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start(1024, 768, /*playerInstalled=*/false);

  EXPECT_EQ(run.App().Messages(), std::vector<std::string>{kNoPlayerMessage});
  EXPECT_TRUE(run.App().Errors().empty());
  EXPECT_TRUE(run.App().Ended());
  // With no player in the state, run.Player() would dereference a null pointer, so this test must
  // not use it or Send().
  EXPECT_EQ(run.state.Player, nullptr);
  // The window was still shown and activated, and the start-up placed it.
  EXPECT_EQ(run.Window().Width(), 756);
  EXPECT_EQ(run.Window().Caption(), "Velmora");
  EXPECT_TRUE(files::IsReadOnly("start.swf"));
  EXPECT_FALSE(course.SettingsExist());
  const auto& journal = run.desktop.Journal();
  // The end is requested before the window first appears, yet the window is still shown and
  // activated. std::find gives the first "show", the one before the activation.
  EXPECT_LT(std::find(journal.begin(), journal.end(), "terminate"),
            std::find(journal.begin(), journal.end(), "show"));
}

TEST(StartUp, APlayerThatFailsWhileBeingSetUpIsLeftQuietly) {
  // The first, a middle and the last step of the player's set-up, so a failure is tried with
  // nothing, some and nearly all of it done.
  for (const std::string step : {"SetLeft", "SetMovie", "SetMenu"}) {
    SCOPED_TRACE(step);
    Course course;
    course.AddStartMovie();
    // Built by hand because Course::Start() runs the program at once, and the failure must be set
    // before that. Being declared after the course, the run is destroyed before the course's
    // folder goes.
    LauncherRun run;
    run.desktop.SetPlayerFailure(step);
    run.state.StoreKey = BuiltInStoreKey();
    run.program.emplace(run.desktop, run.state);
    run.program->Run();

    // The probe failed at nothing it does, so no message; the new player is still Player.
    EXPECT_TRUE(run.App().Messages().empty());
    EXPECT_TRUE(run.App().Errors().empty());
    ASSERT_EQ(run.desktop.Players().size(), 2u);
    EXPECT_EQ(run.state.Player, run.desktop.Players()[1]);
    const auto& ops = run.desktop.Players()[1]->Operations();
    // Operations are recorded with their arguments, such as "SetLeft 0", so the step is looked for
    // as a prefix. The failed step must not appear among those recorded.
    EXPECT_TRUE(std::none_of(ops.begin(), ops.end(),
                             [&](const std::string& op) { return op.rfind(step, 0) == 0; }));
    EXPECT_TRUE(files::IsReadOnly("start.swf"));
    EXPECT_TRUE(run.App().Running());
  }
}

TEST(StartUp, AStoredSizeThatIsNoIntegerIsShownAndTheDefaultTakesItsPlace) {
  struct Case {
    std::string width, height;
    std::vector<std::string> errors;
    int placedWidth, placedHeight;
  };
  // Width and height are converted separately, so a bad one gives its own box and its own default
  // while the other is kept: "abc" with "768" gives 756 by 768. The second height has two letters
  // O in place of zeros. With both bad, the box for the width comes first.
  for (const Case& c : std::vector<Case>{
           {"abc", "768", {"'abc' is not a valid integer value"}, 756, 768},
           {"976", "6OO", {"'6OO' is not a valid integer value"}, 976, 600},
           {"",
            "7x",
            {"'' is not a valid integer value", "'7x' is not a valid integer value"},
            756,
            600},
       }) {
    SCOPED_TRACE(c.width + "/" + c.height);
    Course course;
    course.AddStartMovie();
    course.StoreSize(c.width, c.height);
    LauncherRun& run = course.Start();

    std::vector<std::string> shown;
    for (const auto& box : run.App().Errors()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.errors);
    EXPECT_EQ(run.Window().Width(), c.placedWidth);
    EXPECT_EQ(run.Window().Height(), c.placedHeight);
    EXPECT_TRUE(run.Window().Visible());
    EXPECT_EQ(run.Window().Caption(), "Velmora");
    EXPECT_NE(run.state.Player, nullptr);
    EXPECT_TRUE(files::IsReadOnly("start.swf"));
    EXPECT_TRUE(run.App().Running());
  }
}

TEST(Resize, AsksThePlayerToShowItselfAtEachChangeOfSize) {
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();
  sim::SimPlayer& player = run.Player();

  run.Send(u"set_screen_size", u"1024");
  run.Send(u"set_screen_size", u"1024");  // already that size: no change, no resize
  run.Send(u"set_screen_size", u"full");

  // Three commands give two requests, as the repeated one changes nothing. The resize during the
  // start does not count, since the player did not exist yet.
  EXPECT_EQ(player.Verbs(), (std::vector<int>{kOleiverbShow, kOleiverbShow}));
  // The full-screen style takes only 2 pixels each way from the 1024 by 768 window, and the player
  // follows the client area.
  EXPECT_EQ(player.Width(), 1022);
  EXPECT_EQ(player.Height(), 766);
}

// A way of closing, the size it must leave in the settings as text, and the window that the next
// start must make of that text.
struct CloseCase {
  const char* name;
  std::optional<std::u16string> switchTo;  // a size command before closing
  bool byCommand;                          // "app_exit", else the close button
  std::string width, height;               // what is stored
  int nextLeft, nextTop, nextWidth, nextHeight;
};
void PrintTo(const CloseCase& c, std::ostream* os) {
  *os << c.name;
}

class Closing : public ::testing::TestWithParam<CloseCase> {};

TEST_P(Closing, StoresTheSizeAndTheNextStartOnTheSameScreenRestoresIt) {
  const CloseCase& c = GetParam();
  Course course;
  course.AddStartMovie();
  LauncherRun& first = course.Start();
  if (c.switchTo) first.Send(u"set_screen_size", *c.switchTo);

  if (c.byCommand)
    first.Send(u"app_exit");
  else
    first.desktop.UserClose();

  // The simulated window and player can still be asked about their state after the program has
  // ended, so the clean-up can be checked here.
  EXPECT_TRUE(first.App().Ended());
  EXPECT_TRUE(first.Window().Destroyed());
  EXPECT_TRUE(first.Player().Freed());
  EXPECT_TRUE(first.App().Errors().empty());
  EXPECT_EQ(course.Stored("width"), c.width);
  // The entry for the height is named "hieght", in just this spelling; a lookup under another name
  // would not reach it.
  EXPECT_EQ(course.Stored("hieght"), c.height);

  // The course owns all its runs until it is destroyed, so a second start in the same folder finds
  // the first one's settings and leaves the reference to the first valid.
  LauncherRun& second = course.Start();
  EXPECT_EQ(second.Window().Left(), c.nextLeft);
  EXPECT_EQ(second.Window().Top(), c.nextTop);
  EXPECT_EQ(second.Window().Width(), c.nextWidth);
  EXPECT_EQ(second.Window().Height(), c.nextHeight);
  EXPECT_EQ(second.state.FullScreen, c.width == "0");
}

// The command "1024" makes a window of 976 by 768, not one 1024 wide. Full screen is stored as "0"
// and "0" instead of its real size, so the next start takes the whole screen again.
INSTANTIATE_TEST_SUITE_P(
    Modes, Closing,
    ::testing::Values(CloseCase{"DefaultByButton", std::nullopt, false, "756", "600", 134, 84, 756,
                                600},
                      CloseCase{"LargeByCommand", u"1024", true, "976", "768", 24, 0, 976, 768},
                      CloseCase{"FullScreenByCommand", u"full", true, "0", "0", 0, 0, 1024, 768},
                      CloseCase{"FullScreenByButton", u"full", false, "0", "0", 0, 0, 1024, 768}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Closing, AFailedStoreIsShownAndTheWindowStillCloses) {
  Course course;
  course.AddStartMovie();
  // The start has to come before the folder is made, so that reading the settings raises no box
  // and the store at closing is the only failure.
  LauncherRun& run = course.Start();
  // A folder where the settings file should be: no store operation can succeed.
  std::filesystem::create_directory("data/res.cfg");

  run.desktop.UserClose();

  // Two values are to be stored, but the failure is shown once. The wording is left open; only the
  // caption is fixed.
  ASSERT_EQ(run.App().Errors().size(), 1u);
  EXPECT_EQ(run.App().Errors()[0].caption, "Velmora");
  EXPECT_FALSE(run.App().Errors()[0].text.empty());
  EXPECT_TRUE(run.App().Ended());
  EXPECT_TRUE(run.Window().Destroyed());
}

// What a worn PC leaves of the settings file: an empty, damaged or cut file reads as one without
// the size; one over the bound is refused unread, named in a box, and left as it is, while the
// course plays on in the default size and every store into it fails with the same box.
TEST(StartUp, ASettingsFileThatIsEmptyDamagedOrTooLargeLetsTheCoursePlay) {
  const std::string tooLarge = "The file data\\res.cfg is too large";
  struct Case {
    const char* name;
    std::string bytes;  // at rest; empty with sparse for a file of kMaxSettingsSize + 1
    bool sparse;
  };
  // The texts are given before scrambling, which PlantSettings does. The garbage needs an explicit
  // length, as a plain literal would end at its NUL.
  const Case cases[] = {
      {"0 bytes", "", false},
      {"garbage", std::string("\x01\x9c\xff\x00 garbage\x02\n\x7f[", 14), false},
      {"cut in an entry", "[formSize]\r\nwid", false},
      {"over the bound", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Course course;
    course.AddStartMovie();
    if (c.sparse) {
      TempDir::Write("data/res.cfg", "");
      // Growing the file by resizing makes it one byte too large without writing that much data.
      // Its content does not matter, because it is refused by size.
      std::filesystem::resize_file("data/res.cfg", kMaxSettingsSize + 1);
      files::SetFileAttributes(kSettings, files::kAttrReadOnly);
    } else {
      course.PlantSettings(c.bytes);
    }
    const auto before = std::filesystem::last_write_time("data/res.cfg");
    LauncherRun& run = course.Start();

    std::vector<std::string> shown;
    for (const auto& box : run.App().Errors()) shown.push_back(box.text);
    EXPECT_EQ(shown, c.sparse ? std::vector<std::string>{tooLarge} : std::vector<std::string>{});
    EXPECT_EQ(run.Window().Width(), 756);
    EXPECT_EQ(run.Window().Height(), 600);
    EXPECT_TRUE(run.Window().Visible());
    EXPECT_NE(run.state.Player, nullptr);

    // Saving a result and then closing makes two stores: into a damaged file both must work, into
    // the oversized one both must fail without keeping the window open.
    run.Send(u"save_results", u"3;1;yes");
    run.desktop.UserClose();
    EXPECT_TRUE(run.Window().Destroyed());
    if (!c.sparse) {
      EXPECT_EQ(run.App().Errors().size(), 0u);
      // The record "3;1;yes" comes back as the item "3^1-yes;" and nothing else, so what was left
      // of the damaged text adds no results of its own.
      EXPECT_EQ(ReadResults(kSettings, BuiltInStoreKey()), "3^1-yes;");
      EXPECT_EQ(course.Stored("width"), "756");
      continue;
    }
    // Errors() gathers boxes over the whole run, so the list is built anew and still includes the
    // one from the start.
    shown.clear();
    for (const auto& box : run.App().Errors()) shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>(3, tooLarge));  // start, save, close
    EXPECT_EQ(std::filesystem::file_size("data/res.cfg"),
              static_cast<std::uintmax_t>(kMaxSettingsSize + 1));
    EXPECT_EQ(std::filesystem::last_write_time("data/res.cfg"), before);
    EXPECT_FALSE(std::filesystem::exists("data/res.cfg.tmp"));
  }
}

}  // namespace
}  // namespace velmora
