#pragma once
// Makes replies reach a running AVM1 movie in a player that cannot set its variables from
// outside: the course movie is served with a small action block of ours at the start of its
// first frame, which pulls pending variables from a URL with loadVariablesNum.
//
// The injected script (AVM1, the same for SWF 6 to 10), in ActionScript terms:
//
//   if (_global.__velmora_poll == undefined) {            // once per player, not per movie
//     _global.__velmora_seen = <initialSeq>;
//     _global.__velmora_n = 0;  _global.__velmora_wait = <patience>;
//     _global.__velmora_tick = function () {
//       if (_level0.__velmora_seq != undefined) _global.__velmora_seen = _level0.__velmora_seq;
//       if (_level0.__velmora_ack != _global.__velmora_n &&
//           ++_global.__velmora_wait < <patience>) return;   // previous request unanswered
//       _global.__velmora_wait = 0;
//       _global.__velmora_n++;
//       loadVariablesNum(<url> + "?seq=" + _global.__velmora_seen + "&n=" + _global.__velmora_n,
//       0);
//     };
//     _global.__velmora_poll = setInterval(_global.__velmora_tick, <periodMs>);
//     _global.__velmora_tick();
//   }
//
// The protocol the server side of <url> keeps:
// - Every reply set while the movie runs gets the next sequence number (1, 2, ...).
// - A request "?seq=S&n=K" is answered at once (never held) with
//   the texts of all replies numbered above S, in order, joined with "&", then
//   "__velmora_seq=<latest number>&__velmora_ack=K" (joined to the rest with "&").
//   Each reply text goes in verbatim: it is URL-encoded name=value pairs already, as FlashVars
//   are, and loadVariablesNum decodes it the same way. With nothing new the body is only the
//   two bookkeeping pairs.
// - A movie that starts later may get "__velmora_seq=<latest>" among its FlashVars, so it does
//   not replay replies it already got as FlashVars.
// A request whose answer does not come is given up after <patience> periods and sent again.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/swf/Actions.h"
#include "platform/swf/SwfReader.h"

namespace velmora::swf {

enum class MovieKind {
  kAvm1,    // SWF 6 or later, ActionScript 1/2: gets the block
  kAvm2,    // FileAttributes says ActionScript 3: left alone
  kLzma,    // "ZWS": left alone (no LZMA here)
  kTooOld,  // SWF 5 or earlier has no setInterval: left alone
};

struct VarsPoll {
  std::string url;     // absolute URL of the pending-variables resource
  int periodMs = 40;   // between polls
  int patience = 25;   // polls to wait for an answer before asking again
  int initialSeq = 0;  // replies up to this number count as seen
};

// Raises SwfError when the bytes are not a readable movie (too short, unknown signature,
// truncated, damaged).
MovieKind Classify(std::span<const std::uint8_t> movie);

// The polling script alone, as a DoAction's actions.
Actions VarsPollScript(const VarsPoll& poll);

// How an injected "CWS" movie goes out. Recompressing costs about 0.1 s per MB of movie;
// the player reads the uncompressed form just as well, and it is served locally.
enum class InjectedForm { kUncompressed, kAsGiven };

// The movie with the polling block inserted before the first tag of its first frame that is
// not FileAttributes, Metadata, SetBackgroundColor, ScriptLimits, ProductInfo or a debugger
// tag, with the header's file length fixed up. Movies that are not kAvm1 come back unchanged.
// Raises SwfError for a truncated or garbled movie.
std::vector<std::uint8_t> InjectVarsPoll(std::span<const std::uint8_t> movie, const VarsPoll& poll,
                                         InjectedForm form = InjectedForm::kUncompressed);

// A movie as it goes out: head, then data from `from` on. Kept in two parts so that a large
// movie is served without a second copy of it.
struct ServedMovie {
  bool asGiven = false;    // the movie gets no block: it goes out exactly as it was given
  std::string unreadable;  // why it cannot be read as a movie, when that is why
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> data;
  std::size_t from = 0;

  std::size_t Size() const { return head.size() + data.size() - from; }
  std::vector<std::uint8_t> Joined() const;
};

// The movie a course file holds, as the player gets it: what InjectVarsPoll makes of it, in the
// uncompressed form; a movie that gets no block, or cannot be read, goes out as it is (asGiven,
// with data the movie, head empty).
ServedMovie ServeWithVarsPoll(std::vector<std::uint8_t> movie, const VarsPoll& poll);
// The same for a movie that read gives, `size` bytes in all, read as far as needed; a compressed
// movie is never held whole in its compressed form. With asGiven the result holds nothing: the
// file is to be served as it is. Errors of read propagate.
ServedMovie ServeWithVarsPoll(const ReadSome& read, std::uint64_t size, const VarsPoll& poll);

}  // namespace velmora::swf
