/*
 * Copies one field in a single pass over the text, counting delimiters as it goes.
 */
#include "store/extract_field.h"

namespace velmora {

std::string ExtractField(std::int32_t n, const std::string& text, const CharSet& delimiters) {
  std::string result;
  std::int32_t count = 0;
  // With n = 2, "a;b;c" stops at the second ";" holding "b".
  for (std::size_t i = 0; i < text.size() && count != n; ++i) {
    if (delimiters.Contains(text[i]))
      ++count;
    else if (count == n - 1)
      result.push_back(text[i]);
  }
  return result;
}

}  // namespace velmora
