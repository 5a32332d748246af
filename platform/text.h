#pragma once
// Integer <-> text with the class library's rules, and the 8-bit code page conversions.
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// Decimal with an optional sign, or "$" followed by hexadecimal digits (after the optional
// sign). Anything else, or a value outside the signed 32-bit range, raises EConvertError.
std::int32_t StrToInt(const std::string& text);

// Plain decimal: a minus sign for a negative number, no leading zeros.
std::string IntToStr(std::int64_t value);

// Windows-1251 <-> UTF-16. A character outside the code page becomes "?".
std::u16string AnsiToWide(std::string_view ansi);
std::string WideToAnsi(std::u16string_view wide);

// UTF-8 <-> UTF-16 / Windows-1251, for command lines and terminal output. Malformed UTF-8
// sequences become U+FFFD (and so "?" in 8-bit text).
std::u16string Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);
inline std::string Utf8ToAnsi(std::string_view utf8) {
  return WideToAnsi(Utf8ToWide(utf8));
}
inline std::string AnsiToUtf8(std::string_view ansi) {
  return WideToUtf8(AnsiToWide(ansi));
}

// A UTF-8 text as a JSON string, quotes included, that a page's script reads as the same text.
std::string JsonString(std::string_view text);

}  // namespace velmora
