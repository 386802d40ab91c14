// -lh5- Huffman code construction: the lengths, codes and trees that the packed
// data depends on, including the tie-breaks of the heap and the shortening of
// codes longer than 16 bits.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "codec/Lh5.h"

namespace zarnel {
namespace {

struct THuffmanResult {
  int Root = 0;
  std::vector<int> Lengths;
  std::vector<uint16_t> Codes;  // 0 for symbols without a code
};

// Builds a code over the counts with the char tables of a fresh state (weights
// and tree nodes start as markers, so that untouched entries show).
THuffmanResult Build(TZarnelThreadSafety& S, const std::vector<uint16_t>& Counts) {
  const int N = static_cast<int>(Counts.size());
  std::fill(std::begin(S.FCharFreq), std::end(S.FCharFreq), uint16_t{0xBEEF});
  std::fill(std::begin(S.FLeft), std::end(S.FLeft), uint16_t{0xBEEF});
  std::fill(std::begin(S.FRight), std::end(S.FRight), uint16_t{0xBEEF});
  std::fill(std::begin(S.FCharCode), std::end(S.FCharCode), uint16_t{0xBEEF});
  std::fill(std::begin(S.FCharLen), std::end(S.FCharLen), uint8_t{0xEE});
  std::copy(Counts.begin(), Counts.end(), S.FCharFreq);
  StartBits(S, true);
  THuffmanResult R;
  R.Root = MakeHuffmanCode(S, N, S.FCharFreq, S.FCharLen, S.FCharCode);
  for (int I = 0; I < N; ++I) {
    R.Lengths.push_back(S.FCharLen[I]);
    R.Codes.push_back(S.FCharLen[I] ? S.FCharCode[I] : 0);
  }
  EXPECT_EQ(S.FTreeDepth, 0) << "the leaf count walk leaves its depth at 0";
  return R;
}

uint32_t KraftSum(const std::vector<int>& Lengths) {
  uint32_t Sum = 0;
  for (int L : Lengths) {
    if (L) Sum += 1u << (16 - L);
  }
  return Sum;
}

// Canonical: by length, then symbol; no code is a prefix of another.
void ExpectCanonical(const THuffmanResult& R) {
  uint32_t Next = 0;
  for (int L = 1; L <= 16; ++L) {
    for (size_t I = 0; I < R.Lengths.size(); ++I) {
      if (R.Lengths[I] != L) continue;
      EXPECT_EQ(R.Codes[I], static_cast<uint16_t>(Next << (16 - L))) << "symbol " << I;
      Next += 1;
    }
    Next <<= 1;
  }
}

class Lh5HuffmanTest : public ::testing::Test {
protected:
  std::unique_ptr<TZarnelThreadSafety> S = std::make_unique<TZarnelThreadSafety>();
};

TEST_F(Lh5HuffmanTest, NoUsedSymbolGivesZeroAndNoLengths) {
  auto R = Build(*S, {0, 0, 0, 0, 0});
  EXPECT_EQ(R.Root, 0);
  EXPECT_EQ(R.Lengths, std::vector<int>(5, 0));
  EXPECT_EQ(S->FCharCode[0], 0);
}

TEST_F(Lh5HuffmanTest, SingleUsedSymbolIsReturnedWithoutTree) {
  auto R = Build(*S, {0, 0, 7, 0});
  EXPECT_EQ(R.Root, 2);
  EXPECT_EQ(R.Lengths, std::vector<int>(4, 0));
  EXPECT_EQ(S->FCharCode[2], 0);
  EXPECT_EQ(S->FCharFreq[4], 0xBEEF) << "no node weight is made";
  EXPECT_EQ(S->FLeft[4], 0xBEEF);
  EXPECT_EQ(S->FRight[4], 0xBEEF);
}

TEST_F(Lh5HuffmanTest, TwoSymbolsGetOneBitInSymbolOrderWhateverTheirCounts) {
  auto R = Build(*S, {1, 0, 900});
  EXPECT_EQ(R.Root, 3);
  EXPECT_EQ(R.Lengths, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(R.Codes[0], 0x0000);
  EXPECT_EQ(R.Codes[2], 0x8000);
  EXPECT_EQ(S->FCharFreq[3], 901) << "the root weighs the whole block";
}

TEST_F(Lh5HuffmanTest, FourEqualCountsPairInHeapOrder) {
  auto R = Build(*S, {1, 1, 1, 1});
  EXPECT_EQ(R.Lengths, (std::vector<int>{2, 2, 2, 2}));
  EXPECT_EQ(R.Codes, (std::vector<uint16_t>{0x0000, 0x4000, 0x8000, 0xC000}));
  // The symbols leave the heap as 0, 3, 1, 2: node 4 joins 0 and 3, node 5 joins
  // 1 and 2, and the root takes node 5 first.
  EXPECT_EQ(R.Root, 6);
  EXPECT_EQ(S->FLeft[4], 0);
  EXPECT_EQ(S->FRight[4], 3);
  EXPECT_EQ(S->FLeft[5], 1);
  EXPECT_EQ(S->FRight[5], 2);
  EXPECT_EQ(S->FLeft[6], 5);
  EXPECT_EQ(S->FRight[6], 4);
}

TEST_F(Lh5HuffmanTest, FrequentSymbolGetsTheShortCode) {
  auto R = Build(*S, {5, 1, 1, 1, 2});
  EXPECT_EQ(R.Lengths, (std::vector<int>{1, 3, 3, 3, 3}));
  EXPECT_EQ(R.Codes, (std::vector<uint16_t>{0x0000, 0x8000, 0xA000, 0xC000, 0xE000}));
}

TEST_F(Lh5HuffmanTest, FibonacciCountsAreFittedToSixteenBits) {
  std::vector<uint16_t> Counts = {1, 1};
  while (Counts.size() < 19)
    Counts.push_back(static_cast<uint16_t>(Counts[Counts.size() - 1] + Counts[Counts.size() - 2]));
  ASSERT_EQ(Counts.back(), 4181);
  auto R = Build(*S, Counts);
  EXPECT_EQ(R.Lengths, (std::vector<int>{16, 16, 16, 16, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(R.Codes[18], 0x0000);
  EXPECT_EQ(KraftSum(R.Lengths), 65536u);
  ExpectCanonical(R);
}

// Counts of all three alphabets, from flat to steeply skewed (which needs the
// length limit): every code is complete, at most 16 bits and canonical.
TEST_F(Lh5HuffmanTest, RandomCountsGiveCompleteCanonicalCodes) {
  std::mt19937 Gen(42);
  for (int Round = 0; Round < 300; ++Round) {
    const int N = Round % 3 == 0 ? 510 : Round % 3 == 1 ? 19 : 14;
    std::vector<uint16_t> Counts(static_cast<size_t>(N), 0);
    int Used = 0;
    uint32_t Total = 0;
    for (auto& C : Counts) {
      if (Gen() % 3 == 0) continue;
      // Exponentially spread counts make deep trees.
      const int Shift = static_cast<int>(Gen() % (Round % 2 ? 14 : 4));
      C = static_cast<uint16_t>((Gen() % 4 + 1) << Shift);
      if (Total + C > 60000) C = 1;
      Total += C;
      ++Used;
    }
    if (Used < 2) continue;
    auto R = Build(*S, Counts);
    EXPECT_GE(R.Root, N);
    EXPECT_EQ(S->FCharFreq[R.Root], Total) << "round " << Round;
    for (int I = 0; I < N; ++I) {
      EXPECT_EQ(R.Lengths[static_cast<size_t>(I)] != 0, Counts[static_cast<size_t>(I)] != 0) << "round " << Round;
      EXPECT_LE(R.Lengths[static_cast<size_t>(I)], 16);
    }
    EXPECT_EQ(KraftSum(R.Lengths), 65536u) << "round " << Round;
    ExpectCanonical(R);
    // A less frequent symbol never gets a shorter code.
    for (int I = 0; I < N; ++I) {
      for (int J = 0; J < N; ++J) {
        if (Counts[static_cast<size_t>(I)] && Counts[static_cast<size_t>(J)] &&
            Counts[static_cast<size_t>(I)] < Counts[static_cast<size_t>(J)]) {
          EXPECT_GE(R.Lengths[static_cast<size_t>(I)], R.Lengths[static_cast<size_t>(J)]) << "round " << Round;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zarnel
