/*
 * Packs values into the little-endian bytes and bit fields of a movie, and unpacks them again.
 * ByteWriter gathers bits in pending_ until eight make a byte; U16, Str and Raw pad a part-filled
 * byte with zeros first, and ByteReader drops the unread rest of its byte before a byte read, so
 * the two stay in step.
 */
#include "swf/swf_format.h"

#include <algorithm>

namespace velmora::swf {

SwfError::SwfError(const std::string& what) : Error(what) {}

// The fields go in the order xMin, xMax, yMin, yMax: x 10 with width 30 gives 200 and 800 twips.
Rect PixelRect(int x, int y, int width, int height) {
  return {x * kTwipsPerPixel, (x + width) * kTwipsPerPixel, y * kTwipsPerPixel,
          (y + height) * kTwipsPerPixel};
}

void ByteWriter::U16(std::uint16_t v) {
  AlignBits();
  bytes_.push_back(static_cast<std::uint8_t>(v));
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::U32(std::uint32_t v) {
  U16(static_cast<std::uint16_t>(v));
  U16(static_cast<std::uint16_t>(v >> 16));
}

void ByteWriter::Str(std::string_view s) {
  AlignBits();
  bytes_.insert(bytes_.end(), s.begin(), s.end());
  bytes_.push_back(0);
}

void ByteWriter::Raw(std::span<const std::uint8_t> data) {
  AlignBits();
  bytes_.insert(bytes_.end(), data.begin(), data.end());
}

void ByteWriter::Bits(std::uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((value >> i) & 1u);
    if (++pendingBits_ == 8) {
      bytes_.push_back(static_cast<std::uint8_t>(pending_));
      pending_ = 0;
      pendingBits_ = 0;
    }
  }
}

void ByteWriter::SignedBits(std::int32_t value, int count) {
  Bits(static_cast<std::uint32_t>(value), count);
}

void ByteWriter::AlignBits() {
  if (pendingBits_ == 0) return;
  // The bits move to the top of the byte: a pending 101 becomes 10100000.
  bytes_.push_back(static_cast<std::uint8_t>(pending_ << (8 - pendingBits_)));
  pending_ = 0;
  pendingBits_ = 0;
}

// Negative values are inverted first, so -8 becomes 7 and takes 4 bits, while 8 takes 5; 0 and -1
// take 1.
int SignedBitsFor(std::int32_t value) {
  // One sign bit plus the magnitude's bits.
  std::uint32_t magnitude =
      value < 0 ? ~static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  int bits = 1;
  while (magnitude) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

// All four coordinates share the width of the widest. A frame of 11000 by 8000 twips takes 15 bits
// each: 5 + 60 = 65 bits, padded to 9 bytes.
void ByteWriter::RectRecord(const Rect& r) {
  const int n = std::max(
      {SignedBitsFor(r.xMin), SignedBitsFor(r.xMax), SignedBitsFor(r.yMin), SignedBitsFor(r.yMax)});
  Bits(static_cast<std::uint32_t>(n), 5);
  SignedBits(r.xMin, n);
  SignedBits(r.xMax, n);
  SignedBits(r.yMin, n);
  SignedBits(r.yMax, n);
  AlignBits();
}

void ByteWriter::RgbRecord(const Rgb& c) {
  U8(c.r);
  U8(c.g);
  U8(c.b);
}

std::vector<std::uint8_t>& ByteWriter::Bytes() {
  AlignBits();
  return bytes_;
}

std::vector<std::uint8_t> ByteWriter::Take() {
  AlignBits();
  return std::move(bytes_);
}

// pos_ moves only past bytes checked here, so Remaining() cannot wrap; comparing with it also
// avoids an overflow of pos_ + n for a huge n.
void ByteReader::Need(std::size_t n) const {
  if (Remaining() < n) throw SwfError("The movie is truncated");
}

std::uint8_t ByteReader::U8() {
  AlignBits();
  Need(1);
  return data_[pos_++];
}

std::uint16_t ByteReader::U16() {
  // The low byte is read in its own statement because the operands of | have no fixed order of
  // evaluation.
  const std::uint16_t lo = U8();
  return static_cast<std::uint16_t>(lo | (U8() << 8));
}

std::uint32_t ByteReader::U32() {
  const std::uint32_t lo = U16();
  return lo | (static_cast<std::uint32_t>(U16()) << 16);
}

std::string ByteReader::Str() {
  AlignBits();
  std::string s;
  for (;;) {
    const std::uint8_t c = U8();
    if (c == 0) return s;
    s.push_back(static_cast<char>(c));
  }
}

std::span<const std::uint8_t> ByteReader::Raw(std::size_t n) {
  AlignBits();
  Need(n);
  auto part = data_.subspan(pos_, n);
  pos_ += n;
  return part;
}

std::uint32_t ByteReader::Bits(int count) {
  std::uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    if (bitCount_ == 0) {
      Need(1);
      bitByte_ = data_[pos_++];
      bitCount_ = 8;
    }
    --bitCount_;
    v = (v << 1) | ((bitByte_ >> bitCount_) & 1u);
  }
  return v;
}

// Flipping the sign bit and subtracting it extends the sign: 11101 in 5 bits is 29, 29 ^ 16 = 13,
// 13 - 16 = -3. A count of 0 returns early, as the shift would be by -1.
std::int32_t ByteReader::SignedBits(int count) {
  if (count == 0) return 0;
  const std::uint32_t v = Bits(count);
  const std::uint32_t sign = 1u << (count - 1);
  return static_cast<std::int32_t>((v ^ sign) - sign);
}

Rect ByteReader::RectRecord() {
  const int n = static_cast<int>(Bits(5));
  Rect r;
  r.xMin = SignedBits(n);
  r.xMax = SignedBits(n);
  r.yMin = SignedBits(n);
  r.yMax = SignedBits(n);
  AlignBits();
  return r;
}

}  // namespace velmora::swf
