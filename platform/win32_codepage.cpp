// Windows-1251 <-> UTF-16 through the system's code page services.
#include <windows.h>

#include "platform/text.h"

namespace velmora {

namespace {
constexpr UINT kCodePage = 1251;
}

std::u16string AnsiToWide(std::string_view ansi) {
  if (ansi.empty()) return {};
  const int length = static_cast<int>(ansi.size());
  std::u16string out(static_cast<std::size_t>(length), u'\0');
  const int done = ::MultiByteToWideChar(kCodePage, 0, ansi.data(), length,
                                         reinterpret_cast<wchar_t*>(out.data()), length);
  out.resize(static_cast<std::size_t>(done > 0 ? done : 0));
  return out;
}

std::string WideToAnsi(std::u16string_view text) {
  if (text.empty()) return {};
  // A surrogate pair is one character outside the code page: one "?", as Windows gives it.
  std::u16string wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    const bool pair = u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                      text[i + 1] <= 0xDFFF;
    wide.push_back(pair ? u'?' : u);
    if (pair) ++i;
  }
  const auto* source = reinterpret_cast<const wchar_t*>(wide.data());
  const int length = static_cast<int>(wide.size());
  // No best-fit mapping: a character outside the code page becomes "?", not a look-alike.
  const int needed = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, source, length, nullptr,
                                           0, "?", nullptr);
  std::string out(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
  const int done = ::WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, source, length,
                                         out.data(), needed, "?", nullptr);
  out.resize(static_cast<std::size_t>(done > 0 ? done : 0));
  return out;
}

}  // namespace velmora
