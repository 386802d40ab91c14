// The adaptive Huffman model of -lh1-: the initial tree, the exchange that keeps
// the counts in order, and the rebuild at a root count of 32,768.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "codec/Lh1TestSupport.h"

namespace zarnel::test {
namespace {

TEST(Lh1ModelTest, InitialTreeCodesFirstSymbolsWithEightOrNineBits) {
  auto State = NewState();
  StartModel(*State);
  EXPECT_TRUE(Lh1ModelIsConsistent(*State));
  EXPECT_EQ(State->FFreq[626], 314);
  // Positions 0 to 313 pair up into the inner nodes 314 to 470, those into 471
  // to 548, and so on up to the root.
  for (int J = 314; J < 627; ++J) EXPECT_EQ(State->FChild[J], 2 * (J - 314)) << J;
  struct TCase {
    int FirstSymbol, LastSymbol, Bits;
  };
  const TCase Cases[] = {{0, 115, 9}, {116, 255, 8}, {256, 313, 8}};
  for (const auto& Case : Cases) {
    for (int S = Case.FirstSymbol; S <= Case.LastSymbol; ++S) {
      EXPECT_EQ(Lh1CodeLength(*State, S), Case.Bits) << "symbol " << S;
    }
  }
}

TEST(Lh1ModelTest, FirstLiteralOfAStreamTakesItsInitialCodeLength) {
  struct TCase {
    uint8_t Byte;
    int Bits;
  };
  const TCase Cases[] = {{0x00, 9}, {'A', 9}, {0x73, 9}, {0x74, 8}, {'z', 8}, {0xFF, 8}};
  for (const auto& Case : Cases) {
    auto Symbols = Lh1Symbols(PackLh1Bare({Case.Byte}), 1);
    ASSERT_EQ(Symbols.size(), 1u);
    EXPECT_EQ(Symbols[0], Literal(Case.Byte));
    EXPECT_EQ(Symbols[0].CodeBits, Case.Bits) << int(Case.Byte);
  }
}

TEST(Lh1ModelTest, CountedSymbolMovesPastAllNodesOfLowerCountInOneExchange) {
  auto State = NewState();
  StartModel(*State);
  // All leaves count 1 and the inner nodes from 314 on count at least 2, so the
  // leaf of symbol 0 trades places with position 313, the last leaf of count 1.
  UpdateModel(*State, 0);
  EXPECT_EQ(State->FParent[627 + 0], 313);
  EXPECT_EQ(State->FChild[313], 627 + 0);
  EXPECT_EQ(State->FFreq[313], 2);
  EXPECT_EQ(State->FChild[0], 627 + 313);
  EXPECT_EQ(State->FParent[627 + 313], 0);
  EXPECT_EQ(State->FFreq[0], 1);
  EXPECT_EQ(State->FFreq[626], 315);
  EXPECT_TRUE(Lh1ModelIsConsistent(*State));
  // Counted again (count 3), it passes the inner nodes 314 to 469 of count 2;
  // the node from 469 (children 310 and 311) takes position 313.
  UpdateModel(*State, 0);
  EXPECT_EQ(State->FParent[627 + 0], 469);
  EXPECT_EQ(State->FFreq[469], 3);
  EXPECT_EQ(State->FChild[313], 310);
  EXPECT_EQ(State->FParent[310], 313);
  EXPECT_EQ(State->FParent[311], 313);
  EXPECT_TRUE(Lh1ModelIsConsistent(*State));
}

// A skewed stream of symbols, the same for every run.
std::vector<int> SkewedSymbols(size_t Count, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  std::geometric_distribution<int> Geometric(0.08);
  std::vector<int> Out(Count);
  for (auto& S : Out) S = std::min(Geometric(Gen), 313);
  return Out;
}

TEST(Lh1ModelTest, RebuildHalvesEveryLeafCountRoundingUpWhenTheRootReaches32768) {
  auto State = NewState();
  StartModel(*State);
  auto Symbols = SkewedSymbols(70000, 7);
  int Rebuilds = 0;
  for (int S : Symbols) {
    if (State->FFreq[626] == 0x8000) {
      std::vector<int> Before(314);
      for (int T = 0; T < 314; ++T) Before[T] = State->FFreq[State->FParent[T + 627]];
      UpdateModel(*State, S);
      ++Rebuilds;
      int Total = 0;
      for (int T = 0; T < 314; ++T) {
        int Expected = (Before[T] + 1) / 2 + (T == S ? 1 : 0);
        EXPECT_EQ(State->FFreq[State->FParent[T + 627]], Expected) << "symbol " << T;
        Total += Expected;
      }
      EXPECT_EQ(State->FFreq[626], Total);
      EXPECT_TRUE(Lh1ModelIsConsistent(*State));
    } else {
      UpdateModel(*State, S);
    }
    ASSERT_LE(State->FFreq[626], 0x8000);
  }
  EXPECT_GE(Rebuilds, 2);
  EXPECT_TRUE(Lh1ModelIsConsistent(*State));
}

TEST(Lh1ModelTest, RebuildPlacesANewNodeAfterAllNodesOfEqualCount) {
  auto State = NewState();
  StartModel(*State);
  for (int S : SkewedSymbols(32768 - 314, 11)) UpdateModel(*State, S);
  ASSERT_EQ(State->FFreq[626], 0x8000);
  RebuildModel(*State);
  EXPECT_TRUE(Lh1ModelIsConsistent(*State));
  // An inner node is followed by a larger count, or by an equal count only when
  // that is an inner node made later (from children further up).
  int Ties = 0;
  for (int I = 0; I < 626; ++I) {
    if (State->FChild[I] >= 627 || State->FFreq[I + 1] != State->FFreq[I]) continue;
    ++Ties;
    EXPECT_LT(State->FChild[I + 1], 627) << "leaf after an inner node of equal count at " << I;
    EXPECT_GT(State->FChild[I + 1], State->FChild[I]) << "at " << I;
  }
  EXPECT_GT(Ties, 0);
}

TEST(Lh1ModelTest, EncoderAndDecoderModelsStayInStepAcrossRebuilds) {
  auto Symbols = SkewedSymbols(80000, 3);
  TBareCoder Encoder;
  StartModel(Encoder.State());
  std::vector<size_t> RebuildAt;
  for (size_t I = 0; I < Symbols.size(); ++I) {
    if (Encoder.State().FFreq[626] == 0x8000) RebuildAt.push_back(I);
    EncodeChar(Encoder.State(), Symbols[I]);
  }
  FlushCode(Encoder.State());
  ASSERT_GE(RebuildAt.size(), 2u);

  // Decode the bits again and compare the whole model right after each rebuild.
  auto Packed = Encoder.Output();
  TBareCoder Decoder(Packed);
  auto ReferenceState = NewState();
  TZarnelThreadSafety& Reference = *ReferenceState;
  StartModel(Reference);
  StartModel(Decoder.State());
  size_t Next = 0;
  for (size_t I = 0; I < Symbols.size(); ++I) {
    ASSERT_EQ(DecodeChar(Decoder.State()), Symbols[I]) << "symbol " << I;
    UpdateModel(Reference, Symbols[I]);
    if (Next < RebuildAt.size() && I == RebuildAt[Next]) {
      ++Next;
      ASSERT_EQ(0, std::memcmp(Reference.FFreq, Decoder.State().FFreq, sizeof Reference.FFreq));
      ASSERT_EQ(0, std::memcmp(Reference.FChild, Decoder.State().FChild, sizeof Reference.FChild));
      ASSERT_EQ(0, std::memcmp(Reference.FParent, Decoder.State().FParent, sizeof Reference.FParent));
      ASSERT_LT(Decoder.State().FFreq[626], 0x8000 / 2 + 314);
    }
  }
  EXPECT_EQ(Next, RebuildAt.size());
}

}  // namespace
}  // namespace zarnel::test
