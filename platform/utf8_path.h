#pragma once
// Paths in UTF-8, whatever the system's own form of them: the standard library takes and gives
// them so on every system (on Windows a narrow string would be read in the 8-bit code page).
#include <filesystem>
#include <string>

namespace velmora {

inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::u8string& text) {
  return std::string(text.begin(), text.end());
}

}  // namespace velmora
