#pragma once
// One process per course folder: a lock file per course in the user's runtime folder, held
// while the course plays, with the display and window of the process that holds it, so that a
// second start can bring that window to the front instead of opening another. The lock is the
// system's (flock): it goes with its process however that ends, so none is ever left stale, and
// the holder removes its file when it ends.
#include <string>

namespace velmora::gtk {

class CourseLock {
 public:
  // Tries to take the lock of the course folder (an absolute path) in lockFolder.
  CourseLock(const std::string& lockFolder, const std::string& courseFolder);
  ~CourseLock();
  CourseLock(const CourseLock&) = delete;
  CourseLock& operator=(const CourseLock&) = delete;

  // Whether this process holds it. Also true when no lock file could be made at all: a course
  // must play all the same.
  bool Held() const { return held_; }
  // Tells later starts where the course plays. Only by the holder.
  void Publish(const std::string& display, unsigned long window);
  // Where the holder said the course plays; window 0 while it has not said so yet.
  struct Place {
    std::string display;
    unsigned long window = 0;
  };
  Place Holder() const;

  // The user's lock folder for the courses: "velmora" in the runtime folder.
  static std::string DefaultFolder();

 private:
  std::string path_;
  int fd_ = -1;
  bool held_ = false;
};

// Brings a window of another process to the front on the display: through the window manager
// when one runs, directly without one. False when there is no such window.
bool RaiseWindow(unsigned long window);

}  // namespace velmora::gtk
