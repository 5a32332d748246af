/*
 * Checks the movie writer from single bit fields up to whole files. The low-level tests write with
 * ByteWriter and read back with ByteReader, or compare action code with bytes spelled out by hand.
 * The movie tests build a file with SwfWriter, parse it with SwfMovie and look at its tags and
 * bodies. Since reader and writer could share a mistake, the literal byte tables are what pin the
 * format itself.
 */
#include "swf/swf_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "swf/swf_reader.h"
#include "tests/swf/swf_probe.h"

namespace velmora::swf {
namespace {

using velmora::testing::ActionBlocks;
using velmora::testing::TagCodes;
using velmora::testing::WalkActions;

TEST(SwfBits, SignedFieldsRoundTripAtTheirMinimalWidth) {
  struct Case {
    std::int32_t value;
    int bits;
  };
  // The width includes the sign bit: 255 takes 8 bits plus sign, so 9, and -256 still fits in 9.
  // 14800 lies between 2^13 and 2^14, so it takes 14 plus sign, 15. 0 and -1 need a single bit.
  const Case cases[] = {{0, 1},   {-1, 1},   {1, 2},      {-2, 2},      {2, 3},
                        {255, 9}, {-256, 9}, {14800, 15}, {-14800, 15}, {(1 << 30) - 1, 31}};
  for (const auto& c : cases) {
    EXPECT_EQ(SignedBitsFor(c.value), c.bits) << c.value;
    ByteWriter w;
    w.Bits(5, 3);  // start off the byte boundary
    w.SignedBits(c.value, c.bits);
    const auto bytes = w.Take();
    ByteReader r(bytes);
    EXPECT_EQ(r.Bits(3), 5u);
    EXPECT_EQ(r.SignedBits(c.bits), c.value);
  }
}

TEST(SwfBits, RectsRoundTrip) {
  for (const Rect& rect : {Rect{0, 0, 0, 0}, PixelRect(0, 0, 740, 540), Rect{-20, 40, -600, 1},
                           PixelRect(10, 20, 3000, 2000)}) {
    ByteWriter w;
    w.RectRecord(rect);
    w.U8(0xAB);  // the next field starts on a byte
    const auto bytes = w.Take();
    ByteReader r(bytes);
    // RectRecord ends at whatever bit its widths lead to; the 0xAB read next is right only if
    // writer and reader both skip the padding bits.
    EXPECT_EQ(r.RectRecord(), rect);
    EXPECT_EQ(r.U8(), 0xAB);
  }
}

TEST(SwfBits, ReadingPastTheEndIsRefused) {
  const std::uint8_t two[] = {1, 2};
  ByteReader r(two);
  // Low byte first, and both bytes are used up, so the next read has nothing left and must throw
  // rather than return a made-up value.
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_THROW(r.U8(), SwfError);
}

TEST(Actions, PushRecordsAreEncodedAsThePlayerReadsThem) {
  struct Case {
    Actions actions;
    std::vector<std::uint8_t> code;
  };
  // A push is 0x96, a little-endian 16-bit length, a type byte and the value. The length counts
  // the type byte: "ab" gives 1 + 2 + a closing zero = 4. Constant 7 fits the one-byte index of
  // type 8, while 300 is 0x012C and needs type 9 with two bytes. For the fscommand, 16 is 10 for
  // "FSCommand:", 4 for "quit" and two closing zeros.
  const Case cases[] = {
      {Actions().PushString("ab"), {0x96, 4, 0, 0, 'a', 'b', 0}},
      {Actions().PushInt(-2), {0x96, 5, 0, 7, 0xFE, 0xFF, 0xFF, 0xFF}},
      {Actions().PushBool(true), {0x96, 2, 0, 5, 1}},
      {Actions().PushUndefined().PushNull(), {0x96, 1, 0, 3, 0x96, 1, 0, 2}},
      {Actions().PushRegister(3), {0x96, 2, 0, 4, 3}},
      {Actions().PushConstant(7).PushConstant(300), {0x96, 2, 0, 8, 7, 0x96, 3, 0, 9, 0x2C, 1}},
      // 1.0 is 0x3FF0000000000000: the high word first, each word little-endian.
      {Actions().PushNumber(1.0), {0x96, 9, 0, 6, 0, 0, 0xF0, 0x3F, 0, 0, 0, 0}},
      {Actions().Do(Op::kGetVariable).Do(Op::kStop), {0x1C, 0x07}},
      {Actions().GetUrl2(kGetUrl2LoadVariables), {0x9A, 1, 0, 0x80}},
      {Actions().FsCommand("quit", ""),
       {0x83, 16, 0, 'F', 'S', 'C', 'o', 'm', 'm', 'a', 'n', 'd', ':', 'q', 'u', 'i', 't', 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.actions.Code(), c.code);
    // Code() leaves the block open so that it can be embedded, as in a function body; Bytes() adds
    // the zero that ends it.
    auto withEnd = c.code;
    withEnd.push_back(0);
    EXPECT_EQ(c.actions.Bytes(), withEnd);
  }
}

// The records start at 0 (push, 5 bytes), 5 (If, 5), 10 (next frame, 1), 11 (Jump, 5) and 16
// (stop). Offsets count from the end of the branching record, so If holds 16 - 10 = 6 and Jump
// holds 0 - 16 = -16.
TEST(Actions, JumpsLandOnTheirLabelsBothWays) {
  Actions a;
  const auto top = a.NewLabel(), out = a.NewLabel();
  a.Bind(top);
  a.PushBool(true).If(out);
  a.Do(Op::kNextFrame).Jump(top);
  a.Bind(out).Do(Op::kStop);
  const auto code = a.Code();
  const auto records = WalkActions(code);
  ASSERT_EQ(records.size(), 5u);
  auto target = [&](const testing::ActionRecord& r) {
    // The cast to a signed 16-bit value is what makes the backward jump negative; without it -16
    // would read as 65520. The 5 below is the code byte, two length bytes and two offset bytes.
    const auto offset = static_cast<std::int16_t>(r.payload[0] | r.payload[1] << 8);
    return static_cast<std::ptrdiff_t>(r.offset + 5) + offset;  // from the record's end
  };
  EXPECT_EQ(records[1].code, 0x9D);
  EXPECT_EQ(target(records[1]), static_cast<std::ptrdiff_t>(records[4].offset));
  EXPECT_EQ(records[3].code, 0x99);
  EXPECT_EQ(target(records[3]), 0);
}

TEST(Actions, AnUnboundLabelIsAProgrammingError) {
  Actions a;
  // Jumping to a label that isn't bound yet must be allowed, as forward jumps need it. The error
  // can therefore come no earlier than Code(), when the offsets are filled in.
  a.Jump(a.NewLabel());
  EXPECT_THROW(a.Code(), std::logic_error);
}

TEST(Actions, AFunctionBodyFollowsItsRecord) {
  Actions body;
  body.PushInt(1).Do(Op::kReturn);
  Actions a;
  a.DefineFunction("f", {"x", "y"}, body);
  const auto code = a.Code();
  // 0x9B, length, "f", 2 params "x" "y", body size, then the body itself.
  const std::vector<std::uint8_t> head = {0x9B, 10, 0, 'f', 0, 2, 0, 'x', 0, 'y', 0, 9, 0};
  ASSERT_GE(code.size(), head.size());
  EXPECT_EQ(std::vector<std::uint8_t>(code.begin(), code.begin() + 13), head);
  EXPECT_EQ(std::vector<std::uint8_t>(code.begin() + 13, code.end()), body.Code());
}

// Two tests below rely on this exact order of calls: one lists the resulting tag codes, the other
// picks tags by index and expects character ids 1 for the shape, 2 for the font and 3 for the text
// field. A new call here shifts them.
std::vector<std::uint8_t> SmallMovie(std::uint8_t version, Compression compression) {
  SwfWriter w(version, 320, 240, 12.5);
  w.FileAttributes(kAttrUseNetwork);
  w.SetBackgroundColor({1, 2, 3});
  const auto shape = w.DefineRectangle(PixelRect(0, 0, 50, 40), {200, 0, 0}, Rgb{0, 0, 0});
  TextField field;
  field.bounds = PixelRect(0, 0, 100, 20);
  field.variable = "screen_mode";
  const auto text = w.DefineText(field);
  ButtonFace face;
  face.bounds = PixelRect(0, 0, 80, 30);
  face.caption = "Go";
  const auto button = w.DefineButton(face, Actions().FsCommand("check_player", ""), '5');
  w.Place(shape, 1, 10, 10, "box");
  w.Place(text, 2);
  w.Place(button, 3, 100, 100);
  w.DoAction(Actions().Do(Op::kStop));
  w.ShowFrame();
  w.ShowFrame();
  return w.Finish(compression);
}

TEST(SwfWriter, TheMovieParsesBackInBothForms) {
  for (auto compression : {Compression::kNone, Compression::kZlib}) {
    for (std::uint8_t version : {6, 8, 10}) {
      const auto bytes = SmallMovie(version, compression);
      const auto m = SwfMovie::Parse(bytes);
      EXPECT_EQ(m.Signature(), compression == Compression::kZlib ? 'C' : 'F');
      EXPECT_EQ(m.Version(), version);
      // The declared length is that of the uncompressed movie, so it matches Data() in both forms
      // but matches the file's size only without compression.
      EXPECT_EQ(m.DeclaredLength(), m.Data().size());
      if (compression == Compression::kNone) {
        EXPECT_EQ(m.DeclaredLength(), bytes.size());
      }
      EXPECT_EQ(m.Frame(), PixelRect(0, 0, 320, 240));
      // The rate is 8.8 fixed point: 12.5 is 12 * 256 plus half of 256, or 3200.
      EXPECT_EQ(m.FrameRate(), 12 * 256 + 128);
      EXPECT_EQ(m.FrameCount(), 2);
      // One call can write several tags. The first text field brings the font with it, and the
      // button's caption reuses that font. The button's three shapes and its caption field come
      // before the button, because a character must be defined before it is referred to.
      const std::vector<std::uint16_t> codes = {tag::kFileAttributes,
                                                tag::kSetBackgroundColor,
                                                tag::kDefineShape,
                                                tag::kDefineFont2,
                                                tag::kDefineEditText,
                                                tag::kDefineShape,
                                                tag::kDefineShape,
                                                tag::kDefineShape,
                                                tag::kDefineEditText,
                                                tag::kDefineButton2,
                                                tag::kPlaceObject2,
                                                tag::kPlaceObject2,
                                                tag::kPlaceObject2,
                                                tag::kDoAction,
                                                tag::kShowFrame,
                                                tag::kShowFrame,
                                                tag::kEnd};
      EXPECT_EQ(TagCodes(m), codes);
      EXPECT_FALSE(m.IsAvm2());
    }
  }
}

TEST(SwfWriter, RecordsCarryWhatWasAskedFor) {
  const auto m = SwfMovie::Parse(SmallMovie(8, Compression::kNone));
  const auto& tags = m.Tags();
  // The background colour.
  const auto bg = m.Body(tags[1]);
  EXPECT_EQ(std::vector<std::uint8_t>(bg.begin(), bg.end()), (std::vector<std::uint8_t>{1, 2, 3}));
  // The text field: id, bounds, flags, font, height, colour, then the variable's name.
  {
    ByteReader r(m.Body(tags[4]));
    EXPECT_EQ(r.U16(), 3);  // after the shape and the font
    EXPECT_EQ(r.RectRecord(), PixelRect(0, 0, 100, 20));
    const std::uint8_t flags1 = r.U8(), flags2 = r.U8();
    EXPECT_EQ(flags1 & 0x01, 0x01);  // has font
    EXPECT_EQ(flags1 & 0x08, 0x08);  // read-only
    EXPECT_EQ(flags1 & 0x80, 0);     // no initial text
    EXPECT_EQ(flags2 & 0x01, 0);     // device font
    EXPECT_EQ(r.U16(), 2);           // the font
    EXPECT_EQ(r.U16(), 16 * kTwipsPerPixel);
    // Skips the four colour bytes. As there is no initial text, the variable's name must be the
    // last thing in the body, which the check on Remaining() confirms.
    r.Raw(4);
    EXPECT_EQ(r.Str(), "screen_mode");
    EXPECT_EQ(r.Remaining(), 0u);
  }
  // The placement with an instance name.
  {
    ByteReader r(m.Body(tags[10]));
    EXPECT_EQ(r.U8(), 0x26);  // character, matrix, name
    EXPECT_EQ(r.U16(), 1);    // depth
    EXPECT_EQ(r.U16(), 1);    // the shape
    // Two clear bits mean no scale and no rotation. Five bits then give the width of both offsets,
    // and 10 pixels are 200 twips.
    EXPECT_EQ(r.Bits(2), 0u);
    const int bits = static_cast<int>(r.Bits(5));
    EXPECT_EQ(r.SignedBits(bits), 200);
    EXPECT_EQ(r.SignedBits(bits), 200);
    EXPECT_EQ(r.Str(), "box");
  }
  // The button: on release and on its key, the same actions.
  const auto blocks = ActionBlocks(m);
  // Two blocks come from the button's conditions and one from the DoAction tag; the button's come
  // first because its tag does.
  ASSERT_EQ(blocks.size(), 3u);
  const auto press = Actions().FsCommand("check_player", "").Bytes();
  EXPECT_EQ(blocks[0], press);
  EXPECT_EQ(blocks[1], press);
  EXPECT_EQ(blocks[2], Actions().Do(Op::kStop).Bytes());
}

// A short header has six bits for the length, and the value 63 there announces a 32-bit length
// after it. The push is 3 + 1 + 100 + 1 = 105 bytes and the end byte makes 106, so the header
// takes 2 + 4 = 6 bytes.
TEST(SwfWriter, LongTagsUseTheLongRecordHeader) {
  SwfWriter w(8, 10, 10, 1);
  Actions a;
  a.PushString(std::string(100, 'x'));
  w.DoAction(a);
  const auto m = SwfMovie::Parse(w.Finish());
  ASSERT_EQ(m.Tags().size(), 2u);
  EXPECT_EQ(m.Tags()[0].headerSize, 6u);
  EXPECT_EQ(m.Tags()[0].length, a.Bytes().size());
  EXPECT_EQ(m.Tags()[1].code, tag::kEnd);
}

TEST(SwfWriter, VersionsOutsideSixToTenAreRefused) {
  // 5 and 11 are the nearest values outside the range; the parse test covers both ends, 6 and 10.
  for (std::uint8_t version : {0, 5, 11}) EXPECT_THROW(SwfWriter(version, 1, 1, 1), SwfError);
}

}  // namespace
}  // namespace velmora::swf
