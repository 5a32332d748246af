#pragma once
// Zero-filled byte buffers. Large ones come straight from the system, already zeroed, in huge
// pages where it has them, and faulted in up front: a 64 MiB file read into fresh memory
// otherwise spends more time on page faults than on the copy.
#include <cstddef>
#include <cstdint>

namespace velmora {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  static ByteBuffer Zeroed(std::size_t size);
  ByteBuffer(ByteBuffer&& other) noexcept;
  ByteBuffer& operator=(ByteBuffer&& other) noexcept;
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ~ByteBuffer();

  std::uint8_t* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 private:
  void Release();
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace velmora
