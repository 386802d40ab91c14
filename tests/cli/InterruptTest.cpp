// SIGINT and SIGTERM stop zarnel in the middle of an entry that expands a few
// bytes into gigabytes, and the interrupted run leaves no partial file behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

using zarnel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// A level-0 archive of one -lh5- entry "bomb.bin" of 2 GiB - 1 bytes: 128
// blocks of 65,536 matches of 256 bytes, whose codes take no bits (7 bytes a
// block). The CRC in the header is wrong; the run is stopped long before.
std::vector<uint8_t> BombArchive() {
  std::vector<uint8_t> Data;
  uint64_t Acc = 0;
  int Bits = 0;
  auto Put = [&](int N, uint32_t V) {
    Acc = (Acc << N) | V;
    Bits += N;
    while (Bits >= 8) {
      Data.push_back(static_cast<uint8_t>(Acc >> (Bits - 8)));
      Bits -= 8;
    }
  };
  for (int Block = 0; Block < 128; ++Block) {
    Put(16, 0);              // 65,536 symbols
    Put(5, 0), Put(5, 0);    // code-length code: the single symbol 0
    Put(9, 0), Put(9, 509);  // char code: the single symbol 509, a match of 256
    Put(4, 0), Put(4, 0);    // distance code: the single class 0
  }
  if (Bits > 0) Put(8 - Bits, 0);
  zarnel::test::TRawHeader H;
  H.Method = "-lh5-";
  H.PackedSize = static_cast<uint32_t>(Data.size());
  H.OriginalSize = 0x7FFFFFFF;
  H.FileTime = 0;
  H.FileDate = (40 << 9) | (1 << 5) | 1;
  H.Name = "bomb.bin";
  H.Crc = 0x1234;
  return zarnel::test::Concat({zarnel::test::RawHeaderBytes(H), Data, {0}});
}

uintmax_t BytesBelow(const std::string& Dir) {
  uintmax_t Total = 0;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Dir, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec)) {
    std::error_code SizeEc;
    if (It->is_regular_file(SizeEc)) Total += It->file_size(SizeEc);
  }
  return Total;
}

size_t FilesBelow(const std::string& Dir) {
  size_t Count = 0;
  std::error_code Ec;
  for (auto It = fs::recursive_directory_iterator(Dir, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec))
    if (!It->is_directory()) ++Count;
  return Count;
}

struct TInterrupted {
  bool Signalled = false;  // the signal was sent while the entry was being decoded
  int Status = 0;
  std::string Err;
};

// Runs zarnel with Args in Dir (TMPDIR=Dir/tmp), stops it in the middle of
// the entry (at its 300th event, each a block of 8 KiB decoded), checks there
// that Watched holds more than a MiB of output (with no Watched, a command
// that writes nothing, the stop alone), then sends Signal and lets it go on
// to its end.
TInterrupted RunAndInterrupt(const TempDir& Dir, const std::vector<std::string>& Args, const char* Watched,
                             int Signal) {
  TInterrupted R;
  const std::string ErrFile = Dir / "stderr.txt";
  zarnel::test::TStoppedRun Run(Args, Dir.Path(), 300, {"TMPDIR=" + (Dir / "tmp")}, ErrFile);
  if (!Run.Stopped()) return R;
  R.Signalled = !Watched || BytesBelow(Dir / Watched) > (1u << 20);
  R.Status = Run.SignalAndWait(Signal);
  std::vector<uint8_t> Err = zarnel::test::ReadFileBytes(ErrFile);
  R.Err.assign(Err.begin(), Err.end());
  return R;
}

TEST(ZarnelInterrupt, SignalStopsABombAndLeavesNoPartialFile) {
  struct TCase {
    const char* What;
    std::vector<std::string> Args;
    const char* Watched;  // where the entry's bytes grow, below the test folder; none for t
    int Signal;
  };
  const TCase Cases[] = {
      {"t, SIGINT", {"t", "-q", "bomb.lzh"}, nullptr, SIGINT},
      {"t, SIGTERM", {"t", "-q", "bomb.lzh"}, nullptr, SIGTERM},
      {"x --safe, SIGINT", {"x", "-q", "--safe", "-C", "out", "bomb.lzh"}, "out", SIGINT},
      {"x, SIGTERM", {"x", "-q", "-C", "out", "bomb.lzh"}, "out", SIGTERM},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    zarnel::test::WriteFileBytes(Dir / "bomb.lzh", BombArchive());
    fs::create_directories(Dir / "tmp");
    fs::create_directories(Dir / "out");
    TInterrupted R = RunAndInterrupt(Dir, C.Args, C.Watched, C.Signal);
    ASSERT_TRUE(R.Signalled) << "the entry was never seen being written";
    ASSERT_TRUE(WIFEXITED(R.Status)) << "zarnel did not end by itself after the signal";
    // 128 + the signal, as a shell reports a program the signal ended, after the clean-up.
    EXPECT_EQ(WEXITSTATUS(R.Status), 128 + C.Signal);
    EXPECT_EQ(R.Err, "zarnel: Operation cancelled\n");
    EXPECT_EQ(FilesBelow(Dir / "tmp"), 0u);
    EXPECT_EQ(FilesBelow(Dir / "out"), 0u);
  }
}

}  // namespace
