#pragma once
// The server side of the replies channel (swf/vars_injector.h has the protocol): the
// replies set while movies run, numbered from 1, and the requests for them held open until there
// is something to answer. Asking never removes a reply: only the count kept bounds them, so no
// request, whoever makes it, can drop, reorder or forge one. Only the block of the movie that
// started last in level 0 is served; every other one is told to end.
#include <cstddef>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::ruffle {

// What a block asks the vars URL with, from the request's query as sent (still percent-encoded):
// "after" (decimal digits, required), "first=1" on its first request, "id" its instance.
struct VarsQuery {
  long after = 0;
  bool first = false;
  std::string instance;
};
// Nothing when the query is malformed or lacks a usable "after": such a request is refused.
std::optional<VarsQuery> ParseVarsQuery(std::string_view query);

class ReplyQueue {
 public:
  using Token = const void*;  // a request, to the caller
  struct Answer {
    Token request;
    std::string body;
  };
  // What a block that is no longer served gets: no ":" in it, so it asks no more.
  static constexpr const char* kEnd = "end";

  ReplyQueue(std::size_t keptReplies, std::size_t heldRequests);

  long Latest() const { return latest_; }

  // A name for one movie as it is served, which its block asks with: digits and lower-case
  // letters, not to be guessed by another movie.
  std::string NewInstance();

  // Adds a reply; returns the held requests it answers.
  std::vector<Answer> Add(std::string text);

  // A request of the block of instance for the replies numbered above after; first when that
  // block has just started in level 0. Returns what to answer now, which may include the
  // request itself; a request that is not among them is held.
  std::vector<Answer> Ask(Token request, const std::string& instance, long after, bool first);

  // Tells every block to end, as when another movie replaces the player's.
  std::vector<Answer> EndAll();

  // Forgets the replies kept (the next movie gets them as FlashVars); numbering goes on.
  void ClearReplies() { replies_.clear(); }

 private:
  std::string Body(long after) const;
  std::vector<Answer> AnswerHeld(bool all);
  bool Issued(const std::string& instance) const;

  std::size_t keptReplies_;
  std::size_t heldRequests_;
  std::deque<std::pair<long, std::string>> replies_;
  long latest_ = 0;
  std::deque<std::pair<Token, long>> held_;  // all of the current instance
  std::deque<std::string> issued_;           // the latest instances served, newest last
  std::string current_;                      // the instance served, empty before any start
  std::mt19937_64 random_;
};

}  // namespace velmora::ruffle
