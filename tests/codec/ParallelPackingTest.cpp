// The -lh1- and -lh5- encoders with their match finders on several threads pack
// exactly the bytes that one thread packs: with segments handed over at
// checkpoints, with warm-ups too short (the exact thread does the next segment
// itself), with sources ending anywhere around a round and its last positions,
// with scrambling, when the finder gets fewer threads than it asks for, and
// when the packed data outgrows the source or the user cancels. The tests that
// count how segments were joined have every segment compared with the one
// before (TSplit::JoinEvery), so that the counts do not depend on which thread
// got to a segment first.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/Lh1Parallel.h"
#include "codec/Lh5Parallel.h"
#include "codec/SplitPacking.h"
#include "codec/WorkerPool.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using test::PackSplit;
using test::TPacking;
using test::TSplit;

// Long runs (full matches replace leaves), a period just under the dictionary
// and text, in turns.
std::vector<uint8_t> RunsAndRepeats() {
  std::vector<uint8_t> Out;
  const auto Text = test::CorpusBytes(200000);
  const auto Period = test::RandomBytes(8191, 5);
  for (int Round = 0; Round < 3; ++Round) {
    Out.insert(Out.end(), 90000 + 7 * Round, static_cast<uint8_t>('q' + Round));
    for (int I = 0; I < 6; ++I) Out.insert(Out.end(), Period.begin(), Period.end());
    Out.insert(Out.end(), Text.begin(), Text.end());
  }
  return Out;
}

struct TCase {
  const char* Name;
  std::vector<uint8_t> Data;
  TSplit Split;
};

class ParallelPackingTest : public ::testing::TestWithParam<uint8_t> {};

TEST_P(ParallelPackingTest, PacksExactlyAsOneThread) {
  std::vector<TCase> Cases;
  Cases.push_back({"corpus in 4 threads", test::CorpusBytes(1700000), {4, 131072, 32768}});
  Cases.push_back({"corpus in 3 threads, no real warm-up", test::CorpusBytes(900000), {3, 98304, 1}});
  Cases.push_back({"runs and repeats", RunsAndRepeats(), {4, 65536, 16384}});
  // Many more segments than the rings hold: the threads wait for room.
  Cases.push_back({"short segments in 2 threads", test::CorpusBytes(1000000), {2, 32768, 16384}});
  // Sources ending just before, at and after the last positions that the
  // encoder finds itself, and around a round's end.
  constexpr int64_t Round = 2 * 65536;
  for (int64_t Delta : {-1025, -1024, -1023, 0, 1, 1023, 1024, 8447, 8448, 40000}) {
    Cases.push_back({"around a round", test::CorpusBytes(static_cast<size_t>(2 * Round + Delta)), {2, 65536, 16384}});
  }
  for (const auto& C : Cases) {
    const std::string What = std::string(C.Name) + ", " + std::to_string(C.Data.size()) + " bytes";
    const TPacking One = PackSplit(GetParam(), C.Data, {});
    const TPacking Many = PackSplit(GetParam(), C.Data, C.Split);
    EXPECT_EQ(Many.Bytes, One.Bytes) << What;
    EXPECT_GT(Many.Handovers + Many.Takeovers, 0) << What;
    EXPECT_EQ(Many.CarriedOn, 0) << What;
  }
}

// A pool whose other threads are busy gives the finder one thread of the four
// it asks for: that thread does every segment after its own, one after the
// other, and the bytes stay the same.
TEST_P(ParallelPackingTest, OneFreeThreadDoesEverySegment) {
  const auto Data = test::CorpusBytes(900000);
  auto Pool = std::make_shared<TWorkerPool>(4);
  const TWorkerPool::TUse Use(*Pool);
  std::mutex Mutex;
  std::condition_variable Changed;
  int Busy = 0;
  bool Release = false;
  for (int I = 0; I < 3; ++I) {
    Pool->Post(nullptr, [&] {
      std::unique_lock<std::mutex> Lock(Mutex);
      ++Busy;
      Changed.notify_all();
      Changed.wait(Lock, [&] { return Release; });
    });
  }
  {
    std::unique_lock<std::mutex> Lock(Mutex);
    Changed.wait(Lock, [&] { return Busy == 3; });
  }
  test::TSplit Split{4, 65536, 16384};
  Split.Pool = Pool;
  const TPacking Many = PackSplit(GetParam(), Data, Split);
  {
    std::lock_guard<std::mutex> Lock(Mutex);
    Release = true;
  }
  Changed.notify_all();
  EXPECT_EQ(Many.Bytes, PackSplit(GetParam(), Data, {}).Bytes);
  EXPECT_EQ(Many.Handovers + Many.Takeovers, 0);
  EXPECT_GT(Many.CarriedOn, 5);
  EXPECT_LE(Pool->Threads(), 4);
}

// Both ways of joining segments happen: a warm-up of tens of thousands of
// positions is mostly enough for text; segments that start almost cold and
// are checked only twice are not.
TEST_P(ParallelPackingTest, SegmentsAreHandedOverOrTakenOver) {
  const auto Data = test::CorpusBytes(1200000);
  const TPacking Warm = PackSplit(GetParam(), Data, {4, 98304, 32768});
  const TPacking Cold = PackSplit(GetParam(), Data, {4, 32768, 1});
  EXPECT_GT(Warm.Handovers, 0);
  EXPECT_GT(Cold.Takeovers, 0);
  EXPECT_EQ(Warm.CarriedOn + Cold.CarriedOn, 0);
  EXPECT_EQ(Warm.Bytes, Cold.Bytes);
}

TEST_P(ParallelPackingTest, ScrambledPackingIsTheSame) {
  const auto Data = test::CorpusBytes(600000);
  EXPECT_EQ(PackSplit(GetParam(), Data, {3, 65536, 16384}, "secret").Bytes,
            PackSplit(GetParam(), Data, {}, "secret").Bytes);
}

TEST_P(ParallelPackingTest, IncompressibleSourceIsRefused) {
  const auto Data = test::RandomBytes(700000, 9);
  EXPECT_THROW(PackSplit(GetParam(), Data, {4, 65536, 16384}), EUnableToCompress);
}

TEST_P(ParallelPackingTest, CancelStopsThePacking) {
  const auto Data = test::CorpusBytes(900000);
  auto S = std::make_unique<TZarnelThreadSafety>();
  S->FFinderThreads = 4;
  S->FFinderSegment = 65536;
  int Reports = 0;
  const TZarnelShowProgressEvent Handler = [&Reports](int32_t& Percentage) {
    if (++Reports == 40) Percentage = -1;
  };
  TCodeStreamOwner Owner;
  Owner.OnShowProgress = &Handler;
  TMemoryStream Source(Data);
  TMemoryStream Dest;
  uint16_t Crc = 0;
  EXPECT_THROW(
      CodeStream(*S, Owner, Dest, Source, false, CodeCompress, Crc, GetParam(), 0, static_cast<int64_t>(Data.size())),
      EZarnelOperationAborted);
  EXPECT_EQ(Reports, 40);
}

INSTANTIATE_TEST_SUITE_P(Methods, ParallelPackingTest, ::testing::Values(MethodLh1, MethodLh5),
                         [](const ::testing::TestParamInfo<uint8_t>& Info) {
                           return Info.param == MethodLh1 ? std::string("lh1") : std::string("lh5");
                         });

}  // namespace
}  // namespace zarnel
