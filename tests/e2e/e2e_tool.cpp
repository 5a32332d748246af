// What the end-to-end tests need besides the program: the movies they run, and a reader of the
// settings file through the store.
//
//   e2e_tool movie roundtrip OUT KEY SIZE [VERSION [COMPRESSION]]
//                                the six commands, the replies saved under KEY
//   e2e_tool movie size OUT KEY SIZE [VERSION [COMPRESSION [exit]]]
//                                set_screen_size SIZE, then saves the size mode under KEY
//   (VERSION: the SWF version, 8 unless given; COMPRESSION: none or zlib)
//   e2e_tool movie bad-record OUT               saves a record the store refuses, then app_exit
//   e2e_tool movie probe OUT URL1 URL2          loads variables from both URLs, then saves
//                                               "5;2;" + leak1 + ";" + leak2 and app_exit
//   e2e_tool movie cyrillic OUT                 saves "4;1;Жук^x", lists the records, saves the
//                                               list back under 5, then app_exit
//   e2e_tool movie echo OUT                     reports res_str ("first"), sends "ask", reports
//                                               res_str again once it changed ("second")
//   e2e_tool movie keys OUT                     saves "9;1;<key code>" for each key pressed
//   e2e_tool movie exit OUT                     app_exit at the first frame
//   e2e_tool movie still OUT                    shows its panel, sends nothing
//   e2e_tool movie script OUT                   tries to run script in the page that would
//                                               save "61;1;url", "62;1;form" and "63;1;call",
//                                               then saves "6;1;" + res_str and app_exit
//   e2e_tool movie course OUT [VERSION]         a course of three movies (see CourseMovies)
//   e2e_tool movie hidden OUT [VERSION]         looks for the reply channel (see HiddenMovie)
//   e2e_tool movie loads OUT                    loads course files in every way (see LoadsMovie)
//   e2e_tool movie forger OUT                   the round trip, with data/forger.swf in level 1
//                                               asking for replies as the channel does
//   e2e_tool movie looping OUT LOOPS            two frames at 30 fps, for ever; after LOOPS
//                                               loops check_player, then saves
//                                               "7;2;<times res_str was set>;<res_str>"
//   e2e_tool movie reloading OUT LOADS          loads itself into level 0 again and again; the
//                                               LOADS-th load sends check_player, then saves
//                                               "7;3;<times set>;<res_str>;<loads>"
//   e2e_tool movie levels OUT                   a lesson in level 1, then level 0 replaced
//                                               (see WriteLevels)
//   e2e_tool movie misses OUT                   asks for 30 files that are not there, in another
//                                               letter case; once the first has failed sends
//                                               get_screen_size, saves "8;1;" + screen_mode and
//                                               app_exit
//   e2e_tool movie frozen OUT                   asks get_screen_size, then on its first page
//                                               holds back its frames for a minute (see
//                                               FrozenMovie); saves "8;1;" + screen_mode, exits
//   e2e_tool demo                               writes the demo course here
//   e2e_tool damage FILE FORM                   damages a movie: long, short, zero, tag-past-end,
//                                               count (declared length, a tag, the frame count),
//                                               cut (a compressed stream's last bytes)
//   e2e_tool size                               width,hieght as stored (run in the course folder)
//   e2e_tool store-size W H                     stores the window size, as closing would
//   e2e_tool results                            the result list as stored
#include <velmora/store_key.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "demo/demo_course.h"
#include "demo/test_movies.h"
#include "store/write_files.h"
#include "swf/swf_format.h"
#include "swf/swf_reader.h"

