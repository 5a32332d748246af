#pragma once

#include <string>
#include <string_view>

namespace velmora::gtk {

// The name under which the player page may ask the page process for one of Ruffle's WebAssembly
// files: a plain file name in Ruffle's folder, nothing that could lead out of it.
inline bool IsRuffleWasmName(std::string_view name) {
  constexpr std::string_view kSuffix = ".wasm";
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix) || name.front() == '.')
    return false;
  for (const char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

// A descriptor of the named file in folder, or -1: only a regular file, never through a link at
// its name, and without waiting on a FIFO or a device put there.
int OpenRuffleWasm(const std::string& folder, std::string_view name);

}  // namespace velmora::gtk
