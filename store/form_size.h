#pragma once
// The window-size entries of section formSize.
#include <string>

namespace velmora {

// The entry names of section formSize.
inline constexpr char kWidthEntry[] = "width";
// Deployed settings files spell it so.
inline constexpr char kHeightEntry[] = "hieght";

// The value under name in section formSize; "nil" when the file or the entry is missing.
std::string ReadFormSize(const std::string& name, const std::string& path, const std::string& key);

// Stores width under kWidthEntry and height under kHeightEntry in section formSize.
void WriteFormSize(const std::string& width, const std::string& height, const std::string& path,
                   const std::string& key);

}  // namespace velmora
