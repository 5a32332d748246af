// How long velmora-check takes over a large course on a pupil's PC of 2 cores: a course folder
// of lessons as a course tool writes them (compressed, a picture's worth of data each, actions in
// every frame, buttons, a sprite), read with the checker pinned to 2 cores.
//   check_bench VELMORA_CHECK [MOVIES]   (500 unless given)
// Prints the times and the goal, "holds" or "MISSED"; exits with 3 when the goal is missed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "swf/swf_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace velmora;

constexpr double kGoalSeconds = 5.0;
constexpr int kRuns = 5;

void Write(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A lesson of about 150 KB: a bitmap's worth of data that does not compress, 40 frames with
// actions that save results and load data, a button, a sprite, and the way to the next lesson.
std::vector<std::uint8_t> Lesson(int n, int count) {
  swf::SwfWriter w(8, 976, 768, 24);
  w.FileAttributes(swf::kAttrUseNetwork);
  std::vector<std::uint8_t> picture(150 * 1024);
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(n);
  for (auto& b : picture) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  picture[0] = static_cast<std::uint8_t>(n), picture[1] = static_cast<std::uint8_t>(n >> 8);
  w.Tag(36, picture);  // DefineBitsLossless2, as far as the checker cares
  swf::ButtonFace face;
  face.bounds = swf::PixelRect(10, 10, 100, 30);
  face.caption = "Далее";
  w.Place(w.DefineButton(face, swf::Actions().FsCommand("save_results", "1;1;a")), 1);
  for (int frame = 0; frame < 40; ++frame) {
    swf::Actions a;
    a.ConstantPool({"lv", "load", "answer", "data\\vars" + std::to_string(frame) + ".txt"});
    a.PushConstant(3).PushInt(1).PushConstant(0).Do(swf::Op::kGetVariable).PushConstant(1);
    a.Do(swf::Op::kCallMethod).Do(swf::Op::kPop);
    a.SetVar("answer", "1").FsCommand("save_results", std::to_string(n) + ";1;x");
    for (int i = 0; i < 20; ++i) a.GetVar("answer").PushInt(i).Do(swf::Op::kAdd2).Do(swf::Op::kPop);
    w.DoAction(a);
    w.ShowFrame();
  }
  const int next = n % count + 1;
  w.DoAction(swf::Actions().GetUrl("Data\\Lesson" + std::to_string(next) + ".swf", "_level0"));
  w.ShowFrame();
  return w.Finish(swf::Compression::kZlib);
}

double RunOnce(const std::vector<std::string>& argv) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) std::_Exit(1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // 1 is a course with findings; anything else is the checker failing.
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    std::fprintf(stderr, "check_bench: velmora-check failed (status %d)\n", status);
    std::exit(2);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_bench VELMORA_CHECK [MOVIES]\n");
    return 2;
  }
  const int count = argc > 2 ? std::atoi(argv[2]) : 500;
  char pattern[] = "/tmp/velmora-check-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 2;
  const fs::path course = pattern;
  fs::create_directories(course / "data");
  std::uintmax_t bytes = 0;
  Write(course / "start.swf", Lesson(0, count));
  for (int n = 1; n < count; ++n) {
    const fs::path file = course / "data" / ("lesson" + std::to_string(n) + ".swf");
    Write(file, Lesson(n, count - 1));
    bytes += fs::file_size(file);
  }
  for (int frame = 0; frame < 40; ++frame)
    Write(course / "data" / ("vars" + std::to_string(frame) + ".txt"), {'a', '=', '1'});

  // A pupil's PC: 2 cores (where taskset is there to say so).
  std::vector<std::string> command;
  if (std::system("command -v taskset >/dev/null 2>&1") == 0) command = {"taskset", "-c", "0,1"};
  command.push_back(argv[1]);
  command.push_back(course.string());
  std::vector<double> times;
  for (int i = 0; i < kRuns; ++i) times.push_back(RunOnce(command));
  fs::remove_all(course);
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  std::printf("%-52s %10s %10s %10s\n", "velmora-check over a course", "movies", "MB", "seconds");
  std::printf("%-52s %10d %10.1f %10.2f\n", "2 cores, median of 5", count,
              static_cast<double>(bytes) / 1e6, median);
  std::printf("%-52s %10.2f %10s  %s\n", "velmora-check seconds, 500 movies, 2 cores", median,
              ("< " + std::to_string(kGoalSeconds).substr(0, 3)).c_str(),
              median < kGoalSeconds ? "holds" : "MISSED");
  return median < kGoalSeconds ? 0 : 3;
}
