/*
 * Gets zeroed memory from an anonymous mapping for 16 MiB and more on Linux, and from calloc
 * otherwise. mapped_ records which, because Release must return the block the same way, so it
 * moves along with pointer and size.
 */
#include "platform/memory.h"

#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velmora {

namespace {
// Below this, the allocator's own zeroed memory is as fast and is reused from call to call.
constexpr std::size_t kMapThreshold = std::size_t{16} << 20;
}  // namespace

ByteBuffer ByteBuffer::Zeroed(std::size_t size) {
  ByteBuffer buffer;
  buffer.size_ = size;
#if defined(__linux__)
  if (size >= kMapThreshold) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, size, MADV_HUGEPAGE);  // advice only: fine when the system has none
#ifdef MADV_POPULATE_WRITE
    ::madvise(p, size, MADV_POPULATE_WRITE);
#endif
    buffer.data_ = static_cast<std::uint8_t*>(p);
    buffer.mapped_ = true;
    return buffer;
  }
#endif
  // calloc may return null for zero bytes, which would look like a failure; asking for one keeps
  // Data() non-null while Size() stays 0.
  buffer.data_ = static_cast<std::uint8_t*>(std::calloc(size == 0 ? 1 : size, 1));
  if (!buffer.data_) throw std::bad_alloc();
  return buffer;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    // Must come before the exchanges, while size_ and mapped_ still describe the old block.
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() {
  Release();
}

void ByteBuffer::Release() {
  // A moved-from buffer holds null and ends here.
  if (!data_) return;
#if defined(__linux__)
  if (mapped_) {
    ::munmap(data_, size_);
    data_ = nullptr;
    return;
  }
#endif
  std::free(data_);
  data_ = nullptr;
}

}  // namespace velmora
