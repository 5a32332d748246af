// The launcher on the Win32 desktop under Wine, hosting the stand-in control: placement, the
// movie's commands, closing and starting again, and the two messages that stop a course.
#include <gtest/gtest.h>
#include <velmora/store_key.h>
#include <windows.h>

#include <cstdio>
#include <sstream>

#include "store/write_files.h"
#include "tests/win32/course_run.h"

namespace velmora::testing {
namespace {

constexpr DWORD kWindowed = 0x80CB0000;
constexpr DWORD kFullScreen = 0x80880000;

struct Size {
  int width;
  int height;
};

Size Screen() {
  return {::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

// The client size Wine's frame leaves of an outer size in a style.
Size ClientOf(DWORD style, int width, int height) {
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {width - (frame.right - frame.left), height - (frame.bottom - frame.top)};
}

// The stand-in's report of a placement, the control covering the whole client area.
std::string Report(int x, int y, int width, int height, DWORD style) {
  const Size client = ClientOf(style, width, height);
  std::ostringstream s;
  s << "report window " << x << ' ' << y << ' ' << width << ' ' << height << " client "
    << client.width << ' ' << client.height << " style " << std::hex << std::uppercase << style
    << std::dec << " shown 1 control 0 0 " << client.width << ' ' << client.height
    << " visible 1 caption Velmora";
  return s.str();
}

std::string Windowed(int width, int height) {
  return Report((Screen().width - width) / 2, (Screen().height - height) / 2, width, height,
                kWindowed);
}

std::string FullScreen() {
  return Report(0, 0, Screen().width, Screen().height, kFullScreen);
}

std::vector<std::string> Replies(const Outcome& run) {
  std::vector<std::string> out;
  for (const auto& line : run.Lines("put FlashVars ")) out.push_back(line.substr(14));
  return out;
}

DWORD AttributesOf(const char* path) {
  const DWORD got = ::GetFileAttributesA(path);
  if (got == INVALID_FILE_ATTRIBUTES) return got;
  // Wine reports every file as archived; one without other bits is normal.
  return (got & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}) ? got & ~DWORD{FILE_ATTRIBUTE_ARCHIVE}
                                                : DWORD{FILE_ATTRIBUTE_NORMAL};
}

class LauncherWin32 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(Screen().width, 1024);
    ASSERT_GE(Screen().height, 768);
  }
};

TEST_F(LauncherWin32, PlaysTheStartMovieOverTheWholeClientAreaOfACentredWindow) {
  Course course(VELMORA_START_STANDIN);
  course.Touch("data\\1-1.swf");
  course.Touch("data\\kem.cr");
  course.Touch("data\\other.swf");
  course.SetMovie({"report", "fscommand app_exit"});
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty());
  // The probe at creation, then the player: embedded in place, given the movie, shown.
  const Size client = ClientOf(kWindowed, 756, 600);
  const std::vector<std::string> expected = {
      "create",
      "site",
      "initnew",
      "advise",
      "unadvise",
      "close",
      "site none",
      "create",
      "site",
      "initnew",
      "advise",
      "verb -5",
      "activate 0 0 " + std::to_string(client.width) + " " + std::to_string(client.height) +
          " frame",
      "put Movie " + course.Path() + "\\start.swf",
      "play 2",
      "verb -1",
      "put Menu false",
  };
  std::vector<std::string> start;
  for (const auto& line : run.log) {
    if (line.rfind("rects ", 0) == 0) continue;  // placed again as often as the host likes
    if (start.size() < expected.size()) start.push_back(line);
  }
  EXPECT_EQ(start, expected);
  EXPECT_EQ(run.Lines("report"), std::vector<std::string>{Windowed(756, 600)});
  EXPECT_EQ(run.log.back(), "site none");

  for (const char* marked : {"start.exe", "start.swf", "data\\1-1.swf", "data\\kem.cr"})
    EXPECT_EQ(AttributesOf(marked), DWORD{FILE_ATTRIBUTE_READONLY}) << marked;
  EXPECT_EQ(AttributesOf("data\\other.swf"), DWORD{FILE_ATTRIBUTE_NORMAL});
  EXPECT_EQ(AttributesOf("data\\res.cfg"), DWORD{FILE_ATTRIBUTE_READONLY});
}

