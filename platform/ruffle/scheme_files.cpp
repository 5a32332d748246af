/*
 * Picks the folder a request path belongs to, and holds the parts of file serving that need no
 * system calls of their own: content types, percent coding and bounded reads. Open and Resolve
 * take a path already decoded and leave the check that it stays inside its folder to OpenWithin.
 * The readers advance the offset of the open file they are given, so a second pass needs Rewind
 * first.
 */
#include "platform/ruffle/scheme_files.h"

#include <algorithm>
#include <array>

namespace velmora::ruffle {
namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (auto& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

std::optional<OpenedSchemeFile> SchemeFiles::Open(std::string_view requestPath) const {
  static constexpr std::string_view kCourse = "/course/";
  static constexpr std::string_view kRuffle = "/ruffle/";
  // The closing slash belongs to the prefix, so "/course" alone matches nothing;
  // "/course/data/1-1.swf" passes on "data/1-1.swf".
  if (requestPath.starts_with(kCourse))
    return OpenWithin(course_, requestPath.substr(kCourse.size()));
  if (requestPath.starts_with(kRuffle))
    return OpenWithin(ruffle_, requestPath.substr(kRuffle.size()));
  return std::nullopt;
}

std::optional<SchemeFile> SchemeFiles::Resolve(std::string_view requestPath) const {
  // The file is really opened, so Resolve refuses whatever Open refuses; the descriptor closes on
  // return and only the name and type remain.
  auto opened = Open(requestPath);
  if (!opened) return std::nullopt;
  return std::move(opened->file);
}

std::string SchemeFiles::MimeTypeFor(std::string_view fileName) {
  // Extensions must be in lower case here, since the one looked up is lowered first. The count has
  // to grow with the table.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".swf", "application/x-shockwave-flash"},
      {".wasm", "application/wasm"},
      {".js", "text/javascript; charset=utf-8"},
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain"},
      {".xml", "text/xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".mp3", "audio/mpeg"},
      {".flv", "video/x-flv"},
      {".mp4", "video/mp4"},
  }};
  // The folders are cut off first, so that the dot in "/a.b/readme" is not taken for the start of
  // an extension.
  const std::size_t slash = fileName.find_last_of('/');
  const std::string_view base =
      slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = base.find_last_of('.');
  if (dot != std::string_view::npos) {
    const std::string extension = Lower(base.substr(dot));
    for (const auto& [ext, type] : kTypes) {
      if (extension == ext) return std::string(type);
    }
  }
  return "application/octet-stream";
}

std::string SchemeFiles::PercentEncodePath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char ch : path) {
    // A plain char may be negative, and shifting it would index outside kHex. Byte 0xE9 becomes
    // "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      encoded += ch;
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 15];
    }
  }
  return encoded;
}

std::optional<std::string> SchemeFiles::PercentDecode(std::string_view text) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must exist: "%41" passes with i 0 and size 3, "%4" does not.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex(text[i + 1]);
    const int low = hex(text[i + 2]);
    // A NUL would end the name early wherever it is passed on as a C string.
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    decoded += static_cast<char>(high * 16 + low);
    // Decoded text is not scanned again, so "%2541" gives "%41" and not "A".
    i += 2;
  }
  return decoded;
}

std::vector<std::uint8_t> ReadUpTo(FileHandle fd, std::uint64_t limit) {
  std::vector<std::uint8_t> bytes;
  // As large as the file says, so that the buffer is not grown and copied on the way.
  bytes.reserve(static_cast<std::size_t>(std::min(limit, FileSize(fd))));
  std::uint8_t buffer[65536];
  while (bytes.size() < limit) {
    // A limit of 100000 asks for 65536 bytes and, if they all come, then 34464. A short read just
    // takes another round.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, limit - bytes.size()));
    const std::size_t n = ReadSome(fd, buffer, want);
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  return bytes;
}

std::function<std::size_t(std::uint8_t*, std::size_t)> LimitedReader(FileHandle fd,
                                                                     std::uint64_t limit) {
  // The descriptor is captured by number and not owned, so the file must stay open while the
  // function is in use. Copies count their own remainder but share the file's offset.
  return [fd, left = limit](std::uint8_t* into, std::size_t most) mutable {
    const std::size_t n =
        ReadSome(fd, into, static_cast<std::size_t>(std::min<std::uint64_t>(most, left)));
    left -= n;
    return n;
  };
}

}  // namespace velmora::ruffle
