#include "platform/text.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

namespace velmora {
namespace {

TEST(StrToInt, AcceptsDecimalAndDollarHex) {
  // The lowest value is written as -2147483647 - 1 because 2147483648 does not fit an int, so a
  // plain minus in front would not make an int constant.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0", 0},
      {"42", 42},
      {"-5", -5},
      {"+7", 7},
      {"007", 7},
      {"$1F", 31},
      {"$ff", 255},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(StrToInt(text), value) << text;
}

TEST(StrToInt, RefusesEverythingElseWithTheConversionMessage) {
  const char* cases[] = {"",  " 1",  "1 ",         "abc",         "2147483648", "-2147483649",
                         "$", "$G",  "0x10",       "1.5",         "--1",        "+",
                         "-", "1e3", "$100000000", "99999999999", "\xe0"};
  for (const char* text : cases) {
    try {
      StrToInt(text);
      ADD_FAILURE() << "accepted '" << text << "'";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid integer value");
    }
  }
}

TEST(IntToStr, PlainDecimal) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-12), "-12");
  EXPECT_EQ(IntToStr(976), "976");
}

TEST(CodePage, CyrillicAndSymbolsRoundTrip) {
  EXPECT_EQ(AnsiToWide("\xe2\xe3\xe4"), u"вгд");
  EXPECT_EQ(WideToAnsi(u"вгд"), "\xe2\xe3\xe4");
  EXPECT_EQ(WideToAnsi(u"ЁёЯ€№"), "\xa8\xb8\xdf\x88\xb9");
  std::string all;
  // Covers the 256 byte values, NUL included, so two bytes sharing one character would show.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
}

TEST(CodePage, CharactersOutsideBecomeQuestionMarks) {
  EXPECT_EQ(WideToAnsi(u"a中b"), "a?b");
  EXPECT_EQ(WideToAnsi(u"x\U0001F600y"), "x?y");  // one character, two code units
  EXPECT_EQ(WideToAnsi(u"é"), "?");
}

TEST(Utf8, ConvertsToAndFromWindows1251) {
  EXPECT_EQ(Utf8ToAnsi("вгд"), "\xe2\xe3\xe4");
  EXPECT_EQ(AnsiToUtf8("\xe2\xe3\xe4 ok"), "вгд ok");
  // The literal is split because "\xff" followed by b would be read as one longer hex escape.
  EXPECT_EQ(Utf8ToAnsi("a\xff"
                       "b"),
            "a?b");  // malformed input
  EXPECT_EQ(WideToUtf8(Utf8ToWide("\U0001F600")), "\U0001F600");
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

TEST(JsonString, QuotesWhatWouldEndOrBreakTheString) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nbreak\x01", "\"line\\u000abreak\\u0001\""},
      {"\xE2\x80\xA8 and \xE2\x80\xA9", "\"\\u2028 and \\u2029\""},
      {"Жук", "\"Жук\""},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(JsonString(text), quoted) << text;
}

}  // namespace
}  // namespace velmora