TEST_F(LauncherWin32, AnswersTheSixCommands) {
  Course course(VELMORA_START_STANDIN);
  course.SetMovie({
      "fscommand check_player",
      "fscommand get_screen_size",
      "fscommand save_results 3;2;5^a;7^b",
      "fscommand get_uservars x",
      "fscommand set_screen_size 1024;more",
      "report",
      "fscommand get_screen_size",
      "fscommand set_screen_size full",
      "report",
      "fscommand get_screen_size",
      "fscommand set_screen_size full",
      "fscommand Check_Player",
      "fscommand set_screen_size 800",
      "report",
      "fscommand get_screen_size",
      "fscommand app_exit",
      "fscommand check_player",
  });
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty());
  const std::vector<std::string> replies = {
      "res_str=yes",   "screen_mode=1", "result_str=3^1-5;3^2-7;",
      "screen_mode=2", "screen_mode=3", "screen_mode=1",
  };
  EXPECT_EQ(Replies(run), replies);
  const std::vector<std::string> reports = {Windowed(976, 768), FullScreen(), Windowed(756, 600)};
  EXPECT_EQ(run.Lines("report"), reports);
  // Full screen leaves the client area the screen less one pixel at each edge.
  const Size client = ClientOf(kFullScreen, Screen().width, Screen().height);
  EXPECT_EQ(client.width, Screen().width - 2);
  EXPECT_EQ(client.height, Screen().height - 2);
  // The player shows itself again after each change of size.
  EXPECT_GE(run.Lines("verb -1").size(), 4u);
  // Nothing is played after the window closed.
  EXPECT_EQ(run.Lines("fscommand check_player").size(), 1u);
}

TEST_F(LauncherWin32, ClosingKeepsTheSizeModeForTheNextStart) {
  Course course(VELMORA_START_STANDIN);
  // Closed by the user, in the larger window.
  course.SetMovie({"fscommand set_screen_size 1024", "hold"});
  bool closed = false;
  const Outcome first = course.Start([&](HWND form, const std::vector<std::string>& log) {
    if (!closed && !log.empty() && log.back() == "hold") {
      ::PostMessageW(form, WM_CLOSE, 0, 0);
      closed = true;
    }
  });
  EXPECT_TRUE(closed);
  EXPECT_EQ(first.exitCode, 0u);

  course.SetMovie({"report", "fscommand set_screen_size full", "fscommand app_exit"});
  const Outcome second = course.Start();
  EXPECT_EQ(second.Lines("report"), std::vector<std::string>{Windowed(976, 768)});

  course.SetMovie({"report", "fscommand get_screen_size", "fscommand app_exit"});
  const Outcome third = course.Start();
  EXPECT_EQ(third.Lines("report"), std::vector<std::string>{FullScreen()});
  EXPECT_EQ(Replies(third), std::vector<std::string>{"screen_mode=3"});
  EXPECT_TRUE(first.dialogs.empty() && second.dialogs.empty() && third.dialogs.empty());
}

TEST_F(LauncherWin32, KeysGoToTheControlsAcceleratorsFirst) {
  Course course(VELMORA_START_STANDIN);
  course.SetMovie({"hold"});
  int stage = 0;
  const Outcome run = course.Start([&](HWND form, const std::vector<std::string>& log) {
    const HWND control = ::FindWindowExW(form, nullptr, L"VelmoraStandInPlayer", nullptr);
    if (stage == 0 && control && !log.empty() && log.back() == "hold") {
      ::PostMessageW(control, WM_KEYDOWN, VK_TAB, 0);
      ::PostMessageW(control, WM_KEYDOWN, 'A', 0);
      stage = 1;
    } else if (stage == 1 && !log.empty() && log.back() == "keydown 65") {
      ::PostMessageW(form, WM_CLOSE, 0, 0);
      stage = 2;
    }
  });
  EXPECT_EQ(stage, 2);
  const std::vector<std::string> keys = {"accelerator 9", "accelerator 65", "keydown 65"};
  std::vector<std::string> seen = run.Lines("accelerator");
  for (const auto& line : run.Lines("keydown")) seen.push_back(line);
  EXPECT_EQ(seen, keys);  // Tab was the control's; the letter reached its window
}

TEST_F(LauncherWin32, FullScreenFromAWindowOfTheScreensSizeGivesTheThinFrame) {
  // Stored sizes equal to the screen's fit: a windowed placement over the whole screen, which
  // full screen then leaves at the same outer size with only the style changed.
  Course course(VELMORA_START_STANDIN);
  const std::string width = std::to_string(Screen().width);
  const std::string height = std::to_string(Screen().height);
  WriteFormSize(width, height, "data\\res.cfg", BuiltInStoreKey());
  course.SetMovie({"report", "fscommand set_screen_size full", "report", "fscommand app_exit"});
  const Outcome run = course.Start();

  const std::vector<std::string> reports = {
      Report(0, 0, Screen().width, Screen().height, kWindowed), FullScreen()};
  EXPECT_EQ(run.Lines("report"), reports);
  EXPECT_EQ(ReadFormSize("width", "data\\res.cfg", BuiltInStoreKey()), "0");
  EXPECT_EQ(ReadFormSize("hieght", "data\\res.cfg", BuiltInStoreKey()), "0");
}

