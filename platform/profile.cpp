#include "platform/profile.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Windows-1251 lower case, for the case-insensitive names.
constexpr std::array<unsigned char, 256> MakeFold() {
  std::array<unsigned char, 256> fold{};
  for (int c = 0; c < 256; ++c) fold[c] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) fold[c] = static_cast<unsigned char>(c + 32);
  for (int c = 0xC0; c <= 0xDF; ++c) fold[c] = static_cast<unsigned char>(c + 32);
  const unsigned char pairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C},
                                    {0x8D, 0x9D}, {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2},
                                    {0xA3, 0xBC}, {0xA5, 0xB4}, {0xA8, 0xB8}, {0xAA, 0xBA},
                                    {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
  for (const auto& p : pairs) fold[p[0]] = p[1];
  return fold;
}
constexpr std::array<unsigned char, 256> kFold = MakeFold();

[[gnu::always_inline]] inline bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

[[gnu::always_inline]] inline std::string_view TrimStart(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && Blank(s[b])) ++b;
  return s.substr(b);
}

[[gnu::always_inline]] inline std::string_view TrimEnd(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && Blank(s[e - 1])) --e;
  return s.substr(0, e);
}

[[gnu::always_inline]] inline std::string_view Trim(std::string_view s) {
  return TrimEnd(TrimStart(s));
}

std::string_view CutAtNul(std::string_view s) {
  // Names and values are short: a plain loop beats a library call.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') return s.substr(0, i);
  }
  return s;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kFold[static_cast<unsigned char>(a[i])] != kFold[static_cast<unsigned char>(b[i])])
      return false;
  }
  return true;
}

std::uint32_t HashName(std::string_view s) {
  std::uint32_t h = 2166136261u;
  for (char c : s) h = (h ^ kFold[static_cast<unsigned char>(c)]) * 16777619u;
  return h;
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string_view Cut(std::string_view s, std::size_t bufferChars) {
  return bufferChars == 0 ? std::string_view() : s.substr(0, bufferChars - 1);
}

// A value as a read gives it: unquoted, cut at a NUL (when its line may hold one) and to the
// buffer.
[[gnu::always_inline]] inline std::string_view ValueOf(std::string_view value,
                                                       std::size_t bufferChars, bool nul = true) {
  value = Unquote(value);
  if (!nul) return Cut(value, bufferChars);
  if (const void* at = std::memchr(value.data(), '\0', value.size()))
    value = value.substr(0, static_cast<std::size_t>(static_cast<const char*>(at) - value.data()));
  return Cut(value, bufferChars);
}

// Where the line that holds pos ends: at the first CR or LF from pos, or at size; and whether a
// NUL comes before that.
struct LineEnd {
  std::size_t at;
  bool nul = false;
};

[[gnu::always_inline]] inline LineEnd FindLineEnd(const char* base, std::size_t pos,
                                                  std::size_t size) {
  LineEnd end{size};
#if defined(__SSE2__)
  // Lines of a results section are long: thirty-two bytes a step, first looking for the bytes 0
  // to 13 with two operations a block, and only where there are some for the line ends and NUL
  // among them; a NUL is as rare as the line end is certain.
  const __m128i thirteen = _mm_set1_epi8(13), zero = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  const auto controls = [&](__m128i x) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(x, thirteen), zero)));
  };
  const auto specials = [&](__m128i x) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)), _mm_cmpeq_epi8(x, zero))));
  };
  for (; pos + 32 <= size; pos += 32) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos + 16));
    // A byte below 14 in either half leaves one in their bytewise minimum.
    if (controls(_mm_min_epu8(low, high)) == 0) continue;
    const unsigned found = specials(low) | (specials(high) << 16);
    if (found == 0) continue;
    pos += static_cast<std::size_t>(std::countr_zero(found));
    if (base[pos] != '\0') {
      end.at = pos;
      return end;
    }
    end.nul = true;  // the rest of the line byte by byte
    break;
  }
#endif
  for (; pos < size && base[pos] != '\n' && base[pos] != '\r'; ++pos)
    end.nul = end.nul || base[pos] == '\0';
  end.at = pos;
  return end;
}

