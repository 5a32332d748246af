/*
 * Parses the query of a request for replies, then decides which requests get an answer now and
 * which wait. Ask either answers a request at once or holds it, and Add numbers a new reply and
 * releases the held requests that lack it. Both only return tokens with bodies, so the caller does
 * the sending. A block is served once it asks as first with a name from NewInstance. Nothing here
 * locks, so calls must not overlap.
 */
#include "platform/ruffle/reply_queue.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "platform/ruffle/scheme_files.h"

namespace velmora::ruffle {
namespace {

// Instances remembered: far more movies than a course loads between one start and the next.
constexpr std::size_t kIssuedKept = 256;

}  // namespace

std::optional<VarsQuery> ParseVarsQuery(std::string_view query) {
  // name=value pairs split at "&", each part decoded; a part without "=" spoils the whole, and
  // of a name given twice the last counts.
  std::map<std::string, std::string, std::less<>> params;
  // An "&" at the very end is harmless, but an empty part elsewhere, as in "a=1&&b=2", has no "="
  // and refuses the query.
  for (std::size_t start = 0; start < query.size();) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view part = query.substr(start, end - start);
    const std::size_t equals = part.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    // Decoding comes after the split, so an encoded "&" or "=" stays part of its name or value.
    auto name = SchemeFiles::PercentDecode(part.substr(0, equals));
    auto value = SchemeFiles::PercentDecode(part.substr(equals + 1));
    if (!name || !value) return std::nullopt;
    params[std::move(*name)] = std::move(*value);
    start = end + 1;
  }
  const auto after = params.find("after");
  // Eighteen digits stay below the limit of a 64-bit long; signs and spaces, which strtol would
  // take, are refused here.
  if (after == params.end() || after->second.empty() || after->second.size() > 18 ||
      after->second.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  VarsQuery parsed;
  parsed.after = std::strtol(after->second.c_str(), nullptr, 10);
  const auto first = params.find("first");
  parsed.first = first != params.end() && first->second == "1";
  if (const auto id = params.find("id"); id != params.end()) parsed.instance = id->second;
  return parsed;
}

ReplyQueue::ReplyQueue(std::size_t keptReplies, std::size_t heldRequests)
    : keptReplies_(keptReplies), heldRequests_(heldRequests), random_(std::random_device{}()) {}

std::string ReplyQueue::NewInstance() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uniform_int_distribution<int> digit(0, 35);
  std::string name(16, '0');
  for (char& c : name) c = kDigits[digit(random_)];
  issued_.push_back(name);
  if (issued_.size() > kIssuedKept) issued_.pop_front();
  return name;
}

bool ReplyQueue::Issued(const std::string& instance) const {
  return std::find(issued_.begin(), issued_.end(), instance) != issued_.end();
}

// "<latest>:" and the replies numbered above after, joined with "&"; "<after>:" alone when there
// are none.
std::string ReplyQueue::Body(long after) const {
  // With replies 3 "a=1" and 4 "b=2", after 3 gives "4:b=2" and after 4 gives "4:".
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
  // Order is kept, so the front of held_ remains the oldest. Once reply 5 is added, a request with
  // after 4 is answered and one with after 7 waits on.
  for (const auto& [request, after] : held_) {
    if (all)
      answers.push_back({request, kEnd});
    else if (after < latest_)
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

std::vector<ReplyQueue::Answer> ReplyQueue::Ask(Token request, const std::string& instance,
                                                long after, bool first) {
  std::vector<Answer> answers;
  if (first && Issued(instance)) {
    // The newest start wins: every older block ends, whatever movie it belongs to.
    answers = AnswerHeld(true);
    current_ = instance;
  } else if (first || instance.empty() || instance != current_) {
    // The empty name needs its own test: current_ is empty before any start and after EndAll, and
    // would match it.
    answers.push_back({request, kEnd});
    return answers;
  }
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

std::vector<ReplyQueue::Answer> ReplyQueue::EndAll() {
  // Without this, the ended block could ask again and be held.
  current_.clear();
  return AnswerHeld(true);
}

}  // namespace velmora::ruffle
