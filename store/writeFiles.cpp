#include "store/writeFiles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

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

// The settings text, read and unscrambled only as far as the engine parses it: a listing that
// stops at its key buffer touches only the lines it lists.
class UnscrambledOnDemand : public Profile::Source {
 public:
  // Bytes after the text that may be read for a scan a block at a time.
  static constexpr std::size_t kSlack = 64;

  UnscrambledOnDemand(const std::string& path, const std::string& key)
      : file_(files::File::OpenForReading(path)) {
    const std::int64_t size = file_.Size();
    if (size > std::numeric_limits<std::int32_t>::max()) throw ERangeError();
    size_ = static_cast<std::size_t>(size);
    if (size_ > 0) stream_.emplace(key);
    // Not cleared: every byte of the text is read before the engine sees it.
    bytes_.reset(new (std::align_val_t{kLine}) char[size_ + kSlack]);
  }
  Profile::Borrowed Text() const { return {{bytes_.get(), size_}, kSlack}; }
  bool ReadOnlyAtOpen() const { return file_.HadAttributes(files::kAttrReadOnly); }

  std::size_t More() override {
    while (read_ < size_) {
      const std::size_t from = read_;
      const std::size_t n = std::min(std::clamp(read_ / 4, kLeastStep, kMostStep), size_ - from);
      auto* at = reinterpret_cast<std::uint8_t*>(bytes_.get()) + from;
      file_.ReadExactly(at, n);
      stream_->Apply(at, n, from);
      read_ += n;
      // The readable text ends just past the last LF read, so that no line is cut.
      for (std::size_t i = read_; read_ < size_ && i > from; --i) {
        if (bytes_[i - 1] == '\n') return i;
      }
    }
    return size_;
  }

 private:
  static constexpr std::size_t kLeastStep = std::size_t{64} << 10;
  static constexpr std::size_t kMostStep = std::size_t{4} << 20;
  files::File file_;
  std::optional<KeyStream> stream_;
  // At the start of a cache line: the system copies a read into a buffer that starts a few
  // bytes into one up to seven times slower on some processors.
  static constexpr std::size_t kLine = 64;
  struct Release {
    void operator()(char* bytes) const { ::operator delete[](bytes, std::align_val_t{kLine}); }
  };
  std::unique_ptr<char[], Release> bytes_;
  std::size_t size_ = 0;
  std::size_t read_ = 0;
};

// Leaves the file with exactly the read-only attribute however the cycle ends.
class ReadOnlyAtEnd {
 public:
  explicit ReadOnlyAtEnd(const std::string& path) : path_(path) {}
  ReadOnlyAtEnd(const ReadOnlyAtEnd&) = delete;
  ReadOnlyAtEnd& operator=(const ReadOnlyAtEnd&) = delete;
  // A file that already has it is not touched: a read then changes nothing on disk.
  ~ReadOnlyAtEnd() {
    if (!dismissed_) files::EnsureFileAttributes(path_, files::kAttrReadOnly);
  }
  // For a cycle that knows the file has it.
  void Dismiss() { dismissed_ = true; }

