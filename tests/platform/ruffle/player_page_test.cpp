// One page's state as a front end drives it: what it has the web view do, for the program's
// calls, the page's messages, its /vars requests and its process's fate.
#include "platform/ruffle/player_page.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/trace.h"

namespace velmora::ruffle {
namespace {

// Records what the page asks of its web view, one line each.
class FakeView final : public PageHost {
 public:
  std::vector<std::string> log;
  std::map<ReplyQueue::Token, std::string> answers;
  bool timer = false;

  void Evaluate(const std::string& script) override { log.push_back("run " + script); }
  void LoadPage(const std::string& url) override { log.push_back("page " + url); }
  void EndProcess() override { log.push_back("end process"); }
  void StartTimer() override { timer = true; }
  void StopTimer() override { timer = false; }
  void Answer(ReplyQueue::Token request, const std::string& body) override {
    answers[request] = body;
  }
  std::vector<std::string> Take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;
const PageMessage kReady(PageMessage::Kind::kReady);
const PageMessage kStarted(PageMessage::Kind::kStarted);
const char kFirst = 0, kSecond = 0;

class PlayerPageTest : public ::testing::Test {
 protected:
  FakeView view;
  Trace trace;
  PlayerPage page{view, "velmora://app", trace};
  int lost = 0;

