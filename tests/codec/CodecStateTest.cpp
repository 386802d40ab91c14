// The codec state: CRC-16, percentages, block reads with progress and
// cancelling, the write allowance and the lazy write of full output blocks.
#include <gtest/gtest.h>

#include <functional>

#include "CodecTestHelpers.h"
#include "codec/CodeStream.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using test::TRecordingStream;

// Tests the codec state's parts alone and at work in whole entries. The CRC and percentage
// functions are called directly, WriteByte and StoreData on a state set up by WritingState, and
// the rest goes through CodeStream with stored entries. There, source blocks are read and
// reported, their bytes gather in an output block, and that block goes out when a further byte
// needs room or the entry ends. The counts logged by TRecordingStream show where those block
// boundaries fall, and the cancelling tests depend on this order.
TEST(Crc16, GivesTheCheckValueOfCrc16Arc) {
  const std::vector<uint8_t> Digits = test::Bytes("123456789");
  EXPECT_EQ(test::Crc16Of(Digits), 0xBB3D);
  EXPECT_EQ(Crc16Block(0, Digits.data(), Digits.size()), 0xBB3D);
}

TEST(Crc16, BlockFormEqualsByteStepsForEveryLengthAndStart) {
  const std::vector<uint8_t> Data = test::RandomBytes(5000, 7);
  for (size_t Offset : {0, 1, 3, 7}) {
    // Lengths sit on and around multiples of 16, 64 and 256, where a block routine may change from
    // large steps to single bytes; the offsets vary the alignment of the data.
    for (size_t Length : {0,   1,   2,   7,   8,   9,   15,  16,  17,  63,  64,  65,  79,  80,
                          127, 128, 143, 191, 255, 256, 257, 271, 320, 335, 511, 512, 767, 4093}) {
      for (uint16_t Start : {uint16_t{0}, uint16_t{0xFFFF}, uint16_t{0x1234}}) {
        uint16_t Expected = Start;
        for (size_t I = 0; I < Length; ++I) Expected = Crc16Update(Expected, Data[Offset + I]);
        EXPECT_EQ(Crc16Block(Start, Data.data() + Offset, Length), Expected)
            << "offset " << Offset << " length " << Length << " start " << Start;
      }
    }
  }
}

TEST(Crc16, BlockFormWithSumAddsEveryByte) {
  const std::vector<uint8_t> Data = test::RandomBytes(70000, 9);
  for (size_t Length : {0, 1, 15, 16, 17, 255, 256, 271, 335, 4096, 70000}) {
    uint32_t Sum = 0xFFFFFF00u;  // wraps at 2^32
    uint32_t Expected = Sum;
    for (size_t I = 0; I < Length; ++I) Expected += Data[I];
    // The call with Sum also adds the bytes to it, so it has to run before Sum is compared below.
    EXPECT_EQ(Crc16Block(7, Data.data(), Length, Sum), Crc16Block(7, Data.data(), Length));
    EXPECT_EQ(Sum, Expected) << Length;
  }
}

TEST(PercentOf, RoundsDownAndSwitchesToCoarseDivisionAbove100000) {
  struct Case {
    int64_t Total, Part;
    int32_t Expected;
  };
  // Up to 100000 the result is Part * 100 / Total; above that it is Part / (Total / 100), which
  // avoids overflow near INT64_MAX. The coarse form can come out higher: 1000 of 100099 is just
  // under one percent, yet 1000 / 1000 gives 1. An empty total counts as finished, 100, instead of
  // dividing by zero.
  const Case Cases[] = {
      {0, 0, 100},
      {200, 50, 25},
      {100001, 100001, 100},
      {150000, 8192, 5},
      {100000, 99999, 99},
      {100000, 100000, 100},
      {3, 1, 33},
      {8193, 8192, 99},
      {1, 1, 100},
      {100001, 999, 0},
      {100099, 1000, 1},
      {INT64_MAX, INT64_MAX, 100},
      {5000000000, 2500000000, 50},
  };
  for (const Case& C : Cases) EXPECT_EQ(PercentOf(C.Total, C.Part), C.Expected) << C.Total << " " << C.Part;
}

