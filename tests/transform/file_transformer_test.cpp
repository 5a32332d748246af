/*
 * Checks the object that holds one file's bytes, transforms them by name and writes them out. The
 * constructor takes a path and throws when the file cannot be used; Transform returns false for an
 * unknown name or refused key; SaveToFile then stores the result under whatever path it is given.
 */
#include "transform/file_transformer.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using velmora::testing::TempDir;

class BusinessLogicTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(BusinessLogicTest, XoringAFileInPlace) {
  TempDir::Write("f.bin", "hello, world");
  BusinessLogic bl("f.bin");
  EXPECT_EQ(bl.HighIndex(), 11);
  EXPECT_TRUE(bl.Transform("ab", "Xoring"));
  bl.SaveToFile("f.bin");
  const std::string out = TempDir::Read("f.bin");
  ASSERT_EQ(out.size(), 12u);
  // The key "ab" alternates over the text, so even positions meet 'a' and odd ones 'b'.
  for (std::size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(out[i], static_cast<char>("hello, world"[i] ^ "ab"[i % 2]));
}

TEST_F(BusinessLogicTest, NamesOutsideTheTableChangeNothing) {
  TempDir::Write("f.bin", "\xe0\xe1xyz");
  BusinessLogic bl("f.bin");
  // The name must match exactly, including letter case, with no prefix or longer form accepted.
  for (const char* name : {"xoring", "XORING", "Xor", "Xoringg", "", "sdvig", "matrix", "Other"})
    EXPECT_FALSE(bl.Transform("k", name)) << name;
  EXPECT_FALSE(bl.Transform("abc", "Sdvig"));  // refused key
  EXPECT_FALSE(bl.Transform("0x0", "Matrix"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bl.Container().Data()), 5), "\xe0\xe1xyz");
}

TEST_F(BusinessLogicTest, SdvigAndMatrixByName) {
  TempDir::Write("f.bin", "abcdef");
  BusinessLogic bl("f.bin");
  EXPECT_TRUE(bl.Transform("2x3", "Matrix"));
  bl.SaveToFile("out.bin");
  // The rows abc and def are read by columns, giving ad, be, cf.
  EXPECT_EQ(TempDir::Read("out.bin"), "adbecf");
  TempDir::Write("g.bin", "\xe0!");
  BusinessLogic letters("g.bin");
  // Key byte ff moves the last letter to the front, so e0 now stands second and becomes the second
  // ordinary letter, e1. The exclamation mark is no letter and stays.
  EXPECT_TRUE(letters.Transform("\xff", "Sdvig"));
  letters.SaveToFile("g.bin");
  EXPECT_EQ(TempDir::Read("g.bin"), "\xe1!");
}

TEST_F(BusinessLogicTest, ConstructionFailsLikeTheFileSize) {
  TempDir::Write("ro.bin", "x");
  files::SetFileAttributes("ro.bin", files::kAttrReadOnly);
  const std::pair<const char*, const char*> cases[] = {{"missing.bin", "File not found"},
                                                       {"ro.bin", "File access denied"}};
  for (const auto& [path, message] : cases) {
    try {
      BusinessLogic bl(path);
      ADD_FAILURE() << path;
    } catch (const EInOutError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST_F(BusinessLogicTest, ErrorsOfATransformationReachTheCaller) {
  TempDir::Write("f.bin", "abc");
  BusinessLogic bl("f.bin");
  // Bad input of this kind throws instead of returning false, so a caller has to handle both
  // outcomes.
  EXPECT_THROW(bl.Transform("", "Xoring"), EDivByZero);
  EXPECT_THROW(bl.Transform("1x0", "Matrix"), EDivByZero);
  EXPECT_THROW(bl.Transform("a;b", "Matrix"), EConvertError);
}

TEST_F(BusinessLogicTest, AFailedSaveIsNotReported) {
  TempDir::Write("f.bin", "abc");
  TempDir::Write("ro.bin", "keep");
  files::SetFileAttributes("ro.bin", files::kAttrReadOnly);
  BusinessLogic bl("f.bin");
  // A save that cannot be done is silent: the caller gets neither a result nor an exception.
  EXPECT_NO_THROW(bl.SaveToFile("ro.bin"));
  EXPECT_NO_THROW(bl.SaveToFile("nofolder\\f.bin"));
  EXPECT_EQ(TempDir::Read("ro.bin"), "keep");
}

}  // namespace
}  // namespace velmora
