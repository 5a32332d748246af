// The launcher with Ruffle in the WebView2 control under Wine, on the stand-in runtime, as the
// program chooses it, with a small test page in place of Ruffle's (start_webview2.exe): found by
// the variable, beside the program and through the user's EdgeUpdate key, the page's commands, the
// browser's ways kept from the pupil, a lost page, and which player plays when.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <sstream>

#include "tests/win32/course_run.h"

namespace velmora::testing {
namespace {

// The top-level domain .invalid is reserved and never resolves, so only the program itself can
// answer requests to this host.
constexpr char kOrigin[] = "https://app.velmora.invalid";

struct Size {
  int width;
  int height;
};

// The client area left inside a window of the given outer size. An empty client rectangle grown by
// AdjustWindowRectEx is the frame alone: if it became -3, -25, 3, 3, the width would lose 6 and
// the height 28. FALSE means that no menu bar is counted.
Size ClientOf(DWORD style, int width, int height) {
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectEx(&frame, style, FALSE, 0);
  return {width - (frame.right - frame.left), height - (frame.bottom - frame.top)};
}

// The report expected when the page is visible and fills the client area from its corner. A client
// of 750 x 572 gives "report bounds 0 0 750 572 client 750 572 visible 1".
std::string Report(Size client) {
  std::ostringstream s;
  s << "report bounds 0 0 " << client.width << ' ' << client.height << " client " << client.width
    << ' ' << client.height << " visible 1";
  return s.str();
}

// The args go into the JSON unescaped, so they must hold no quote or backslash.
std::string Message(const std::string& command, const std::string& args = "") {
  return "message {\"command\":\"" + command + "\",\"args\":\"" + args + "\"}";
}

// The script line that asks for the variables. The test page host holds the request for as long as
// they equal those it last sent.
std::string Vars() {
  return std::string("request GET ") + kOrigin + "/vars";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A relative path is looked up from this process's current folder, and a folder counts as existing
// too.
bool Exists(const char* path) {
  return ::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

// The variable names a runtime for the programs this test starts, and no longer after it.
class NamedRuntime {
 public:
  // Changes this process's own environment, which programs started later inherit, so the object
  // has to exist before Course::Start is called.
  explicit NamedRuntime(const std::string& folder) {
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder.c_str());
  }
  ~NamedRuntime() {
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    ::SetEnvironmentVariableA("VELMORA_STANDIN_WEBVIEW2", nullptr);
  }
};

// The tests that register a runtime under the user's EdgeUpdate key, or need none there, one
// at a time: the tests of this program share one prefix, and so one registry.
class RegistryTurn {
 public:
  // A named mutex is shared between processes, so tests running in separate processes wait for
  // each other too. FALSE leaves it unowned at creation; the wait takes it, and also returns if an
  // earlier owner died without releasing it.
  RegistryTurn() : mutex_(::CreateMutexA(nullptr, FALSE, "VelmoraTestsEdgeUpdateKey")) {
    ::WaitForSingleObject(mutex_, INFINITE);
  }
  // Windows lets only the owning thread release a mutex, so the object has to be destroyed on the
  // thread that made it.
  ~RegistryTurn() {
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }

 private:
  HANDLE mutex_;
};

constexpr char kClientState[] =
    "Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The user's EdgeUpdate key names an installed runtime for as long as this lives.
class RegisteredRuntime {
 public:
  // The size given for a REG_SZ value counts the terminating null, hence the + 1. The destructor
  // opens the key with the same KEY_WOW64_32KEY flag, so both work on one view of the registry.
  explicit RegisteredRuntime(const std::string& folder) {
    HKEY key = nullptr;
    ::RegCreateKeyExA(HKEY_CURRENT_USER, kClientState, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY,
                      nullptr, &key, nullptr);
    ::RegSetValueExA(key, "EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>(folder.size() + 1));
    ::RegCloseKey(key);
  }
  // Deletes the value and leaves the key, so a later lookup may find the key with no folder in it.
  ~RegisteredRuntime() {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kClientState, 0, KEY_WRITE | KEY_WOW64_32KEY, &key) ==
        ERROR_SUCCESS) {
      ::RegDeleteValueA(key, "EBWebView");
      ::RegCloseKey(key);
    }
  }
};

class LauncherWebView2 : public ::testing::Test {
 protected:
  // A folder named in the environment the tests were started from would otherwise reach the
  // launcher and could hide the runtime a test lays out elsewhere.
  void SetUp() override {
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
  }
};

TEST_F(LauncherWebView2, FoundByTheVariableThePagePlaysTheCourseCommandsEndToEnd) {
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"a movie for the page"});
  LayOutWebView2Runtime(course.Path() + "\\runtime", VELMORA_STANDIN_WEBVIEW2);
  const NamedRuntime runtime(course.Path() + "\\runtime");
  // Each "/vars" request comes before the command that changes the variables, so all three are
  // held first. The commands give "res_str=yes", then "result_str=3^1-5;3^2-7;" and then
  // "screen_mode=3". The second comes from saving "3;2;5^a;7^b": record 3 with two items, of which
  // the reply keeps the part before each "^".
  course.SetPage({
      std::string("request GET ") + kOrigin + "/movie",
      Vars(),
      Message("check_player"),
      Vars(),
      Message("save_results", "3;2;5^a;7^b"),
      Message("get_uservars", "x"),
      Vars(),
      Message("set_screen_size", "full"),
      "report",
      Message("get_screen_size"),
      Message("app_exit"),
  });
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty());
  EXPECT_TRUE(run.log.empty());  // the Flash control was not asked for
  // ASSERT ends the test here if nothing was logged, because front() on an empty vector is
  // undefined.
  ASSERT_FALSE(run.page.empty());
  // A fixed-version runtime, the profile in the user's own folder, not the course's.
  const std::string& started = run.page.front();
  // rfind with position 0 can match only at the start, so a result of 0 means "starts with".
  EXPECT_EQ(started.rfind("environment check 1 type 1 options 0 profile ", 0), 0u) << started;
  // The expected ending is 17 characters long: two backslashes, 7 letters and 8 more characters.
  EXPECT_EQ(started.substr(started.size() - 17), "\\Velmora\\WebView2") << started;
  EXPECT_EQ(started.find(course.Path()), std::string::npos) << started;
  // A player, not a browser.
  for (const char* setting :
       {"setting AreDefaultContextMenusEnabled 0", "setting IsStatusBarEnabled 0",
        "setting IsZoomControlEnabled 0", "setting AreDevToolsEnabled 0",
        "setting AreDefaultScriptDialogsEnabled 0", "setting AreHostObjectsAllowed 0"})
    EXPECT_TRUE(Has(run.page, setting)) << setting;
  // The probe at creation, then the player: each the one private host.
  const std::string filter = std::string("filter ") + kOrigin + "/* 0";
  EXPECT_EQ(run.PageLines("filter "), (std::vector<std::string>{filter, filter}));
  EXPECT_EQ(run.PageLines("navigate "),
            std::vector<std::string>{std::string("navigate ") + kOrigin + "/"});
  EXPECT_EQ(run.PageLines("focus "), std::vector<std::string>{"focus 0"});
  // The page, the movie, then each reply as the held request's answer.
  const std::vector<std::string> responses = {
      "response 200 OK text/html 39",
      "response 200 OK application/x-shockwave-flash 22",
      "deferred",
      "response 200 OK text/plain 11 res_str=yes",
      "deferred",
      "response 200 OK text/plain 23 result_str=3^1-5;3^2-7;",
      "deferred",
      "response 200 OK text/plain 13 screen_mode=3",
  };
  // Collects replies and deferrals in one list, because their order is part of what is checked:
  // each "deferred" has to come just before its late reply. The number after the content type is
  // the body's length: 39 for the test page's HTML, 13 for "screen_mode=3".
  std::vector<std::string> both;
  for (const auto& line : run.page)
    if (line.rfind("response ", 0) == 0 || line == "deferred") both.push_back(line);
  EXPECT_EQ(both, responses);
  // At full size the window covers the primary screen, and the page fills the client area that
  // this mode's own window style leaves.
  const Size full =
      ClientOf(0x80880000, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(run.PageLines("report"), std::vector<std::string>{Report(full)});
  // Nothing may be logged after "close", so the control has to be shut down as the last step
  // before the program ends.
  EXPECT_EQ(run.page.back(), "close");
  EXPECT_TRUE(Exists("data\\res.cfg"));
}

