#include "store/writeFiles.h"

#include <algorithm>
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

std::string Unscramble(const std::string& path, const std::string& key) {
  files::File file = files::File::OpenForReading(path);
  const std::int64_t size = file.Size();
  if (size > std::numeric_limits<std::int32_t>::max()) throw ERangeError();
  const auto n = static_cast<std::size_t>(size);
  TCtnr container(static_cast<std::int32_t>(size));
  file.ReadExactly(container.Data(), n);
  file.Close();
  Xoring(container, key);
  return std::string(reinterpret_cast<const char*>(container.Data()), n);
}

void ScrambleOnto(const std::string& path, const std::string& key, const std::string& text) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EIniFileException(path);
  TCtnr container(static_cast<std::int32_t>(text.size()));
  std::memcpy(container.Data(), text.data(), text.size());
  Xoring(container, key);
  try {
    files::ReplaceAtomically(path, {container.Data(), text.size()}, files::kAttrReadOnly);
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
  Profile ini(exists ? Unscramble(path, key) : std::string());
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

void AppendNumber(std::string& out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

// Calls visit(k, entry) for k = 1 to the record's count, as the listing reads them.
template <class Visit>
void ForEachEntry(std::string_view nText, const Profile& ini, Visit&& visit) {
  std::string value = ini.ReadString(kResults, nText, "");
  if (value.empty()) value = "0";
  // The fields of the value, split once: field 1 is the count, field k + 1 entry k.
  const std::string_view v(value);
  const std::size_t countEnd = std::min(v.find(';'), v.size());
  std::int32_t count = StrToInt(std::string(v.substr(0, countEnd)));
  if (count > kMaxEntries) count = kMaxEntries;
  std::size_t pos = countEnd;  // at the ";" before the next entry, or at the end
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

std::string_view NumberText(char (&buffer)[16], std::int32_t n) {
  return std::string_view(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
}

void AppendResultRecord(std::string& out, std::int32_t n, const Profile& ini) {
  char number[16];
  const std::string_view nText = NumberText(number, n);
  ForEachEntry(nText, ini, [&](std::int32_t k, std::string_view entry) {
    out.append(nText).push_back('^');
    AppendNumber(out, k);
    out.push_back('-');
    out.append(entry.substr(0, std::min(entry.find('^'), entry.size()))).push_back(';');
  });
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
  if (!RunCycle(path, key, false, [&](Profile& ini) { text = ini.Text(); }))
    throw EInOutError(syserr::kFileNotFound);
  return text;
}

std::string ListResults(const Profile& ini) {
  std::string out;
  for (const std::string& name : ini.ReadSection(kResults))
    AppendResultRecord(out, StrToInt(name), ini);
  return out;
}

}  // namespace velmora
