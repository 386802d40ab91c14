// Packed streams of -lh3- and -pm2- made by the tests from data of their own
// choice, so that zarnel and the peers that read these methods can be compared
// on more than the few archives the old tools left. Written from the format
// notes at the top of codec/Lh3Decode.cpp and codec/Pm2Decode.cpp: plain
// greedy matching, codes of equal-weight lengths, every table form the
// decoders know (sent and built-in position codes, single-symbol codes, new
// tables in the middle of a copy).
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/Pmarc.h"

namespace zarnel::test::older {

class TMsbBitWriter {
public:
  void Put(uint32_t Value, int N) {
    for (int I = N - 1; I >= 0; --I) {
      FByte = static_cast<uint8_t>(FByte << 1 | ((Value >> I) & 1));
      if (++FCount == 8) {
        FOut.push_back(FByte);
        FCount = 0;
        FByte = 0;
      }
    }
  }
  std::vector<uint8_t> Finish() {
    if (FCount > 0) Put(0, 8 - FCount);
    return FOut;
  }

private:
  std::vector<uint8_t> FOut;
  uint8_t FByte = 0;
  int FCount = 0;
};

// A complete code over N symbols with lengths K and K + 1.
inline std::vector<uint8_t> EqualWeightLengths(int N) {
  int K = 0;
  while ((2 << K) <= N) ++K;
  const int Short = (2 << K) - N;  // symbols of length K
  std::vector<uint8_t> L(static_cast<size_t>(N));
  for (int I = 0; I < N; ++I) L[static_cast<size_t>(I)] = static_cast<uint8_t>(I < Short ? K : K + 1);
  if (N == 1) L[0] = 1;
  return L;
}

// Canonical codes of the lengths: shorter first, then in symbol order.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& Lengths) {
  std::vector<uint32_t> Codes(Lengths.size());
  uint32_t Code = 0;
  for (int L = 1; L <= 32; ++L) {
    for (size_t S = 0; S < Lengths.size(); ++S) {
      if (Lengths[S] == L) Codes[S] = Code++;
    }
    Code <<= 1;
  }
  return Codes;
}

// The longest match of at least Min bytes at Pos, at most MaxLen long, whose
// distance (bytes back - 1) is at most MaxDistance; the window before the data
// holds spaces. Checks a few candidates only: the tests need variety, not ratio.
struct TMatch {
  unsigned Length = 0;
  unsigned Distance = 0;
};
inline TMatch FindMatch(const std::vector<uint8_t>& Data, size_t Pos, unsigned Min, unsigned MaxLen,
                        unsigned MaxDistance) {
  TMatch Best;
  const size_t Left = Data.size() - Pos;
  auto At = [&](int64_t I) -> uint8_t { return I < 0 ? 0x20 : Data[static_cast<size_t>(I)]; };
  for (unsigned D = 0; D <= MaxDistance; D = D < 64 ? D + 1 : D * 2 + 1) {
    unsigned L = 0;
    while (L < MaxLen && L < Left && At(static_cast<int64_t>(Pos) - D - 1 + L) == Data[Pos + L]) ++L;
    if (L >= Min && L > Best.Length) Best = {L, D};
  }
  return Best;
}

// -lh3-: blocks of BlockSymbols symbols; block K sends its position code when K
// is odd, takes the built-in one when even; a block that is all one byte value
// is sent with a single-symbol character code.
inline std::vector<uint8_t> Lh3Stream(const std::vector<uint8_t>& Data, unsigned BlockSymbols) {
  constexpr int CharSymbols = 286;
  struct TSymbol {
    unsigned Char;
    unsigned Extra;  // 8 bits after symbol 285
    unsigned Distance;
  };
  std::vector<TSymbol> Symbols;
  for (size_t P = 0; P < Data.size();) {
    const TMatch M = FindMatch(Data, P, 3, 287, 8191);
    if (M.Length == 0) {
      Symbols.push_back({Data[P], 0, 0});
      ++P;
      continue;
    }
    if (M.Length < 32) Symbols.push_back({M.Length + 253, 0, M.Distance});
    else Symbols.push_back({285, M.Length - 32, M.Distance});
    P += M.Length;
  }
  const std::vector<uint8_t> CharLen = EqualWeightLengths(CharSymbols);
  const std::vector<uint32_t> CharCode = CanonicalCodes(CharLen);
  std::vector<uint8_t> BuiltIn(128);
  for (int S = 0; S < 128; ++S) {
    const int Length = S == 0 ? 2 : S < 3 ? 4 : S < 6 ? 5 : S < 13 ? 6 : S < 31 ? 7 : S < 78 ? 8 : 9;
    BuiltIn[static_cast<size_t>(S)] = static_cast<uint8_t>(Length);
  }
  const std::vector<uint8_t> SentLen(128, 7);
  TMsbBitWriter W;
  for (size_t First = 0, Block = 0; First < Symbols.size(); First += BlockSymbols, ++Block) {
    const size_t End = std::min(Symbols.size(), First + BlockSymbols);
    bool OneByte = true;
    for (size_t I = First; I < End; ++I) OneByte = OneByte && Symbols[I].Char == Symbols[First].Char;
    W.Put(static_cast<uint32_t>(End - First) & 0xFFFF, 16);
    if (OneByte) {
      for (int I = 0; I < 3; ++I) W.Put(1 << 4 | 0, 5);
      W.Put(Symbols[First].Char, 9);
    } else {
      for (int S = 0; S < CharSymbols; ++S) W.Put(1u << 4 | (CharLen[static_cast<size_t>(S)] - 1u), 5);
    }
    const bool Sent = Block % 2 == 1;
    W.Put(Sent, 1);
    if (Sent) {
      for (int S = 0; S < 128; ++S) W.Put(SentLen[static_cast<size_t>(S)], 4);
    }
    const std::vector<uint8_t>& PosLen = Sent ? SentLen : BuiltIn;
    const std::vector<uint32_t> PosCode = CanonicalCodes(PosLen);
    for (size_t I = First; I < End; ++I) {
      const TSymbol& S = Symbols[I];
      if (!OneByte) W.Put(CharCode[S.Char], CharLen[S.Char]);
      if (S.Char == 285) W.Put(S.Extra, 8);
      if (S.Char >= 256) {
        W.Put(PosCode[S.Distance >> 6], PosLen[S.Distance >> 6]);
        W.Put(S.Distance & 63, 6);
      }
    }
  }
  return W.Finish();
}

