#pragma once
// Finds what a movie's AVM1 code asks of the world without running it: the literal paths it
// loads and the fscommands it sends. The code is read in a straight line with a stack of the
// values that are known where they are pushed; a value that comes from anywhere else (a
// variable, a sum, a branch not taken) is unknown, and a call with an unknown path is left out.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/swf_reader.h"

namespace velmora::swf {

enum class CallKind {
  kGetUrl,         // getURL to a page or a window
  kLoadMovie,      // loadMovie into a clip, MovieClip.loadMovie, MovieClipLoader.loadClip
  kLoadMovieNum,   // loadMovieNum into a level
  kLoadVariables,  // loadVariables / loadVariablesNum, MovieClip.loadVariables
  kLoad,           // LoadVars / XML load or sendAndLoad
  kLoadSound,      // Sound.loadSound
  kFsCommand,
};

// One call found; texts are the movie's own bytes (UTF-8 from SWF 6 on, the system's 8-bit
// code page before).
struct ActionCall {
  CallKind kind = CallKind::kGetUrl;
  std::string url;  // the path, or the command of an fscommand
  std::string args;
  bool argsKnown = false;  // an fscommand's arguments were a literal
};

struct ActionScan {
  std::vector<ActionCall> calls;
  // Action records that run past their block or hold a payload that cannot be read.
  int unreadableBlocks = 0;
};

// The calls in one block of action records (a DoAction's body).
void ScanActions(std::span<const std::uint8_t> code, ActionScan& scan);
// Every block of the movie: frame actions, init actions, button and clip event actions, in
// sprites too.
ActionScan ScanMovieActions(const SwfMovie& movie);

const char* CallName(CallKind kind);

}  // namespace velmora::swf