 private:
  const std::string& path_;
  bool dismissed_ = false;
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
  ReadOnlyAtEnd readOnly(path);
  if (!writing) {
    // Opening it is the test that the file is still there.
    std::optional<UnscrambledOnDemand> text;
    try {
      text.emplace(path, key);
    } catch (const EInOutError&) {
      if (!files::FileExists(path)) return false;  // gone meanwhile, or a folder
      throw;
    }
    Profile ini(text->Text(), *text);
    op(ini);
    if (ini.Modified()) ScrambleOnto(path, key, ini.Pieces());
    // A file that had the attribute when it was opened, and that the read left as it was,
    // still has it.
    if (!ini.Modified() && text->ReadOnlyAtOpen()) readOnly.Dismiss();
    return true;
  }
  const bool exists = files::FileExists(path);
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
[[gnu::noinline]] std::int32_t ToIntSlowly(std::string_view text) {
  return StrToInt(std::string(text));
}

inline std::int32_t ToInt(std::string_view text) {
  if (!text.empty() && text.size() <= 9) {
    std::int32_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
      value = value * 10 + (text[i] - '0');
    if (i == text.size()) return value;
  }
  return ToIntSlowly(text);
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

// "k-" for every entry number in a row of sixteen bytes, so that an item takes it in one copy.
struct EntryNumbers {
  alignas(16) char text[kMaxEntries + 1][16];
  std::uint8_t length[kMaxEntries + 1];
  EntryNumbers() : text(), length() {
    for (std::int32_t k = 1; k <= kMaxEntries; ++k) {
      char* end = std::to_chars(text[k], text[k] + 6, k).ptr;
      *end++ = '-';
      length[k] = static_cast<std::uint8_t>(end - text[k]);
    }
  }
};

const EntryNumbers& Numbers() {
  static const EntryNumbers numbers;
  return numbers;
}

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

inline int PopCount(std::uint64_t x) {
#if defined(__POPCNT__)
  return std::popcount(x);
#else
  // Without the instruction the library calls out for it.
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
#endif
}

// The ";" of a value, in order, and where each ";" or "^" stands, a bit a byte, with a stop bit at
// the value's end: an entry is found without a search, and its head from one window of bits.
struct Delimiters {
  static constexpr std::size_t kWords = Profile::kValueBuffer / 64 + 1;  // the last always zero
  std::uint64_t stops[kWords];
  // Written eight at a time, whatever a word holds: no branch waits for the count.
  std::uint16_t semicolons[Profile::kValueBuffer + 8];
  std::size_t count = 0;

  // v may be read up to readable, which is at or past its end; Padded says that it is at least
  // sixteen bytes past.
  template <bool Padded>
  Delimiters(std::bool_constant<Padded>, const char* v, std::size_t size, const char* readable) {
    const std::size_t words = size / 64 + 1;
    for (std::size_t w = 0; w < words; ++w) {
      std::uint64_t semicolon = 0, caret = 0;
      for (std::size_t c = 0; c < 64 && w * 64 + c < size; c += 16) {
        const char* at = v + w * 64 + c;
#if defined(__SSE2__)
        __m128i x;
        if (Padded || readable - at >= 16) {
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
      if (w + 1 == words) {  // bytes past the value are not its own
        const std::uint64_t end = std::uint64_t{1} << (size % 64);
        semicolon &= end - 1;
        caret = (caret & (end - 1)) | end;
        stops[w + 1] = 0;
      }
      stops[w] = semicolon | caret;
      const auto base = static_cast<std::uint16_t>(w * 64);
      std::uint16_t* out = semicolons + count;
      const int n = PopCount(semicolon);
      for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint16_t>(base + std::countr_zero(semicolon));
        semicolon &= semicolon - 1;
      }
      for (int i = 8; i < n; ++i) {
        out[i] = static_cast<std::uint16_t>(base + std::countr_zero(semicolon));
        semicolon &= semicolon - 1;
      }
      count += static_cast<std::size_t>(n);
    }
  }

  // The stop bits from position from on, at least 64 of them.
  std::uint64_t StopsFrom(std::size_t from) const {
    const std::size_t w = from / 64, b = from % 64;
    return (stops[w] >> b) | (stops[w + 1] << 1 << (63 - b));
  }
};

// The index of the lowest set bit of a word that has one, as a whole word: the library's int
// result is widened with a sign on every use.
inline std::size_t LowestBit(std::uint64_t x) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  std::size_t index;
  asm("rep bsfq %1, %0" : "=r"(index) : "rm"(x) : "cc");  // tzcnt where there is one
  return index;
#else
  return static_cast<std::size_t>(std::countr_zero(x));
#endif
}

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

// "N^", copied whole.
struct Prefix {
  char text[16] = {};
  std::size_t length;
  // nText is 1 to 11 characters: copied in two pieces of a fixed length that overlap, not
  // through a call.
  explicit Prefix(std::string_view nText) : length(nText.size() + 1) {
    const char* from = nText.data();
    const std::size_t n = nText.size();
    if (n >= 8) {
      std::memcpy(text, from, 8);
      std::memcpy(text + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(text, from, 4);
      std::memcpy(text + n - 4, from + n - 4, 4);
    } else {
      text[0] = from[0];
      text[n / 2] = from[n / 2];
      text[n - 1] = from[n - 1];
    }
    text[n] = '^';
  }
};

// The items of entries first to last, written from p on; returns their end. Padded: sixteen
// bytes past the value may be read, so every short head is one copy.
template <bool Padded>
char* WriteEntries(char* p, const Prefix& prefix, const Delimiters& d, const char* data,
                   std::int32_t first, std::int32_t last) {
  const EntryNumbers& numbers = Numbers();
  for (std::int32_t k = first; k <= last; ++k) {
    const std::size_t start = d.semicolons[k - 1] + 1u;
    const std::uint64_t window = d.StopsFrom(start);
    std::size_t length = static_cast<std::size_t>(std::countr_zero(window));
    char* const head = p + prefix.length + numbers.length[k];
    std::memcpy(p, prefix.text, 16);
    std::memcpy(p + prefix.length, numbers.text[k], 8);
    if (Padded && length <= 16) {
      Copy16(head, data + start);
    } else {
      if (window == 0) length = NextBit(d.stops, start) - start;
      std::memcpy(head, data + start, length);
    }
    head[length] = ';';
    // The next item's place is the only value carried from item to item.
    p = head + length + 1;
  }
  return p;
}

#if defined(__SSE2__)
// The longest "N^" and the most entries that the fast writer takes; other records go the general
// way.
constexpr std::size_t kLongestFastPrefix = 11;
constexpr std::int32_t kFastEntries = 63;

// "k-" for the first entry numbers, placed after each length of "N^", with the place of the head
// (both lengths together) in the row's last byte: an item's "N^k-" is "N^" ORed with its row,
// with nothing to shift.
struct PlacedNumbers {
  alignas(16) char rows[kLongestFastPrefix + 1][kFastEntries + 1][16] = {};
  constexpr PlacedNumbers() {
    for (std::size_t prefix = 0; prefix <= kLongestFastPrefix; ++prefix) {
      for (std::int32_t k = 1; k <= kFastEntries; ++k) {
        char* row = rows[prefix][k];
        std::size_t at = prefix;
        if (k >= 10) row[at++] = static_cast<char>('0' + k / 10);
        row[at++] = static_cast<char>('0' + k % 10);
        row[at++] = '-';
        row[15] = static_cast<char>(at);
      }
    }
  }
};
constexpr PlacedNumbers kPlacedNumbers;

// The items of the words from first to last of a value's ";" bits, each word's from base on,
// numbered from the rows from row to lastRow; row is left at the first one not used. Apart from
// the record's other work, so that the loop has the registers to itself.
[[gnu::noinline]] char* WriteItemLoop(char* p, __m128i head, const std::uint64_t* first,
                                      const std::uint64_t* last, const char* base,
                                      const char (*&row)[16], const char (*lastRow)[16]) {
  const __m128i semicolon = _mm_set1_epi8(';'), caret = _mm_set1_epi8('^');
  const __m128i caretToSemicolon = _mm_set1_epi8('^' ^ ';');
  const char(*r)[16] = row;
  for (const std::uint64_t* word = first; word < last; ++word, base += 64) {
    for (std::uint64_t bits = *word; bits != 0 && r <= lastRow; bits &= bits - 1, ++r) {
      const char* const from = base + LowestBit(bits);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                       _mm_or_si128(head, _mm_load_si128(reinterpret_cast<const __m128i*>(*r))));
      char* const at = p + static_cast<std::uint8_t>((*r)[15]);
      const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      const __m128i carets = _mm_cmpeq_epi8(text, caret);
      const auto stops = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(text, semicolon), carets)));
      std::size_t length = LowestBit(stops | 0x10000u);
      if (length < 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         _mm_xor_si128(text, _mm_and_si128(carets, caretToSemicolon)));
      } else {
        while (from[length] != ';' && from[length] != '^') ++length;
        std::memcpy(at, from, length);
        at[length] = ';';
      }
      p = at + length + 1;
    }
  }
  row = r;
  return p;
}