  void SetUp() override {
    page.OnPlayerLost([this] { ++lost; });
  }
  // A movie filter's instance name for the next movie, as its block would ask with it.
  std::string Instance() {
    page.SetMovieFilter([](const swf::ReadSome&, std::uint64_t, int, const std::string&) {
      return swf::ServedMovie{};
    });
    return page.NextMovie()->instance;
  }
};

TEST_F(PlayerPageTest, AMovieWaitsForThePageAndGetsTheFlashVarsAndMenu) {
  page.Preload();
  page.Preload();
  EXPECT_EQ(view.Take(), (Log{"page velmora://app/player.html"}));
  page.SetMenu(false);
  page.SetFlashVars("res_str=\"yes\"");
  page.LoadMovie("/course/start.swf");
  EXPECT_TRUE(view.Take().empty());  // nothing runs before the page is there
  EXPECT_TRUE(view.timer);
  page.Received(kReady);
  EXPECT_EQ(view.Take(), (Log{R"(run velmoraLoad("velmora://app/course/start.swf", )"
                              R"("res_str=\"yes\"", false))"}));
  page.SetMenu(true);
  page.Focus();
  // Outside the course folder: a URL the player cannot load, never another one.
  page.LoadMovie(std::nullopt);
  EXPECT_EQ(view.Take(),
            (Log{"run velmoraMenu(true)", "run velmoraFocus()",
                 R"(run velmoraLoad("velmora://app/course/", "res_str=\"yes\"", true))"}));
  page.Received(kStarted);
  EXPECT_FALSE(view.timer);
  EXPECT_TRUE(page.Used());
}

TEST_F(PlayerPageTest, ARequestForRepliesIsHeldUntilOneComesAndEndsWithItsMovie) {
  page.LoadMovie("/course/start.swf");
  const std::string id = Instance();
  const std::string query = "after=0&first=1&id=" + id;
  EXPECT_EQ(page.AskReplies(&kFirst, query), PlayerPage::Asked::kHeld);
  EXPECT_TRUE(view.answers.empty());
  page.SetFlashVars("screen_mode=1");
  EXPECT_EQ(view.answers, (std::map<ReplyQueue::Token, std::string>{{&kFirst, "1:screen_mode=1"}}));
  view.answers.clear();
  // One that has not seen the reply is answered at once.
  EXPECT_EQ(page.AskReplies(&kSecond, "after=0&id=" + id), PlayerPage::Asked::kAnswered);
  EXPECT_EQ(view.answers[&kSecond], "1:screen_mode=1");
  EXPECT_EQ(page.AskReplies(&kFirst, "after=1&id=" + id), PlayerPage::Asked::kHeld);
  // The next movie ends the held request; its own block gets a new name.
  page.LoadMovie("/course/data/1-1.swf");
  EXPECT_EQ(view.answers[&kFirst], ReplyQueue::kEnd);
  EXPECT_EQ(page.AskReplies(&kFirst, "first=1"), PlayerPage::Asked::kRefused);
}

TEST_F(PlayerPageTest, ACrashGetsOneNewPageWithTheMovieAndASecondLosesThePlayer) {
  page.Preload();
  page.Received(kReady);
  page.LoadMovie("/course/start.swf");
  page.Received(kStarted);
  view.Take();
  page.ProcessEnded();
  EXPECT_EQ(view.Take(), (Log{"page velmora://app/player.html"}));
  EXPECT_TRUE(view.timer);
  page.Received(kReady);
  EXPECT_EQ(view.Take().size(), 1u);  // the movie again
  page.Received(kStarted);
  PageMessage failed(PageMessage::Kind::kFailed);
  failed.why = "unreachable";
  page.Received(failed);
  EXPECT_EQ(view.Take(), (Log{"end process"}));
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(view.timer);
}

TEST_F(PlayerPageTest, StalledLoadsGetNewPagesUntilTheThirdInARow) {
  page.LoadMovie("/course/start.swf");
  view.Take();
  for (int i = 0; i < LoadWatchdog::kStallRetries; ++i) {
    view.timer = false;
    page.LoadStalled();
    EXPECT_EQ(view.Take(), (Log{"end process", "page velmora://app/player.html"})) << i;
    EXPECT_TRUE(view.timer);
    EXPECT_EQ(lost, 0);
  }
  page.LoadStalled();
  EXPECT_EQ(view.Take(), (Log{"end process"}));
  EXPECT_EQ(lost, 1);
}

TEST_F(PlayerPageTest, APlayerThatFailsBeforeItsMoviePlaysIsRetriedAsAStalledLoad) {
  page.Preload();
  page.Received(kReady);
  page.LoadMovie("/course/start.swf");
  page.Received(kStarted);
  page.ProcessEnded();  // a crash first: a failed start after it is not the second
  PageMessage failed(PageMessage::Kind::kFailed);
  failed.why = "Failed to begin SWF load: RuntimeError: Out of bounds memory access";
  for (int i = 0; i < LoadWatchdog::kStallRetries; ++i) {
    page.Received(kReady);
    view.Take();
    page.Received(failed);
    EXPECT_EQ(view.Take(), (Log{"end process", "page velmora://app/player.html"})) << i;
    EXPECT_TRUE(view.timer);
    EXPECT_EQ(lost, 0);
  }
  page.Received(kReady);
  view.Take();
  page.Received(failed);
  EXPECT_EQ(view.Take(), (Log{"end process"}));
  EXPECT_EQ(lost, 1);
  EXPECT_FALSE(view.timer);
}

TEST_F(PlayerPageTest, AMovieRequestRestartsOnlyAWatchedLoad) {
  page.MovieProgress();
  EXPECT_FALSE(view.timer);
  page.LoadMovie("/course/start.swf");
  page.Received(kReady);
  page.Received(kStarted);
  page.MovieProgress();  // a movie the running one loads into another level
  EXPECT_FALSE(view.timer);
  page.LoadMovie("/course/next.swf");
  view.timer = false;
  page.MovieProgress();
  EXPECT_TRUE(view.timer);
}

TEST_F(PlayerPageTest, AParkedPageKeepsNoHandlerOfThePlayerBefore) {
  int commands = 0;
  page.OnFSCommand([&](const std::string&, const std::string&) { ++commands; });
  PageMessage command(PageMessage::Kind::kFSCommand);
  command.command = "exit";
  page.Received(command);
  EXPECT_EQ(commands, 1);
  EXPECT_FALSE(page.Used());
  page.Park();
  page.Received(command);
  EXPECT_EQ(commands, 1);
  EXPECT_FALSE(page.NextMovie());
  page.ProcessEnded();
  page.ProcessEnded();
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace velmora::ruffle