TEST_F(LauncherWebView2, FoundBesideTheProgramAndChosenOverTheFlashControl) {
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"fscommand app_exit"});
  // The folder name "webview2" is what the launcher looks for beside itself. No variable names a
  // runtime in this test.
  LayOutWebView2Runtime(course.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
  course.SetPage({"report", Message("app_exit")});
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty());
  // The movie's own line would have ended the course with code 0 under the Flash control as well,
  // so the exit code cannot tell which player ran; the empty log and the filled page record do.
  EXPECT_TRUE(run.log.empty());
  ASSERT_FALSE(run.page.empty());
  EXPECT_EQ(run.page.front().rfind("environment check 1 type 1 ", 0), 0u) << run.page.front();
  // The probe at creation, then the player: each its own controller in the form's window.
  EXPECT_EQ(run.PageLines("controller "),
            (std::vector<std::string>{"controller VelmoraForm", "controller VelmoraForm"}));
  EXPECT_EQ(run.PageLines("report"),
            std::vector<std::string>{Report(ClientOf(0x80CB0000, 756, 600))});
}

TEST_F(LauncherWebView2, FoundThroughTheUsersEdgeUpdateKeyAsAnInstalledRuntime) {
  // Declared first and so destroyed last: the registered value is already deleted when another
  // test gets its turn.
  const RegistryTurn turn;
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"x"});
  // The runtime lies in a folder named by its version. CreateDirectoryA makes one level at a time,
  // so the parent is made before the runtime is laid out.
  const std::string installed = course.Path() + "\\EdgeWebView\\120.0.2210.91";
  ::CreateDirectoryA((course.Path() + "\\EdgeWebView").c_str(), nullptr);
  LayOutWebView2Runtime(installed, VELMORA_STANDIN_WEBVIEW2);
  const RegisteredRuntime registered(installed);
  // Here the command comes before the request, so the variables already differ from the empty ones
  // last sent and the reply needs no wait.
  course.SetPage({Message("check_player"), Vars(), Message("app_exit")});
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.log.empty());
  ASSERT_FALSE(run.page.empty());
  // Type 0 marks an installed runtime; the runtimes found by the variable or beside the program
  // are expected with type 1.
  EXPECT_EQ(run.page.front().rfind("environment check 1 type 0 ", 0), 0u) << run.page.front();
  EXPECT_TRUE(Has(run.page, "response 200 OK text/plain 11 res_str=yes"));
}