namespace {

using namespace velmora::swf;

const std::string kSettings = "data\\res.cfg";

void Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Key.addListener({onKeyDown: function () { fscommand("save_results", "9;1;" + Key.getCode()); }})
std::vector<std::uint8_t> KeysMovie() {
  Actions onKeyDown;
  onKeyDown.PushString("9;1;");
  onKeyDown.PushInt(0).GetVar("Key").PushString("getCode").Do(Op::kCallMethod);
  onKeyDown.Do(Op::kAdd2).FsCommandFromStack("save_results");
  Actions frame;
  frame.PushInt(0).PushString("Object").Do(Op::kNewObject).SetVarFromStack("listener");
  frame.GetVar("listener").PushString("onKeyDown").DefineFunction("", {}, onKeyDown);
  frame.Do(Op::kSetMember);
  frame.GetVar("listener").PushInt(1).GetVar("Key").PushString("addListener");
  frame.Do(Op::kCallMethod).Do(Op::kPop);
  SwfWriter w(8, 640, 480, 30);
  w.FileAttributes(kAttrUseNetwork);
  w.SetBackgroundColor({0x20, 0x60, 0xC0});
  w.DoAction(frame);
  w.ShowFrame();
  return w.Finish();
}

// Stands still for 45 frames, then moves the outlined red square right and puts a green panel in
// the orange one's place, and stands still again.
std::vector<std::uint8_t> ChangesMovie() {
  SwfWriter w(8, 756, 600, 30);
  w.SetBackgroundColor({0x20, 0x60, 0xC0});
  const std::uint16_t orange = w.DefineRectangle(PixelRect(0, 0, 250, 300), {0xF0, 0xA0, 0x20});
  const std::uint16_t green = w.DefineRectangle(PixelRect(0, 0, 250, 300), {0x20, 0xC0, 0x40});
  const std::uint16_t square =
      w.DefineRectangle(PixelRect(0, 0, 150, 150), {0xE0, 0x20, 0x20}, Rgb{0, 0, 0});
  w.Place(orange, 1, 60, 150);
  w.Place(square, 2, 400, 225);
  for (int frame = 0; frame < 45; ++frame) w.ShowFrame();
  w.Move(2, 560, 225);
  w.Move(1, 60, 150, green);
  w.DoAction(Actions().Do(Op::kStop));
  w.ShowFrame();
  return w.Finish();
}

// Tries to read what the page must not reach; reports what came back.
std::vector<std::uint8_t> ProbeMovie(const std::string& first, const std::string& second) {
  SwfWriter w(8, 640, 480, 30);
  w.FileAttributes(kAttrUseNetwork);
  w.SetBackgroundColor({0x20, 0x60, 0xC0});
  Actions load;
  for (const std::string& url : {first, second}) {
    load.PushString(url).PushString("_level0").GetUrl2(kGetUrl2LoadVariables);
  }
  w.DoAction(load);
  for (int frame = 0; frame < 60; ++frame) w.ShowFrame();
  Actions report;
  report.PushString("5;2;").GetVar("leak1").Do(Op::kAdd2).PushString(";").Do(Op::kAdd2);
  report.GetVar("leak2").Do(Op::kAdd2).FsCommandFromStack("save_results");
  report.FsCommand("app_exit", "").Do(Op::kStop);
  w.DoAction(report);
  w.ShowFrame();
  return w.Finish();
}

// Script in the page that would save a record by posting the command itself.
std::string PostSave(const std::string& record) {
  return "window.webkit.messageHandlers.fscommand.postMessage(['save_results','" + record + "'])";
}

// getURL("javascript:...", ""), the same as a form GET, and ExternalInterface.call with source
// text; then a command of its own with a reply, so that the movie is seen to run on.
std::vector<std::uint8_t> ScriptMovie() {
  SwfWriter w(8, 640, 480, 30);
  w.FileAttributes(kAttrUseNetwork);
  w.SetBackgroundColor({0x20, 0x60, 0xC0});
  Actions tries;
  tries.GetUrl("javascript:" + PostSave("61;1;url"), "");
  tries.PushString("javascript:" + PostSave("62;1;form")).PushString("_self").GetUrl2(0x01);
  tries.PushString("(function () { " + PostSave("63;1;call") + "; return 1; })");
  tries.PushInt(1).GetVar("flash").PushString("external").Do(Op::kGetMember);
  tries.PushString("ExternalInterface").Do(Op::kGetMember).PushString("call");
  tries.Do(Op::kCallMethod).SetVarFromStack("called");
  tries.FsCommand("check_player", "");
  w.DoAction(tries);
  for (int frame = 0; frame < 45; ++frame) w.ShowFrame();
  Actions report;
  report.PushString("6;1;").GetVar("res_str").Do(Op::kAdd2).FsCommandFromStack("save_results");
  report.FsCommand("app_exit", "").Do(Op::kStop);
  w.DoAction(report);
  w.ShowFrame();
  return w.Finish();
}

std::vector<std::uint8_t> Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

// loadMovieNum(url, level) / loadVariablesNum(url, level)
Actions LoadIntoLevel(const std::string& url, int level, bool variables = false) {
  Actions a;
  a.PushString(url).PushString("_level" + std::to_string(level));
  a.GetUrl2(variables ? kGetUrl2LoadVariables : 0);
  return a;
}

// name = ""; for (k in object) name += k + ",";
void ListNames(Actions& a, const std::string& object, const std::string& name) {
  a.SetVar(name, "");
  const auto next = a.NewLabel();
  const auto done = a.NewLabel();
  a.GetVar(object).Do(Op::kEnumerate2);
  a.Bind(next);
  a.Do(Op::kPushDuplicate).PushNull().Do(Op::kEquals2).If(done);
  a.PushString(",").Do(Op::kStringAdd).GetVar(name).Do(Op::kStackSwap).Do(Op::kStringAdd);
  a.SetVarFromStack(name);
  a.Jump(next);
  a.Bind(done);
  a.Do(Op::kPop);
}

// The start movie opens "Data\Lesson1.swf" in level 1. The lesson asks check_player and saves
// _level0.res_str under 1, loads "data\vars.txt" into its level and saves greeting under 2, then
// replaces level 0 with "data/lesson2.swf", which asks get_screen_size, saves screen_mode under
// 3 and ends the program.
void WriteCourse(const std::string& out, std::uint8_t version) {
  SequenceMovie start;
  start.version = version;
  start.steps.push_back({"", {}, "", 1, LoadIntoLevel("Data\\Lesson1.swf", 1)});
  Write(out, MakeSequenceMovie(start));

  SequenceMovie lesson1;
  lesson1.version = version;
  lesson1.steps.push_back({"check_player", {}, "_level0.res_str", 1});
  lesson1.steps.push_back({"save_results", {Lit("1;1;"), Var("_level0.res_str")}, "", 1});
  lesson1.steps.push_back({"", {}, "greeting", 1, LoadIntoLevel("data\\vars.txt", 1, true)});
  lesson1.steps.push_back({"save_results", {Lit("2;1;"), Var("greeting")}, "", 1});
  lesson1.steps.push_back({"", {}, "", 1, LoadIntoLevel("data/lesson2.swf", 0)});
  Write("data/lesson1.swf", MakeSequenceMovie(lesson1));

  SequenceMovie lesson2;
  lesson2.version = version;
  lesson2.steps.push_back({"get_screen_size", {}, "screen_mode", 1});
  lesson2.steps.push_back({"save_results", {Lit("3;1;"), Var("screen_mode")}, "", 1});
  lesson2.steps.push_back({"app_exit", {}, "", 1});
  Write("data/lesson2.swf", MakeSequenceMovie(lesson2));

  std::ofstream vars("data/vars.txt", std::ios::binary);
  vars << "greeting=hello%20there&other=1";
}

// object.method(<argCount values already pushed, last argument first>), result dropped
void Call(Actions& a, const std::string& object, const std::string& method, int argCount) {
  a.PushInt(argCount).GetVar(object).PushString(method).Do(Op::kCallMethod).Do(Op::kPop);
}

// name = new Class();
void New(Actions& a, const std::string& name, const std::string& className) {
  a.PushString(name).PushInt(0).PushString(className).Do(Op::kNewObject).Do(Op::kSetVariable);
}

// object.event = function (arg) { _root.result = arg-or-this path; }
void OnEvent(Actions& a, const std::string& object, const std::string& event,
             const std::string& result, const std::vector<std::string>& path) {
  Actions body;
  body.GetVar("_root").PushString(result);
  body.GetVar(path.front());
  for (std::size_t i = 1; i < path.size(); ++i) body.PushString(path[i]).Do(Op::kGetMember);
  body.Do(Op::kSetMember);
  a.GetVar(object).PushString(event).DefineFunction("", {"arg"}, body).Do(Op::kSetMember);
}

// Loads course files by relative paths written the Windows way, with "." and ".." steps and
// another letter case, in every way a movie loads: LoadVars, XML, MovieClipLoader into a clip,
// loadMovie into a clip, loadMovieNum into a level; then saves what each brought under 9.
std::vector<std::uint8_t> LoadsMovie() {
  SequenceMovie m;
  m.version = 8;
  Actions& a = m.firstFrame;
  for (const char* clip : {"holder", "holder2"}) {
    a.PushInt(clip == std::string("holder") ? 5 : 6).PushString(clip).PushInt(2);
    a.GetVar("_root").PushString("createEmptyMovieClip").Do(Op::kCallMethod).Do(Op::kPop);
  }
  New(a, "lv", "LoadVars");
  OnEvent(a, "lv", "onLoad", "r1", {"this", "greeting"});
  a.PushString("Data\\..\\data\\VARS.TXT");
  Call(a, "lv", "load", 1);
  New(a, "page", "XML");
  OnEvent(a, "page", "onLoad", "r2", {"this", "firstChild", "nodeName"});
  a.PushString("./data/./Page.xml");
  Call(a, "page", "load", 1);
  New(a, "mcl", "MovieClipLoader");
  New(a, "watcher", "Object");
  OnEvent(a, "watcher", "onLoadInit", "r3", {"arg", "marker"});
  a.GetVar("watcher");
  Call(a, "mcl", "addListener", 1);
  a.GetVar("holder").PushString("data\\CHILD.swf");
  Call(a, "mcl", "loadClip", 2);
  a.PushString("data/x/../child.swf").PushString("_root.holder2").GetUrl2(kGetUrl2LoadTarget);
  a.PushString("DATA\\child.swf").PushString("_level3").GetUrl2(0);

  m.steps.push_back({"", {}, "r1", 1});
  m.steps.push_back({"", {}, "r2", 1});
  m.steps.push_back({"", {}, "r3", 1});
  m.steps.push_back({"", {}, "holder2.marker", 1});
  m.steps.push_back({"", {}, "_level3.marker", 1});
  m.steps.push_back({"save_results",
                     {Lit("9;5;"), Var("r1"), Lit(";"), Var("r2"), Lit(";"), Var("r3"), Lit(";"),
                      Var("holder2.marker"), Lit(";"), Var("_level3.marker")},
                     "",
                     1});
  m.steps.push_back({"app_exit", {}, "", 1});
  return MakeSequenceMovie(m);
}

// Thirty loads of names that no file has, each looked for in every letter case, then a command.
std::vector<std::uint8_t> MissesMovie() {
  SequenceMovie m;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "miss" + std::to_string(i);
    New(m.firstFrame, name, "LoadVars");
    if (i == 0) OnEvent(m.firstFrame, name, "onLoad", "failed", {"arg"});
    m.firstFrame.PushString("DATA\\Missing-" + std::to_string(i) + ".TXT");
    Call(m.firstFrame, name, "load", 1);
  }
  // Sent once the first has failed, while the others are still on their way.
  m.steps.push_back({"", {}, "failed", 1});
  m.steps.push_back({"get_screen_size", {}, "screen_mode", 1});
  m.steps.push_back({"save_results", {Lit("8;1;"), Var("screen_mode")}, "", 1});
  m.steps.push_back({"app_exit", {}, "", 1});
  return MakeSequenceMovie(m);
}

