/*
 * Pins how the INI engine reads, lists and edits text held in memory, without touching a file. Two
 * tables of cases cover single reads and single writes, each on a fresh Profile, and the separate
 * tests cover letter case, buffer limits, repeated writes and text that a source makes readable in
 * steps. Reads pass "nil" as the default where a missing entry must be told from an empty one.
 * Comparing Text() as a whole shows that reads change nothing and that a write leaves the other
 * lines byte for byte as they were.
 */
#include "ini/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

using Names = std::vector<std::string>;

// An expected "nil" means that nothing was found, while "" means that the key is there with an
// empty value. The text is a std::string so that it can hold a NUL; the other fields end at their
// first one.
struct ReadCase {
  const char* what;
  std::string text;
  const char* section;
  const char* key;
  const char* expected;
};

class ProfileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ProfileRead, FindsTheValueOrTheDefault) {
  const ReadCase& c = GetParam();
  Profile ini(c.text);
  EXPECT_EQ(ini.ReadString(c.section, c.key, "nil"), c.expected) << c.what;
  EXPECT_EQ(ini.Text(), c.text) << "a read leaves the text alone";
}

// The odd spelling of the second key matters: the "missing key" case asks for "height" and must
// not find it.
const std::string kSizes = "[formSize]\r\nwidth=976\r\nhieght=768\r\n";

// Some rows fix choices that are easy to break. A header name runs to the last bracket, so "[a]b]"
// opens "a]b". A line "[t" opens nothing, so the k=v after it still belongs to [s]. Only one
// matching pair of quotes goes, so ""x"" reads as "x" with its quotes. A repeated section is not
// merged with the first, so j=3 under [S] is not found. The NUL case gives its length, because a
// plain literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileRead,
    ::testing::Values(
        ReadCase{"plain entry", kSizes, "formSize", "width", "976"},
        ReadCase{"second entry", kSizes, "formSize", "hieght", "768"},
        ReadCase{"names ignore case", kSizes, "FORMSIZE", "WIDTH", "976"},
        ReadCase{"requested names are trimmed", kSizes, " formSize\t", "  width ", "976"},
        ReadCase{"missing key", kSizes, "formSize", "height", "nil"},
        ReadCase{"missing section", kSizes, "results", "width", "nil"},
        ReadCase{"empty text", "", "formSize", "width", "nil"},
        ReadCase{"empty key name", "[s]\r\n=v\r\n", "s", "", "nil"},
        ReadCase{"empty section name", "[]\r\nk=v\r\n", "", "k", "nil"},
        ReadCase{"key with empty value", "[s]\r\nk=\r\n", "s", "k", ""},
        ReadCase{"blanks around names and value", "[ s ]\r\n\t k \t=  v w \t\r\n", "s", "k", "v w"},
        ReadCase{"indented header", "  [s]  \r\nk=v\r\n", "s", "k", "v"},
        ReadCase{"name up to the last bracket", "[a]b]\r\nk=v\r\n", "a]b", "k", "v"},
        ReadCase{"text after the bracket", "[s] junk\r\nk=v\r\n", "s", "k", "v"},
        ReadCase{"header without bracket opens nothing", "[s]\r\n[t\r\nk=v\r\n", "s", "k", "v"},
        ReadCase{"value after the first equals sign", "[s]\r\na=b=c\r\n", "s", "a", "b=c"},
        ReadCase{"double quotes", "[s]\r\nk=\"q v\"\r\n", "s", "k", "q v"},
        ReadCase{"single quotes", "[s]\r\nk='q'\r\n", "s", "k", "q"},
        ReadCase{"one pair only", "[s]\r\nk=\"\"x\"\"\r\n", "s", "k", "\"x\""},
        ReadCase{"mixed quotes stay", "[s]\r\nk=\"x'\r\n", "s", "k", "\"x'"},
        ReadCase{"a lone quote stays", "[s]\r\nk=\"\r\n", "s", "k", "\""},
        ReadCase{"comment is not an entry", "[s]\r\n;k=v\r\n", "s", ";k", "nil"},
        ReadCase{"line without equals sign", "[s]\r\nk\r\n", "s", "k", "nil"},
        ReadCase{"entry before any section", "k=v\r\n[s]\r\n", "s", "k", "nil"},
        ReadCase{"first duplicate section wins", "[s]\r\nk=1\r\n[S]\r\nk=2\r\nj=3\r\n", "s", "j",
                 "nil"},
        ReadCase{"first duplicate key wins", "[s]\r\nk=1\r\nK=2\r\n", "s", "k", "1"},
        ReadCase{"LF line ends", "[s]\nk=v\nj=w\n", "s", "j", "w"},
        ReadCase{"CR line ends", "[s]\rk=v\rj=w\r", "s", "j", "w"},
        ReadCase{"no final line end", "[s]\r\nk=v", "s", "k", "v"},
        ReadCase{"Cyrillic names ignore case", "[\xD0\xC5\xC7]\r\n\xC8\xCC\xDF=\xFF\r\n",
                 "\xF0\xE5\xE7", "\xE8\xEC\xFF", "\xFF"},
        ReadCase{"bytes above 127 pass", "[s]\r\nk=\x80\xFE\xA0\r\n", "s", "k", "\x80\xFE\xA0"},
        ReadCase{"a NUL ends the value", std::string("[s]\r\nk=ab\0cd\r\n", 13), "s", "k", "ab"}));