TEST_F(LauncherWebView2, TheBrowsersKeysNavigationAndWindowsAreKeptFromThePupil) {
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"x"});
  LayOutWebView2Runtime(course.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
  course.SetPage({
      "key 116",       // F5: reload
      "key 80 ctrl",   // print
      "key 70 ctrl",   // find
      "key 187 ctrl",  // zoom in
      "key 48 ctrl",   // zoom back
      "key 82 ctrl",   // reload
      "key 123",       // developer tools
      "key 65",        // a letter, the movie's
      "key 67 ctrl",   // copy, for a text field
      "key 86 ctrl",   // paste
      "navigate https://example.com/",
      "navigate http://app.velmora.invalid/",
      "navigate https://app.velmora.invalid.example.com/",
      std::string("navigate ") + kOrigin + "/other",
      "newwindow https://example.com/",
      "request GET https://example.com/tracker.js",
      Message("app_exit"),
  });
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  // "handled 1" means that the program took the key from the browser, and "handled 0" that the key
  // goes on to the page.
  const std::vector<std::string> keys = {
      "key 116 handled 1",      "key 80 ctrl handled 1", "key 70 ctrl handled 1",
      "key 187 ctrl handled 1", "key 48 ctrl handled 1", "key 82 ctrl handled 1",
      "key 123 handled 1",      "key 65 handled 0",      "key 67 ctrl handled 0",
      "key 86 ctrl handled 0",
  };
  EXPECT_EQ(run.PageLines("key "), keys);
  // The second address differs from the origin only in its scheme. The third begins with the whole
  // origin and then goes on into another domain, so a prefix check without the slash after the
  // host would let it through. The fourth changes only the path and is allowed.
  const std::vector<std::string> navigations = {
      "navigation https://example.com/ cancelled 1",
      "navigation http://app.velmora.invalid/ cancelled 1",
      "navigation https://app.velmora.invalid.example.com/ cancelled 1",
      std::string("navigation ") + kOrigin + "/other cancelled 0",
  };
  // The prefix "navigation " selects the outcomes of the page's attempts and leaves out the
  // program's own "navigate " line.
  EXPECT_EQ(run.PageLines("navigation "), navigations);
  EXPECT_EQ(run.PageLines("newwindow "),
            std::vector<std::string>{"newwindow https://example.com/ handled 1"});
  // The tracker request lies outside the filter on the private origin, so it never reaches the
  // page host.
  EXPECT_TRUE(Has(run.page, "response unfiltered"));
}

