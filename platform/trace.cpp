/*
 * Writes time-stamped lines when a stream is set; Line escapes nothing itself, so callers pass
 * foreign text through Quoted first.
 */
#include "platform/trace.h"

namespace velmora {

void Trace::Line(std::string_view text) const {
  if (out_ == nullptr) return;
  const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
  std::fprintf(out_, "[%8.3f] %.*s\n", since.count(), static_cast<int>(text.size()), text.data());
  // Flushed per line, so that the trace reaches the stream even if the program then ends abruptly.
  std::fflush(out_);
}

std::string Trace::Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

}  // namespace velmora
