// The result listing on arbitrary settings text: the reply or the conversion error, nothing else,
// every item of the reply in its form, and exactly what the plain reading of the text gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ini/profile.h"
#include "platform/errors.h"
#include "store/write_files.h"
#include "tests/store/listing_model.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Digits(const std::string& s, std::size_t from, std::size_t to) {
  if (to <= from) return false;
  for (std::size_t i = from; i < to; ++i) {
    if ((s[i] < '0' || s[i] > '9') && !(i == from && s[i] == '-')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // The fuzzer's own bytes, exactly as long as the input: a read past the end is caught.
  const velmora::Profile ini(
      velmora::Profile::Borrowed{{reinterpret_cast<const char*>(data), size}});
  std::string reply, plain;
  try {
    plain = velmora::testing::ListResultsPlainly(ini);
  } catch (const velmora::EConvertError& e) {
    plain = std::string("error ") + e.what();
  }
  try {
    reply = velmora::ListResults(ini);
  } catch (const velmora::EConvertError& e) {
    Check(plain == std::string("error ") + e.what());
    return 0;
  }
  Check(reply == plain);
  // Items "N^k-head;": the head holds neither ";" nor "^".
  std::size_t pos = 0;
  while (pos < reply.size()) {
    const std::size_t caret = reply.find('^', pos);
    const std::size_t dash = reply.find('-', caret == std::string::npos ? pos : caret + 1);
    const std::size_t end = reply.find(';', pos);
    Check(caret != std::string::npos && dash != std::string::npos && end != std::string::npos);
    Check(Digits(reply, pos, caret) && Digits(reply, caret + 1, dash) && dash < end);
    Check(reply.find('^', caret + 1) > end);
    pos = end + 1;
  }
  const velmora::CharSet delimiters{';', '^'};
  for (std::int32_t n = -1; n < 4; ++n) {
    const std::string field = velmora::ExtractField(n, text, delimiters);
    Check(field.size() <= text.size());
    Check(field.find_first_of(";^") == std::string::npos);
  }
  return 0;
}
