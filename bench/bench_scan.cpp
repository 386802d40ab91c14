// Scan speed: listing an archive of 10,000 small stored entries (level 1 with
// attribute and folder extensions), from a file and from memory.
//
//   bench_scan                          run the benchmarks
//   bench_scan --make-archive PATH      only write the archive (for compare_scan.sh)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "codec/CodecState.h"

namespace {

using namespace zarnel;

// Builds a synthetic archive in code and times two ways of listing it: by name from a temporary
// file, and straight from a memory stream. MakeArchive supplies the entries for both benchmarks
// and for --make-archive, so all three work on the same content. The temporary file is written on
// first use, shared by later runs of the file benchmark, and removed by main at the end.
constexpr int EntryCount = 10000;

void MakeArchive(TStream& Out) {
  std::string Data;
  for (int I = 0; I < EntryCount; ++I) {
    // Sizes cycle through 0 to 96 bytes, so empty entries occur too: entry 97 is empty, entry 100
    // holds three bytes of 'w'.
    Data.assign(static_cast<size_t>(I % 97), static_cast<char>('a' + I % 26));
    // The header carries the CRC and precedes the data, so the sum has to be complete before
    // WriteHeader.
    uint16_t Crc = 0;
    for (unsigned char C : Data) Crc = Crc16Update(Crc, C);
    TLHAHeader H;
    H.MethodId = MethodIds[colh0];
    H.PackedSize = static_cast<int64_t>(Data.size());
    H.OriginalSize = static_cast<int64_t>(Data.size());
    H.FileTime = 0x6000;
    H.FileDate = 0x5A21;
    H.Attribute = (I % 3 == 0) ? 0x21 : 0x20;
    H.Level = caLHA;
    char Name[64];
    std::snprintf(Name, sizeof Name, "DIR%03d\\SUB\\FILE%05d.TXT", I % 100, I);
    WriteHeader(Out, H, Crc, Name);
    Out.Write(Data.data(), static_cast<int64_t>(Data.size()));
  }
  WriteEndMarker(Out);
}

std::string TempArchiveName() {
  return (std::filesystem::temp_directory_path() / ("zarnel-bench-scan-" + std::to_string(getpid()) + ".lzh")).string();
}

std::string ArchivePath() {
  // The library may call a benchmark function several times while it settles the iteration count;
  // the static makes the archive only once, outside the timed loop.
  static const std::string Path = [] {
    std::string P = TempArchiveName();
    TFileStream Out(P, TFileMode::fmCreate);
    MakeArchive(Out);
    return P;
  }();
  return Path;
}

void BM_ScanFile(benchmark::State& State) {
  const std::string Path = ArchivePath();
  TZarnelInternals Zarnel;
  Zarnel.SetArchiveName(Path);
  for (auto _ : State) {
    Zarnel.Scan();
    // A scan that lists too few or too many names is reported as an error, not as a time.
    if (Zarnel.FileNames().size() != EntryCount) State.SkipWithError("wrong entry count");
    benchmark::DoNotOptimize(Zarnel.FileInformation().data());
  }
  State.SetItemsProcessed(State.iterations() * EntryCount);
}
BENCHMARK(BM_ScanFile)->Unit(benchmark::kMillisecond);

void BM_ListHeadersMemory(benchmark::State& State) {
  TMemoryStream Archive;
  MakeArchive(Archive);
  TZarnelInternals Zarnel;
  for (auto _ : State) {
    std::vector<std::string> Names;
    std::vector<std::unique_ptr<TZarnelFileInfo>> Infos;
    // MakeArchive and each pass leave the stream past the start, so every pass rewinds first. The
    // result vectors are new each time, and their setup and release count in the timing.
    Archive.SetPosition(0);
    Zarnel.ListHeaders(Archive, Names, Infos);
    benchmark::DoNotOptimize(Names.data());
  }
  State.SetItemsProcessed(State.iterations() * EntryCount);
}
BENCHMARK(BM_ListHeadersMemory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-archive") == 0) {
    TFileStream Out(argv[2], TFileMode::fmCreate);
    MakeArchive(Out);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The name depends only on the temporary folder and process id, so it matches what ArchivePath
  // wrote. If no benchmark created the file, the removal fails and that is ignored.
  std::remove(TempArchiveName().c_str());
  return 0;
}
