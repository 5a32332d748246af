#include "store/settings_location.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "store/write_files.h"
#include "tests/store/settings_file.h"
#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::kKey;
using testing::TempDir;
using testing::Xor;

// A course folder that cannot be written, as on a CD or a read-only share: a read-only bind
// mount for root (whom permissions do not stop), the write bits taken away for anyone else.
class ReadOnlyCourse {
 public:
  explicit ReadOnlyCourse(const fs::path& source) : path_(source.string() + "-ro") {
    fs::create_directory(path_);
    if (::geteuid() == 0) {
      mounted_ =
          ::mount(source.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
          ::mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
      ready_ = mounted_;
    } else {
      fs::remove(path_);
      fs::create_directory_symlink(source, path_);
      for (const auto& entry : fs::recursive_directory_iterator(source))
        if (entry.is_directory())
          fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::remove);
      fs::permissions(source, fs::perms::owner_write, fs::perm_options::remove);
      ready_ = true;
    }
  }
  ~ReadOnlyCourse() {
    if (mounted_) ::umount(path_.c_str());
  }
  bool Ready() const { return ready_; }
  std::string Path() const { return path_.string(); }

 private:
  fs::path path_;
  bool mounted_ = false;
  bool ready_ = false;
};

class SettingsLocation : public ::testing::Test {
 protected:
  TempDir temp;
  const std::string home = (temp.Path() / "home").string();
  const fs::path source = temp.Path() / "course";
  void SetUp() override { fs::create_directories(source); }
};

TEST_F(SettingsLocation, AWritableCourseKeepsItsOwnFileAndGetsItsMissingDataFolder) {
  const std::string course = source.string();
  EXPECT_EQ(FindSettings(course, course, home).path, course + "\\data\\res.cfg");
  EXPECT_FALSE(fs::exists(source / "data"));
  const SettingsPlace place = PrepareSettings(course, course, home);
  EXPECT_EQ(place.path, course + "\\data\\res.cfg");
  EXPECT_FALSE(place.pupilCopy);
  EXPECT_TRUE(fs::is_directory(source / "data"));
  WriteFormSize("976", "768", place.path, kKey);
  EXPECT_EQ(ReadFormSize("width", course + "\\data\\res.cfg", kKey), "976");
  EXPECT_FALSE(fs::exists(home));
}

TEST_F(SettingsLocation, AReadOnlyCourseWithoutDataKeepsResultsInThePupilsCopy) {
  ReadOnlyCourse course(source);
  if (!course.Ready()) GTEST_SKIP() << "no read-only mount here";
  const SettingsPlace place = PrepareSettings(course.Path(), course.Path(), home);
  EXPECT_TRUE(place.pupilCopy);
  EXPECT_EQ(place.path, PupilCopyPath(home, course.Path()));
  EXPECT_EQ(place.path.rfind(home + "\\velmora\\courses\\course-ro-", 0), 0u) << place.path;
  SaveResult("3;1;5", place.path, kKey);
  WriteFormSize("976", "768", place.path, kKey);
  EXPECT_EQ(ReadResults(place.path, kKey), "3^1-5;");
  EXPECT_TRUE(files::IsReadOnly(place.path));
  EXPECT_FALSE(fs::exists(source / "data"));
  // The tools find the same file, and the next start the same copy with its results.
  EXPECT_EQ(FindSettings(course.Path(), course.Path(), home).path, place.path);
  EXPECT_EQ(ReadResults(PrepareSettings(course.Path(), course.Path(), home).path, kKey), "3^1-5;");
}

TEST_F(SettingsLocation, TheCopyStartsFromTheCoursesOwnFile) {
  fs::create_directories(source / "data");
  const std::string scrambled = Xor("[formSize]\r\nwidth=0\r\nhieght=0\r\n[results]\r\n1=1;9\r\n");
  TempDir::Write(source / "data" / "res.cfg", scrambled);
  ReadOnlyCourse course(source);
  if (!course.Ready()) GTEST_SKIP() << "no read-only mount here";
  // Until the copy is made, the course's own file is the one to read.
  EXPECT_EQ(FindSettings(course.Path(), course.Path(), home).path,
            course.Path() + "\\data\\res.cfg");
  const SettingsPlace place = PrepareSettings(course.Path(), course.Path(), home);
  ASSERT_TRUE(place.pupilCopy);
  EXPECT_EQ(TempDir::Read(files::NativePath(place.path)), scrambled);
  EXPECT_TRUE(files::IsReadOnly(place.path));
  SaveResult("2;1;4", place.path, kKey);
  EXPECT_EQ(ReadResults(place.path, kKey), "1^1-9;2^1-4;");
  EXPECT_EQ(ReadFormSize("width", place.path, kKey), "0");
  EXPECT_EQ(TempDir::Read(source / "data" / "res.cfg"), scrambled);
}

TEST(PupilCopyPath, CoursesOfTheSameNameInOtherPlacesGetCopiesOfTheirOwn) {
  const std::string a = PupilCopyPath("/h", "/media/cd/physics");
  const std::string b = PupilCopyPath("/h", "/srv/share/physics");
  EXPECT_NE(a, b);
  EXPECT_EQ(a, PupilCopyPath("/h", "/media/cd/physics"));
  EXPECT_EQ(a.rfind("/h\\velmora\\courses\\physics-", 0), 0u) << a;
  EXPECT_EQ(PupilCopyPath("/h", "/").rfind("/h\\velmora\\courses\\course-", 0), 0u);
}

TEST_F(SettingsLocation, WithoutAUserDataFolderTheCourseKeepsItsOwnFile) {
  const std::string course = source.string();
  EXPECT_EQ(PrepareSettings(course, course, "").path, course + "\\data\\res.cfg");
}

}  // namespace
}  // namespace velmora
