#include "platform/ruffle/load_watchdog.h"

namespace velmora::ruffle {

void LoadWatchdog::Started() {
  watching_ = false;
  stalls_ = 0;
}

LoadWatchdog::Next LoadWatchdog::Stalled() {
  // A stall is not a crash, but a page that stalls each time is as lost as one that dies each
  // time.
  watching_ = false;
  return ++stalls_ > kStallRetries ? Next::kLost : Next::kNewPage;
}

LoadWatchdog::Next LoadWatchdog::ProcessEnded(Clock::time_point now) {
  // The dead page's load is over either way: watched on, it would load a page behind the box
  // that says the player is lost.
  watching_ = false;
  if (lastCrash_ && now - *lastCrash_ < kCrashWindow) return Next::kLost;
  lastCrash_ = now;
  return Next::kNewPage;
}

}  // namespace velmora::ruffle
