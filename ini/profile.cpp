#include "ini/profile.h"

#include <algorithm>
#include <utility>

namespace velmora {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The capitals of Windows-1251 outside the block 0xC0 to 0xDF, each with its small letter.
constexpr std::pair<unsigned char, unsigned char> kOtherCapitals[] = {
    {0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
    {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
    {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};

// Windows-1251 lower case, as the services compare names.
unsigned char Fold(char c) {
  const auto b = static_cast<unsigned char>(c);
  if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) return static_cast<unsigned char>(b + 32);
  if (b < 0x80) return b;
  for (const auto& [capital, small] : kOtherCapitals) {
    if (b == capital) return small;
  }
  return b;
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  const auto first = std::find_if_not(s.begin(), s.end(), Blank);
  const auto last = std::find_if_not(s.rbegin(), std::make_reverse_iterator(first), Blank);
  return std::string_view(first, last.base());
}

std::string_view CutAtNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

std::string_view CutToBuffer(std::string_view s, std::size_t bufferChars) {
  return bufferChars == 0 ? std::string_view() : s.substr(0, bufferChars - 1);
}

// One line: a section header, an entry, or a line that is kept and never read (comments, lines
// without "=", a "[" without "]").
struct Line {
  enum Kind { kOther, kHeader, kEntry } kind = kOther;
  std::string_view name;   // the section's or the key's, as Profile::Name gives it
  std::string_view value;  // trimmed, quotes not yet removed
  std::size_t end = 0;     // past the line's last byte before its line end
  std::size_t next = 0;    // the next line's first byte
};

Line ScanLine(std::string_view text, std::size_t begin) {
  Line l;
  // CR LF, a CR alone and an LF alone each end a line.
  l.end = std::min(text.find_first_of("\r\n", begin), text.size());
  l.next = text.substr(l.end, 2) == "\r\n" ? l.end + 2 : std::min(l.end + 1, text.size());

  const std::string_view line = Trim(text.substr(begin, l.end - begin));
  if (line.empty() || line.front() == ';') return l;
  if (line.front() == '[') {
    const std::size_t close = line.rfind(']');
    if (close == npos) return l;
    l.kind = Line::kHeader;
    l.name = Profile::Name(line.substr(1, close - 1));
    return l;
  }
  const std::size_t eq = line.find('=');
  if (eq == npos) return l;
  l.kind = Line::kEntry;
  l.name = Profile::Name(line.substr(0, eq));
  l.value = Trim(line.substr(eq + 1));
  return l;
}

}  // namespace

std::size_t Profile::FoldedHash::operator()(std::string_view name) const {
  std::size_t h = 14695981039346656037u;  // FNV-1a
  for (char c : name) h = (h ^ Fold(c)) * 1099511628211u;
  return h;
}

bool Profile::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return Fold(x) == Fold(y); });
}

Profile::Profile(std::string text)
    : owned_(std::move(text)), text_(owned_), whole_(owned_.size()) {}

Profile::Profile(Borrowed text) : text_(text.text), whole_(text.text.size()) {}

Profile::Profile(Borrowed text, Source& source)
    : text_(text.text.data(), 0), source_(&source), whole_(text.text.size()) {
  if (whole_ == 0) source_ = nullptr;
}

std::string_view Profile::Name(std::string_view name) {
  return Trim(CutAtNul(name));
}

std::string Profile::ValueAsRead(std::string_view raw, std::size_t bufferChars) {
  return std::string(CutToBuffer(CutAtNul(Unquote(Trim(raw))), bufferChars));
}

bool Profile::Extend() const {
  if (!source_) return false;
  text_ = std::string_view(text_.data(), source_->More());
  if (text_.size() >= whole_) source_ = nullptr;
  return true;
}

bool Profile::AtEnd() const {
  while (cursor_ >= text_.size()) {
    if (!Extend()) return true;
  }
  return false;
}

std::string_view Profile::Text() const {
  while (Extend()) {
  }
  return text_;
}

bool Profile::ParseLine() const {
  if (AtEnd()) return false;
  const std::size_t begin = cursor_;
  const Line line = ScanLine(text_, begin);
  cursor_ = line.next;
  if (line.kind == Line::kHeader) {
    sections_.push_back({line.end, line.next, {}, {}});
    sectionIndex_.try_emplace(line.name, sections_.size() - 1);
  } else if (line.kind == Line::kEntry && !sections_.empty()) {
    Section& section = sections_.back();
    section.entries.push_back({line.name, line.value, begin, line.end, line.next});
    section.keys.try_emplace(line.name, section.entries.size() - 1);
  }
  return true;
}

