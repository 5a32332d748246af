/*
 * Makes the start and lesson movies in memory, parses the bytes back and looks in their actions
 * for the commands, file names and level names the course depends on. The last test writes the
 * course to a temporary folder twice, the second time over a read-only file and a stale one. Files
 * on disk are compared with freshly made movies by size, not byte by byte.
 */
#include "demo/demo_course.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "swf/swf_reader.h"
#include "swf/vars_injector.h"
#include "tests/support/temp_dir.h"
#include "tests/swf/swf_probe.h"

namespace velmora::demo {
namespace {

using swf::SwfMovie;
using velmora::testing::ActionStrings;
using velmora::testing::FsCommands;
using velmora::testing::TempDir;

// Matches whole strings, so "800" is not found inside a longer one such as "800;".
bool Has(const std::vector<std::string>& all, const std::string& s) {
  return std::find(all.begin(), all.end(), s) != all.end();
}

TEST(DemoCourse, TheStartMovieOffersEveryCommand) {
  const auto m = SwfMovie::Parse(MakeStartMovie());
  const auto commands = FsCommands(m);
  for (const char* c : {"set_screen_size", "get_screen_size", "check_player", "app_exit",
                        "get_uservars", "save_results"})
    EXPECT_TRUE(Has(commands, c)) << c;
  const auto strings = ActionStrings(m);
  for (const char* size : {"800", "1024", "full"}) EXPECT_TRUE(Has(strings, size)) << size;
  // The lesson by its relative Windows path, in place of the start movie.
  EXPECT_TRUE(Has(strings, kLessonUrl));
  EXPECT_TRUE(Has(strings, "_level0"));
  EXPECT_EQ(swf::Classify(MakeStartMovie()), swf::MovieKind::kAvm1);
}

TEST(DemoCourse, TheLessonSavesARecordListsTheRecordsAndGoesBack) {
  const auto m = SwfMovie::Parse(MakeLessonMovie());
  // Three answers, each on a click and on its key: save, then list.
  std::vector<std::string> expected;
  // Six rounds are three answers times two triggers; the whole list of twelve names is compared,
  // so a missing, extra or swapped command fails.
  for (int i = 0; i < 6; ++i) {
    expected.push_back("save_results");
    expected.push_back("get_uservars");
  }
  EXPECT_EQ(FsCommands(m), expected);
  const auto strings = ActionStrings(m);
  EXPECT_TRUE(Has(strings, kStartUrl));
  EXPECT_TRUE(Has(strings, "_level0"));
}

TEST(DemoCourse, WritesTheFolderAndReplacesReadOnlyFiles) {
  TempDir dir;
  const auto course = dir.Path() / "course";
  WriteDemoCourse(course);
  ASSERT_TRUE(std::filesystem::exists(course / "start.swf"));
  ASSERT_TRUE(std::filesystem::is_directory(course / "data"));
  EXPECT_EQ(TempDir::Read(course / "start.swf").size(), MakeStartMovie().size());

  namespace fs = std::filesystem;
  fs::permissions(course / "start.swf", fs::perms::owner_read, fs::perm_options::replace);
  // Five bytes are shorter than a movie's header, so the size check below passes only once the
  // lesson has been written anew.
  TempDir::Write(course / kLessonPath, "stale");
  WriteDemoCourse(course);
  EXPECT_EQ(TempDir::Read(course / kLessonPath).size(), MakeLessonMovie().size());
}

}  // namespace
}  // namespace velmora::demo