// Expands a stored entry of Size bytes and records the block reads and what the
// progress handler hears.
struct TStoreRun {
  std::vector<int64_t> Reads;
  std::vector<int32_t> Heard;
  std::vector<uint8_t> Output;
  int64_t InDone = 0;
};

// Content and checksum are verified here for every size, so callers look only at the reads, the
// reports and the counter.
TStoreRun ExpandStored(size_t Size, bool WithHandler = true) {
  const std::vector<uint8_t> Data = test::RandomBytes(Size, 3);
  TStoreRun Run;
  TZarnelShowProgressEvent Handler = [&](int32_t& P) { Run.Heard.push_back(P); };
  TCodeStreamOwner Owner;
  if (WithHandler) Owner.OnShowProgress = &Handler;
  auto State = std::make_unique<TZarnelThreadSafety>();
  TRecordingStream Source(Data);
  TMemoryStream Dest;
  uint16_t Crc = 0;
  CodeStream(*State, Owner, Dest, Source, false, CodeExpand, Crc, 0, 0, static_cast<int64_t>(Size));
  EXPECT_EQ(Dest.Data(), Data);
  EXPECT_EQ(Crc, test::Crc16Of(Data));
  Run.Reads = Source.Reads;
  Run.Output = Dest.Data();
  // The state belongs to this function, so its counter can still be read after CodeStream has
  // returned.
  Run.InDone = State->FInDone;
  return Run;
}

TEST(CodecState, ReadsBlocksOf8192AndReportsTheShareReadAfterEach) {
  struct Case {
    size_t Size;
    std::vector<int64_t> Reads;
  };
  // 150000 bytes are 18 full blocks, 147456 bytes, and a last read of 2544.
  std::vector<int64_t> Long(18, 8192);
  Long.push_back(150000 - 18 * 8192);
  const Case Cases[] = {
      {0, {}}, {1, {1}}, {8191, {8191}}, {8192, {8192}}, {8193, {8192, 1}}, {150000, Long},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Size);
    TStoreRun Run = ExpandStored(C.Size);
    EXPECT_EQ(Run.Reads, C.Reads);
    // 0 before any data moves, the share after every block, 100 at the end.
    std::vector<int32_t> Expected{0};
    int64_t Done = 0;
    for (int64_t N : C.Reads) {
      Done += N;
      Expected.push_back(PercentOf(static_cast<int64_t>(C.Size), Done));
    }
    Expected.push_back(100);
    EXPECT_EQ(Run.Heard, Expected);
  }
  // A fixed number beside the loop, whose expectations come from PercentOf itself: 8192 / 1500 is
  // 5.
  EXPECT_EQ(ExpandStored(150000).Heard.at(1), 5);
}

TEST(CodecState, CountsSourceBytesReadOnlyWhileAHandlerIsSet) {
  EXPECT_EQ(ExpandStored(20000, true).InDone, 20000);
  // FInDone serves progress only. Without a handler it stays 0 although all 20000 bytes were read,
  // so it cannot be used as a general byte count.
  EXPECT_EQ(ExpandStored(20000, false).InDone, 0);
}

TEST(CodecState, PassesOnTheBytesOfACutSourceAndThenEnds) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  TRecordingStream Source(test::RandomBytes(100, 1));
  // The source holds 100 bytes but hands over 60, as a cut archive would. The entry ends without
  // an exception here, where the original size passed is 0.
  Source.DeliverLimit = 60;
  TMemoryStream Dest;
  uint16_t Crc = 0;
  CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, CodeExpand, Crc, 0, 0, 100);
  EXPECT_EQ(Dest.Data().size(), 60u);
  // The second block read asks for what is still missing and finds the end.
  EXPECT_EQ(Source.Reads, (std::vector<int64_t>{100, 40}));
}

// A state prepared for writing as CodeStream prepares it.
std::unique_ptr<TZarnelThreadSafety> WritingState(TStream& Dest, int64_t Room) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  State->FInBuffer.assign(CodecBlockSize, 0);
  State->FOutBuffer.assign(CodecBlockSize, 0);
  // The state keeps a plain pointer, so Dest must outlive it. No source is set; a test that reads
  // has to supply FSource and FInLeft itself.
  State->FDest = &Dest;
  State->FOutRoom = Room;
  return State;
}