// One line: a section header, an entry, or a line that is kept and never read (comments, lines
// without "=", a "[" without "]").
struct Line {
  enum Kind { kOther, kHeader, kEntry } kind = kOther;
  std::string_view name;   // the section's or the key's, as Name gives it
  std::string_view value;  // trimmed, quotes not yet removed
  std::size_t end = 0;     // past the line's last byte before its line end
  std::size_t next = 0;    // the next line's first byte
  bool nul = false;        // whether the line holds a NUL
};

[[gnu::always_inline]] inline Line ScanLine(std::string_view text, std::size_t begin) {
  Line l;
  const char* base = text.data();
  const std::size_t size = text.size();
  const LineEnd end = FindLineEnd(base, begin, size);
  l.end = end.at;
  l.nul = end.nul;
  // CR LF, a CR alone and an LF alone each end a line.
  l.next = l.end < size ? l.end + 1 : size;
  if (l.end + 1 < size && base[l.end] == '\r' && base[l.end + 1] == '\n') ++l.next;

  const std::string_view line = Trim(std::string_view(base + begin, l.end - begin));
  if (line.empty() || line.front() == ';') return l;
  if (line.front() == '[') {
    const std::size_t close = line.rfind(']');
    if (close == npos) return l;
    l.kind = Line::kHeader;
    l.name = Profile::Name(line.substr(1, close - 1));
    return l;
  }
  // Keys are short: the first sixteen bytes at once, then a plain loop.
  std::size_t eq = 0;
#if defined(__SSE2__)
  if (line.size() >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data()));
    const auto found =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('='))));
    eq = found != 0 ? static_cast<std::size_t>(std::countr_zero(found)) : 16;
  }
#endif
  while (eq < line.size() && line[eq] != '=') ++eq;
  if (eq == line.size()) return l;
  l.kind = Line::kEntry;
  // The line is trimmed already: the name only at its end, the value only at its start.
  l.name = l.nul ? Profile::Name(line.substr(0, eq)) : TrimEnd(line.substr(0, eq));
  l.value = TrimStart(line.substr(eq + 1));
  return l;
}

}  // namespace

Profile::Profile(std::string text)
    : owned_(std::move(text)), text_(owned_), whole_(owned_.size()) {}

Profile::Profile(Borrowed text) : text_(text.text), whole_(text.text.size()), slack_(text.slack) {}

Profile::Profile(Borrowed text, Source& source)
    : text_(text.text.data(), 0), source_(&source), whole_(text.text.size()), slack_(text.slack) {
  if (whole_ == 0) source_ = nullptr;
}

bool Profile::Extend() const {
  if (!source_) return false;
  const std::size_t ready = source_->More();
  text_ = std::string_view(text_.data(), ready);
  if (ready >= whole_) source_ = nullptr;
  return true;
}

std::string_view Profile::Name(std::string_view name) {
  return Trim(CutAtNul(name));
}

std::string Profile::ValueAsRead(std::string_view raw, std::size_t bufferChars) {
  return std::string(Cut(CutAtNul(Unquote(Trim(raw))), bufferChars));
}

void Profile::Reset() const {
  cursor_ = 0;
  sections_.clear();
  lastSection_ = npos;
}

void Profile::Settle() const {
  if (!pending_) return;
  if (text_.data() == owned_.data() && text_.size() == owned_.size()) {
    owned_.replace(splice_.at, splice_.erase, splice_.insert);
  } else {
    // A borrowed text is copied once, around the edit.
    std::string joined;
    joined.reserve(text_.size() - splice_.erase + splice_.insert.size());
    joined.append(text_.substr(0, splice_.at))
        .append(splice_.insert)
        .append(text_.substr(splice_.at + splice_.erase));
    owned_ = std::move(joined);
  }
  text_ = owned_;
  whole_ = owned_.size();
  slack_ = 0;
  pending_ = false;
  splice_ = Splice();
  Reset();
}

std::array<std::string_view, 3> Profile::Pieces() const {
  Complete();
  if (!pending_) return {text_, {}, {}};
  return {text_.substr(0, splice_.at), splice_.insert, text_.substr(splice_.at + splice_.erase)};
}

void Profile::ParseLine() const {
  const std::size_t begin = cursor_;
  const Line line = ScanLine(text_, begin);
  cursor_ = line.next;
  if (line.kind == Line::kHeader) {
    Section& section = sections_.emplace_back();
    section.name = line.name;
    section.headerEnd = line.end;
    section.headerNext = line.next;
  } else if (line.kind == Line::kEntry && !sections_.empty()) {
    sections_.back().entries.push_back({line.name, line.value, begin, line.end, line.next, 0});
  }
}

