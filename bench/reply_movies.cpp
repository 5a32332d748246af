// Writes the movies of bench/reply_bench.py.
//
//   reply_movies latency OUT VERSION COUNT
//       At 60 fps: sends check_player COUNT times, one after the other, and counts the frames
//       from each command to the frame that first sees its reply; then saves the counts as
//       record 8 ("8;1;d1,d2,...") and sends app_exit.
//   reply_movies still OUT VERSION
//       A panel and nothing else going on, at 12 fps. VERSION 5 gets no replies channel: the same
//       movie without it.
//   reply_movies looping OUT VERSION
//       A panel that moves across 48 frames at 24 fps and starts again: back to frame 1 every
//       2 s, for ever, sending nothing.
//   reply_movies reloading OUT VERSION
//       The same panel over 6 frames at 12 fps, then the movie loads itself into level 0 again:
//       a new load every half second or so, for ever.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "demo/test_movies.h"
#include "swf/swf_writer.h"

namespace {

using namespace velmora::swf;

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The writer makes SWF 6 and later; an uncompressed movie that uses nothing newer is the same
// movie as SWF 5 but for its version byte.
std::vector<std::uint8_t> AsVersion(std::vector<std::uint8_t> movie, int version) {
  movie[3] = static_cast<std::uint8_t>(version);
  return movie;
}

void Increment(Actions& a, const std::string& name) {
  a.PushString(name).GetVar(name).Do(Op::kIncrement).Do(Op::kSetVariable);
}

// Runs every frame: takes a reply that came, then sends the next command or the counts.
Actions Tick(int count) {
  Actions a;
  const auto end = a.NewLabel();
  a.GetVar("done").If(end);
  Increment(a, "n");

  const auto notArrived = a.NewLabel();
  a.GetVar("waiting").Do(Op::kNot).If(notArrived);
  a.GetVar("res_str").PushUndefined().Do(Op::kEquals2).If(notArrived);
  a.PushString("dist").GetVar("dist").GetVar("n").GetVar("sent").Do(Op::kSubtract);
  a.Do(Op::kStringAdd).PushString(",").Do(Op::kStringAdd).Do(Op::kSetVariable);
  Increment(a, "got");
  a.SetVarNumber("waiting", 0);
  a.Bind(notArrived);

  a.GetVar("waiting").If(end);
  const auto more = a.NewLabel();
  a.GetVar("got").PushInt(count).Do(Op::kLess2).If(more);
  a.SetVarNumber("done", 1);
  a.PushString("8;1;").GetVar("dist").Do(Op::kStringAdd).FsCommandFromStack("save_results");
  a.FsCommand("app_exit", "");
  a.Jump(end);
  a.Bind(more);
  a.PushString("res_str").Do(Op::kDelete2).Do(Op::kPop);
  a.PushString("sent").GetVar("n").Do(Op::kSetVariable);
  a.SetVarNumber("waiting", 1);
  a.FsCommand("check_player", "");
  a.Bind(end);
  return a;
}

std::vector<std::uint8_t> LatencyMovie(std::uint8_t version, int count) {
  SwfWriter w(version, 320, 240, 60);
  if (version >= 8) w.FileAttributes(kAttrUseNetwork);
  w.SetBackgroundColor({0x20, 0x60, 0xC0});
  Actions init;
  init.SetVarNumber("n", 0).SetVarNumber("got", 0).SetVarNumber("waiting", 0);
  init.SetVarNumber("done", 0).SetVar("dist", "");
  // onEnterFrame runs once a frame, as a frame loop with a goto would not.
  init.GetVar("_root").PushString("onEnterFrame").DefineFunction("", {}, Tick(count));
  init.Do(Op::kSetMember).Do(Op::kStop);
  w.DoAction(init);
  w.ShowFrame();
  return w.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "latency") {
      Write(args[1],
            LatencyMovie(static_cast<std::uint8_t>(std::stoi(args[2])), std::stoi(args[3])));
    } else if (args.size() == 3 && args[0] == "still") {
      const int version = std::stoi(args[2]);
      SequenceMovie still;
      still.version = static_cast<std::uint8_t>(std::max(version, 6));
      still.frameRate = 12;
      Write(args[1], AsVersion(MakeSequenceMovie(still), version));
    } else if (args.size() == 3 && args[0] == "looping") {
      const int version = std::stoi(args[2]);
      LoopingMovie looping;
      looping.version = static_cast<std::uint8_t>(std::max(version, 6));
      looping.frames = 48;
      looping.frameRate = 24;
      Write(args[1], AsVersion(MakeLoopingMovie(looping), version));
    } else if (args.size() == 3 && args[0] == "reloading") {
      const int version = std::stoi(args[2]);
      ReloadingMovie reloading;
      reloading.version = static_cast<std::uint8_t>(std::max(version, 6));
      reloading.frames = 6;
      reloading.frameRate = 12;
      Write(args[1], AsVersion(MakeReloadingMovie(reloading), version));
    } else {
      std::cerr << "usage: reply_movies latency OUT VERSION COUNT | still|looping|reloading OUT "
                   "VERSION\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "reply_movies: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
