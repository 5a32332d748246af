// The parts of the files layer that are the same on every system.
#include "platform/errors.h"
#include "platform/files.h"

namespace velmora::files {

std::int64_t SizeOfExisting(const std::string& path) { return File::OpenExisting(path).Size(); }

void File::ReadExactly(std::uint8_t* data, std::size_t n) {
  if (ReadUpTo(data, n) != n) throw EInOutError(syserr::kReadBeyondEnd);
}

}  // namespace velmora::files
