#include "platform/profile.h"

#include <array>
#include <cstring>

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

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(s[b])) ++b;
  while (e > b && Blank(s[e - 1])) --e;
  return s.substr(b, e - b);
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

}  // namespace

Profile::Profile(std::string text) : owned_(std::move(text)), text_(owned_) {}

Profile::Profile(Borrowed text) : text_(text.text) {}

std::string_view Profile::Name(std::string_view name) {
  return Trim(CutAtNul(name));
}

std::string Profile::ValueAsRead(std::string_view raw, std::size_t bufferChars) {
  return std::string(Cut(CutAtNul(Unquote(Trim(raw))), bufferChars));
}

void Profile::Reset() {
  cursor_ = 0;
  sections_.clear();
  lastSection_ = npos;
}

// One line: a section header, an entry, or a line that is kept and never read (comments,
// lines without "=", anything before the first section).
void Profile::ParseLine() const {
  const char* base = text_.data();
  const std::size_t size = text_.size();
  const std::size_t begin = cursor_;
  const void* lf = std::memchr(base + begin, '\n', size - begin);
  std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - base) : size;
  std::size_t next = lf ? end + 1 : size;
  if (const void* cr = std::memchr(base + begin, '\r', end - begin)) {
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - base);
    if (at + 1 != end) next = at + 1;  // a CR alone ends the line too
    end = at;
  }
  cursor_ = next;

  const std::string_view line = Trim(std::string_view(base + begin, end - begin));
  if (line.empty() || line.front() == ';') return;
  if (line.front() == '[') {
    const std::size_t close = line.rfind(']');
    if (close == npos) return;
    Section& section = sections_.emplace_back();
    section.name = Name(line.substr(1, close - 1));
    section.headerEnd = end;
    section.headerNext = next;
    return;
  }
  if (sections_.empty()) return;
  const std::size_t eq = line.find('=');
  if (eq == npos) return;
  const std::string_view key = Name(line.substr(0, eq));
  sections_.back().entries.push_back(
      {key, Trim(line.substr(eq + 1)), begin, end, next, HashName(key)});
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
    const Entry& entry = section.entries[section.indexed];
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

std::string_view Profile::ValueOf(const Entry& entry, std::size_t bufferChars) {
  std::string_view value = Unquote(entry.value);
  if (const void* nul = std::memchr(value.data(), '\0', value.size()))
    value = value.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - value.data()));
  return Cut(value, bufferChars);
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
  section = Name(section);
  key = Name(key);
  if (section.empty() || key.empty()) return std::nullopt;
  const std::size_t i = SectionIndex(section);
  if (i == npos) return std::nullopt;
  const Entry* entry = FindEntry(i, key);
  if (!entry) return std::nullopt;
  return ValueOf(*entry, bufferChars);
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

template <class Take>
void Profile::ForEachListed(std::string_view section, std::size_t bufferBytes, Take&& take) const {
  section = Name(section);
  const std::size_t i = section.empty() ? npos : SectionIndex(section);
  if (i == npos || bufferBytes < 2) return;
  std::size_t used = 0;  // bytes of the buffer taken by the names listed and their NULs
  for (std::size_t k = 0;; ++k) {
    while (k >= sections_[i].entries.size() && Growing(i)) ParseLine();
    if (k >= sections_[i].entries.size()) break;
    const std::string_view name = sections_[i].entries[k].key;
    if (name.empty()) continue;
    if (used + name.size() + 2 <= bufferBytes) {
      take(i, k, name);
      used += name.size() + 1;
      continue;
    }
    // The list must still end in two NULs: whatever fits of this name is its last one.
    const std::size_t room = used + 2 < bufferBytes ? bufferBytes - 2 - used : 0;
    if (room > 0) take(i, npos, name.substr(0, room));
    break;
  }
}

std::vector<std::string_view> Profile::ReadSectionViews(std::string_view section,
                                                        std::size_t bufferBytes) const {
  std::vector<std::string_view> names;
  ForEachListed(section, bufferBytes,
                [&](std::size_t, std::size_t, std::string_view name) { names.push_back(name); });
  return names;
}

std::vector<Profile::Listed> Profile::ReadSectionValues(std::string_view section,
                                                        std::size_t bufferBytes,
                                                        std::size_t bufferChars) const {
  std::vector<Listed> listed;
  ForEachListed(section, bufferBytes, [&](std::size_t i, std::size_t k, std::string_view name) {
    std::optional<std::string_view> value;
    if (k == npos) {
      value = ReadView(section, name, bufferChars);  // a cut name may stand for a later key
    } else {
      // The entries up to k are parsed: the index gives the first one of this name.
      Section& s = sections_[i];
      Index(s);
      value = ValueOf(*Probe(s, s.entries[k].hash, name), bufferChars);
    }
    listed.push_back({name, value});
  });
  return listed;
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Name(section);
  key = Name(key);
  if (section.empty() || key.empty()) return false;

  std::size_t at = 0, erase = 0;
  std::string insert;
  const std::size_t i = SectionIndex(section);
  if (i == npos) {
    at = text_.size();
    if (at > 0 && text_.back() != '\n' && text_.back() != '\r') insert = "\r\n";
    insert.append("[").append(section).append("]\r\n");
    insert.append(key).append("=").append(value).append("\r\n");
  } else if (const Entry* entry = FindEntry(i, key)) {
    at = entry->begin;
    erase = entry->end - entry->begin;
    insert.append(entry->key).append("=").append(value);
  } else {
    while (Growing(i)) ParseLine();
    const Section& s = sections_[i];
    at = s.entries.empty() ? s.headerNext : s.entries.back().next;
    const std::size_t lineEnd = s.entries.empty() ? s.headerEnd : s.entries.back().end;
    if (at == lineEnd) insert = "\r\n";  // the last line of the file has no line end yet
    insert.append(key).append("=").append(value).append("\r\n");
  }
  if (erase == insert.size() && text_.compare(at, erase, insert) == 0) return true;
  if (text_.data() != owned_.data() || text_.size() != owned_.size()) owned_.assign(text_);
  owned_.replace(at, erase, insert);
  text_ = owned_;
  modified_ = true;
  Reset();
  return true;
}

}  // namespace velmora
