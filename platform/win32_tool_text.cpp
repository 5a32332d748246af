// The tools' text on Windows: arguments from the wide command line, wide text to a console.
#include <windows.h>
// After windows.h: it needs its types.
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <memory>
#include <new>

#include "platform/text.h"
#include "platform/tool_text.h"

namespace velmora {

namespace {

struct LocalFreer {
  void operator()(LPWSTR* p) const { ::LocalFree(p); }
};

// Whether the unit at i is the first half of a surrogate pair, which must not be cut off.
bool FirstHalf(const std::u16string& text, std::size_t i) {
  return text[i] >= 0xD800 && text[i] <= 0xDBFF;
}

}  // namespace

std::vector<std::string> ToolArguments(int, char**) {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFreer> split(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  // Its only failure is a lack of memory.
  if (!split) throw std::bad_alloc();
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) {
    const std::wstring argument = split.get()[i];
    arguments.push_back(WideToUtf8(std::u16string(argument.begin(), argument.end())));
  }
  return arguments;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
  // Whatever the C stream still holds goes first, in its place.
  std::fflush(stream);
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    // A console takes bytes in its own code page (866 on a Russian Windows), but characters as
    // they are. In pieces: older consoles refuse a large write.
    const std::u16string wide = Utf8ToWide(utf8);
    std::size_t done = 0;
    while (done < wide.size()) {
      std::size_t n = std::min<std::size_t>(wide.size() - done, 4096);
      if (done + n < wide.size() && n > 1 && FirstHalf(wide, done + n - 1)) --n;
      DWORD put = 0;
      if (!::WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(n), &put, nullptr) ||
          put == 0)
        return;
      done += put;
    }
    return;
  }
  // Past the C stream, whose text mode would turn each "\n" into "\r\n", and "\r\n" into
  // "\r\r\n" in the CSV and the settings text.
  std::size_t done = 0;
  while (done < utf8.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(utf8.size() - done, 1u << 30));
    DWORD put = 0;
    if (!::WriteFile(handle, utf8.data() + done, chunk, &put, nullptr) || put == 0) return;
    done += put;
  }
}

}  // namespace velmora
