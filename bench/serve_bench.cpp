// Peak memory to serve a large course movie as the Linux player does: opened through the scheme
// files, read, given the polling block, ready to stream. Each case runs in a child process of
// its own, so that the peak it reports is its own.
//   serve_bench [MEGABYTES]   (50 unless given)
// Prints each case and the goal, "holds" or "MISSED"; exits with 3 when the goal is missed.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ruffle/scheme_files.h"
#include "swf/swf_reader.h"
#include "swf/swf_writer.h"
#include "swf/vars_injector.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr double kGoal = 2.0;  // peak memory over the movie's size

long PeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// An AVM1 movie of about `bytes` bytes: a big tag of sound-like data, then a frame.
std::vector<std::uint8_t> BigMovie(std::size_t bytes, swf::Compression compression) {
  swf::SwfWriter w(8, 640, 480, 30);
  w.FileAttributes(swf::kAttrUseNetwork);
  std::vector<std::uint8_t> body(bytes);
  std::uint32_t x = 12345;
  for (auto& b : body) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  w.Tag(87, body);  // DefineBinaryData
  w.ShowFrame();
  return w.Finish(compression);
}

// In a child: the served movie's peak memory above what the child held before, in KiB.
long ServePeak(const fs::path& course, const fs::path& ruffle) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(1);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const ruffle::SchemeFiles files(course.string(), ruffle.string());
    const long before = PeakKiB();
    auto file = files.Open("/course/start.swf");
    if (!file) std::_Exit(1);
    swf::VarsPoll poll;
    poll.url = "velmora://app/vars";
    poll.instance = "bench";
    const auto served =
        swf::ServeWithVarsPoll(ruffle::LimitedReader(file->fd.Get(), file->size), poll);
    if (served.asGiven) std::_Exit(1);
    const long peak = PeakKiB() - before;
    if (write(fds[1], &peak, sizeof peak) != sizeof peak) std::_Exit(1);
    std::_Exit(0);
  }
  close(fds[1]);
  long peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return status == 0 ? peak : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50;
  char pattern[] = "/tmp/velmora-serve-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "course");
  fs::create_directories(root / "ruffle");
  int status = 0;
  std::printf("%-52s %10s %10s %10s\n", "serve a movie", "size MB", "peak MB", "ratio");
  for (const auto compression : {swf::Compression::kNone, swf::Compression::kZlib}) {
    const auto movie = BigMovie(megabytes << 20, compression);
    {
      std::ofstream out(root / "course" / "start.swf", std::ios::binary);
      out.write(reinterpret_cast<const char*>(movie.data()),
                static_cast<std::streamsize>(movie.size()));
    }
    const long peak = ServePeak(root / "course", root / "ruffle");
    const double size = static_cast<double>(movie.size()) / (1 << 20);
    const double peakMb = static_cast<double>(peak) / 1024;
    const double ratio = peakMb / size;
    const bool held = peak >= 0 && ratio <= kGoal;
    std::printf("%-52s %10.1f %10.1f %10.2f\n",
                compression == swf::Compression::kNone ? "uncompressed (FWS)" : "zlib (CWS)", size,
                peakMb, ratio);
    std::printf("%-52s %10.2f %10s  %s\n", "serve peak memory / movie size", ratio,
                ("<= " + std::to_string(kGoal).substr(0, 3)).c_str(), held ? "holds" : "MISSED");
    if (!held) status = 3;
  }
  fs::remove_all(root);
  return status;
}
