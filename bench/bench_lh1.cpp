// -lh1- throughput: the files of the Canterbury and Calgary corpora concatenated
// four times (about 24 MB), packed from memory through CodeStream and expanded
// again into a sink that keeps only the count; bytes processed count the
// unpacked size, the packed size is a counter. Beside it, in the same run, jlha's
// library packs the same input with -lh1- (its command line offers only -lh5- to
// -lh7-); its time is measured inside the JVM, without the JVM's start.
//
//   bench_lh1 [benchmark options]          the benchmarks
//   bench_lh1 --make-input FILE            writes the concatenated input
//   bench_lh1 --archive INPUT ARCHIVE [THREADS [SEGMENT [WARMUP]]]
//                                          packs a file into a one-entry level-0
//                                          -lh1- archive, printing the packed size;
//                                          THREADS for the match finder, 0 (the
//                                          default) one per processor; SEGMENT and
//                                          WARMUP its positions per thread and
//                                          round and its warm-up (0: default)
//   bench_lh1 --test ARCHIVE               expands the entry of such an archive
//                                          and checks its CRC, as "lhasa t" does
//                                          (both used by compare_lh1.sh; the
//                                          archive on one thread also by
//                                          compare_lh1_pack.sh, beside jlha)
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
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "codec/CodeStream.h"
#include "codec/Lh1Parallel.h"
#include "platform/Streams.h"

namespace {

namespace fs = std::filesystem;
using namespace zarnel;
using zarnel::TCountingStream;

constexpr int CorpusRepeats = 4;
const char* const JlhaJar = "/usr/share/java/jlha.jar";

bool WriteFile(const std::string& Path, const std::vector<uint8_t>& Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  return static_cast<bool>(Out);
}

// A private folder for the run, removed at exit.
const std::string& ScratchDir() {
  static const std::string Dir = [] {
    char Pattern[] = "/tmp/zarnel-bench-lh1-XXXXXX";
    const char* Made = mkdtemp(Pattern);
    if (!Made) return std::string();
    std::atexit([] {
      std::error_code Ec;
      fs::remove_all(ScratchDir(), Ec);
    });
    return std::string(Made);
  }();
  return Dir;
}

// All files of both corpora, each corpus in name order, the whole set repeated.
const std::vector<uint8_t>& CorpusInput() {
  static const std::vector<uint8_t> Input = zarnel::bench::ConcatenatedCorpus(CorpusRepeats);
  return Input;
}

std::vector<uint8_t> Pack(TZarnelThreadSafety& State, const std::vector<uint8_t>& Input, uint16_t& Crc) {
  TMemoryStream Source(Input);
  TMemoryStream Dest;
  TCodeStreamOwner Owner;
  CodeStream(State, Owner, Dest, Source, false, CodeCompress, Crc, MethodLh1, 0, static_cast<int64_t>(Input.size()));
  return std::move(Dest.Data());
}

const std::vector<uint8_t>& PackedCorpus() {
  static const std::vector<uint8_t> Packed = [] {
    auto State = std::make_unique<TZarnelThreadSafety>();
    uint16_t Crc = 0;
    return Pack(*State, CorpusInput(), Crc);
  }();
  return Packed;
}

void BM_Lh1EncodeCorpus(benchmark::State& Bench) {
  zarnel::bench::PackingBenchmark(Bench, CorpusInput(), MethodLh1);
}
// With the match finder on the calling thread (threads:1) and on one thread per
// processor (threads:0).
BENCHMARK(BM_Lh1EncodeCorpus)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_Lh1DecodeCorpus(benchmark::State& Bench) {
  const auto& Input = CorpusInput();
  if (Input.empty()) {
    Bench.SkipWithError("no corpus");
    return;
  }
  const auto& Packed = PackedCorpus();
  auto State = std::make_unique<TZarnelThreadSafety>();
  TCodeStreamOwner Owner;
  for (auto _ : Bench) {
    TMemoryStream Source(Packed);
    TCountingStream Dest;
    uint16_t Crc = 0;
    CodeStream(*State, Owner, Dest, Source, false, CodeExpand, Crc, MethodLh1, static_cast<int64_t>(Input.size()),
               static_cast<int64_t>(Packed.size()));
    benchmark::DoNotOptimize(Crc);
  }
  zarnel::bench::SetPackingCounters(Bench, Input.size(), Packed.size());
}
BENCHMARK(BM_Lh1DecodeCorpus)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A small Java program that packs a file with jlha's library and reports the
// nanoseconds of the packing alone and the archive's size.
const char* const JlhaPackSource = R"(import jp.gr.java_conf.dangan.util.lha.LhaHeader;
import jp.gr.java_conf.dangan.util.lha.LhaOutputStream;
import java.io.BufferedOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.nio.file.Files;

public class Lh1Pack {
  public static void main(String[] args) throws Exception {
    byte[] data = Files.readAllBytes(new File(args[0]).toPath());
    long start = System.nanoTime();
    LhaOutputStream out = new LhaOutputStream(new BufferedOutputStream(new FileOutputStream(args[1])));
    LhaHeader header = new LhaHeader("corpus.bin");
    header.setCompressMethod("-lh1-");
    out.putNextEntry(header);
    out.write(data);
    out.closeEntry();
    out.close();
    System.out.println((System.nanoTime() - start) + " " + new File(args[1]).length());
  }
}
)";

