// Whatever a course file holds, the movie served from it is either those bytes as they are (an
// uncompressed movie up to its declared length) or a readable movie: the original's tags in
// order, the polling block added before the first content tag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "swf/swf_reader.h"
#include "swf/vars_injector.h"

namespace {

using namespace velmora::swf;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsPrefix(const std::vector<std::uint8_t>& part, const std::vector<std::uint8_t>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> given(data, data + size);
  const VarsPoll poll{"velmora://app/vars", 3, "fuzz"};
  const ServedMovie served = ServeWithVarsPoll(given, poll);
  const std::vector<std::uint8_t> out = served.Joined();
  Check(out.size() == served.Size());
  // Read from a file, a few bytes at a time, the movie goes out the same.
  std::size_t at = 0;
  const ServedMovie read = ServeWithVarsPoll(
      [&](std::uint8_t* into, std::size_t most) {
        const std::size_t n = std::min({most, std::size_t{61}, size - at});
        std::copy_n(data + at, n, into);
        at += n;
        return n;
      },
      poll);
  Check(read.asGiven == served.asGiven && read.refused == served.refused);
  if (!served.refused.empty()) {
    Check(!served.asGiven && served.Size() == 0 && read.Size() == 0);
    return 0;
  }
  if (served.asGiven) {
    Check(served.head.empty() && read.data.empty());
    Check(out == given || (given[0] == 'F' && IsPrefix(out, given)));
    return 0;
  }
  Check(read.Joined() == out);

  // Injected: the original was a readable AVM1 movie, and what goes out reads back.
  const SwfMovie original = SwfMovie::Parse(given);
  const SwfMovie result = SwfMovie::Parse(out);
  Check(result.Signature() == 'F' && result.Version() == original.Version());
  Check(result.DeclaredLength() == out.size());
  Check(result.Frame() == original.Frame() && result.FrameCount() == original.FrameCount());
  Check(Classify(out) == MovieKind::kAvm1);
  const auto& before = original.Tags();
  const auto& after = result.Tags();
  Check(after.size() == before.size() + 2);
  std::size_t added = 0;
  while (added < before.size() && before[added].code == after[added].code &&
         std::ranges::equal(original.Body(before[added]), result.Body(after[added])))
    ++added;
  Check(after[added].code == tag::kDefineSprite && after[added + 1].code == tag::kDoInitAction);
  for (std::size_t i = added; i < before.size(); ++i) {
    Check(before[i].code == after[i + 2].code);
    Check(std::ranges::equal(original.Body(before[i]), result.Body(after[i + 2])));
  }
  return 0;
}
