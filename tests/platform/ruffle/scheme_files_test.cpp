// What the web view's scheme serves, and what it refuses, on a real folder tree.
#include "platform/ruffle/scheme_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "tests/support/temp_dir.h"

namespace velmora::ruffle {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class SchemeFilesTest : public ::testing::Test {
 protected:
  // course/{start.swf, alias.swf -> start.swf, out.txt -> ../secret.txt, data/{1-1.swf, kem.cr,
  // loop -> ..}}, ruffle/{ruffle.js, core.wasm}, secret.txt
  static fs::path Tree(const fs::path& root) {
    fs::create_directories(root / "course" / "data");
    fs::create_directories(root / "ruffle");
    TempDir::Write(root / "course" / "start.swf", "FWS");
    TempDir::Write(root / "course" / "data" / "1-1.swf", "FWS");
    TempDir::Write(root / "course" / "data" / "kem.cr", "x");
    TempDir::Write(root / "secret.txt", "no");
    TempDir::Write(root / "ruffle" / "ruffle.js", "//");
    TempDir::Write(root / "ruffle" / "core.wasm", "asm");
    fs::create_symlink(root / "secret.txt", root / "course" / "out.txt");
    fs::create_symlink(root / "course", root / "course" / "data" / "loop");
    fs::create_symlink("start.swf", root / "course" / "alias.swf");
    return root;
  }

  std::string Course(const std::string& relative) const {
    return fs::canonical(dir_.Path() / "course").string() + "/" + relative;
  }

