// What a movie's missing names cost the main loop in a large course folder: 30 names that no file
// has, asked for in another letter case, in a folder of 300,000 entries, through the scheme
// files as the Linux player serves them.
//   lookup_bench [ENTRIES]   (300000 unless given)
// Prints the first miss, the slowest later one and all 30 with their goals, "holds" or
// "MISSED"; exits with 3 when a goal is missed.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ruffle/scheme_files.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kLaterMissGoalMs = 1.0;
constexpr double kAllMissesGoalMs = 500.0;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

bool Report(const char* what, double ms, double goal) {
  const bool held = ms <= goal;
  char goalText[32];
  std::snprintf(goalText, sizeof goalText, "<= %g", goal);
  std::printf("%-52s %10.2f %10s  %s\n", what, ms, goalText, held ? "holds" : "MISSED");
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  const long entries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 300000;
  char pattern[] = "/tmp/velmora-lookup-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "course" / "data");
  fs::create_directories(root / "ruffle");
  for (long i = 0; i < entries; ++i) {
    const std::string name = (root / "course" / "data" / ("entry-" + std::to_string(i))).string();
    const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) return 1;
    ::close(fd);
  }
  const velmora::ruffle::SchemeFiles files((root / "course").string(), (root / "ruffle").string());
  double first = 0, slowest = 0, all = 0;
  for (int i = 0; i < 30; ++i) {
    const auto start = Clock::now();
    const auto found = files.Open("/course/DATA/Missing-" + std::to_string(i) + ".TXT");
    const double ms = Ms(Clock::now() - start);
    if (found) return 1;
    all += ms;
    if (i == 0)
      first = ms;
    else
      slowest = std::max(slowest, ms);
  }
  std::printf("%-52s %10s %10s\n", "missing names, 300,000 entries", "ms", "goal");
  std::printf("%-52s %10.2f\n", "the first miss (the folder is read)", first);
  bool held = Report("the slowest of the 29 later misses", slowest, kLaterMissGoalMs);
  held = Report("all 30 misses", all, kAllMissesGoalMs) && held;
  fs::remove_all(root);
  return held ? 0 : 3;
}
