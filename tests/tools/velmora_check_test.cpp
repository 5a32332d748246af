/*
 * Builds small course folders out of generated SWF movies and checks what the course checker
 * reports about them. Movie assembles a movie's bytes and Put writes them under the fixture's
 * temporary course folder; CheckCourse then reads that folder, and Find and Statuses pick out the
 * parts of its report to compare. The same folders, and a demo course named by the build, are also
 * given to the velmora-check program, whose exit status and printed text are part of what is
 * tested.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "swf/swf_writer.h"
#include "tests/support/run.h"
#include "tests/support/temp_dir.h"
#include "tools/course_check.h"

namespace velmora::check {
namespace {

namespace fs = std::filesystem;
using swf::Actions;
using swf::Op;
using ::testing::HasSubstr;
using velmora::testing::RunCommand;
using velmora::testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Makes a movie of a single frame that runs the given actions. The size and frame rate are fixed,
// and the first test expects them back in its report.
Bytes Movie(std::uint8_t version, const Actions& actions,
            swf::Compression compression = swf::Compression::kNone, bool as3 = false) {
  // The writer starts at SWF 6; an older movie differs in its version byte only.
  swf::SwfWriter w(std::max<std::uint8_t>(version, 6), 756, 600, 12);
  if (version >= 8) w.FileAttributes(as3 ? swf::kAttrActionScript3 : 0);
  w.DoAction(actions);
  w.ShowFrame();
  Bytes movie = w.Finish(compression);
  // In an SWF file the version is the fourth byte and lies in the eight-byte header that is never
  // compressed, so it can be changed after Finish even in a zlib movie.
  movie[3] = version;
  return movie;
}

// Creates the parent folders first, so the first Put of a test also brings the course folder
// itself into being.
void Put(const fs::path& file, const Bytes& bytes) {
  fs::create_directories(file.parent_path());
  TempDir::Write(file, std::string(bytes.begin(), bytes.end()));
}

// The result refers into the report, which must outlive it. A path without a report throws, so the
// test fails with that path's name.
const MovieReport& Find(const CourseReport& r, const std::string& path) {
  for (const auto& m : r.movies) {
    if (m.path == path) return m;
  }
  throw std::runtime_error("no report for " + path);
}

// Keyed by the path as the movie spells it, so the comparison does not depend on the order of
// loads; a path spelled the same twice would keep its last status.
std::map<std::string, PathStatus> Statuses(const MovieReport& m) {
  std::map<std::string, PathStatus> out;
  for (const auto& l : m.loads) out[l.spelled] = l.status;
  return out;
}

// The arguments are not quoted, so a space separates two of them; the "a b" case below relies on
// this.
std::string Check(const std::string& args) {
  return std::string(VELMORA_CHECK_EXE) + " " + args;
}

class CourseChecker : public ::testing::Test {
 protected:
  TempDir dir_;
  // Initialised from dir_, so it must stay declared after it. A subfolder leaves room in the
  // temporary folder for files that lie outside the course.
  fs::path course_ = dir_.Path() / "course";
};

TEST_F(CourseChecker, ResolvesEveryPathAsThePlayerDoes) {
  Actions start;
  start.GetUrl("Data\\Lesson1.swf", "_level1");  // another case
  start.GetUrl("data\\lesson9.swf", "_level1");  // missing
  // GetUrl2 takes its address and target from the stack, so they are pushed in that order before
  // it.
  start.PushString("..\\..\\etc\\passwd")
      .PushString("_level0")  // climbs out
      .GetUrl2(swf::kGetUrl2LoadVariables);
  // A method call finds its arguments, their count, the object and the method's name on the stack,
  // pushed in that order; Pop drops the result. The path comes down to data/vars.txt: "." goes,
  // ".." cancels "sub", which does not exist on disk, and the query is cut off.
  start.PushString("data/./sub/../vars.txt?x=1")
      .PushInt(1)
      .GetVar("lv")
      .PushString("load")
      .Do(Op::kCallMethod)
      .Do(Op::kPop);                              // found
  start.GetUrl("http://example.com/", "_blank");  // not the course's
  start.GetUrl("link.swf", "_level2");            // a link that leads out
  start.GetUrl("data", "_level2");                // a folder
  start.FsCommand("get_uservars", "").FsCommand("next_lesson", "");
  Put(course_ / "start.swf", Movie(8, start, swf::Compression::kZlib));
  Put(course_ / "data" / "lesson1.swf", Movie(6, Actions().FsCommand("app_exit", "")));
  Put(course_ / "data" / "vars.txt", {'a', '=', '1'});
  Put(dir_.Path() / "outside.swf", Movie(8, Actions()));
  // The target exists, so the status must be "outside" because of where the link leads, not
  // "missing".
  fs::create_symlink(dir_.Path() / "outside.swf", course_ / "link.swf");

  const auto report = CheckCourse(course_.string());
  ASSERT_EQ(report.movies.size(), 2u);  // the link's movie is not the course's
  const auto& m = report.movies[0];
  EXPECT_EQ(m.path, "start.swf");
  EXPECT_EQ(m.compression, "zlib");
  EXPECT_EQ(m.version, 8);
  EXPECT_EQ(m.widthPx, 756);
  EXPECT_EQ(m.heightPx, 600);
  EXPECT_EQ(m.frameRate, 12);
  EXPECT_EQ(Statuses(m), (std::map<std::string, PathStatus>{
                             {"Data\\Lesson1.swf", PathStatus::kOtherCase},
                             {"data\\lesson9.swf", PathStatus::kMissing},
                             {"..\\..\\etc\\passwd", PathStatus::kOutside},
                             {"data/./sub/../vars.txt?x=1", PathStatus::kFound},
                             {"http://example.com/", PathStatus::kOutside},
                             {"link.swf", PathStatus::kOutside},
                             {"data", PathStatus::kMissing},
                         }));
  // The resolved file has the letter case found on disk and forward slashes, whatever the movie
  // wrote.
  EXPECT_EQ(m.loads[0].file, "data/lesson1.swf");
  ASSERT_EQ(m.commands.size(), 2u);
  EXPECT_TRUE(m.commands[0].served);
  EXPECT_FALSE(m.commands[1].served);
  // The findings keep the order of the actions, paths before commands. Seven loads less the two
  // that were found, one of them in another case, leave five; the unserved command makes the six
  // that the program counts below.
  EXPECT_THAT(m.attention,
              ::testing::ElementsAre("loadMovieNum \"data\\lesson9.swf\": missing",
                                     "loadVariables \"..\\..\\etc\\passwd\": outside the course",
                                     "getURL \"http://example.com/\": outside the course",
                                     "loadMovieNum \"link.swf\": outside the course",
                                     "loadMovieNum \"data\": missing",
                                     "fscommand \"next_lesson\": not served by the program"));
  // Another letter case plays, on Linux as on Windows.
  EXPECT_TRUE(Find(report, "data/lesson1.swf").attention.empty());

  const auto text = RunCommand(Check(course_.string()) + " 2>&1");
  EXPECT_EQ(text.status, 1);
  EXPECT_THAT(text.out, HasSubstr("  loadMovieNum \"Data\\Lesson1.swf\": found in another case, "
                                  "data/lesson1.swf\n"));
  EXPECT_THAT(text.out, HasSubstr("2 movies, 1 with something to see to, 6 findings in all"));
}

TEST_F(CourseChecker, MoviesThatCannotPlayOrCannotBeAnswered) {
  Put(course_ / "start.swf", Movie(8, Actions().GetUrl("data\\Old.swf", "_level0")));
  // SWF 5: no reply reaches it; commands that answer nothing are fine.
  Put(course_ / "data" / "old.swf",
      Movie(5, Actions().FsCommand("get_uservars", "").FsCommand("save_results", "1;1;")));
  Put(course_ / "data" / "as3.swf", Movie(10, Actions(), swf::Compression::kNone, true));
  Bytes cut = Movie(8, Actions().FsCommand("app_exit", ""));
  // The header still declares the full length, so both findings arise: the file is six bytes
  // short, and, as ShowFrame and the End tag take only two bytes each, the cut reaches into the
  // action record.
  cut.resize(cut.size() - 6);
  Put(course_ / "data" / "cut.swf", cut);
  Bytes broken = Movie(8, Actions().FsCommand("app_exit", ""), swf::Compression::kZlib);
  // The header and the start of the zlib stream, which begins at byte 8, stay intact, so the movie
  // is recognised and fails only while it is being decompressed.
  for (std::size_t i = 20; i < broken.size(); ++i) broken[i] ^= 0x5A;
  Put(course_ / "data" / "broken.swf", broken);
  Put(course_ / "data" / "lzma.swf", {'Z', 'W', 'S', 13, 100, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7});
  Put(course_ / "data" / "notes.swf", {'h', 'e', 'l', 'l', 'o'});
  // The four bytes after the version are the declared length, low byte first: 0x7FFFFFFF, about 2
  // GB, in a file of ten bytes.
  Put(course_ / "data" / "huge.swf", {'F', 'W', 'S', 8, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0});

  const auto report = CheckCourse(course_.string());
  ASSERT_EQ(report.movies.size(), 8u);
  // The start movie leads the report, although "data/" would sort before it.
  EXPECT_EQ(report.movies[0].path, "start.swf");
  EXPECT_TRUE(report.movies[0].attention.empty());
  EXPECT_THAT(Find(report, "data/old.swf").attention,
              ::testing::ElementsAre("fscommand \"get_uservars\" expects a reply, which a SWF 5 "
                                     "movie cannot get (SWF 6 or later can)"));
  EXPECT_TRUE(Find(report, "data/as3.swf").actionScript3);
  EXPECT_THAT(Find(report, "data/as3.swf").attention[0], HasSubstr("ActionScript 3"));
  EXPECT_THAT(Find(report, "data/cut.swf").damage,
              ::testing::ElementsAre(HasSubstr("the file ends 6 bytes before its declared "
                                               "length"),
                                     HasSubstr("runs past the end of the movie")));
  EXPECT_THAT(Find(report, "data/broken.swf").damage[0],
              HasSubstr("the compressed data cannot be read"));
  EXPECT_EQ(Find(report, "data/lzma.swf").compression, "LZMA");
  EXPECT_THAT(Find(report, "data/lzma.swf").attention[0], HasSubstr("LZMA"));
  EXPECT_EQ(Find(report, "data/notes.swf").unreadable, "not a Flash movie");
  EXPECT_TRUE(Find(report, "data/huge.swf").overCap);
  // Seven of the eight: only the start movie has nothing to report, since finding Old.swf as
  // old.swf is no fault.
  EXPECT_EQ(report.MoviesNeedingAttention(), 7);
}

TEST_F(CourseChecker, AMovieLoadedUnderAnotherNameIsReadToo) {
  // The name does not end in .swf, so the file gets its report through the start movie's load.
  Put(course_ / "start.swf", Movie(8, Actions().GetUrl("data/lesson.bin", "_level1")));
  Put(course_ / "data" / "lesson.bin", Movie(8, Actions().FsCommand("unknown", "")));
  const auto report = CheckCourse(course_.string());
  ASSERT_EQ(report.movies.size(), 2u);
  EXPECT_EQ(report.movies[1].path, "data/lesson.bin");
  EXPECT_FALSE(report.movies[1].commands[0].served);
}

TEST_F(CourseChecker, ExitStatusAndFormats) {
  // The demo course as built: nothing to see to.
  const auto demo = RunCommand(Check(VELMORA_DEMO_COURSE_DIR) + " 2>&1");
  EXPECT_EQ(demo.status, 0) << demo.out;
  EXPECT_THAT(demo.out, HasSubstr("2 movies, nothing needs attention\n"));
  // Given as its start movie, and as JSON.
  const auto json =
      RunCommand(Check("--json " + std::string(VELMORA_DEMO_COURSE_DIR) + "/start.swf"));
  EXPECT_EQ(json.status, 0);
  // Unescaped from C++, this is data\\demo1.swf, the JSON form of a path with one backslash.
  EXPECT_THAT(json.out, HasSubstr("\"path\": \"data\\\\demo1.swf\", \"status\": \"found\""));
  EXPECT_THAT(json.out, HasSubstr("\"summary\": {\"movies\": 2, \"needAttention\": 0"));

  // A folder without a start movie is a finding about a course, status 1; the bad arguments below
  // give status 2.
  fs::create_directories(course_);
  const auto empty = RunCommand(Check(course_.string()) + " 2>&1");
  EXPECT_EQ(empty.status, 1);
  EXPECT_THAT(empty.out, HasSubstr("! start.swf: missing"));

  for (const std::string args : {"no-such-folder", "--bogus", "a b"}) {
    const auto bad = RunCommand(Check(args) + " 2>&1");
    EXPECT_EQ(bad.status, 2) << args;
    EXPECT_THAT(bad.out, HasSubstr("velmora-check: ")) << args;
  }
  EXPECT_EQ(RunCommand(Check("--help")).status, 0);
}

}  // namespace
}  // namespace velmora::check
