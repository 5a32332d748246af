/*
 * Runs the settings store against a real data\res.cfg in a temporary folder. A typical test plants
 * a file, scrambled or raw, calls the store with kPath and kKey, and then compares the reply, the
 * unscrambled text, the raw bytes and the permission bits. Paths are relative, so the Store tests
 * count on starting in an empty current folder. The ExtractField tests work on strings alone.
 */
#include "store/write_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/store/settings_file.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::kKey;
using testing::kNative;
using testing::kPath;
using testing::PlainText;
using testing::Plant;
using testing::RawBytes;
using testing::ReadOnlyOnly;

// The store reads and writes the key spelled "hieght", so the spelling here has to match it letter
// for letter.
const std::string kSizes = "[formSize]\r\nwidth=976\r\nhieght=768\r\n";

struct FieldCase {
  std::int32_t n;
  const char* text;
  const char* expected;
};

TEST(ExtractField, CountsFieldsFromOne) {
  // A delimiter at either end or next to another one bounds an empty field, and a number below 1
  // or past the last field gives an empty string too. So "a;b;" has the fields a, b and an empty
  // third, and asking for a fourth looks the same. In "x^y;z" the caret is not in the set and
  // stays part of field 1.
  const FieldCase cases[] = {{1, "a;b", "a"},  {2, "a;b", "b"}, {3, "a;b", ""},    {2, "a;;b", ""},
                             {3, "a;;b", "b"}, {1, ";a", ""},   {1, "abc", "abc"}, {0, "a;b", ""},
                             {-1, "a;b", ""},  {1, "", ""},     {5, "", ""},       {2, "a;b;", "b"},
                             {3, "a;b;", ""},  {4, "a;b;", ""}, {2, "x^y;z", "z"}};
  for (const auto& c : cases)
    EXPECT_EQ(ExtractField(c.n, c.text, CharSet{';'}), c.expected) << c.n << " of " << c.text;
}

TEST(ExtractField, AnyByteMayDelimit) {
  CharSet set{';', '^'};
  set.Add('\0');
  // This byte is negative where char is signed, so it checks that the set treats its members as
  // bytes.
  set.Add('\xFF');
  // The length is given because the NUL inside would otherwise end the string. The nine bytes hold
  // five fields, a to e, each parted by a different delimiter.
  const std::string text(
      "a^b;c\0d\xFF"
      "e",
      9);
  EXPECT_EQ(ExtractField(2, text, set), "b");
  EXPECT_EQ(ExtractField(4, text, set), "d");
  EXPECT_EQ(ExtractField(5, text, set), "e");
  // With no delimiters the whole text is field 1.
  EXPECT_EQ(ExtractField(1, "a^b", CharSet{}), "a^b");
}

class Store : public ::testing::Test {
 protected:
  testing::TempDir dir_;
};

TEST_F(Store, NoFileReadsNilAndStaysMissing) {
  std::filesystem::create_directory("data");
  // A missing size reads as "nil" while a missing listing reads as an empty string. Reading must
  // not create the file as a side effect.
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "nil");
  EXPECT_EQ(ReadFormSize("hieght", kPath, kKey), "nil");
  EXPECT_EQ(ReadResults(kPath, kKey), "");
  EXPECT_TRUE(std::filesystem::is_empty("data"));
}

TEST_F(Store, NoFolderReadsNilAndCreatesNothing) {
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "nil");
  EXPECT_EQ(ReadResults(kPath, kKey), "");
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(Store, NoFolderRefusesWrites) {
  for (auto write : {+[] { WriteFormSize("976", "768", kPath, kKey); },
                     +[] { SaveResult("3;1;5", kPath, kKey); }}) {
    try {
      write();
      ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
      EXPECT_STREQ(e.what(), "Unable to write to data\\res.cfg");
    }
  }
  // The refused write must not have created the folder either.
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(Store, FirstWriteCreatesAScrambledReadOnlyFile) {
  std::filesystem::create_directory("data");
  WriteFormSize("976", "768", kPath, kKey);
  EXPECT_TRUE(ReadOnlyOnly());
  const std::string raw = RawBytes();
  // Must stop the test on a mismatch, since the loop below uses positions in raw to index kSizes.
  ASSERT_EQ(raw.size(), kSizes.size());
  // Works out the scrambling independently of the Xor helper: byte i is combined with key byte i %
  // 20, so byte 20 starts the key again. The 20 is the length of kKey and has to change with it.
  for (std::size_t i = 0; i < raw.size(); ++i)
    EXPECT_EQ(static_cast<char>(raw[i] ^ kKey[i % 20]), kSizes[i]) << i;
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "976");
  EXPECT_EQ(ReadFormSize("hieght", kPath, kKey), "768");
  // Only the settings file: no lock or temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("data"), {}), 1);
}

