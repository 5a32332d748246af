#include "platform/gtk/course_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "tests/support/temp_dir.h"

namespace velmora::gtk {
namespace {

using velmora::testing::TempDir;

std::size_t FilesIn(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(CourseLock, OneHolderPerCourseFolderWhoSaysWhereItPlays) {
  TempDir dir;
  const std::string locks = (dir.Path() / "run" / "velmora").string();
  auto first = std::make_unique<CourseLock>(locks, "/school/Курс 5");
  ASSERT_TRUE(first->Held());
  EXPECT_EQ(std::filesystem::status(locks).permissions(), std::filesystem::perms::owner_all);

  CourseLock second(locks, "/school/Курс 5");
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Holder().window, 0u);  // the first has not said where yet
  first->Publish(":7", 0x2000e);
  EXPECT_EQ(second.Holder().display, ":7");
  EXPECT_EQ(second.Holder().window, 0x2000eu);
  second.Publish(":8", 1);  // only the holder's word counts
  EXPECT_EQ(second.Holder().display, ":7");

  // Another course, even one whose name differs only in letter case, is another lock.
  EXPECT_TRUE(CourseLock(locks, "/school/Курс 6").Held());
  EXPECT_TRUE(CourseLock(locks, "/school/курс 5").Held());

  // The holder ends: its file goes, and the next start holds the lock.
  first.reset();
  EXPECT_EQ(FilesIn(locks), 0u);
  CourseLock third(locks, "/school/Курс 5");
  EXPECT_TRUE(third.Held());
  EXPECT_EQ(third.Holder().window, 0u);
}

TEST(CourseLock, ACourseStillPlaysWhereNoLockCanBeMade) {
  TempDir dir;
  TempDir::Write("file", "");
  CourseLock lock((dir.Path() / "file" / "velmora").string(), "/school/course");
  EXPECT_TRUE(lock.Held());
  EXPECT_EQ(lock.Holder().window, 0u);
}

}  // namespace
}  // namespace velmora::gtk
