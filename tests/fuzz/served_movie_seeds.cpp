// Writes the seeds of fuzz_served_movie into a folder: movies as the project's SWF writer makes
// them, each kind the served-movie path treats differently.
//   served_movie_seeds FOLDER
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "demo/test_movies.h"
#include "swf/swf_writer.h"

namespace {

using namespace velmora::swf;

std::vector<std::vector<std::uint8_t>> Seeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  // Three versions with two compressions give six movies. The first one pushed is version 6 and
  // uncompressed, and the patched copy further down relies on that order through seeds.front().
  for (const std::uint8_t version : {6, 8, 10}) {
    for (const Compression compression : {Compression::kNone, Compression::kZlib}) {
      RoundTripMovie movie;
      movie.version = version;
      movie.compression = compression;
      seeds.push_back(MakeRoundTripMovie(movie));
    }
  }
  SequenceMovie still;
  seeds.push_back(MakeSequenceMovie(still));
  auto old = seeds.front();
  // Byte 3 of an SWF header is the version, so the copy declares version 5 while its tags stay
  // those of a version 6 movie.
  old[3] = 5;  // too old for the block
  seeds.push_back(old);
  // Marked as ActionScript 3 and given an ABC tag, so this is not the AVM1 kind that the block is
  // injected into.
  SwfWriter avm2(9, 100, 100, 24);
  avm2.FileAttributes(kAttrActionScript3 | kAttrUseNetwork);
  const std::uint8_t abc[] = {1, 0, 0, 0, 0};
  avm2.Tag(tag::kDoAbc, abc);
  avm2.ShowFrame();
  seeds.push_back(avm2.Finish(Compression::kZlib));
  // Gets neither a script nor a ShowFrame here, the smallest movie of the set.
  SwfWriter bare(8, 10, 10, 1);
  bare.FileAttributes(0);
  seeds.push_back(bare.Finish());
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: served_movie_seeds FOLDER\n";
    return 2;
  }
  int n = 0;
  for (const auto& seed : Seeds()) {
    const std::string path = std::string(argv[1]) + "/seed-" + std::to_string(++n) + ".swf";
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seed.data()),
              static_cast<std::streamsize>(seed.size()));
    // A failed open leaves the stream in a failed state too, so this check also stops on a folder
    // that does not exist.
    if (!out) {
      std::cerr << "cannot write " << path << "\n";
      return 1;
    }
  }
  return 0;
}
