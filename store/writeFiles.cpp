#include "store/writeFiles.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/text.h"
#include "transform/Algoritms.h"
#include "transform/conteiner.h"

namespace velmora {

namespace {

// How long a cycle waits for another launcher's cycle to end.
constexpr std::chrono::milliseconds kLockWait{3000};
// No value read back holds more fields than this.
constexpr std::int32_t kMaxEntries = 2047;

const char kFormSize[] = "formSize";
const char kResults[] = "results";

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  return path.substr(0, slash);
}

TCtnr Unscramble(const std::string& path, const std::string& key) {
  files::File file = files::File::OpenForReading(path);
  const std::int64_t size = file.Size();
  if (size > std::numeric_limits<std::int32_t>::max()) throw ERangeError();
  const auto n = static_cast<std::size_t>(size);
  TCtnr container(static_cast<std::int32_t>(size));
  file.ReadExactly(container.Data(), n);
  file.Close();
  Xoring(container, key);
  return container;
}

void ScrambleOnto(const std::string& path, const std::string& key, std::string_view text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EIniFileException(path);
  TCtnr container(static_cast<std::int32_t>(text.size()));
  std::memcpy(container.Data(), text.data(), text.size());
  Xoring(container, key);
  try {
    files::ReplaceUnderLock(path, {container.Data(), text.size()}, files::kAttrReadOnly);
  } catch (const EInOutError&) {
    throw EIniFileException(path);  // the old file is still there, whole
  }
}

// Leaves the file with exactly the read-only attribute however the cycle ends.
class ReadOnlyAtEnd {
 public:
  explicit ReadOnlyAtEnd(const std::string& path) : path_(path) {}
  ReadOnlyAtEnd(const ReadOnlyAtEnd&) = delete;
  ReadOnlyAtEnd& operator=(const ReadOnlyAtEnd&) = delete;
  ~ReadOnlyAtEnd() {
    if (files::FileExists(path_)) files::SetFileAttributes(path_, files::kAttrReadOnly);
  }

 private:
  const std::string& path_;
};

// One access cycle, held under the folder's lock: the file's bytes are unscrambled in memory,
// the operation runs on the text, and a changed text replaces the file atomically, scrambled.
// The file on disk is never plain text. False, with nothing touched, for a read that finds
// no file.
template <class Operation>
bool RunCycle(const std::string& path, const std::string& key, bool writing, Operation&& op) {
  if (!writing && !files::FileExists(path)) return false;
  const std::string folder = FolderOf(path);
  if (!files::FolderExists(folder)) {
    if (writing) throw EIniFileException(path);  // no file can be created there
    return false;
  }
  std::unique_ptr<files::ExclusiveLock> lock;
  try {
    lock = std::make_unique<files::ExclusiveLock>(folder, kLockWait);
  } catch (const EInOutError&) {
    throw;
  } catch (const Error&) {
    throw Error(path + " is in use by another program");
  }
  const bool exists = files::FileExists(path);
  if (!exists && !writing) return false;
  ReadOnlyAtEnd readOnly(path);
  const TCtnr bytes = exists ? Unscramble(path, key) : TCtnr(0);
  Profile ini(Profile::Borrowed{
      {reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.Size())}});
  op(ini);
  if (ini.Modified()) ScrambleOnto(path, key, ini.Text());
  return true;
}

void Write(Profile& ini, const char* section, const std::string& name, const std::string& value,
           const std::string& path) {
  if (!ini.WriteString(section, name, value)) throw EIniFileException(path);
}

