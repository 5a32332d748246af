#pragma once
// Runs a cross-built launcher in a course folder of its own under Wine, answers its message
// boxes, and reads what the stand-in control recorded.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/win32/temp_folder.h"

namespace velmora::testing {

// A file beside this test program: the programs it starts are built there.
std::string BesideThisProgram(const std::string& name);

// What the user saw in one message box.
struct Dialog {
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};

struct Outcome {
  DWORD exitCode = STILL_ACTIVE;
  std::vector<Dialog> dialogs;
  std::vector<std::string> log;   // the stand-in control's lines
  std::vector<std::string> page;  // the stand-in WebView2 runtime's

  // The log's lines that start with prefix.
  std::vector<std::string> Lines(const std::string& prefix) const;
  std::vector<std::string> PageLines(const std::string& prefix) const;
};

class Course {
 public:
  // A fresh course folder holding the program (by its name beside this one) as "start.exe",
  // and, if wanted, a "data" folder.
  Course(const std::string& program, bool dataFolder = true);

  const std::string& Path() const { return dir_.Path(); }
  // Writes the start movie: a script for the stand-in control.
  void SetMovie(const std::vector<std::string>& lines);
  void Touch(const std::string& path);

  // The script the stand-in WebView2 runtime plays as the page.
  void SetPage(const std::vector<std::string>& lines);

  // Starts the program (with arguments) and waits for it to end, clicking OK in each message
  // box it shows. While it runs, tick is called with its main window and the log so far; it may
  // act on them.
  Outcome Start(
      const std::function<void(HWND form, const std::vector<std::string>& log)>& tick = {},
      const std::string& arguments = "");

 private:
  TempFolder dir_;
};

// Lays out the stand-in WebView2 runtime (by its library's name beside this program) in folder
// as the real runtime is laid out, for this build's architecture.
void LayOutWebView2Runtime(const std::string& folder, const std::string& library);

}  // namespace velmora::testing
