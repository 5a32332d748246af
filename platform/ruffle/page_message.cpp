/*
 * Turns the JSON text of a page message into a PageMessage, or into nothing when its form does not
 * fit. JsonReader goes through the text by recursive descent, its methods sharing the position
 * at_, and builds a small tree of Json values. ParsePageMessage then checks the tree's shape and
 * finds the kind through PageMessageKind. A failure passes up as nullopt and leaves at_ where
 * reading stopped, so a reader serves for one Whole call.
 */
#include "platform/ruffle/page_message.h"

#include <cstdint>
#include <vector>

#include "platform/ruffle/page_text.h"

namespace velmora::ruffle {
namespace {

// Just enough JSON for the shim's messages: strings, numbers, literals and arrays of them.
struct Json {
  // Numbers and literals both become kOther and their values are dropped.
  enum class Type { kString, kOther, kArray };
  Type type = Type::kOther;
  std::string text;
  std::vector<Json> items;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<Json> Whole() {
    auto value = Value(0);
    Space();
    // Anything but blanks after the value fails the whole text, so "[1] x" gives nothing.
    if (!value || at_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Deeper than any message goes; a deeper text is not one.
  static constexpr int kMaxDepth = 8;

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool Take(char c) {
    Space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::optional<Json> Value(int depth) {
    Space();
    // The outermost value has depth 0, so nine nested arrays pass only if the innermost is empty.
    // The bound limits the recursion, and so the stack, whatever the text holds.
    if (at_ >= text_.size() || depth > kMaxDepth) return std::nullopt;
    const char c = text_[at_];
    if (c == '"') return String();
    if (c == '[') return Array(depth);
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    // Only the prefix is compared: in "truex" the x stays unread and fails in the caller.
    for (const std::string_view literal : {"true", "false", "null"}) {
      if (text_.substr(at_, literal.size()) == literal) {
        at_ += literal.size();
        return Json{};
      }
    }
    return std::nullopt;
  }

  std::optional<Json> Array(int depth) {
    ++at_;
    Json array{Json::Type::kArray, {}, {}};
    // The empty array is taken before the loop, so a bracket after a comma, as in "[1,]", finds no
    // value and fails.
    if (Take(']')) return array;
    do {
      auto item = Value(depth + 1);
      if (!item) return std::nullopt;
      array.items.push_back(std::move(*item));
    } while (Take(','));
    if (!Take(']')) return std::nullopt;
    return array;
  }

  // Takes the whole run of number characters without checking their order, as only the extent
  // matters; a lone minus is refused.
  std::optional<Json> Number() {
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    while (at_ < text_.size() &&
           ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' || text_[at_] == 'e' ||
            text_[at_] == 'E' || text_[at_] == '+' || text_[at_] == '-'))
      ++at_;
    if (at_ == start + (text_[start] == '-' ? 1 : 0)) return std::nullopt;
    return Json{};
  }

  // Moves at_ even when it fails, so a caller that wants to go on must restore it.
  std::optional<unsigned> Hex4() {
    if (at_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return value;
  }

  // Expects a code up to 0x10FFFF that is no surrogate, which String ensures. For example, 0x416
  // becomes the bytes D0 96.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::optional<Json> String() {
    ++at_;
    Json string{Json::Type::kString, {}, {}};
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return string;
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        string.text += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      if (e != 'u') {
        // The two strings pair by position: n is at index 5 in the first, the line feed at index 5
        // in the second.
        static constexpr std::string_view kEscaped = "\"\\/bfnrt", kMeant = "\"\\/\b\f\n\r\t";
        const std::size_t which = kEscaped.find(e);
        if (which == std::string_view::npos) return std::nullopt;
        string.text += kMeant[which];
        continue;
      }
      auto unit = Hex4();
      if (!unit) return std::nullopt;
      std::uint32_t code = *unit;
      // A pair of surrogates is one character; a lone one (a script's string may hold
      // one) is taken as the replacement character, as the page's engines do.
      if (code >= 0xD800 && code <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
        const std::size_t back = at_;
        at_ += 2;
        auto low = Hex4();
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
        } else {
          at_ = back;
          code = 0xFFFD;
        }
      } else if (code >= 0xD800 && code <= 0xDFFF) {
        code = 0xFFFD;
      }
      AppendUtf8(string.text, code);
    }
    return std::nullopt;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<PageMessage::Kind> PageMessageKind(std::string_view name) {
  static constexpr PageMessage::Kind kKinds[] = {
      PageMessage::Kind::kReady, PageMessage::Kind::kFSCommand, PageMessage::Kind::kStarted,
      PageMessage::Kind::kFailed};
  // This compares only the counts; the order of kKinds must follow kPageMessages by hand, since
  // the index links them.
  static_assert(std::size(kKinds) == std::size(kPageMessages));
  for (std::size_t i = 0; i < std::size(kKinds); ++i) {
    if (name == kPageMessages[i]) return kKinds[i];
  }
  return std::nullopt;
}

std::optional<PageMessage> ParsePageMessage(std::string_view json) {
  const auto whole = JsonReader(json).Whole();
  if (!whole || whole->type != Json::Type::kArray || whole->items.size() != 2 ||
      whole->items[0].type != Json::Type::kString)
    return std::nullopt;
  const auto kind = PageMessageKind(whole->items[0].text);
  if (!kind) return std::nullopt;
  const Json& value = whole->items[1];
  PageMessage message;
  message.kind = *kind;
  if (*kind == PageMessage::Kind::kFSCommand) {
    if (value.type != Json::Type::kArray || value.items.size() != 2 ||
        value.items[0].type != Json::Type::kString || value.items[1].type != Json::Type::kString)
      return std::nullopt;
    message.command = value.items[0].text;
    message.args = value.items[1].text;
  } else if (*kind == PageMessage::Kind::kFailed) {
    // A failure whose value is not a string still counts as a message, with why left empty.
    if (value.type == Json::Type::kString) message.why = value.text;
  }
  return message;
}

}  // namespace velmora::ruffle
