#pragma once
#include <cstdint>
#include <memory>

namespace velmora {

// A row of bytes of fixed length, all 0 when made.
class TCtnr {
 public:
  // Raises ERangeError for a negative size.
  explicit TCtnr(std::int32_t size);
  // Adopts bytes already read, without zeroing them first.
  TCtnr(std::unique_ptr<std::uint8_t[]> bytes, std::int32_t size);

  // Drops the bytes held and holds size new bytes, all 0. A negative size raises ERangeError
  // and leaves the container empty.
  void SetSize(std::int32_t size);
  // 0 for a negative index.
  std::uint8_t GetByte(std::int32_t index) const { return index < 0 ? 0 : bytes_[index]; }
  // Does nothing for a negative index.
  void SetByte(std::int32_t index, std::uint8_t value) {
    if (index >= 0) bytes_[index] = value;
  }
  std::int32_t HighIndex() const { return size_ - 1; }

  // Bulk access for the transformations and file transfers.
  std::uint8_t* Data() { return bytes_.get(); }
  const std::uint8_t* Data() const { return bytes_.get(); }
  std::int32_t Size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::int32_t size_ = 0;
};

}  // namespace velmora
