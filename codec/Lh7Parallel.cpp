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
  TWindowFeed<Bits>::FillAt(T->Window, In, J, Pos);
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
  TWindowFeed<Bits>::Slide(T->Window, In, D);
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