// Runs no frame for a minute, once: on its first page it calls getTimer in a loop, which the
// player takes for a script that waits by counting the time and answers by holding back its
// frames (a millisecond for each five calls). Played again with the replies so far, it knows
// screen_mode from the start, goes straight on, saves "8;1;" + screen_mode and exits.
std::vector<std::uint8_t> FrozenMovie() {
  SequenceMovie m;
  m.firstFrame.PushString("again").GetVar("screen_mode").PushUndefined().Do(Op::kEquals2);
  m.firstFrame.Do(Op::kNot).Do(Op::kSetVariable);
  m.steps.push_back({"get_screen_size", {}, "screen_mode", 1});
  Actions wait;
  const auto done = wait.NewLabel();
  const auto loop = wait.NewLabel();
  wait.GetVar("again").If(done);
  wait.PushString("i").PushInt(0).Do(Op::kSetVariable);
  wait.Bind(loop);
  wait.GetVar("i").PushInt(5 * 60000).Do(Op::kLess2).Do(Op::kNot).If(done);
  wait.Do(Op::kGetTime).Do(Op::kPop);
  wait.PushString("i").GetVar("i").Do(Op::kIncrement).Do(Op::kSetVariable);
  wait.Jump(loop);
  wait.Bind(done);
  m.steps.push_back({"", {}, "", 1, wait});
  m.steps.push_back({"save_results", {Lit("8;1;"), Var("screen_mode")}, "", 1});
  m.steps.push_back({"app_exit", {}, "", 1});
  return MakeSequenceMovie(m);
}

