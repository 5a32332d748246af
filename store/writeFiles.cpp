#include "store/writeFiles.h"

#include <algorithm>
#include <array>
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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The text comes in pieces around the edit, copied once, straight into the scrambled container.
void ScrambleOnto(const std::string& path, const std::string& key,
                  const std::array<std::string_view, 3>& text) {
  std::size_t size = 0;
  for (std::string_view piece : text) size += piece.size();
  if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw EIniFileException(path);
  TCtnr container(static_cast<std::int32_t>(size));
  std::size_t at = 0;
  for (std::string_view piece : text) {
    if (!piece.empty()) std::memcpy(container.Data() + at, piece.data(), piece.size());
    at += piece.size();
  }
  Xoring(container, key);
  try {
    files::ReplaceUnderLock(path, {container.Data(), size}, files::kAttrReadOnly);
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
  // A file that already has it is not touched: a read then changes nothing on disk.
  ~ReadOnlyAtEnd() { files::EnsureFileAttributes(path_, files::kAttrReadOnly); }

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
  // A read has just found the file, so its folder is there.
  if (writing && !files::FolderExists(folder)) {
    throw EIniFileException(path);  // no file can be created there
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
  if (ini.Modified()) ScrambleOnto(path, key, ini.Pieces());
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
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      value = value * 10 + (text[i] - '0');
    if (i == text.size()) return value;
  }
  return StrToInt(std::string(text));
}

// The number of a listed record name, and whether the name is that number's plain decimal form.
std::int32_t RecordNumber(std::string_view name, bool& plain) {
  const std::int32_t n = ToInt(name);
  if (name.size() <= 9 && name[0] >= '0' && name[0] <= '9') {
    plain = name[0] != '0' || name.size() == 1;  // the fast path took only digits
  } else {
    char buffer[16];
    plain = NumberText(buffer, n) == name;
  }
  return n;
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

// The reply under construction. Its capacity is taken up front, as much as the settings text
// (pages never written cost nothing), and its length grows a step at a time ahead of the items,
// which are written straight into it: the text is never copied to grow and each byte is cleared
// once.
class Reply {
 public:
  explicit Reply(std::size_t expected) { text_.reserve(expected); }
  // At least n writable bytes at the end of what was written.
  char* Room(std::size_t n) {
    if (text_.size() - used_ < n) text_.resize(used_ + std::max(n, kStep));
    return text_.data() + used_;
  }
  void Wrote(const char* end) { used_ = static_cast<std::size_t>(end - text_.data()); }
  std::string Take() {
    text_.resize(used_);
    return std::move(text_);
  }

 private:
  static constexpr std::size_t kStep = std::size_t{16} << 10;
  std::string text_;
  std::size_t used_ = 0;
};

// Where each ";" and each "^" of a value stands, a bit a byte, with a stop bit at the value's end
// in both: entries and heads are found a word at a time, not byte by byte.
struct Delimiters {
  static constexpr std::size_t kWords = Profile::kValueBuffer / 64;  // bit 2047 is the last
  std::uint64_t semicolons[kWords];
  std::uint64_t stops[kWords];  // ";" or "^"

  // v may be read up to readable, which is at or past its end.
  Delimiters(const char* v, std::size_t size, const char* readable) {
    const std::size_t words = size / 64 + 1;
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t semicolon = 0, caret = 0;
      for (std::size_t c = 0; c < 64 && w * 64 + c < size; c += 16) {
        const char* at = v + w * 64 + c;
#if defined(__SSE2__)
        __m128i x;
        if (readable - at >= 16) {
          x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        } else {
          char tail[16] = {};
          std::memcpy(tail, at, static_cast<std::size_t>(readable - at));
          x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tail));
        }
        const auto bits = [&x](char c) {
          return static_cast<std::uint64_t>(
              static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(c)))));
        };
        semicolon |= bits(';') << c;
        caret |= bits('^') << c;
#else
        const std::size_t n = std::min<std::size_t>(16, static_cast<std::size_t>(readable - at));
        for (std::size_t i = 0; i < n; ++i) {
          semicolon |= static_cast<std::uint64_t>(at[i] == ';') << (c + i);
          caret |= static_cast<std::uint64_t>(at[i] == '^') << (c + i);
        }
#endif
      }
      semicolons[w] = semicolon;
      stops[w] = semicolon | caret;
    }
    // Bytes past the value are not its own: cleared, and the stop bit set.
    const std::size_t w = size / 64;
    const std::uint64_t end = std::uint64_t{1} << (size % 64);
    semicolons[w] = (semicolons[w] & (end - 1)) | end;
    stops[w] = (stops[w] & (end - 1)) | end;
  }
};

// The first set bit at or after from; the stop bit ends every search.
inline std::size_t NextBit(const std::uint64_t* words, std::size_t from) {
  std::size_t w = from / 64;
  std::uint64_t bits = words[w] & (~std::uint64_t{0} << (from % 64));
  while (bits == 0) bits = words[++w];
  return w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

// Sixteen bytes, as one load and one store: never merged with a copy of another length into a
// call.
inline void Copy16(char* to, const char* from) {
#if defined(__SSE2__)
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to),
                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
#else
  std::memcpy(to, from, 16);
#endif
}