// Each pair is tried as a section name and inside a key name, and in both directions, so a letter
// folded one way only would fail.
TEST(Profile, NamesMatchInTheCaseOfTheCodePage) {
  struct Pair {
    unsigned char stored, asked;
    bool same;
  };
  // The Latin and Cyrillic letters of Windows-1251 with their other case, and neighbours that
  // are no letters of each other.
  const Pair pairs[] = {
      {'A', 'a', true},   {'Z', 'z', true},    {'@', '`', false},   {'[', '{', false},
      {0xC0, 0xE0, true}, {0xDF, 0xFF, true},  {0x80, 0x90, true},  {0x81, 0x83, true},
      {0x8A, 0x9A, true}, {0x8C, 0x9C, true},  {0x8D, 0x9D, true},  {0x8E, 0x9E, true},
      {0x8F, 0x9F, true}, {0xA1, 0xA2, true},  {0xA3, 0xBC, true},  {0xA5, 0xB4, true},
      {0xA8, 0xB8, true}, {0xAA, 0xBA, true},  {0xAF, 0xBF, true},  {0xB2, 0xB3, true},
      {0xBD, 0xBE, true}, {0xBF, 0xDF, false}, {0x82, 0x92, false}, {0xA0, 0xB0, false}};
  for (const Pair& p : pairs) {
    // The single bytes are built by count and cast, because values such as 0xC0 do not fit a
    // signed char literal. Failures print the byte as a number, since the raw byte may not be
    // readable.
    const std::string stored(1, static_cast<char>(p.stored)), asked(1, static_cast<char>(p.asked));
    const std::string text = "[" + stored + "]\r\nk" + stored + "=v\r\n";
    Profile ini(text);
    const char* expected = p.same ? "v" : "nil";
    EXPECT_EQ(ini.ReadString(asked, "k" + asked, "nil"), expected) << int(p.stored);
    Profile back("[" + asked + "]\r\nk" + asked + "=v\r\n");
    EXPECT_EQ(back.ReadString(stored, "k" + stored, "nil"), expected) << int(p.stored);
    // A write replaces the key in place, its spelling kept, or adds a section of its own.
    ASSERT_TRUE(ini.WriteString(asked, "k" + asked, "w"));
    // For A and a the text becomes [A] with kA=w. For @ and ` the old text stays whole, and a
    // section [`] with its own key follows it.
    EXPECT_EQ(ini.Text(), p.same ? "[" + stored + "]\r\nk" + stored + "=w\r\n"
                                 : text + "[" + asked + "]\r\nk" + asked + "=w\r\n")
        << int(p.stored);
  }
}