void WriteLoads(const std::string& out) {
  SwfWriter child(8, 50, 50, 30);
  child.DoAction(Actions().SetVar("marker", "child").Do(Op::kStop));
  child.ShowFrame();
  Write("data/child.swf", child.Finish());
  std::ofstream("data/vars.txt", std::ios::binary) << "greeting=hello%20there";
  std::ofstream("data/page.xml", std::ios::binary) << "<page/>";
  Write(out, LoadsMovie());
}

// Counts _root.onData calls and takes an interval id first; after two replies saves under 6:
// the interval id, the onData count, the names for..in finds on _global and on _root. Then it
// replaces _root.__proto__, reassigns _global and clears every interval up to 100, asks
// check_player again and saves res_str under 7.
std::vector<std::uint8_t> HiddenMovie(std::uint8_t version) {
  SequenceMovie m;
  m.version = version;
  Actions count;
  count.PushString("datas").GetVar("datas").Do(Op::kIncrement).Do(Op::kSetVariable);
  m.firstFrame.SetVarNumber("datas", 0);
  m.firstFrame.GetVar("_root").PushString("onData").DefineFunction("", {}, count);
  m.firstFrame.Do(Op::kSetMember);
  m.firstFrame.PushInt(100000).DefineFunction("", {}, Actions()).CallFunction("setInterval", 2);
  m.firstFrame.SetVarFromStack("iv");
  m.steps.push_back({"check_player", {}, "res_str", 1});
  m.steps.push_back({"get_screen_size", {}, "screen_mode", 10});
  Actions look;
  ListNames(look, "_global", "gnames");
  ListNames(look, "_root", "names");
  m.steps.push_back({"save_results",
                     {Lit("6;4;"), Var("iv"), Lit(";"), Var("datas"), Lit(";"), Var("gnames"),
                      Lit(";"), Var("names")},
                     "",
                     1,
                     look});
  Actions hostile;
  hostile.GetVar("_root").PushString("__proto__").PushInt(0).PushString("Object");
  hostile.Do(Op::kNewObject).Do(Op::kSetMember);
  hostile.PushString("_global").PushInt(0).PushString("Object").Do(Op::kNewObject);
  hostile.Do(Op::kSetVariable);
  for (int id = 1; id <= 100; ++id)
    hostile.PushInt(id).CallFunction("clearInterval", 1).Do(Op::kPop);
  m.steps.push_back({"check_player", {}, "res_str", 1, hostile});
  m.steps.push_back({"save_results", {Lit("7;1;"), Var("res_str")}, "", 1});
  m.steps.push_back({"app_exit", {}, "", 1});
  return MakeSequenceMovie(m);
}

