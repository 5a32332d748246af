#pragma once
// The launcher's process-wide state: one object, owned by main() and passed by reference.
#include <string>

#include "launcher/start_messages.h"
#include "platform/trace.h"

namespace velmora {

class Player;

struct LauncherState {
  // The player the latest start-up created; replies go to it. Owned by the main window.
  velmora::Player* Player = nullptr;
  // Whether the window has the full-screen placement.
  bool FullScreen = false;
  // Both passed unchanged to every store operation.
  std::string SettingsPath = "data\\res.cfg";
  std::string StoreKey;
  // The language of the lines on standard error.
  velmora::Language Language = velmora::Language::kEnglish;
  // Why the course could not start, the line for standard error; empty while nothing failed.
  std::string StartFailure;
  // Off unless the user asked for it: the movie's commands and the replies.
  velmora::Trace Trace;
};

}  // namespace velmora
