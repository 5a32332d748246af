#pragma once
// Goals stated as ratios between two benchmarks of the same run, checked after the run.
#include <string>
#include <vector>

namespace velmora::bench {

struct Ratio {
  enum Kind {
    kThroughputAtLeast,  // time(reference) / time(subject) >= bound
    kTimeAtMost,         // time(subject) / time(reference) <= bound
  };
  std::string label;
  std::string subject;  // benchmark names as Google Benchmark reports them
  std::string reference;
  Kind kind;
  double bound;
};

// Benchmark files register their goals from a static initialiser, beside BENCHMARK().
int AddRatio(Ratio ratio);
std::vector<Ratio>& Ratios();

}  // namespace velmora::bench
