// What the end-to-end tests need besides the program: the movies they run, and a reader of the
// settings file through the store.
//
//   e2e_tool movie roundtrip OUT [KEY] [SIZE]   the six commands, the replies saved under KEY
//   e2e_tool movie size OUT KEY SIZE [exit]     set_screen_size SIZE, then saves the size mode
//   e2e_tool movie exit OUT                     app_exit at the first frame
//   e2e_tool movie still OUT                    shows its panel, sends nothing
//   e2e_tool size                               width,hieght as stored (run in the course folder)
//   e2e_tool results                            the result list as stored
#include <velmora/store_key.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "demo/swf/TestMovies.h"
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

std::vector<std::uint8_t> Movie(const std::vector<std::string>& args) {
  const std::string& kind = args.at(0);
  if (kind == "roundtrip") {
    RoundTripMovie movie;
    if (args.size() > 2) movie.key = args[2];
    if (args.size() > 3) movie.sizeArg = args[3];
    return MakeRoundTripMovie(movie);
  }
  SequenceMovie movie;
  if (kind == "size") {
    const std::string key = args.at(2);
    movie.steps.push_back({"set_screen_size", {Lit(args.at(3))}, "", 2});
    movie.steps.push_back({"get_screen_size", {}, "screen_mode", 2});
    movie.steps.push_back({"save_results", {Lit(key + ";"), Var("screen_mode")}, "", 2});
    if (args.size() > 4 && args[4] == "exit") movie.steps.push_back({"app_exit", {}, "", 1});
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
