#pragma once
// A file's bytes built into the program (cmake/EmbedFiles.cmake writes the tables).
#include <cstddef>

namespace velmora {

struct EmbeddedFile {
  const unsigned char* data;
  std::size_t size;
};

}  // namespace velmora
