/*
 * Holds a byte array, zeroed or adopted, with its length.
 */
#include "transform/conteiner.h"

#include "platform/errors.h"

namespace velmora {

TCtnr::TCtnr(std::int32_t size) { SetSize(size); }

TCtnr::TCtnr(std::unique_ptr<std::uint8_t[]> bytes, std::int32_t size)
    : bytes_(std::move(bytes)), size_(size) {}

void TCtnr::SetSize(std::int32_t size) {
  bytes_.reset();
  size_ = 0;
  // Raised after the reset, so a refused size leaves an empty container.
  if (size < 0) throw ERangeError();
  bytes_.reset(new std::uint8_t[static_cast<std::size_t>(size)]());
  size_ = size;
}

}  // namespace velmora
