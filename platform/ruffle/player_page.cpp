#include "platform/ruffle/player_page.h"

#include <utility>

#include "platform/ruffle/page_text.h"
#include "platform/trace.h"

namespace velmora::ruffle {

PlayerPage::PlayerPage(PageHost& host, std::string origin, const Trace& trace)
    : host_(host), origin_(std::move(origin)), trace_(trace) {}

void PlayerPage::Preload() {
  if (pageRequested_) return;
  pageRequested_ = true;
  host_.LoadPage(origin_ + kPagePath);
}

void PlayerPage::LoadMovie(const std::optional<std::string>& urlPath) {
  used_ = true;
  // The new movie gets the replies so far as FlashVars; the old one's requests go unanswered
  // no longer.
  EndAllReplies();
  const std::string url = origin_ + (urlPath ? *urlPath : "/course/");
  movieUrl_ = url;
  Watch();
  if (pageReady_) {
    StartLoad(url);
  } else {
    pendingLoad_ = url;
    Preload();
  }
}

void PlayerPage::SetMenu(bool on) {
  used_ = true;
  menu_ = on;
  if (pageReady_) host_.Evaluate(MenuScript(on));
}

void PlayerPage::SetFlashVars(const std::string& text) {
  used_ = true;
  flashVars_ = text;
  Answer(replies_.Add(text));
}

void PlayerPage::Focus() {
  if (pageReady_) host_.Evaluate(FocusScript());
}

void PlayerPage::Park() {
  onFSCommand_ = nullptr;
  movieFilter_ = nullptr;
  onPlayerLost_ = nullptr;
  StopWatching();
}

void PlayerPage::Received(const PageMessage& message) {
  switch (message.kind) {
    case PageMessage::Kind::kReady:
      pageReady_ = true;
      if (pendingLoad_) {
        StartLoad(*pendingLoad_);
        pendingLoad_.reset();
      }
      break;
    case PageMessage::Kind::kFSCommand:
      if (onFSCommand_) onFSCommand_(message.command, message.args);
      break;
    case PageMessage::Kind::kStarted:
      if (watchdog_.Watching()) host_.StopTimer();
      watchdog_.Started();
      break;
    case PageMessage::Kind::kFailed:
      if (trace_.On()) trace_.Line("failed: the player stopped (" + message.why + ")");
      host_.EndProcess();
      // Before its movie plays, a player that fails (the engine now and then traps Ruffle as
      // it starts) is a load that did not get going, retried as a stalled one is; once the
      // movie plays, it is a crash.
      if (watchdog_.Watching()) return Stalled();
      Ended();
      break;
  }
}

void PlayerPage::ProcessEnded() {
  if (trace_.On()) trace_.Line("failed: the player's process ended");
  Ended();
}

void PlayerPage::LoadStalled() {
  // A stalled page is ended and the movie loaded again in a new one.
  if (trace_.On())
    trace_.Line("failed: the movie did not start within " +
                std::to_string(LoadWatchdog::kLoadPatience.count()) + " s");
  host_.EndProcess();
  Stalled();
}

PlayerPage::Asked PlayerPage::AskReplies(ReplyQueue::Token request, std::string_view query) {
  const auto asked = ParseVarsQuery(query);
  if (!asked) return Asked::kRefused;
  bool answered = false;
  for (const auto& answer : replies_.Ask(request, asked->instance, asked->after, asked->first)) {
    answered = answered || answer.request == request;
    host_.Answer(answer.request, answer.body);
  }
  return answered ? Asked::kAnswered : Asked::kHeld;
}

void PlayerPage::MovieProgress() {
  if (watchdog_.Watching()) Watch();
}

std::optional<PlayerPage::MovieRewrite> PlayerPage::NextMovie() {
  if (!movieFilter_) return std::nullopt;
  return MovieRewrite{movieFilter_, static_cast<int>(replies_.Latest()), replies_.NewInstance()};
}

void PlayerPage::StartLoad(const std::string& url) {
  host_.Evaluate(LoadScript(url, flashVars_, menu_));
}

void PlayerPage::Answer(const std::vector<ReplyQueue::Answer>& answers) {
  for (const auto& answer : answers) host_.Answer(answer.request, answer.body);
}

void PlayerPage::EndAllReplies() {
  replies_.ClearReplies();
  Answer(replies_.EndAll());
}

void PlayerPage::Ended() {
  StopWatching();
  if (watchdog_.ProcessEnded(LoadWatchdog::Clock::now()) == LoadWatchdog::Next::kLost)
    return Lost();
  NewPage();
}

void PlayerPage::Stalled() {
  StopWatching();
  if (watchdog_.Stalled() == LoadWatchdog::Next::kLost) return Lost();
  NewPage();
}

void PlayerPage::Lost() {
  // The handler may end the page, and this state with it: it runs from a copy, and nothing
  // here is touched after it.
  if (const auto lost = onPlayerLost_) lost();
}

void PlayerPage::NewPage() {
  // The page starts again from nothing; the movie comes back with the replies set so far as
  // its FlashVars.
  pageReady_ = false;
  EndAllReplies();
  pendingLoad_ = movieUrl_;
  pageRequested_ = true;
  host_.LoadPage(origin_ + kPagePath);
  if (movieUrl_) Watch();
}

void PlayerPage::Watch() {
  watchdog_.Watch();
  host_.StartTimer();
}

void PlayerPage::StopWatching() {
  if (watchdog_.Watching()) host_.StopTimer();
  watchdog_.Stop();
}

}  // namespace velmora::ruffle
