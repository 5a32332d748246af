/*
 * Implements three byte transformations on a loaded container. Xoring and TSdvig change the bytes
 * where they lie and keep the length, while TMatr builds a new container, lengthened to whole
 * blocks, and swaps it in at the end. TMatr takes its filler bytes from a FillerSource, of which
 * LinearFiller is one.
 */
#include "transform/transformations.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/text.h"

namespace velmora {

KeyStream::KeyStream(const std::string& key) {
  // A period of 0 would divide by zero here and in Apply.
  if (key.empty()) throw EDivByZero();
  // Whole periods of the key, long enough that the inner loop runs over wide words.
  const std::size_t periods = std::max<std::size_t>(1, 4096 / key.size());
  // A key of 3 bytes is repeated 1365 times, giving 4095 bytes; a key longer than 4096 is stored
  // once.
  pattern_.resize(key.size() * periods);
  for (std::size_t i = 0, k = 0; i < pattern_.size(); ++i, k = k + 1 == key.size() ? 0 : k + 1)
    pattern_[i] = static_cast<std::uint8_t>(key[k]);
  period_ = key.size();
}

// offset is the position of data[0] in the key stream: with a period of 3, offset 4 starts at the
// key's second byte.
void KeyStream::Apply(std::uint8_t* data, std::size_t size, std::size_t offset) const {
  const std::uint8_t* pat = pattern_.data();
  // The pattern holds whole periods: after its first partial block every block starts at 0.
  std::size_t from = offset % period_;
  for (std::size_t start = 0; start < size;) {
    const std::size_t n = std::min(pattern_.size() - from, size - start);
    std::uint8_t* block = data + start;
    const std::uint8_t* p = pat + from;
    for (std::size_t j = 0; j < n; ++j) block[j] ^= p[j];
    start += n;
    from = 0;
  }
}

void Xoring(TCtnr& container, const std::string& key) {
  const std::size_t size = static_cast<std::size_t>(container.Size());
  // Leaves before the key is looked at, so an empty key raises nothing for an empty container.
  if (size == 0) return;
  KeyStream(key).Apply(container.Data(), size, 0);
}

namespace {
constexpr std::uint8_t kFirstLetter = 224;
constexpr int kLetters = 32;
constexpr std::size_t kPairTableWorthIt = std::size_t{1} << 18;

using BlockKernel = void (*)(const std::uint8_t* in, std::uint8_t* out, std::int64_t blocks);

// Column-by-column copy of whole blocks; fixed dimensions let the compiler unroll each block.
template <int Rows, int Cols>
void TransposeBlocks(const std::uint8_t* in, std::uint8_t* out, std::int64_t blocks) {
  constexpr int d = Rows * Cols;
  for (std::int64_t b = 0; b < blocks; ++b, in += d, out += d) {
    for (int c = 0; c < Cols; ++c) {
      // Reads a block row by row and writes it column by column: with 2 rows and 3 columns,
      // "abcdef" becomes "adbecf".
      for (int r = 0; r < Rows; ++r) out[Rows * c + r] = in[Cols * r + c];
    }
  }
}

template <std::size_t... I>
constexpr std::array<BlockKernel, 81> MakeKernels(std::index_sequence<I...>) {
  // Index 11 gives 11 / 9 + 1 = 2 rows and 11 % 9 + 1 = 3 columns.
  return {&TransposeBlocks<static_cast<int>(I / 9) + 1, static_cast<int>(I % 9) + 1>...};
}

// Indexed by (rows - 1) * 9 + (cols - 1).
constexpr std::array<BlockKernel, 81> kKernels = MakeKernels(std::make_index_sequence<81>());
}  // namespace

bool TSdvig::CheckKey(const std::string& key) const {
  if (key.empty()) return false;
  return std::all_of(key.begin(), key.end(),
                     [](char c) { return static_cast<std::uint8_t>(c) >= kFirstLetter; });
}

// Lists the key's letters without repeats, then the remaining ones in order, from index 1 on.
// Returns 0 for a refused key, otherwise 33, the index after the last letter.
std::uint8_t TSdvig::BuildAlphabet(const std::string& key) {
  if (key.empty() || !CheckKey(key)) return 0;
  alphabet_.fill(0);
  int next = 1;
  auto place = [&](std::uint8_t letter) {
    if (std::find(alphabet_.begin() + 1, alphabet_.begin() + next, letter) ==
        alphabet_.begin() + next)
      alphabet_[next++] = letter;
  };
  for (const char c : key) place(static_cast<std::uint8_t>(c));
  for (int n = 0; n < kLetters; ++n) place(static_cast<std::uint8_t>(kFirstLetter + n));
  return static_cast<std::uint8_t>(next);
}

int TSdvig::PositionOf(std::uint8_t b) const {
  int position = 0;
  for (int p = 1; p <= kLetters; ++p) {
    if (alphabet_[p] == b) position = p;
  }
  return position;
}

// Replaces a letter by the one whose ordinary place equals its position in the keyed alphabet.
// With key bytes 226 227 228, byte 226 is at position 1 and becomes 224, while 224 is at position
// 4 and becomes 227.
bool TSdvig::Apply(TCtnr& container, const std::string& key) {
  if (BuildAlphabet(key) == 0) return false;
  std::array<std::uint8_t, 256> map;
  for (int b = 0; b < 256; ++b) {
    map[b] = b < kFirstLetter ? static_cast<std::uint8_t>(b)
                              : static_cast<std::uint8_t>(kFirstLetter - 1 + PositionOf(b));
  }
  std::uint8_t* data = container.Data();
  const std::size_t size = static_cast<std::size_t>(container.Size());
  std::size_t i = 0;
  if (size >= kPairTableWorthIt) {
    // Two bytes per lookup: the 128 KiB table stays in cache and halves the dependent loads.
    std::vector<std::uint16_t> pairs(1 << 16);
    for (int first = 0; first < 256; ++first) {
      for (int second = 0; second < 256; ++second) {
        const std::uint8_t in[2] = {static_cast<std::uint8_t>(first),
                                    static_cast<std::uint8_t>(second)};
        const std::uint8_t out[2] = {map[first], map[second]};
        std::uint16_t key, value;
        // Copying both sides through memory makes the table fit the machine's byte order, and the
        // data need not be aligned.
        std::memcpy(&key, in, 2);
        std::memcpy(&value, out, 2);
        pairs[key] = value;
      }
    }
    for (; i + 2 <= size; i += 2) {
      std::uint16_t word;
      std::memcpy(&word, data + i, 2);
      word = pairs[word];
      std::memcpy(data + i, &word, 2);
    }
  }
  // Handles the odd last byte after the pair loop, or all bytes of a smaller container.
  for (; i < size; ++i) data[i] = map[data[i]];
  return true;
}

std::uint8_t LinearFiller::Next() {
  seed_ = seed_ * 0x08088405u + 1u;
  // Scales a 32-bit seed to 0..19, so the filler letters run from 'a' to 't'.
  return static_cast<std::uint8_t>((std::uint64_t{seed_} * 20u) >> 32);
}

TMatrShape TMatr::ParseKey(const std::string& key) const {
  TMatrShape shape;
  if (key.size() != 3) return shape;
  shape.Rows = static_cast<std::uint8_t>(StrToInt(std::string(1, key[0])));
  // A zero first digit returns before the third character is read; Apply takes Rows 0 as a
  // refusal.
  if (shape.Rows == 0) return shape;
  shape.Cols = static_cast<std::uint8_t>(StrToInt(std::string(1, key[2])));
  return shape;
}

bool TMatr::Apply(std::unique_ptr<TCtnr>& container, const std::string& key) {
  const TMatrShape shape = ParseKey(key);
  if (shape.Rows == 0) return false;
  if (shape.Cols == 0) throw EDivByZero();
  const std::int64_t rows = shape.Rows, cols = shape.Cols;
  const std::int64_t length = container->HighIndex() + 1;
  const std::int64_t d = rows * cols;
  const std::int64_t rem = length % d;
  const std::int64_t blocks = length / d + (rem > 0 ? 1 : 0);
  const std::int64_t total = blocks * d;
  // Checked before the casts below, as filling up the last block can push the length past the
  // 32-bit limit.
  if (total > std::numeric_limits<std::int32_t>::max()) throw ERangeError();

  std::unique_ptr<TCtnr> filled;
  const std::uint8_t* source = container->Data();
  if (rem > 0) {
    filled = std::make_unique<TCtnr>(static_cast<std::int32_t>(total));
    std::uint8_t* data = filled->Data();
    std::copy(source, source + length, data);
    // One free byte has no room for the two-byte ending, so it becomes 0. With blocks of 6, 8
    // bytes leave rem 2 and grow to 12: two filler letters, then 2 and 17.
    if (d - rem == 1) {
      data[total - 1] = 0;
    } else {
      for (std::int64_t pos = length; pos <= total - 3; ++pos)
        data[pos] = static_cast<std::uint8_t>('a' + filler_.Next());
      data[total - 2] = static_cast<std::uint8_t>(rem);
      data[total - 1] = 17;
    }
    source = data;
  }

  auto result = std::make_unique<TCtnr>(static_cast<std::int32_t>(total));
  kKernels[(rows - 1) * 9 + (cols - 1)](source, result->Data(), blocks);
  // Replaced last, so an exception above leaves the caller's container as it was.
  container = std::move(result);
  return true;
}

}  // namespace velmora
