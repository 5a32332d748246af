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

// The folder opened, where it is a folder of this user's that no one else may write in, so that
// no other user can take or block a pupil's lock; -1 with why otherwise. Made where missing.
int OpenPrivateFolder(const std::string& path, std::string& why) {
  if (g_mkdir_with_parents(path.c_str(), 0700) != 0) {
    why = path + " cannot be made (" + g_strerror(errno) + ")";
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    why = path + " cannot be opened as a folder (" + g_strerror(errno) + ")";
    if (fd >= 0) ::close(fd);
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    why = path + " is another user's";
  } else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    why = path + " may be written by other users";
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

}  // namespace

std::vector<std::string> CourseLock::DefaultFolders() {
  g_autofree gchar* runtime = g_build_filename(g_get_user_runtime_dir(), "velmora", nullptr);
  g_autofree gchar* cache = g_build_filename(g_get_user_cache_dir(), "velmora", "locks", nullptr);
  return {runtime, cache};
}

CourseLock::CourseLock(const std::vector<std::string>& folders, const std::string& courseFolder)
    : name_(LockName(courseFolder)) {
  std::string why;
  for (const std::string& folder : folders) {
    folder_ = OpenPrivateFolder(folder, why);
    if (folder_ < 0) continue;
    TakeIn(folder_, folder, name_);
    return;
  }
  failure_ = why.empty() ? "there is no lock folder" : why;
}

void CourseLock::TakeIn(int folder, const std::string& folderPath, const std::string& name) {
  const std::string path = folderPath + "/" + name;
  // A holder that ends removes its file; one met on its way out is tried again, anew.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Not inherited: the web engine's processes must not keep the lock after ours ends. Neither
    // a link nor anything but a plain file is taken, and opening one never waits.
    fd_ = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                   0600);
    struct stat opened {};
    if (fd_ < 0 || ::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid()) {
      failure_ = path + (fd_ < 0 && errno != ELOOP
                             ? std::string(" cannot be opened (") + g_strerror(errno) + ")"
                             : " is not a plain file of the user's");
      if (fd_ >= 0) ::close(fd_);
      fd_ = -1;
      return;
    }
    int result;
    while ((result = ::flock(fd_, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const int lockError = errno;
    struct stat named {};
    const bool current = opened.st_nlink > 0 &&
                         ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                         named.st_ino == opened.st_ino && named.st_dev == opened.st_dev;
    if (current) {
      if (result == 0) {
        held_ = true;
        // An old holder's note stays until Publish replaces it.
        [[maybe_unused]] const int emptied = ::ftruncate(fd_, 0);
      } else if (lockError != EWOULDBLOCK) {
        failure_ = path + " cannot be locked (" + g_strerror(lockError) + ")";
      }
      return;
    }
    ::close(fd_);
    fd_ = -1;
    g_usleep(10000);
  }
  failure_ = path + " keeps being replaced";
}

CourseLock::~CourseLock() {
  // Removed while still held, so that no course leaves a file behind.
  if (fd_ >= 0 && held_) ::unlinkat(folder_, name_.c_str(), 0);
  if (fd_ >= 0) ::close(fd_);
  if (folder_ >= 0) ::close(folder_);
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
