#include "platform/text.h"

#include <limits>

#include "platform/errors.h"

namespace velmora {

namespace {

// Letters give 10 to 15 even for decimal text; the caller refuses them by comparing the result
// with its base.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  // Only one sign is taken: in "--5" the second reaches the digit loop and is refused.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  // Empty text, a lone sign and a lone "$" end here, with no digit left to read.
  if (i == text.size()) throw EConvertError(text);
  // The magnitude may reach 2^31 for the most negative value.
  const std::int64_t limit =
      std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexDigit(text[i]);
    if (digit < 0 || digit >= base) throw EConvertError(text);
    value = value * base + digit;
    // Checked after each digit, so value is at most 2^31 before the next multiplication and cannot
    // overflow 64 bits. "$FFFFFFFF" is refused, not read as -1.
    if (value > limit) throw EConvertError(text);
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

std::string IntToStr(std::int64_t value) {
  return std::to_string(value);
}

std::u16string Utf8ToWide(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    char32_t cp = 0xFFFD;
    std::size_t length = 1;
    std::size_t needed = 0;
    char32_t min = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      needed = 1, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      needed = 2, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      needed = 3, cp = lead & 0x07, min = 0x10000;
    }
    if (needed) {
      // k counts the bytes that fit the sequence, the lead included. E2 82 41 stops at k = 2: one
      // U+FFFD is written and the "A" is read next.
      std::size_t k = 1;
      for (; k <= needed && i + k < utf8.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(utf8[i + k]);
        if ((c & 0xC0) != 0x80) break;
        cp = (cp << 6) | (c & 0x3F);
      }
      // Refuses cut-off and overlong forms, surrogates and values past U+10FFFF. E0 80 80 decodes
      // to 0, below its min of 0x800.
      if (k == needed + 1 && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        length = needed + 1;
      } else {
        cp = 0xFFFD;
        length = k;  // skip the lead and the continuation bytes that belonged to it
      }
    } else if (lead >= 0x80) {
      cp = 0xFFFD;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
        wide[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form; only this one unit is replaced.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  // U+2028 and U+2029 end a line in older script engines; keep them escaped.
  for (std::size_t p; (p = out.find("\xE2\x80\xA8")) != std::string::npos;)
    out.replace(p, 3, "\\u2028");
  for (std::size_t p; (p = out.find("\xE2\x80\xA9")) != std::string::npos;)
    out.replace(p, 3, "\\u2029");
  return out + "\"";
}

}  // namespace velmora
