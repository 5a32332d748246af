#pragma once
// One process per course folder: a lock file per course in the user's lock folder, held while
// the course plays, with the display and window of the process that holds it, so that a second
// start can bring that window to the front instead of opening another. The lock is the system's
// (flock): it goes with its process however that ends, so none is ever left stale, and the
// holder removes its file when it ends. It fails closed: where no lock can be had, the course
// does not play, so that it never plays twice.
#include <string>
#include <vector>

namespace velmora::gtk {

class CourseLock {
 public:
  // Tries to take the lock of the course folder (an absolute path) in the first of folders that
  // is a folder of the user's own that no one else may write in, made (0700) where missing.
  CourseLock(const std::vector<std::string>& folders, const std::string& courseFolder);
  ~CourseLock();
  CourseLock(const CourseLock&) = delete;
  CourseLock& operator=(const CourseLock&) = delete;

  // Whether this process holds it.
  bool Held() const { return held_; }
  // Why no lock could be had at all, neither by this process nor by another; empty otherwise.
  const std::string& Failure() const { return failure_; }
  // Tells later starts where the course plays. Only by the holder.
  void Publish(const std::string& display, unsigned long window);
  // Where the holder said the course plays; window 0 while it has not said so yet.
  struct Place {
    std::string display;
    unsigned long window = 0;
  };
  Place Holder() const;

  // The user's lock folders for the courses, in the order tried: "velmora" in the runtime
  // folder, then a private "velmora/locks" in the user's cache.
  static std::vector<std::string> DefaultFolders();

 private:
  void TakeIn(int folder, const std::string& folderPath, const std::string& name);

  int folder_ = -1;  // the lock folder, opened
  std::string name_;
  int fd_ = -1;
  bool held_ = false;
  std::string failure_;
};

// Brings a window of another process to the front on the display: through the window manager
// when one runs, directly without one. False when there is no such window.
bool RaiseWindow(unsigned long window);

}  // namespace velmora::gtk
