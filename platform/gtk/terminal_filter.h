#pragma once
// Keeps what means nothing to a user off the terminal: the sound library's complaints on a PC
// without a sound card and the D-Bus warnings of a session without a bus, written by the web
// engine's processes, which share the program's standard error. Everything else passes through
// unchanged, in order.
#include <string_view>
#include <thread>

namespace velmora::gtk {

// Whether a line of standard error (without its line break) is such noise.
bool IsTerminalNoise(std::string_view line);

class TerminalFilter {
 public:
  // Puts the filter between the process's standard error (and that of every process it starts
  // from now on) and the terminal. Does nothing when no pipe can be made.
  TerminalFilter();
  // Lets through all that was written before, then gives standard error back.
  ~TerminalFilter();
  TerminalFilter(const TerminalFilter&) = delete;
  TerminalFilter& operator=(const TerminalFilter&) = delete;

 private:
  void Pass();

  int terminal_ = -1;  // the standard error the program was given
  int read_ = -1;
  std::thread thread_;
};

}  // namespace velmora::gtk
