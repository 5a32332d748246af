/*
 * Checks the three transformations on bytes in memory: a repeating-key XOR, a letter substitution
 * and a block transposition with padding. Expected values come from a bytewise formula or from
 * small examples worked by hand. The transposition draws padding letters from a filler object
 * passed in, so a counting filler makes its output predictable. Refused keys return false, some
 * bad input throws, and in the cases tested the data stays as it was.
 */
#include "transform/transformations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/errors.h"
#include "tests/support/bytes.h"

namespace velmora {
namespace {

using velmora::testing::Bytes;
using velmora::testing::Text;

// Filler letters in a known order: a, b, c, ...
class CountingFiller : public FillerSource {
 public:
  // The numbers run 0 to 19 and start over, and the count carries on between calls. Only a fresh
  // object is sure to begin with the letter a.
  std::uint8_t Next() override { return static_cast<std::uint8_t>(next_++ % 20); }

 private:
  int next_ = 0;
};

TEST(Xoring, RepeatsTheKeyFromTheFirstByte) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789";
  const std::string key = "vrk_lamp_torsion_bid";
  TCtnr c = Bytes(plain);
  // The key has 20 bytes and the text 36, so byte 20 meets the first key byte again. The second
  // call below restores the text.
  Xoring(c, key);
  for (std::size_t i = 0; i < plain.size(); ++i)
    EXPECT_EQ(c.GetByte(static_cast<std::int32_t>(i)),
              static_cast<std::uint8_t>(plain[i] ^ key[i % 20]));
  Xoring(c, key);
  EXPECT_EQ(Text(c), plain);
}

TEST(Xoring, ShortAndLongKeys) {
  TCtnr one = Bytes("\x01\x02\x03");
  Xoring(one, "\x10");
  EXPECT_EQ(Text(one), "\x11\x12\x13");
  TCtnr longer = Bytes("\x01\x02");
  Xoring(longer, "\x10\x20\x30\x40");
  EXPECT_EQ(Text(longer), "\x11\x22");
}

TEST(Xoring, LargeContainerMatchesTheBytewiseDefinition) {
  // The size is no multiple of the 7-byte key (100003 leaves 1), so the last repetition is cut
  // short.
  TCtnr c(100003);
  for (std::int32_t i = 0; i <= c.HighIndex(); ++i) c.SetByte(i, static_cast<std::uint8_t>(i * 31));
  const std::string key = "seven17";
  Xoring(c, key);
  for (std::int32_t i = 0; i <= c.HighIndex(); ++i)
    ASSERT_EQ(c.GetByte(i), static_cast<std::uint8_t>((i * 31) ^ key[i % 7])) << i;
}

TEST(Xoring, StretchesOfAStreamMatchTheWhole) {
  const std::string key = "seven17";
  std::vector<std::uint8_t> bytes(50000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
  const KeyStream stream(key);
  // Stretches that start anywhere in the key and in the pattern, some longer than it.
  std::size_t at = 0;
  // The third argument of Apply is the offset in the whole stream and sets where the key starts.
  // The stretch of 4096 begins at 4105, which leaves 3 modulo 7, so its first byte must meet
  // key[3]. These sizes add up to 41304; the call after the loop covers the remainder.
  for (std::size_t n : {0, 1, 6, 7, 4091, 4096, 4100, 3, 9000, 20000}) {
    n = std::min(n, bytes.size() - at);
    stream.Apply(bytes.data() + at, n, at);
    at += n;
  }
  stream.Apply(bytes.data() + at, bytes.size() - at, at);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(bytes[i], static_cast<std::uint8_t>((i * 13) ^ key[i % 7])) << i;
}

TEST(Xoring, EmptyKey) {
  TCtnr empty(0);
  // An empty key raises only when there is a byte to change.
  EXPECT_NO_THROW(Xoring(empty, ""));
  TCtnr c = Bytes("abc");
  try {
    Xoring(c, "");
    ADD_FAILURE();
  } catch (const EDivByZero& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  EXPECT_EQ(Text(c), "abc");
}

// Letter n (1..32) of the ordinary alphabet.
char Letter(int n) {
  // Letter 1 is 224 and letter 32 is 255. As a char these may be negative, hence the casts to
  // uint8_t where a table position is looked up.
  return static_cast<char>(223 + n);
}

TEST(TSdvig, ChecksKeys) {
  TSdvig s;
  EXPECT_TRUE(s.CheckKey("\xe0\xff"));
  // A single byte outside 224 to 255 refuses the whole key, even at the end: df lies just below
  // the range, and b8 and c0 are outside it as well.
  const char* refused[] = {"", "a", "\xe0 ", "\xe0\xe1\xdf", "\xb8", "\xc0"};
  for (const char* key : refused) EXPECT_FALSE(s.CheckKey(key)) << key;
}

TEST(TSdvig, BuildsTheMixedAlphabetFromFirstAppearances) {
  TSdvig s;
  const std::string key = {Letter(5), Letter(2), Letter(5), Letter(9)};
  // Positions count from 1, and 33 is one past the last of them, which marks a complete table.
  ASSERT_EQ(s.BuildAlphabet(key), 33);
  // The key letters 5, 2, 5, 9 go first without the repeat, then the unused letters in order. From
  // position 10 on, each letter is back in its own place.
  const int expected[] = {5, 2, 9, 1, 3, 4, 6, 7, 8};
  for (int p = 1; p <= 9; ++p) EXPECT_EQ(s.Alphabet()[p], 223 + expected[p - 1]) << p;
  for (int p = 10; p <= 32; ++p) EXPECT_EQ(s.Alphabet()[p], 223 + p) << p;
  EXPECT_EQ(s.PositionOf(static_cast<std::uint8_t>(Letter(9))), 3);
  // Position 0 stands for a byte that is not in the alphabet.
  EXPECT_EQ(s.PositionOf('a'), 0);
}

TEST(TSdvig, RefusedKeyLeavesTheTableAndContainer) {
  TSdvig s;
  // The table is first built from another key, so that a refused key touching it would be noticed.
  ASSERT_EQ(s.BuildAlphabet(std::string(1, Letter(32))), 33);
  const auto before = s.Alphabet();
  TCtnr c = Bytes("\xe0\xe1");
  EXPECT_FALSE(s.Apply(c, std::string{Letter(1), 'x'}));  // only the last byte is bad
  EXPECT_FALSE(s.Apply(c, ""));
  EXPECT_EQ(s.Alphabet(), before);
  EXPECT_EQ(Text(c), "\xe0\xe1");
}

TEST(TSdvig, RebuildingForgetsTheEarlierKey) {
  TSdvig once, twice;
  const std::string second = {Letter(3), Letter(7)};
  twice.BuildAlphabet(std::string{Letter(30), Letter(12), Letter(1)});
  twice.BuildAlphabet(second);
  once.BuildAlphabet(second);
  EXPECT_EQ(once.Alphabet(), twice.Alphabet());
}

TEST(TSdvig, SubstitutesLettersOnly) {
  // A letter is looked up in the mixed alphabet and replaced by the ordinary letter of that
  // position. With key 5, 2, 5, 9, letter 1 stands fourth, so e0 becomes e3, and letter 9 stands
  // third, so e8 becomes e2.
  struct Case {
    std::string key;
    std::string in, out;
  } cases[] = {
      {{Letter(5), Letter(2), Letter(5), Letter(9)},
       "\xe0\xe2\xe8\xff\x20\x41\xc0",
       "\xe3\xe4\xe2\xff\x20\x41\xc0"},
      {{Letter(32)}, {Letter(1), Letter(31), Letter(32)}, {Letter(2), Letter(32), Letter(1)}},
      {{Letter(1)}, "\xe0\xf0\xff", "\xe0\xf0\xff"},
      // A key longer than the alphabet, all letters, repeats skipped.
      {std::string(40, Letter(2)) + Letter(1),
       {Letter(2), Letter(1), Letter(3)},
       {Letter(1), Letter(2), Letter(3)}},
  };
  for (const auto& [key, in, out] : cases) {
    TCtnr c = Bytes(in);
    EXPECT_TRUE(TSdvig().Apply(c, key));
    EXPECT_EQ(Text(c), out);
  }
}

TEST(TSdvig, KeyOfAllLettersAndNonLetterBytes) {
  std::string key;
  for (int n = 32; n >= 1; --n) key.push_back(Letter(n));
  TSdvig s;
  ASSERT_EQ(s.BuildAlphabet(key), 33);
  // The alphabet is reversed: position 1 holds 255 and position 32 holds 224.
  for (int p = 1; p <= 32; ++p) EXPECT_EQ(s.Alphabet()[p], 256 - p);
  std::string all;
  for (int b = 0; b < 224; ++b) all.push_back(static_cast<char>(b));
  TCtnr c = Bytes(all);
  EXPECT_TRUE(s.Apply(c, key));
  EXPECT_EQ(Text(c), all);  // ё, Ё and upper case included
  TCtnr empty(0);
  EXPECT_TRUE(s.Apply(empty, key));
}

TEST(TMatr, ParsesKeysOfThreeCharacters) {
  CountingFiller filler;
  TMatr m(filler);
  // Only the first and third characters are read as digits. A key of another length yields zero
  // rows, which Apply treats as a refusal.
  EXPECT_EQ(m.ParseKey("2x3").Rows, 2);
  EXPECT_EQ(m.ParseKey("2x3").Cols, 3);
  EXPECT_EQ(m.ParseKey("23").Rows, 0);
  EXPECT_EQ(m.ParseKey("2x34").Rows, 0);
  EXPECT_EQ(m.ParseKey("0xz").Rows, 0);  // the third is not read then
  try {
    m.ParseKey("a-b");
    ADD_FAILURE();
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'a' is not a valid integer value");
  }
  EXPECT_THROW(m.ParseKey("3x+"), EConvertError);
}

std::string Transposed(std::string_view data, const std::string& key) {
  CountingFiller filler;
  // Apply is given the owning pointer itself, so the result is read through c afterwards and not
  // through an older raw pointer.
  auto c = std::make_unique<TCtnr>(Bytes(data));
  EXPECT_TRUE(TMatr(filler).Apply(c, key));
  return Text(*c);
}

TEST(TMatr, ExamplesWithKnownFillerLetters) {
  using namespace std::string_literals;
  // Each block is filled row by row and read column by column. For "abcdefg" the second block is g
  // a b over c 1 17: the lone g, three filler letters, the remainder 1 and the marker 17. By
  // columns that is g c a 1 b 17.
  EXPECT_EQ(Transposed("abcdef", "2x3"), "adbecf");
  // F1 F2 F3 are a b c.
  EXPECT_EQ(Transposed("abcdefg", "2x3"),
            "adbecfgca\x01"
            "b\x11"s);
  EXPECT_EQ(Transposed("abcdefghij", "2x3"), "adbecfgjh\x04i\x11"s);
  EXPECT_EQ(Transposed("abcdefghijk", "2x3"), "adbecfgjhki\x00"s);
  EXPECT_EQ(Transposed("abcdef", "3x2"), "acebdf");
  EXPECT_EQ(Transposed("abcdefg", "2?3"), Transposed("abcdefg", "2x3"));
}

TEST(TMatr, FillTable) {
  using namespace std::string_literals;
  // One row: the result is the filled-up data itself.
  const std::pair<std::string, std::string> cases[] = {
      {"12345678", "12345678\x00"s},    // one byte missing: a single 0
      {"1234567", "1234567\x07\x11"s},  // two missing: remainder and marker
      {"12345", "12345ab\x05\x11"s},    // letters before them
      {"123456789", "123456789"},       // no fill
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(Transposed(in, "1x9"), out) << in;
  EXPECT_EQ(Transposed("xyz", "1x1"), "xyz");
  EXPECT_EQ(Transposed("xyz", "3x1"), "xyz");
}

TEST(TMatr, LargestShape) {
  // Two bytes short, the second block gets 79 at row 8, column 7 and the marker at row 8, column
  // 8, counted from 0. By columns, 79 lands at 81 + 7*9 + 8 = 152, which is 161 - 9.
  const std::string data(160, 'q');  // remainder 79, two bytes missing
  const std::string out = Transposed(data, "9x9");
  ASSERT_EQ(out.size(), 162u);
  // The marker stays last; the remainder is the last byte of the last row but one column.
  EXPECT_EQ(out[161], 17);
  EXPECT_EQ(static_cast<unsigned char>(out[161 - 9]), 79);
}

TEST(TMatr, RefusalsAndErrorsLeaveTheContainer) {
  CountingFiller filler;
  // Zero rows count as a refusal, even with zero columns, whereas 1x0 below raises an error, and
  // does so even for an empty container.
  for (const char* key : {"", "22", "2x33", "0x0", "0x5"}) {
    auto c = std::make_unique<TCtnr>(Bytes("abc"));
    const TCtnr* before = c.get();
    EXPECT_FALSE(TMatr(filler).Apply(c, key)) << key;
    EXPECT_EQ(c.get(), before);
  }
  auto empty = std::make_unique<TCtnr>(0);
  EXPECT_THROW(TMatr(filler).Apply(empty, "1x0"), EDivByZero);
  auto c = std::make_unique<TCtnr>(Bytes("abc"));
  EXPECT_THROW(TMatr(filler).Apply(c, "x-1"), EConvertError);
  EXPECT_EQ(Text(*c), "abc");
  // Empty data gets no padding, so the container is still empty after a successful call.
  EXPECT_TRUE(TMatr(filler).Apply(empty, "2x2"));
  EXPECT_EQ(empty->HighIndex(), -1);
}

TEST(LinearFiller, DrawsFromZeroToNineteen) {
  LinearFiller filler;
  std::vector<int> seen(20);
  for (int i = 0; i < 2000; ++i) {
    const int n = filler.Next();
    // This has to stop the test before the value is used as an index into the 20 counters.
    ASSERT_LT(n, 20);
    ++seen[n];
  }
  for (int n = 0; n < 20; ++n) EXPECT_GT(seen[n], 0) << n;
}

}  // namespace
}  // namespace velmora
