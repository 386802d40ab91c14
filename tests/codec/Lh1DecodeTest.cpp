// The -lh1- decoder: streams written symbol by symbol, truncated and damaged
// data, and the bit input past the end of the source.
#include <gtest/gtest.h>

#include <string>

#include "codec/Lh1TestSupport.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

TEST(Lh1DecodeTest, OriginalSizeZeroReadsAndWritesNothing) {
  std::vector<uint8_t> Packed = {0x12, 0x34, 0x56, 0x78};
  TMemoryStream Source(Packed);
  TMemoryStream Dest;
  auto State = NewState();
  uint16_t Crc = 0x1234;
  CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, CodeExpand, Crc, MethodLh1, 0,
             static_cast<int64_t>(Packed.size()));
  EXPECT_EQ(Source.Position(), 0);
  EXPECT_TRUE(Dest.Data().empty());
  EXPECT_EQ(Crc, 0);
}

TEST(Lh1DecodeTest, FirstSymbolMayCopyTheInitialSpaces) {
  // Distance minus 1 of 0 starts at window position 4,035, 59 at 3,976; farther
  // back the window holds spaces as well.
  struct TCase {
    int Length, Position;
  };
  const TCase Cases[] = {{3, 0}, {10, 29}, {60, 59}, {5, 3000}, {60, 4035}};
  for (const auto& Case : Cases) {
    auto Packed = TLh1StreamWriter().Match(Case.Length, Case.Position).Literal('x').Finish();
    std::vector<uint8_t> Expected(static_cast<size_t>(Case.Length), ' ');
    Expected.push_back('x');
    uint16_t Crc = 0;
    EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Expected.size()), &Crc), Expected)
        << "length " << Case.Length << " position " << Case.Position;
    EXPECT_EQ(Crc, Crc16Of(Expected));
  }
}

TEST(Lh1DecodeTest, OverlappingMatchRepeatsWhatItProduces) {
  struct TCase {
    std::string Start;
    int Length, Position;
    std::string Expected;
  };
  const TCase Cases[] = {
      {"Q", 60, 0, std::string(61, 'Q')},
      {"ab", 60, 1,
       [] {
         std::string S;
         for (int I = 0; I < 31; ++I) S += "ab";
         return S;
       }()},
      {"abc", 3, 2, "abcabc"},
  };
  for (const auto& Case : Cases) {
    TLh1StreamWriter Writer;
    for (char C : Case.Start) Writer.Literal(static_cast<uint8_t>(C));
    auto Packed = Writer.Match(Case.Length, Case.Position).Finish();
    EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Case.Expected.size())), Bytes(Case.Expected)) << Case.Start;
  }
}

TEST(Lh1DecodeTest, WholeLastMatchIsWrittenEvenPastTheOriginalSize) {
  auto Packed = TLh1StreamWriter().Literal('a').Match(60, 0).Finish();
  EXPECT_EQ(UnpackLh1(Packed, 10), std::vector<uint8_t>(61, 'a'));
}

TEST(Lh1DecodeTest, TruncatedEntryIsRefusedWhereItsDataEnds) {
  auto Original = ReadFileBytes(CorpusFiles().front());
  uint16_t OriginalCrc = 0;
  auto Packed = PackLh1(Original, &OriginalCrc);
  ASSERT_EQ(OriginalCrc, Crc16Of(Original));
  const size_t Keep[] = {0, 1, Packed.size() / 2, Packed.size() * 3 / 4, Packed.size() - 1};
  for (size_t N : Keep) {
    std::vector<uint8_t> Cut(Packed.begin(), Packed.begin() + static_cast<std::ptrdiff_t>(N));
    EXPECT_THROW(UnpackLh1(Cut, static_cast<int64_t>(Original.size())), EZarnelBadCRC) << N;
  }
}

TEST(Lh1DecodeTest, BitsPastTheEndOfTheSourceAreNeverUsed) {
  // The read-ahead may fetch past the end, but a stream decodes only as far as
  // its own bits reach; zero bytes appended to it are data like any other.
  auto Original = Bytes("the end of the source reads as zero bits, the end of the source");
  auto Packed = PackLh1Bare(Original);
  auto Padded = Packed;
  Padded.resize(Packed.size() + 200, 0);
  const int64_t Count = static_cast<int64_t>(Original.size()) + 500;
  EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Original.size())), Original);
  EXPECT_THROW(UnpackLh1(Packed, Count), EZarnelBadCRC);
  auto Out = UnpackLh1(Padded, Count);
  EXPECT_EQ(std::vector<uint8_t>(Out.begin(), Out.begin() + static_cast<std::ptrdiff_t>(Original.size())), Original);
}

TEST(Lh1DecodeTest, ArbitraryBytesDecodeToTheOriginalSizeWithoutLeavingTheTables) {
  // Junk of a few hundred bytes runs out before 1,000 bytes are decoded about
  // as often as not: those entries are refused, the others decode to size.
  int Refused = 0;
  for (uint32_t Seed = 1; Seed <= 20; ++Seed) {
    auto Junk = RandomBytes(100 + Seed * 97, Seed);
    const int64_t Count = 500 + Seed * 100;
    try {
      auto Out = UnpackLh1(Junk, Count);
      EXPECT_GE(static_cast<int64_t>(Out.size()), Count);
      EXPECT_LE(static_cast<int64_t>(Out.size()), Count + 59);
    } catch (const EZarnelBadCRC&) {
      ++Refused;
    }
  }
  EXPECT_LT(Refused, 20);
}

