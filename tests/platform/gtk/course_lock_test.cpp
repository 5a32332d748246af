#include "platform/gtk/course_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "tests/support/temp_dir.h"

namespace velmora::gtk {
namespace {

using velmora::testing::TempDir;
namespace fs = std::filesystem;

std::size_t FilesIn(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(CourseLock, OneHolderPerCourseFolderWhoSaysWhereItPlays) {
  TempDir dir;
  const std::vector<std::string> locks = {(dir.Path() / "run" / "velmora").string()};
  auto first = std::make_unique<CourseLock>(locks, "/school/Курс 5");
  ASSERT_TRUE(first->Held());
  EXPECT_EQ(first->Failure(), "");
  EXPECT_EQ(fs::status(locks[0]).permissions(), fs::perms::owner_all);

  CourseLock second(locks, "/school/Курс 5");
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(second.Failure(), "");        // another process holds it: the course plays there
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
  EXPECT_EQ(FilesIn(locks[0]), 0u);
  CourseLock third(locks, "/school/Курс 5");
  EXPECT_TRUE(third.Held());
  EXPECT_EQ(third.Holder().window, 0u);
}

// A runtime folder that cannot serve (not a folder, not writable, open to other users, another
// user's) gives way to the private one in the cache, where both starts meet.
TEST(CourseLock, ABadLockFolderGivesWayToThePrivateOneAndNeverToNone) {
  struct Case {
    const char* name;
    void (*plant)(const fs::path& folder);
  };
  const Case cases[] = {
      {"a regular file", [](const fs::path& f) { TempDir::Write(f, ""); }},
      {"under a regular file",
       [](const fs::path& f) {
         fs::remove(f.parent_path());
         TempDir::Write(f.parent_path(), "");
       }},
      {"writable by others",
       [](const fs::path& f) {
         fs::create_directories(f);
         fs::permissions(f, fs::perms::all);
       }},
      {"a link to a folder of the user's",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path() / "elsewhere");
         fs::create_symlink(f.parent_path() / "elsewhere", f);
       }},
      {"unwritable",
       [](const fs::path& f) {
         fs::create_directories(f.parent_path());
         fs::permissions(f.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
       }},
      {"another user's",
       [](const fs::path& f) {
         fs::create_directories(f);
         fs::permissions(f, fs::perms::owner_all);
         if (::chown(f.c_str(), 65534, 65534) != 0) fs::permissions(f, fs::perms::all);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path runtime = dir.Path() / "run" / "velmora";
    const fs::path cache = dir.Path() / "cache" / "velmora" / "locks";
    fs::create_directories(runtime.parent_path());
    c.plant(runtime);
    // Root writes wherever it likes: an unwritable folder is no bar to it.
    if (std::string(c.name) == "unwritable" && ::geteuid() == 0) continue;
    const std::vector<std::string> folders = {runtime.string(), cache.string()};
    CourseLock first(folders, "/school/course");
    ASSERT_TRUE(first.Held());
    EXPECT_EQ(FilesIn(cache), 1u);
    EXPECT_EQ(fs::status(cache).permissions(), fs::perms::owner_all);
    CourseLock second(folders, "/school/course");
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Failure(), "");

    // With no folder that serves, no start holds it, and each says why.
    CourseLock none({runtime.string()}, "/school/course");
    EXPECT_FALSE(none.Held());
    EXPECT_NE(none.Failure(), "");
  }
}

// Only a plain file of the user's is a lock: a link (wherever it leads), a folder or a FIFO at
// the lock's name is refused, at once, and left as it is.
TEST(CourseLock, ALinkOrAnythingButAFileAtTheLockIsRefused) {
  TempDir dir;
  const fs::path folder = dir.Path() / "velmora";
  {
    CourseLock probe({folder.string()}, "/school/course");
    ASSERT_TRUE(probe.Held());
  }
  fs::permissions(folder, fs::perms::owner_all);
  // The lock's name is the same for the course each time; the probe left none behind.
  ASSERT_EQ(FilesIn(folder), 0u);
  const std::string name = [&] {
    CourseLock held({folder.string()}, "/school/course");
    return fs::directory_iterator(folder)->path().filename().string();
  }();
  const fs::path lock = folder / name;
  struct Case {
    const char* name;
    void (*plant)(const fs::path& lock, const fs::path& target);
  };
  const Case cases[] = {
      {"a link to a file", [](const fs::path& l, const fs::path& t) { fs::create_symlink(t, l); }},
      {"a dangling link",
       [](const fs::path& l, const fs::path& t) { fs::create_symlink(t.string() + ".none", l); }},
      {"a folder", [](const fs::path& l, const fs::path&) { fs::create_directory(l); }},
      {"a FIFO",
       [](const fs::path& l, const fs::path&) { ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0); }},
  };
  const fs::path target = dir.Path() / "target";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir::Write(target, "kept");
    c.plant(lock, target);
    CourseLock refused({folder.string(), (dir.Path() / "cache").string()}, "/school/course");
    EXPECT_FALSE(refused.Held());
    EXPECT_NE(refused.Failure().find(lock.string()), std::string::npos) << refused.Failure();
    EXPECT_EQ(TempDir::Read(target), "kept");
    EXPECT_FALSE(fs::exists(dir.Path() / "cache"));  // not a way round it
    fs::remove_all(lock);
  }
}

}  // namespace
}  // namespace velmora::gtk