TEST(CodecState, WritesAsManyBytesAsTheSourceHasAndRefusesOneMore) {
  TMemoryStream Dest;
  auto State = WritingState(Dest, 100);
  for (int I = 0; I < 100; ++I) State->WriteByte(static_cast<uint8_t>(I));
  try {
    State->WriteByte(100);
    FAIL() << "the 101st byte was accepted";
  } catch (const EUnableToCompress& E) {
    EXPECT_STREQ(E.what(), "Could not compress data, will store instead");
  }
  // The refused byte changed nothing: the allowance is checked before the byte is counted or
  // buffered.
  EXPECT_EQ(State->FOutCount, 100);
  EXPECT_EQ(State->FOutLen, 100);
}

TEST(CodecState, StoringReadsTheByteThatFindsTheAllowanceUsedUp) {
  const std::vector<uint8_t> Data = test::RandomBytes(20000, 4);
  for (int64_t Room : {10, 8192, 8193, 12000}) {
    SCOPED_TRACE(Room);
    test::TRecordingStream Dest;
    auto State = WritingState(Dest, Room);
    TMemoryStream Source(Data);
    State->FSource = &Source;
    // StoreData is called without CodeStream, which would otherwise set the source and the number
    // of bytes left.
    State->FInLeft = static_cast<int64_t>(Data.size());
    EXPECT_THROW(StoreData(*State), EUnableToCompress);
    EXPECT_EQ(State->FOutCount, Room);
    // The byte that did not fit was read (and counted in the input CRC).
    const std::vector<uint8_t> Read(Data.begin(), Data.begin() + Room + 1);
    EXPECT_EQ(State->FInCrc, test::Crc16Of(Read));
    EXPECT_EQ(State->FOutCrc, test::Crc16Of(std::vector<uint8_t>(Data.begin(), Data.begin() + Room)));
    // The allowance is checked before a full buffer is written out. With room for 8192 the buffer
    // is full but the next byte is refused first, so there are no writes; with 8193 that byte is
    // accepted and pushes one block out.
    EXPECT_EQ(Dest.Writes.size(), static_cast<size_t>((Room - 1) / CodecBlockSize));
  }
}

TEST(CodecState, WritesAFullBufferOnlyWhenTheNextByteArrives) {
  TRecordingStream Dest;
  // An unlimited allowance, so that only the buffer's size decides when a write happens.
  auto State = WritingState(Dest, INT64_MAX);
  for (int I = 0; I < CodecBlockSize; ++I) State->WriteByte(static_cast<uint8_t>(I));
  EXPECT_TRUE(Dest.Writes.empty());
  State->WriteByte(1);
  EXPECT_EQ(Dest.Writes, (std::vector<int64_t>{CodecBlockSize}));
  EXPECT_EQ(State->FOutLen, 1);
  EXPECT_EQ(State->FOutCount, CodecBlockSize + 1);
}

TEST(CodecState, ScramblesWrittenBytesAfterTheAllowanceCheckAndSumsWhatGoesOut) {
  TMemoryStream Dest;
  auto State = WritingState(Dest, 10);
  State->FScramble = true;
  const uint8_t Key[4] = {0x11, 0x22, 0x33, 0x44};
  std::memcpy(State->FKey, Key, 4);
  for (int I = 0; I < 6; ++I) State->WriteByte(0xF0);
  // The four key bytes are used in turn and start over at the fifth byte: F0 ^ 11 is E1, F0 ^ 22
  // is D2. The checksum and the sum below are taken over these scrambled bytes, not over F0.
  const std::vector<uint8_t> Expected{0xE1, 0xD2, 0xC3, 0xB4, 0xE1, 0xD2};
  EXPECT_EQ(std::vector<uint8_t>(State->FOutBuffer.begin(), State->FOutBuffer.begin() + 6), Expected);
  EXPECT_EQ(State->FOutCrc, test::Crc16Of(Expected));
  uint32_t Sum = 0;
  for (uint8_t B : Expected) Sum += B;
  EXPECT_EQ(State->FOutSum, Sum);
}

struct TCancelRun {
  std::vector<int32_t> Heard;
  std::vector<int64_t> Reads;
  size_t Written = 0;
  uint16_t Crc = 0;
  bool Aborted = false;
  size_t BuffersLeft = 0;
};

