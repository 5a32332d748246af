#include "platform/gtk/terminal_filter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace velmora::gtk {
namespace {

// Written after the program's last line: the filter ends when it meets it.
constexpr std::string_view kEnd = "\x01velmora-end-of-output\x01\n";

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool Mentions(std::string_view line, std::string_view word) {
  return line.find(word) != std::string_view::npos;
}

}  // namespace

bool IsTerminalNoise(std::string_view line) {
  // alsa-lib's own errors, and OpenAL's about the device ALSA could not open.
  if (line.starts_with("ALSA lib ") || line.starts_with("AL lib: ")) return true;
  // GLib's warnings ("** (WebKitWebProcess:123): WARNING **: ...") about a session bus.
  const bool glibMessage = Mentions(line, "): WARNING **") || Mentions(line, "-WARNING **") ||
                           Mentions(line, "): CRITICAL **");
  return glibMessage && (Mentions(line, "D-Bus") || Mentions(line, "dbus") ||
                         Mentions(line, "DBus") || Mentions(line, "accessibility bus"));
}

TerminalFilter::TerminalFilter() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  terminal_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // Without CLOEXEC on standard error itself: the engine's processes are to inherit it.
  if (terminal_ < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
    if (terminal_ >= 0) ::close(terminal_);
    terminal_ = -1;
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::close(fds[1]);
  read_ = fds[0];
  thread_ = std::thread([this] { Pass(); });
}

TerminalFilter::~TerminalFilter() {
  if (!thread_.joinable()) return;
  std::fflush(stderr);
  WriteAll(STDERR_FILENO, kEnd);
  thread_.join();
  ::dup2(terminal_, STDERR_FILENO);
  ::close(terminal_);
  // The read end stays open until the process ends: an engine process still writing then must
  // not meet a closed pipe.
}

void TerminalFilter::Pass() {
  std::string pending;
  // A blank line that GLib writes before each of its messages goes with the message.
  bool blank = false;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(pending.data() + start, end - start + 1);
      if (line.ends_with(kEnd)) {
        // After a last line left without its line break, if any.
        if (blank) WriteAll(terminal_, "\n");
        WriteAll(terminal_, line.substr(0, line.size() - kEnd.size()));
        return;
      }
      const std::string_view text = line.substr(0, line.size() - 1);
      if (text.empty()) {
        if (blank) WriteAll(terminal_, "\n");
        blank = true;
        continue;
      }
      if (!IsTerminalNoise(text)) {
        if (blank) WriteAll(terminal_, "\n");
        WriteAll(terminal_, line);
      }
      blank = false;
    }
    pending.erase(0, start);
  }
  WriteAll(terminal_, pending);
}

}  // namespace velmora::gtk
