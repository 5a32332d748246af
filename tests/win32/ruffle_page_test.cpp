// The program as shipped (start.exe, no Flash control) playing Ruffle's page in the stand-in
// WebView2 runtime: the page, Ruffle's files and the course's all served by its page host, a
// course's commands end to end with the replies through the movie's /vars requests, and the
// course folder's bounds.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "swf/swf_writer.h"
#include "tests/win32/course_run.h"

namespace velmora::testing {
namespace {

constexpr char kOrigin[] = "https://app.velmora.invalid";

std::string Get(const std::string& path) {
  return std::string("request GET ") + kOrigin + path;
}

std::string Posted(const std::string& name, const std::string& value) {
  return "message [\"" + name + "\"," + value + "]";
}

std::string Command(const std::string& command, const std::string& args = "") {
  return Posted("fscommand", "[\"" + command + "\",\"" + args + "\"]");
}

std::vector<std::string> Responses(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  for (const auto& line : lines)
    if (line.rfind("response ", 0) == 0 || line == "deferred") found.push_back(line);
  return found;
}

// A course movie: a frame that stops, as small as a tool writes one.
std::string Movie() {
  swf::SwfWriter w(8, 200, 100, 24);
  w.FileAttributes(swf::kAttrUseNetwork);
  w.SetBackgroundColor({9, 9, 9});
  w.ShowFrame();
  const auto bytes = w.Finish();
  return std::string(bytes.begin(), bytes.end());
}

// A course folder with start.exe, its start movie and Ruffle's files beside it, and the stand-in
// runtime in the "webview2" folder.
class RufflePage : public ::testing::Test {
 protected:
  RufflePage() : course_(VELMORA_START) {
    ::SetEnvironmentVariableA("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    TempFolder::Write("start.swf", Movie());
    ::CreateDirectoryA("ruffle", nullptr);
    TempFolder::Write("ruffle\\ruffle.js", "window.RufflePlayer = {};");
    LayOutWebView2Runtime(course_.Path() + "\\webview2", VELMORA_STANDIN_WEBVIEW2);
  }

  Course course_;
};

TEST_F(RufflePage, ACoursePlaysItsCommandsEndToEndWithRepliesThroughVars) {
  course_.SetPage({
      Get("/ruffle/ruffle.js"),
      Posted("ready", "1"),
      Get("/course/start.swf"),
      Posted("started", "1"),
      "ask 0 1",
      Command("check_player"),
      "ask 1 0",
      Command("save_results", "3;2;5^a;7^b"),
      Command("get_uservars", "x"),
      "ask 2 0",
      Command("set_screen_size", "full"),
      "report",
      Command("get_screen_size"),
      "ask 3 0",
      Command("get_screen_size"),  // the same reply again is a reply all the same
      "ask 4 0",
      Command("app_exit"),
  });
  // Found beside the program, Ruffle plays with nothing asked for.
  const Outcome run = course_.Start();

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_TRUE(run.dialogs.empty()) << run.dialogs.front().text;
  ASSERT_FALSE(run.page.empty());
  // The player page, the WebView2 shim in it, on the private host.
  EXPECT_EQ(run.PageLines("navigate "),
            std::vector<std::string>{std::string("navigate ") + kOrigin + "/player.html"});
  // The page says it is ready: the movie loads, with its replies so far.
  const auto scripts = run.PageLines("script ");
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].rfind(
                std::string("script velmoraLoad(\"") + kOrigin + "/course/start.swf\", \"", 0),
            0u)
      << scripts[0];
  // The movie goes rewritten, asking at the page's own /vars.
  const auto asks = run.PageLines("movie asks ");
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].rfind(std::string("movie asks ") + kOrigin + "/vars?id=", 0), 0u) << asks[0];
  // The page, Ruffle's file and the movie at once; each reply as the answer of the request
  // the movie holds open for it; the last one held goes unanswered with the page.
  const auto responses = Responses(run.page);
  ASSERT_EQ(responses.size(), 13u);
  EXPECT_EQ(responses[0].rfind("response 200 OK text/html; charset=utf-8 ", 0), 0u);
  EXPECT_EQ(responses[1], "response 200 OK text/javascript; charset=utf-8 25");
  EXPECT_EQ(responses[2].rfind("response 200 OK application/x-shockwave-flash ", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(responses.begin() + 3, responses.end()),
            (std::vector<std::string>{
                "deferred",
                "response 200 OK text/plain; charset=utf-8 13 1:res_str=yes",
                "deferred",
                "response 200 OK text/plain; charset=utf-8 25 2:result_str=3^1-5;3^2-7;",
                "deferred",
                "response 200 OK text/plain; charset=utf-8 15 3:screen_mode=3",
                "deferred",
                "response 200 OK text/plain; charset=utf-8 15 4:screen_mode=3",
                "deferred",
                "response none",
            }));
  // Full screen: the player fills the whole client area of the form.
  const auto report = run.PageLines("report ");
  ASSERT_EQ(report.size(), 1u);
  const std::string bounds = report[0].substr(report[0].find(" 0 0 ") + 5);
  const std::string client = report[0].substr(report[0].find(" client ") + 8);
  EXPECT_EQ(bounds.substr(0, bounds.find(" client")), client.substr(0, client.find(" visible")));
  EXPECT_GT(std::stoi(client), ::GetSystemMetrics(SM_CXSCREEN) - 20) << report[0];
  EXPECT_EQ(run.page.back(), "close");
  EXPECT_NE(::GetFileAttributesA("data\\res.cfg"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RufflePage, RequestsReachNothingOutsideTheirFolderAndFindNamesInAnyCase) {
  TempFolder::Write("data\\Notes.TXT", "inside");
  TempFolder::Write("..\\velmora-outside.txt", "outside");
  course_.SetPage({
      Get("/course/data\\notes.txt"),
      Get("/course/DATA/NOTES.txt"),
      Get("/course/data/../data/./notes.txt"),
      Get("/course/../velmora-outside.txt"),
      Get("/course/data/..%2F..%2Fvelmora-outside.txt"),
      Get("/course/..%5Cvelmora-outside.txt"),
      Get("/ruffle/../start.swf"),
      Get("/course/C:/windows/win.ini"),
      Get("/course/%5C%5C?%5CC:%5Cwindows%5Cwin.ini"),
      Get("/course/start.swf:stream"),
      Get("/course/con"),
      Get("/course/data/nul.txt"),
      Get("/course/data"),
      Get("/course/%zz"),
      Command("app_exit"),
  });
  const Outcome run = course_.Start({}, "/ruffle");
  ::DeleteFileA("..\\velmora-outside.txt");

  EXPECT_EQ(run.exitCode, 0u);
  const auto responses = Responses(run.page);
  ASSERT_EQ(responses.size(), 15u);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(responses[i], "response 200 OK text/plain 6 inside") << i;
  for (std::size_t i = 4; i < responses.size(); ++i)
    EXPECT_EQ(responses[i], "response 404 Not Found - 0") << i;
}

TEST_F(RufflePage, ALostPageComesBackWithTheCourseStateAndASecondLossEndsTheCourse) {
  course_.SetPage({
      Posted("ready", "1"),
      Get("/course/start.swf"),
      Posted("started", "1"),
      Command("check_player"),
      "fail",
      // The new page: the movie again, with the replies so far as its FlashVars.
      Posted("ready", "1"),
      Get("/course/start.swf"),
      Posted("started", "1"),
      // The player traps while the movie plays: a second loss within the minute.
      Posted("failed", "\"unreachable\""),
  });
  const Outcome run = course_.Start({}, "/ruffle");

  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].text, "Flash Player аварийно завершил работу. Программа будет закрыта.");
  const std::string page = std::string("navigate ") + kOrigin + "/player.html";
  EXPECT_EQ(run.PageLines("navigate "), (std::vector<std::string>{page, page}));
  const auto scripts = run.PageLines("script velmoraLoad(");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find("/course/start.swf\", \"\", "), std::string::npos) << scripts[0];
  EXPECT_NE(scripts[1].find("/course/start.swf\", \"res_str=yes\", "), std::string::npos)
      << scripts[1];
  EXPECT_EQ(run.page.back(), "close");
  EXPECT_FALSE(::GetFileAttributesA("data\\res.cfg") == INVALID_FILE_ATTRIBUTES);
}

