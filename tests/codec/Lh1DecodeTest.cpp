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
      {"ab", 60, 1, [] {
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

}  // namespace
}  // namespace zarnel::test
