// The desktop interface suite on the GTK desktop, under an Xvfb of its own (a bare X server: no
// window manager, so the frame measured is the form's own drawn one).
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/trace.h"
#include "tests/platform/desktop/desktop_suite.h"

namespace velmora::suite {
namespace {

const Trace kQuiet;

INSTANTIATE_TEST_SUITE_P(Gtk, DesktopSuite,
                         ::testing::Values(Backend{"Gtk", [] { return CreateDesktop(kQuiet); }}),
                         BackendName);

// Starts Xvfb on a display it chooses itself; returns its process id, or -1.
pid_t StartXvfb() {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  // The server writes the number and its line break apart, and ends if the pipe is closed in
  // between: read the whole line.
  std::string display = ":";
  char c = 0;
  ssize_t n = 0;
  while (((n = read(fds[0], &c, 1)) == 1 && c != '\n') || (n < 0 && errno == EINTR)) {
    if (n == 1) display += c;
  }
  close(fds[0]);
  if (pid < 0 || c != '\n' || display.size() < 2) return -1;
  setenv("DISPLAY", display.c_str(), 1);
  return pid;
}

}  // namespace
}  // namespace velmora::suite

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const pid_t xvfb = velmora::suite::StartXvfb();
  if (xvfb < 0) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const int status = RUN_ALL_TESTS();
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  return status;
}