TEST_F(Store, ZeroSizeReadsBack) {
  std::filesystem::create_directory("data");
  WriteFormSize("0", "0", kPath, kKey);
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "0");
}

TEST_F(Store, EmptyEntryIsNotNil) {
  // An entry that is present without a value reads as an empty string; only an absent one reads as
  // "nil".
  Plant("[formSize]\r\nwidth=\r\n");
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "");
  EXPECT_EQ(ReadFormSize("hieght", kPath, kKey), "nil");
}

TEST_F(Store, SizesGoAfterTheResults) {
  const std::string results = "[results]\r\n3=2;5^a;7^b\r\n12=1;40\r\n";
  Plant(results);
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "nil");
  WriteFormSize("756", "600", kPath, kKey);
  // A new section goes to the end and leaves the text before it unchanged.
  EXPECT_EQ(PlainText(), results + "[formSize]\r\nwidth=756\r\nhieght=600\r\n");
  EXPECT_EQ(ReadResults(kPath, kKey), "3^1-5;3^2-7;12^1-40;");
}

TEST_F(Store, SizesReplacedInPlaceAndTheRestKept) {
  // The two sizes stand in the opposite order to the one the store writes, with an unknown key
  // between them, so rewriting the section as a block would show.
  const std::string before =
      "; made by hand\r\n[formSize]\r\nhieght=1\r\nextra=x\r\nwidth=2\r\n\r\n[results]\r\n3=0\r\n";
  Plant(before);
  WriteFormSize("976", "768", kPath, kKey);
  EXPECT_EQ(PlainText(),
            "; made by hand\r\n[formSize]\r\nhieght=768\r\nextra=x\r\nwidth=976\r\n\r\n"
            "[results]\r\n3=0\r\n");
  EXPECT_TRUE(ReadOnlyOnly());
}

TEST_F(Store, EveryAccessEndsReadOnly) {
  Plant(kSizes);
  // Clears the attribute first, so that the check after the read proves the read itself put it
  // back. The listing gets the same treatment below.
  files::SetFileAttributes(kPath, files::kAttrNormal);
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "976");
  EXPECT_TRUE(ReadOnlyOnly());
  files::SetFileAttributes(kPath, files::kAttrNormal);
  EXPECT_EQ(ReadResults(kPath, kKey), "");
  EXPECT_TRUE(ReadOnlyOnly());
  EXPECT_EQ(PlainText(), kSizes);
}

TEST_F(Store, LongValueReadsCut) {
  // A value read stops at 2047 characters and drops the rest without an error.
  Plant("[formSize]\r\nwidth=" + std::string(3000, '9') + "\r\n");
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), std::string(2047, '9'));
}

TEST_F(Store, OtherKeyReadsDefaultsAndKeepsTheBytes) {
  // Unscrambled with kKey this text shows no known section, so reads answer as if there were no
  // file.
  Plant(testing::Xor(kSizes, "another key"));
  const std::string before = RawBytes();
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "nil");
  EXPECT_EQ(ReadResults(kPath, kKey), "");
  EXPECT_EQ(RawBytes(), before);
  EXPECT_TRUE(ReadOnlyOnly());
}

TEST_F(Store, PlainTextAtRestReadsNilAndStays) {
  // PlantBytes leaves out the scrambling that Plant does, so here the readable text itself is at
  // rest.
  testing::PlantBytes(kSizes);
  files::SetFileAttributes(kPath, files::kAttrNormal);
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "nil");
  EXPECT_EQ(RawBytes(), kSizes);
  EXPECT_TRUE(ReadOnlyOnly());
}

TEST_F(Store, WritingOverForeignBytesKeepsThem) {
  // As with the in-place cycle, the foreign bytes come back as they were, the new section after.
  const std::string foreign = testing::Xor(kSizes, "another key");
  testing::PlantBytes(foreign);
  SaveResult("1;1;5", kPath, kKey);
  const std::string raw = RawBytes();
  ASSERT_GT(raw.size(), foreign.size());
  // Holds because XOR with the same key byte undoes itself: unscrambling and scrambling again at
  // an unchanged position gives back the same byte, whatever it was.
  EXPECT_EQ(raw.substr(0, foreign.size()), foreign);
  EXPECT_EQ(ReadResults(kPath, kKey), "1^1-5;");
}