// Leading spaces of a default survive, unlike those of a stored value, which is trimmed at both
// ends.
TEST(Profile, DefaultLosesTrailingSpacesOnly) {
  Profile ini("");
  EXPECT_EQ(ini.ReadString("s", "k", "  d e  "), "  d e");
  EXPECT_EQ(ini.ReadString("s", "k", ""), "");
}

// The size counts a closing NUL, so a size of 4 leaves three characters and a size of 1 leaves
// none. Without a size the limit is 2047 characters, and a default returned for a missing key is
// cut the same way.
TEST(Profile, ValueComesThroughTheBuffer) {
  const std::string value(3000, 'x');
  Profile ini("[s]\r\nk=" + value + "\r\n");
  EXPECT_EQ(ini.ReadString("s", "k", ""), std::string(2047, 'x'));
  EXPECT_EQ(ini.ReadString("s", "k", "", 4), "xxx");
  EXPECT_EQ(ini.ReadString("s", "k", "", 1), "");
  EXPECT_EQ(ini.ReadString("s", "j", std::string(3000, 'd')), std::string(2047, 'd'));
}

// Duplicate keys are listed as often as they occur, so 3 comes twice. Comments, lines without an
// equals sign and entries without a name are skipped, and the later [RESULTS] adds nothing.
TEST(Profile, ListsTheKeysOfTheFirstSectionInFileOrder) {
  Profile ini(
      "[results]\r\n3=a\r\n; comment\r\nno equals sign\r\n12=b\r\n=nameless\r\n3=dup\r\n"
      "[other]\r\nx=1\r\n[RESULTS]\r\n99=c\r\n");
  EXPECT_EQ(ini.ReadSection("results"), (Names{"3", "12", "3"}));
  EXPECT_EQ(ini.ReadSection("other"), (Names{"x"}));
  EXPECT_EQ(ini.ReadSection("missing"), Names{});
  EXPECT_EQ(ini.ReadSection(""), Names{});
  EXPECT_EQ(Profile("").ReadSection("results"), Names{});
}

TEST(Profile, KeyListingIsCutToTheBuffer) {
  Profile ini("[s]\r\nabc=1\r\ndefg=2\r\nhi=3\r\n");
  // "abc\0defg\0hi\0\0" takes 13 bytes.
  EXPECT_EQ(ini.ReadSection("s", 13), (Names{"abc", "defg", "hi"}));
  // A list that does not fit keeps its first size - 2 bytes and then gets two NULs. With 12 that
  // is ten bytes, "abc\0defg\0h", so the last name is cut to "h" rather than dropped.
  EXPECT_EQ(ini.ReadSection("s", 12), (Names{"abc", "defg", "h"}));
  EXPECT_EQ(ini.ReadSection("s", 11), (Names{"abc", "defg"}));
  // Eight bytes are kept, "abc\0defg", and the first closing NUL ends the name. That is why sizes
  // 10 and 11 give the same list, while 9 keeps seven bytes and cuts the name to "def".
  EXPECT_EQ(ini.ReadSection("s", 10), (Names{"abc", "defg"}));
  EXPECT_EQ(ini.ReadSection("s", 9), (Names{"abc", "def"}));
  EXPECT_EQ(ini.ReadSection("s", 6), (Names{"abc"}));
  EXPECT_EQ(ini.ReadSection("s", 5), (Names{"abc"}));
  EXPECT_EQ(ini.ReadSection("s", 3), (Names{"a"}));
  // Both bytes go to the closing NULs, so no name is left.
  EXPECT_EQ(ini.ReadSection("s", 2), Names{});
}

