// -lh5- decoding throughput (and -lh6-, -lh7- over the corpora): every file of
// the Canterbury and Calgary corpora, packed by jlha, and the long entry of LHA 2.13's lh5_long.lzh, decoded from
// memory through CodeStream into a sink that keeps nothing. Bytes processed
// count the unpacked size.
//
//   bench_decode [benchmark options]      the benchmarks
//   bench_decode --test ARCHIVE...        decodes and checks every -lh5-,
//                                         -lh6-, -lh7- and -lh0- entry of level 0/1 archives read
//                                         from disk, as "lha t" does (used by
//                                         compare_decoders.sh)
//   bench_decode --portable-loop ...      the benchmarks with the symbol loop
//                                         that every processor runs, also where
//                                         one written for the processor exists
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "codec/CodeStream.h"
#include "codec/Lh5DecodeInternal.h"
#include "platform/Streams.h"

namespace {

namespace fs = std::filesystem;
using namespace zarnel;
using zarnel::TCountingStream;
using zarnel::bench::ReadWholeFile;

struct TEntry {
  std::string Name;
  std::string Method;
  int64_t DataPosition = 0;
  int64_t PackedSize = 0;
  int64_t OriginalSize = 0;
  uint16_t Crc = 0;
};

uint32_t Le(const std::vector<uint8_t>& B, size_t P, int Bytes) {
  uint32_t V = 0;
  for (int I = Bytes - 1; I >= 0; --I) V = (V << 8) | B.at(P + static_cast<size_t>(I));
  return V;
}

// The fields of a level 0 or 1 basic header at Pos of A.
TEntry ParseBasicHeader(const std::vector<uint8_t>& A, size_t Pos) {
  if (A.at(Pos + 20) > 1) {
    std::fprintf(stderr, "header level %d is not supported here\n", A[Pos + 20]);
    std::exit(2);
  }
  TEntry E;
  E.Method.assign(reinterpret_cast<const char*>(&A.at(Pos + 2)), 5);
  E.PackedSize = Le(A, Pos + 7, 4);
  E.OriginalSize = Le(A, Pos + 11, 4);
  const size_t NameLength = A.at(Pos + 21);
  E.Name.assign(reinterpret_cast<const char*>(&A.at(Pos + 22)), NameLength);
  E.Crc = static_cast<uint16_t>(Le(A, Pos + 22 + NameLength, 2));
  return E;
}

// The entries of a level 0 or 1 archive held in memory. Level 1 extension
// headers count as packed data and are taken off.
std::vector<TEntry> ListEntries(const std::vector<uint8_t>& A) {
  std::vector<TEntry> Entries;
  size_t Pos = 0;
  while (Pos + 22 <= A.size() && A[Pos] != 0) {
    TEntry E = ParseBasicHeader(A, Pos);
    size_t Data = Pos + A[Pos] + 2;
    if (A[Pos + 20] == 1) {
      for (size_t Next = Le(A, Data - 2, 2); Next != 0; Next = Le(A, Data - 2, 2)) {
        E.PackedSize -= static_cast<int64_t>(Next);
        Data += Next;
      }
    }
    E.DataPosition = static_cast<int64_t>(Data);
    Entries.push_back(E);
    Pos = Data + static_cast<size_t>(E.PackedSize);
  }
  return Entries;
}

std::vector<uint8_t> ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) {
    std::fprintf(stderr, "cannot read %s\n", Path.c_str());
    std::exit(2);
  }
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

uint8_t MethodIndex(const std::string& Method) {
  if (Method == "-lh5-") return MethodLh5;
  if (Method == "-lh6-") return MethodLh6;
  if (Method == "-lh7-") return MethodLh7;
  return Method == "-lh0-" ? MethodStore : 255;
}

// One packed entry held in memory.
struct TSample {
  std::string Name;
  std::vector<uint8_t> Packed;
  int64_t OriginalSize = 0;
  uint16_t Crc = 0;
  uint8_t Method = MethodLh5;
};

int64_t DecodeSample(TZarnelThreadSafety& State, const TSample& S) {
  TMemoryStream Source(S.Packed);
  TCountingStream Sink;
  uint16_t Crc = 0;
  CodeStream(State, TCodeStreamOwner{}, Sink, Source, false, CodeExpand, Crc, S.Method, S.OriginalSize,
             static_cast<int64_t>(S.Packed.size()));
  if (Crc != S.Crc) {
    std::fprintf(stderr, "%s: CRC %04x, header says %04x\n", S.Name.c_str(), Crc, S.Crc);
    std::exit(1);
  }
  return Sink.Size();
}

void BM_Lh5Decode(benchmark::State& Bench, const TSample* S) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  for (auto _ : Bench) benchmark::DoNotOptimize(DecodeSample(*State, *S));
  Bench.SetBytesProcessed(static_cast<int64_t>(Bench.iterations()) * S->OriginalSize);
}

void BM_Lh5DecodeAll(benchmark::State& Bench, const std::vector<TSample>* Samples) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  int64_t Total = 0;
  for (const TSample& S : *Samples) Total += S.OriginalSize;
  for (auto _ : Bench) {
    for (const TSample& S : *Samples) benchmark::DoNotOptimize(DecodeSample(*State, S));
  }
  Bench.SetBytesProcessed(static_cast<int64_t>(Bench.iterations()) * Total);
}

