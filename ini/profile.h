#pragma once
// The private-profile (INI) engine: the semantics of the Windows private-profile services, on a
// text held in memory. A write edits the text where the services would, so every line it does
// not change stays byte for byte. The text is parsed once, line by line and only as far as a
// read needs, and sections and keys are found through an index, so a whole listing with one
// look-up per key is linear.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ini/name_index.h"

namespace velmora {

class Profile {
 public:
  // The buffers through which the class library's INI class reads.
  static constexpr std::size_t kValueBuffer = 2048;
  static constexpr std::size_t kKeyListBuffer = 16384;

  explicit Profile(std::string text = {});
  // A text the profile reads in place, and copies at its first write; it must outlive the
  // profile.
  struct Borrowed {
    std::string_view text;
  };
  explicit Profile(Borrowed text);
  // A borrowed text that becomes readable a stretch at a time, as far as the reads need: for a
  // caller that unscrambles it on demand.
  class Source {
   public:
    virtual ~Source() = default;
    // Makes at least one more line readable. Gives the readable length: the text's length, or
    // a length just past an LF.
    virtual std::size_t More() = 0;
  };
  // Nothing of text is readable yet; source must outlive the profile.
  Profile(Borrowed text, Source& source);
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  // The value of key in the first section named section (names compare case-insensitively,
  // trimmed of blanks), or the default less its trailing spaces; at most bufferChars - 1
  // characters come back.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue,
                         std::size_t bufferChars = kValueBuffer) const;
  // The same value in place, valid until the next write; none where the default would apply.
  std::optional<std::string_view> ReadView(std::string_view section, std::string_view key,
                                           std::size_t bufferChars = kValueBuffer) const;

  // The key names of the first section named section, in file order, as they come through a
  // buffer of bufferBytes (each name followed by a NUL, the list by one more): names that do not
  // fit are dropped and the last one may be cut.
  std::vector<std::string> ReadSection(std::string_view section,
                                       std::size_t bufferBytes = kKeyListBuffer) const;
  // The same names in place, valid until the next write.
  std::vector<std::string_view> ReadSectionViews(std::string_view section,
                                                 std::size_t bufferBytes = kKeyListBuffer) const;
  // The names, each with the value that ReadView gives for it, in one pass.
  struct Listed {
    std::string_view name;
    std::optional<std::string_view> value;
  };
  std::vector<Listed> ReadSectionValues(std::string_view section,
                                        std::size_t bufferBytes = kKeyListBuffer,
                                        std::size_t bufferChars = kValueBuffer) const;

  // Stores value under key: in place when the key is there, else after the last entry of the
  // section, else in a new section at the end. False, and nothing changes, when the section or
  // key name is empty.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

  // The whole text.
  std::string_view Text() const;
  // Whether any write changed the text given to the constructor.
  bool Modified() const { return modified_; }

  // What a value written raw reads back as: trimmed, unquoted, cut at a NUL and to the buffer.
  static std::string ValueAsRead(std::string_view raw, std::size_t bufferChars = kValueBuffer);
  // A name as the services take it: trimmed of blanks and cut at a NUL.
  static std::string_view Name(std::string_view name);

 private:
  struct Entry {
    std::string_view key;
    std::string_view value;  // trimmed, quotes not yet removed
    std::size_t begin;       // the line's first byte
    std::size_t end;         // past the line's last byte before its line end
    std::size_t next;        // the next line's first byte
    bool first;              // whether no key of the same name comes before it
  };
  struct Section {
    std::string_view name;
    std::size_t end;   // past the header's last byte before its line end
    std::size_t next;  // the first byte after the header's line end
    std::vector<Entry> entries;
    NameIndex keys;
  };

  // Makes more of a text from a source readable; false when it all is.
  bool Extend() const;
  // Parses one more line, making more of the text readable when it must; false at the end.
  bool ParseLine() const;
  // Whether section i may still gain entries from lines not parsed yet.
  bool Growing(std::size_t i) const { return i + 1 == sections_.size() && !AtEnd(); }
  bool AtEnd() const;
  // The first section named name (already trimmed), parsing as far as needed.
  std::optional<std::size_t> FindSection(std::string_view name) const;
  // The first entry named key in section i, parsing as far as needed.
  std::optional<std::size_t> FindEntry(std::size_t i, std::string_view key) const;
  // An entry of a key listing, with its name as listed: cut short where the buffer ends.
  struct ListedEntry {
    std::size_t entry;
    std::string_view name;
  };
  // The entries of the first section named section that a listing through bufferBytes shows;
  // i is set to the section's number.
  std::vector<ListedEntry> ListEntries(std::string_view section, std::size_t bufferBytes,
                                       std::size_t& i) const;
  // The entry's value as a read gives it.
  static std::string_view ReadValue(const Entry& entry, std::size_t bufferChars);
  // The value of key in section i, as ReadView gives it.
  std::optional<std::string_view> ValueIn(std::size_t i, std::string_view key,
                                          std::size_t bufferChars) const;
  // Entry n of section i, parsing as far as needed; null past the section's last one.
  const Entry* EntryAt(std::size_t i, std::size_t n) const;
  // Replaces erase bytes at at by insert in the whole text, and parses afresh.
  void Edit(std::size_t at, std::size_t erase, const std::string& insert);

  std::string owned_;
  // The readable text: the owned one, or a borrowed one as far as its source made it readable.
  // Reads parse it as they go, hence mutable, like the parse state.
  mutable std::string_view text_;
  mutable Source* source_ = nullptr;  // none once the whole text is readable
  std::size_t whole_ = 0;             // the whole text's length
  bool modified_ = false;
  mutable std::size_t cursor_ = 0;  // the first byte not parsed
  mutable std::deque<Section> sections_;
  mutable NameIndex sectionIndex_;
};

}  // namespace velmora
