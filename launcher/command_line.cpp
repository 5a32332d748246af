#include "launcher/command_line.h"

#include <filesystem>
#include <system_error>

#include "platform/errors.h"

#ifndef VELMORA_VERSION
#error "VELMORA_VERSION must be defined by the build"
#endif

namespace velmora {

namespace {

#ifdef _WIN32
// start.exe /flash or /ruffle: which player, the Windows desktop's own choice, read there.
bool IsPlayerSwitch(const std::string& arg) {
  std::string lower = arg;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower == "/flash" || lower == "/ruffle";
}
#endif

}  // namespace

StartOptions ParseCommandLine(const std::vector<std::string>& args, const char* traceVariable) {
  StartOptions options;
  options.trace = traceVariable != nullptr && std::string(traceVariable) == "1";
  bool onlyNames = false;
  for (const std::string& arg : args) {
    if (!onlyNames && arg == "--") {
      onlyNames = true;
    } else if (!onlyNames && (arg == "--help" || arg == "-h")) {
      options.help = true;
    } else if (!onlyNames && arg == "--version") {
      options.version = true;
    } else if (!onlyNames && arg == "--trace") {
      options.trace = true;
#ifdef _WIN32
    } else if (!onlyNames && IsPlayerSwitch(arg)) {
      // No course: the desktop reads it from the command line.
#endif
    } else if (!onlyNames && arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else if (!options.course.empty()) {
      throw UsageError("one course at a time: " + options.course + " and " + arg);
    } else if (arg.empty()) {
      throw UsageError("an empty course folder name");
    } else {
      options.course = arg;
    }
  }
  return options;
}

std::string UsageText(const std::string& name) {
  return "Usage: " + name +
         " [--trace] [COURSE]\n"
         "\n"
         "Plays a course: its start.swf in one window, in the Ruffle Flash player. COURSE is the\n"
         "course folder, or its start.swf; without it, the current folder when it holds a\n"
         "start.swf, else the one chosen in a folder chooser. The window size and the results\n"
         "are kept in the course's data/res.cfg; where the course cannot be written, in the\n"
         "pupil's own copy in $XDG_DATA_HOME/velmora/courses. A course that already plays is\n"
         "brought to the front instead of opening a second window. SIGTERM and SIGINT close\n"
         "the course as its window does. Exit status: 0, or 1 when the course cannot start\n"
         "(the reason on standard error), 2 on a usage error.\n"
         "\n"
         "  --trace    prints on standard error, with times, each command of the movie and its\n"
         "             arguments, each reply, each movie loaded and each request refused or\n"
         "             failed (also when VELMORA_TRACE=1)\n"
         "  --help     this text\n"
         "  --version  the version\n";
}

std::string VersionText(const std::string& name) {
  return name + " " VELMORA_VERSION "\n";
}

void EnterCourse(const std::string& course) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path folder(course);
  const fs::file_status status = fs::status(folder, error);
  if (!error && fs::is_regular_file(status)) {
    // Made absolute first: the parent of a bare "start.swf" is an empty path, which cannot be
    // entered.
    folder = fs::absolute(folder, error).parent_path();
  } else if (error || !fs::is_directory(status)) {
    throw UsageError("there is no course folder " + course);
  }
  fs::current_path(folder, error);
  if (error) throw UsageError("cannot enter the course folder " + course + ": " + error.message());
}

}  // namespace velmora
