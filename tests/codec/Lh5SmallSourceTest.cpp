// The -lh5- match finder set up for a small source (StartSmall): every match it
// reports is the one the whole-trie set-up reports, whatever the tables held
// before, so the packed bytes do not depend on which set-up ran; and packing a
// small source after others on one state gives the bytes of a fresh state.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/Lh5.h"
#include "codec/Lh5MatchFinder.h"
#include "platform/Streams.h"

namespace zarnel {
namespace {

using lh5::TFinderTables;
using lh5::TMatchFinder;

// Sources of the lengths that matter (a byte, a match's length, the block and
// window sizes around StartSmall's limit) in contents that make short, long
// and full matches.
std::vector<std::vector<uint8_t>> SmallSources() {
  std::mt19937 Random(29);
  std::vector<std::vector<uint8_t>> Out;
  const int Lengths[] = {1, 2, 3, 4, 5, 17, 255, 256, 257, 258, 300, 511, 777, 1024, 2048, 4095, 4096};
  for (int Length : Lengths) {
    for (int Kind = 0; Kind < 4; ++Kind) {
      std::vector<uint8_t> B(static_cast<size_t>(Length));
      for (int I = 0; I < Length; ++I) {
        switch (Kind) {
          case 0: B[static_cast<size_t>(I)] = static_cast<uint8_t>(Random()); break;
          case 1: B[static_cast<size_t>(I)] = static_cast<uint8_t>("abcab abd "[Random() % 10]); break;
          case 2: B[static_cast<size_t>(I)] = 'x'; break;
          default: B[static_cast<size_t>(I)] = static_cast<uint8_t>("the quick brown fox "[I % 20]); break;
        }
      }
      Out.push_back(std::move(B));
    }
  }
  return Out;
}

// The -lh5- packed bytes of Source on State (as far as they came when the
// coder gave up, with Stored set).
struct TPacked {
  std::vector<uint8_t> Bytes;
  bool Stored = false;
  bool operator==(const TPacked&) const = default;
};
TPacked PackOn(TZarnelThreadSafety& State, const std::vector<uint8_t>& Source) {
  TCodeStreamOwner Owner;
  TMemoryStream In(Source);
  TMemoryStream Out;
  uint16_t Crc = 0;
  TPacked P;
  try {
    CodeStream(State, Owner, Out, In, false, CodeCompress, Crc, MethodLh5, 0, static_cast<int64_t>(Source.size()));
  } catch (const EUnableToCompress&) {
    P.Stored = true;
  }
  P.Bytes = Out.Data();
  return P;
}

// What the finder reports at every position of Source, stepped as the
// encoder steps it (delete the position one window back, insert this one).
std::vector<std::pair<int, int>> Matches(TFinderTables& T, const std::vector<uint8_t>& Source, bool Small) {
  using Lay = lh5::TLh5Layout;
  std::copy(Source.begin(), Source.end(), T.Window + Lay::LookAheadStart);
  std::fill(T.Window + Lay::LookAheadStart + Source.size(), T.Window + Lay::WindowEnd, lh5::WindowFill);
  TMatchFinder Finder(T);
  const int Length = static_cast<int>(Source.size());
  if (Small) Finder.StartSmall(Length);
  else Finder.Start();
  std::vector<std::pair<int, int>> Out;
  int BestLen = 0;
  int BestPos = 0;
  for (int K = 0; K <= Length; ++K) {
    const int Pos = Lay::LookAheadStart + K;
    if (K > 0) Finder.Delete(Pos);
    Finder.Insert(Pos, BestLen, BestPos);
    if (BestLen > Length - K) BestLen = Length - K;
    Out.emplace_back(BestLen, BestPos);
  }
  return Out;
}

TEST(Lh5SmallSource, TheSmallSetUpReportsTheMatchesOfTheWholeTrieWhateverTheTablesHeld) {
  auto Whole = std::make_unique<TFinderTables>();
  auto Small = std::make_unique<TFinderTables>();
  std::mt19937 Random(5);
  for (const std::vector<uint8_t>& Source : SmallSources()) {
    SCOPED_TRACE(Source.size());
    // Whatever earlier entries left: here bytes no set-up would leave.
    auto* Raw = reinterpret_cast<uint8_t*>(Small.get());
    for (size_t I = 0; I < sizeof(TFinderTables); ++I) Raw[I] = static_cast<uint8_t>(Random());
    EXPECT_EQ(Matches(*Small, Source, true), Matches(*Whole, Source, false));
  }
}

TEST(Lh5SmallSource, ASmallSourcePacksAfterOthersOnOneStateAsOnAFreshOne) {
  auto Shared = std::make_unique<TZarnelThreadSafety>();
  // A large source first leaves the whole window and trie in use.
  std::vector<uint8_t> Large(200000);
  std::mt19937 Random(8);
  for (uint8_t& B : Large) B = static_cast<uint8_t>("abcdefgh  \n"[Random() % 11]);
  PackOn(*Shared, Large);
  for (const std::vector<uint8_t>& Source : SmallSources()) {
    SCOPED_TRACE(Source.size());
    auto Fresh = std::make_unique<TZarnelThreadSafety>();
    EXPECT_TRUE(PackOn(*Shared, Source) == PackOn(*Fresh, Source));
  }
}

// The chain heads a small source leaves set are emptied by the next one; a
// large source, a source the coder gave up on, or steps through the state's
// own entry points in between must not leave any behind.
TEST(Lh5SmallSource, SmallSourcesPackAsOnAFreshStateWhateverRanBetweenThem) {
  auto Shared = std::make_unique<TZarnelThreadSafety>();
  std::mt19937 Random(11);
  std::vector<uint8_t> Large(9000);
  for (uint8_t& B : Large) B = static_cast<uint8_t>("abcdefgh  \n"[Random() % 11]);
  const std::vector<std::vector<uint8_t>> Small = SmallSources();
  for (size_t I = 0; I < Small.size(); ++I) {
    SCOPED_TRACE(I);
    switch (I % 4) {
      case 0: PackOn(*Shared, Large); break;
      case 1: PackOn(*Shared, Small[(I * 7) % Small.size()]); break;
      case 2: {
        // Steps through the state's entry points, past where a small source reaches.
        std::copy(Large.begin(), Large.begin() + 8000, Shared->FWindow + lh5::LookAheadStart);
        StartMatchFinder(*Shared);
        Shared->FScanPos = static_cast<int16_t>(lh5::LookAheadStart);
        Shared->FBestLen = 0;
        InsertPos(*Shared);
        for (int K = 1; K < 7000; ++K) {
          ++Shared->FScanPos;
          DeletePos(*Shared);
          InsertPos(*Shared);
        }
        break;
      }
      default: break;
    }
    auto Fresh = std::make_unique<TZarnelThreadSafety>();
    EXPECT_TRUE(PackOn(*Shared, Small[I]) == PackOn(*Fresh, Small[I]));
  }
}

}  // namespace
}  // namespace zarnel
