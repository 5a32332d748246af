#pragma once
// The program's start-up order on a desktop: the main window (whose creation probes the player),
// then the application's run.
#include "launcher/main_window.h"
#include "launcher/state.h"
#include "platform/desktop.h"

namespace velmora {

class Program {
 public:
  // The desktop is the initialised application object; state holds its initial values. Creates
  // the main window Form1.
  Program(Desktop& desktop, LauncherState& state);

  // Shows the window and runs the message loop; on a real desktop, until the application ends.
  void Run();

  TForm1& Form1() { return form1_; }

 private:
  Desktop& desktop_;
  TForm1 form1_;
};

}  // namespace velmora