TEST_F(Store, SavedRecordsKeepTheirValueAndPlace) {
  std::filesystem::create_directory("data");
  // The part before the first ";" becomes the key and the rest the value, so "3;2;5^a;7^b" is
  // stored as 3=2;5^a;7^b. Both "4;" and "5" leave an empty value.
  SaveResult("3;2;5^a;7^b", kPath, kKey);
  EXPECT_EQ(PlainText(), "[results]\r\n3=2;5^a;7^b\r\n");
  SaveResult("4;", kPath, kKey);
  SaveResult("5", kPath, kKey);
  EXPECT_EQ(PlainText(), "[results]\r\n3=2;5^a;7^b\r\n4=\r\n5=\r\n");
  SaveResult("3;1;9", kPath, kKey);
  EXPECT_EQ(PlainText(), "[results]\r\n3=1;9\r\n4=\r\n5=\r\n");
  // Records 4 and 5 are in the file but add nothing here, because an empty value counts as 0
  // entries.
  EXPECT_EQ(ReadResults(kPath, kKey), "3^1-9;");
  SaveResult("-2;1;n", kPath, kKey);
  EXPECT_EQ(ReadResults(kPath, kKey), "3^1-9;-2^1-n;");
  EXPECT_TRUE(ReadOnlyOnly());
}

struct ListingCase {
  const char* what;
  std::string section;
  const char* reply;
};

// Joining the fixture with the parameter interface gives each case a temporary folder of its own,
// while the plain Store tests stay without parameters.
class Listing : public Store, public ::testing::WithParamInterface<ListingCase> {};

TEST_P(Listing, RepliesWithTheHeads) {
  // The leading section turns the "no section" case into a file without results, not an empty one.
  Plant("[formSize]\r\nwidth=0\r\n" + GetParam().section);
  EXPECT_EQ(ReadResults(kPath, kKey), GetParam().reply) << GetParam().what;
}

// Each name is read as a number and its value is then looked up under the plain form of that
// number. So 03=1;5 alone looks for "3", finds nothing and lists nothing; with 3=1;6 added, both
// names lead to that line and it is listed twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, Listing,
    ::testing::Values(
        ListingCase{"example", "[results]\r\n3=2;5^a;7^b\r\n12=1;40\r\n", "3^1-5;3^2-7;12^1-40;"},
        ListingCase{"no section", "", ""}, ListingCase{"empty section", "[results]\r\n", ""},
        ListingCase{"count 0", "[results]\r\n1=0\r\n", ""},
        ListingCase{"empty value", "[results]\r\n1=\r\n", ""},
        ListingCase{"negative count", "[results]\r\n1=-3;a;b\r\n", ""},
        ListingCase{"missing entry", "[results]\r\n1=2;5\r\n", "1^1-5;1^2-;"},
        ListingCase{"head only", "[results]\r\n1=1;x^y^z\r\n", "1^1-x;"},
        ListingCase{"entries beyond the count", "[results]\r\n1=1;5;6\r\n", "1^1-5;"},
        ListingCase{"empty entries", "[results]\r\n1=3;;^r;\r\n", "1^1-;1^2-;1^3-;"},
        ListingCase{"hex count", "[results]\r\n7=$2;a;b\r\n", "7^1-a;7^2-b;"},
        ListingCase{"key not in plain form", "[results]\r\n03=1;5\r\n", ""},
        ListingCase{"key looked up in plain form", "[results]\r\n03=1;5\r\n3=1;6\r\n",
                    "3^1-6;3^1-6;"},
        ListingCase{"quoted value", "[results]\r\n1=\"1;q\"\r\n", "1^1-q;"},
        ListingCase{"blanks and case", "[ RESULTS ]\r\n 8 = 1;h \r\n", "8^1-h;"},
        ListingCase{"comments skipped", "[results]\r\n;1=1;c\r\n2=1;d\r\n", "2^1-d;"}));

TEST_F(Store, LongValueIsReadCut) {
  // The count takes 4 characters and each entry 2, so 2047 - 4 = 2043 leaves room for 1021 entries
  // and one ";" more. The last whole entry has k = 1020, hence the 0 in its head.
  std::string value = "2000";
  for (int k = 0; k < 2000; ++k) value += ";" + std::to_string(k % 10);
  Plant("[results]\r\n1=" + value + "\r\n");
  const std::string reply = ReadResults(kPath, kKey);
  // 2047 characters hold the count, 1021 whole entries and a ";" before a missing one.
  EXPECT_NE(reply.find("1^1021-0;1^1022-;"), std::string::npos);
  // The count survives the cut, so the listing still runs to 2000, with empty heads for the
  // entries lost.
  EXPECT_NE(reply.find("1^2000-;"), std::string::npos);
}

