#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "transform/byte_container.h"

namespace velmora {

// Whole-file byte transfers. Only GetFileSize raises; the others report failure in their result.
class FileAccess {
 public:
  // True when the file now holds exactly the container's bytes.
  bool SaveToFile(const std::string& fileName, const TCtnr& container);
  // The file's bytes, or no container on any failure.
  std::unique_ptr<TCtnr> LoadFromFile(const std::string& fileName);
  // Raises EInOutError with the system's code.
  std::int32_t GetFileSize(const std::string& fileName);
};

}  // namespace velmora
