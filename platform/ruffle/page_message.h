#pragma once
// A message the player page posts (page_text.h lists them), as the host receives it.
#include <optional>
#include <string>
#include <string_view>

namespace velmora::ruffle {

struct PageMessage {
  enum class Kind { kReady, kFSCommand, kStarted, kFailed };
  explicit PageMessage(Kind k = Kind::kReady) : kind(k) {}
  Kind kind;
  std::string command;  // kFSCommand
  std::string args;     // kFSCommand
  std::string why;      // kFailed
};

// The message of a name, or nothing for a name the page does not post.
std::optional<PageMessage::Kind> PageMessageKind(std::string_view name);

// A message as WebView2's WebMessageAsJson gives it: the shim's [name, value]. Nothing for a
// text that is not one of the page's messages (a fscommand without its two strings, say).
std::optional<PageMessage> ParsePageMessage(std::string_view json);

}  // namespace velmora::ruffle