// In level 1, over and over: asks for replies as the channel does, with sequence numbers of
// its own, as a movie that tries to take, drop or replay them would.
std::vector<std::uint8_t> ForgerMovie() {
  SwfWriter w(8, 100, 100, 30);
  w.FileAttributes(kAttrUseNetwork);
  Actions frame;
  for (const char* query : {"after=0&first=1", "after=100000&first=1", "after=-1", "after=x"}) {
    frame.PushString(std::string("velmora://app/vars?") + query).PushString("_level1");
    frame.GetUrl2(kGetUrl2LoadVariables);
  }
  frame.PushString("velmora://app/vars?after=0&first=1").PushInt(1);
  frame.PushInt(0).PushString("LoadVars").Do(Op::kNewObject);
  frame.PushString("load").Do(Op::kCallMethod).Do(Op::kPop);
  w.DoAction(frame);
  w.ShowFrame();
  w.ShowFrame();
  w.DoAction(Actions().GotoFrame(0).Do(Op::kPlay));
  w.ShowFrame();
  return w.Finish();
}

void Damage(const std::string& path, const std::string& form) {
  auto bytes = Read(path);
  if (bytes.size() < 12) throw std::runtime_error("not a movie: " + path);
  auto setLength = [&](std::uint32_t length) {
    for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  };
  const std::uint32_t declared =
      bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
  if (form == "long") {
    setLength(declared + 1000);
  } else if (form == "short") {
    setLength(declared - 2);  // without its End tag
  } else if (form == "zero") {
    setLength(0);
  } else if (form == "tag-past-end") {
    bytes[bytes.size() - 2] = 0x3F;  // End claims a long body that is not there
  } else if (form == "count") {
    const auto m = SwfMovie::Parse(bytes);
    bytes[m.BodyOffset() - 1] = 0xFF;
    bytes[m.BodyOffset() - 2] = 0xFF;
  } else if (form == "cut") {
    bytes.resize(bytes.size() - 4);  // a compressed stream without its checksum
  } else {
    throw std::runtime_error("unknown damage " + form);
  }
  Write(path, bytes);
}