TEST(Profile, KeyListingStopsAtTheDefaultBuffer) {
  std::string text = "[s]\r\n";
  for (int i = 0; i < 4000; ++i) text += "k" + std::to_string(1000 + i) + "=v\r\n";
  Profile ini(text);
  const Names names = ini.ReadSection("s");
  // Six bytes a name; the list's final NUL must fit too.
  ASSERT_EQ(names.size(), (16384 - 1) / 6 + 1);
  // Of 16384 bytes, 16382 are kept for names. 2730 whole names take 16380 of them, the last being
  // k3729 at index 2729, and the two bytes left hold the "k3" of k3730.
  EXPECT_EQ(names[2729], "k3729");
  EXPECT_EQ(names.back(), "k3");
}

// A listed value is what a look-up by that name returns, not what stands on the name's own line.
// ABC=3 therefore lists "1", the value of abc, already without its quotes.
TEST(Profile, ListingWithValuesGivesWhatEachLookUpGives) {
  Profile ini("[s]\r\nabc=\"1\"\r\ndefg=2\r\nABC=3\r\na=4\r\n");
  const auto listed = ini.ReadSectionValues("s");
  ASSERT_EQ(listed.size(), 4u);
  for (const auto& entry : listed)
    EXPECT_EQ(entry.value, ini.ReadView("s", entry.name)) << entry.name;
  EXPECT_EQ(listed[2].name, "ABC");
  EXPECT_EQ(listed[2].value, "1");  // the first key of the name
  // "abc\0defg\0" take 9 of 12 bytes; one is left for "ABC" before the two NULs: the cut
  // name "A" is the later key "a".
  const auto cut = ini.ReadSectionValues("s", 12);
  ASSERT_EQ(cut.size(), 3u);
  EXPECT_EQ(cut[2].name, "A");
  EXPECT_EQ(cut[2].value, "4");
  EXPECT_TRUE(ini.ReadSectionValues("none").empty());
}

// Where before and after are equal, the write must also leave Modified() false.
struct WriteCase {
  const char* what;
  std::string before;
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

class ProfileWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ProfileWrite, EditsOnlyWhatItMust) {
  const WriteCase& c = GetParam();
  Profile ini(c.before);
  // True means that the names were accepted, not that the text changed: writing the same value
  // again succeeds as well.
  EXPECT_TRUE(ini.WriteString(c.section, c.key, c.value));
  EXPECT_EQ(ini.Text(), c.after) << c.what;
  EXPECT_EQ(ini.Modified(), c.before != c.after);
  // The value is written raw but read back trimmed, unquoted and cut, so " v " is stored with its
  // blanks and compares as "v". Comparing with the raw value would fail there.
  EXPECT_EQ(ini.ReadString(c.section, c.key, "nil"), Profile::ValueAsRead(c.value)) << c.what;
}

