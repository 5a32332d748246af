// Any record the store accepts can be listed afterwards, and one it refuses leaves the file as it
// was.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "store/write_files.h"

namespace {

const std::string kKey = "vrk_lamp_torsion_bid";
const std::string kPath = "data\\res.cfg";

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string Bytes() {
  std::string out;
  if (FILE* f = std::fopen("data/res.cfg", "rb")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

char folder[] = "/tmp/velmora-save-fuzz-XXXXXX";

void RemoveFolder() {
  std::error_code ec;
  std::filesystem::current_path("/", ec);
  std::filesystem::remove_all(folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!::mkdtemp(folder) || ::chdir(folder) != 0) std::abort();
  std::atexit(RemoveFolder);
  std::filesystem::create_directory("data");
  velmora::SaveResult("1;1;seed", kPath, kKey);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string record(reinterpret_cast<const char*>(data), size);
  const std::string before = Bytes();
  bool stored = true;
  try {
    velmora::SaveResult(record, kPath, kKey);
  } catch (const velmora::Error&) {
    stored = false;
  }
  Check(velmora::files::IsReadOnly(kPath));
  if (!stored) {
    Check(Bytes() == before);
    return 0;
  }
  velmora::ReadResults(kPath, kKey);  // must not raise
  // Back to the one seed record, so the file stays small.
  velmora::files::SetFileAttributes(kPath, velmora::files::kAttrNormal);
  std::filesystem::remove("data/res.cfg");
  velmora::SaveResult("1;1;seed", kPath, kKey);
  return 0;
}
