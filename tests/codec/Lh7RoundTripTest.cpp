// The -lh6- and -lh7- encoders: every source decodes to itself, with sources
// around the dictionary sizes, long and far matches, random and corpus data;
// on several threads they pack exactly the bytes one thread packs; and a
// source that does not shrink is refused as by -lh5-.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/CodecTestHelpers.h"
#include "codec/Lh7Parallel.h"
#include "codec/SplitPacking.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

// A random block, Gap bytes of text, and the block again: its match lies
// Gap + Block bytes back.
std::vector<uint8_t> FarRepeat(size_t Block, size_t Gap, uint32_t Seed) {
  auto Out = test::RandomBytes(Block, Seed);
  const auto Middle = test::CorpusBytes(Gap);
  const std::vector<uint8_t> First(Out);
  Out.insert(Out.end(), Middle.begin(), Middle.end());
  Out.insert(Out.end(), First.begin(), First.end());
  return Out;
}

struct TSource {
  std::string Name;
  std::vector<uint8_t> Bytes;
  int ShrinksFrom = 0;  // the smallest dictionary (bits) that packs it smaller; 99: none
};

std::vector<TSource> Sources() {
  std::vector<TSource> S;
  S.push_back({"empty", {}});
  S.push_back({"one byte", {0x61}, 99});
  S.push_back({"47 equal bytes", std::vector<uint8_t>(47, 0x61)});
  for (size_t Edge : {size_t{32768}, size_t{65536}}) {
    for (int Delta : {-1, 0, 1}) {
      const size_t N = Edge + static_cast<size_t>(Delta);
      S.push_back({"corpus text of " + std::to_string(N), test::CorpusBytes(N)});
      // A run of one byte across the dictionary's end: full 256-byte matches
      // that replace leaves all the way.
      S.push_back({"run of " + std::to_string(N), std::vector<uint8_t>(N, 0x20)});
    }
  }
  S.push_back({"run of 300 in text", [] {
                 auto B = test::CorpusBytes(5000);
                 B.insert(B.begin() + 2000, 300, 'z');
                 return B;
               }()});
  // Matches that only the larger dictionaries reach (30,000 and 60,000 back),
  // and one just beyond -lh6-'s.
  S.push_back({"repeat 30000 back", FarRepeat(4000, 26000, 3)});
  S.push_back({"repeat 60000 back", FarRepeat(4000, 56000, 4)});
  S.push_back({"repeat 33000 back", FarRepeat(4000, 29000, 5)});
  S.push_back({"period 65535",
               [] {
                 const auto P = test::RandomBytes(65535, 6);
                 std::vector<uint8_t> B;
                 for (int I = 0; I < 3; ++I) B.insert(B.end(), P.begin(), P.end());
                 return B;
               }(),
               16});
  S.push_back({"period 32767", [] {
                 const auto P = test::RandomBytes(32767, 7);
                 std::vector<uint8_t> B;
                 for (int I = 0; I < 4; ++I) B.insert(B.end(), P.begin(), P.end());
                 return B;
               }()});
  // 3-byte matches only, 1,022 to 1,026 bytes back: the nearest ones are found
  // beside the chains, the farther ones are not worth taking.
  S.push_back({"3-byte repeats around 1024 back", [] {
                 std::vector<uint8_t> B;
                 for (size_t Back = 1022; Back <= 1026; ++Back) {
                   const auto R = test::RandomBytes(Back, static_cast<uint32_t>(Back));
                   auto Again = R;
                   for (size_t I = 3; I < Again.size(); I += 4) Again[I] = static_cast<uint8_t>(~Again[I]);
                   B.insert(B.end(), R.begin(), R.end());
                   B.insert(B.end(), Again.begin(), Again.end());
                 }
                 const auto T = test::CorpusBytes(20000);
                 B.insert(B.end(), T.begin(), T.end());
                 return B;
               }()});
  // A block whose first four bytes start more strings between its two copies
  // than a search visits: its match is found from a later position.
  S.push_back({"repeat behind 600 decoys", [] {
                 const auto Block = test::RandomBytes(3000, 9);
                 std::vector<uint8_t> B(Block);
                 for (uint32_t I = 0; I < 600; ++I) {
                   B.insert(B.end(), Block.begin(), Block.begin() + 4);
                   const auto Filler = test::RandomBytes(12, 100 + I);
                   B.insert(B.end(), Filler.begin(), Filler.end());
                 }
                 B.insert(B.end(), Block.begin(), Block.end());
                 const auto T = test::CorpusBytes(20000);
                 B.insert(B.end(), T.begin(), T.end());
                 return B;
               }()});
  // Random data mostly refuses to shrink; half random, half text does.
  S.push_back({"random and text", [] {
                 auto B = test::RandomBytes(50000, 8);
                 const auto T = test::CorpusBytes(150000);
                 B.insert(B.end(), T.begin(), T.end());
                 return B;
               }()});
  for (const auto& Name : test::CorpusFiles()) S.push_back({Name, test::ReadFileBytes(Name)});
  return S;
}

