/*
 * Turns the bytes of a Flash movie, plain or zlib-compressed, into header fields, a frame
 * rectangle and a list of tags. FromHeader checks the fixed header first, then the body is copied,
 * taken over or inflated, and ReadFrameAndTags walks the result. Tags hold offsets into one buffer
 * that starts with the 8 header bytes, so Body can cut a tag's content without copying. Input that
 * cannot be read raises SwfError.
 */
#include "platform/swf/SwfReader.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace velmora::swf {
namespace {

constexpr std::size_t kHeaderSize = 8;

// Appends exactly `expected` bytes of the zlib stream that read gives (`size` bytes at most) to
// out, growing out only as the stream delivers, so that a stream that claims much and holds
// little costs little.
void InflateInto(const ReadSome& read, std::uint64_t size, std::size_t expected,
                 std::vector<std::uint8_t>& out) {
  // Refuses an impossible claim before anything is allocated; dividing expected avoids the
  // overflow that multiplying size could cause.
  if (expected / kMaxInflateRatio > size)
    throw SwfError("The movie claims more than its compressed data can hold");
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw SwfError("The movie could not be decompressed");
  // Input comes in pieces of at most 65536 bytes, or of size bytes when that is less.
  std::vector<std::uint8_t> input(static_cast<std::size_t>(std::min<std::uint64_t>(size, 1 << 16)));
  const std::size_t start = out.size();
  std::size_t produced = 0;
  int rc = Z_OK;
  try {
    // The declared length is what counts: whatever the stream holds beyond it is ignored.
    while (produced < expected && rc == Z_OK) {
      if (z.avail_in == 0) {
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(read(input.data(), input.size()));
        if (z.avail_in == 0) break;
      }
      // Grows only when full, at least doubling what was produced: for 300000 expected bytes the
      // room goes 65536, 131072, 262144, 300000.
      if (start + produced == out.size()) {
        const std::size_t room = std::max<std::size_t>(produced, std::size_t{64} << 10);
        out.resize(start + std::min(expected, produced + room));
      }
      // Set anew in each round, because resize may have moved the buffer.
      z.next_out = out.data() + start + produced;
      z.avail_out = static_cast<uInt>(out.size() - start - produced);
      const uInt before = z.avail_out;
      rc = inflate(&z, Z_NO_FLUSH);
      produced += before - z.avail_out;
    }
  } catch (...) {
    // Both read and resize may throw, and zlib's own state has to be released then too.
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  out.resize(start + produced);
  // Damage is reported ahead of truncation; a stream that ends cleanly but early falls through to
  // the next check.
  if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR)
    throw SwfError("The movie's compressed data is damaged");
  if (produced < expected) throw SwfError("The movie is truncated");
}

ReadSome ReaderOf(std::span<const std::uint8_t> data) {
  // The closure keeps its own position and returns 0 at the end. It does not own the data, which
  // must outlive it.
  return [data, at = std::size_t{0}](std::uint8_t* into, std::size_t most) mutable {
    const std::size_t n = std::min(most, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, into);
    at += n;
    return n;
  };
}

}  // namespace

std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> data) {
  // The bound is the worst case; compress2 replaces size with the real length, to which out is
  // then cut.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw SwfError("The movie could not be compressed");
  out.resize(size);
  return out;
}

std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> data, std::size_t expected) {
  std::vector<std::uint8_t> out;
  InflateInto(ReaderOf(data), data.size(), expected, out);
  return out;
}

std::vector<SwfTag> SplitTags(std::span<const std::uint8_t> data, std::size_t offset) {
  std::vector<SwfTag> tags;
  ByteReader r(data.subspan(offset));
  while (r.Remaining() > 0) {
    SwfTag t;
    t.offset = offset + r.Position();
    // The upper 10 bits are the code and the lower 6 the length: 0x0043 gives code 1 and length 3.
    // A length of 0x3F means that a 32-bit length follows, making the tag header 6 bytes instead
    // of 2.
    const std::uint16_t codeAndLength = r.U16();
    t.code = codeAndLength >> 6;
    t.length = codeAndLength & 0x3F;
    if (t.length == 0x3F) t.length = r.U32();
    t.headerSize = offset + r.Position() - t.offset;
    if (t.length > r.Remaining()) throw SwfError("The movie is truncated");
    r.Raw(t.length);
    tags.push_back(t);
    // Bytes after the end tag are ignored, and a list that runs out without one is accepted.
    if (t.code == tag::kEnd) break;
  }
  return tags;
}

SwfMovie SwfMovie::Parse(std::span<const std::uint8_t> bytes) {
  return Parse(bytes, nullptr);
}

