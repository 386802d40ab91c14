// The -lh6- and -lh7- encoder's choice between a literal and a match: two
// steps of lazy matching over the chain finder, taken position by position. The
// match of the position to choose for is weighed against the next position's,
// and when it wins, against the one after that. A search is made only where a
// choice needs one; every other position only enters the chains. The choice
// for a position comes out two positions after it (ChoiceLag), as a TMatch
// (length and distance value; length 0 for a literal); the other positions give
// NoResult. The encoder on one thread and every thread of the parallel finder
// make the same choices through this class: a choice depends only on the
// position it is for, so a thread's choices, once it gives one at a position
// where the encoder's also comes out, are the encoder's from there on.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "codec/Lh5Format.h"
#include "codec/Lh5Parallel.h"
#include "codec/Lh7MatchFinder.h"
#include "codec/ParallelFinder.h"

namespace zarnel::lh5 {

// Whether a match is too short for its distance to pay (see ThreeByteReach):
// taking the literals keeps the distance code for the matches that pay.
inline bool TooFarToPay(int Len, unsigned Distance) { return Len == MinMatch && Distance >= ThreeByteReach; }

// Whether the lazy step sends a literal for the previous position, whose match
// (LastLen bytes, distance value LastDistance) is weighed against this
// position's (Len, Distance): a match's bytes count against its distance's
// bits (a byte is worth about what a literal costs), and the later match must
// win by more than the literal it costs first. Matches that do not pay count
// as none.
inline bool SendsLiteral(int LastLen, unsigned LastDistance, int Len, unsigned Distance) {
  constexpr int BitsPerByte = 6;
  constexpr int LiteralFirst = 4;
  auto Worth = [](int L, unsigned D) { return BitsPerByte * L - std::bit_width(D + 1); };
  if (LastLen < MinMatch || TooFarToPay(LastLen, LastDistance)) return true;
  if (Len < MinMatch || TooFarToPay(Len, Distance)) return false;
  return Worth(Len, Distance) > Worth(LastLen, LastDistance) + LiteralFirst;
}

// Whether the match two positions on, after two literals, is taken instead of
// the previous position's match, which has already won against the one between
// them. The margin is tuned on the corpus, as SendsLiteral's: a larger one
// lets good matches go, a smaller one trades a match for literals too often.
inline bool SendsLiteralsFor(int LastLen, unsigned LastDistance, int Len, unsigned Distance) {
  constexpr int BitsPerByte = 6;
  constexpr int LiteralsFirst = 6;
  auto Worth = [](int L, unsigned D) { return BitsPerByte * L - std::bit_width(D + 1); };
  if (Len < MinMatch || TooFarToPay(Len, Distance)) return false;
  return Worth(Len, Distance) > Worth(LastLen, LastDistance) + LiteralsFirst;
}

constexpr TMatch LiteralChoice = 0;

// The choices over one window, fed every position in order.
template <int Bits>
class TLazyChooser {
  static constexpr int WindowSize = TWindowLayout<Bits>::WindowSize;

  // A search's match, cut to the source.
  struct TFound {
    int Len = 0;
    unsigned Distance = 0;
  };
  // What the next search is for: the next position to choose for, after a
  // match; the position after it; the one after that.
  enum class TNext { Chosen, OneOn, TwoOn };

public:
  // The choice for a position comes out this many positions after it.
  static constexpr int ChoiceLag = 2;

  explicit TLazyChooser(TChainTables<Bits>& T) : Finder(T) {}

  TChainMatchFinder<Bits>& Chains() { return Finder; }

  // Window index P, with Left bytes from it to the end of the source, is the
  // first position to choose for (the chains hold the positions before it).
  void ChooseFrom(int P, int64_t Left) {
    Here = Search(P, Left);
    Need = 1;
    Next = TNext::OneOn;
    Pending = NoResult;
  }
  // The first position to choose for is Count positions on (the current one has
  // entered the chains).
  void ChooseAfter(int64_t Count) {
    Need = Count;
    Next = TNext::Chosen;
    Pending = NoResult;
  }

  // The next position, window index P (after a slide when due), with Left
  // bytes from it to the end (0 or less past it): the choice for the position
  // two before it, or NoResult.
  __attribute__((always_inline)) TMatch Step(int P, int64_t Left) {
    TMatch Out = Pending;
    Pending = NoResult;
    if (--Need > 0) {
      Finder.Insert(P);
      return Out;
    }
    const TFound Found = Search(P, Left);
    Need = 1;
    switch (Next) {
      case TNext::Chosen:
        Here = Found;
        Next = TNext::OneOn;
        break;
      case TNext::OneOn:
        if (SendsLiteral(Here.Len, Here.Distance, Found.Len, Found.Distance)) {
          Pending = LiteralChoice;
          Here = Found;
        } else {
          OneOn = Found;
          Next = TNext::TwoOn;
        }
        break;
      case TNext::TwoOn:
        if (SendsLiteralsFor(Here.Len, Here.Distance, Found.Len, Found.Distance)) {
          // A literal; the position after it is weighed against this one.
          Out = LiteralChoice;
          if (SendsLiteral(OneOn.Len, OneOn.Distance, Found.Len, Found.Distance)) {
            Pending = LiteralChoice;
            Here = Found;
            Next = TNext::OneOn;
          } else {
            Here = OneOn;
            OneOn = Found;
          }
        } else {
          Out = PackMatch(Here.Len, static_cast<int>(Here.Distance));
          Need = Here.Len - 2;
          Next = TNext::Chosen;
        }
        break;
    }
    return Out;
  }

private:
  TChainMatchFinder<Bits> Finder;
  // Positions until the next search, and what it is for; the matches of the
  // position to choose for and of the one after it; the choice to give at the
  // next position.
  int64_t Need = 1;
  TNext Next = TNext::OneOn;
  TFound Here;
  TFound OneOn;
  TMatch Pending = NoResult;

  TFound Search(int P, int64_t Left) {
    int Len = 0;
    int MatchPos = 0;
    Finder.Find(P, Len, MatchPos);
    if (Len > Left) Len = static_cast<int>(std::max<int64_t>(Left, 0));
    return {Len, static_cast<unsigned>(P - MatchPos - 1) & (WindowSize - 1)};
  }
};

}  // namespace zarnel::lh5
