#include "platform/gtk/reply_queue.h"

#include <algorithm>

namespace velmora::gtk {

ReplyQueue::ReplyQueue(std::size_t keptReplies, std::size_t heldRequests)
    : keptReplies_(keptReplies), heldRequests_(heldRequests) {}

// "<latest>:" and the replies numbered above after, joined with "&"; "<after>:" alone when there
// are none.
std::string ReplyQueue::Body(long after) const {
  std::string texts;
  for (const auto& [number, text] : replies_) {
    if (number <= after) continue;
    if (!texts.empty()) texts += '&';
    texts += text;
  }
  return std::to_string(texts.empty() ? after : std::max(after, latest_)) + ":" + texts;
}

std::vector<ReplyQueue::Answer> ReplyQueue::AnswerHeld(bool all) {
  std::vector<Answer> answers;
  std::deque<std::pair<Token, long>> waiting;
  for (const auto& [request, after] : held_) {
    if (all || after < latest_)
      answers.push_back({request, Body(after)});
    else
      waiting.emplace_back(request, after);
  }
  held_ = std::move(waiting);
  return answers;
}

std::vector<ReplyQueue::Answer> ReplyQueue::Add(std::string text) {
  replies_.emplace_back(++latest_, std::move(text));
  if (replies_.size() > keptReplies_) replies_.pop_front();
  return AnswerHeld(false);
}

std::vector<ReplyQueue::Answer> ReplyQueue::Ask(Token request, long after, bool first) {
  // The blocks of the movies that a new one replaced are woken, see that level 0 plays another
  // movie, and end.
  std::vector<Answer> answers = first ? AnswerHeld(true) : std::vector<Answer>{};
  if (after < latest_) {
    answers.push_back({request, Body(after)});
    return answers;
  }
  if (held_.size() >= heldRequests_) {
    // The oldest asks again.
    answers.push_back({held_.front().first, Body(held_.front().second)});
    held_.pop_front();
  }
  held_.emplace_back(request, after);
  return answers;
}

std::vector<ReplyQueue::Answer> ReplyQueue::ReleaseAll() {
  return AnswerHeld(true);
}

}  // namespace velmora::gtk