TEST_F(Store, EntryCountIsCapped) {
  // Covers a count far above the cap, one just above it and the cap itself: all three must stop at
  // 2047.
  Plant("[results]\r\n1=99999;a\r\n2=2048\r\n3=2047\r\n");
  const std::string reply = ReadResults(kPath, kKey);
  EXPECT_NE(reply.find("1^1-a;1^2-;"), std::string::npos);
  for (const char* n : {"1", "2", "3"}) {
    EXPECT_NE(reply.find(std::string(n) + "^2047-;"), std::string::npos) << n;
    EXPECT_EQ(reply.find(std::string(n) + "^2048-"), std::string::npos) << n;
  }
}

TEST_F(Store, ListingStopsAtTheKeyBuffer) {
  std::string text = "[results]\r\n";
  for (int i = 10000; i < 14000; ++i) text += std::to_string(i) + "=1;x\r\n";
  Plant(text);
  const std::string reply = ReadResults(kPath, kKey);
  // Six bytes a name in 16,384: 2,730 whole names, then "12", cut from the next one, which
  // names no record.
  EXPECT_TRUE(reply.starts_with("10000^1-x;10001^1-x;"));
  // 2,730 names starting at 10000 end with 12729. They fill 16,380 bytes; of the 4 left, two go to
  // the NULs that close the list.
  EXPECT_TRUE(reply.ends_with(";12729^1-x;"));
  EXPECT_EQ(reply.size(), 2730 * std::string("10000^1-x;").size());
}

TEST_F(Store, LargeFileReadsAsAWhole) {
  // Several read steps: a key looked up far ahead, a long stretch with CR alone and the sizes at
  // the very end, with no line end after them.
  std::string text = "[results]\r\n07=1;early\r\n";
  for (int i = 10; i < 9000; ++i)
    text += std::to_string(i) + "=2;a" + std::to_string(i) + "^r;b\r\n";
  // A CR ends a line but is not the LF at which the store's reader cuts its stretches, so no cut
  // can fall within this run of comments.
  for (int i = 0; i < 8000; ++i) text += "; a comment line ended by a CR alone\r";
  text += "\n7=1;late\r\n[formSize]\r\nwidth=976\r\nhieght=768";
  // Keeps the text larger than several read steps if the loops above are ever shortened.
  ASSERT_GT(text.size(), 400000u);
  Plant(text);
  // Built from the complete text at once, this serves as the reference for the file read in steps.
  const Profile whole(text);
  EXPECT_EQ(ReadResults(kPath, kKey), ListResults(whole));
  // The first name, 07, is looked up as 7, and that line stands only near the end, so the answer
  // must be "late" and not "early".
  EXPECT_TRUE(ReadResults(kPath, kKey).starts_with("7^1-late;10^1-a10;10^2-b;"));
  EXPECT_EQ(ReadFormSize("hieght", kPath, kKey), "768");
  EXPECT_EQ(ReadSettingsText(kPath, kKey), text);
  EXPECT_EQ(PlainText(), text);
}

struct BadListing {
  std::string section;
  const char* message;
};

TEST_F(Store, UnreadableRecordFailsTheWholeListing) {
  // A good first line does not help: one bad name or count gives an error in place of a partial
  // reply. In "1= ;a" the blank is trimmed from the value, which leaves an empty first field and
  // so the message with ''.
  const BadListing cases[] = {
      {"[results]\r\n1=1;a\r\nabc=1;b\r\n", "'abc' is not a valid integer value"},
      {"[results]\r\n1=1;a\r\n2=x;b\r\n", "'x' is not a valid integer value"},
      {"[results]\r\n99999999999=1;a\r\n", "'99999999999' is not a valid integer value"},
      {"[results]\r\n1= ;a\r\n", "'' is not a valid integer value"}};
  for (const auto& c : cases) {
    Plant(c.section);
    const std::string before = RawBytes();
    try {
      ReadResults(kPath, kKey);
      ADD_FAILURE() << "no error for " << c.section;
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    // The failure must not skip the clean-up: the bytes are unchanged and the file is read-only
    // again.
    EXPECT_EQ(RawBytes(), before);
    EXPECT_TRUE(ReadOnlyOnly());
  }
}

struct Refusal {
  std::string record;
  const char* message;
};

TEST_F(Store, RecordsTheListingCouldNotReadAreRefused) {
  const std::string before = "[results]\r\n1=1;a\r\n";
  Plant(before);
  // A record is refused when the listing would later fail on it or miss it. A name such as 03
  // would be looked up as 3 and not found, and the quotes around "x;1" would be dropped on
  // reading, leaving x as the count.
  const Refusal cases[] = {
      {"abc;1;2", "'abc' is not a valid integer value"},
      {";1;2", "'' is not a valid integer value"},
      {"4294967296;1", "'4294967296' is not a valid integer value"},
      {"3;x;1", "'x' is not a valid integer value"},
      {"3; ;1", "'' is not a valid integer value"},
      {"3;\"x;1\"", "'x' is not a valid integer value"},
      {"03;1;5", "'03' is not a record number in plain decimal form"},
      {"+3;1;5", "'+3' is not a record number in plain decimal form"},
      {"$3;1;5", "'$3' is not a record number in plain decimal form"},
      {"-0;1;5", "'-0' is not a record number in plain decimal form"},
      {"3;1;a\r\n[formSize]", "A result record must not hold a line break or a NUL character"},
      {"3\n;1;a", "A result record must not hold a line break or a NUL character"},
      {"3;1;a\rb", "A result record must not hold a line break or a NUL character"},
      {std::string("3;1;a\0b", 7), "A result record must not hold a line break or a NUL character"},
  };
  for (const auto& c : cases) {
    try {
      SaveResult(c.record, kPath, kKey);
      ADD_FAILURE() << "stored " << c.record;
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), c.message) << c.record;
    }
  }
  // The refusals must come before anything is written, so the planted text is still complete.
  EXPECT_EQ(PlainText(), before);
  EXPECT_EQ(ReadResults(kPath, kKey), "1^1-a;");
}

