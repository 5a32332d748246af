#pragma once
// One player page in one web view, whatever the engine: what it has been told (the movie, the
// menu, the FlashVars), the replies channel of its movie in level 0, and its recovery. The front
// end feeds it the page's messages, its /vars requests and its process's fate, and does what it
// asks through PageHost.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ruffle/load_watchdog.h"
#include "platform/ruffle/page_message.h"
#include "platform/ruffle/reply_queue.h"
#include "swf/vars_injector.h"

namespace velmora {
class Trace;
}

namespace velmora::ruffle {

using FSCommandHandler = std::function<void(const std::string& command, const std::string& args)>;
// The movie as served, so that the running movie pulls its variables: read gives the file's
// bytes, size of them; latestReply is the number of the latest reply set so far (the movie need
// not see those), instance the name its replies block asks with. It runs on a worker thread, off
// the main loop, and must keep to its arguments. A result asGiven sends the file as it is.
using MovieFilter = std::function<swf::ServedMovie(const swf::ReadSome& read, std::uint64_t size,
                                                   int latestReply, const std::string& instance)>;

// What a page needs of its web view. Called on the front end's main thread only.
class PageHost {
 public:
  // Runs a script in the page (page_text.h has them).
  virtual void Evaluate(const std::string& script) = 0;
  // Loads the player page at url, anew.
  virtual void LoadPage(const std::string& url) = 0;
  // Ends the page's process on the program's own account: no ProcessEnded follows.
  virtual void EndProcess() = 0;
  // Starts the load timer anew, of LoadWatchdog::kLoadPatience; its end calls LoadStalled.
  virtual void StartTimer() = 0;
  virtual void StopTimer() = 0;
  // Sends body (text/plain, UTF-8, not to be cached) for a /vars request given to AskReplies:
  // the one being asked, answered at once, or one held since.
  virtual void Answer(ReplyQueue::Token request, const std::string& body) = 0;

 protected:
  ~PageHost() = default;
};

class PlayerPage {
 public:
  // origin: where the page is served ("velmora://app"). trace gets the player's failures.
  PlayerPage(PageHost& host, std::string origin, const Trace& trace);
  PlayerPage(const PlayerPage&) = delete;
  PlayerPage& operator=(const PlayerPage&) = delete;

  // --- from the program
  // Starts loading the page once, unless it is loading or loaded.
  void Preload();
  // Loads a movie: urlPath is its path under the origin ("/course/data/1-1.swf"), nothing for a
  // movie outside the course folder, which the player then shows it cannot load.
  void LoadMovie(const std::optional<std::string>& urlPath);
  void SetMenu(bool on);
  // Passed to movies loaded later, and a reply for the movie that plays in level 0.
  void SetFlashVars(const std::string& text);
  // The keys to the movie, once the page is there (the front end focuses its view itself).
  void Focus();
  void OnFSCommand(FSCommandHandler handler) { onFSCommand_ = std::move(handler); }
  void SetMovieFilter(MovieFilter filter) { movieFilter_ = std::move(filter); }
  // Called when the player is lost: the page's process ended twice within a minute, or its
  // loads stalled LoadWatchdog::kStallRetries + 1 times in a row. It may end the page.
  void OnPlayerLost(std::function<void()> handler) { onPlayerLost_ = std::move(handler); }
  // Given a movie, the menu or FlashVars: no longer a spare for another player.
  bool Used() const { return used_; }
  // Kept unused for the next player: its handlers go, and its timer stops.
  void Park();

  // --- from the page and its engine
  void Received(const PageMessage& message);
  // The page's process ended, not by EndProcess.
  void ProcessEnded();
  // The load timer ran out.
  void LoadStalled();
  // A request at the vars URL, with its query as sent. kAnswered: Answer has been called for it;
  // kHeld: it is answered later through Answer, the front end keeps it until then; kRefused: the
  // front end refuses it as a missing file.
  enum class Asked { kAnswered, kHeld, kRefused };
  Asked AskReplies(ReplyQueue::Token request, std::string_view query);
  // A course movie is requested, or its rewrite is done: the load goes on.
  void MovieProgress();
  // What a course movie requested now is rewritten with: the filter, the latest reply and a new
  // instance name; nothing without a filter, and the movie goes as it is.
  struct MovieRewrite {
    MovieFilter filter;
    int latestReply = 0;
    std::string instance;
  };
  std::optional<MovieRewrite> NextMovie();

 private:
  void StartLoad(const std::string& url);
  void Answer(const std::vector<ReplyQueue::Answer>& answers);
  void EndAllReplies();
  void Ended();
  // A load that did not get going, its process ended: a new page, or the player lost after too
  // many in a row.
  void Stalled();
  void NewPage();
  void Watch();
  void StopWatching();
  void Lost();

  // Replies kept for a movie that asks late; one command brings at most one.
  static constexpr std::size_t kKeptReplies = 256;
  // Requests held open at once; beyond it the oldest is answered so that it asks again.
  static constexpr std::size_t kHeldRequests = 32;

  PageHost& host_;
  std::string origin_;
  const Trace& trace_;
  bool pageRequested_ = false;
  bool pageReady_ = false;
  bool used_ = false;
  bool menu_ = true;
  std::optional<std::string> pendingLoad_;  // a movie URL waiting for the page
  std::string flashVars_;
  ReplyQueue replies_{kKeptReplies, kHeldRequests};
  FSCommandHandler onFSCommand_;
  MovieFilter movieFilter_;
  std::function<void()> onPlayerLost_;
  std::optional<std::string> movieUrl_;  // of the movie loaded last, to load again after a crash
  LoadWatchdog watchdog_;
};

}  // namespace velmora::ruffle
