// Components on several threads: each owns its codec state, so two of them
// compressing and expanding at once give the same bytes as one after the other;
// AbortRequested may be set from another thread and cancels at the next entry.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::TempDir;

namespace {

// Source files of one worker: compressible text of several blocks and a random part.
std::vector<std::string> MakeSources(const TempDir& Dir, const std::string& Prefix, uint32_t Seed) {
  std::vector<std::string> Files;
  for (int I = 0; I < 4; ++I) {
    // Each file has its own seed, so the random parts of one worker's files differ from each
    // other.
    std::vector<uint8_t> Data = test::RandomBytes(3000, Seed + I);
    // The step I + 3 gives each file its own repeating pattern: file 0 steps by 3 and runs
    // "adgbehcf", file 1 steps by 4 and runs "aeae". With the 3000 random bytes a file has 43000.
    for (int K = 0; K < 40000; ++K) Data.push_back(static_cast<uint8_t>("abcdefgh"[(K * (I + 3)) % 8]));
    std::string Name = Dir / (Prefix + std::to_string(I) + ".bin");
    test::WriteFileBytes(Name, Data);
    Files.push_back(Name);
  }
  return Files;
}

struct TJob {
  std::string Archive;
  std::string Target;
  std::vector<std::string> Sources;
  TZarnelMethod Method;
};

// One component compresses and a second one expands and verifies, so every job uses both
// directions of the codec. Failures leave as exceptions, which a caller on another thread has to
// catch.
void RunJob(const TJob& Job) {
  TZarnel Z;
  Z.SetArchiveName(Job.Archive);
  Z.SetArchiveType(caLHA);
  Z.SetCompressionMethod(Job.Method);
  Z.SetFilesToProcess(Job.Sources);
  Z.Compress();
  TZarnel X;
  X.SetArchiveName(Job.Archive);
  X.SetTargetPath(Job.Target);
  X.SetMakeDirectories(true);
  X.Expand();
  X.Verify();
}

}  // namespace

TEST(Concurrency, TwoComponentsOnTwoThreadsGiveTheSameBytesAsOneAfterTheOther) {
  TempDir Dir;
  auto A = MakeSources(Dir, "a", 1);
  auto B = MakeSources(Dir, "b", 2);
  // Row 0 runs in sequence and row 1 in parallel. Within a column only the output paths differ, so
  // the archives must match byte for byte. The two columns use different methods, so different
  // coders run side by side.
  TJob Jobs[2][2] = {
      {{Dir / "seq-a.lzh", Dir / "seq-a", A, colh5}, {Dir / "seq-b.lzh", Dir / "seq-b", B, colh1}},
      {{Dir / "par-a.lzh", Dir / "par-a", A, colh5}, {Dir / "par-b.lzh", Dir / "par-b", B, colh1}},
  };
  RunJob(Jobs[0][0]);
  RunJob(Jobs[0][1]);
  // An exception that leaves a thread function ends the whole program, so each thread keeps its
  // own in a separate slot. The slots need no lock because they are read only after both joins.
  std::exception_ptr Errors[2];
  std::thread T0([&] {
    try {
      RunJob(Jobs[1][0]);
    } catch (...) {
      Errors[0] = std::current_exception();
    }
  });
  std::thread T1([&] {
    try {
      RunJob(Jobs[1][1]);
    } catch (...) {
      Errors[1] = std::current_exception();
    }
  });
  // Both threads are joined before anything is rethrown; destroying a thread that is still
  // joinable would also end the program.
  T0.join();
  T1.join();
  for (auto& E : Errors) {
    if (E) std::rethrow_exception(E);
  }
  EXPECT_EQ(test::ReadFileBytes(Dir / "par-a.lzh"), test::ReadFileBytes(Dir / "seq-a.lzh"));
  EXPECT_EQ(test::ReadFileBytes(Dir / "par-b.lzh"), test::ReadFileBytes(Dir / "seq-b.lzh"));
  for (const auto& Src : A) {
    // The file name is what follows the last slash; the archive type caLHA keeps its letter case,
    // so the expanded file has the same name.
    std::string Name = Src.substr(Src.rfind('/') + 1);
    EXPECT_EQ(test::ReadFileBytes(Dir / ("par-a/" + Name)), test::ReadFileBytes(Src));
  }
}

TEST(Concurrency, AbortRequestedFromAnotherThreadCancelsAtTheNextEntry) {
  TempDir Dir;
  std::vector<std::string> Sources;
  for (int I = 0; I < 6; ++I) {
    std::string Name = Dir / ("f" + std::to_string(I) + ".txt");
    test::WriteFileBytes(Name, std::vector<uint8_t>(50000, static_cast<uint8_t>('a' + I)));
    Sources.push_back(Name);
  }
  std::string Archive = Dir / "abort.lzh";
  {
    TZarnel Z;
    Z.SetArchiveName(Archive);
    Z.SetArchiveType(caLHA);
    Z.SetCompressionMethod(colh5);
    Z.SetFilesToProcess(Sources);
    Z.Compress();
  }
  // These bytes are the reference for the cancelled compression at the end of the test.
  std::vector<uint8_t> Before = test::ReadFileBytes(Archive);

  // Expansion: the entry in hand is finished, the next one is cancelled quietly.
  TZarnel X;
  X.SetArchiveName(Archive);
  X.SetTargetPath(Dir / "out");
  X.SetMakeDirectories(true);
  std::atomic<int> Finished{0};
  std::atomic<bool> Requested{false};
  X.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
    // The request is made after the second entry, so f0 and f1 are complete and f2 is the first
    // file that must not appear.
    if (++Finished == 2) {
      std::thread Setter([&] {
        X.AbortRequested = true;
        Requested = true;
      });
      // Joining inside the event guarantees that the flag is set before the operation goes on to
      // the next entry, which keeps the result independent of thread timing.
      Setter.join();
    }
  };
  X.Expand();
  EXPECT_TRUE(Requested);
  EXPECT_EQ(X.ProcessedFiles().size(), 2u);
  EXPECT_FALSE(FileExists(Dir / "out/f2.txt"));

  // Compression: the operation is cancelled and the archive stays as it was.
  TZarnel C;
  C.SetArchiveName(Archive);
  C.SetArchiveType(caLHA);
  C.SetCompressionMethod(colh5);
  C.SetFilesToProcess(Sources);
  std::atomic<int> Added{0};
  // Every source is already in the archive, so the run is cancelled in the middle of replacing
  // entries, with one new entry already written.
  C.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
    if (++Added == 1) {
      std::thread Setter([&] { C.AbortRequested = true; });
      Setter.join();
    }
  };
  // A cancelled compression throws, unlike the expansion above, which returns normally and keeps
  // what it has finished.
  EXPECT_THROW(C.Compress(), EZarnelOperationAborted);
  EXPECT_EQ(Added, 1);
  EXPECT_EQ(test::ReadFileBytes(Archive), Before);
}
