#pragma once
// The names of a text's sections or of a section's keys, found as the private-profile services
// find them: Windows-1251 letters match in either case, and the first of equal names wins.
// Open addressing over a table kept at most half full, so that a look-up takes a probe or two.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora {

// Whether two names are the same name to the services.
bool SameName(std::string_view a, std::string_view b);

class NameIndex {
 public:
  // Adds name, which must outlive the index, at position, unless an equal name came before;
  // whether it did.
  bool Add(std::string_view name, std::size_t position);
  // The position of the first name equal to name.
  std::optional<std::size_t> Find(std::string_view name) const;

 private:
  struct Named {
    std::string_view name;
    std::size_t position;
    std::uint32_t hash;
  };
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = 0;  // in names_, plus one; 0 for a free slot
  };
  // The slot that holds a name equal to name, or the free one where it would go.
  std::size_t Probe(std::string_view name, std::uint32_t hash) const;
  void Grow();

  std::vector<Named> names_;
  std::vector<Slot> slots_;  // a power of two of them
};

}  // namespace velmora
