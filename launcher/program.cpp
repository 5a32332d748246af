/*
 * Creates the main window on construction, then Run enters the application's loop.
 */
#include "launcher/program.h"

namespace velmora {

Program::Program(Desktop& desktop, LauncherState& state)
    : desktop_(desktop), form1_(desktop, state) {}

void Program::Run() {
  desktop_.App().Run();
}

}  // namespace velmora
