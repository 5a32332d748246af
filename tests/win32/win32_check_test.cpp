// velmora-check's reading of a course on Windows: the same findings where the file system
// ignores letter case and separates with "\".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "swf/swf_writer.h"
#include "tools/course_check.h"

namespace velmora::check {
namespace {

namespace fs = std::filesystem;
using swf::Actions;

// Byte 3 of a SWF header is the version. It lies before the compressed part, so it can be changed
// without packing the movie again. The bytes are taken by value, leaving the caller's own as they
// were; at least four are needed.
void Put(const fs::path& file, std::vector<std::uint8_t> bytes, std::uint8_t version = 8) {
  fs::create_directories(file.parent_path());
  bytes[3] = version;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> Movie(const Actions& actions) {
  swf::SwfWriter w(6, 756, 600, 12);
  w.DoAction(actions);
  w.ShowFrame();
  return w.Finish(swf::Compression::kZlib);
}

// The cast matters: tolower is undefined for negative values, which a plain char may hold.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

TEST(Win32CourseCheck, PathsAndRepliesAsOnLinux) {
  const fs::path course =
      fs::temp_directory_path() / ("velmora-check-" + std::to_string(std::random_device()()));
  Actions start;
  start.GetUrl("Data\\Lesson1.swf", "_level1").GetUrl("data\\none.swf", "_level1");
  start.GetUrl("..\\outside.swf", "_level1").FsCommand("get_uservars", "");
  // Version 5 is what makes the get_uservars command a finding.
  Put(course / "start.swf", Movie(start), 5);
  Put(course / "data" / "lesson1.swf", Movie(Actions().FsCommand("app_exit", "")));

  const auto report = CheckCourse(course.string());
  // Removed before the first assertion, so a failing test leaves no folder behind.
  fs::remove_all(course);
  ASSERT_EQ(report.movies.size(), 2u);
  const auto& m = report.movies[0];
  EXPECT_EQ(m.path, "start.swf");
  EXPECT_EQ(m.compression, "zlib");
  ASSERT_EQ(m.loads.size(), 3u);
  EXPECT_NE(m.loads[0].status, PathStatus::kMissing);
  // Lowered because the report may spell the path as the movie does or as the disk does.
  EXPECT_EQ(Lower(m.loads[0].file), "data/lesson1.swf");
  EXPECT_EQ(m.loads[1].status, PathStatus::kMissing);
  EXPECT_EQ(m.loads[2].status, PathStatus::kOutside);
  EXPECT_EQ(m.attention.size(), 3u);  // missing, outside, a reply a SWF 5 movie cannot get
  EXPECT_TRUE(report.movies[1].attention.empty());
  // The three findings are all from start.swf; the lesson adds none.
  EXPECT_NE(TextReport(report).find("2 movies, 1 with something to see to, 3 findings"),
            std::string::npos);
}

}  // namespace
}  // namespace velmora::check
