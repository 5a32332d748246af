/*
 * Swaps the installed demo for a per-user copy, which is built only when none with a start.swf
 * exists.
 */
#include "launcher/personal_demo.h"

#include <unistd.h>

#include <string>
#include <system_error>

namespace velmora {

std::filesystem::path PersonalDemo(const std::filesystem::path& course,
                                   const std::filesystem::path& programFolder,
                                   const std::filesystem::path& dataHome) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path installed = programFolder / ".." / "share" / "velmora" / "demo";
  // With an error code passed, a demo folder that is not there compares as false, and the course
  // is played in place.
  if (dataHome.empty() || !fs::equivalent(course, installed, error)) return course;
  const fs::path copy = dataHome / "velmora" / "demo";
  if (fs::exists(copy / "start.swf")) return copy;
  // Made aside and moved into place whole: a copy cut short is never played.
  fs::create_directories(copy.parent_path());
  const fs::path partial = copy.parent_path() / ("demo.partial-" + std::to_string(::getpid()));
  fs::remove_all(partial);
  fs::copy(installed, partial, fs::copy_options::recursive);
  fs::remove(partial / "data" / "res.cfg", error);
  // A rename cannot replace a folder that has entries, so a leftover without start.swf goes first;
  // if entries remain, the rename raises.
  fs::remove_all(copy, error);
  fs::rename(partial, copy);
  return copy;
}

}  // namespace velmora
