// The trace of a course's commands and replies, as the launcher writes it.
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/launcher/course.h"

namespace velmora {
namespace {

using testing::Course;
using testing::LauncherRun;

// The lines written to the trace, without their times; each time checked for its form.
std::vector<std::string> Lines(std::FILE* file) {
  // The trace was written through this same stream, so it stands at the end. Going back to the
  // start is also what C requires between writing to a stream and reading from it.
  std::rewind(file);
  std::vector<std::string> lines;
  char buffer[1024];
  // Accepts a time padded with blanks and with three decimals, such as "[   1.234] text", and
  // captures what follows it. The newline is part of the pattern, so a line too long for the
  // buffer arrives in pieces and is reported as a failure.
  const std::regex timed(R"(^\[ *\d+\.\d{3}\] (.*)\n$)");
  while (std::fgets(buffer, sizeof buffer, file)) {
    std::cmatch match;
    if (!std::regex_match(buffer, match, timed)) {
      ADD_FAILURE() << "not a trace line: " << buffer;
      continue;
    }
    lines.push_back(match[1]);
  }
  return lines;
}

// Line breaks become the two characters \r and \n, and other control bytes become \x with two hex
// digits. A movie therefore can't make one argument look like two trace lines. UTF-8 letters pass
// unchanged. The last text is given its length, since it would otherwise end at the embedded zero.
TEST(Trace, QuotesSoThatNoArgumentPassesForALine) {
  struct Case {
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"3;2;5^a", R"("3;2;5^a")"},
      {"Жук", "\"Жук\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"1\r\n[formSize]", R"("1\r\n[formSize]")"},
      {std::string("a\0b\x1b\x7f", 5), R"("a\x00b\x1b\x7f")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Trace::Quoted(c.text), c.quoted) << c.quoted;
}

TEST(Trace, OffWritesNothing) {
  const Trace off;
  EXPECT_FALSE(off.On());
  off.Line("nothing");  // no stream to write to
}

TEST(Trace, EachCommandWithItsArgumentsAndEachReply) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  Course course;
  course.AddStartMovie();
  LauncherRun& run = course.Start();
  // Set after the start, so lines from starting up are not in the file and the expected list
  // begins with the first command.
  run.state.Trace = Trace(file);

  run.Send(u"get_screen_size");
  run.Send(u"save_results", u"3;1;\u0416\u0443\u043a^x");
  run.Send(u"get_uservars");
  run.Send(u"next_lesson", u"a\nb");
  run.Send(u"save_results", u"x;1;a");
  EXPECT_EQ(Lines(file), (std::vector<std::string>{
                             R"(command get_screen_size "")",
                             R"(reply "screen_mode=1")",
                             "command save_results \"3;1;Жук^x\"",
                             R"(command get_uservars "")",
                             "reply \"result_str=3^1-Жук;\"",
                             R"(command next_lesson "a\nb": unknown, ignored)",
                             R"(command save_results "x;1;a")",
                             "command save_results failed: 'x' is not a valid integer value",
                         }));
  // The failure still reaches the pupil as before.
  EXPECT_EQ(run.App().Errors().size(), 1u);
  std::fclose(file);
}

}  // namespace
}  // namespace velmora
