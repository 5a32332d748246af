// The program's command line, read before any display is needed.
#include "launcher/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace velmora {
namespace {

using testing::TempDir;

// Tracing turns on through the option or through a variable value of "1"; null, "0" and "" leave
// it off. The variable's value is passed in as an argument, so these rows do not depend on the
// environment the tests run in. In the "-h" row the course is still taken after the help option.
TEST(CommandLine, OptionsAndTheCourse) {
  struct Case {
    std::vector<std::string> args;
    const char* traceVariable;
    bool help, version, trace;
    const char* course;
  };
  const Case cases[] = {
      {{}, nullptr, false, false, false, ""},
      {{"--help"}, nullptr, true, false, false, ""},
      {{"-h", "course"}, nullptr, true, false, false, "course"},
      {{"--version"}, nullptr, false, true, false, ""},
      {{"--trace", "Курс 5"}, nullptr, false, false, true, "Курс 5"},
      {{"course/start.swf"}, "1", false, false, true, "course/start.swf"},
      {{"course"}, "0", false, false, false, "course"},
      {{"course"}, "", false, false, false, "course"},
      // A folder whose name starts with a dash, after "--".
      {{"--", "-course"}, nullptr, false, false, false, "-course"},
      {{"-"}, nullptr, false, false, false, "-"},
  };
  for (const Case& c : cases) {
    const StartOptions got = ParseCommandLine(c.args, c.traceVariable);
    // The first argument labels a failure, and the empty row has none to read.
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(got.help, c.help) << what;
    EXPECT_EQ(got.version, c.version) << what;
    EXPECT_EQ(got.trace, c.trace) << what;
    EXPECT_EQ(got.course, c.course) << what;
  }
}

TEST(CommandLine, RefusesWhatItDoesNotTake) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"-x"}, "unknown option -x"},
      {{"one", "two"}, "one course at a time: one and two"},
      {{""}, "an empty course folder name"},
  };
  for (const Case& c : cases) {
    try {
      ParseCommandLine(c.args, nullptr);
      // Reached only when nothing was thrown. An exception of another type passes the handler
      // below and fails the test by itself.
      ADD_FAILURE() << c.message;
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(CommandLine, UsageNamesTheProgramAndEveryOption) {
  const std::string text = UsageText("velmora");
  // Searching backwards from position 0 can match only at the very start, so the result is 0 or
  // npos.
  EXPECT_EQ(text.rfind("Usage: velmora [--trace] [COURSE]\n", 0), 0u);
  for (const char* word : {"--trace", "--help", "--version", "VELMORA_TRACE", "start.swf"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
}

TEST(CommandLine, TheCourseFolderBecomesTheCurrentDirectory) {
  TempDir dir;
  std::filesystem::create_directories("Курс 5/data");
  TempDir::Write("Курс 5/start.swf", "FWS");
  TempDir::Write("loose.swf", "FWS");
  const std::filesystem::path root = std::filesystem::current_path();
  struct Case {
    const char* course;
    std::optional<std::filesystem::path> entered;  // none: refused
  };
  const Case cases[] = {
      {"Курс 5", root / "Курс 5"},
      {"Курс 5/", root / "Курс 5"},
      {"Курс 5/start.swf", root / "Курс 5"},
      {"./loose.swf", root},
      {"Курс 5/data", root / "Курс 5" / "data"},
      {"Курс 6", std::nullopt},
      {"Курс 5/start.swf/x", std::nullopt},
  };
  for (const Case& c : cases) {
    // The course names are relative and a successful case moves the process into its folder, so
    // each case has to begin from root again.
    std::filesystem::current_path(root);
    if (c.entered) {
      EnterCourse(c.course);
      // Compares the directories themselves, not their spelling, so "Курс 5/" and "Курс 5" count
      // as the same place.
      EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), *c.entered))
          << c.course;
    } else {
      EXPECT_THROW(EnterCourse(c.course), UsageError) << c.course;
      // A refused course must leave the current directory where it was.
      EXPECT_EQ(std::filesystem::current_path(), root) << c.course;
    }
  }
  // The current directory belongs to the whole process, so it is put back before dir is destroyed.
  std::filesystem::current_path(root);
}

}  // namespace
}  // namespace velmora
