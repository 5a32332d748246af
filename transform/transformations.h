#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transform/byte_container.h"

namespace velmora {

// XOR with the key repeated from the first byte on. An empty key on a non-empty container
// raises EDivByZero before any byte changes.
void Xoring(TCtnr& container, const std::string& key);

// The same XOR over a stream one stretch at a time: the bytes that stand at offset onwards.
class KeyStream {
 public:
  // An empty key raises EDivByZero.
  explicit KeyStream(const std::string& key);
  void Apply(std::uint8_t* data, std::size_t size, std::size_t offset) const;

 private:
  std::vector<std::uint8_t> pattern_;
  std::size_t period_ = 1;
};

// Keyword substitution over the lower-case Cyrillic letters of Windows-1251 (bytes 224..255).
class TSdvig {
 public:
  bool CheckKey(const std::string& key) const;
  std::uint8_t BuildAlphabet(const std::string& key);
  int PositionOf(std::uint8_t b) const;
  bool Apply(TCtnr& container, const std::string& key);

  // Entries 1..32 of the mixed alphabet; index 0 is unused.
  const std::array<std::uint8_t, 33>& Alphabet() const { return alphabet_; }

 private:
  std::array<std::uint8_t, 33> alphabet_{};
};

struct TMatrShape {
  std::uint8_t Rows = 0;
  std::uint8_t Cols = 0;
};

// Draws filler numbers from 0 to 19.
class FillerSource {
 public:
  virtual ~FillerSource() = default;
  virtual std::uint8_t Next() = 0;
};

// The class library's unseeded linear congruential generator, from seed 0.
class LinearFiller : public FillerSource {
 public:
  explicit LinearFiller(std::uint32_t seed = 0) : seed_(seed) {}
  std::uint8_t Next() override;

 private:
  std::uint32_t seed_;
};

// Block transposition with filler.
class TMatr {
 public:
  explicit TMatr(FillerSource& filler) : filler_(filler) {}
  TMatrShape ParseKey(const std::string& key) const;
  // Replaces container with the transposed one on success.
  bool Apply(std::unique_ptr<TCtnr>& container, const std::string& key);

 private:
  FillerSource& filler_;
};

}  // namespace velmora
