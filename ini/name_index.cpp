/*
 * Finds names without regard to case through a hash table whose slots refer to a list of the names
 * in order of arrival. Hashing and comparing both go through the same folding, so names that are
 * equal always start probing at the same slot. Nothing is ever removed, so a free slot proves that
 * a name is absent.
 */
#include "ini/name_index.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

// The capitals of Windows-1251 outside the block 0xC0 to 0xDF, each with its small letter.
constexpr std::pair<unsigned char, unsigned char> kOtherCapitals[] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};

// Windows-1251 lower case.
unsigned char Fold(char c) {
  // char may be signed; without the cast the bytes from 0x80 up could turn negative and miss the
  // ranges below.
  const auto b = static_cast<unsigned char>(c);
  if (b < 0x80) return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
  if (b >= 0xC0 && b <= 0xDF) return static_cast<unsigned char>(b + 32);
  for (const auto& [capital, small] : kOtherCapitals) {
    if (b == capital) return small;
  }
  return b;
}

std::uint32_t HashName(std::string_view name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : name) h = (h ^ Fold(c)) * 16777619u;
  return h;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return Fold(x) == Fold(y); });
}

// Needs a table that is not empty and has a free slot, or the loop would not end. The stored hash
// is compared first to spare most name comparisons.
std::size_t NameIndex::Probe(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i].number != 0 &&
         !(slots_[i].hash == hash && SameName(names_[slots_[i].number - 1].name, name)))
    i = (i + 1) & mask;
  return i;
}

void NameIndex::Grow() {
  // Sizes run 16, 32, 64, so that masking with size - 1 can stand for the remainder.
  slots_.assign(std::max<std::size_t>(16, slots_.size() * 2), Slot());
  const std::size_t mask = slots_.size() - 1;
  // The names are all different: each goes to the first free slot from its hash on.
  for (std::size_t n = 0; n < names_.size(); ++n) {
    std::size_t i = names_[n].hash & mask;
    while (slots_[i].number != 0) i = (i + 1) & mask;
    slots_[i] = {names_[n].hash, static_cast<std::uint32_t>(n + 1)};
  }
}

bool NameIndex::Add(std::string_view name, std::size_t position) {
  // Sixteen slots take eight names; the ninth (18 > 16) doubles the table. This must come before
  // Probe, as growing moves the slots.
  if (2 * (names_.size() + 1) > slots_.size()) Grow();
  const std::uint32_t hash = HashName(name);
  Slot& slot = slots_[Probe(name, hash)];
  if (slot.number != 0) return false;
  names_.push_back({name, position, hash});
  slot = {hash, static_cast<std::uint32_t>(names_.size())};
  return true;
}

std::optional<std::size_t> NameIndex::Find(std::string_view name) const {
  // An empty table would make Probe's mask wrap round and read outside it.
  if (slots_.empty()) return std::nullopt;
  const Slot& slot = slots_[Probe(name, HashName(name))];
  if (slot.number == 0) return std::nullopt;
  return names_[slot.number - 1].position;
}

}  // namespace velmora