// start.swf puts data\\lesson.swf in level 1, whose every frame counts in _global.ticks, then
// replaces level 0 with data\\after.swf. That one saves
// "8;2;<ticks counted over 20 frames>;<_level1.mine, which the lesson set>" and sends app_exit:
// with the lesson unloaded, as Flash does it, "8^1-0;8^2-undefined;".
void WriteLevels(const std::string& out) {
  SequenceMovie start;
  start.steps.push_back({"", {}, "", 20, LoadIntoLevel("data\\lesson.swf", 1)});
  start.steps.push_back({"", {}, "", 1, LoadIntoLevel("data\\after.swf", 0)});
  Write(out, MakeSequenceMovie(start));

  SwfWriter lesson(8, 640, 480, 30);
  lesson.FileAttributes(kAttrUseNetwork);
  lesson.Place(lesson.DefineRectangle(PixelRect(300, 300, 60, 60), {0x20, 0xC0, 0x40}), 1);
  Actions tick;
  tick.GetVar("_global").PushString("ticks").GetVar("_global").PushString("ticks");
  tick.Do(Op::kGetMember).Do(Op::kIncrement).Do(Op::kSetMember);
  Actions install;
  install.GetVar("_global").PushString("ticks").PushInt(0).Do(Op::kSetMember);
  install.GetVar("this").PushString("mine").PushString("here").Do(Op::kSetMember);
  install.GetVar("this").PushString("onEnterFrame").DefineFunction("", {}, tick);
  install.Do(Op::kSetMember).Do(Op::kStop);
  lesson.DoAction(install);
  lesson.ShowFrame();
  Write("data/lesson.swf", lesson.Finish());

  SwfWriter after(8, 640, 480, 30);
  after.FileAttributes(kAttrUseNetwork);
  after.SetBackgroundColor({0x20, 0x60, 0xC0});
  Actions mark;
  mark.PushString("t0").GetVar("_global").PushString("ticks").Do(Op::kGetMember);
  mark.Do(Op::kSetVariable);
  after.DoAction(mark);
  for (int frame = 0; frame < 20; ++frame) after.ShowFrame();
  Actions report;
  report.PushString("8;2;").GetVar("_global").PushString("ticks").Do(Op::kGetMember);
  report.GetVar("t0").Do(Op::kSubtract).Do(Op::kStringAdd).PushString(";").Do(Op::kStringAdd);
  report.GetVar("_level1").PushString("mine").Do(Op::kGetMember).Do(Op::kStringAdd);
  report.FsCommandFromStack("save_results");
  report.FsCommand("app_exit", "").Do(Op::kStop);
  after.DoAction(report);
  after.ShowFrame();
  Write("data/after.swf", after.Finish());
}

