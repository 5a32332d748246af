/*
 * Runs the velmora_transform executable on small files and checks how results map to the exit
 * status: 0 for a change made, 1 for a refused name or key, 2 for an error. Files are written
 * before a command and read back after it, since the tool changes them in place.
 */
#include <gtest/gtest.h>

#include "platform/files.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using velmora::testing::RunCommand;
using velmora::testing::TempDir;

// Standard error is merged into the captured output, so the error messages can be compared there.
std::string Tool(const std::string& args) {
  return std::string(VELMORA_TRANSFORM_EXE) + " " + args + " 2>&1";
}

class TransformToolTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(TransformToolTest, ExitStatusFollowsTheTransformResult) {
  TempDir::Write("f", "abc");
  EXPECT_EQ(RunCommand(Tool("Xoring k f")).status, 0);
  EXPECT_EQ(TempDir::Read("f"), "\x0a\x09\x08");  // "abc" XOR "k"
  // Names are matched with their letter case, so this one is refused without an error.
  EXPECT_EQ(RunCommand(Tool("xoring k f")).status, 1);
  EXPECT_EQ(RunCommand(Tool("Matrix 2x3 f")).status, 0);
  // Three bytes do not fill a 2x3 block, so the file is padded to 6.
  EXPECT_EQ(TempDir::Read("f").size(), 6u);
}

TEST_F(TransformToolTest, KeysAreConvertedToWindows1251) {
  const std::string letters = "\xe0\xe1\xe2";  // а б в
  TempDir::Write("a", letters);
  TempDir::Write("b", letters);
  // The six UTF-8 bytes become the three key bytes e2 e3 e4, the same key as the hexadecimal form
  // below.
  EXPECT_EQ(RunCommand(Tool("Sdvig \xd0\xb2\xd0\xb3\xd0\xb4 a")).status, 0);  // вгд in UTF-8
  EXPECT_EQ(RunCommand(Tool("--key-hex Sdvig e2e3e4 b")).status, 0);
  EXPECT_EQ(TempDir::Read("a"), TempDir::Read("b"));
  EXPECT_NE(TempDir::Read("a"), letters);
  EXPECT_EQ(RunCommand(Tool("Sdvig abc a")).status, 1);  // refused key
}

TEST_F(TransformToolTest, ErrorsGoToStandardErrorAndLeaveTheFile) {
  TempDir::Write("f", "abc");
  TempDir::Write("ro", "abc");
  files::SetFileAttributes("ro", files::kAttrReadOnly);
  // An empty key and a block of zero columns both end in a division by zero, and f must survive
  // each case.
  const std::pair<std::string, std::string> cases[] = {
      {"Xoring k missing", "File not found\n"},
      {"Xoring k ro", "File access denied\n"},
      {"--key-hex Xoring \"\" f", "Division by zero\n"},
      {"Matrix 1x0 f", "Division by zero\n"},
      {"Matrix a-b f", "'a' is not a valid integer value\n"},
  };
  for (const auto& [args, message] : cases) {
    const auto outcome = RunCommand(Tool(args));
    EXPECT_EQ(outcome.status, 2) << args;
    EXPECT_EQ(outcome.out, message) << args;
  }
  EXPECT_EQ(TempDir::Read("f"), "abc");
  EXPECT_EQ(RunCommand(Tool("--key-hex Xoring zz f")).status, 2);
  EXPECT_EQ(RunCommand(Tool("Xoring k")).status, 2);
}

TEST_F(TransformToolTest, HelpExplainsTheNames) {
  const auto outcome = RunCommand(Tool("--help"));
  EXPECT_EQ(outcome.status, 0);
  for (const char* word : {"Xoring", "Sdvig", "Matrix", "--key-hex", "Windows-1251"})
    EXPECT_NE(outcome.out.find(word), std::string::npos) << word;
}

}  // namespace
}  // namespace velmora