// The reply text of record n with the stored value v, written straight into the reply; v may be
// read up to readable. Its inner loop runs once per item of the whole listing.
// nText is the record number in plain decimal.
void AppendItems(Reply& reply, std::string_view nText, std::string_view v, const char* readable) {
  static const EntryNumbers numbers;
  std::size_t countEnd = 0;
  while (countEnd < v.size() && v[countEnd] != ';') ++countEnd;
  if (v.empty()) return;  // read as "0"
  const std::int32_t count = std::min(ToInt(v.substr(0, countEnd)), kMaxEntries);
  if (count <= 0) return;
  if (v.size() >= Profile::kValueBuffer) v = v.substr(0, Profile::kValueBuffer - 1);  // never so
  const Delimiters delimiters(v.data(), v.size(), readable);
  char prefix[32] = {};  // "N^", copied whole
  std::memcpy(prefix, nText.data(), std::min<std::size_t>(nText.size(), 12));
  prefix[nText.size()] = '^';
  const std::size_t prefixLength = nText.size() + 1;
  // Each item is "N^", "k-", its head and ";"; the heads come from v; the copies of whole
  // blocks need slack after the last one.
  char* p = reply.Room(static_cast<std::size_t>(count) * (prefixLength + 6) + v.size() + 32);
  const char* const data = v.data();
  const std::size_t size = v.size();
  // The semicolons are taken in turn from their bits, so that no item waits for the search of
  // the one before: entry k follows the k-th (the first ends the count), and the stop bit at the
  // end says the entries have run out.
  std::size_t word = countEnd / 64;
  std::uint64_t bits = delimiters.semicolons[word] & (~std::uint64_t{0} << (countEnd % 64));
  std::int32_t k = 1;
  for (; k <= count; ++k) {
    while (bits == 0) bits = delimiters.semicolons[++word];
    const auto bit = static_cast<unsigned>(std::countr_zero(bits));
    const std::size_t semicolon = word * 64 + bit;
    if (semicolon == size) break;
    bits &= bits - 1;
    // The head ends at the next stop, nearly always in the same word: no search for it.
    const std::uint64_t later = delimiters.stops[word] >> bit >> 1;
    std::memcpy(p, prefix, 16);
    p += prefixLength;
    std::memcpy(p, numbers.text[k], 8);
    p += numbers.length[k];
    const std::size_t start = semicolon + 1;
    const std::size_t length = later != 0 ? static_cast<std::size_t>(std::countr_zero(later))
                                          : NextBit(delimiters.stops, start) - start;
    // Heads are short: one copy of sixteen bytes, where they may be read.
    if (length <= 16 && readable - (data + start) >= 16)
      Copy16(p, data + start);
    else
      std::memcpy(p, data + start, length);
    p += length;
    *p++ = ';';
  }
  for (; k <= count; ++k) {  // the entries the value lacks: empty heads
    std::memcpy(p, prefix, 16);
    p += prefixLength;
    std::memcpy(p, numbers.text[k], 8);
    p += numbers.length[k];
    *p++ = ';';
  }
  reply.Wrote(p);
}

// How far a value in the text may be read: to the end of the text.
const char* Readable(std::string_view value, std::string_view text) {
  const char* end = text.data() + text.size();
  const bool inside = value.data() >= text.data() && value.data() + value.size() <= end;
  return inside ? end : value.data() + value.size();
}

void AppendResultRecord(Reply& reply, std::int32_t n, const Profile& ini) {
  char number[16];
  const std::string_view nText = NumberText(number, n);
  const std::string_view v = ini.ReadView(kResults, nText).value_or(std::string_view());
  AppendItems(reply, nText, v, Readable(v, ini.Text()));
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
  Reply reply(0);
  AppendResultRecord(reply, n, ini);
  return reply.Take();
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
  const std::string_view text = ini.Text();
  Reply reply(text.size() + 64);
  // Records 0 to 65535 already listed under their plain names. A name met for the first time
  // is its own first key, so its own line gives the value, with no look-up.
  std::bitset<65536> listed;
  Profile::ListedKey key;
  char number[16];
  for (Profile::KeyListing listing = ini.ListKeys(kResults); listing.Next(key);) {
    bool plain = false;
    const std::int32_t n = RecordNumber(key.name, plain);
    std::string_view value = key.value;
    const std::string_view nText = plain ? key.name : NumberText(number, n);
    if (!plain || key.cut || n < 0 || n >= static_cast<std::int32_t>(listed.size()) || listed[n]) {
      // A key in another form, or one that may have come before, is looked up under its plain
      // form: the first key of that name gives the value.
      value = ini.ReadView(kResults, nText).value_or(std::string_view());
    } else {
      listed[n] = true;
    }
    AppendItems(reply, nText, value, Readable(value, text));
  }
  return reply.Take();
}

}  // namespace velmora
