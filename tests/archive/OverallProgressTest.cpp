// OnOverallProgress: bytes done and bytes in all over a whole Compress, Expand
// or Verify, rising to the total, on one thread and with entries coded ahead,
// and a cancel at half the total that stops the call there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

struct TReport {
  int64_t Done;
  int64_t Total;
};

std::vector<std::string> MakeFiles(const TempDir& Dir, int64_t& Bytes) {
  std::vector<std::string> Files;
  Bytes = 0;
  const size_t Sizes[] = {0, 100, 300000, 50000, 1200000, 7};
  for (size_t I = 0; I < std::size(Sizes); ++I) {
    const std::string F = Dir / ("f" + std::to_string(I) + ".txt");
    WriteFileBytes(F, CompressibleBytes(Sizes[I], static_cast<uint32_t>(I + 1)));
    Files.push_back(F);
    Bytes += static_cast<int64_t>(Sizes[I]);
  }
  return Files;
}

void ExpectRisingTo(const std::vector<TReport>& Reports, int64_t Total) {
  ASSERT_GE(Reports.size(), 3u);
  EXPECT_EQ(Reports.front().Done, 0);
  EXPECT_EQ(Reports.back().Done, Total);
  for (size_t I = 0; I < Reports.size(); ++I) {
    EXPECT_EQ(Reports[I].Total, Total);
    if (I > 0) {
      EXPECT_GE(Reports[I].Done, Reports[I - 1].Done);
    }
  }
}

TEST(OverallProgress, RisesToTheTotalOverEveryOperationAtEveryThreadCount) {
  for (const int32_t Threads : {1, 4}) {
    SCOPED_TRACE(Threads);
    TempDir Dir;
    int64_t Bytes = 0;
    const std::vector<std::string> Files = MakeFiles(Dir, Bytes);
    std::vector<TReport> Reports;
    TZarnel Z;
    Z.SetArchiveName(Dir / "a.lzh");
    Z.SetCompressionMethod(colh5);
    Z.SetThreads(Threads);
    Z.OnOverallProgress = [&](int64_t Done, int64_t Total, bool&) { Reports.push_back({Done, Total}); };
    Z.SetFilesToProcess(Files);
    Z.Compress();
    ExpectRisingTo(Reports, Bytes);

    ASSERT_TRUE(Z.Scan());
    int64_t Packed = 0;
    for (const auto& Info : Z.FileInformation()) Packed += Info->CompressedSize;
    for (const bool Verify : {false, true}) {
      Reports.clear();
      Z.FilesToProcess().clear();
      Z.SetTargetPath(Dir / "out");
      Z.SetMakeDirectories(true);
      if (Verify) Z.Verify();
      else Z.Expand();
      ExpectRisingTo(Reports, Packed);
    }
    // A selection counts only what it selects.
    Reports.clear();
    Z.SetFilesToProcess({"f4.txt"});
    Z.Verify();
    ExpectRisingTo(Reports, Z.FileInformation()[4]->CompressedSize);
  }
}

TEST(OverallProgress, ACancelAtHalfTheTotalStopsTheCallThere) {
  TempDir Dir;
  int64_t Bytes = 0;
  const std::vector<std::string> Files = MakeFiles(Dir, Bytes);
  CompressFiles(Dir / "a.lzh", Files, [](TZarnel& Z) { Z.SetCompressionMethod(colh5); });
  TZarnel Z;
  Z.SetArchiveName(Dir / "a.lzh");
  Z.SetTargetPath(Dir / "out");
  Z.SetMakeDirectories(true);
  Z.SetThreads(1);
  int64_t Last = 0, Total = 0;
  Z.OnOverallProgress = [&](int64_t Done, int64_t All, bool& Cancel) {
    Last = Done;
    Total = All;
    if (Done * 2 >= All) Cancel = true;
  };
  Z.Expand();  // a cancelled expansion ends quietly with what was done
  EXPECT_GE(Last * 2, Total);
  EXPECT_LT(Last, Total);
  EXPECT_LT(Z.ProcessedFiles().size(), Files.size());
}

}  // namespace
}  // namespace zarnel::test