// The items of a record whose "N^" is at most kLongestFastPrefix bytes, whose count is at most
// kFastEntries and whose value may be read 64 bytes past its end, from entry k on while the
// value has entries; k is left at the first entry the value lacks. The work per item is kept to
// two stores: "N^k-", and the sixteen bytes from the head on with every "^" turned into ";", so
// that the delimiter after the head becomes the item's ";" (and covers the row's last byte).
[[gnu::always_inline]] inline char* WriteItemsFast(char* p, const Prefix& prefix,
                                                   std::string_view v, std::size_t countEnd,
                                                   std::int32_t count, std::int32_t& entry) {
  const auto& rows = kPlacedNumbers.rows[prefix.length];
  const char* const data = v.data();
  const std::size_t size = v.size();
  const __m128i semicolon = _mm_set1_epi8(';'), caret = _mm_set1_epi8('^');
  const auto semicolonsAt = [&](const char* at) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), semicolon))));
  };
  const auto wordAt = [&](const char* at) {
    return semicolonsAt(at) | semicolonsAt(at + 16) << 16 | semicolonsAt(at + 32) << 32 |
           semicolonsAt(at + 48) << 48;
  };
  // Where each ";" stands, a bit a byte, from the one after the count on, in whole blocks of
  // 64 bytes: the value may be read that far past its end. Each word is finished in its
  // register: amended in memory, it would wait for its store.
  std::uint64_t semicolons[Profile::kValueBuffer / 64 + 2];
  const std::size_t firstWord = countEnd / 64, words = size / 64 + 1;
  // The entry after the last ";" may end with the value: it is left to the end. Every other
  // head ends at a delimiter inside the value.
  std::size_t w = firstWord, lastWord = firstWord;  // one past the last word with a ";"
  std::uint64_t bits = wordAt(data + w * 64) & (~std::uint64_t{0} << (countEnd % 64));
  std::uint64_t lastBits = 0;
  for (; w + 1 < words; ++w) {
    semicolons[w] = bits;
    if (bits != 0) lastWord = w + 1, lastBits = bits;
    bits = wordAt(data + (w + 1) * 64);
  }
  bits &= (std::uint64_t{1} << (size % 64)) - 1;
  if (bits != 0) lastWord = w + 1, lastBits = bits;
  if (lastWord == firstWord) return p;
  const std::uint64_t lastBit = std::uint64_t{1} << (63 - std::countl_zero(lastBits));
  semicolons[lastWord - 1] = lastBits & ~lastBit;
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prefix.text));
  // A row for each item: a pointer in a register, stepped once an item.
  const char(*row)[16] = &rows[entry];
  p = WriteItemLoop(p, head, semicolons + firstWord, semicolons + lastWord,
                    data + firstWord * 64 + 1, row, &rows[count]);
  std::int32_t k = static_cast<std::int32_t>(row - rows);
  if (k <= count) {  // the entry after the last ";": its head ends at a "^" or with the value
    const std::size_t start = (lastWord - 1) * 64 + std::countr_zero(lastBit) + 1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_or_si128(head, _mm_load_si128(reinterpret_cast<const __m128i*>(*row))));
    char* const at = p + static_cast<std::uint8_t>((*row)[15]);
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + start));
    const auto carets = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(text, caret)));
    std::size_t length = std::min<std::size_t>(std::countr_zero(carets | 0x10000u), size - start);
    if (length < 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), text);
    } else {
      while (start + length < size && data[start + length] != '^') ++length;
      std::memcpy(at, data + start, length);
    }
    at[length] = ';';
    p = at + length + 1;
    ++k;
  }
  entry = k;
  return p;
}
#endif