// Unpacks the corpora into a fresh folder and packs every file with jlha
// (-lh5-, or Member 6 or 7 for -lh6-, -lh7-; header level 0).
std::vector<TSample> CorpusSamples(char Member = '5') {
  std::string Pattern = (fs::temp_directory_path() / "zarnel-bench-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) std::exit(2);
  const std::string Dir = Pattern;
  const std::string Shared = ZARNEL_SHARED_DIR;
  const std::string Unpack = "cd '" + Dir + "' && mkdir cantrbry calgary && tar -xzf '" + Shared +
                             "/corpus/cantrbry.tar.gz' -C cantrbry && tar -xzf '" + Shared +
                             "/corpus/calgary.tar.gz' -C calgary && jlha c0o" + std::string(1, Member) +
                             "q corpus.lzh cantrbry/* calgary/* "
                             ">/dev/null 2>&1";
  std::vector<TSample> Samples;
  if (std::system(Unpack.c_str()) != 0) {
    std::fprintf(stderr, "cannot unpack and pack the corpora (are tar and jlha installed?)\n");
  } else {
    const std::vector<uint8_t> Archive = ReadFile(Dir + "/corpus.lzh");
    for (const TEntry& E : ListEntries(Archive)) {
      if (E.Method != std::string("-lh") + Member + "-") continue;  // jlha stores what does not shrink
      TSample S;
      S.Name = E.Name;
      for (char& C : S.Name) {
        if (C == '\\' || C == '\xff') C = '/';
      }
      S.Packed.assign(Archive.begin() + E.DataPosition, Archive.begin() + E.DataPosition + E.PackedSize);
      S.OriginalSize = E.OriginalSize;
      S.Crc = E.Crc;
      S.Method = MethodIndex(E.Method);
      Samples.push_back(std::move(S));
    }
  }
  fs::remove_all(Dir);
  return Samples;
}

TSample PeerSample(const std::string& Relative) {
  const std::vector<uint8_t> Archive = ReadFile(std::string(ZARNEL_SHARED_DIR) + "/fixtures/peer-archives/" + Relative);
  const TEntry E = ListEntries(Archive).at(0);
  TSample S;
  S.Name = Relative;
  S.Packed.assign(Archive.begin() + E.DataPosition, Archive.begin() + E.DataPosition + E.PackedSize);
  S.OriginalSize = E.OriginalSize;
  S.Crc = E.Crc;
  return S;
}

// The same, reading the headers one by one from a stream.
std::vector<TEntry> ListEntries(TStream& Archive) {
  std::vector<TEntry> Entries;
  int64_t Pos = 0;
  for (;;) {
    std::vector<uint8_t> Header(2 + 255 + 2);
    Archive.SetPosition(Pos);
    const int64_t Got = Archive.Read(Header.data(), static_cast<int64_t>(Header.size()));
    if (Got < 22 || Header[0] == 0) break;
    TEntry E = ParseBasicHeader(Header, 0);
    int64_t Data = Pos + Header[0] + 2;
    if (Header[20] == 1) {
      std::vector<uint8_t> Size(2);
      for (;;) {
        Archive.SetPosition(Data - 2);
        Archive.ReadBuffer(Size.data(), 2);
        const int64_t Next = Le(Size, 0, 2);
        if (Next == 0) break;
        E.PackedSize -= Next;
        Data += Next;
      }
    }
    E.DataPosition = Data;
    Entries.push_back(E);
    Pos = Data + E.PackedSize;
  }
  return Entries;
}

// Decodes and checks every entry of the archives, reading them from disk.
int TestArchives(int Count, char** Paths) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  int Failures = 0;
  for (int I = 0; I < Count; ++I) {
    TFileStream Archive(Paths[I], TFileMode::fmOpenRead, TShareMode::fmShareDenyWrite);
    for (const TEntry& E : ListEntries(Archive)) {
      const uint8_t Method = MethodIndex(E.Method);
      if (Method == 255) {
        std::fprintf(stderr, "%s: %s skipped\n", E.Name.c_str(), E.Method.c_str());
        continue;
      }
      Archive.SetPosition(E.DataPosition);
      TCountingStream Sink;
      uint16_t Crc = 0;
      CodeStream(*State, TCodeStreamOwner{}, Sink, Archive, false, CodeExpand, Crc, Method, E.OriginalSize,
                 E.PackedSize);
      if (Crc != E.Crc) {
        std::fprintf(stderr, "%s: bad CRC\n", E.Name.c_str());
        ++Failures;
      }
    }
  }
  return Failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::string(argv[1]) == "--test") return TestArchives(argc - 2, argv + 2);
  const bool Portable = argc >= 2 && std::string(argv[1]) == "--portable-loop";
  if (Portable) {
    Lh5UsePortableSymbolLoop(true);
    --argc;
    ++argv;
  }
  benchmark::AddCustomContext("symbol loop", Portable ? "portable" : "for this processor where there is one");

  static const std::vector<TSample> Corpus = CorpusSamples();
  static const TSample Long = PeerSample("lha213/lh5_long.lzh");
  benchmark::RegisterBenchmark("Lh5Decode/lha213-lh5_long", BM_Lh5Decode, &Long);
  if (!Corpus.empty()) benchmark::RegisterBenchmark("Lh5Decode/corpus-all", BM_Lh5DecodeAll, &Corpus);
  // The larger dictionaries, same corpora.
  static const std::vector<TSample> Corpus6 = CorpusSamples('6');
  static const std::vector<TSample> Corpus7 = CorpusSamples('7');
  if (!Corpus6.empty()) benchmark::RegisterBenchmark("Lh6Decode/corpus-all", BM_Lh5DecodeAll, &Corpus6);
  if (!Corpus7.empty()) benchmark::RegisterBenchmark("Lh7Decode/corpus-all", BM_Lh5DecodeAll, &Corpus7);
  for (const TSample& S : Corpus) benchmark::RegisterBenchmark(("Lh5Decode/" + S.Name).c_str(), BM_Lh5Decode, &S);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
