#pragma once
// The settings file "data\res.cfg": its access cycle, the window-size entries of section
// formSize and the result records of section results.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/profile.h"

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

// The value under name in section formSize; "nil" when the file or the entry is missing.
std::string ReadFormSize(const std::string& name, const std::string& path, const std::string& key);

// Stores width under "width" and height under "hieght" in section formSize.
void WriteFormSize(const std::string& width, const std::string& height, const std::string& path,
                   const std::string& key);

// Stores one record "key;value" in section results.
void SaveResult(const std::string& record, const std::string& path, const std::string& key);

// The reply text of every record, in file order; empty when the file is missing.
std::string ReadResults(const std::string& path, const std::string& key);

// The reply text of the record with number n, read from the open settings text.
std::string FormatResultRecord(std::int32_t n, const Profile& ini);

// The reply text of every record of the open settings text (what ReadResults returns).
std::string ListResults(const Profile& ini);

// One entry of a record as the listing reads it: head is what the reply shows.
struct ResultEntry {
  std::int32_t record;
  std::int32_t number;
  std::string head;
  std::string rest;  // what follows the entry's first "^"
};
// Every entry the listing reads, in the reply's order.
std::vector<ResultEntry> ResultEntries(const Profile& ini);

// The unscrambled text of the settings file, in one access cycle that changes no content.
// Raises EInOutError (2) when there is no file.
std::string ReadSettingsText(const std::string& path, const std::string& key);

}  // namespace velmora
