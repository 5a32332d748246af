#include "store/result_records.h"

#include <algorithm>
#include <string_view>

#include "platform/errors.h"
#include "platform/text.h"
#include "store/access_cycle.h"
#include "store/extract_field.h"

namespace velmora {

namespace {

constexpr char kResults[] = "results";
// No value read back holds more fields than this: a greater count adds only empty heads.
constexpr std::int32_t kMaxEntries = Profile::kValueBuffer - 1;

// The field at the start of rest, up to its first delimiter; rest moves past that delimiter.
std::string_view NextField(std::string_view& rest, char delimiter) {
  const std::size_t end = std::min(rest.find(delimiter), rest.size());
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(std::min(end + 1, rest.size()));
  return field;
}

// The value of record n as the listing reads it: the one stored under n's plain decimal form.
std::string_view RecordValue(std::int32_t n, const Profile& ini) {
  return ini.ReadView(kResults, IntToStr(n)).value_or(std::string_view());
}

// Calls visit(k, entry) for k = 1 to the count of a stored value, whose field 1 is the count and
// field k + 1 entry k (empty where the value has no such field).
template <class Visit>
void ForEachEntry(std::string_view value, Visit&& visit) {
  if (value.empty()) return;  // reads as the count 0
  const std::int32_t count = std::min(StrToInt(std::string(NextField(value, ';'))), kMaxEntries);
  for (std::int32_t k = 1; k <= count; ++k) visit(k, NextField(value, ';'));
}

// A record the listing could not read back is refused before anything is stored.
void CheckRecord(const std::string& name, const std::string& value) {
  if (HoldsLineBreakOrNul(name) || HoldsLineBreakOrNul(value))
    throw Error("A result record must not hold a line break or a NUL character");
  const std::string stored(Profile::Name(name));
  if (IntToStr(StrToInt(stored)) != stored)
    throw Error("'" + stored + "' is not a record number in plain decimal form");
  const std::string readBack = Profile::ValueAsRead(value);
  if (!readBack.empty()) StrToInt(ExtractField(1, readBack, CharSet{';'}));
}

}  // namespace

void SaveResult(const std::string& record, const std::string& path, const std::string& key) {
  const std::string name = ExtractField(1, record, CharSet{';'});
  const std::size_t semicolon = record.find(';');
  const std::string value = semicolon == std::string::npos ? "" : record.substr(semicolon + 1);
  CheckRecord(name, value);
  WriteSettings(path, key, [&](Profile& ini) { WriteSetting(ini, kResults, name, value, path); });
}

std::string ReadResults(const std::string& path, const std::string& key) {
  std::string result;
  ReadSettings(path, key, [&](const Profile& ini) { result = ListResults(ini); });
  return result;
}

std::string FormatResultRecord(std::int32_t n, const Profile& ini) {
  const std::string number = IntToStr(n);
  std::string reply;
  ForEachEntry(RecordValue(n, ini), [&](std::int32_t k, std::string_view entry) {
    reply.append(number).append("^").append(IntToStr(k)).append("-");
    reply.append(NextField(entry, '^')).append(";");
  });
  return reply;
}

std::string ListResults(const Profile& ini) {
  std::string reply;
  for (std::string_view name : ini.ReadSectionViews(kResults))
    reply += FormatResultRecord(StrToInt(std::string(name)), ini);
  return reply;
}

std::vector<ResultEntry> ResultEntries(const Profile& ini) {
  std::vector<ResultEntry> entries;
  for (std::string_view name : ini.ReadSectionViews(kResults)) {
    const std::int32_t n = StrToInt(std::string(name));
    ForEachEntry(RecordValue(n, ini), [&](std::int32_t k, std::string_view entry) {
      const std::string head(NextField(entry, '^'));
      entries.push_back({n, k, head, std::string(entry)});
    });
  }
  return entries;
}

}  // namespace velmora
