#pragma once
// Field splitting, as the launcher and the result records split their texts.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace velmora {

// A set of 8-bit character values; any of the 256 may be a member.
class CharSet {
 public:
  CharSet() = default;
  CharSet(std::initializer_list<char> members) {
    for (char c : members) Add(c);
  }
  void Add(char c) { bits_.set(static_cast<unsigned char>(c)); }
  bool Contains(char c) const { return bits_.test(static_cast<unsigned char>(c)); }

 private:
  std::bitset<256> bits_;
};

// The n-th field of text, counting from 1; every delimiter ends a field. Empty when the text
// has fewer than n fields or n is 0 or less.
std::string ExtractField(std::int32_t n, const std::string& text, const CharSet& delimiters);

}  // namespace velmora
