#include "store/result_records.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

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

// A stored value read as the record numbered number (in plain decimal): field 1 is the entry
// count, and the fields after it are the entries, of which the first count are read.
struct Record {
  std::string number;
  std::int32_t count = 0;
  std::string_view entries;

  Record(std::string number, std::string_view value) : number(std::move(number)) {
    if (value.empty()) return;  // reads as the count 0
    const std::string_view countField = NextField(value, ';');
    count = std::min(StrToInt(std::string(countField)), kMaxEntries);
    entries = value;
  }
  // The reply text's most bytes: each item takes "n^", k (at most four digits), "-", ";" and its
  // head from the entries.
  std::size_t MostReplyBytes() const {
    if (count <= 0) return 0;
    return static_cast<std::size_t>(count) * (number.size() + 7) + entries.size();
  }
};

// Calls visit(k, entry) for k = 1 to the record's count; entry k is empty where the value has
// no such field.
template <class Visit>
void ForEachEntry(Record record, Visit&& visit) {
  for (std::int32_t k = 1; k <= record.count; ++k) visit(k, NextField(record.entries, ';'));
}

// The reply text of the records: for each entry k of a record n, "n^k-", the entry's head and
// ";", written into a reply sized once.
std::string ReplyOf(const std::vector<Record>& records) {
  std::size_t most = 0;
  for (const Record& record : records) most += record.MostReplyBytes();
  std::string reply(most, '\0');
  char* out = reply.data();
  for (const Record& record : records) {
    // Locals, which the writes through out cannot change, so that they stay in registers.
    const std::string_view number = record.number;
    const std::int32_t count = record.count;
    const char* at = record.entries.data();
    const char* const end = at + record.entries.size();
    for (std::int32_t k = 1; k <= count; ++k) {
      for (char c : number) *out++ = c;
      *out++ = '^';
      out = std::to_chars(out, out + 4, k).ptr;
      *out++ = '-';
      // The entry ends at its ";", its head at its first "^".
      const char* const semicolon = std::find(at, end, ';');
      while (at != semicolon && *at != '^') *out++ = *at++;
      at = semicolon == end ? end : semicolon + 1;
      *out++ = ';';
    }
  }
  reply.resize(static_cast<std::size_t>(out - reply.data()));
  return reply;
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
  return ReplyOf({Record(IntToStr(n), RecordValue(n, ini))});
}

std::string ListResults(const Profile& ini) {
  const std::vector<Profile::Listed> section = ini.ReadSectionValues(kResults);
  std::vector<Record> records;
  records.reserve(section.size());
  for (const Profile::Listed& listed : section) {
    std::string number = IntToStr(StrToInt(std::string(listed.name)));
    // A name in plain form has had its value looked up with the listing.
    const auto value = number == listed.name ? listed.value : ini.ReadView(kResults, number);
    records.emplace_back(std::move(number), value.value_or(std::string_view()));
  }
  return ReplyOf(records);
}

std::vector<ResultEntry> ResultEntries(const Profile& ini) {
  std::vector<ResultEntry> entries;
  for (std::string_view name : ini.ReadSectionViews(kResults)) {
    const std::int32_t n = StrToInt(std::string(name));
    ForEachEntry(Record(IntToStr(n), RecordValue(n, ini)),
                 [&](std::int32_t k, std::string_view entry) {
                   const std::string head(NextField(entry, '^'));
                   entries.push_back({n, k, head, std::string(entry)});
                 });
  }
  return entries;
}

}  // namespace velmora
