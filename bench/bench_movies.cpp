#include "bench/bench_movies.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "demo/test_movies.h"
#include "swf/swf_writer.h"

namespace velmora::bench {
namespace {

using swf::Actions;
using swf::Op;

constexpr int kWidth = 640, kHeight = 480;
constexpr double kRateFps = 120;

// _root.method(args...): the arguments already pushed, last first; the result is dropped.
void CallRootMethod(Actions& a, const char* method, int argCount) {
  // kCallMethod takes the name, the object, the count and then the arguments off the stack;
  // without the kPop each call would leave its result there.
  a.PushInt(argCount).GetVar("_root").PushString(method).Do(Op::kCallMethod).Do(Op::kPop);
}

// Pushes Math.random() * scale.
void PushRandom(Actions& a, double scale) {
  a.PushInt(0).GetVar("Math").PushString("random").Do(Op::kCallMethod);
  a.PushNumber(scale).Do(Op::kMultiply);
}

void LoopEnd(Actions& a, Actions::Label top, Actions::Label done) {
  // The name goes under the new value, as kSetVariable takes the value first.
  a.PushString("i").GetVar("i").Do(Op::kIncrement).Do(Op::kSetVariable).Jump(top).Bind(done);
}

// Work for one frame of the "script" movie: arithmetic over variables, as course code does.
void ScriptWork(Actions& a, int steps) {
  const auto top = a.NewLabel(), done = a.NewLabel();
  a.SetVarNumber("i", 0).Bind(top);
  a.GetVar("i").PushNumber(steps).Do(Op::kLess2).Do(Op::kNot).If(done);
  a.PushString("s").GetVar("s").PushNumber(0.5).Do(Op::kMultiply);
  a.GetVar("i").PushNumber(3).Do(Op::kMultiply).Do(Op::kAdd2).Do(Op::kSetVariable);
  LoopEnd(a, top, done);
}

// Work for one frame of the "drawing" movie: the drawing is cleared and 250 translucent
// triangles are filled anew over the whole stage.
void DrawingWork(Actions& a) {
  CallRootMethod(a, "clear", 0);
  const auto top = a.NewLabel(), done = a.NewLabel();
  a.SetVarNumber("i", 0).Bind(top);
  a.GetVar("i").PushNumber(250).Do(Op::kLess2).Do(Op::kNot).If(done);
  a.PushInt(40);
  PushRandom(a, 0xFFFFFF);
  a.Do(Op::kToInteger);
  CallRootMethod(a, "beginFill", 2);
  PushRandom(a, kHeight);
  PushRandom(a, kWidth);
  CallRootMethod(a, "moveTo", 2);
  for (int corner = 0; corner < 2; ++corner) {
    PushRandom(a, kHeight);
    PushRandom(a, kWidth);
    CallRootMethod(a, "lineTo", 2);
  }
  CallRootMethod(a, "endFill", 0);
  LoopEnd(a, top, done);
}

// Runs work every frame; after a second's warm-up counts four seconds of frames, and the
// milliseconds the work itself took in them, and reports "1;1;FRAMES^MS^WORK_MS". The work's own
// time tells the script engine's speed apart from how the frames are scheduled and drawn.
template <typename Work>
std::vector<std::uint8_t> FrameRateMovie(Work work) {
  swf::SwfWriter w(8, kWidth, kHeight, kRateFps);
  w.FileAttributes(swf::kAttrUseNetwork);
  w.SetBackgroundColor({0xFF, 0xFF, 0xFF});
  Actions body;
  body.PushString("w").Do(Op::kGetTime).Do(Op::kSetVariable);
  work(body);
  body.PushString("ws").GetVar("ws").Do(Op::kGetTime).GetVar("w").Do(Op::kSubtract);
  body.Do(Op::kAdd2).Do(Op::kSetVariable);
  const auto counting = body.NewLabel(), running = body.NewLabel();
  body.PushString("t").Do(Op::kGetTime).Do(Op::kSetVariable);
  body.GetVar("t").PushNumber(1000).Do(Op::kLess2).Do(Op::kNot).If(counting);
  body.Do(Op::kReturn);
  body.Bind(counting);
  const auto started = body.NewLabel();
  body.GetVar("t0").PushUndefined().Do(Op::kEquals2).Do(Op::kNot).If(started);
  body.PushString("t0").GetVar("t").Do(Op::kSetVariable).SetVarNumber("n", 0);
  body.PushString("ws").GetVar("t").GetVar("w").Do(Op::kSubtract).Do(Op::kSetVariable);
  body.Bind(started);
  body.PushString("n").GetVar("n").Do(Op::kIncrement).Do(Op::kSetVariable);
  body.GetVar("t").GetVar("t0").Do(Op::kSubtract).PushNumber(4000).Do(Op::kLess2).If(running);
  body.PushString("onEnterFrame").PushUndefined().Do(Op::kSetVariable);
  body.PushString("1;1;").GetVar("n").Do(Op::kStringAdd).PushString("^").Do(Op::kStringAdd);
  body.GetVar("t").GetVar("t0").Do(Op::kSubtract).Do(Op::kStringAdd);
  body.PushString("^").Do(Op::kStringAdd).GetVar("ws").Do(Op::kStringAdd);
  body.FsCommandFromStack("save_results").FsCommand("app_exit", "");
  body.Bind(running);

  Actions first;
  first.SetVarNumber("s", 0);
  first.GetVar("_root").PushString("onEnterFrame").DefineFunction("", {}, body);
  first.Do(Op::kSetMember).Do(Op::kStop);
  w.DoAction(first);
  w.ShowFrame();
  return w.Finish();
}

// Half a second of a 440 Hz tone, 16-bit mono PCM at 44.1 kHz, started with 120 loops after two
// seconds of silence: the sound that ends a silent spell has to be heard too.
std::vector<std::uint8_t> SoundMovie() {
  swf::SwfWriter w(8, kWidth, kHeight, 30);
  w.SetBackgroundColor({0x20, 0x60, 0xC0});
  constexpr std::uint32_t kSamples = 22050;
  std::vector<std::uint8_t> define = {1, 0, 0x3E};  // id 1; uncompressed LE, 44 kHz, 16-bit, mono
  for (int shift = 0; shift < 32; shift += 8) define.push_back((kSamples >> shift) & 0xFF);
  for (std::uint32_t i = 0; i < kSamples; ++i) {
    const auto sample =
        static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0));
    define.push_back(static_cast<std::uint16_t>(sample) & 0xFF);
    define.push_back(static_cast<std::uint16_t>(sample) >> 8);
  }
  w.Tag(14, define);  // DefineSound
  for (int frame = 0; frame < 60; ++frame) w.ShowFrame();
  const std::vector<std::uint8_t> start = {1, 0, 0x04, 120, 0};  // StartSound, HasLoops
  w.Tag(15, start);
  w.DoAction(Actions().Do(Op::kStop));
  w.ShowFrame();
  return w.Finish();
}

}  // namespace

std::vector<std::uint8_t> MakeBenchMovie(const std::string& kind) {
  if (kind == "exit") {
    swf::SequenceMovie exitAtOnce;
    exitAtOnce.steps.push_back({"app_exit", {}, "", 1});
    return swf::MakeSequenceMovie(exitAtOnce);
  }
  if (kind == "still") {
    swf::SequenceMovie still;
    still.frameRate = 30;
    return swf::MakeSequenceMovie(still);
  }
  if (kind == "script") return FrameRateMovie([](Actions& a) { ScriptWork(a, 12000); });
  if (kind == "heavy-script") return FrameRateMovie([](Actions& a) { ScriptWork(a, 15000); });
  if (kind == "drawing") return FrameRateMovie(DrawingWork);
  if (kind == "sound") return SoundMovie();
  throw std::invalid_argument("unknown movie kind: " + kind);
}

}  // namespace velmora::bench
