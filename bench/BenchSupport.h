// Shared by the benchmark programs: reading a whole file, the concatenated
// corpora, and the packing benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodeStream.h"
#include "platform/Streams.h"

namespace zarnel::bench {

inline std::vector<uint8_t> ReadWholeFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

// Every file of the Canterbury and Calgary corpora (each corpus in name order),
// the whole set repeated Repeats times; empty when the corpora cannot be unpacked.
inline std::vector<uint8_t> ConcatenatedCorpus(int Repeats) {
  namespace fs = std::filesystem;
  char Pattern[] = "/tmp/zarnel-bench-XXXXXX";
  const char* Made = mkdtemp(Pattern);
  std::vector<uint8_t> Out;
  if (!Made) return Out;
  const std::string Dir = Made;
  const std::string Shared = ZARNEL_SHARED_DIR;
  const std::string Unpack = "cd '" + Dir + "' && mkdir cantrbry calgary && tar -xzf '" + Shared +
                             "/corpus/cantrbry.tar.gz' -C cantrbry && tar -xzf '" + Shared +
                             "/corpus/calgary.tar.gz' -C calgary";
  if (std::system(Unpack.c_str()) != 0) {
    std::fprintf(stderr, "cannot unpack the corpora\n");
  } else {
    std::vector<uint8_t> Once;
    for (const char* Corpus : {"cantrbry", "calgary"}) {
      std::vector<std::string> Files;
      for (const auto& E : fs::directory_iterator(Dir + "/" + Corpus)) {
        if (E.is_regular_file()) Files.push_back(E.path().string());
      }
      std::sort(Files.begin(), Files.end());
      for (const auto& F : Files) {
        const auto Data = ReadWholeFile(F);
        Once.insert(Once.end(), Data.begin(), Data.end());
      }
    }
    for (int I = 0; I < Repeats; ++I) Out.insert(Out.end(), Once.begin(), Once.end());
  }
  std::error_code Ec;
  fs::remove_all(Dir, Ec);
  return Out;
}

// Bytes processed count the input; the packed size is a counter.
inline void SetPackingCounters(benchmark::State& Bench, size_t Input, size_t Packed) {
  Bench.SetBytesProcessed(static_cast<int64_t>(Bench.iterations()) * static_cast<int64_t>(Input));
  Bench.counters["input"] = static_cast<double>(Input);
  Bench.counters["packed"] = static_cast<double>(Packed);
  Bench.counters["ratio_pct"] = 100.0 * static_cast<double>(Packed) / static_cast<double>(Input);
}

// Packs Input from memory through CodeStream with Method into a counting sink,
// the match finder on Bench.range(0) threads (0: one per processor).
inline void PackingBenchmark(benchmark::State& Bench, const std::vector<uint8_t>& Input, uint8_t Method) {
  if (Input.empty()) {
    Bench.SkipWithError("no corpus");
    return;
  }
  auto State = std::make_unique<TZarnelThreadSafety>();
  State->FFinderThreads = static_cast<int32_t>(Bench.range(0));
  TCodeStreamOwner Owner;
  int64_t Packed = 0;
  for (auto _ : Bench) {
    TMemoryStream Source(Input);
    TCountingStream Dest;
    uint16_t Crc = 0;
    Packed = CodeStream(*State, Owner, Dest, Source, false, CodeCompress, Crc, Method, 0,
                        static_cast<int64_t>(Input.size()));
    benchmark::DoNotOptimize(Crc);
  }
  SetPackingCounters(Bench, Input.size(), static_cast<size_t>(Packed));
}

}  // namespace zarnel::bench
