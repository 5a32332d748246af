#include "platform/gtk/page_process/ruffle_wasm.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace velmora::gtk {
namespace {

// The page names a file in Ruffle's folder; nothing it names may lead anywhere else.
TEST(RuffleWasmName, OnlyAPlainWasmFileName) {
  for (const char* name : {"826bb0938097485a2c9d.wasm", "ruffle_web-wasm.extensions.wasm"})
    EXPECT_TRUE(IsRuffleWasmName(name)) << name;
  const std::string refused[] = {
      "",           ".wasm",       "..wasm",    "../826bb0938097485a2c9d.wasm",
      "a/b.wasm",   "/etc/x.wasm", "ruffle.js", "x.wasm.js",
      "x.WASM",     "a\\b.wasm",   "a b.wasm",  std::string("a\0.wasm", 7),
      "%2e%2e.wasm"};
  for (const std::string& name : refused) EXPECT_FALSE(IsRuffleWasmName(name)) << name;
}

// Only a regular file at the name itself: a FIFO planted there is not waited on (no writer ever
// comes), and neither a link nor a folder is followed.
TEST(RuffleWasmFile, OpensOnlyARegularFileAndNeverWaits) {
  velmora::testing::TempDir dir;
  const std::string folder = dir.Path().string();
  velmora::testing::TempDir::Write(dir.Path() / "real.wasm", "bytes");
  const int fd = OpenRuffleWasm(folder, "real.wasm");
  ASSERT_GE(fd, 0);
  char bytes[8];
  EXPECT_EQ(::read(fd, bytes, sizeof bytes), 5);
  ::close(fd);

  ASSERT_EQ(::mkfifo((dir.Path() / "fifo.wasm").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.Path() / "real.wasm", dir.Path() / "link.wasm");
  std::filesystem::create_directory(dir.Path() / "folder.wasm");
  for (const char* name : {"fifo.wasm", "link.wasm", "folder.wasm", "missing.wasm", "../real.wasm"})
    EXPECT_EQ(OpenRuffleWasm(folder, name), -1) << name;
}

}  // namespace
}  // namespace velmora::gtk
