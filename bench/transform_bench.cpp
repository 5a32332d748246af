// Throughput of the transformations and of whole-file transfers, against memcpy and plain
// read()/write() of the same size.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "bench/ratios.h"
#include "transform/file_access.h"
#include "transform/transformations.h"

namespace velmora::bench {
namespace {

constexpr std::int32_t kSize = 64 << 20;

// Called before the timing loops, so the cost of filling 64 MiB stays out of the figures.
std::unique_ptr<TCtnr> Filled() {
  auto c = std::make_unique<TCtnr>(kSize);
  for (std::int32_t i = 0; i < kSize; ++i)
    c->Data()[i] = static_cast<std::uint8_t>(i * 131 + (i >> 9));
  return c;
}

// Must be called after the loop, as state.iterations() is still 0 before it. Ten iterations count
// as 671,088,640 bytes.
void SetBytes(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * std::int64_t{kSize});
}

void BM_Memcpy(benchmark::State& state) {
  auto from = Filled();
  TCtnr to(kSize);
  for (auto _ : state) {
    std::memcpy(to.Data(), from->Data(), kSize);
    // Makes the compiler treat the copied bytes as used; otherwise it could drop the memcpy.
    benchmark::DoNotOptimize(to.Data());
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// Works in place: each iteration takes the previous one's output as its input, so nothing is
// refilled while the clock runs.
void BM_Xoring(benchmark::State& state) {
  auto c = Filled();
  for (auto _ : state) {
    Xoring(*c, "vrk_lamp_torsion_bid");
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Xoring)->Unit(benchmark::kMillisecond);

void BM_Sdvig(benchmark::State& state) {
  auto c = Filled();
  for (auto _ : state) {
    TSdvig().Apply(*c, "\xea\xee\xf0\xee\xeb\xfc");
    benchmark::ClobberMemory();
  }
  SetBytes(state);
}
BENCHMARK(BM_Sdvig)->Unit(benchmark::kMillisecond);

void BM_Matrix9x9(benchmark::State& state) {
  LinearFiller filler;
  auto source = Filled();
  for (auto _ : state) {
    // The swaps hand the full container over by pointer, so no extra 64 MiB copy is timed; the
    // empty one only holds its place.
    auto c = std::make_unique<TCtnr>(0);
    c.swap(source);
    TMatr(filler).Apply(c, "9x9");
    benchmark::DoNotOptimize(c->Data());
    c.swap(source);  // keep the transposed bytes as the next source; its size only grows by < 81
  }
  SetBytes(state);
}
BENCHMARK(BM_Matrix9x9)->Unit(benchmark::kMillisecond);

// A 64 MiB file in the page cache.
class CachedFile {
 public:
  // The path is fixed, so only one CachedFile may live at a time: a second would share the file,
  // and the first to go would remove it.
  CachedFile() : path_(std::filesystem::temp_directory_path() / "velmora-bench.bin") {
    auto c = Filled();
    FileAccess().SaveToFile(path_.string(), *c);
  }
  ~CachedFile() { std::filesystem::remove(path_); }
  std::string Path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The yardstick for BM_LoadFromFile. Its buffer is allocated once, before the timing, so an
// iteration is only open, read and close.
void BM_PlainRead(benchmark::State& state) {
  CachedFile file;
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kSize]);
  for (auto _ : state) {
    const int fd = ::open(file.Path().c_str(), O_RDWR);
    std::size_t done = 0;
    while (done < kSize)
      done += static_cast<std::size_t>(::read(fd, buffer.get() + done, kSize - done));
    ::close(fd);
    benchmark::DoNotOptimize(buffer.get());
  }
  SetBytes(state);
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_LoadFromFile(benchmark::State& state) {
  CachedFile file;
  for (auto _ : state) {
    auto c = FileAccess().LoadFromFile(file.Path());
    benchmark::DoNotOptimize(c->Data());
  }
  SetBytes(state);
}
BENCHMARK(BM_LoadFromFile)->Unit(benchmark::kMillisecond);

void BM_PlainWrite(benchmark::State& state) {
  CachedFile file;
  auto c = Filled();
  for (auto _ : state) {
    // O_TRUNC empties the file, so each iteration writes all 64 MiB anew. There is no fsync, so
    // waiting for the disk is not asked for.
    const int fd = ::open(file.Path().c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    std::size_t done = 0;
    while (done < kSize)
      done += static_cast<std::size_t>(::write(fd, c->Data() + done, kSize - done));
    ::close(fd);
  }
  SetBytes(state);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_SaveToFile(benchmark::State& state) {
  CachedFile file;
  auto c = Filled();
  for (auto _ : state) benchmark::DoNotOptimize(FileAccess().SaveToFile(file.Path(), *c));
  SetBytes(state);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

// The array exists so that the calls run before main. Names must match the benchmarks' exactly, as
// a goal whose name is not found is skipped. The check divides times per iteration, which equals a
// throughput ratio only while both sides handle kSize bytes: memcpy at 10 ms against Xoring at 16
// ms gives 0.625 and meets 0.5, while 25 ms gives 0.4 and misses it.
const int registered[] = {
    AddRatio({"Xoring vs memcpy throughput (64 MiB)", "BM_Xoring", "BM_Memcpy",
              Ratio::kThroughputAtLeast, 0.5}),
    AddRatio({"Sdvig vs memcpy throughput (64 MiB)", "BM_Sdvig", "BM_Memcpy",
              Ratio::kThroughputAtLeast, 0.25}),
    AddRatio({"Matrix 9x9 vs memcpy throughput (64 MiB)", "BM_Matrix9x9", "BM_Memcpy",
              Ratio::kThroughputAtLeast, 0.1}),
    AddRatio({"LoadFromFile vs read() throughput (64 MiB)", "BM_LoadFromFile", "BM_PlainRead",
              Ratio::kThroughputAtLeast, 0.5}),
    AddRatio({"SaveToFile vs write() throughput (64 MiB)", "BM_SaveToFile", "BM_PlainWrite",
              Ratio::kThroughputAtLeast, 0.5}),
};

}  // namespace
}  // namespace velmora::bench
