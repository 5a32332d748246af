// The parts of the files layer that are the same on every system.
#include "platform/files.h"

#include "platform/errors.h"
#include "platform/text.h"

namespace velmora::files {

std::string DisplayPath(const std::string& path) {
  std::string shown = AnsiToUtf8(path);
#ifndef _WIN32
  for (char& c : shown) {
    if (c == '\\') c = '/';
  }
#endif
  return shown;
}

std::int64_t SizeOfExisting(const std::string& path) {
  return File::OpenExisting(path).Size();
}

void File::ReadExactly(std::uint8_t* data, std::size_t n) {
  if (ReadUpTo(data, n) != n) throw EInOutError(syserr::kReadBeyondEnd);
}

}  // namespace velmora::files
