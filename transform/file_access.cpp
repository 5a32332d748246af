/*
 * Carries whole files to and from a container whose length is a signed 32-bit number, so a file
 * above 2147483647 bytes is refused. Saving and loading catch exceptions and answer false or null;
 * the size query lets them out, so a caller can learn the cause there.
 */
#include "transform/file_access.h"

#include <limits>

#include "platform/errors.h"
#include "platform/files.h"

namespace velmora {

bool FileAccess::SaveToFile(const std::string& fileName, const TCtnr& container) {
  try {
    files::File file = files::File::Create(fileName);
    file.WriteAll({container.Data(), static_cast<std::size_t>(container.Size())});
    // Closed inside the try, so an exception from closing also yields false.
    file.Close();
    return true;
  } catch (const std::exception&) {
    return false;  // failure is reported in the result, by contract
  }
}

std::unique_ptr<TCtnr> FileAccess::LoadFromFile(const std::string& fileName) {
  try {
    files::File file = files::File::OpenExisting(fileName);
    const std::int64_t size = file.Size();
    // Compared at 64 bits, before the size is narrowed.
    if (size > std::numeric_limits<std::int32_t>::max()) return nullptr;
    ByteBuffer bytes = ByteBuffer::Zeroed(static_cast<std::size_t>(size));
    file.ReadExactly(bytes.Data(), bytes.Size());
    file.Close();
    return std::make_unique<TCtnr>(std::move(bytes));
  } catch (const std::exception&) {
    return nullptr;  // failure is reported in the result, by contract
  }
}

std::int32_t FileAccess::GetFileSize(const std::string& fileName) {
  const std::int64_t size = files::SizeOfExisting(fileName);
  if (size > std::numeric_limits<std::int32_t>::max()) throw ERangeError();
  return static_cast<std::int32_t>(size);
}

}  // namespace velmora
