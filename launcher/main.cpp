// start (installed as velmora): the course launcher.
#include <velmora/store_key.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/personal_demo.h"
#include "launcher/program.h"
#include "launcher/start_messages.h"
#include "launcher/state.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/text.h"
#include "store/settings_location.h"

namespace {

// The name the program was started under: start in the build tree, velmora where installed.
std::string ProgramName(const char* argv0) {
  std::string name = argv0 != nullptr && argv0[0] != '\0' ? argv0 : "start";
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name;
}

// The demo course installed beside the program is played from the user's own copy.
void PlayPersonalDemo() {
#ifndef _WIN32
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return;
  const fs::path course = fs::current_path();
  const fs::path play = velmora::PersonalDemo(
      course, program.parent_path(), velmora::AnsiToUtf8(velmora::files::UserDataFolder()));
  if (play != course) fs::current_path(play);
#endif
}

// Where the course cannot be written, the results go to the pupil's own copy; said once.
void KeepResults(velmora::LauncherState& state, const std::string& name) {
  namespace files = velmora::files;
  const std::string course = files::CurrentDirectory();
  const velmora::SettingsPlace place =
      velmora::PrepareSettings("", course, files::UserDataFolder());
  if (!place.pupilCopy) return;
  state.SettingsPath = place.path;
  const std::string line = velmora::PupilCopyLine(state.Language, files::DisplayPath(course),
                                                  files::DisplayPath(place.path));
  if (state.Trace.On())
    state.Trace.Line(line);
  else
    std::fprintf(stderr, "%s: %s\n", name.c_str(), line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr);
  velmora::LauncherState state;
  // Without a course named and none in the current folder, the user picks one.
  bool choose = false;
  try {
    const velmora::StartOptions options =
        velmora::ParseCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc),
                                  std::getenv("VELMORA_TRACE"));
    if (options.help) {
      std::fputs(velmora::UsageText(name).c_str(), stdout);
      return 0;
    }
    if (options.version) {
      std::fputs(velmora::VersionText(name).c_str(), stdout);
      return 0;
    }
    if (!options.course.empty())
      velmora::EnterCourse(options.course);
    else
      choose = !velmora::files::FileExists("start.swf");
    if (options.trace) state.Trace = velmora::Trace(stderr);
    state.Language = velmora::MessageLanguage(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
                                              std::getenv("LANG"));
  } catch (const velmora::UsageError& e) {
    std::fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(), e.what(), name.c_str());
    return 2;
  }
  try {
    state.StoreKey = velmora::BuiltInStoreKey();
    std::unique_ptr<velmora::Desktop> desktop;
    try {
      desktop = velmora::CreateDesktop(state.Trace);
    } catch (const std::exception& e) {
#ifdef _WIN32
      std::fprintf(stderr, "%s: %s\n", name.c_str(), velmora::AnsiToUtf8(e.what()).c_str());
#else
      // No window, so no box: the line is all the user gets.
      std::fprintf(stderr, "%s: %s\n", name.c_str(),
                   velmora::NoDisplayLine(state.Language, std::getenv("DISPLAY")).c_str());
#endif
      return 1;
    }
    if (choose) {
      // Started from a menu: the user names the course.
      const std::optional<std::string> folder =
          desktop->ChooseCourseFolder(velmora::ChooseCourseTitle(state.Language));
      // Without a chooser the current folder is the course, whose missing start.swf is said.
      if (folder && folder->empty()) return 0;
      if (folder) velmora::EnterCourse(*folder);
    }
    // A course that already plays gets its window back instead of a second one.
    PlayPersonalDemo();
    if (!desktop->ClaimCourse()) return 0;
    KeepResults(state, name);
    velmora::Program program(*desktop, state);
    program.Run();
    if (state.StartFailure.empty()) return 0;
    std::fprintf(stderr, "%s: %s\n", name.c_str(), state.StartFailure.c_str());
    return 1;
  } catch (const std::exception& e) {
    // Only what no box can show gets here (a course folder the chooser gave that is gone).
    std::fprintf(stderr, "%s: %s\n", name.c_str(), velmora::AnsiToUtf8(e.what()).c_str());
    return 1;
  }
}
