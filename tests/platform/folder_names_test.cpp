#include "platform/folder_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/temp_dir.h"

namespace velmora::files {
namespace {

using velmora::testing::TempDir;
namespace fs = std::filesystem;

// Names in any letter case, Latin and Cyrillic, as a scan finds them; and what the folder holds
// now, not what it held when it was first read.
TEST(FolderNames, FindsANameInAnyLetterCaseAndFollowsTheFolderAsItChanges) {
  TempDir dir;
  const std::string folder = (dir.Path() / "Data").string();
  fs::create_directory(folder);
  TempDir::Write(dir.Path() / "Data" / "Урок1.SWF", "");
  FolderNames names;
  EXPECT_EQ(names.Find(folder, "урок1.swf"), "Урок1.SWF");
  EXPECT_EQ(names.Find(folder, "УРОК1.swf"), "Урок1.SWF");
  EXPECT_EQ(names.Find(folder, "урок2.swf"), std::nullopt);

  // Added, renamed and removed after the first read.
  TempDir::Write(dir.Path() / "Data" / "Урок2.swf", "");
  EXPECT_EQ(names.Find(folder, "УРОК2.SWF"), "Урок2.swf");
  fs::rename(dir.Path() / "Data" / "Урок1.SWF", dir.Path() / "Data" / "Lesson1.swf");
  EXPECT_EQ(names.Find(folder, "урок1.swf"), std::nullopt);
  EXPECT_EQ(names.Find(folder, "LESSON1.SWF"), "Lesson1.swf");
  // A folder put back with its old modification time is another folder.
  const auto modified = fs::last_write_time(folder);
  fs::rename(folder, dir.Path() / "Old");
  fs::create_directory(folder);
  TempDir::Write(dir.Path() / "Data" / "Other.swf", "");
  fs::last_write_time(folder, modified);
  EXPECT_EQ(names.Find(folder, "lesson1.swf"), std::nullopt);
  EXPECT_EQ(names.Find(folder, "OTHER.swf"), "Other.swf");

  fs::remove_all(folder);
  EXPECT_EQ(names.Find(folder, "other.swf"), std::nullopt);
}

// The files layer finds the same path with and without the kept names.
TEST(FolderNames, NativePathFindsWhatItFindsWithout) {
  TempDir dir;
  fs::create_directories(dir.Path() / "Data" / "Уроки");
  TempDir::Write(dir.Path() / "Data" / "Уроки" / "Start.swf", "");
  FolderNames names;
  for (const char* path : {"data\\уроки\\start.swf", "DATA/УРОКИ/START.SWF", "data\\missing.swf",
                           "Data\\Уроки\\Start.swf"}) {
    SCOPED_TRACE(path);
    const std::string ansi = Utf8ToAnsi(path);
    EXPECT_EQ(NativePath(ansi, names), NativePath(ansi));
  }
}

}  // namespace
}  // namespace velmora::files
