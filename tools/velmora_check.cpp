// velmora-check: whether a course will play here, read from its movies without playing them.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/tool_text.h"
#include "platform/utf8_path.h"
#include "tools/course_check.h"

namespace {

// Turns the command line into one course folder, passes it to CheckCourse and prints the finished
// report as text or JSON. The report goes to standard output, messages to standard error. The exit
// status rests on Findings alone, so a script gets the same verdict in either format.
const char kHelp[] =
    "Usage: velmora-check [--json] [COURSE]\n"
    "\n"
    "Reads start.swf and every other movie of the course folder COURSE (or of the current\n"
    "folder), and every file they name, without playing anything, and reports for each movie:\n"
    "its version, compression, stage size, frame rate and ActionScript version; damage; the\n"
    "paths it loads, resolved as the player resolves them (found, found in another case,\n"
    "missing, outside the course); the fscommands it sends and whether the program serves them.\n"
    "Lines marked ! need attention. COURSE may also be the course's start.swf.\n"
    "\n"
    "  --json      the report as JSON, for scripts\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Exit status: 0 when nothing needs attention, 1 when something does, 2 on an error.\n";

}  // namespace

int main(int argc, char** argv) {
  using velmora::WriteText;
  bool json = false;
  std::string course;
  for (const std::string& arg : velmora::ToolArguments(argc, argv)) {
    if (arg == "--help") {
      WriteText(stdout, kHelp);
      return 0;
    }
    if (arg == "--version") {
      WriteText(stdout, "velmora-check " VELMORA_VERSION "\n");
      return 0;
    }
    if (arg == "--json") {
      // A lone "-" is not an option here; it falls through and is taken as a folder name.
      json = true;
    } else if (arg.starts_with("-") && arg != "-") {
      WriteText(stderr, "velmora-check: unknown option " + arg + "\n" + kHelp);
      return 2;
    } else if (course.empty()) {
      course = arg;
    } else {
      WriteText(stderr, "velmora-check: only one course folder is checked at a time\n");
      return 2;
    }
  }
  if (course.empty()) course = ".";
  // The course's start.swf stands for its folder, as it does for the program.
  std::error_code ec;
  const std::filesystem::path given = velmora::PathOf(course);
  // The error_code overload does not throw, which matters because this runs outside the try block.
  // A path that does not exist gives false and goes on to CheckCourse unchanged. For a file,
  // "courses/a/start.swf" becomes "courses/a", while a bare "start.swf" has an empty parent and
  // becomes ".".
  if (std::filesystem::is_regular_file(given, ec)) {
    const std::string folder = velmora::Utf8(given.parent_path().u8string());
    course = folder.empty() ? "." : folder;
  }
  try {
    const auto report = velmora::check::CheckCourse(course);
    // Both report functions are found without their namespace through the type of their argument.
    WriteText(stdout, json ? JsonReport(report) : TextReport(report));
    return report.Findings() == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    WriteText(stderr, "velmora-check: " + velmora::AnsiToUtf8(error.what()) + "\n");
    return 2;
  }
}