TEST_F(LauncherWin32, AStoreErrorIsShownInTheErrorBoxAndTheCourseRunsOn) {
  // A folder where the settings file should be: nothing can be written there.
  Course course(VELMORA_START_STANDIN);
  ASSERT_TRUE(::CreateDirectoryA("data\\res.cfg", nullptr));
  course.SetMovie(
      {"fscommand save_results 3;2;5^a", "fscommand check_player", "fscommand app_exit"});
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(Replies(run), std::vector<std::string>{"res_str=yes"});
  // Once for the result, once for the size at closing.
  ASSERT_EQ(run.dialogs.size(), 2u);
  for (const Dialog& dialog : run.dialogs) {
    EXPECT_EQ(dialog.caption, "Velmora");
    EXPECT_EQ(dialog.text, "Unable to write to data\\res.cfg");
  }
}

TEST_F(LauncherWin32, TellsWhenNeitherPlayerIsInstalled) {
  // The program as shipped: neither a WebView2 runtime nor the Flash control in this prefix.
  Course course(VELMORA_START);
  course.SetMovie({"fscommand app_exit"});
  const Outcome run = course.Start();

  // A course that cannot start is a failure, also for a script that started it.
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 2u);
  EXPECT_EQ(run.dialogs[0].caption, "start");
  EXPECT_EQ(run.dialogs[0].text, "Не установлен Flash Player. Необходимо произвести установку!");
  // Then where a school gets the runtime.
  EXPECT_NE(run.dialogs[1].text.find("Microsoft Edge WebView2"), std::string::npos);
  EXPECT_EQ(AttributesOf("data\\res.cfg"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LauncherWin32, ACourseWithoutADataFolderGetsOneAndKeepsTheResults) {
  Course course(VELMORA_START_STANDIN, /*dataFolder=*/false);
  course.SetMovie({"fscommand save_results 3;2;5^a", "fscommand app_exit"});
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty());
  EXPECT_EQ(AttributesOf("data\\res.cfg"), DWORD{FILE_ATTRIBUTE_READONLY});
}

TEST_F(LauncherWin32, TellsWhenTheStartMovieIsMissing) {
  Course course(VELMORA_START_STANDIN);
  course.Touch("data\\1-2.swf");
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].caption, "start");
  EXPECT_EQ(run.dialogs[0].text, "Базовый файл start.swf не был найден!");
  // The start-up went on: a player for the missing movie, the course files marked; then the
  // program ended without storing anything.
  EXPECT_EQ(run.Lines("put Movie "),
            std::vector<std::string>{"put Movie " + course.Path() + "\\start.swf"});
  EXPECT_EQ(AttributesOf("data\\1-2.swf"), DWORD{FILE_ATTRIBUTE_READONLY});
  EXPECT_EQ(AttributesOf("data\\res.cfg"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace velmora::testing

// The stand-in control is registered in this prefix before any test runs, from a copy named
// after its content: this program may run from a folder that goes when it ends.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string built = velmora::testing::BesideThisProgram(VELMORA_STANDIN_DLL);
  const std::string bytes = velmora::testing::TempFolder::Read(built);
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char temp[MAX_PATH], name[64];
  ::GetTempPathA(MAX_PATH, temp);
  std::snprintf(name, sizeof name, "velmora-standin-%08x.dll", static_cast<unsigned>(hash));
  const std::string kept = std::string(temp) + name;
  if (::GetFileAttributesA(kept.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const std::string partial = kept + "." + std::to_string(::GetCurrentProcessId());
    ::CopyFileA(built.c_str(), partial.c_str(), FALSE);
    if (!::MoveFileExA(partial.c_str(), kept.c_str(), 0)) ::DeleteFileA(partial.c_str());
  }
  const HMODULE server = ::LoadLibraryA(kept.c_str());
  using Register = HRESULT(WINAPI*)();
  const auto registerServer = server ? reinterpret_cast<Register>(reinterpret_cast<void (*)()>(
                                           ::GetProcAddress(server, "DllRegisterServer")))
                                     : nullptr;
  if (!registerServer || FAILED(registerServer())) {
    std::fprintf(stderr, "cannot register the stand-in control %s\n", kept.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