// The items from entry k on while the value has entries, the fastest way the record allows;
// k is left at the first entry the value lacks.
[[gnu::always_inline]] inline char* WritePresentItems(char* p, const Prefix& prefix,
                                                      std::string_view v, std::size_t countEnd,
                                                      std::int32_t count, std::int32_t& k,
                                                      const char* readable) {
  const auto write = [&](auto padded) {
    const Delimiters d(padded, v.data(), v.size(), readable);
    const std::int32_t last = static_cast<std::int32_t>(std::min<std::size_t>(d.count, count));
    p = WriteEntries<decltype(padded)::value>(p, prefix, d, v.data(), k, last);
    k = last + 1;
    return p;
  };
  const std::ptrdiff_t past = readable - (v.data() + v.size());
  if (past < 16) return write(std::false_type());
#if defined(__SSE2__)
  if (prefix.length <= kLongestFastPrefix && count <= kFastEntries && past >= 64)
    return WriteItemsFast(p, prefix, v, countEnd, count, k);
#endif
  return write(std::true_type());
}

// The reply text of record n with the stored value v, written straight into the reply; v may be
// read up to readable. Its inner loop runs once per item of the whole listing.
// nText is the record number in plain decimal.
[[gnu::always_inline]] inline void AppendItems(Reply& reply, std::string_view nText,
                                               std::string_view v, const char* readable) {
  const EntryNumbers& numbers = Numbers();
  if (v.empty()) return;  // read as "0"
  // The count: plain digits are read on the way to the ";" that ends it, anything else as
  // StrToInt reads it.
  std::size_t countEnd = 0;
  std::int32_t plainCount = 0;
  while (countEnd < v.size() && countEnd < 9 && static_cast<unsigned char>(v[countEnd] - '0') <= 9)
    plainCount = plainCount * 10 + (v[countEnd++] - '0');
  if (countEnd == 0 || (countEnd < v.size() && v[countEnd] != ';')) {
    while (countEnd < v.size() && v[countEnd] != ';') ++countEnd;
    plainCount = ToInt(v.substr(0, countEnd));
  }
  const std::int32_t count = std::min(plainCount, kMaxEntries);
  if (count <= 0) return;
  if (v.size() >= Profile::kValueBuffer) v = v.substr(0, Profile::kValueBuffer - 1);  // never so
  const Prefix prefix(nText);
  // Each item is "N^", "k-", its head and ";"; the heads come from v; the copies of whole
  // blocks need slack after the last one.
  char* p = reply.Room(static_cast<std::size_t>(count) * (prefix.length + 6) + v.size() + 32);
  std::int32_t k = 1;
  // Entry k follows the k-th ";", the first of which ends the count.
  if (countEnd < v.size()) p = WritePresentItems(p, prefix, v, countEnd, count, k, readable);
  for (; k <= count; ++k) {  // the entries the value lacks: empty heads
    std::memcpy(p, prefix.text, 16);
    p += prefix.length;
    std::memcpy(p, numbers.text[k], 8);
    p += numbers.length[k];
    *p++ = ';';
  }
  reply.Wrote(p);
}