class LargeDictionaryTest : public ::testing::TestWithParam<uint8_t> {
protected:
  int Bits() const { return GetParam() == MethodLh7 ? lh5::Lh7.DictionaryBits : lh5::Lh6.DictionaryBits; }
};

TEST_P(LargeDictionaryTest, EverySourceDecodesToItself) {
  for (const TSource& Src : Sources()) {
    SCOPED_TRACE(Src.Name + ", " + std::to_string(Src.Bytes.size()) + " bytes");
    test::TCoded Packed;
    try {
      Packed = test::CompressBytes(Src.Bytes, GetParam());
    } catch (const EUnableToCompress&) {
      // Only a source that does not shrink may be refused.
      EXPECT_LT(Bits(), Src.ShrinksFrom) << "a compressible source was refused";
      continue;
    }
    EXPECT_LE(Packed.Output.size(), Src.Bytes.size());
    if (Bits() < Src.ShrinksFrom) ADD_FAILURE() << "packed, but should not have shrunk";
    if (Src.Bytes.empty()) {
      EXPECT_TRUE(Packed.Output.empty());
    }
    const test::TCoded Back = test::ExpandBytes(Packed.Output, GetParam(), static_cast<int64_t>(Src.Bytes.size()));
    EXPECT_EQ(Back.Output, Src.Bytes);
    EXPECT_EQ(Back.Crc, Packed.Crc);
  }
}

TEST_P(LargeDictionaryTest, RandomDataIsRefused) {
  EXPECT_THROW(test::CompressBytes(test::RandomBytes(200000, 11), GetParam()), EUnableToCompress);
}

// The larger dictionary pays: far repeats and the corpus pack smaller than
// with -lh5-.
TEST_P(LargeDictionaryTest, PacksSmallerThanLh5WhereMatchesLieFar) {
  for (const auto& Data : {FarRepeat(20000, 5000, 12), test::CorpusBytes(1000000)}) {
    EXPECT_LT(test::CompressBytes(Data, GetParam()).Output.size(), test::CompressBytes(Data, MethodLh5).Output.size());
  }
}

using test::PackSplit;
using test::TPacking;
using test::TSplit;

TEST_P(LargeDictionaryTest, SeveralThreadsPackExactlyAsOne) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Data;
    TSplit Split;
  };
  std::vector<TCase> Cases;
  Cases.push_back({"corpus, warm", test::CorpusBytes(2500000), {4, 262144, 262144}});
  Cases.push_back({"corpus, no real warm-up", test::CorpusBytes(1600000), {3, 262144, 1}});
  Cases.push_back({"runs and far repeats",
                   [] {
                     std::vector<uint8_t> B;
                     for (int Round = 0; Round < 4; ++Round) {
                       B.insert(B.end(), 150000 + 7 * Round, static_cast<uint8_t>('q' + Round));
                       const auto F = FarRepeat(20000, 40000, 20 + static_cast<uint32_t>(Round));
                       B.insert(B.end(), F.begin(), F.end());
                       const auto T = test::CorpusBytes(200000);
                       B.insert(B.end(), T.begin(), T.end());
                     }
                     return B;
                   }(),
                   {4, 262144, 200000}});
  // Sources ending around a round's end and the last positions the encoder
  // finds itself.
  constexpr int64_t Round = 2 * 262144;
  for (int64_t Delta : {-1025, -1024, 0, 1, 1024, 65791, 65792, 100000}) {
    Cases.push_back({"around a round", test::CorpusBytes(static_cast<size_t>(2 * Round + Delta)), {2, 262144, 200000}});
  }
  for (const auto& C : Cases) {
    const std::string What = std::string(C.Name) + ", " + std::to_string(C.Data.size()) + " bytes";
    const TPacking One = PackSplit(GetParam(), C.Data, {});
    const TPacking Many = PackSplit(GetParam(), C.Data, C.Split);
    EXPECT_EQ(Many.Bytes, One.Bytes) << What;
    EXPECT_GT(Many.Handovers + Many.Takeovers, 0) << What;
    EXPECT_EQ(test::ExpandBytes(One.Bytes, GetParam(), static_cast<int64_t>(C.Data.size())).Output, C.Data) << What;
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, LargeDictionaryTest, ::testing::Values(MethodLh6, MethodLh7),
                         [](const ::testing::TestParamInfo<uint8_t>& Info) {
                           return Info.param == MethodLh6 ? std::string("lh6") : std::string("lh7");
                         });

}  // namespace
}  // namespace zarnel
