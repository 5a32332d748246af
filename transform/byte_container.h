#pragma once
#include <cstdint>

#include "platform/memory.h"

namespace velmora {

// A row of bytes of fixed length, all 0 when made.
class TCtnr {
 public:
  // Raises ERangeError for a negative size.
  explicit TCtnr(std::int32_t size);
  // Adopts a buffer of at most 2^31 - 1 bytes.
  explicit TCtnr(ByteBuffer bytes);

  // Drops the bytes held and holds size new bytes, all 0. A negative size raises ERangeError
  // and leaves the container empty.
  void SetSize(std::int32_t size);
  // 0 for a negative index.
  std::uint8_t GetByte(std::int32_t index) const { return index < 0 ? 0 : bytes_.Data()[index]; }
  // Does nothing for a negative index.
  void SetByte(std::int32_t index, std::uint8_t value) {
    if (index >= 0) bytes_.Data()[index] = value;
  }
  std::int32_t HighIndex() const { return size_ - 1; }

  // Bulk access for the transformations and file transfers.
  std::uint8_t* Data() { return bytes_.Data(); }
  const std::uint8_t* Data() const { return bytes_.Data(); }
  std::int32_t Size() const { return size_; }

 private:
  ByteBuffer bytes_;
  std::int32_t size_ = 0;
};

}  // namespace velmora