// An edited line is rebuilt as name=value: blanks around the stored name go, its spelling stays,
// and "; c" after a value is lost as part of that value. A new key goes right after the last entry
// of its section, before comments and blank lines that follow, or right after the header if there
// is no entry. A last line without a line end gets one before anything is added. Only the first
// section of a name counts, so b=3 is added there although a later [s] has b=2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileWrite,
    ::testing::Values(
        WriteCase{"new text", "", "formSize", "width", "976", "[formSize]\r\nwidth=976\r\n"},
        WriteCase{"second key", "[formSize]\r\nwidth=976\r\n", "formSize", "hieght", "768", kSizes},
        WriteCase{"in place, spelling kept", "[S]\r\n Width = 1 \r\nx=2\r\n", "s", "WIDTH", "5",
                  "[S]\r\nWidth=5\r\nx=2\r\n"},
        WriteCase{"same value", kSizes, "formSize", "width", "976", kSizes},
        WriteCase{"empty value", kSizes, "formSize", "width", "",
                  "[formSize]\r\nwidth=\r\nhieght=768\r\n"},
        WriteCase{"new section after the others", "[results]\r\n3=2;5^a\r\n", "formSize", "width",
                  "0", "[results]\r\n3=2;5^a\r\n[formSize]\r\nwidth=0\r\n"},
        WriteCase{"new key after the last entry of its section",
                  "[results]\r\n3=a\r\n; note\r\n\r\n[formSize]\r\nwidth=0\r\n", "results", "4",
                  "b", "[results]\r\n3=a\r\n4=b\r\n; note\r\n\r\n[formSize]\r\nwidth=0\r\n"},
        WriteCase{"new key in an empty section", "[results]\r\n[x]\r\n", "results", "1", "v",
                  "[results]\r\n1=v\r\n[x]\r\n"},
        WriteCase{"no final line end", "[s]\r\nk=v", "s", "j", "w", "[s]\r\nk=v\r\nj=w\r\n"},
        WriteCase{"header without line end", "[s]", "s", "j", "w", "[s]\r\nj=w\r\n"},
        WriteCase{"new section, no final line end", "; c", "s", "k", "v", "; c\r\n[s]\r\nk=v\r\n"},
        WriteCase{"first duplicate key", "[s]\r\nk=1\r\nk=2\r\n", "s", "k", "3",
                  "[s]\r\nk=3\r\nk=2\r\n"},
        WriteCase{"first duplicate section", "[s]\r\na=1\r\n[s]\r\nb=2\r\n", "s", "b", "3",
                  "[s]\r\na=1\r\nb=3\r\n[s]\r\nb=2\r\n"},
        WriteCase{"other line ends kept", "x\n[s]\rk=1\n\n", "s", "k", "2", "x\n[s]\rk=2\n\n"},
        WriteCase{"names written trimmed", "", " s ", " k ", " v ", "[s]\r\nk= v \r\n"},
        WriteCase{"unknown lines and their order stay",
                  "garbage\x01\r\n[s]\r\n#x\r\n k = 1 ; c\r\nline\r\n", "s", "k", "2",
                  "garbage\x01\r\n[s]\r\n#x\r\nk=2\r\nline\r\n"}));

// The value goes into the text unescaped, so its line breaks become real ones. Reading 1 gives
// only "a", and the rest is found as a section of its own.
TEST(Profile, RawLineBreaksInAValueOpenASection) {
  Profile ini("");
  ASSERT_TRUE(ini.WriteString("results", "1", "a\r\n[formSize]\r\nwidth=1"));
  EXPECT_EQ(ini.ReadString("results", "1", "nil"), "a");
  EXPECT_EQ(ini.ReadString("formSize", "width", "nil"), "1");
}

// The key " " is empty once trimmed, so it is refused like "". A refusal must leave both the text
// and the modified flag alone.
TEST(Profile, RefusesEmptyNames) {
  Profile ini(kSizes);
  EXPECT_FALSE(ini.WriteString("", "k", "v"));
  EXPECT_FALSE(ini.WriteString("s", " ", "v"));
  EXPECT_EQ(ini.Text(), kSizes);
  EXPECT_FALSE(ini.Modified());
}

// The look-ups run on the same object that took 501 writes, so they must follow a text that kept
// changing. Rewriting 250 has to happen in place: the list still has 500 names, in the order they
// were added.
TEST(Profile, ManyKeysReadBackAfterWrites) {
  Profile ini("");
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(ini.WriteString("s", std::to_string(i), "v"));
  ASSERT_TRUE(ini.WriteString("s", "250", "changed"));
  const Names names = ini.ReadSection("s");
  ASSERT_EQ(names.size(), 500u);
  for (int i = 0; i < 500; ++i) {
    EXPECT_EQ(names[i], std::to_string(i));
    EXPECT_EQ(ini.ReadString("s", std::to_string(i), "nil"), i == 250 ? "changed" : "v");
  }
}