TEST_F(Store, RecordsTheListingCanReadAreStored) {
  std::filesystem::create_directory("data");
  for (const char* record : {"1", "2;", "3; 2;a;b", " 4 ;1;c", "5;$1;d", "6;-1", "7;0;x"})
    SaveResult(record, kPath, kKey);
  // Only records 3, 4 and 5 show: 1 and 2 have empty values, 6 has a negative count and 7 a count
  // of 0. Blanks around a name or count are ignored, and $1 is read as hex 1.
  EXPECT_EQ(ReadResults(kPath, kKey), "3^1-a;3^2-b;4^1-c;5^1-d;");
}

TEST_F(Store, WindowSizesWithLineBreaksAreRefused) {
  Plant(kSizes);
  // Stored as it is, this width would end its line and open a section of its own.
  EXPECT_THROW(WriteFormSize("1\r\n[results]", "2", kPath, kKey), Error);
  // The explicit length keeps the NUL in the string; built from the literal alone it would be just
  // "2".
  EXPECT_THROW(WriteFormSize("1", std::string("2\0", 2), kPath, kKey), Error);
  EXPECT_EQ(PlainText(), kSizes);
}

TEST_F(Store, WaitsForAnotherHolderThenFails) {
  Plant(kSizes);
  const std::string before = RawBytes();
  // The store competes for a lock on the folder, not on the settings file. This one must live
  // until the end of the test, and it needs no waiting time because nobody else holds it yet.
  files::ExclusiveLock other("data", std::chrono::milliseconds(0));
  try {
    SaveResult("1;1;a", kPath, kKey);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "data\\res.cfg is in use by another program");
  }
  EXPECT_EQ(RawBytes(), before);
}

TEST_F(Store, TemporaryFileLeftByACrashIsTakenOver) {
  Plant(kSizes);
  testing::TempDir::Write("data/res.cfg.tmp", "left by a crash");
  // Makes the leftover read-only, so the save has to get past its attribute as well as its
  // existence.
  files::SetFileAttributes("data\\res.cfg.tmp", files::kAttrReadOnly);
  SaveResult("1;1;a", kPath, kKey);
  EXPECT_FALSE(std::filesystem::exists("data/res.cfg.tmp"));
  EXPECT_EQ(PlainText(), kSizes + "[results]\r\n1=1;a\r\n");
  EXPECT_TRUE(ReadOnlyOnly());
}

TEST_F(Store, FindsTheFileInAnyCase) {
  std::filesystem::create_directory("Data");
  testing::TempDir::Write("Data/RES.CFG", testing::Xor(kSizes));
  EXPECT_EQ(ReadFormSize("width", kPath, kKey), "976");
  WriteFormSize("1", "2", kPath, kKey);
  EXPECT_EQ(testing::Xor(testing::TempDir::Read("Data/RES.CFG")),
            "[formSize]\r\nwidth=1\r\nhieght=2\r\n");
  // The write has to land in the existing folder; a second one in lower case would split the
  // settings between two files.
  EXPECT_FALSE(std::filesystem::exists("data"));
}

}  // namespace
}  // namespace velmora