// args: kind, out, then the kind's own.
std::vector<std::uint8_t> Movie(const std::vector<std::string>& args) {
  const std::string& kind = args.at(0);
  const auto version = static_cast<std::uint8_t>(args.size() > 4 ? std::stoi(args[4]) : 8);
  const Compression compression =
      args.size() > 5 && args[5] == "zlib" ? Compression::kZlib : Compression::kNone;
  if (kind == "keys") return KeysMovie();
  if (kind == "hidden")
    return HiddenMovie(static_cast<std::uint8_t>(args.size() > 2 ? std::stoi(args[2]) : 8));
  if (kind == "forger") {
    Write("data/forger.swf", ForgerMovie());
    RoundTripMovie movie;
    auto steps = RoundTripSteps(movie);
    steps.steps.front().before = LoadIntoLevel("data/forger.swf", 1);
    return MakeSequenceMovie(steps);
  }
  if (kind == "looping") {
    LoopingMovie movie;
    movie.commandAfterLoops = std::stoi(args.at(2));
    return MakeLoopingMovie(movie);
  }
  if (kind == "reloading") {
    ReloadingMovie movie;
    movie.reportAfter = std::stoi(args.at(2));
    return MakeReloadingMovie(movie);
  }
  if (kind == "probe") return ProbeMovie(args.at(2), args.at(3));
  if (kind == "misses") return MissesMovie();
  if (kind == "frozen") return FrozenMovie();
  if (kind == "script") return ScriptMovie();
  if (kind == "changes") return ChangesMovie();
  if (kind == "roundtrip") {
    RoundTripMovie movie;
    movie.key = args.at(2);
    movie.sizeArg = args.at(3);
    movie.version = version;
    movie.compression = compression;
    return MakeRoundTripMovie(movie);
  }
  SequenceMovie movie;
  movie.version = version;
  movie.compression = compression;
  if (kind == "size") {
    const std::string key = args.at(2);
    movie.steps.push_back({"set_screen_size", {Lit(args.at(3))}, "", 2});
    movie.steps.push_back({"get_screen_size", {}, "screen_mode", 2});
    movie.steps.push_back({"save_results", {Lit(key + ";1;"), Var("screen_mode")}, "", 2});
    if (args.size() > 6 && args[6] == "exit") movie.steps.push_back({"app_exit", {}, "", 1});
  } else if (kind == "echo") {
    movie.steps.push_back({"first", {Var("res_str")}, "", 1});
    movie.steps.push_back({"ask", {}, "res_str", 1});
    movie.steps.push_back({"second", {Var("res_str")}, "", 1});
  } else if (kind == "cyrillic") {
    movie.version = 6;
    movie.steps.push_back({"save_results", {Lit("4;1;Жук^x")}, "", 1});
    movie.steps.push_back({"get_uservars", {}, "result_str", 1});
    movie.steps.push_back({"save_results", {Lit("5;2;"), Var("result_str")}, "", 1});
    movie.steps.push_back({"app_exit", {}, "", 1});
  } else if (kind == "bad-record") {
    movie.steps.push_back({"save_results", {Lit("x;1;a")}, "", 1});
    movie.steps.push_back({"app_exit", {}, "", 1});
  } else if (kind == "exit") {
    movie.steps.push_back({"app_exit", {}, "", 1});
  } else if (kind != "still") {
    throw std::runtime_error("unknown movie " + kind);
  }
  return MakeSequenceMovie(movie);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 3 && args[0] == "movie" && args[1] == "course") {
      WriteCourse(args[2], static_cast<std::uint8_t>(args.size() > 3 ? std::stoi(args[3]) : 8));
    } else if (args.size() == 3 && args[0] == "movie" && args[1] == "loads") {
      WriteLoads(args[2]);
    } else if (args.size() == 3 && args[0] == "movie" && args[1] == "levels") {
      WriteLevels(args[2]);
    } else if (args.size() >= 3 && args[0] == "movie") {
      Write(args[2], Movie({args.begin() + 1, args.end()}));
    } else if (args.size() == 1 && args[0] == "demo") {
      velmora::demo::WriteDemoCourse(".");
    } else if (args.size() == 3 && args[0] == "damage") {
      Damage(args[1], args[2]);
    } else if (args.size() == 1 && args[0] == "size") {
      const std::string key = velmora::BuiltInStoreKey();
      std::cout << velmora::ReadFormSize("width", kSettings, key) << ","
                << velmora::ReadFormSize("hieght", kSettings, key) << "\n";
    } else if (args.size() == 3 && args[0] == "store-size") {
      velmora::WriteFormSize(args[1], args[2], kSettings, velmora::BuiltInStoreKey());
    } else if (args.size() == 1 && args[0] == "results") {
      std::cout << velmora::ReadResults(kSettings, velmora::BuiltInStoreKey()) << "\n";
    } else {
      std::cerr << "usage: e2e_tool movie KIND OUT [...] | size | results\n";
      return 2;
    }
  } catch (const std::exception& error) {
    std::cerr << "e2e_tool: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
