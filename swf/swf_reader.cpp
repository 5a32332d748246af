#include "swf/swf_reader.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

namespace velmora::swf {
namespace {

constexpr std::size_t kHeaderSize = 8;

}  // namespace

std::vector<std::uint8_t> Deflate(std::span<const std::uint8_t> data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::vector<std::uint8_t> out(size);
  if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK)
    throw SwfError("The movie could not be compressed");
  out.resize(size);
  return out;
}

namespace {

struct InflateEnd {
  bool damaged = false;  // the stream broke off with an error, not at its end
  std::size_t past = 0;  // what it gave beyond limit, while watched
};

// Inflates into out up to limit bytes; with watch, reads on past limit, keeping nothing, until
// the stream has given more than *watch bytes beyond it or ends.
InflateEnd InflateInto(const ReadSome& read, std::size_t limit, std::vector<std::uint8_t>& out,
                       std::optional<std::size_t> watch) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw SwfError("The movie could not be decompressed");
  std::vector<std::uint8_t> input(std::size_t{64} << 10);
  std::vector<std::uint8_t> scratch;
  // The buffer grows with what the stream gives, not with what the header claims.
  constexpr std::size_t kChunk = 256 * 1024;
  const std::size_t start = out.size();
  InflateEnd end;
  int rc = Z_OK;
  try {
    while (rc == Z_OK) {
      const bool full = out.size() - start >= limit;
      if (full && (!watch || end.past > *watch)) break;
      if (z.avail_in == 0) {
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(read(input.data(), input.size()));
        if (z.avail_in == 0) break;
      }
      if (full) {
        scratch.resize(kChunk);
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(kChunk);
        rc = inflate(&z, Z_NO_FLUSH);
        end.past += kChunk - z.avail_out;
      } else {
        const std::size_t have = out.size();
        const std::size_t room = std::min(kChunk, limit - (have - start));
        out.resize(have + room);
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(room);
        rc = inflate(&z, Z_NO_FLUSH);
        out.resize(have + room - z.avail_out);
      }
      // No progress with input left: the stream can give no more.
      if (rc == Z_BUF_ERROR) break;
    }
  } catch (...) {
    inflateEnd(&z);
    throw;
  }
  inflateEnd(&z);
  end.damaged = rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_MEM_ERROR;
  return end;
}

std::string Mebibytes(std::uint64_t bytes) {
  return std::to_string((bytes + (std::uint64_t{1} << 20) - 1) >> 20) + " MiB";
}

// A compressed body, inflated up to the declared length; the player inflates all the stream
// gives, so a stream that goes on past the bound is refused.
void InflateBody(const ReadSome& read, std::uint32_t declaredLength,
                 std::vector<std::uint8_t>& out) {
  const std::size_t bodyLength = declaredLength - kHeaderSize;
  const auto end = InflateInto(read, bodyLength, out, kMaxMovieSize - declaredLength);
  if (end.past > kMaxMovieSize - declaredLength)
    throw MovieTooLarge("The movie inflates to more than the " + Mebibytes(kMaxMovieSize) +
                        " a movie may take");
}

}  // namespace

MovieTooLarge::MovieTooLarge(const std::string& what) : SwfError(what) {}

void CheckDeclaredLength(std::uint32_t declaredLength) {
  if (declaredLength > kMaxMovieSize)
    throw MovieTooLarge("The movie declares " + Mebibytes(declaredLength) +
                        " uncompressed, more than the " + Mebibytes(kMaxMovieSize) +
                        " a movie may take");
}

void CheckFileSize(std::uint64_t size) {
  if (size > kMaxMovieSize)
    throw MovieTooLarge("The file holds " + Mebibytes(size) + ", more than the " +
                        Mebibytes(kMaxMovieSize) + " a movie may take");
}

bool InflateUpTo(const ReadSome& read, std::size_t limit, std::vector<std::uint8_t>& out) {
  return InflateInto(read, limit, out, std::nullopt).damaged;
}

namespace {

// The position lives in the closure, hence mutable; the bytes are not copied and must outlive the
// reader.
ReadSome ReaderOf(std::span<const std::uint8_t> data) {
  return [data, at = std::size_t{0}](std::uint8_t* into, std::size_t most) mutable {
    const std::size_t n = std::min(most, data.size() - at);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(at), n, into);
    at += n;
    return n;
  };
}

}  // namespace

InflatedPrefix InflateUpTo(std::span<const std::uint8_t> data, std::size_t limit) {
  InflatedPrefix out;
  out.damaged = InflateUpTo(ReaderOf(data), limit, out.bytes);
  return out;
}

std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> data, std::size_t expected) {
  // The declared length is what counts: whatever the stream holds beyond it is ignored.
  auto prefix = InflateUpTo(data, expected);
  // The size is checked before the damage flag, so a stream that has given every expected byte is
  // accepted even if an error was met.
  if (prefix.bytes.size() == expected) return std::move(prefix.bytes);
  if (prefix.damaged) throw SwfError("The movie's compressed data is damaged");
  throw SwfError("The movie is truncated");
}

