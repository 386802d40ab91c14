// Shared by the benchmark programs: a stream that only counts what is written,
// reading a whole file, and the concatenated corpora.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Streams.h"

namespace zarnel::bench {

// Takes whatever is written and keeps only the count.
class TNullStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void*, int64_t Count) override { FSize += Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return FSize; }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t NewSize) override { FSize = NewSize; }

private:
  int64_t FSize = 0;
};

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

}  // namespace zarnel::bench
