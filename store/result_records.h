#pragma once
// The result records of section results: a record "key;value" is saved as one entry, and the
// listing replies with the head of every entry of every record.
#include <cstdint>
#include <string>
#include <vector>

#include "ini/profile.h"

namespace velmora {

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

}  // namespace velmora
