/*
 * Checks loading, saving and measuring whole files on disk. Saving reports failure as false and
 * loading as an empty result, whereas asking for the size throws, so callers need a different kind
 * of check for each.
 */
#include "transform/file_access.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/bytes.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using velmora::testing::TempDir;

using velmora::testing::Bytes;
using velmora::testing::Text;

class FileAccessTest : public ::testing::Test {
 protected:
  TempDir dir_;
  FileAccess access_;
};

TEST_F(FileAccessTest, SavesAndLoadsTheSameBytes) {
  // All 256 byte values go through, so any line-end translation or stop at a zero byte would show.
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_TRUE(access_.SaveToFile("f.bin", Bytes(all)));
  EXPECT_EQ(TempDir::Read("f.bin"), all);
  auto back = access_.LoadFromFile("f.bin");
  ASSERT_TRUE(back);
  EXPECT_EQ(Text(*back), all);
  EXPECT_EQ(access_.GetFileSize("f.bin"), 256);
}

TEST_F(FileAccessTest, EmptyContainerEmptiesTheFile) {
  TempDir::Write("f.bin", "old");
  EXPECT_TRUE(access_.SaveToFile("f.bin", TCtnr(0)));
  EXPECT_EQ(TempDir::Read("f.bin"), "");
  // An empty file loads as a container with no bytes, which is distinct from a failed load.
  auto back = access_.LoadFromFile("f.bin");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->HighIndex(), -1);
}

TEST_F(FileAccessTest, FailuresAreResultsNotErrors) {
  TempDir::Write("ro.bin", "keep");
  files::SetFileAttributes("ro.bin", files::kAttrReadOnly);
  EXPECT_FALSE(access_.SaveToFile("ro.bin", Bytes("x")));
  EXPECT_EQ(TempDir::Read("ro.bin"), "keep");
  EXPECT_FALSE(access_.SaveToFile("nofolder\\f.bin", Bytes("x")));
  // A read-only file cannot even be loaded, so the attribute has to be cleared before reading too.
  EXPECT_FALSE(access_.LoadFromFile("ro.bin"));
  EXPECT_FALSE(access_.LoadFromFile("missing.bin"));
}

TEST_F(FileAccessTest, GetFileSizeRaisesTheInOutError) {
  TempDir::Write("ro.bin", "keep");
  files::SetFileAttributes("ro.bin", files::kAttrReadOnly);
  // A missing file and a missing folder are told apart: the latter gives "Invalid filename".
  const std::pair<const char*, const char*> cases[] = {
      {"missing.bin", "File not found"},
      {"ro.bin", "File access denied"},
      {"nofolder\\f.bin", "Invalid filename"},
  };
  for (const auto& [path, message] : cases) {
    try {
      access_.GetFileSize(path);
      ADD_FAILURE() << path;
    } catch (const EInOutError& e) {
      EXPECT_STREQ(e.what(), message) << path;
    }
  }
}

}  // namespace
}  // namespace velmora