std::size_t Profile::SectionIndex(std::string_view name) const {
  // A listing asks for the same section once per key.
  if (lastSection_ != npos && SameName(sections_[lastSection_].name, name)) return lastSection_;
  for (std::size_t i = 0;; ++i) {
    while (i >= sections_.size() && !AtEnd()) ParseLine();
    if (i >= sections_.size()) return npos;
    if (SameName(sections_[i].name, name)) return lastSection_ = i;
  }
}

const Profile::Section* Profile::FindSection(std::string_view name) const {
  const std::size_t i = SectionIndex(name);
  return i == npos ? nullptr : &sections_[i];
}

void Profile::Index(Section& section) const {
  const std::size_t count = section.entries.size();
  if (section.indexed == count && !section.slots.empty()) return;
  if (section.slots.size() < 2 * count + 2) {
    std::size_t capacity = 64;
    while (capacity < 4 * count) capacity *= 2;
    section.slots.assign(capacity, 0);
    section.indexed = 0;
  }
  const std::size_t mask = section.slots.size() - 1;
  for (; section.indexed < count; ++section.indexed) {
    Entry& entry = section.entries[section.indexed];
    entry.hash = HashName(entry.key);
    for (std::size_t s = entry.hash & mask;; s = (s + 1) & mask) {
      const std::uint32_t slot = section.slots[s];
      if (slot == 0) {
        section.slots[s] = static_cast<std::uint32_t>(section.indexed + 1);
        break;
      }
      const Entry& other = section.entries[slot - 1];
      if (other.hash == entry.hash && SameName(other.key, entry.key)) break;  // first one wins
    }
  }
}

const Profile::Entry* Profile::Probe(const Section& section, std::uint32_t hash,
                                     std::string_view key) {
  const std::size_t mask = section.slots.size() - 1;
  for (std::size_t s = hash & mask; section.slots[s] != 0; s = (s + 1) & mask) {
    const Entry& entry = section.entries[section.slots[s] - 1];
    if (entry.hash == hash && SameName(entry.key, key)) return &entry;
  }
  return nullptr;
}

const Profile::Entry* Profile::FindEntry(std::size_t sectionIndex, std::string_view key) const {
  const std::uint32_t hash = HashName(key);
  for (;;) {
    Section& section = sections_[sectionIndex];
    Index(section);
    if (const Entry* entry = Probe(section, hash, key)) return entry;
    if (!Growing(sectionIndex)) return nullptr;
    // Parse on in steps that double, so the index is rebuilt a bounded number of times.
    const std::size_t target = section.entries.size() * 2 + 64;
    while (Growing(sectionIndex) && sections_[sectionIndex].entries.size() < target) ParseLine();
  }
}

std::optional<std::string_view> Profile::ReadView(std::string_view section, std::string_view key,
                                                  std::size_t bufferChars) const {
  Settle();
  section = Name(section);
  key = Name(key);
  if (section.empty() || key.empty()) return std::nullopt;
  const std::size_t i = SectionIndex(section);
  if (i == npos) return std::nullopt;
  const Entry* entry = FindEntry(i, key);
  if (!entry) return std::nullopt;
  return ValueOf(entry->value, bufferChars);
}

std::string Profile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue, std::size_t bufferChars) const {
  if (const auto value = ReadView(section, key, bufferChars)) return std::string(*value);
  defaultValue = CutAtNul(defaultValue);
  while (!defaultValue.empty() && defaultValue.back() == ' ') defaultValue.remove_suffix(1);
  return std::string(Cut(defaultValue, bufferChars));
}

std::vector<std::string> Profile::ReadSection(std::string_view section,
                                              std::size_t bufferBytes) const {
  const auto views = ReadSectionViews(section, bufferBytes);
  return std::vector<std::string>(views.begin(), views.end());
}

Profile::KeyListing Profile::ListKeys(std::string_view section, std::size_t bufferBytes,
                                      std::size_t bufferChars) const {
  Settle();
  section = Name(section);
  const std::size_t i = section.empty() ? npos : SectionIndex(section);
  // The list must end in two NULs: a buffer of fewer than two bytes lists nothing.
  KeyListing listing(*this, i == npos ? 0 : sections_[i].headerNext, bufferBytes, bufferChars);
  listing.done_ = i == npos || bufferBytes < 2;
  return listing;
}

