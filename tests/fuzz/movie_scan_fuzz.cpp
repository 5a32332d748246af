// Whatever a course file holds, reading its calls without playing it ends, and every call it
// finds names something: a load's path, or a command.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "swf/action_scan.h"
#include "swf/swf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora::swf;
  const std::span<const std::uint8_t> bytes(data, size);
  ActionScan raw;
  ScanActions(bytes, raw);  // the bytes as one block of actions
  try {
    const auto scan = ScanMovieActions(SwfMovie::Parse(bytes));
    for (const auto& call : scan.calls) {
      if (call.url.empty()) std::abort();
    }
  } catch (const SwfError&) {
    // A movie the player cannot read either.
  }
  return 0;
}