void BM_JlhaLh1PackCorpus(benchmark::State& Bench) {
  const auto& Input = CorpusInput();
  const std::string& Dir = ScratchDir();
  if (Input.empty()) {
    Bench.SkipWithError("no corpus");
    return;
  }
  if (!fs::exists(JlhaJar) || std::system("command -v javac >/dev/null 2>&1 && command -v java >/dev/null 2>&1")) {
    Bench.SkipWithError("jlha's library or a Java compiler is missing");
    return;
  }
  const std::string Source = Dir + "/Lh1Pack.java";
  const std::string InputPath = Dir + "/corpus.bin";
  if (!fs::exists(Dir + "/Lh1Pack.class")) {
    std::ofstream(Source) << JlhaPackSource;
    const std::string Compile = std::string("javac -cp ") + JlhaJar + " -d '" + Dir + "' '" + Source + "'";
    if (std::system(Compile.c_str()) != 0 || !WriteFile(InputPath, Input)) {
      Bench.SkipWithError("cannot compile the jlha packer");
      return;
    }
  }
  const std::string Run =
      std::string("java -cp ") + JlhaJar + ":'" + Dir + "' Lh1Pack '" + InputPath + "' '" + Dir + "/jlha.lzh'";
  long long Archive = 0;
  for (auto _ : Bench) {
    FILE* Pipe = popen(Run.c_str(), "r");
    long long Nanos = 0;
    if (!Pipe || std::fscanf(Pipe, "%lld %lld", &Nanos, &Archive) != 2) {
      if (Pipe) pclose(Pipe);
      Bench.SkipWithError("jlha's packer failed");
      return;
    }
    pclose(Pipe);
    Bench.SetIterationTime(static_cast<double>(Nanos) / 1e9);
  }
  // The archive holds a header of some 30 bytes besides the packed data.
  zarnel::bench::SetPackingCounters(Bench, Input.size(), static_cast<size_t>(Archive));
}
BENCHMARK(BM_JlhaLh1PackCorpus)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

// A one-entry level-0 archive (name "corpus.bin") around packed -lh1- data.
std::vector<uint8_t> Lh1Archive(const std::vector<uint8_t>& Original, const std::vector<uint8_t>& Packed,
                                uint16_t Crc) {
  const std::string Name = "corpus.bin";
  std::vector<uint8_t> Body;
  Body.reserve(64);
  auto Put = [&Body](uint32_t V, int Bytes) {
    for (int I = 0; I < Bytes; ++I) Body.push_back(static_cast<uint8_t>(V >> (8 * I)));
  };
  Body.insert(Body.end(), {'-', 'l', 'h', '1', '-'});
  Put(static_cast<uint32_t>(Packed.size()), 4);
  Put(static_cast<uint32_t>(Original.size()), 4);
  Put(12u << 11, 2);
  Put(((2020u - 1980u) << 9) | (1u << 5) | 1u, 2);
  Put(0x20, 1);
  Put(0, 1);
  Put(static_cast<uint32_t>(Name.size()), 1);
  Body.insert(Body.end(), Name.begin(), Name.end());
  Put(Crc, 2);
  uint8_t Sum = 0;
  for (uint8_t B : Body) Sum = static_cast<uint8_t>(Sum + B);
  std::vector<uint8_t> Out{static_cast<uint8_t>(Body.size()), Sum};
  Out.insert(Out.end(), Body.begin(), Body.end());
  Out.insert(Out.end(), Packed.begin(), Packed.end());
  Out.push_back(0);
  return Out;
}

