/*
 * Reads and edits INI text through views into one buffer. Look-ups try the index of what is
 * already parsed, then parse on line by line until the name turns up or the text ends; a text with
 * a source is made readable in the same steps. A write first makes the whole text readable, finds
 * its place with the same look-ups, then changes the buffer and throws all parse state away. Views
 * handed out earlier therefore end with a write that changes something.
 */
#include "ini/profile.h"

#include <algorithm>

namespace velmora {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// The backward search stops at first, so a text of blanks alone gives an empty view and the two
// ends never cross.
std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  const auto first = std::find_if_not(s.begin(), s.end(), blank);
  const auto last = std::find_if_not(s.rbegin(), std::make_reverse_iterator(first), blank);
  return std::string_view(first, last.base());
}

std::string_view CutAtNul(std::string_view s) {
  return s.substr(0, s.find('\0'));
}

// Removes one matching pair only: "'a'" in double quotes becomes 'a' with its single quotes, and a
// lone quote stays. Blanks inside the quotes are kept.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// One place is left for the closing NUL: 2048 gives at most 2047 characters. Size 0 is taken
// apart, since 0 - 1 would wrap to no limit at all.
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

// begin must not lie past the text. For "a=1\r\nb" from 0, end is 3 and next is 5. Only a last
// line without a line end has end equal to next, which WriteString relies on.
Line ScanLine(std::string_view text, std::size_t begin) {
  Line l;
  // CR LF, a CR alone and an LF alone each end a line.
  const std::size_t lf = std::min(text.find('\n', begin), text.size());
  l.end = std::min(text.substr(0, lf).find('\r', begin), lf);
  l.next = text.substr(l.end, 2) == "\r\n" ? l.end + 2 : std::min(l.end + 1, text.size());

  const std::string_view line = Trim(text.substr(begin, l.end - begin));
  if (line.empty() || line.front() == ';') return l;
  if (line.front() == '[') {
    // The last bracket closes the name, so "[a]b]" is the section "a]b"; what follows it is
    // ignored.
    const std::size_t close = line.rfind(']');
    if (close == npos) return l;
    l.kind = Line::kHeader;
    l.name = Profile::Name(line.substr(1, close - 1));
    return l;
  }
  // The first "=" divides: "a=b=c" is key "a" with value "b=c". "=x" gives an entry with an empty
  // name, which look-ups and listings pass over.
  const std::size_t eq = line.find('=');
  if (eq == npos) return l;
  l.kind = Line::kEntry;
  l.name = Profile::Name(line.substr(0, eq));
  l.value = Trim(line.substr(eq + 1));
  return l;
}

}  // namespace

// text_ views owned_, which works because owned_ is declared, and so built, before it. Copying is
// deleted for the same reason: a copy's view would point into the other object.
Profile::Profile(std::string text)
    : owned_(std::move(text)), text_(owned_), whole_(owned_.size()) {}

Profile::Profile(Borrowed text) : text_(text.text), whole_(text.text.size()) {}

Profile::Profile(Borrowed text, Source& source)
    : text_(text.text.data(), 0), source_(&source), whole_(text.text.size()) {
  // An empty text has no line to offer, so More() is never asked for one.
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
  // Only the length grows and the start stays put, so the views held by sections and entries
  // remain good.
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

// Entries go to the latest section, even one whose name is a repeat; the index keeps the first of
// that name, so look-ups never reach the later one. Entries before any header are dropped.
bool Profile::ParseLine() const {
  if (AtEnd()) return false;
  const std::size_t begin = cursor_;
  const Line line = ScanLine(text_, begin);
  cursor_ = line.next;
  if (line.kind == Line::kHeader) {
    sections_.push_back({line.name, line.end, line.next, {}, {}});
    sectionIndex_.Add(line.name, sections_.size() - 1);
  } else if (line.kind == Line::kEntry && !sections_.empty()) {
    Section& section = sections_.back();
    // The position is the size before the push, which is the index the new entry gets.
    const bool first = section.keys.Add(line.name, section.entries.size());
    section.entries.push_back({line.name, line.value, begin, line.end, line.next, first});
  }
  return true;
}

std::optional<std::size_t> Profile::FindSection(std::string_view name) const {
  if (const auto i = sectionIndex_.Find(name)) return i;
  // None of the sections parsed so far: the next of that name is the first.
  for (std::size_t seen = sections_.size(); ParseLine(); seen = sections_.size()) {
    if (sections_.size() > seen && SameName(sections_.back().name, name))
      return sections_.size() - 1;
  }
  return std::nullopt;
}

std::optional<std::size_t> Profile::FindEntry(std::size_t i, std::string_view key) const {
  if (const auto n = sections_[i].keys.Find(key)) return n;
  // None of the entries parsed so far: the next of that name is the first.
  const std::vector<Entry>& entries = sections_[i].entries;
  for (std::size_t seen = entries.size(); Growing(i); seen = entries.size()) {
    ParseLine();
    if (entries.size() > seen && SameName(entries.back().key, key)) return entries.size() - 1;
  }
  return std::nullopt;
}

// The pointer lasts only until another entry is parsed into the section, which may move the
// entries.
const Profile::Entry* Profile::EntryAt(std::size_t i, std::size_t n) const {
  while (n >= sections_[i].entries.size() && Growing(i)) ParseLine();
  return n < sections_[i].entries.size() ? &sections_[i].entries[n] : nullptr;
}

std::optional<std::string_view> Profile::ValueIn(std::size_t i, std::string_view key,
                                                 std::size_t bufferChars) const {
  key = Name(key);
  const auto n = key.empty() ? std::nullopt : FindEntry(i, key);
  if (!n) return std::nullopt;
  return ReadValue(sections_[i].entries[*n], bufferChars);
}

std::string_view Profile::ReadValue(const Entry& entry, std::size_t bufferChars) {
  // The quotes go before the cut at a NUL, or the closing quote could be lost and the opening one
  // left in. ValueAsRead keeps the same order.
  return CutToBuffer(CutAtNul(Unquote(entry.value)), bufferChars);
}

std::optional<std::string_view> Profile::ReadView(std::string_view section, std::string_view key,
                                                  std::size_t bufferChars) const {
  section = Name(section);
  const auto i = section.empty() ? std::nullopt : FindSection(section);
  if (!i) return std::nullopt;
  return ValueIn(*i, key, bufferChars);
}

std::string Profile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue, std::size_t bufferChars) const {
  // A key that is present with an empty value gives "", not the default.
  if (const auto value = ReadView(section, key, bufferChars)) return std::string(*value);
  defaultValue = CutAtNul(defaultValue);
  // For a default of spaces alone the search gives npos, and npos + 1 is 0, which leaves nothing.
  defaultValue = defaultValue.substr(0, defaultValue.find_last_not_of(' ') + 1);
  return std::string(CutToBuffer(defaultValue, bufferChars));
}

