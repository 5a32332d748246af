#pragma once
// When a player page is given up on: the rules alone, fed by the front end's events and its
// clock; the front end keeps the timer and does what they decide.
#include <chrono>
#include <optional>

namespace velmora::ruffle {

class LoadWatchdog {
 public:
  using Clock = std::chrono::steady_clock;
  // From a movie's load, or its last step (its request, the end of its rewrite), until it
  // plays: a page normally plays within seconds, and one that has not by now never will (the
  // engine left a load unfinished, or its script engine stalled while starting Ruffle).
  static constexpr std::chrono::seconds kLoadPatience{20};
  // Stalled loads in a row that a new page is tried for; one more and the player counts as lost.
  static constexpr int kStallRetries = 2;
  // A second loss of the page's process within this is the end of the player.
  static constexpr std::chrono::minutes kCrashWindow{1};

  enum class Next { kNewPage, kLost };
  // What the pupil is told when the player is lost (UTF-8; the error box takes the system's
  // 8-bit text).
  static constexpr const char* kLostMessage =
      "Flash Player аварийно завершил работу. Программа будет закрыта.";

  // A load starts, or goes on: the front end (re)starts its timer of kLoadPatience.
  void Watch() { watching_ = true; }
  // The timer is stopped, its load over.
  void Stop() { watching_ = false; }
  bool Watching() const { return watching_; }

  // The movie plays (or the player has shown why it cannot).
  void Started();
  // The timer ran out: the page's process is ended, and then this.
  Next Stalled();
  // The page's process ended, not by the program's own wish, at now.
  Next ProcessEnded(Clock::time_point now);

 private:
  bool watching_ = false;
  int stalls_ = 0;  // loads given up as stalled since a movie last played
  std::optional<Clock::time_point> lastCrash_;
};

}  // namespace velmora::ruffle