TEST_F(RufflePage, ARuntimeThatFailsEndsTheCourseWithTheMessagesAndFlashIsForcedByItsSwitch) {
  ::SetEnvironmentVariableA("VELMORA_STANDIN_WEBVIEW2", "fail-environment");
  const Outcome failed = course_.Start();
  ::SetEnvironmentVariableA("VELMORA_STANDIN_WEBVIEW2", nullptr);
  EXPECT_EQ(failed.exitCode, 1u);
  ASSERT_EQ(failed.dialogs.size(), 2u);
  EXPECT_EQ(failed.dialogs[0].text, "Не установлен Flash Player. Необходимо произвести установку!");
  EXPECT_NE(failed.dialogs[1].text.find("Microsoft Edge WebView2"), std::string::npos);
  EXPECT_EQ(::GetFileAttributesA("data\\res.cfg"), INVALID_FILE_ATTRIBUTES);

  // /flash: the control alone, which this PC lacks; the runtime would not have helped.
  course_.SetPage({Command("app_exit")});
  const Outcome flash = course_.Start({}, "/flash");
  EXPECT_EQ(flash.exitCode, 1u);
  ASSERT_EQ(flash.dialogs.size(), 1u);
  EXPECT_EQ(flash.dialogs[0].text, "Не установлен Flash Player. Необходимо произвести установку!");
  EXPECT_TRUE(flash.page.empty());
}

}  // namespace
}  // namespace velmora::testing