  TempDir dir_;
  fs::path root_ = Tree(dir_.Path());
  SchemeFiles files_{(root_ / "course").string(), (root_ / "ruffle").string()};
};

TEST_F(SchemeFilesTest, ServesCourseAndRuffleFilesWithTheirTypes) {
  struct Case {
    const char* request;
    std::string path;
    const char* type;
  };
  const fs::path ruffle = fs::canonical(dir_.Path() / "ruffle");
  const Case cases[] = {
      {"/course/start.swf", Course("start.swf"), "application/x-shockwave-flash"},
      {"/course/data/1-1.swf", Course("data/1-1.swf"), "application/x-shockwave-flash"},
      // Written as on Windows: backslashes, another letter case.
      {"/course/DATA\\1-1.SWF", Course("data/1-1.swf"), "application/x-shockwave-flash"},
      {"/course/data/kem.cr", Course("data/kem.cr"), "application/octet-stream"},
      {"/course/./start.swf", Course("start.swf"), "application/x-shockwave-flash"},
      // Steps back that stay inside the folder, as a movie's relative URL may take them.
      {"/course/data/../start.swf", Course("start.swf"), "application/x-shockwave-flash"},
      {"/course/Data\\..\\data\\.\\1-1.swf", Course("data/1-1.swf"),
       "application/x-shockwave-flash"},
      {"/course/data//x/../1-1.swf", Course("data/1-1.swf"), "application/x-shockwave-flash"},
      // A link that stays inside the folder is followed.
      {"/course/alias.swf", Course("start.swf"), "application/x-shockwave-flash"},
      {"/course/data/loop/start.swf", Course("start.swf"), "application/x-shockwave-flash"},
      {"/ruffle/ruffle.js", (ruffle / "ruffle.js").string(), "text/javascript; charset=utf-8"},
      {"/ruffle/core.wasm", (ruffle / "core.wasm").string(), "application/wasm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    const auto file = files_.Resolve(c.request);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path, c.path);
    EXPECT_EQ(file->mimeType, c.type);
  }
}

TEST_F(SchemeFilesTest, RefusesWhatLiesOutsideOrIsNoFile) {
  for (const char* request : {
           "/course/../secret.txt",  // climbs out
           "/course/data/../../secret.txt",
           "/course/..\\secret.txt",  // climbs out the Windows way
           "/course/data/..\\..\\secret.txt",
           "/course/data/./../../course/start.swf",  // out and back in: still out on the way
           "/course//etc/passwd",                    // absolute
           "/course/\\etc\\passwd",
           "/course/out.txt",  // a link that leaves the folder
           "/course/data",     // a folder
           "/course/",         // nothing named
           "/course/missing.swf",
           "/ruffle/../course/start.swf",  // the other folder through this one
           "/start.swf",                   // neither folder
           "/other/start.swf",
           "/courses/start.swf",
       }) {
    SCOPED_TRACE(request);
    EXPECT_FALSE(files_.Resolve(request).has_value());
  }
  EXPECT_FALSE(files_.Resolve(std::string("/course/start.swf\0.txt", 22)).has_value());
}

TEST_F(SchemeFilesTest, MapsMoviePathsToCourseUrls) {
  const std::string course = fs::canonical(dir_.Path() / "course").string();
  EXPECT_EQ(files_.CourseUrlPath(course + "\\start.swf"), "/course/start.swf");
  EXPECT_EQ(files_.CourseUrlPath(course + "/data/1-1.swf"), "/course/data/1-1.swf");
  // A movie that is not there still gets its address; the request then finds nothing.
  EXPECT_EQ(files_.CourseUrlPath(course + "\\missing.swf"), "/course/missing.swf");
  EXPECT_EQ(files_.CourseUrlPath("data\\1-1.swf"), "/course/data/1-1.swf");
  EXPECT_EQ(files_.CourseUrlPath(course + "/урок 1#.swf"),
            "/course/%D1%83%D1%80%D0%BE%D0%BA%201%23.swf");
  EXPECT_EQ(files_.CourseUrlPath((dir_.Path() / "secret.txt").string()), std::nullopt);
  EXPECT_EQ(files_.CourseUrlPath("/etc/passwd"), std::nullopt);
}

std::string ReadAll(const OpenedSchemeFile& file) {
  const auto bytes = ReadUpTo(file.fd.Get(), 1 << 20);
  return std::string(bytes.begin(), bytes.end());
}

TEST_F(SchemeFilesTest, OpensWhatItResolvesAndReadsFromThatDescriptor) {
  const auto file = files_.Open("/course/DATA\\Kem.cr");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->file.path, Course("data/kem.cr"));
  EXPECT_EQ(file->size, 1u);
  // Gone by name after the open, the file is still what is read.
  fs::remove(root_ / "course" / "data" / "kem.cr");
  EXPECT_EQ(ReadAll(*file), "x");
  EXPECT_EQ(ReadUpTo(files_.Open("/course/start.swf")->fd.Get(), 2).size(), 2u);
}

TEST_F(SchemeFilesTest, AFifoIsRefusedWithoutWaitingForAWriter) {
  ASSERT_EQ(::mkfifo((root_ / "course" / "data" / "pipe.swf").c_str(), 0644), 0);
  EXPECT_FALSE(files_.Open("/course/data/pipe.swf").has_value());
  EXPECT_FALSE(files_.Resolve("/course/data/pipe.swf").has_value());
}

TEST_F(SchemeFilesTest, AFolderSwappedForALinkOutsideIsNeverServed) {
  // course/lessons/1-1.swf says "inside"; outside/1-1.swf says "secret". While the requests run,
  // course/lessons keeps turning into a link to outside and back.
  const fs::path lessons = root_ / "course" / "lessons";
  const fs::path real = root_ / "course" / "lessons.real";
  const fs::path link = root_ / "course" / "lessons.link";
  fs::create_directories(real);
  fs::create_directories(root_ / "outside");
  TempDir::Write(real / "1-1.swf", "inside");
  TempDir::Write(root_ / "outside" / "1-1.swf", "secret");
  fs::create_symlink(root_ / "outside", link);
  fs::rename(real, lessons);
  std::atomic<bool> done = false;
  std::thread swapper([&] {
    for (bool linked = false; !done; linked = !linked) {
      // Each swap is a rename, so that the name always names one or the other.
      if (linked) {
        fs::rename(lessons, link);
        fs::rename(real, lessons);
      } else {
        fs::rename(lessons, real);
        fs::rename(link, lessons);
      }
    }
  });
  int served = 0;
  for (int i = 0; i < 20000; ++i) {
    const auto file = files_.Open("/course/lessons/1-1.swf");
    if (!file) continue;
    ++served;
    ASSERT_EQ(ReadAll(*file), "inside") << "after " << i << " requests";
  }
  done = true;
  swapper.join();
  EXPECT_GT(served, 0);
}

TEST(SchemeFilesFolders, RaisesWhenAFolderIsMissing) {
  TempDir dir;
  EXPECT_ANY_THROW(SchemeFiles((dir.Path() / "none").string(), dir.Path().string()));
  EXPECT_ANY_THROW(SchemeFiles(dir.Path().string(), (dir.Path() / "none").string()));
}

}  // namespace
}  // namespace velmora::ruffle