void AppendResultRecord(Reply& reply, std::int32_t n, const Profile& ini) {
  char number[16];
  const std::string_view nText = NumberText(number, n);
  const std::string_view v = ini.ReadView(kResults, nText).value_or(std::string_view());
  AppendItems(reply, nText, v, ini.ReadableEnd(v));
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
  Reply reply(ini.Size() + 64);
  // Records 0 to 65535 already listed under their plain names. A name met for the first time
  // is its own first key, so its own line gives the value, with no look-up.
  std::bitset<65536> listed;
  // The names come a batch at a time: the scan of the lines runs on its own, apart from the
  // items.
  Profile::ListedKey keys[32];
  char number[16];
  Profile::KeyListing listing = ini.ListKeys(kResults);
  for (std::size_t got = std::size(keys); got == std::size(keys);) {
    got = listing.Next(keys, std::size(keys));
    for (std::size_t i = 0; i < got; ++i) {
      const Profile::ListedKey& key = keys[i];
      bool plain = false;
      const std::int32_t n = RecordNumber(key.name, plain);
      std::string_view value = key.value;
      const std::string_view nText = plain ? key.name : NumberText(number, n);
      if (!plain || key.cut || n < 0 || n >= static_cast<std::int32_t>(listed.size()) ||
          listed[n]) {
        // A key in another form, or one that may have come before, is looked up under its
        // plain form: the first key of that name gives the value.
        value = ini.ReadView(kResults, nText).value_or(std::string_view());
      } else {
        listed[n] = true;
      }
      AppendItems(reply, nText, value, ini.ReadableEnd(value));
    }
  }
  return reply.Take();
}

}  // namespace velmora