std::vector<Profile::ListedEntry> Profile::ListEntries(std::string_view section,
                                                       std::size_t bufferBytes,
                                                       std::size_t& i) const {
  std::vector<ListedEntry> listed;
  section = Name(section);
  const auto found = section.empty() ? std::nullopt : FindSection(section);
  // The list must end in two NULs: a buffer of fewer than two bytes lists nothing.
  if (!found || bufferBytes < 2) return listed;
  i = *found;
  std::size_t room = bufferBytes;  // bytes of the buffer still free
  for (std::size_t n = 0; const Entry* entry = EntryAt(i, n); ++n) {
    const std::string_view name = entry->key;
    if (name.empty()) continue;
    // A name needs its own NUL and the final one. With 6 bytes and the names "ab" and "cd", "ab"
    // leaves 3; "cd" would need 4, so "c" is listed and the listing ends.
    if (name.size() + 2 <= room) {
      listed.push_back({n, name});
      room -= name.size() + 1;
      continue;
    }
    // Whatever fits of this name is the last one, before the two final NULs.
    if (room > 2) listed.push_back({n, name.substr(0, room - 2)});
    break;
  }
  return listed;
}

std::vector<std::string_view> Profile::ReadSectionViews(std::string_view section,
                                                        std::size_t bufferBytes) const {
  std::size_t i = 0;
  std::vector<std::string_view> names;
  for (const ListedEntry& listed : ListEntries(section, bufferBytes, i))
    names.push_back(listed.name);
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
  // Stays 0 when nothing is found, but the list is then empty and no section is touched.
  std::size_t i = 0;
  const std::vector<ListedEntry> entries = ListEntries(section, bufferBytes, i);
  std::vector<Listed> values;
  values.reserve(entries.size());
  for (const ListedEntry& listed : entries) {
    const Entry& entry = sections_[i].entries[listed.entry];
    // The first key of its name, listed whole, is the one a look-up of the name finds.
    if (entry.first && listed.name.size() == entry.key.size())
      values.push_back({listed.name, ReadValue(entry, bufferChars)});
    else
      values.push_back({listed.name, ValueIn(i, listed.name, bufferChars)});
  }
  return values;
}

bool Profile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  section = Name(section);
  key = Name(key);
  if (section.empty() || key.empty()) return false;
  // Offsets below count in the whole text, and Edit copies only what is readable, so everything
  // must be readable first.
  const std::string_view text = Text();
  const std::string entry = std::string(key) + "=" + std::string(value) + "\r\n";

  const auto i = FindSection(section);
  if (!i) {
    // A last line without a line end would otherwise run into the new header.
    const bool open = !text.empty() && text.back() != '\n' && text.back() != '\r';
    Edit(text.size(), 0, (open ? "\r\n[" : "[") + std::string(section) + "]\r\n" + entry);
    return true;
  }
  if (const auto n = FindEntry(*i, key)) {
    // Replaced in place, the key's spelling kept.
    const Entry& old = sections_[*i].entries[*n];
    // Only the line up to its line end is replaced, so that stays as it was, while blanks around
    // the name go: "  Key = 1" becomes "Key=2".
    Edit(old.begin, old.end - old.begin, std::string(old.key) + "=" + std::string(value));
    return true;
  }
  // After the section's last entry, or its header; that line may be the last, with no line end.
  const Section& s = sections_[*i];
  const std::size_t end = s.entries.empty() ? s.end : s.entries.back().end;
  const std::size_t next = s.entries.empty() ? s.next : s.entries.back().next;
  // Comments and blank lines after the last entry stay below the new one.
  Edit(next, 0, next == end ? "\r\n" + entry : entry);
  return true;
}

void Profile::Edit(std::size_t at, std::size_t erase, const std::string& insert) {
  // Writing the same text again leaves Modified() as it was and earlier views good.
  if (text_.substr(at, erase) == insert) return;
  if (text_.data() != owned_.data()) owned_ = std::string(text_);  // a borrowed text, copied once
  owned_.replace(at, erase, insert);
  // The replacement may have moved the buffer, so the view is taken anew; sections and index still
  // point into the old bytes and must go too.
  text_ = owned_;
  whole_ = owned_.size();
  modified_ = true;
  cursor_ = 0;
  sections_.clear();
  sectionIndex_ = NameIndex();
}

}  // namespace velmora
