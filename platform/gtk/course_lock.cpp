#include "platform/gtk/course_lock.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <gdk/gdkx.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace velmora::gtk {
namespace {

// FNV-1a: the same name for a folder in every build, so that an installed program and one in a
// build tree find each other.
std::string LockName(const std::string& folder) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : folder) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char name[32];
  std::snprintf(name, sizeof name, "course-%016" PRIx64 ".lock", hash);
  return name;
}

}  // namespace

std::string CourseLock::DefaultFolder() {
  g_autofree gchar* folder = g_build_filename(g_get_user_runtime_dir(), "velmora", nullptr);
  return folder;
}

CourseLock::CourseLock(const std::string& lockFolder, const std::string& courseFolder) {
  held_ = true;  // unless another process is found to hold it
  if (g_mkdir_with_parents(lockFolder.c_str(), 0700) != 0) return;
  path_ = lockFolder + "/" + LockName(courseFolder);
  // A holder that ends removes its file; one met on its way out is tried again, anew.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Not inherited: the web engine's processes must not keep the lock after ours ends.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) return;
    int result;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const int lockError = errno;
    struct stat opened {};
    struct stat named {};
    const bool current = ::fstat(fd_, &opened) == 0 && opened.st_nlink > 0 &&
                         ::stat(path_.c_str(), &named) == 0 && named.st_ino == opened.st_ino &&
                         named.st_dev == opened.st_dev;
    if (current) {
      held_ = result == 0 || lockError != EWOULDBLOCK;
      if (result == 0 && ::ftruncate(fd_, 0) != 0) {
        // An old holder's note stays until Publish replaces it.
      }
      return;
    }
    ::close(fd_);
    fd_ = -1;
    g_usleep(10000);
  }
}

CourseLock::~CourseLock() {
  if (fd_ < 0) return;
  // Removed while still held, so that no course leaves a file behind.
  if (held_) ::unlink(path_.c_str());
  ::close(fd_);
}

void CourseLock::Publish(const std::string& display, unsigned long window) {
  if (fd_ < 0 || !held_) return;
  const std::string note = display + "\n" + std::to_string(window) + "\n";
  if (::ftruncate(fd_, 0) == 0) {
    // pwrite at 0: one write, so that a reader sees the whole note or none of it.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd_, note.data(), note.size(), 0);
  }
}

CourseLock::Place CourseLock::Holder() const {
  Place place;
  if (fd_ < 0) return place;
  char buffer[512];
  const ssize_t n = ::pread(fd_, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return place;
  buffer[n] = '\0';
  const std::string note(buffer, static_cast<std::size_t>(n));
  const std::size_t line = note.find('\n');
  if (line == std::string::npos) return place;
  place.display = note.substr(0, line);
  place.window = std::strtoul(note.c_str() + line + 1, nullptr, 10);
  return place;
}

bool RaiseWindow(unsigned long window) {
  GdkDisplay* display = gdk_display_get_default();
  if (window == 0 || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  GdkScreen* screen = gdk_display_get_default_screen(display);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes;
  const bool exists = XGetWindowAttributes(x, window, &attributes) != 0;
  if (exists) {
    if (gdk_x11_screen_supports_net_wm_hint(screen,
                                            gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
      // Source 2, as a pager asks: the window manager honours it, whatever the focus.
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = window;
      event.xclient.message_type = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
      event.xclient.format = 32;
      event.xclient.data.l[0] = 2;
      event.xclient.data.l[1] = CurrentTime;
      XSendEvent(x, attributes.root, False, SubstructureRedirectMask | SubstructureNotifyMask,
                 &event);
    } else {
      XMapRaised(x, window);
      XSetInputFocus(x, window, RevertToParent, CurrentTime);
    }
    XSync(x, False);
  }
  return gdk_x11_display_error_trap_pop(display) == 0 && exists;
}

}  // namespace velmora::gtk