namespace {

// Appends the tags from offset to the first that does not fit; returns whether all did, and
// sets end to the end of the last tag read.
bool ReadTags(std::span<const std::uint8_t> data, std::size_t offset, std::vector<SwfTag>& tags,
              std::size_t& end) {
  end = offset;
  ByteReader r(data.subspan(offset));
  try {
    while (r.Remaining() > 0) {
      SwfTag t;
      t.offset = offset + r.Position();
      // The code is the upper 10 bits and the length the lower 6: 0x0243 is code 9 with 3 bytes. A
      // length field of 0x3F says that a 32-bit length follows.
      const std::uint16_t codeAndLength = r.U16();
      t.code = codeAndLength >> 6;
      t.length = codeAndLength & 0x3F;
      if (t.length == 0x3F) t.length = r.U32();
      t.headerSize = offset + r.Position() - t.offset;
      // Skips the body and checks that it fits; a throw here leaves the tag out of tags, and end
      // where the last whole tag stopped.
      r.Raw(t.length);
      tags.push_back(t);
      end = offset + r.Position();
      if (t.code == tag::kEnd) break;
    }
  } catch (const SwfError&) {
    return false;
  }
  return true;
}

}  // namespace

std::vector<SwfTag> SplitTags(std::span<const std::uint8_t> data, std::size_t offset) {
  std::vector<SwfTag> tags;
  std::size_t end = 0;
  if (!ReadTags(data, offset, tags, end)) throw SwfError("The movie is truncated");
  return tags;
}

SwfMovie SwfMovie::FromHeader(std::span<const std::uint8_t> bytes) {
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
  if (m.declaredLength_ < kHeaderSize) throw SwfError("Not a Flash movie: bad file length");
  CheckDeclaredLength(m.declaredLength_);
  return m;
}

void SwfMovie::ReadBody() {
  // Bytes beyond the declared length were cut off before this, so only a short body differs here.
  intact_ = data_.size() == declaredLength_;
  ByteReader r{std::span(data_).subspan(kHeaderSize)};
  frame_ = r.RectRecord();
  frameRate_ = r.U16();
  frameCount_ = r.U16();
  bodyOffset_ = kHeaderSize + r.Position();
  // Tags up to the first that does not fit; the player stops there too.
  if (!ReadTags(data_, bodyOffset_, tags_, tagsEnd_)) intact_ = false;
}

SwfMovie SwfMovie::Parse(std::span<const std::uint8_t> bytes) {
  SwfMovie m = FromHeader(bytes);
  // As the player does: the body is at most the declared length, and what there is of it.
  const std::size_t bodyLength = m.declaredLength_ - kHeaderSize;
  m.data_.assign(bytes.begin(), bytes.begin() + kHeaderSize);
  if (m.signature_ == 'C') {
    InflateBody(ReaderOf(bytes.subspan(kHeaderSize)), m.declaredLength_, m.data_);
  } else {
    const std::size_t available = std::min(bodyLength, bytes.size() - kHeaderSize);
    m.data_.insert(m.data_.end(), bytes.begin() + kHeaderSize,
                   bytes.begin() + static_cast<std::ptrdiff_t>(kHeaderSize + available));
  }
  m.ReadBody();
  return m;
}

SwfMovie SwfMovie::Parse(std::vector<std::uint8_t>&& bytes) {
  if (bytes.size() >= kHeaderSize && bytes[0] == 'C') return Parse(std::span(bytes));
  SwfMovie m = FromHeader(bytes);
  const std::size_t length = std::min<std::size_t>(bytes.size(), m.declaredLength_);
  {
    // The frame header is all that can fail; the bytes are taken over only once it reads.
    ByteReader r{std::span(bytes).subspan(kHeaderSize, length - kHeaderSize)};
    // A trial run within the same bounds that ReadBody will use, so these reads cannot fail after
    // the move.
    r.RectRecord();
    r.U16();
    r.U16();
  }
  m.data_ = std::move(bytes);
  m.data_.resize(length);
  m.ReadBody();
  return m;
}

SwfMovie SwfMovie::Parse(std::span<const std::uint8_t> header, const ReadSome& read) {
  SwfMovie m = FromHeader(header);
  m.data_.assign(header.begin(), header.begin() + kHeaderSize);
  if (m.signature_ == 'C') {
    InflateBody(read, m.declaredLength_, m.data_);
  } else {
    m.data_.resize(m.declaredLength_);
    std::size_t at = kHeaderSize;
    while (at < m.data_.size()) {
      const std::size_t n = read(m.data_.data() + at, m.data_.size() - at);
      if (n == 0) break;
      at += n;
    }
    m.data_.resize(at);
  }
  m.ReadBody();
  return m;
}

// t must come from this movie's Tags(), which holds only tags that fit. The span points into data_
// and is valid only as long as that buffer.
std::span<const std::uint8_t> SwfMovie::Body(const SwfTag& t) const {
  return std::span(data_).subspan(t.offset + t.headerSize, t.length);
}

bool SwfMovie::IsAvm2() const {
  if (tags_.empty() || tags_.front().code != tag::kFileAttributes || tags_.front().length < 1)
    return false;
  return (Body(tags_.front())[0] & kAttrActionScript3) != 0;
}

}  // namespace velmora::swf
