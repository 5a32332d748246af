#pragma once
// What the SWF writer and reader share: tag codes, basic records, the bit-level encoders, and
// the error a malformed movie raises.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors.h"

namespace velmora::swf {

// A movie that cannot be read; the text says what is wrong with it.
class SwfError : public Error {
 public:
  explicit SwfError(const std::string& what);
};

namespace tag {
inline constexpr std::uint16_t kEnd = 0;
inline constexpr std::uint16_t kShowFrame = 1;
inline constexpr std::uint16_t kDefineShape = 2;
inline constexpr std::uint16_t kSetBackgroundColor = 9;
inline constexpr std::uint16_t kDoAction = 12;
inline constexpr std::uint16_t kPlaceObject2 = 26;
inline constexpr std::uint16_t kRemoveObject2 = 28;
inline constexpr std::uint16_t kDefineEditText = 37;
inline constexpr std::uint16_t kDefineSprite = 39;
inline constexpr std::uint16_t kProductInfo = 41;
inline constexpr std::uint16_t kFrameLabel = 43;
inline constexpr std::uint16_t kDefineFont2 = 48;
inline constexpr std::uint16_t kDefineButton2 = 34;
inline constexpr std::uint16_t kExportAssets = 56;
inline constexpr std::uint16_t kEnableDebugger = 58;
inline constexpr std::uint16_t kDoInitAction = 59;
inline constexpr std::uint16_t kEnableDebugger2 = 64;
inline constexpr std::uint16_t kScriptLimits = 65;
inline constexpr std::uint16_t kSetTabIndex = 66;
inline constexpr std::uint16_t kFileAttributes = 69;
inline constexpr std::uint16_t kMetadata = 77;
inline constexpr std::uint16_t kDoAbc = 82;
inline constexpr std::uint16_t kDefineSceneAndFrameLabelData = 86;
}  // namespace tag

// FileAttributes flags.
inline constexpr std::uint8_t kAttrUseNetwork = 0x01;
inline constexpr std::uint8_t kAttrActionScript3 = 0x08;
inline constexpr std::uint8_t kAttrHasMetadata = 0x10;

inline constexpr std::int32_t kTwipsPerPixel = 20;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Coordinates in twips.
struct Rect {
  std::int32_t xMin = 0, xMax = 0, yMin = 0, yMax = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle given in pixels: left, top, width, height.
Rect PixelRect(int x, int y, int width, int height);

// Little-endian bytes and SWF bit fields, most significant bit first.
class ByteWriter {
 public:
  void U8(std::uint8_t v) { bytes_.push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void Str(std::string_view s);  // zero-terminated
  void Raw(std::span<const std::uint8_t> data);
  void Bits(std::uint32_t value, int count);
  void SignedBits(std::int32_t value, int count);
  void AlignBits();  // pads the pending bit field to a byte
  void RectRecord(const Rect& r);
  void RgbRecord(const Rgb& c);

  std::size_t Size() const { return bytes_.size(); }
  std::vector<std::uint8_t>& Bytes();
  std::vector<std::uint8_t> Take();

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t pending_ = 0;
  int pendingBits_ = 0;
};

// The bits a signed field needs for value.
int SignedBitsFor(std::int32_t value);

// Reads what ByteWriter writes; every read past the end raises SwfError.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::string Str();
  std::span<const std::uint8_t> Raw(std::size_t n);
  std::uint32_t Bits(int count);
  std::int32_t SignedBits(int count);
  void AlignBits() { bitCount_ = 0; }
  Rect RectRecord();

  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return data_.size() - pos_; }

 private:
  void Need(std::size_t n) const;

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
  std::uint8_t bitByte_ = 0;
  int bitCount_ = 0;  // bits of bitByte_ not yet read
};

}  // namespace velmora::swf