// Expands a stored entry of Size bytes with a handler that answers -1 on its
// CancelAt-th call (counting the opening call as 1), or with AbortRequested.
TCancelRun ExpandCancelled(size_t Size, int CancelAt, bool AbortRequested = false) {
  TCancelRun Run;
  int Calls = 0;
  TZarnelShowProgressEvent Handler = [&](int32_t& P) {
    Run.Heard.push_back(P);
    // The handler answers through its reference parameter. Calls is raised before the comparison,
    // so a CancelAt of 0 never cancels.
    if (++Calls == CancelAt) P = -1;
  };
  TCodeStreamOwner Owner;
  Owner.OnShowProgress = &Handler;
  Owner.AbortRequested = AbortRequested;
  auto State = std::make_unique<TZarnelThreadSafety>();
  TRecordingStream Source(test::RandomBytes(Size, 5));
  TMemoryStream Dest;
  // A recognisable value, to show whether CodeStream touched the caller's checksum.
  Run.Crc = 0x1234;
  try {
    CodeStream(*State, Owner, Dest, Source, false, CodeExpand, Run.Crc, 0, 0, static_cast<int64_t>(Size));
  } catch (const EZarnelOperationAborted& E) {
    EXPECT_STREQ(E.what(), "Operation cancelled");
    Run.Aborted = true;
  }
  Run.Reads = Source.Reads;
  Run.Written = Dest.Data().size();
  // Read after the catch, so the release of the buffers is checked for cancelled runs too.
  Run.BuffersLeft = State->FInBuffer.capacity() + State->FOutBuffer.capacity();
  return Run;
}

TEST(CodecState, MinusOneToTheOpeningReportCancelsBeforeAnythingMoves) {
  TCancelRun Run = ExpandCancelled(20000, 1);
  EXPECT_TRUE(Run.Aborted);
  EXPECT_EQ(Run.Heard, (std::vector<int32_t>{0}));
  EXPECT_TRUE(Run.Reads.empty());
  EXPECT_EQ(Run.Written, 0u);
  EXPECT_EQ(Run.Crc, 0x1234);
  EXPECT_EQ(Run.BuffersLeft, 0u);
}

TEST(CodecState, MinusOneAtABlockReadCancelsTheEntry) {
  // Second block read: the first block still waits in the output buffer.
  TCancelRun Run = ExpandCancelled(20000, 3);
  EXPECT_TRUE(Run.Aborted);
  // 8192 of 20000 is 40.96 percent and 16384 is 81.92, both rounded down. The third call is thus
  // the report of the second block.
  EXPECT_EQ(Run.Heard, (std::vector<int32_t>{0, 40, 81}));
  EXPECT_EQ(Run.Reads, (std::vector<int64_t>{8192, 8192}));
  EXPECT_EQ(Run.Written, 0u);
  EXPECT_EQ(Run.Crc, 0x1234);
  EXPECT_EQ(Run.BuffersLeft, 0u);
  // Third block read: one full block had gone out.
  Run = ExpandCancelled(20000, 4);
  EXPECT_TRUE(Run.Aborted);
  // Two blocks had been read by then. The first byte of the second pushed the first block out; the
  // second block was still in the buffer and is dropped, not flushed.
  EXPECT_EQ(Run.Written, 8192u);
}

TEST(CodecState, AbortRequestStopsAtTheFirstBlockButNotAnEmptyEntry) {
  TCancelRun Run = ExpandCancelled(20000, 0, true);
  EXPECT_TRUE(Run.Aborted);
  // The request takes effect at a block read, after its report has been made, even though the
  // handler itself did not cancel.
  EXPECT_EQ(Run.Heard, (std::vector<int32_t>{0, 40}));
  EXPECT_EQ(Run.Reads.size(), 1u);
  Run = ExpandCancelled(0, 0, true);
  EXPECT_FALSE(Run.Aborted);
  // An empty entry has no block read at which to stop, so it completes and its checksum replaces
  // the preset 0x1234 with 0.
  EXPECT_EQ(Run.Heard, (std::vector<int32_t>{0, 100}));
  EXPECT_EQ(Run.Crc, 0);
}

}  // namespace
}  // namespace zarnel
