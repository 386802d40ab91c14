// The -lh1- match finder's short cuts against its plain form: a position
// placed from the ordered list of its tree, with or without its match, leaves
// the trees and the match exactly as a descent from the root does, on text,
// binary data, runs and inputs full of ties. Two finders run side by side over
// the same window, one short-cutting, one always descending.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codec/Lh1MatchFinder.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

using namespace lh1;

// Every tree, list and root link the same in both finders (the fields of
// positions in no tree mean nothing, nor do node Nil's).
void ExpectSameTrees(const TLh1FinderTables& A, const TLh1FinderTables& B, size_t At) {
  for (int P = 0; P < WindowSize; ++P) {
    const TLh1TreeNode& X = A.FTreeNode[P];
    const TLh1TreeNode& Y = B.FTreeNode[P];
    ASSERT_EQ(X.Parent, Y.Parent) << "position " << P << " after " << At;
    if (X.Parent == Nil) continue;
    ASSERT_EQ(X.Child[0], Y.Child[0]) << P << " after " << At;
    ASSERT_EQ(X.Child[1], Y.Child[1]) << P << " after " << At;
    ASSERT_EQ(X.Same, Y.Same) << P << " after " << At;
    ASSERT_EQ(A.FTreeOrder[P].Prev, B.FTreeOrder[P].Prev) << P << " after " << At;
    ASSERT_EQ(A.FTreeOrder[P].Next, B.FTreeOrder[P].Next) << P << " after " << At;
  }
  ASSERT_EQ(std::memcmp(A.FTreeRoot, B.FTreeRoot, sizeof A.FTreeRoot), 0) << "after " << At;
}

// Runs both finders over Data as the encoder feeds its window. Every
// DecideEvery-th position asks for its match (1: every position); the plain
// finder descends for each position, the other takes the short cuts.
void ExpectShortCutsChangeNothing(const std::vector<uint8_t>& Data, int DecideEvery, const std::string& Name) {
  auto Plain = std::make_unique<TLh1FinderTables>();
  auto Quick = std::make_unique<TLh1FinderTables>();
  const size_t N = Data.size();
  for (TLh1FinderTables* T : {Plain.get(), Quick.get()}) {
    InitTreeAt(*T);
    std::memset(T->FText, WindowFill, FirstWrite);
    for (int I = 0; I < MaxMatch; ++I) T->FText[FirstWrite + I] = static_cast<size_t>(I) < N ? Data[I] : 0;
    for (int I = 1; I <= MaxMatch; ++I) InsertNodeAt<false>(*T, FirstWrite - I);
    T->FMatchLen = 0;
    T->FMatchPos = 0;
  }
  int S = 0;
  int R = FirstWrite;
  int Matches = 0;
  for (size_t D = 0; D < N; ++D) {
    if (D % static_cast<size_t>(DecideEvery) == 0) {
      InsertNodeAt<true>(*Plain, R);
      InsertMatched(*Quick, R, false);
      ASSERT_EQ(Plain->FMatchLen, Quick->FMatchLen) << Name << " at " << D;
      if (Plain->FMatchLen >= MinMatch) {
        ++Matches;
        ASSERT_EQ(Plain->FMatchPos, Quick->FMatchPos) << Name << " at " << D;
      }
    } else {
      InsertNodeAt<false>(*Plain, R);
      InsertUnmatched(*Quick, R);
    }
    if (D % 4096 == 0 || D + 1 == N) {
      ExpectSameTrees(*Plain, *Quick, D);
      if (::testing::Test::HasFatalFailure()) return;
    }
    const uint8_t Next = D + MaxMatch < N ? Data[D + MaxMatch] : 0;
    for (TLh1FinderTables* T : {Plain.get(), Quick.get()}) {
      DeleteNodeAt(*T, S);
      PutWindowByte(*T, S, Next);
    }
    S = (S + 1) & WindowMask;
    R = (R + 1) & WindowMask;
  }
  EXPECT_GT(Matches, 0) << Name;
}

std::vector<uint8_t> Generated(int Kind, size_t Size) {
  std::mt19937 Gen(777u + static_cast<uint32_t>(Kind));
  auto Next = [&Gen] { return static_cast<uint32_t>(Gen() >> 8); };
  std::vector<uint8_t> Data(Size);
  for (size_t I = 0; I < Size; ++I) {
    switch (Kind) {
      case 0:  // three letters at random: many equally long matches
        Data[I] = static_cast<uint8_t>('a' + Next() % 3);
        break;
      case 1:  // a short period with scattered changes: long equal strings
        Data[I] = static_cast<uint8_t>((I % 37) % 5);
        if (Next() % 64 == 0) Data[I] = static_cast<uint8_t>(Next());
        break;
      case 2:  // runs of one byte of random lengths
        Data[I] = I > 0 && Next() % 90 != 0 ? Data[I - 1] : static_cast<uint8_t>(Next() % 4);
        break;
      default:  // bytes at random: hardly a match, trees of strangers
        Data[I] = static_cast<uint8_t>(Next());
        break;
    }
  }
  return Data;
}

TEST(Lh1MatchFinderTest, PlacingFromTheOrderedListLeavesTheTreesAndMatchesOfADescent) {
  struct TCase {
    std::string Name;
    std::vector<uint8_t> Data;
  };
  std::vector<TCase> Cases = {{"ties", Generated(0, 60000)},
                              {"period", Generated(1, 60000)},
                              {"runs", Generated(2, 60000)},
                              {"random", Generated(3, 30000)},
                              {"zeros", std::vector<uint8_t>(20000, 0)},
                              {"spaces", std::vector<uint8_t>(9000, ' ')}};
  for (const auto& F : CorpusFiles()) {
    if (F.ends_with("/paper1") || F.ends_with("/obj2") || F.ends_with("/kennedy.xls")) {
      auto Data = ReadFileBytes(F);
      if (Data.size() > 120000) Data.resize(120000);
      Cases.push_back({F.substr(F.rfind('/') + 1), Data});
    }
  }
  ASSERT_EQ(Cases.size(), 9u);
  for (const auto& Case : Cases) {
    for (int Every : {1, 3}) {
      ExpectShortCutsChangeNothing(Case.Data, Every, Case.Name + " every " + std::to_string(Every));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zarnel::test