std::optional<std::size_t> Profile::FindSection(std::string_view name) const {
  for (;;) {
    if (const auto it = sectionIndex_.find(name); it != sectionIndex_.end()) return it->second;
    if (!ParseLine()) return std::nullopt;
  }
}

std::optional<std::size_t> Profile::FindEntry(std::size_t i, std::string_view key) const {
  for (;;) {
    const Index& keys = sections_[i].keys;
    if (const auto it = keys.find(key); it != keys.end()) return it->second;
    if (!Growing(i)) return std::nullopt;
    ParseLine();
  }
}

const Profile::Entry* Profile::EntryAt(std::size_t i, std::size_t n) const {
  while (n >= sections_[i].entries.size() && Growing(i)) ParseLine();
  return n < sections_[i].entries.size() ? &sections_[i].entries[n] : nullptr;
}

std::optional<std::string_view> Profile::ReadView(std::string_view section, std::string_view key,
                                                  std::size_t bufferChars) const {
  section = Name(section);
  key = Name(key);
  if (section.empty() || key.empty()) return std::nullopt;
  const auto i = FindSection(section);
  if (!i) return std::nullopt;
  const auto n = FindEntry(*i, key);
  if (!n) return std::nullopt;
  return CutToBuffer(CutAtNul(Unquote(sections_[*i].entries[*n].value)), bufferChars);
}

std::string Profile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue, std::size_t bufferChars) const {
  if (const auto value = ReadView(section, key, bufferChars)) return std::string(*value);
  defaultValue = CutAtNul(defaultValue);
  defaultValue = defaultValue.substr(0, defaultValue.find_last_not_of(' ') + 1);
  return std::string(CutToBuffer(defaultValue, bufferChars));
}

std::vector<std::string_view> Profile::ReadSectionViews(std::string_view section,
                                                        std::size_t bufferBytes) const {
  std::vector<std::string_view> names;
  section = Name(section);
  const auto i = section.empty() ? std::nullopt : FindSection(section);
  // The list must end in two NULs: a buffer of fewer than two bytes lists nothing.
  if (!i || bufferBytes < 2) return names;
  std::size_t room = bufferBytes;  // bytes of the buffer still free
  for (std::size_t n = 0; const Entry* entry = EntryAt(*i, n); ++n) {
    const std::string_view name = entry->key;
    if (name.empty()) continue;
    if (name.size() + 2 <= room) {
      names.push_back(name);
      room -= name.size() + 1;
      continue;
    }
    // Whatever fits of this name is the last one, before the two final NULs.
    if (room > 2) names.push_back(name.substr(0, room - 2));
    break;
  }
  return names;
}

std::vector<std::string> Profile::ReadSection(std::string_view section,
                                              std::size_t bufferBytes) const {
  const auto views = ReadSectionViews(section, bufferBytes);
  return std::vector<std::string>(views.begin(), views.end());
}

std::vector<Profile::Listed> Profile::ReadSectionValues(std::string_view section,
                                                        std::size_t bufferBytes,
                                                        std::size_t bufferChars) const {
  std::vector<Listed> listed;
  for (std::string_view name : ReadSectionViews(section, bufferBytes))
    listed.push_back({name, ReadView(section, name, bufferChars)});
  return listed;
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Name(section);
  key = Name(key);
  if (section.empty() || key.empty()) return false;
  const std::string_view text = Text();
  const std::string entry = std::string(key) + "=" + std::string(value) + "\r\n";

  const auto i = FindSection(section);
  if (!i) {
    const bool open = !text.empty() && text.back() != '\n' && text.back() != '\r';
    Edit(text.size(), 0, (open ? "\r\n[" : "[") + std::string(section) + "]\r\n" + entry);
    return true;
  }
  if (const auto n = FindEntry(*i, key)) {
    // Replaced in place, the key's spelling kept.
    const Entry& old = sections_[*i].entries[*n];
    Edit(old.begin, old.end - old.begin, std::string(old.key) + "=" + std::string(value));
    return true;
  }
  // After the section's last entry, or its header; that line may be the last, with no line end.
  const Section& s = sections_[*i];
  const std::size_t end = s.entries.empty() ? s.end : s.entries.back().end;
  const std::size_t next = s.entries.empty() ? s.next : s.entries.back().next;
  Edit(next, 0, next == end ? "\r\n" + entry : entry);
  return true;
}

void Profile::Edit(std::size_t at, std::size_t erase, const std::string& insert) {
  if (text_.substr(at, erase) == insert) return;
  if (text_.data() != owned_.data()) owned_ = std::string(text_);  // a borrowed text, copied once
  owned_.replace(at, erase, insert);
  text_ = owned_;
  whole_ = owned_.size();
  modified_ = true;
  cursor_ = 0;
  sections_.clear();
  sectionIndex_.clear();
}

}  // namespace velmora
