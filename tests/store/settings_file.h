#pragma once
// The settings file as a test plants and inspects it: data\res.cfg of the current folder.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {

inline const std::string kKey = "vrk_lamp_torsion_bid";
inline const std::string kPath = "data\\res.cfg";
inline const std::filesystem::path kNative = "data/res.cfg";

inline std::string Xor(std::string_view text, const std::string& key = kKey) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

// Puts raw bytes at rest, read-only, creating the folder.
inline void PlantBytes(std::string_view bytes) {
  std::filesystem::create_directories("data");
  if (std::filesystem::exists(kNative)) files::SetFileAttributes(kPath, files::kAttrNormal);
  TempDir::Write(kNative, bytes);
  files::SetFileAttributes(kPath, files::kAttrReadOnly);
}

inline void Plant(std::string_view text) {
  PlantBytes(Xor(text));
}

inline std::string RawBytes() {
  return TempDir::Read(kNative);
}
inline std::string PlainText(const std::string& key = kKey) {
  return Xor(RawBytes(), key);
}

// Exactly the read-only attribute: no write permission for anyone.
inline bool ReadOnlyOnly() {
  struct stat st;
  return ::stat(kNative.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
}

}  // namespace velmora::testing
