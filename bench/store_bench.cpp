// The settings store on files of 10,000 and 20,000 result records of ten entries each: its
// cycles take time linear in the records, and the listing of 10,000 records, which fills the
// key buffer (the names of about 3,500 records fit), is held against the bare work its cycle
// cannot avoid, reading the file's bytes and XORing them. Reading the file and writing it back
// the durable way every save must (temporary file, fsync, rename) is there for comparison.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "bench/ratios.h"
#include "platform/files.h"
#include "store/write_files.h"
#include "transform/byte_container.h"
#include "transform/transformations.h"

namespace velmora::bench {
namespace {

const std::string kKey = "vrk_lamp_torsion_bid";

// A settings file of the given number of records, made once per size and removed at exit.
class Fixture {
 public:
  static const std::string& PathFor(int records) {
    static Fixture fixture;
    auto it = fixture.paths_.find(records);
    if (it == fixture.paths_.end())
      it = fixture.paths_.emplace(records, fixture.Make(records)).first;
    return it->second;
  }

 private:
  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root_ = pattern;
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::string Make(int records) {
    const std::filesystem::path folder = root_ / std::to_string(records);
    std::filesystem::create_directories(folder);
    std::string text = "[formSize]\r\nwidth=976\r\nhieght=768\r\n[results]\r\n";
    for (int i = 1; i <= records; ++i) {
      text += std::to_string(i) + "=10";
      for (int k = 1; k <= 10; ++k) {
        text.push_back(';');
        text.append(std::to_string((i * 7 + k) % 100)).append("^q").append(std::to_string(k));
        text.append("-a");
      }
      text += "\r\n";
    }
    const std::string path = (folder / "res.cfg").string();
    TCtnr container(static_cast<std::int32_t>(text.size()));
    std::copy(text.begin(), text.end(), container.Data());
    Xoring(container, kKey);
    files::ReplaceAtomically(path, {container.Data(), text.size()}, files::kAttrReadOnly);
    return path;
  }

  std::filesystem::path root_;
  std::map<int, std::string> paths_;
};

TCtnr ReadBytes(const std::string& path) {
  files::File file = files::File::OpenForReading(path);
  TCtnr container(static_cast<std::int32_t>(file.Size()));
  file.ReadExactly(container.Data(), static_cast<std::size_t>(container.Size()));
  return container;
}

void BM_StoreReadXor(benchmark::State& state) {
  const std::string& path = Fixture::PathFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TCtnr container = ReadBytes(path);
    Xoring(container, kKey);
    benchmark::DoNotOptimize(container.Data());
  }
}
BENCHMARK(BM_StoreReadXor)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadResults(benchmark::State& state) {
  const std::string& path = Fixture::PathFor(static_cast<int>(state.range(0)));
  std::size_t length = 0;
  for (auto _ : state) length = ReadResults(path, kKey).size();
  state.counters["reply_bytes"] = static_cast<double>(length);
}
BENCHMARK(BM_ReadResults)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_StoreReadWriteBack(benchmark::State& state) {
  const std::string& path = Fixture::PathFor(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TCtnr container = ReadBytes(path);
    files::ReplaceAtomically(path, {container.Data(), static_cast<std::size_t>(container.Size())},
                             files::kAttrReadOnly);
  }
}
BENCHMARK(BM_StoreReadWriteBack)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_SaveResult(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& path = Fixture::PathFor(records);
  // A record in the middle of the section, replaced in place: the file keeps its size.
  const std::string key = std::to_string(records / 2);
  bool flip = false;
  for (auto _ : state) {
    SaveResult(key + (flip ? ";1;10^x" : ";1;20^y"), path, kKey);
    flip = !flip;
  }
}
BENCHMARK(BM_SaveResult)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

const int kGoals = [] {
  // The listing of 10,000 records fills the key buffer: no listing of such records reads more.
  AddRatio({"ReadResults vs read+XOR (10,000 records)", "BM_ReadResults/10000",
            "BM_StoreReadXor/10000", Ratio::kTimeAtMost, 10.0});
  AddRatio({"ReadResults, 20,000 vs 10,000 records", "BM_ReadResults/20000", "BM_ReadResults/10000",
            Ratio::kTimeAtMost, 2.3});
  AddRatio({"SaveResult, 20,000 vs 10,000 records", "BM_SaveResult/20000", "BM_SaveResult/10000",
            Ratio::kTimeAtMost, 2.3});
  return 0;
}();

}  // namespace
}  // namespace velmora::bench
