// Shared by the benchmark programs: a stream that only counts what is written,
// and reading a whole file.
#pragma once

#include <cstdint>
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

}  // namespace zarnel::bench