// The whole file in one read: the archive timings of compare_lh1.sh include
// it, and a stream iterator would cost a tenth of the packing.
std::vector<uint8_t> ReadInput(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::error_code Ec;
  const auto Size = fs::file_size(Path, Ec);
  if (!In || Ec) throw std::runtime_error("cannot read " + Path);
  std::vector<uint8_t> Data(static_cast<size_t>(Size));
  In.read(reinterpret_cast<char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  if (In.gcount() != static_cast<std::streamsize>(Data.size())) throw std::runtime_error("cannot read " + Path);
  return Data;
}

int MakeInput(const char* Path) {
  const auto& Input = CorpusInput();
  return !Input.empty() && WriteFile(Path, Input) ? 0 : 1;
}

int MakeArchive(const char* InputPath, const char* ArchivePath, int Threads, int64_t Segment, int64_t WarmUp) {
  try {
    const auto Input = ReadInput(InputPath);
    auto State = std::make_unique<TZarnelThreadSafety>();
    State->FFinderThreads = Threads;
    State->FFinderSegment = Segment;
    State->FFinderWarmUp = WarmUp;
    uint16_t Crc = 0;
    const auto Packed = Pack(*State, Input, Crc);
    std::printf("%zu\n", Packed.size());
    if (State->FLh1Parallel) {
      std::fprintf(stderr, "parallel finder: %lld handovers, %lld takeovers\n",
                   static_cast<long long>(State->FLh1Parallel->FHandovers),
                   static_cast<long long>(State->FLh1Parallel->FTakeovers));
    }
    return WriteFile(ArchivePath, Lh1Archive(Input, Packed, Crc)) ? 0 : 1;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}

int TestArchive(const char* ArchivePath) {
  try {
    TFileStream Archive(ArchivePath, TFileMode::fmOpenRead);
    uint8_t Header[256];
    Archive.ReadBuffer(Header, 2);
    Archive.ReadBuffer(Header + 2, Header[0]);
    if (std::memcmp(Header + 2, "-lh1-", 5) != 0 || Header[20] != 0) {
      std::fprintf(stderr, "not a level-0 -lh1- entry\n");
      return 2;
    }
    auto Le = [&Header](int At, int Bytes) {
      uint32_t V = 0;
      for (int I = Bytes - 1; I >= 0; --I) V = (V << 8) | Header[At + I];
      return V;
    };
    const int64_t PackedSize = Le(7, 4);
    const int64_t OriginalSize = Le(11, 4);
    const uint16_t StoredCrc = static_cast<uint16_t>(Le(22 + Header[21], 2));
    auto State = std::make_unique<TZarnelThreadSafety>();
    TCodeStreamOwner Owner;
    TCountingStream Dest;
    uint16_t Crc = 0;
    CodeStream(*State, Owner, Dest, Archive, false, CodeExpand, Crc, MethodLh1, OriginalSize, PackedSize);
    if (Crc != StoredCrc) {
      std::fprintf(stderr, "CRC error\n");
      return 1;
    }
    return 0;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-input") == 0) return MakeInput(argv[2]);
  if (argc >= 4 && argc <= 7 && std::strcmp(argv[1], "--archive") == 0) {
    return MakeArchive(argv[2], argv[3], argc >= 5 ? std::atoi(argv[4]) : 0, argc >= 6 ? std::atoll(argv[5]) : 0,
                       argc >= 7 ? std::atoll(argv[6]) : 0);
  }
  if (argc == 3 && std::strcmp(argv[1], "--test") == 0) return TestArchive(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
