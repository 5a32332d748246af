#pragma once
// Movies for the end-to-end tests: they drive the launcher through its movie commands and
// report back what they received.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "swf/swf_writer.h"

namespace velmora::swf {

// Text put together when the command is sent: literal pieces and _root variables.
struct ArgPart {
  std::string text;
  bool variable = false;  // text names a variable of _root; undefined reads as ""
};
using Args = std::vector<ArgPart>;
inline ArgPart Lit(std::string text) {
  return {std::move(text), false};
}
inline ArgPart Var(std::string name) {
  return {std::move(name), true};
}

// One fscommand (none when command is empty), after the actions in before; when awaitVar is
// set, the variable is deleted before sending (not when there is no command) and the movie
// waits until it is defined (or maxWaitFrames pass) before the next step. awaitVar may be a
// path ("_level0.res_str").
struct CommandStep {
  CommandStep(std::string command, Args args = {}, std::string awaitVar = {}, int pauseFrames = 1,
              Actions before = {})
      : command(std::move(command)),
        args(std::move(args)),
        awaitVar(std::move(awaitVar)),
        pauseFrames(pauseFrames),
        before(std::move(before)) {}
  std::string command;
  Args args;
  std::string awaitVar;
  int pauseFrames = 1;  // frames after the step (after the wait)
  Actions before;
};

struct SequenceMovie {
  std::uint8_t version = 8;
  Compression compression = Compression::kNone;
  int widthPx = 640, heightPx = 480;
  double frameRate = 30;
  Rgb background{0x20, 0x60, 0xC0};
  Rgb panel{0xF0, 0xA0, 0x20};  // a filled rectangle over the middle, for screenshots
  int maxWaitFrames = 150;
  Actions firstFrame;  // run once at the start, before the steps
  std::vector<CommandStep> steps;
};

// Plays the steps once, then stops. Text fields show screen_mode, res_str and result_str.
std::vector<std::uint8_t> MakeSequenceMovie(const SequenceMovie& movie);

// The round trip of the six commands: set_screen_size <sizeArg>, get_screen_size,
// check_player, get_uservars, then save_results with
//   "<key>;3;" + screen_mode + ";" + res_str + ";" + result_str
// and, when exitAtEnd, app_exit. A reply that never comes leaves its part empty.
struct RoundTripMovie {
  std::uint8_t version = 8;
  Compression compression = Compression::kNone;
  std::string key = "7";
  std::string sizeArg = "1024";
  bool exitAtEnd = true;
};
SequenceMovie RoundTripSteps(const RoundTripMovie& movie);
std::vector<std::uint8_t> MakeRoundTripMovie(const RoundTripMovie& movie);

// A timeline that comes back to its first frame for ever, as an animated menu does: a panel
// that moves across `frames` frames, no stop. With commandAfterLoops set, it sends check_player
// on that loop, counts how often res_str is set on _level0 from then on, and 30 loops later
// saves "7;2;<times set>;<res_str>" and sends app_exit (SWF 6 and later).
struct LoopingMovie {
  std::uint8_t version = 8;
  int frames = 2;
  double frameRate = 30;
  int commandAfterLoops = 0;  // 0: it sends nothing
};
std::vector<std::uint8_t> MakeLoopingMovie(const LoopingMovie& movie);

// A movie that loads itself again into level 0 on its last frame, as a "restart lesson" button
// does. With reportAfter set (SWF 6 and later), the load numbered reportAfter sends
// check_player instead, counts how often res_str is set on _level0, and 30 frames later saves
// "7;3;<times set>;<res_str>;<loads>" and sends app_exit.
struct ReloadingMovie {
  std::uint8_t version = 8;
  int frames = 2;
  double frameRate = 30;
  int reportAfter = 0;  // 0: it loads itself again for ever
};
std::vector<std::uint8_t> MakeReloadingMovie(const ReloadingMovie& movie);

}  // namespace velmora::swf
