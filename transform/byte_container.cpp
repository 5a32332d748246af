/*
 * Replaces the buffer and its 32-bit length together, so the two always agree.
 */
#include "transform/byte_container.h"

#include "platform/errors.h"

namespace velmora {

TCtnr::TCtnr(std::int32_t size) {
  SetSize(size);
}

// bytes_ is declared before size_, so the length is read from the buffer already moved in.
TCtnr::TCtnr(ByteBuffer bytes)
    : bytes_(std::move(bytes)), size_(static_cast<std::int32_t>(bytes_.Size())) {}

void TCtnr::SetSize(std::int32_t size) {
  bytes_ = ByteBuffer();
  size_ = 0;
  if (size < 0) throw ERangeError();
  bytes_ = ByteBuffer::Zeroed(static_cast<std::size_t>(size));
  size_ = size;
}

}  // namespace velmora
