#pragma once
// Makes replies reach a running AVM1 movie in a player that cannot set its variables from
// outside: every course movie is served with a small action block of ours, the init action of
// an empty sprite of its own before the first frame's content, so that it runs once each time
// the movie is loaded, whatever its timeline does later. In the movie that plays in level 0 it
// keeps one request for replies open at a URL, and sets what comes back on _level0.
//
// The injected script (AVM1, the same for SWF 6 and later), in ActionScript terms:
//
//   if (this == _level0) (function () {      // a lesson in another level reads _level0.name
//     for (var n = 1; n <= 100; n++) { var l = eval("_level" + n); if (l != undefined)
//       l.unloadMovie(); }                   // as Flash does when a movie comes to level 0
//     var url0 = _level0._url, lv = new LoadVars(), after = <initialSeq>, first = 1, fails = 0;
//     var ask = function () {
//       lv.load(<url> + "?id=<instance>&after=" + after + "&first=" + first); first = 0; };
//     lv.onData = function (src) {
//       if (_level0._url != url0) return;   // replaced: the new movie asks for itself
//       if (src == undefined) { if (++fails < 20) ask(); return; }   // the request failed
//       fails = 0;
//       var at = src.indexOf(":");
//       if (at < 0) return;                  // "end": a newer movie asks now
//       after = src.substring(0, at);
//       var d = new LoadVars();
//       d.decode(src.substring(at + 1));
//       for (var k in d) _level0[k] = d[k];
//       ask();
//     };
//     ask();
//   })();
//
// Everything it keeps lives in the function's locals: the movie finds no name of ours on
// _root, _level0 or _global, no onData call on its clips, no interval, nothing in its own
// requests. Only the bytes it counts (getBytesTotal) grow.
//
// The protocol the server side of <url> keeps (platform/ruffle/reply_queue.h, for both front
// ends):
// - Each movie served gets a name of its own, <instance>, that its requests carry.
// - Every reply set while the movie runs gets the next sequence number (1, 2, ...).
// - A request "?id=I&after=S&first=F" is held until there is a reply numbered above S, then
//   answered "<latest>:" followed by the texts of the replies numbered above S, in order, joined
//   with "&" (each is URL-encoded name=value pairs already, as FlashVars are). The server may
//   answer sooner with "S:" alone; the block then simply asks again.
// - A request with first=1 comes from a movie that has just started in level 0: from then on
//   only its instance is served; every other block's request is answered "end", at once or when
//   it comes, and that block ends. A newer start always wins, so no two blocks ever ask in turn.
// - Asking changes nothing on the server: no request can drop, reorder or forge a reply.
// - A movie that starts later gets the replies numbered above <initialSeq>, the latest when it
//   was served: earlier ones went to the movies before it (or as FlashVars with its load).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "swf/actions.h"
#include "swf/swf_reader.h"

namespace velmora::swf {

enum class MovieKind {
  kAvm1,    // SWF 6 or later, ActionScript 1/2: gets the block
  kAvm2,    // FileAttributes says ActionScript 3: left alone
  kLzma,    // "ZWS": left alone (no LZMA here)
  kTooOld,  // SWF 5 or earlier has neither LoadVars nor closures: left alone
};

struct VarsPoll {
  std::string url;       // absolute URL of the replies resource
  int initialSeq = 0;    // replies up to this number count as seen
  std::string instance;  // this serving's name: digits and lower-case letters
};

// Raises SwfError when the bytes are not a movie the player can read either (too short, unknown
// signature, a frame header past the end).
MovieKind Classify(std::span<const std::uint8_t> movie);

// The script alone, as a DoInitAction's actions.
Actions VarsPollScript(const VarsPoll& poll);

// A character id that no tag of the movie defines or imports.
std::uint16_t UnusedCharacterId(const SwfMovie& m);

// How an injected "CWS" movie goes out. Recompressing costs about 0.1 s per MB of movie;
// the player reads the uncompressed form just as well, and it is served locally.
enum class InjectedForm { kUncompressed, kAsGiven };

// The movie with the block (an empty sprite and its init action) inserted before the first tag
// of its first frame that is not FileAttributes, Metadata, SetBackgroundColor, ScriptLimits,
// ProductInfo or a debugger tag, with the header's file length fixed up. A damaged movie is served
// as the player reads it (see SwfMovie): cut to its declared length, or to what its stream holds,
// the block going in before a tag that does not fit when the frame gets that far. Movies that are
// not kAvm1 come back unchanged. Raises SwfError for a movie the player cannot read either.
std::vector<std::uint8_t> InjectVarsPoll(std::span<const std::uint8_t> movie, const VarsPoll& poll,
                                         InjectedForm form = InjectedForm::kUncompressed);

// A movie as it goes out: head, then data from `from` on. Kept in two parts so that a large
// movie is served without a second copy of it.
struct ServedMovie {
  bool asGiven = false;    // the movie gets no block: it goes out exactly as it was given
  std::string unreadable;  // why it cannot be read as a movie, when that is why
  std::string refused;     // why it may not go to the player at all (MovieTooLarge); then empty
  std::vector<std::uint8_t> head;
  std::vector<std::uint8_t> data;
  std::size_t from = 0;

  std::size_t Size() const { return head.size() + data.size() - from; }
  std::vector<std::uint8_t> Joined() const;
};

// The movie a course file holds, as the player gets it: what InjectVarsPoll makes of it, in the
// uncompressed form; a movie that gets no block, or cannot be read, goes out as it is (asGiven,
// with data the movie, head empty). A movie that the player would take more than kMaxMovieSize
// to hold (its file, its declared length, or what its compressed stream gives) is refused.
ServedMovie ServeWithVarsPoll(std::vector<std::uint8_t> movie, const VarsPoll& poll);
// The same for a movie that read gives, read as far as needed; a compressed
// movie is never held whole in its compressed form. With asGiven the result holds nothing: the
// file is to be served as it is. Errors of read propagate.
ServedMovie ServeWithVarsPoll(const ReadSome& read, const VarsPoll& poll);

}  // namespace velmora::swf
