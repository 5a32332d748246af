#pragma once
// Reads a movie's header and splits its body into tags; decompresses "CWS" movies.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "swf/swf_format.h"

namespace velmora::swf {

struct SwfTag {
  std::uint16_t code = 0;
  std::size_t offset = 0;      // of the tag's record header in the uncompressed movie
  std::size_t headerSize = 0;  // 2, or 6 for a long record
  std::size_t length = 0;      // of the body
};

// The largest movie, uncompressed, that is read into memory: a build setting
// (VELMORA_MAX_MOVIE_MIB), so that a movie claiming any size cannot take the memory.
inline constexpr std::size_t kMaxMovieSize = std::size_t{VELMORA_MAX_MOVIE_MIB} << 20;

// A movie that would cost the player more than kMaxMovieSize: refused, not handed on.
class MovieTooLarge : public SwfError {
 public:
  explicit MovieTooLarge(const std::string& what);
};
// Raise MovieTooLarge for a movie whose header claims, or whose file holds, more than the bound.
void CheckDeclaredLength(std::uint32_t declaredLength);
void CheckFileSize(std::uint64_t size);

// Reads up to `most` bytes into `into` and says how many, 0 at the end; raises on an error.
using ReadSome = std::function<std::size_t(std::uint8_t* into, std::size_t most)>;

// A movie in its uncompressed form ("FWS" layout, whatever the signature was), read as leniently
// as the player reads it: the body is the first (declared length - 8) bytes of the stream, or
// what the stream holds when it ends early or its compressed data breaks off; the tags end at
// End, at the end of the body, or before a tag that does not fit in it.
class SwfMovie {
 public:
  // Raises SwfError for what the player cannot read either: an unknown signature, a declared
  // length below 8, a frame header past the end, LZMA compression ("ZWS"); MovieTooLarge for a
  // declared length above kMaxMovieSize or a compressed stream that gives more than that.
  // A compressed body is inflated into a buffer that grows with what the stream gives.
  static SwfMovie Parse(std::span<const std::uint8_t> bytes);
  // The same, taking over an uncompressed movie's bytes instead of copying them. On SwfError the
  // bytes are left as they were.
  static SwfMovie Parse(std::vector<std::uint8_t>&& bytes);
  // The same for a movie read from a source: the 8-byte header already read, then `read` gives
  // the rest. A compressed movie is inflated as it is read, so that its compressed form is never
  // held whole.
  static SwfMovie Parse(std::span<const std::uint8_t> header, const ReadSome& read);

  char Signature() const { return signature_; }  // 'F' or 'C', as read
  std::uint8_t Version() const { return version_; }
  std::uint32_t DeclaredLength() const { return declaredLength_; }
  const Rect& Frame() const { return frame_; }
  std::uint16_t FrameRate() const { return frameRate_; }  // 8.8 fixed point
  std::uint16_t FrameCount() const { return frameCount_; }
  // The header and all tags, uncompressed; the first 8 bytes are the file header.
  const std::vector<std::uint8_t>& Data() const { return data_; }
  std::vector<std::uint8_t> TakeData() && { return std::move(data_); }
  std::size_t BodyOffset() const { return bodyOffset_; }  // first tag
  // Every tag up to and including End (the End may be missing in a sloppy movie).
  const std::vector<SwfTag>& Tags() const { return tags_; }
  // Where the tags stopped being readable: the end of the last tag read.
  std::size_t TagsEnd() const { return tagsEnd_; }
  // The stream held exactly the declared length and every tag fitted.
  bool Intact() const { return intact_; }
  std::span<const std::uint8_t> Body(const SwfTag& t) const;

  // FileAttributes as the first tag with the ActionScript 3 flag.
  bool IsAvm2() const;

 private:
  // Checks the header and keeps its fields.
  static SwfMovie FromHeader(std::span<const std::uint8_t> header);
  // Reads the frame header and the tags of data_, as far as they go.
  void ReadBody();

  char signature_ = 'F';
  std::uint8_t version_ = 0;
  std::uint32_t declaredLength_ = 0;
  Rect frame_;
  std::uint16_t frameRate_ = 0;
  std::uint16_t frameCount_ = 0;
  std::vector<std::uint8_t> data_;
  std::size_t bodyOffset_ = 0;
  std::vector<SwfTag> tags_;
  std::size_t tagsEnd_ = 0;
  bool intact_ = true;
};

// Splits a tag sequence (a movie body or a sprite's control tags) at offset..end. Raises
// SwfError for a tag that does not fit.
std::vector<SwfTag> SplitTags(std::span<const std::uint8_t> data, std::size_t offset);

// zlib, as "CWS" movies use it after their 8-byte header.
std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> data, std::size_t expected);

// What a zlib stream gives up to limit bytes, as far as it can be read.
struct InflatedPrefix {
  std::vector<std::uint8_t> bytes;
  bool damaged = false;  // the stream broke off with an error, not at its end
};
InflatedPrefix InflateUpTo(std::span<const std::uint8_t> data, std::size_t limit);
// The same, from a source, appending to out.
bool InflateUpTo(const ReadSome& read, std::size_t limit, std::vector<std::uint8_t>& out);

}  // namespace velmora::swf
