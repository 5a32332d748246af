// Runs every benchmark, then prints each registered goal with its measured ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "bench/ratios.h"

namespace velmora::bench {

std::vector<Ratio>& Ratios() {
  static std::vector<Ratio> ratios;
  return ratios;
}

int AddRatio(Ratio ratio) {
  Ratios().push_back(std::move(ratio));
  return 0;
}

namespace {

// Keeps the real time per iteration of every run while the console reporter prints: of
// repeated runs the fastest, since on a shared machine the slower ones measure the neighbours.
class RecordingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations <= 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      const auto [it, added] = seconds_.emplace(run.benchmark_name(), seconds);
      if (!added && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  const std::map<std::string, double>& Seconds() const { return seconds_; }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using velmora::bench::Ratio;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  velmora::bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& seconds = reporter.Seconds();
  bool allHeld = true;
  std::printf("\n%-52s %10s %10s  %s\n", "goal", "measured", "bound", "");
  for (const Ratio& ratio : velmora::bench::Ratios()) {
    const auto subject = seconds.find(ratio.subject), reference = seconds.find(ratio.reference);
    if (subject == seconds.end() || reference == seconds.end()) continue;  // filtered out
    const bool throughput = ratio.kind == Ratio::kThroughputAtLeast;
    const double value =
        throughput ? reference->second / subject->second : subject->second / reference->second;
    const bool held = throughput ? value >= ratio.bound : value <= ratio.bound;
    allHeld = allHeld && held;
    std::printf("%-52s %9.2fx %s%8.2fx  %s\n", ratio.label.c_str(), value,
                throughput ? ">=" : "<=", ratio.bound, held ? "holds" : "MISSED");
  }
  return allHeld ? 0 : 3;
}
