#include "swf/swf_writer.h"

#include <cmath>

#include "swf/swf_reader.h"

namespace velmora::swf {
namespace {

void PutTag(std::vector<std::uint8_t>& out, std::uint16_t code,
            std::span<const std::uint8_t> body) {
  ByteWriter w;
  // 0x3F itself marks the long form, so 62 bytes is the largest short body. Code 9 with 3 bytes
  // gives 9 << 6 | 3 = 0x0243.
  if (body.size() < 0x3F) {
    w.U16(static_cast<std::uint16_t>(code << 6 | body.size()));
  } else {
    w.U16(static_cast<std::uint16_t>(code << 6 | 0x3F));
    w.U32(static_cast<std::uint32_t>(body.size()));
  }
  w.Raw(body);
  const auto& bytes = w.Bytes();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A straight edge by dx, dy (one of them 0), as a shape record.
void PutEdge(ByteWriter& w, std::int32_t dx, std::int32_t dy) {
  const bool vertical = dx == 0;
  const std::int32_t delta = vertical ? dy : dx;
  // The record stores the width less 2 in 4 bits, hence the minimum of 2; delta must fit 17 signed
  // bits, at most 65535 twips. An edge of 2000 twips needs 12 bits and stores 10.
  const int bits = std::max(2, SignedBitsFor(delta));
  w.Bits(1, 1);  // edge
  w.Bits(1, 1);  // straight
  w.Bits(static_cast<std::uint32_t>(bits - 2), 4);
  w.Bits(0, 1);  // not a general line
  w.Bits(vertical ? 1 : 0, 1);
  w.SignedBits(delta, bits);
}

void PutIdentityMatrix(ByteWriter& w) {
  w.Bits(0, 1);  // no scale
  w.Bits(0, 1);  // no rotation
  w.Bits(0, 5);  // no translation bits
  // The seven bits become one byte. The padding has to happen here, since DefineButton goes on
  // with U8, which appends without aligning.
  w.AlignBits();
}

void PutTranslateMatrix(ByteWriter& w, std::int32_t x, std::int32_t y) {
  w.Bits(0, 1);
  w.Bits(0, 1);
  // Both offsets share one width: x = 200 needs 9 bits and y = -40 needs 7, so both take 9.
  const int bits = std::max(SignedBitsFor(x), SignedBitsFor(y));
  w.Bits(static_cast<std::uint32_t>(bits), 5);
  w.SignedBits(x, bits);
  w.SignedBits(y, bits);
  w.AlignBits();
}

}  // namespace

// The rate is kept in 8.8 fixed point: 12 frames a second is 3072 and 29.97 rounds to 7672. It
// must stay below 256 to fit.
SwfWriter::SwfWriter(std::uint8_t version, int widthPx, int heightPx, double frameRate)
    : version_(version),
      frame_(PixelRect(0, 0, widthPx, heightPx)),
      frameRate_(static_cast<std::uint16_t>(std::lround(frameRate * 256))) {
  if (version < 6 || version > 10) throw SwfError("The movie's version must be 6 to 10");
}

void SwfWriter::Tag(std::uint16_t code, std::span<const std::uint8_t> body) {
  PutTag(tags_, code, body);
}

// This must be the first tag written for SwfMovie::IsAvm2 to see the flags, as it looks at no
// other.
void SwfWriter::FileAttributes(std::uint8_t flags) {
  const std::uint8_t body[4] = {flags, 0, 0, 0};
  Tag(tag::kFileAttributes, body);
}

void SwfWriter::SetBackgroundColor(Rgb color) {
  const std::uint8_t body[3] = {color.r, color.g, color.b};
  Tag(tag::kSetBackgroundColor, body);
}

std::uint16_t SwfWriter::DefineRectangle(const Rect& bounds, Rgb fill, std::optional<Rgb> line) {
  const std::uint16_t id = NextId();
  ByteWriter w;
  w.U16(id);
  w.RectRecord(bounds);
  w.U8(1);  // one fill style: solid
  w.U8(0x00);
  w.RgbRecord(fill);
  w.U8(line ? 1 : 0);
  if (line) {
    w.U16(kTwipsPerPixel);
    w.RgbRecord(*line);
  }
  // Without a line the index field is 0 bits wide; the style count above and the flag and index
  // below have to agree with this.
  const int lineBits = line ? 1 : 0;
  w.Bits(1, 4);  // fill index bits
  w.Bits(static_cast<std::uint32_t>(lineBits), 4);
  // Move to the top left corner with fill 1 (and line 1), then go round clockwise.
  w.Bits(0, 1);
  w.Bits(0, 1);         // no new styles
  w.Bits(lineBits, 1);  // line style
  w.Bits(1, 1);         // fill style 1
  w.Bits(0, 1);         // fill style 0
  w.Bits(1, 1);         // move to
  const int moveBits = std::max(SignedBitsFor(bounds.xMin), SignedBitsFor(bounds.yMin));
  w.Bits(static_cast<std::uint32_t>(moveBits), 5);
  w.SignedBits(bounds.xMin, moveBits);
  w.SignedBits(bounds.yMin, moveBits);
  w.Bits(1, 1);  // fill style 1 = 1
  if (line) w.Bits(1, 1);
  const std::int32_t width = bounds.xMax - bounds.xMin, height = bounds.yMax - bounds.yMin;
  // The four edges add up to zero, so the path closes at the corner it started from.
  PutEdge(w, width, 0);
  PutEdge(w, 0, height);
  PutEdge(w, -width, 0);
  PutEdge(w, 0, -height);
  w.Bits(0, 6);  // end of shape
  Tag(tag::kDefineShape, w.Take());
  return id;
}

std::uint16_t SwfWriter::DeviceFont() {
  if (font_) return *font_;
  font_ = NextId();
  // No glyphs: the player draws the text with its own sans-serif face.
  static constexpr std::string_view kName = "_sans";
  ByteWriter w;
  w.U16(*font_);
  w.U8(0);  // flags
  w.U8(1);  // language: Latin
  w.U8(static_cast<std::uint8_t>(kName.size()));
  // The name is preceded by its length, so it goes in without the zero that Str would add.
  w.Raw(std::span(reinterpret_cast<const std::uint8_t*>(kName.data()), kName.size()));
  w.U16(0);  // glyphs
  Tag(tag::kDefineFont2, w.Take());
  return *font_;
}

std::uint16_t SwfWriter::DefineText(const TextField& field) {
  const std::uint16_t font = DeviceFont();
  const std::uint16_t id = NextId();
  ByteWriter w;
  w.U16(id);
  w.RectRecord(field.bounds);
  // Sixteen one-bit flags fill two bytes, and the optional fields they announce follow in a fixed
  // order. The text flag must match the write at the end; the variable name has no flag and is
  // written even when empty.
  w.Bits(field.text.empty() ? 0 : 1, 1);  // has text
  w.Bits(field.wordWrap, 1);
  w.Bits(field.multiline, 1);
  w.Bits(0, 1);  // password
  w.Bits(!field.editable, 1);
  w.Bits(1, 1);                // has text colour
  w.Bits(0, 1);                // max length
  w.Bits(1, 1);                // has font
  w.Bits(0, 1);                // font class
  w.Bits(0, 1);                // auto size
  w.Bits(0, 1);                // layout
  w.Bits(!field.editable, 1);  // not selectable unless editable
  w.Bits(field.border, 1);
  w.Bits(0, 1);  // was static
  w.Bits(0, 1);  // HTML
  w.Bits(0, 1);  // device font, not outlines
  w.U16(font);
  w.U16(static_cast<std::uint16_t>(field.fontHeightPx * kTwipsPerPixel));
  w.RgbRecord(field.color);
  w.U8(0xFF);
  w.Str(field.variable);
  if (!field.text.empty()) w.Str(field.text);
  Tag(tag::kDefineEditText, w.Take());
  return id;
}

std::uint16_t SwfWriter::DefineButton(const ButtonFace& face, const Actions& onRelease,
                                      std::uint8_t keyCode) {
  const std::uint16_t up = DefineRectangle(face.bounds, face.fill, Rgb{0x40, 0x40, 0x40});
  const std::uint16_t over = DefineRectangle(face.bounds, face.fillOver, Rgb{0x40, 0x40, 0x40});
  const std::uint16_t down = DefineRectangle(face.bounds, face.fillDown, Rgb{0x40, 0x40, 0x40});
  std::uint16_t caption = 0;
  if (!face.caption.empty()) {
    TextField t;
    const std::int32_t inset = 4 * kTwipsPerPixel;
    const std::int32_t textHeight = (face.fontHeightPx + 6) * kTwipsPerPixel;
    // Centres the caption: a face from 0 to 600 twips with a 12-pixel font has a text height of
    // 360, so the top is 120 and the bottom 480.
    const std::int32_t top = (face.bounds.yMin + face.bounds.yMax - textHeight) / 2;
    t.bounds = {face.bounds.xMin + inset, face.bounds.xMax - inset, top, top + textHeight};
    t.text = face.caption;
    t.fontHeightPx = face.fontHeightPx;
    caption = DefineText(t);
  }

  const std::uint16_t id = NextId();
  ByteWriter w;
  w.U16(id);
  w.U8(0);  // not a menu button
  const std::size_t offsetAt = w.Size();
  w.U16(0);  // action offset, set below
  auto record = [&](std::uint8_t states, std::uint16_t character, std::uint16_t depth) {
    w.U8(states);  // hit test 0x08, down 0x04, over 0x02, up 0x01
    w.U16(character);
    w.U16(depth);
    PutIdentityMatrix(w);
    w.U8(0);  // colour transform without terms
  };
  // The up shape doubles as the hit area; the caption lies above the face in the three visible
  // states and takes no hits itself.
  record(0x09, up, 1);
  record(0x02, over, 1);
  record(0x04, down, 1);
  if (caption) record(0x07, caption, 2);
  w.U8(0);  // end of characters

  auto& bytes = w.Bytes();
  // Counted from the offset field itself, which stands at 3. Without a caption, three 7-byte
  // records and the end byte bring the size to 27, so the offset is 24.
  const auto actionOffset = static_cast<std::uint16_t>(bytes.size() - offsetAt);
  bytes[offsetAt] = static_cast<std::uint8_t>(actionOffset);
  bytes[offsetAt + 1] = static_cast<std::uint8_t>(actionOffset >> 8);

  const auto code = onRelease.Bytes();
  auto condition = [&](bool last, std::uint16_t flags) {
    // The distance to the next condition: 4 bytes for the two fields plus the code, so 14 for 10
    // bytes of code. Zero marks the last one.
    w.U16(last ? 0 : static_cast<std::uint16_t>(4 + code.size()));
    w.U16(flags);
    w.Raw(code);
  };
  constexpr std::uint16_t kOverDownToOverUp = 0x0008;
  if (keyCode) {
    condition(false, kOverDownToOverUp);
    // The key sits in the upper 7 bits, so 13 becomes 0x1A00. It gets its own copy of the code, to
    // do the same as a click.
    condition(true, static_cast<std::uint16_t>((keyCode & 0x7F) << 9));
  } else {
    condition(true, kOverDownToOverUp);
  }
  Tag(tag::kDefineButton2, w.Take());
  return id;
}

void SwfWriter::Place(std::uint16_t id, std::uint16_t depth, int xPx, int yPx,
                      const std::string& name) {
  ByteWriter w;
  // Character and matrix, plus the name if there is one: 0x06 or 0x26. The name flag must match
  // the write below.
  w.U8(static_cast<std::uint8_t>(0x02 | 0x04 | (name.empty() ? 0 : 0x20)));
  w.U16(depth);
  w.U16(id);
  PutTranslateMatrix(w, xPx * kTwipsPerPixel, yPx * kTwipsPerPixel);
  if (!name.empty()) w.Str(name);
  Tag(tag::kPlaceObject2, w.Take());
}

void SwfWriter::Move(std::uint16_t depth, int xPx, int yPx, std::uint16_t id) {
  ByteWriter w;
  w.U8(static_cast<std::uint8_t>(0x01 | 0x04 | (id != 0 ? 0x02 : 0)));
  w.U16(depth);
  if (id != 0) w.U16(id);
  PutTranslateMatrix(w, xPx * kTwipsPerPixel, yPx * kTwipsPerPixel);
  Tag(tag::kPlaceObject2, w.Take());
}

void SwfWriter::DoAction(const Actions& actions) {
  Tag(tag::kDoAction, actions.Bytes());
}

void SwfWriter::FrameLabel(const std::string& label) {
  ByteWriter w;
  w.Str(label);
  Tag(tag::kFrameLabel, w.Take());
}

// Finish writes this count into the header, so a frame tag added through Tag directly would not be
// counted.
void SwfWriter::ShowFrame() {
  Tag(tag::kShowFrame, {});
  ++frameCount_;
}

std::vector<std::uint8_t> SwfWriter::Finish(Compression compression) const {
  ByteWriter body;
  body.RectRecord(frame_);
  body.U16(frameRate_);
  body.U16(frameCount_);
  body.Raw(tags_);
  // End goes into the local body, not into tags_, so the writer is unchanged and Finish can be
  // called again.
  PutTag(body.Bytes(), tag::kEnd, {});
  const auto& rest = body.Bytes();

  ByteWriter out;
  out.U8(compression == Compression::kZlib ? 'C' : 'F');
  out.U8('W');
  out.U8('S');
  out.U8(version_);
  // The length is that of the uncompressed movie even with zlib; SwfMovie::Parse takes its limit
  // for inflating from it.
  out.U32(static_cast<std::uint32_t>(8 + rest.size()));
  if (compression == Compression::kZlib)
    out.Raw(Deflate(rest));
  else
    out.Raw(rest);
  return out.Take();
}

}  // namespace velmora::swf