TEST_F(LauncherWebView2, EachRequestOfThePageGetsItsAnswerOnce) {
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"x"});
  LayOutWebView2Runtime(course.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
  // The "/answered-at-once" reply arrives before Respond returns, so no "deferred" may be logged
  // for it and it must not be answered a second time. The "/vars" request is held, since no
  // command sets a variable before the program ends.
  course.SetPage({
      std::string("request GET ") + kOrigin + "/answered-at-once",
      std::string("request GET ") + kOrigin + "/nothing-here",
      Vars(),
      Message("app_exit"),
  });
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  // The prefix "deferr" is shorter than the expected word, so a deferral line worded in another
  // way would show up as an extra entry.
  std::vector<std::string> answers;
  for (const auto& line : run.page)
    if (line.rfind("response ", 0) == 0 || line.rfind("deferr", 0) == 0) answers.push_back(line);
  // A request still held when the program ends is let go, not left waiting.
  const std::vector<std::string> expected = {
      "response 200 OK text/html 39",
      "response 200 OK text/plain 7 at once",
      "response 404 Not Found - 0",
      "deferred",
      "response none",
  };
  // The host's 404 has neither headers nor a body, which gives the "- 0" at the end of its line.
  EXPECT_EQ(answers, expected);
}

TEST_F(LauncherWebView2, ALostPageGetsOneNewPageAndASecondLossWithinAMinuteEndsTheCourse) {
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"x"});
  LayOutWebView2Runtime(course.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
  // The size command leads to "screen_mode=2", sent to the first page. After "fail" the new page
  // asks again and gets the same text, because OnNewPage cleared what had been sent. Then
  // check_player changes the variables to "res_str=yes", and the second loss follows well within
  // the minute.
  course.SetPage({
      Message("set_screen_size", "1024"),
      Message("get_screen_size"),
      Vars(),
      "fail",
      // The new page starts with the course's state, and the course goes on.
      Vars(),
      Message("check_player"),
      Vars(),
      "fail browser",
  });
  const Outcome run = course.Start();

  // The box the Linux program gives, then a normal end that keeps the window's size.
  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].caption, "Velmora");
  EXPECT_EQ(run.dialogs[0].text, "Flash Player аварийно завершил работу. Программа будет закрыта.");
  const std::string page = std::string("navigate ") + kOrigin + "/";
  // One navigation for the first page and one for its replacement; a third would mean that the
  // second loss was given a new page as well.
  EXPECT_EQ(run.PageLines("navigate "), (std::vector<std::string>{page, page}));
  std::vector<std::string> vars;
  for (const auto& line : run.page)
    if (line.rfind("response 200 OK text/plain", 0) == 0) vars.push_back(line);
  EXPECT_EQ(vars, (std::vector<std::string>{"response 200 OK text/plain 13 screen_mode=2",
                                            "response 200 OK text/plain 13 screen_mode=2",
                                            "response 200 OK text/plain 11 res_str=yes"}));
  EXPECT_TRUE(Has(run.page, "failed browser"));
  EXPECT_TRUE(Exists("data\\res.cfg"));

  // Kept: the larger window.
  course.SetPage({"report", Message("app_exit")});
  // Starts again in the same course folder, so the settings saved by the first run apply: the
  // window is 976 x 768 instead of 756 x 600.
  const Outcome again = course.Start();
  EXPECT_EQ(again.PageLines("report"),
            std::vector<std::string>{Report(ClientOf(0x80CB0000, 976, 768))});
}