std::size_t Profile::KeyListing::Next(ListedKey* keys, std::size_t most) {
  // The position and the room stay in registers through the batch.
  std::size_t pos = pos_, room = room_, count = 0;
  std::string_view text = text_;
  while (!done_ && count < most) {
    if (pos >= text.size()) {
      // Other reads may have made more readable since this listing last looked.
      if (profile_.text_.size() == text.size() && !profile_.Extend()) break;
      text = profile_.text_;
      continue;
    }
    const Line line = ScanLine(text, pos);
    pos = line.next;
    if (line.kind == Line::kHeader) break;  // the section ends
    if (line.kind != Line::kEntry || line.name.empty()) continue;
    const std::size_t size = line.name.size();
    if (size + 2 <= room) {
      room -= size + 1;
      // The name's two halves through registers: copied as one block from where they were
      // stored apart, the load would wait for both stores to complete.
      const char* nameData = line.name.data();
      std::size_t nameSize = size;
      asm("" : "+r"(nameData), "+r"(nameSize));
      ListedKey& key = keys[count++];
      key.name = std::string_view(nameData, nameSize);
      key.value = ValueOf(line.value, bufferChars_, line.nul);
      key.cut = false;
      continue;
    }
    // Whatever fits of this name is the last one, before the two final NULs.
    const std::size_t fits = room > 2 ? room - 2 : 0;
    done_ = true;
    if (fits > 0) keys[count++] = {line.name.substr(0, fits), {}, true};
  }
  if (count < most) done_ = true;
  pos_ = pos;
  room_ = room;
  text_ = text;
  return count;
}

bool Profile::KeyListing::Next(ListedKey& key) {
  return Next(&key, 1) == 1;
}

std::vector<std::string_view> Profile::ReadSectionViews(std::string_view section,
                                                        std::size_t bufferBytes) const {
  std::vector<std::string_view> names;
  ListedKey key;
  for (KeyListing listing = ListKeys(section, bufferBytes); listing.Next(key);)
    names.push_back(key.name);
  return names;
}

std::vector<Profile::Listed> Profile::ReadSectionValues(std::string_view section,
                                                        std::size_t bufferBytes,
                                                        std::size_t bufferChars) const {
  std::vector<Listed> listed;
  ListedKey key;
  for (KeyListing listing = ListKeys(section, bufferBytes, bufferChars); listing.Next(key);)
    listed.push_back({key.name, ReadView(section, key.name, bufferChars)});
  return listed;
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Name(section);
  key = Name(key);
  if (section.empty() || key.empty()) return false;
  Settle();
  Complete();

  // One pass over the lines up to the key, storing nothing: a write needs no index.
  bool found = false, inSection = false;
  std::size_t at = text_.size(), lineEnd = 0;
  for (std::size_t pos = 0; pos < text_.size();) {
    const Line line = ScanLine(text_, pos);
    if (line.kind == Line::kHeader) {
      if (inSection) break;
      if (!found && SameName(line.name, section)) {
        found = inSection = true;
        at = line.next;
        lineEnd = line.end;
      }
    } else if (line.kind == Line::kEntry && inSection) {
      if (SameName(line.name, key)) {
        // Replaced in place, the key's spelling kept.
        std::string insert;
        insert.append(line.name).append("=").append(value);
        Edit(pos, line.end - pos, std::move(insert));
        return true;
      }
      at = line.next;
      lineEnd = line.end;
    }
    pos = line.next;
  }
  std::string insert;
  if (!found) {
    if (!text_.empty() && text_.back() != '\n' && text_.back() != '\r') insert = "\r\n";
    insert.append("[").append(section).append("]\r\n");
    at = text_.size();
  } else if (at == lineEnd) {
    insert = "\r\n";  // the last line of the file has no line end yet
  }
  insert.append(key).append("=").append(value).append("\r\n");
  Edit(at, 0, std::move(insert));
  return true;
}

void Profile::Edit(std::size_t at, std::size_t erase, std::string insert) {
  if (erase == insert.size() && text_.compare(at, erase, insert) == 0) return;
  splice_ = {at, erase, std::move(insert)};
  pending_ = true;
  modified_ = true;
}
}  // namespace velmora
