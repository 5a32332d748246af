#pragma once
// The program's command line: "velmora [--trace] [COURSE]", --help, --version. Read before the
// desktop starts, so that --help and --version need no display.
#include <string>
#include <vector>

#include "platform/errors.h"

namespace velmora {

// A command line the program does not take; the text says what is wrong.
class UsageError : public Error {
 public:
  using Error::Error;
};

struct StartOptions {
  bool help = false;
  bool version = false;
  bool trace = false;
  // The course folder, or the course's start.swf; empty for the current folder.
  std::string course;
};

// args without the program's name; traceVariable is VELMORA_TRACE's value (null when unset).
// Raises UsageError.
StartOptions ParseCommandLine(const std::vector<std::string>& args, const char* traceVariable);

// What --help prints, for the program called name.
std::string UsageText(const std::string& name);
// What --version prints: "name 1.0.0".
std::string VersionText(const std::string& name);

// Makes the course folder the current directory: course itself when it is a folder, the folder
// holding it when it is a file (a start.swf, as a file manager passes it). Raises UsageError when
// it is neither.
void EnterCourse(const std::string& course);

}  // namespace velmora