TEST(Lh1DecodeTest, StateCarriesNothingFromOneEntryToTheNext) {
  auto State = NewState();
  auto First = ReadFileBytes(CorpusFiles().front());
  auto Second = Bytes("a short second entry, a short second entry");
  auto PackedFirst = PackLh1(First);
  auto PackedSecond = PackLh1Bare(Second);
  EXPECT_EQ(UnpackLh1(*State, PackedFirst, static_cast<int64_t>(First.size())), First);
  EXPECT_EQ(UnpackLh1(*State, PackedSecond, static_cast<int64_t>(Second.size())), Second);
}

// With an ample allowance the decoder holds bytes back and writes them in
// runs; with an allowance just short of that it writes byte by byte. Both give
// the same writes, progress reports (with the bytes written at each), final
// state and outcome: on a whole entry, cancelled at a block read, and cut short.
struct TLh1Run {
  std::vector<uint8_t> Output;
  std::vector<int64_t> Writes;
  std::vector<std::vector<int64_t>> Events;
  std::string Error;
  uint16_t OutCrc = 0;
  int64_t OutCount = 0;
  int32_t InPos = 0;
  uint16_t InCrc = 0;
};

TLh1Run DecodeWithRoom(const std::vector<uint8_t>& Packed, int64_t Count, bool Ample, int CancelAt) {
  TLh1Run Run;
  auto State = NewState();
  TRecordingStream Source(Packed);
  TRecordingStream Dest;
  int Calls = 0;
  State->FOnProgress = [&](int32_t& P) {
    Run.Events.push_back({P, static_cast<int64_t>(Dest.Data().size()), State->FOutCount, State->FOutCrc});
    if (++Calls == CancelAt) P = -1;
  };
  State->FSource = &Source;
  State->FDest = &Dest;
  State->FInBuffer.assign(CodecBlockSize, 0);
  State->FOutBuffer.assign(CodecBlockSize, 0);
  State->FInLeft = static_cast<int64_t>(Packed.size());
  State->FOutRoom = Ample ? Count + 60 : Count + 59;
  try {
    Lh1Decode(*State, Count);
    Dest.Write(State->FOutBuffer.data(), State->FOutLen);
  } catch (const Exception& E) {
    Run.Error = E.what();
  }
  Run.Output = Dest.Data();
  Run.Writes = Dest.Writes;
  Run.OutCrc = State->FOutCrc;
  Run.OutCount = State->FOutCount;
  Run.InPos = State->FInPos;
  Run.InCrc = State->FInCrc;
  State->FOnProgress = nullptr;
  return Run;
}

void ExpectSameLh1Run(const TLh1Run& A, const TLh1Run& B) {
  EXPECT_EQ(A.Error, B.Error);
  EXPECT_TRUE(A.Output == B.Output);
  EXPECT_EQ(A.Writes, B.Writes);
  EXPECT_EQ(A.Events, B.Events);
  EXPECT_EQ(A.OutCrc, B.OutCrc);
  EXPECT_EQ(A.OutCount, B.OutCount);
  EXPECT_EQ(A.InPos, B.InPos);
  EXPECT_EQ(A.InCrc, B.InCrc);
}

TEST(Lh1DecodeTest, HeldBackOutputGivesTheWritesAndProgressOfByteSteps) {
  std::vector<uint8_t> Data = RandomBytes(60000, 11);
  for (size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<uint8_t>(I % 7 == 0 ? Data[I] : 'a' + Data[I] % 6);
  const std::vector<uint8_t> Packed = PackLh1(Data);
  const auto Count = static_cast<int64_t>(Data.size());
  const TLh1Run Whole = DecodeWithRoom(Packed, Count, true, 0);
  EXPECT_TRUE(Whole.Output == Data);
  EXPECT_GT(Whole.Events.size(), 2u);
  ExpectSameLh1Run(Whole, DecodeWithRoom(Packed, Count, false, 0));
  for (int CancelAt : {1, 2, 3}) {
    SCOPED_TRACE(CancelAt);
    const TLh1Run Cancelled = DecodeWithRoom(Packed, Count, true, CancelAt);
    EXPECT_EQ(Cancelled.Error, "Operation cancelled");
    ExpectSameLh1Run(Cancelled, DecodeWithRoom(Packed, Count, false, CancelAt));
  }
  for (size_t Cut : {Packed.size() / 3, Packed.size() - 1}) {
    SCOPED_TRACE(Cut);
    const std::vector<uint8_t> Short(Packed.begin(), Packed.begin() + static_cast<std::ptrdiff_t>(Cut));
    const TLh1Run Refused = DecodeWithRoom(Short, Count, true, 0);
    EXPECT_FALSE(Refused.Error.empty());
    ExpectSameLh1Run(Refused, DecodeWithRoom(Short, Count, false, 0));
  }
}

}  // namespace
}  // namespace zarnel::test
