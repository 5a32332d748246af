// When a page is tried again and when the player is lost, on a clock of the test's own.
#include "platform/ruffle/load_watchdog.h"

#include <gtest/gtest.h>

namespace velmora::ruffle {
namespace {

using Next = LoadWatchdog::Next;
using std::chrono::seconds;

const LoadWatchdog::Clock::time_point kStart{};

TEST(LoadWatchdog, ASecondCrashWithinAMinuteLosesThePlayer) {
  LoadWatchdog dog;
  EXPECT_EQ(dog.ProcessEnded(kStart), Next::kNewPage);
  EXPECT_EQ(dog.ProcessEnded(kStart + seconds(59)), Next::kLost);

  LoadWatchdog later;
  EXPECT_EQ(later.ProcessEnded(kStart), Next::kNewPage);
  EXPECT_EQ(later.ProcessEnded(kStart + seconds(60)), Next::kNewPage);
  // Counted from the last crash, not the first.
  EXPECT_EQ(later.ProcessEnded(kStart + seconds(100)), Next::kLost);
}

TEST(LoadWatchdog, StallsInARowUntilAMoviePlays) {
  LoadWatchdog dog;
  for (int i = 0; i < LoadWatchdog::kStallRetries; ++i) {
    dog.Watch();
    EXPECT_EQ(dog.Stalled(), Next::kNewPage) << i;
    EXPECT_FALSE(dog.Watching());
  }
  // A movie that plays starts the count again.
  dog.Watch();
  dog.Started();
  EXPECT_FALSE(dog.Watching());
  for (int i = 0; i < LoadWatchdog::kStallRetries; ++i) EXPECT_EQ(dog.Stalled(), Next::kNewPage);
  EXPECT_EQ(dog.Stalled(), Next::kLost);
}

TEST(LoadWatchdog, AStallIsNoCrashAndACrashEndsTheWatch) {
  LoadWatchdog dog;
  EXPECT_EQ(dog.Stalled(), Next::kNewPage);
  dog.Watch();
  EXPECT_EQ(dog.ProcessEnded(kStart), Next::kNewPage);
  EXPECT_FALSE(dog.Watching());
  EXPECT_EQ(dog.Stalled(), Next::kNewPage);
  EXPECT_EQ(dog.ProcessEnded(kStart + seconds(1)), Next::kLost);
}

}  // namespace
}  // namespace velmora::ruffle