bool HoldsLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string_view NumberText(char (&buffer)[16], std::int32_t n) {
  return std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

// StrToInt, without building a string for the plain decimal texts of up to nine digits that
// nearly every key and count is.
std::int32_t ToInt(std::string_view text) {
  if (!text.empty() && text.size() <= 9) {
    std::int32_t value = 0;
    bool digits = true;
    for (char c : text) {
      digits = digits && c >= '0' && c <= '9';
      value = value * 10 + (c - '0');
    }
    if (digits) return value;
  }
  return StrToInt(std::string(text));
}

// The value of record n as the listing reads it, "0" for an empty one, and its count.
std::string_view RecordValue(std::string_view nText, const Profile& ini, std::int32_t& count) {
  std::string_view v = ini.ReadView(kResults, nText).value_or(std::string_view());
  if (v.empty()) v = "0";
  std::size_t end = 0;
  while (end < v.size() && v[end] != ';') ++end;
  count = std::min(ToInt(v.substr(0, end)), kMaxEntries);
  return v;
}

// Calls visit(k, entry) for k = 1 to the record's count: field k + 1 of the value, split once.
template <class Visit>
void ForEachEntry(std::string_view nText, const Profile& ini, Visit&& visit) {
  std::int32_t count = 0;
  const std::string_view v = RecordValue(nText, ini, count);
  std::size_t pos = std::min(v.find(';'), v.size());  // at the ";" before the next entry
  for (std::int32_t k = 1; k <= count; ++k) {
    std::string_view entry;
    if (pos < v.size()) {
      const std::size_t start = pos + 1;
      const std::size_t end = std::min(v.find(';', start), v.size());
      entry = v.substr(start, end - start);
      pos = end;
    }
    visit(k, entry);
  }
}

// "k-" for every entry number, eight bytes each, so that an item takes it in one copy.
struct EntryNumbers {
  char text[kMaxEntries + 1][8];
  std::uint8_t length[kMaxEntries + 1];
  EntryNumbers() : text(), length() {
    for (std::int32_t k = 1; k <= kMaxEntries; ++k) {
      char* end = std::to_chars(text[k], text[k] + 6, k).ptr;
      *end++ = '-';
      length[k] = static_cast<std::uint8_t>(end - text[k]);
    }
  }
};

// A set high bit in each byte of x that equals the byte of pattern (no false matches).
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr std::uint64_t kSemicolons = 0x3B3B3B3B3B3B3B3BULL;
constexpr std::uint64_t kCarets = 0x5E5E5E5E5E5E5E5EULL;
inline std::uint64_t BytesEqual(std::uint64_t x, std::uint64_t pattern) {
  const std::uint64_t y = x ^ pattern;
  return ~(((y & kLow7) + kLow7) | y | kLow7);
}

static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");

// Copies the head at c to p and moves both past it: the bytes before the first ";" or "^",
// eight at a time, copied whole (p has room after it).
inline void CopyHead(const char*& c, const char* end, char*& p) {
  while (end - c >= 8) {
    std::uint64_t x;
    std::memcpy(&x, c, 8);
    std::memcpy(p, c, 8);
    if (const std::uint64_t stop = BytesEqual(x, kSemicolons) | BytesEqual(x, kCarets)) {
      const auto n = static_cast<std::size_t>(std::countr_zero(stop) / 8);
      p += n;
      c += n;
      return;
    }
    p += 8;
    c += 8;
  }
  while (c < end && *c != ';' && *c != '^') *p++ = *c++;
}

inline const char* NextSemicolon(const char* c, const char* end) {
  while (end - c >= 8) {
    std::uint64_t x;
    std::memcpy(&x, c, 8);
    if (const std::uint64_t stop = BytesEqual(x, kSemicolons))
      return c + std::countr_zero(stop) / 8;
    c += 8;
  }
  while (c < end && *c != ';') ++c;
  return c;
}

// The reply text of record n with the stored value v, written straight into the reply: its inner
// loop runs once per item of the whole listing.
void AppendItems(std::string& out, std::int32_t n, std::string_view v) {
  static const EntryNumbers numbers;
  if (v.empty()) v = "0";
  std::size_t countEnd = 0;
  while (countEnd < v.size() && v[countEnd] != ';') ++countEnd;
  const std::int32_t count = std::min(ToInt(v.substr(0, countEnd)), kMaxEntries);
  if (count <= 0) return;
  char prefix[32] = {};  // "N^", copied whole
  char* prefixEnd = std::to_chars(prefix, prefix + 12, n).ptr;
  *prefixEnd++ = '^';
  const std::size_t prefixLength = static_cast<std::size_t>(prefixEnd - prefix);
  const std::size_t old = out.size();
  // Each item is "N^", "k-", its head and ";"; the heads come from v; the copies of whole
  // buffers need slack after the last one.
  out.resize(old + static_cast<std::size_t>(count) * (prefixLength + 6) + v.size() + 32);
  char* p = out.data() + old;
  const char* c = v.data() + countEnd;
  const char* const end = v.data() + v.size();
  for (std::int32_t k = 1; k <= count; ++k) {
    std::memcpy(p, prefix, 16);
    p += prefixLength;
    std::memcpy(p, numbers.text[k], 8);
    p += numbers.length[k];
    if (c < end) {
      ++c;  // past the ";"
      CopyHead(c, end, p);
      if (c < end && *c == '^') c = NextSemicolon(c, end);
    }
    *p++ = ';';
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
}

void AppendResultRecord(std::string& out, std::int32_t n, const Profile& ini) {
  char number[16];
  AppendItems(out, n, ini.ReadView(kResults, NumberText(number, n)).value_or(std::string_view()));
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

std::string ExtractField(std::int32_t n, const std::string& text, const CharSet& delimiters) {
  std::string result;
  std::int32_t count = 0;
  for (std::size_t i = 0; i < text.size() && count != n; ++i) {
    if (delimiters.Contains(text[i]))
      ++count;
    else if (count == n - 1)
      result.push_back(text[i]);
  }
  return result;
}

std::string ReadFormSize(const std::string& name, const std::string& path, const std::string& key) {
  std::string result = "nil";
  RunCycle(path, key, false,
           [&](Profile& ini) { result = ini.ReadString(kFormSize, name, "nil"); });
  return result;
}

void WriteFormSize(const std::string& width, const std::string& height, const std::string& path,
                   const std::string& key) {
  if (HoldsLineBreakOrNul(width) || HoldsLineBreakOrNul(height))
    throw Error("A window size must not hold a line break or a NUL character");
  RunCycle(path, key, true, [&](Profile& ini) {
    Write(ini, kFormSize, "width", width, path);
    Write(ini, kFormSize, "hieght", height, path);
  });
}

void SaveResult(const std::string& record, const std::string& path, const std::string& key) {
  const std::string name = ExtractField(1, record, CharSet{';'});
  const std::size_t semicolon = record.find(';');
  const std::string value = semicolon == std::string::npos ? "" : record.substr(semicolon + 1);
  CheckRecord(name, value);
  RunCycle(path, key, true, [&](Profile& ini) { Write(ini, kResults, name, value, path); });
}

std::string ReadResults(const std::string& path, const std::string& key) {
  std::string result;
  RunCycle(path, key, false, [&](Profile& ini) { result = ListResults(ini); });
  return result;
}

std::string FormatResultRecord(std::int32_t n, const Profile& ini) {
  std::string out;
  AppendResultRecord(out, n, ini);
  return out;
}

std::vector<ResultEntry> ResultEntries(const Profile& ini) {
  std::vector<ResultEntry> entries;
  for (const std::string& name : ini.ReadSection(kResults)) {
    const std::int32_t n = StrToInt(name);
    char number[16];
    ForEachEntry(NumberText(number, n), ini, [&](std::int32_t k, std::string_view entry) {
      const std::size_t caret = entry.find('^');
      entries.push_back(
          {n, k, std::string(entry.substr(0, caret)),
           caret == std::string_view::npos ? std::string() : std::string(entry.substr(caret + 1))});
    });
  }
  return entries;
}

std::string ReadSettingsText(const std::string& path, const std::string& key) {
  std::string text;
  if (!RunCycle(path, key, false, [&](Profile& ini) { text = std::string(ini.Text()); }))
    throw EInOutError(syserr::kFileNotFound);
  return text;
}

std::string ListResults(const Profile& ini) {
  std::string out;
  out.reserve(ini.Text().size());  // a guess; pages not written cost nothing
  char number[16];
  for (const auto& [name, value] : ini.ReadSectionValues(kResults)) {
    const std::int32_t n = ToInt(name);
    const std::string_view plain = NumberText(number, n);
    // A key in another form is looked up again under its plain form.
    AppendItems(
        out, n,
        (name == plain ? value : ini.ReadView(kResults, plain)).value_or(std::string_view()));
  }
  return out;
}

}  // namespace velmora