TEST_F(LauncherWebView2, ALostBrowserGetsANewEnvironmentAndControllerForItsNewPage) {
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"x"});
  LayOutWebView2Runtime(course.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
  // The command is given to the page that is lost, and the request comes from its replacement, so
  // "res_str=yes" shows that the course's state outlived the browser.
  course.SetPage({Message("check_player"), "fail browser", "report", Vars(), Message("app_exit")});
  const Outcome run = course.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty());
  // Two environments serve three controllers: the probe and the first player share one, and the
  // loss of the browser brings the second.
  EXPECT_EQ(run.PageLines("environment ").size(), 2u);
  // The probe's, the player's, and the player's again.
  EXPECT_EQ(run.PageLines("controller ").size(), 3u);
  // One for each player page; the probe's controller loads none.
  EXPECT_EQ(run.PageLines("navigate ").size(), 2u);
  EXPECT_EQ(run.PageLines("report"),
            std::vector<std::string>{Report(ClientOf(0x80CB0000, 756, 600))});
  EXPECT_TRUE(Has(run.page, "response 200 OK text/plain 11 res_str=yes"));
}

TEST_F(LauncherWebView2, WithoutARuntimeTheFlashControlPlaysAndWithNeitherTheCourseEnds) {
  // A runtime registered by another test during this one would be found by the launcher, and the
  // Flash control would not get to play.
  const RegistryTurn turn;
  {
    // The inner block destroys this course before the second one is made.
    Course course(VELMORA_START_WEBVIEW2);
    course.SetMovie({"fscommand check_player", "fscommand app_exit"});
    const Outcome run = course.Start();
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.dialogs.empty());
    EXPECT_TRUE(run.page.empty());
    EXPECT_TRUE(Has(run.log, "put FlashVars res_str=yes"));
  }
  Course course(VELMORA_START_WEBVIEW2_NO_FLASH);
  course.SetMovie({"fscommand app_exit"});
  const Outcome run = course.Start();
  EXPECT_EQ(run.exitCode, 1u);
  // The first box reports the missing Flash Player. The second, captioned "start", tells how to
  // get WebView2: from the download page, or as a "webview2" folder beside the program.
  ASSERT_EQ(run.dialogs.size(), 2u);
  EXPECT_EQ(run.dialogs[0].text, "Не установлен Flash Player. Необходимо произвести установку!");
  EXPECT_EQ(run.dialogs[1].caption, "start");
  EXPECT_NE(run.dialogs[1].text.find("Microsoft Edge WebView2"), std::string::npos);
  EXPECT_NE(run.dialogs[1].text.find("https://developer.microsoft.com/microsoft-edge/webview2/"),
            std::string::npos);
  EXPECT_NE(run.dialogs[1].text.find("webview2 рядом с start.exe"), std::string::npos);
  // A course that never played leaves no settings file, unlike the runs above that ended normally.
  EXPECT_FALSE(Exists("data\\res.cfg"));
}

