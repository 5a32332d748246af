#pragma once
// The private-profile (INI) engine: the semantics of the Windows private-profile services, on a
// text held in memory. Editing splices the text, so every line a write does not change stays
// byte for byte. The text is parsed lazily and only as far as an operation needs, and each key
// is found through a hash index, so a whole listing with one look-up per key is linear.
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class Profile {
 public:
  // The buffers through which the class library's INI class reads.
  static constexpr std::size_t kValueBuffer = 2048;
  static constexpr std::size_t kKeyListBuffer = 16384;

  explicit Profile(std::string text = {});
  // A text the profile reads in place, and copies at its first write; it must outlive the reads.
  // The slack bytes after it may be read too, whatever they hold.
  struct Borrowed {
    std::string_view text;
    std::size_t slack = 0;
  };
  explicit Profile(Borrowed text);
  // A borrowed text that becomes readable a stretch at a time, as far as the reads need: for a
  // caller that unscrambles it on demand. Reads that need the whole text make all of it readable.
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
  // The names, each with the value that ReadView gives for it, in place. The listing of a
  // section with one look-up per name, in one pass.
  struct Listed {
    std::string_view name;
    std::optional<std::string_view> value;
  };
  std::vector<Listed> ReadSectionValues(std::string_view section,
                                        std::size_t bufferBytes = kKeyListBuffer,
                                        std::size_t bufferChars = kValueBuffer) const;
  // The same names in place, valid until the next write.
  std::vector<std::string_view> ReadSectionViews(std::string_view section,
                                                 std::size_t bufferBytes = kKeyListBuffer) const;

  // One name of a key listing with the value of its own line, as ReadView cuts a value. That is
  // the value ReadView gives for the name unless an earlier key has the same name; a name cut
  // short by the buffer has no line of its own (cut, and no value).
  struct ListedKey {
    std::string_view name;
    std::string_view value;
    bool cut = false;
  };
  // The names of a key listing one at a time, in one pass over the section's lines and with
  // nothing stored per line: for a caller that knows which names are new. Valid until the next
  // write.
  class KeyListing {
   public:
    bool Next(ListedKey& key);
    // Up to most names at once, into keys; how many. Fewer than most only at the listing's end.
    std::size_t Next(ListedKey* keys, std::size_t most);

   private:
    friend class Profile;
    KeyListing(const Profile& profile, std::size_t pos, std::size_t bufferBytes,
               std::size_t bufferChars)
        : profile_(profile),
          text_(profile.text_),
          pos_(pos),
          room_(bufferBytes),
          bufferChars_(bufferChars) {}
    const Profile& profile_;
    std::string_view text_;  // as far as readable when last looked
    std::size_t pos_;
    std::size_t room_;  // bytes of the buffer still free
    std::size_t bufferChars_;
    bool done_ = false;
  };
  KeyListing ListKeys(std::string_view section, std::size_t bufferBytes = kKeyListBuffer,
                      std::size_t bufferChars = kValueBuffer) const;

  // Stores value under key: in place when the key is there, else after the last entry of the
  // section, else in a new section at the end. False, and nothing changes, when the section or
  // key name is empty.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);

  std::string_view Text() const {
    Settle();
    Complete();
    return text_;
  }
  // The text's length, readable yet or not.
  std::size_t Size() const { return whole_; }
  // How far past a view that a read gave its bytes may be read, whatever they hold: for a caller
  // that scans them a block at a time.
  const char* ReadableEnd(std::string_view view) const {
    const char* end = text_.data() + whole_ + slack_;
    const bool inside = view.data() >= text_.data() && view.data() + view.size() <= end;
    return inside ? end : view.data() + view.size();
  }
  // The same text in up to three pieces, a pending edit not yet joined: for a caller that copies
  // the text anyway, which then spares the engine a copy of its own.
  std::array<std::string_view, 3> Pieces() const;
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
    std::uint32_t hash;      // set when the entry is indexed
  };
  // A write not yet applied: replace erase bytes at at by insert.
  struct Splice {
    std::size_t at = 0;
    std::size_t erase = 0;
    std::string insert;
  };
  struct Section {
    std::string_view name;
    std::size_t headerEnd;   // past the header's last byte before its line end
    std::size_t headerNext;  // the first byte after the header's line end
    std::vector<Entry> entries;
    // Open addressing over entries: slot holds entry index + 1, 0 when free; first key wins.
    std::vector<std::uint32_t> slots;
    std::size_t indexed = 0;
  };

  // Whether the parse has come to the end of the text, making more readable when it can.
  bool AtEnd() const {
    while (cursor_ >= text_.size()) {
      if (!Extend()) return true;
    }
    return false;
  }
  // Makes more of a text from a source readable; false when it all is.
  bool Extend() const;
  void Complete() const {
    while (Extend()) {
    }
  }
  void ParseLine() const;
  void Reset() const;
  // The first section named name (already trimmed), parsing as far as needed; null when none.
  const Section* FindSection(std::string_view name) const;
  std::size_t SectionIndex(std::string_view name) const;
  // Whether more entries of section i can still be parsed.
  bool Growing(std::size_t i) const { return i + 1 == sections_.size() && !AtEnd(); }
  const Entry* FindEntry(std::size_t sectionIndex, std::string_view key) const;
  static const Entry* Probe(const Section& section, std::uint32_t hash, std::string_view key);
  void Index(Section& section) const;
  // Applies a pending write; reads see the whole text.
  void Settle() const;
  // Records the write that replaces erase bytes at at by insert, unless it changes nothing.
  void Edit(std::size_t at, std::size_t erase, std::string insert);

  // A write is kept as a splice until something reads: a store that saves one record and then
  // copies the text to scramble it copies the file once, not twice. Reads settle it, hence
  // mutable, like the parse state.
  mutable std::string owned_;
  // The readable text: a borrowed one from a source only as far as made readable.
  mutable std::string_view text_;
  mutable Source* source_ = nullptr;  // none once the whole text is readable
  mutable std::size_t whole_ = 0;     // the whole text's length
  mutable std::size_t slack_ = 0;
  mutable bool pending_ = false;
  mutable Splice splice_;
  bool modified_ = false;
  mutable std::size_t cursor_ = 0;
  mutable std::deque<Section> sections_;
  mutable std::size_t lastSection_ = static_cast<std::size_t>(-1);
};

}  // namespace velmora