SwfMovie SwfMovie::Parse(std::vector<std::uint8_t>&& bytes) {
  return Parse(bytes, &bytes);
}

SwfMovie SwfMovie::FromHeader(std::span<const std::uint8_t> bytes, std::uint64_t dataSize) {
  if (bytes.size() < kHeaderSize) throw SwfError("Not a Flash movie: the file is too short");
  if (bytes[0] == 'Z' && bytes[1] == 'W' && bytes[2] == 'S')
    throw SwfError("The movie is LZMA-compressed");
  if ((bytes[0] != 'F' && bytes[0] != 'C') || bytes[1] != 'W' || bytes[2] != 'S')
    throw SwfError("Not a Flash movie: unknown signature");

  SwfMovie m;
  m.signature_ = static_cast<char>(bytes[0]);
  m.version_ = bytes[3];
  ByteReader header(bytes.subspan(4, 4));
  m.declaredLength_ = header.U32();
  // The least is 13 bytes: the header, one byte for the smallest rectangle, and four for frame
  // rate and count.
  if (m.declaredLength_ < kHeaderSize + 5) throw SwfError("Not a Flash movie: bad file length");
  if (m.declaredLength_ > kMaxMovieSize) throw SwfError("The movie is too large");
  // Only a plain movie can be checked here: a declared length of 100 needs 92 bytes after the
  // header. Extra bytes are allowed.
  if (m.signature_ == 'F' && dataSize < m.declaredLength_ - kHeaderSize)
    throw SwfError("The movie is truncated");
  return m;
}

void SwfMovie::ReadFrameAndTags(std::span<const std::uint8_t> data) {
  ByteReader r(data.subspan(kHeaderSize));
  frame_ = r.RectRecord();
  frameRate_ = r.U16();
  frameCount_ = r.U16();
  bodyOffset_ = kHeaderSize + r.Position();
  tags_ = SplitTags(data, bodyOffset_);
}

SwfMovie SwfMovie::Parse(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>* owned) {
  // The min keeps the subtraction from wrapping below zero for input shorter than the header,
  // which FromHeader then rejects.
  SwfMovie m = FromHeader(bytes, bytes.size() - std::min(bytes.size(), kHeaderSize));
  if (m.signature_ == 'C') {
    // The header is kept as it came, so the buffer still begins with 'C' although what follows is
    // inflated. The vector in owned is not taken over on this path.
    m.data_.assign(bytes.begin(), bytes.begin() + kHeaderSize);
    const auto rest = bytes.subspan(kHeaderSize);
    InflateInto(ReaderOf(rest), rest.size(), m.declaredLength_ - kHeaderSize, m.data_);
    m.ReadFrameAndTags(m.data_);
    return m;
  }
  const auto data = bytes.first(m.declaredLength_);
  m.ReadFrameAndTags(data);
  // Taken over only once the movie has proved readable.
  if (owned) {
    m.data_ = std::move(*owned);
    // Drops bytes past the declared length; the tag offsets stay valid because they count from the
    // start.
    m.data_.resize(m.declaredLength_);
  } else {
    m.data_.assign(data.begin(), data.end());
  }
  return m;
}

SwfMovie SwfMovie::Parse(std::span<const std::uint8_t> header, const ReadSome& read,
                         std::uint64_t restSize) {
  SwfMovie m = FromHeader(header, restSize);
  m.data_.assign(header.begin(), header.begin() + kHeaderSize);
  const std::size_t rest = m.declaredLength_ - kHeaderSize;
  if (m.signature_ == 'C') {
    InflateInto(read, restSize, rest, m.data_);
  } else {
    m.data_.resize(m.declaredLength_);
    for (std::size_t at = kHeaderSize; at < m.data_.size();) {
      // A read may deliver less than asked, so it is repeated until the buffer is full; 0 means
      // the source has ended.
      const std::size_t n = read(m.data_.data() + at, m.data_.size() - at);
      if (n == 0) throw SwfError("The movie is truncated");
      at += n;
    }
  }
  m.ReadFrameAndTags(m.data_);
  return m;
}

std::span<const std::uint8_t> SwfMovie::Body(const SwfTag& t) const {
  // The span points into data_ and is valid only as long as that buffer is.
  return std::span(data_).subspan(t.offset + t.headerSize, t.length);
}

bool SwfMovie::IsAvm2() const {
  // Only the first tag is consulted, and the length check guards the read of its first byte.
  if (tags_.empty() || tags_.front().code != tag::kFileAttributes || tags_.front().length < 1)
    return false;
  return (Body(tags_.front())[0] & kAttrActionScript3) != 0;
}

}  // namespace velmora::swf