TEST_F(LauncherWebView2, ARuntimeThatFailsGivesWayToTheFlashControlOrEndsTheCourseWithTheMessages) {
  {
    Course course(VELMORA_START_WEBVIEW2);
    course.SetMovie({"fscommand app_exit"});
    LayOutWebView2Runtime(course.Path() + "\\runtime", VELMORA_STANDIN_WEBVIEW2);
    // The runtime is found but told to fail when its environment is made, so finding one is not
    // enough to settle on WebView2.
    const NamedRuntime runtime(course.Path() + "\\runtime");
    ::SetEnvironmentVariableA("VELMORA_STANDIN_WEBVIEW2", "fail-environment");
    const Outcome run = course.Start();
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.dialogs.empty());
    EXPECT_FALSE(run.log.empty());  // the Flash control played
  }
  Course course(VELMORA_START_WEBVIEW2_NO_FLASH);
  course.SetMovie({"fscommand app_exit"});
  LayOutWebView2Runtime(course.Path() + "\\runtime", VELMORA_STANDIN_WEBVIEW2);
  const NamedRuntime runtime(course.Path() + "\\runtime");
  ::SetEnvironmentVariableA("VELMORA_STANDIN_WEBVIEW2", "fail-environment");
  const Outcome run = course.Start();
  EXPECT_EQ(run.exitCode, 1u);
  // The outcome is the same as with no runtime at all: exit code 1 and the same two boxes.
  ASSERT_EQ(run.dialogs.size(), 2u);
  EXPECT_EQ(run.dialogs[0].text, "Не установлен Flash Player. Необходимо произвести установку!");
  EXPECT_NE(run.dialogs[1].text.find("Microsoft Edge WebView2"), std::string::npos);
  EXPECT_FALSE(Exists("data\\res.cfg"));
}

TEST_F(LauncherWebView2, SwitchesForceOnePlayer) {
  // The "/ruffle" half needs a user's key with no runtime in it.
  const RegistryTurn turn;
  {
    // /flash: the control, though a runtime is there.
    Course course(VELMORA_START_WEBVIEW2);
    course.SetMovie({"fscommand app_exit"});
    LayOutWebView2Runtime(course.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
    // Given with a capital letter, so the switch has to be recognised whatever its case.
    const Outcome run = course.Start({}, "/Flash");
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.page.empty());
    EXPECT_FALSE(run.log.empty());
  }
  // /ruffle: WebView2 only, though the control is there.
  Course course(VELMORA_START_WEBVIEW2);
  course.SetMovie({"fscommand app_exit"});
  // No runtime is laid out for this course, so the forced player is missing. The empty log below
  // shows that the Flash control did not step in, although the movie has a command for it.
  const Outcome run = course.Start({}, "/ruffle");
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 2u);
  EXPECT_NE(run.dialogs[1].text.find("Microsoft Edge WebView2"), std::string::npos);
  EXPECT_TRUE(run.log.empty());
  EXPECT_FALSE(Exists("data\\res.cfg"));
}

TEST_F(LauncherWebView2, TheProgramAsShippedWithoutRufflesFilesLoadsNoPageAndEnds) {
  // No "ruffle" folder beside start.exe: the page cannot be served, and, with no Flash control
  // either, the course ends after the box that says a player is missing.
  Course course(VELMORA_START);
  course.SetMovie({"fscommand app_exit"});
  LayOutWebView2Runtime(course.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
  // Both runs have to end alike: without the switch no other player is found, and with it none may
  // be tried.
  for (const char* arguments : {"", "/ruffle"}) {
    const Outcome run = course.Start({}, arguments);
    EXPECT_EQ(run.exitCode, 1u) << arguments;
    // One box, not two: the runtime itself is there, so the advice on installing WebView2 is not
    // shown.
    ASSERT_EQ(run.dialogs.size(), 1u) << arguments;
    EXPECT_EQ(run.dialogs[0].text, "Не установлен Flash Player. Необходимо произвести установку!");
    // The missing files have to be noticed before any page is loaded, not by a page that fails.
    EXPECT_TRUE(run.PageLines("navigate ").empty()) << arguments;
    EXPECT_FALSE(Exists("data\\res.cfg"));
  }
}

}  // namespace
}  // namespace velmora::testing
