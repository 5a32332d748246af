#pragma once
// Containers written and read as text, for tables of byte cases.
#include <string>
#include <string_view>

#include "transform/byte_container.h"

namespace velmora::testing {

inline TCtnr Bytes(std::string_view text) {
  TCtnr c(static_cast<std::int32_t>(text.size()));
  for (std::size_t i = 0; i < text.size(); ++i)
    c.SetByte(static_cast<std::int32_t>(i), static_cast<std::uint8_t>(text[i]));
  return c;
}

inline std::string Text(const TCtnr& c) {
  return std::string(reinterpret_cast<const char*>(c.Data()), static_cast<std::size_t>(c.Size()));
}

}  // namespace velmora::testing