// Makes the text readable a line at a time, as an unscrambling reader does a stretch at a time.
class LineByLine : public Profile::Source {
 public:
  // Keeps only a view, so the text must outlive this object.
  explicit LineByLine(std::string_view text) : text_(text) {}
  // Returns how many bytes are readable counted from the start of the text, not how many were
  // added. For "[s]\r\na=1\r\n" the calls give 5, then 10, and 10 again from then on. A text
  // without LF becomes readable in one call.
  std::size_t More() override {
    ++calls;
    const std::size_t lf = text_.find('\n', ready_);
    ready_ = lf == std::string_view::npos ? text_.size() : lf + 1;
    return ready_;
  }
  // Lets a test see how much of the text a read asked for.
  int calls = 0;

 private:
  std::string_view text_;
  // End of the readable part. It never moves back and stops at the size of the text.
  std::size_t ready_ = 0;
};

TEST(Profile, TextFromASourceReadsAsTheWholeText) {
  std::string lines = "[first]\r\na=1\r\n[results]\r\n";
  for (int i = 0; i < 200; ++i) lines += std::to_string(i) + "=v" + std::to_string(i) + "\r\n";
  lines += "[formSize]\nwidth=976\rhieght=768";  // LF alone, CR alone, no line end at the end
  for (const std::string& text : {lines, std::string("[s]\rk=v\r"), std::string()}) {
    // The same text given whole serves as the reference, so the test needs no table of expected
    // values.
    const Profile whole(text);
    LineByLine source(text);
    Profile ini(Profile::Borrowed{text}, source);
    // One Profile answers all the look-ups, so the later ones start from whatever the earlier ones
    // made readable. The section "none" is in no text, so that search has to cope with reaching
    // the end.
    for (const char* section : {"first", "results", "formSize", "s", "none"}) {
      EXPECT_EQ(ini.ReadSection(section), whole.ReadSection(section)) << section;
      for (const char* key : {"a", "0", "199", "width", "hieght", "k", "x"})
        EXPECT_EQ(ini.ReadString(section, key, "nil"), whole.ReadString(section, key, "nil"));
    }
    EXPECT_EQ(ini.Text(), text);
  }
  // A read near the top makes no more of the text readable than it needs.
  LineByLine source(lines);
  const Profile ini(Profile::Borrowed{lines}, source);
  EXPECT_EQ(ini.ReadString("first", "a", "nil"), "1");
  EXPECT_LT(source.calls, 5);
}

// The first read needs only the top of the text, so the write may begin before the source has made
// the rest readable. The new key must land after 2=b, and [formSize] must still follow it.
TEST(Profile, WriteOverATextFromASourceKeepsAllOfIt) {
  const std::string text = "[results]\r\n1=a\r\n2=b\r\n[formSize]\r\nwidth=1\r\n";
  LineByLine source(text);
  Profile ini(Profile::Borrowed{text}, source);
  EXPECT_EQ(ini.ReadString("results", "1", "nil"), "a");
  ASSERT_TRUE(ini.WriteString("results", "3", "c"));
  const std::string joined(ini.Text());
  EXPECT_EQ(joined, "[results]\r\n1=a\r\n2=b\r\n3=c\r\n[formSize]\r\nwidth=1\r\n");
  // Reading past the edit shows that look-ups work on the joined text after the write.
  EXPECT_EQ(ini.ReadString("formSize", "width", "nil"), "1");
}

// Blanks go before the quotes do, otherwise the quoted value would keep its quotes. Name ends at a
// NUL and then trims, and the explicit length of 5 is what carries the NUL and the "c" into the
// string.
TEST(Profile, ValueAsRead) {
  EXPECT_EQ(Profile::ValueAsRead("  \"2;5\" "), "2;5");
  EXPECT_EQ(Profile::ValueAsRead(std::string(3000, 'y')), std::string(2047, 'y'));
  EXPECT_EQ(Profile::Name(std::string(" ab\0c", 5)), "ab");
}

}  // namespace
}  // namespace velmora
