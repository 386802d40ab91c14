// -lh5- packing throughput: the files of the Canterbury and Calgary corpora
// concatenated four times (about 24 MB), packed from memory through CodeStream
// into a sink that keeps only the count. Bytes processed count the input; the
// packed size is reported as a counter.
//
//   bench_lh5_encode [benchmark options]       the benchmark
//   bench_lh5_encode --make-input FILE         writes the concatenated input
//   bench_lh5_encode --pack INPUT OUTPUT [THREADS [METHOD]]
//                                              packs a file to a file, printing
//                                              the packed size (used by
//                                              compare_lh5_encode.sh and
//                                              compare_lh7_encode.sh); THREADS
//                                              for the match finder, 0 (the
//                                              default) one per processor;
//                                              METHOD lh5 (the default), lh6
//                                              or lh7
//
// The benchmarks run with the match finder on the calling thread (threads:1)
// and on one thread per processor (threads:0), for -lh5-, -lh6- and -lh7-.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "codec/CodeStream.h"
#include "platform/Streams.h"

namespace {

namespace fs = std::filesystem;
using namespace zarnel;
using zarnel::bench::ReadWholeFile;

constexpr int CorpusRepeats = 4;

// All files of both corpora, each corpus in name order, the whole set repeated.
const std::vector<uint8_t>& CorpusInput() {
  static const std::vector<uint8_t> Input = zarnel::bench::ConcatenatedCorpus(CorpusRepeats);
  return Input;
}

// With the match finder on the calling thread (threads:1) and on one thread per
// processor (threads:0), in milliseconds of wall time.
void CorpusRuns(benchmark::internal::Benchmark* B) {
  B->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
}

void BM_Lh5EncodeCorpus(benchmark::State& Bench) {
  zarnel::bench::PackingBenchmark(Bench, CorpusInput(), MethodLh5);
}
BENCHMARK(BM_Lh5EncodeCorpus)->Apply(CorpusRuns);

void BM_Lh6EncodeCorpus(benchmark::State& Bench) {
  zarnel::bench::PackingBenchmark(Bench, CorpusInput(), MethodLh6);
}
BENCHMARK(BM_Lh6EncodeCorpus)->Apply(CorpusRuns);

void BM_Lh7EncodeCorpus(benchmark::State& Bench) {
  zarnel::bench::PackingBenchmark(Bench, CorpusInput(), MethodLh7);
}
BENCHMARK(BM_Lh7EncodeCorpus)->Apply(CorpusRuns);

int MakeInput(const char* Path) {
  const auto& Input = CorpusInput();
  if (Input.empty()) return 1;
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Input.data()), static_cast<std::streamsize>(Input.size()));
  return Out ? 0 : 1;
}

int PackFile(const char* InputPath, const char* OutputPath, int Threads, const char* MethodName) {
  const std::string Name = MethodName;
  const uint8_t Method = Name == "lh7" ? MethodLh7 : Name == "lh6" ? MethodLh6 : MethodLh5;
  if (Name != "lh5" && Name != "lh6" && Name != "lh7") {
    std::fprintf(stderr, "unknown method %s\n", MethodName);
    return 1;
  }
  try {
    TFileStream Source(InputPath, TFileMode::fmOpenRead);
    TFileStream Dest(OutputPath, TFileMode::fmCreate);
    auto State = std::make_unique<TZarnelThreadSafety>();
    State->FFinderThreads = Threads;
    TCodeStreamOwner Owner;
    uint16_t Crc = 0;
    const int64_t Packed = CodeStream(*State, Owner, Dest, Source, false, CodeCompress, Crc, Method, 0, Source.Size());
    std::printf("%lld\n", static_cast<long long>(Packed));
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-input") == 0) return MakeInput(argv[2]);
  if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "--pack") == 0) {
    return PackFile(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 0, argc == 6 ? argv[5] : "lh5");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