// -pm2-: literals and copies of 2 to 256 bytes; a main code of 29 symbols
// (8 literal classes, copy codes 0 to 20), offset codes of equal weights; a
// new main code at the first point that allows one.
inline std::vector<uint8_t> Pm2Stream(const std::vector<uint8_t>& Data) {
  constexpr int MainSymbols = 29;
  static constexpr unsigned LiteralBase[] = {0, 8, 16, 32, 64, 96, 128, 192, 256};
  static constexpr unsigned LongBase[] = {17, 25, 33, 65, 129};
  static constexpr int LongBits[] = {3, 3, 5, 6, 7};
  TMsbBitWriter W;
  TRecentBytes Recent;
  std::vector<uint8_t> MainLen = EqualWeightLengths(MainSymbols);
  std::vector<uint32_t> MainCode = CanonicalCodes(MainLen);
  int OffsetSymbols = 5;
  std::vector<uint8_t> OffLen = EqualWeightLengths(OffsetSymbols);
  std::vector<uint32_t> OffCode = CanonicalCodes(OffLen);
  auto PutMain = [&] {
    // M = the shortest length, W = 2 bits, V = length - M + 1.
    const unsigned M = *std::min_element(MainLen.begin(), MainLen.end());
    W.Put(MainSymbols, 5);
    W.Put(M, 3);
    W.Put(2, 3);
    for (uint8_t L : MainLen) W.Put(L - M + 1, 2);
  };
  auto PutOffsets = [&](int K) {
    OffsetSymbols = K;
    OffLen = EqualWeightLengths(K);
    OffCode = CanonicalCodes(OffLen);
    for (uint8_t L : OffLen) W.Put(L, 3);
  };
  W.Put(0, 1);
  PutMain();
  PutOffsets(5);
  unsigned Until = 1024;
  int Stage = 1;
  size_t Written = 0;
  auto Wrote = [&](uint8_t B) {
    Recent.Promote(B);
    ++Written;
    if (Written == Data.size() || --Until != 0) return;
    switch (Stage) {
      case 1:
        PutOffsets(6);
        Until = 1024;
        break;
      case 2:
        PutOffsets(7);
        Until = 2048;
        break;
      case 3:
        W.Put(0, 1);
        PutOffsets(8);
        Until = 4096;
        break;
      case 4:
        // A new main code: the lengths reversed.
        W.Put(1, 1);
        std::reverse(MainLen.begin(), MainLen.end());
        MainCode = CanonicalCodes(MainLen);
        PutMain();
        PutOffsets(8);
        Until = 4096;
        break;
      default:
        W.Put(0, 1);
        Until = 4096;
        break;
    }
    if (Stage < 5) ++Stage;
  };
  while (Written < Data.size()) {
    // The farthest offset the current offset code can say.
    const unsigned MaxOffset = (1u << (OffsetSymbols - 1 + 5)) * 2 - 1;
    TMatch M = FindMatch(Data, Written, 2, 256, std::min(MaxOffset, 8191u));
    if (M.Length == 2 && M.Distance > 63) M = {};  // copy code 0 reaches 63 back only
    if (M.Length == 0) {
      const uint8_t B = Data[Written];
      const unsigned P = Recent.PositionOf(B);
      unsigned S = 0;
      while (LiteralBase[S + 1] <= P) ++S;
      W.Put(MainCode[S], MainLen[S]);
      W.Put(P - LiteralBase[S], S < 2 ? 3 : S == 2 ? 4 : S < 6 ? 5 : 6);
      Wrote(B);
      continue;
    }
    // The copy code C by the length (a 256-byte copy at offset 0 takes 20).
    unsigned C;
    const unsigned Length = M.Length;
    if (Length == 256 && M.Distance == 0) {
      C = 20;
    } else {
      C = Length - 2;
      if (Length > 16) {
        unsigned I = 0;
        while (I < 4 && LongBase[I + 1] <= Length) ++I;
        C = 15 + I;
      }
    }
    const unsigned Offset = M.Distance;
    W.Put(MainCode[8 + C], MainLen[8 + C]);
    if (C >= 15 && C < 20) W.Put(Length - LongBase[C - 15], LongBits[C - 15]);
    if (C == 0) {
      W.Put(Offset, 6);
    } else if (C < 20) {
      unsigned V = 0;
      while (V + 1 < static_cast<unsigned>(OffsetSymbols) && (1u << (V + 1 + 5)) <= Offset) ++V;
      W.Put(OffCode[V], OffLen[V]);
      if (V == 0) W.Put(Offset, 6);
      else W.Put(Offset - (1u << (V + 5)), static_cast<int>(V) + 5);
    }
    const size_t From = Written;
    for (unsigned K = 0; K < Length; ++K) {
      const int64_t I = static_cast<int64_t>(From + K) - Offset - 1;
      Wrote(I < 0 ? 0x20 : Data[static_cast<size_t>(I)]);
    }
  }
  return W.Finish();
}

}  // namespace zarnel::test::older
