#include "demo/test_movies.h"

#include <algorithm>

namespace velmora::swf {
namespace {

// True for no arguments at all, so a bare command is sent with an empty text.
bool AllLiteral(const Args& args) {
  for (const auto& p : args)
    if (p.variable) return false;
  return true;
}

std::string LiteralText(const Args& args) {
  std::string s;
  for (const auto& p : args) s += p.text;
  return s;
}

// Pushes the variable's value, or "" when it is undefined (SWF 7 would say "undefined").
void PushVarOrEmpty(Actions& a, const std::string& name) {
  const auto defined = a.NewLabel();
  // The copy is used up by the comparison, so the value itself is still on the stack when the jump
  // is taken. Equals2 also holds null equal to undefined, so null reads as "" too. Both paths
  // leave exactly one value.
  a.GetVar(name).Do(Op::kPushDuplicate).PushUndefined().Do(Op::kEquals2).Do(Op::kNot).If(defined);
  a.Do(Op::kPop).PushString("");
  a.Bind(defined);
}

void PushArgs(Actions& a, const Args& args) {
  // The empty start gives the first kStringAdd its left operand. With "7;3;" and a variable
  // holding "2" the stack goes "", "7;3;", "7;3;2".
  a.PushString("");
  for (const auto& p : args) {
    if (p.variable)
      PushVarOrEmpty(a, p.text);
    else
      a.PushString(p.text);
    a.Do(Op::kStringAdd);
  }
}

void Label(SwfWriter& w, std::uint16_t depth, int x, int y, int width, const std::string& text,
           const std::string& variable = {}) {
  TextField t;
  t.bounds = PixelRect(0, 0, width, 24);
  t.text = text;
  t.variable = variable;
  t.fontHeightPx = 16;
  t.color = {0xFF, 0xFF, 0xFF};
  w.Place(w.DefineText(t), depth, x, y);
}

}  // namespace

std::vector<std::uint8_t> MakeSequenceMovie(const SequenceMovie& movie) {
  SwfWriter w(movie.version, movie.widthPx, movie.heightPx, movie.frameRate);
  if (movie.version >= 8) w.FileAttributes(kAttrUseNetwork);
  w.SetBackgroundColor(movie.background);
  // Half the size and centred: 640 x 480 gives a 320 x 240 panel at 160, 120, below the last
  // label, which ends at y = 110.
  const int panelW = movie.widthPx / 2, panelH = movie.heightPx / 2;
  w.Place(w.DefineRectangle(PixelRect(0, 0, panelW, panelH), movie.panel), 1,
          (movie.widthPx - panelW) / 2, (movie.heightPx - panelH) / 2);
  std::uint16_t depth = 10;
  int y = 8;
  for (const char* name : {"step", "screen_mode", "res_str", "result_str"}) {
    Label(w, depth++, 8, y, 120, name);
    Label(w, depth++, 136, y, movie.widthPx - 144, "", name);
    y += 26;
  }
  w.DoAction(movie.firstFrame);
  w.ShowFrame();

  // GotoFrame counts from 0 and the frame above is 0. Each ShowFrame from here on needs its
  // ++frame, or the wait loops jump to the wrong place.
  std::uint16_t frame = 1;  // the next frame's index
  for (const auto& step : movie.steps) {
    Actions send = step.before;
    send.SetVar("step", step.command);
    // A reply that a command asks for must be new; what a load brings may be there already.
    if (!step.awaitVar.empty() && !step.command.empty())
      send.PushString(step.awaitVar).Do(Op::kDelete2).Do(Op::kPop);
    if (step.command.empty()) {
      // Only the actions before.
    } else if (AllLiteral(step.args)) {
      send.FsCommand(step.command, LiteralText(step.args));
    } else {
      PushArgs(send, step.args);
      send.FsCommandFromStack(step.command);
    }
    // Reset in the sending frame, which the loop never returns to, so the count goes on and the
    // command is sent once.
    send.SetVarNumber("waited", 0);
    w.DoAction(send);
    w.ShowFrame();
    ++frame;

    if (!step.awaitVar.empty()) {
      // Two frames: count, then go back to counting while the reply is missing.
      const std::uint16_t count = frame;
      Actions tick;
      tick.PushString("waited").GetVar("waited").Do(Op::kIncrement).Do(Op::kSetVariable);
      w.DoAction(tick);
      w.ShowFrame();
      ++frame;

      Actions check;
      const auto arrived = check.NewLabel();
      check.GetVar(step.awaitVar).PushUndefined().Do(Op::kEquals2).Do(Op::kNot).If(arrived);
      // waited counts rounds of two frames: the default of 150 gives up after 300 frames, ten
      // seconds at 30 frames a second.
      check.GetVar("waited").PushInt(movie.maxWaitFrames).Do(Op::kLess2).Do(Op::kNot).If(arrived);
      // GotoFrame alone would halt the movie there, hence kPlay.
      check.GotoFrame(count).Do(Op::kPlay);
      check.Bind(arrived);
      w.DoAction(check);
      w.ShowFrame();
      ++frame;
    }
    for (int i = 0; i < step.pauseFrames; ++i) {
      w.ShowFrame();
      ++frame;
    }
  }

  Actions end;
  end.SetVar("step", "done").Do(Op::kStop);
  w.DoAction(end);
  w.ShowFrame();
  return w.Finish(movie.compression);
}

SequenceMovie RoundTripSteps(const RoundTripMovie& movie) {
  SequenceMovie s;
  s.version = movie.version;
  s.compression = movie.compression;
  // The order matters: the save reads the three variables as it is sent, so their waits must be
  // over. With key "7" and replies a, b and c it sends "7;3;a;b;c".
  s.steps = {
      {"set_screen_size", {Lit(movie.sizeArg)}, "", 10},
      {"get_screen_size", {}, "screen_mode", 1},
      {"check_player", {}, "res_str", 1},
      {"get_uservars", {}, "result_str", 1},
      {"save_results",
       {Lit(movie.key + ";3;"), Var("screen_mode"), Lit(";"), Var("res_str"), Lit(";"),
        Var("result_str")},
       "",
       5},
  };
  if (movie.exitAtEnd) s.steps.push_back({"app_exit", {}, "", 1});
  return s;
}

std::vector<std::uint8_t> MakeRoundTripMovie(const RoundTripMovie& movie) {
  return MakeSequenceMovie(RoundTripSteps(movie));
}

namespace {

// _level0.sets = 0; _level0.watch("res_str", function (p, was, now) { _level0.sets++; return now;
// });
void CountSets(Actions& a) {
  a.GetVar("_level0").PushString("sets").PushInt(0).Do(Op::kSetMember);
  Actions counter;
  counter.GetVar("_level0").PushString("sets").GetVar("_level0").PushString("sets");
  counter.Do(Op::kGetMember).Do(Op::kIncrement).Do(Op::kSetMember);
  counter.GetVar("now").Do(Op::kReturn);
  a.DefineFunction("", {"p", "was", "now"}, counter).PushString("res_str").PushInt(2);
  a.GetVar("_level0").PushString("watch").Do(Op::kCallMethod).Do(Op::kPop);
}

// Pushes "7;<fields>;" + _level0.sets + ";" + res_str: record 7 of that many fields.
void PushSets(Actions& a, int fields) {
  a.PushString("7;" + std::to_string(fields) + ";")
      .GetVar("_level0")
      .PushString("sets")
      .Do(Op::kGetMember)
      .Do(Op::kStringAdd);
  a.PushString(";").Do(Op::kStringAdd).GetVar("res_str").Do(Op::kStringAdd);
}

// The moving panel of both movies, at depth 1.
std::uint16_t Panel(SwfWriter& w) {
  if (w.Version() >= 8) w.FileAttributes(kAttrUseNetwork);
  w.SetBackgroundColor({0x20, 0x60, 0xC0});
  return w.DefineRectangle(PixelRect(0, 0, 120, 90), {0xF0, 0xA0, 0x20});
}

// object.name = (object.name == undefined ? 0 : object.name) + 1
void CountOn(Actions& a, const std::string& object, const std::string& name) {
  const auto counted = a.NewLabel();
  a.GetVar(object).PushString(name).Do(Op::kGetMember).PushUndefined().Do(Op::kEquals2);
  a.Do(Op::kNot).If(counted);
  a.GetVar(object).PushString(name).PushInt(0).Do(Op::kSetMember);
  a.Bind(counted);
  a.GetVar(object).PushString(name).GetVar(object).PushString(name);
  a.Do(Op::kGetMember).Do(Op::kIncrement).Do(Op::kSetMember);
}

int PanelX(int frame, int frames) {
  return 20 + 400 * frame / std::max(frames, 1);
}

}  // namespace

std::vector<std::uint8_t> MakeLoopingMovie(const LoopingMovie& movie) {
  SwfWriter w(movie.version, 640, 480, movie.frameRate);
  const std::uint16_t panel = Panel(w);
  if (movie.commandAfterLoops > 0) {
    // n counts the loops; it lives on as the timeline comes round.
    Actions a;
    CountOn(a, "this", "n");
    const auto notYet = a.NewLabel();
    a.GetVar("n").PushInt(movie.commandAfterLoops).Do(Op::kEquals2).Do(Op::kNot).If(notYet);
    CountSets(a);
    a.FsCommand("check_player", "");
    a.Bind(notYet);
    const auto notDone = a.NewLabel();
    a.GetVar("n").PushInt(movie.commandAfterLoops + 30).Do(Op::kEquals2).Do(Op::kNot).If(notDone);
    PushSets(a, 2);
    a.FsCommandFromStack("save_results").FsCommand("app_exit", "");
    a.Bind(notDone);
    w.DoAction(a);
  }
  w.Place(panel, 1, PanelX(0, movie.frames), 180);
  w.ShowFrame();
  for (int frame = 1; frame < movie.frames; ++frame) {
    w.Move(1, PanelX(frame, movie.frames), 180);
    w.ShowFrame();
  }
  return w.Finish();
}

std::vector<std::uint8_t> MakeReloadingMovie(const ReloadingMovie& movie) {
  SwfWriter w(movie.version, 640, 480, movie.frameRate);
  const std::uint16_t panel = Panel(w);
  if (movie.reportAfter > 0) {
    // _global.loads counts the loads: the movie's own variables go with each of them.
    Actions a;
    CountOn(a, "_global", "loads");
    w.DoAction(a);
  }
  w.Place(panel, 1, PanelX(0, movie.frames), 180);
  w.ShowFrame();
  for (int frame = 1; frame < movie.frames; ++frame) {
    w.Move(1, PanelX(frame, movie.frames), 180);
    if (frame + 1 == movie.frames) {
      Actions a;
      const auto report = a.NewLabel();
      if (movie.reportAfter > 0) {
        a.GetVar("_global").PushString("loads").Do(Op::kGetMember).PushInt(movie.reportAfter);
        a.Do(Op::kLess2).Do(Op::kNot).If(report);
      }
      // loadMovieNum(_url, 0)
      a.GetVar("_url").PushString("_level0").GetUrl2(0).Do(Op::kStop);
      if (movie.reportAfter > 0) {
        const auto end = a.NewLabel();
        a.Jump(end);
        a.Bind(report);
        CountSets(a);
        a.FsCommand("check_player", "");
        a.Bind(end);
      }
      w.DoAction(a);
    }
    w.ShowFrame();
  }
  if (movie.reportAfter > 0) {
    for (int frame = 0; frame < 30; ++frame) w.ShowFrame();
    Actions a;
    PushSets(a, 3);
    a.PushString(";").Do(Op::kStringAdd).GetVar("_global").PushString("loads").Do(Op::kGetMember);
    a.Do(Op::kStringAdd).FsCommandFromStack("save_results");
    a.FsCommand("app_exit", "").Do(Op::kStop);
    w.DoAction(a);
    w.ShowFrame();
  }
  return w.Finish();
}

}  // namespace velmora::swf
