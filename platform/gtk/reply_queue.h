#pragma once
// The server side of the replies channel (swf/vars_injector.h has the protocol): the
// replies set while movies run, numbered from 1, and the requests for them held open until there
// is something to answer. Asking never removes a reply: only the count kept bounds them, so no
// request, whoever makes it, can drop, reorder or forge one.
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace velmora::gtk {

class ReplyQueue {
 public:
  using Token = const void*;  // a request, to the caller
  struct Answer {
    Token request;
    std::string body;
  };

  ReplyQueue(std::size_t keptReplies, std::size_t heldRequests);

  long Latest() const { return latest_; }

  // Adds a reply; returns the held requests it answers.
  std::vector<Answer> Add(std::string text);

  // A request for the replies numbered above after; first when it comes from a movie that has
  // just started in level 0. Returns what to answer now, which may include the request itself;
  // a request that is not among them is held.
  std::vector<Answer> Ask(Token request, long after, bool first);

  // Answers every held request with nothing new, as when another movie replaces the player's.
  std::vector<Answer> ReleaseAll();

  // Forgets the replies kept (the next movie gets them as FlashVars); numbering goes on.
  void ClearReplies() { replies_.clear(); }

 private:
  std::string Body(long after) const;
  std::vector<Answer> AnswerHeld(bool all);

  std::size_t keptReplies_;
  std::size_t heldRequests_;
  std::deque<std::pair<long, std::string>> replies_;
  long latest_ = 0;
  std::deque<std::pair<Token, long>> held_;
};

}  // namespace velmora::gtk
