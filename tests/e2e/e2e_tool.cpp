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
//   e2e_tool size                               width,hieght as stored (run in the course folder)
//   e2e_tool store-size W H                     stores the window size, as closing would
//   e2e_tool results                            the result list as stored
#include <velmora/store_key.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "demo/TestMovies.h"
#include "platform/swf/SwfFormat.h"
#include "store/writeFiles.h"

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

// args: kind, out, then the kind's own.
std::vector<std::uint8_t> Movie(const std::vector<std::string>& args) {
  const std::string& kind = args.at(0);
  const auto version = static_cast<std::uint8_t>(args.size() > 4 ? std::stoi(args[4]) : 8);
  const Compression compression =
      args.size() > 5 && args[5] == "zlib" ? Compression::kZlib : Compression::kNone;
  if (kind == "keys") return KeysMovie();
  if (kind == "probe") return ProbeMovie(args.at(2), args.at(3));
  if (kind == "script") return ScriptMovie();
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
    if (args.size() >= 3 && args[0] == "movie") {
      Write(args[2], Movie({args.begin() + 1, args.end()}));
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
