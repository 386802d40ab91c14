// The -lh6- and -lh7- choices over the hash-chain finder with a window of its
// own, and the comparison of two finders' chains that decides whether a
// segment's thread has caught up.
#include "codec/Lh7Parallel.h"

#include <algorithm>
#include <cstring>

namespace zarnel::lh5 {

template <int Bits>
void TChainWindowedFinder<Bits>::StartAt(const TSourceBytes& In, int64_t J, int64_t ResultsFrom) {
  TChainMatchFinder<Bits>& Chains = Chooser.Chains();
  Chains.Start();
  D = J;
  Pos = J == 0 ? Lay::LookAheadStart : WindowSize;
  for (int E = 0; E < Lay::WindowEnd; ++E) {
    const int64_t At = J + (E - Pos);
    if (At >= 0 && At < In.Avail) {
      T->Window[E] = *In.At(At);
    } else {
      // Before the source: never compared. After its end: the spaces of the
      // first fill.
      T->Window[E] = At < 0 ? 0 : WindowFill;
    }
  }
  // The positions of the dictionary before J that a search from J can reach.
  for (int P = Pos - static_cast<int>(std::min<int64_t>(J, WindowSize - 1)); P < Pos; ++P) Chains.Insert(P);
  Choice = NoResult;
  if (J >= ResultsFrom) {
    Chooser.ChooseFrom(Pos, Left(In));
  } else {
    Chains.Insert(Pos);
    Chooser.ChooseAfter(ResultsFrom - J);
  }
}

template <int Bits>
void TChainWindowedFinder<Bits>::Slide(const TSourceBytes& In) {
  uint8_t* const W = T->Window;
  std::memmove(W, W + WindowSize, Lay::LookAheadStart);
  const int64_t From = D + (Lay::LookAheadStart - WindowSize);  // data index of the look-ahead's first entry
  const int64_t Count = std::clamp<int64_t>(In.Avail - From, 0, WindowSize);
  if (Count > 0) std::memcpy(W + Lay::LookAheadStart, In.At(From), static_cast<size_t>(Count));
  // At the end of the source the entry after the last byte holds the 0 that
  // reading gives there; the entries after it keep their old bytes.
  if (Count < WindowSize) W[Lay::LookAheadStart + Count] = 0;
  Pos = WindowSize;
  Chooser.Chains().Slide();
}

template <int Bits>
void TChainWindowedFinder<Bits>::SaveTo(TSnapshot& Snap) const {
  using TFinder = TChainMatchFinder<Bits>;
  std::transform(T->Head, T->Head + Tab::HashSize, Snap.Head, [this](int32_t E) { return TFinder::Seen(E, Pos); });
  std::transform(T->Head3, T->Head3 + Tab::Hash3Size, Snap.Head3, [this](int32_t E) { return TFinder::Seen(E, Pos); });
  std::transform(T->Prev, T->Prev + WindowSize, Snap.Prev, [this](int32_t E) { return TFinder::Seen(E, Pos); });
}

template <int Bits>
bool TChainWindowedFinder<Bits>::SameAs(const TSnapshot& Snap) const {
  using TFinder = TChainMatchFinder<Bits>;
  auto Same = [this](int32_t Mine, int32_t Theirs) { return TFinder::Seen(Mine, Pos) == Theirs; };
  return std::equal(T->Head, T->Head + Tab::HashSize, Snap.Head, Same) &&
         std::equal(T->Head3, T->Head3 + Tab::Hash3Size, Snap.Head3, Same) &&
         std::equal(T->Prev, T->Prev + WindowSize, Snap.Prev, Same);
}

template class TChainWindowedFinder<Lh6.DictionaryBits>;
template class TChainWindowedFinder<Lh7.DictionaryBits>;

}  // namespace zarnel::lh5
