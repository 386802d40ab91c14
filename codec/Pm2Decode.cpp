// The -pm2- decoder (PMARC2, MSX-DOS): LZ77 over an 8 KiB dictionary of spaces,
// with a small Huffman code for literals and copies and another for the
// length of a copy's offset, both sent again at fixed points of the output.
//
// The format. Bits are read most significant first. The first bit of the
// stream is not used. Codes are canonical (shorter codes first, codes of one
// length in symbol order, the 0 branch first); a code may leave some bit
// patterns unused, and data that reaches one is refused.
// - The main code: 5 bits N (symbols), 3 bits M (shortest length). M = 0: the
//   code is the single symbol N - 1 in no bits. Otherwise 3 bits W, then N
//   fields of W bits: 0 for an unused symbol, V for the length M + V - 1. The
//   offset code is needed when N >= 10, except for N = 29 with M = 0.
// - The offset code of K symbols (when needed, else nothing is read): K fields
//   of 3 bits, the lengths (0 unused); a single used symbol takes no bits.
// - When: at the start the main code and an offset code of 5; after the
//   1,024th byte an offset code of 6; after the 2,048th one of 7; after the
//   4,096th one bit, 1 meaning a new main code, then an offset code of 8; after
//   the 8,192nd and every 4,096 bytes after: one bit, 1 meaning a new main code
//   and a new offset code of 8. These come right after the byte that completes
//   the count, also in the middle of a copy.
// - A main symbol S below 8 is a literal: the position Base[S] + (Bits[S] bits)
//   in the recency list of byte values (TRecentBytes).
// - S of 8 or more is a copy, C = S - 8: first its length (C + 2 for C < 15;
//   then 17, 25, 33, 65 and 129 plus 3, 3, 5, 6 and 7 bits for C = 15 to 19;
//   256 for C = 20; C above 20 has no meaning), then its offset: 6 bits for
//   C = 0; for C from 1 to 19 an offset-code symbol V, 6 bits for V = 0, else
//   2^(V + 5) plus V + 5 bits; 0 for C = 20. The copy starts offset + 1 bytes
//   back.
// - Every byte written, copied ones included, enters the dictionary and moves to
//   the front of the recency list.
#include <array>
#include <cstring>
#include <memory>

#include "codec/MsbBitInput.h"
#include "codec/Pmarc.h"
#include "codec/RingDictionary.h"

namespace zarnel {

namespace {

[[noreturn]] void BadTable() {
  throw ELZHBadDecodeTable();
}

constexpr int MaxSymbols = 31;
constexpr int MaxLength = 32;
constexpr int LookupBits = 8;
constexpr uint16_t NotInLookup = 0xFFFF;

// A canonical code of up to 31 symbols, possibly incomplete: codes of up to
// LookupBits bits from one lookup, longer ones counted out length by length.
struct TSmallCode {
  bool Single = false;
  uint8_t Only = 0;
  uint8_t Counts[MaxLength + 1] = {};
  uint8_t Sorted[MaxSymbols] = {};
  uint16_t Lookup[1 << LookupBits];  // symbol | length << 8

  TSmallCode() { std::fill(std::begin(Lookup), std::end(Lookup), NotInLookup); }

  void MakeSingle(unsigned Symbol) {
    Single = true;
    Only = static_cast<uint8_t>(Symbol);
  }

  void Make(const uint8_t* Lengths, int N) {
    Single = false;
    std::fill(std::begin(Counts), std::end(Counts), uint8_t{0});
    for (int I = 0; I < N; ++I) {
      if (Lengths[I] > MaxLength) BadTable();
      ++Counts[Lengths[I]];
    }
    Counts[0] = 0;
    // Over-full codes cannot be decoded.
    uint64_t Space = 0;
    for (int L = 1; L <= MaxLength; ++L) Space += uint64_t{Counts[L]} << (MaxLength - L);
    if (Space > (uint64_t{1} << MaxLength)) BadTable();
    int Offsets[MaxLength + 2] = {};
    for (int L = 1; L <= MaxLength; ++L) Offsets[L + 1] = Offsets[L] + Counts[L];
    for (int I = 0; I < N; ++I) {
      if (Lengths[I] != 0) Sorted[Offsets[Lengths[I]]++] = static_cast<uint8_t>(I);
    }
    std::fill(std::begin(Lookup), std::end(Lookup), NotInLookup);
    uint32_t Code = 0;
    int Index = 0;
    for (int L = 1; L <= LookupBits; ++L) {
      for (int K = 0; K < Counts[L]; ++K, ++Index, ++Code) {
        const uint32_t First = Code << (LookupBits - L);
        const uint16_t Entry = static_cast<uint16_t>(Sorted[Index] | L << 8);
        std::fill(Lookup + First, Lookup + First + (1u << (LookupBits - L)), Entry);
      }
      Code <<= 1;
    }
  }

  inline unsigned Decode(TMsbBitInput& In) const {
    if (Single) return Only;
    const uint16_t Entry = Lookup[In.Peek(LookupBits)];
    if (Entry != NotInLookup) {
      In.Drop(Entry >> 8);
      return Entry & 0xFF;
    }
    const uint32_t Bits = In.Peek(MaxLength);
    uint32_t Code = 0;
    uint32_t First = 0;
    unsigned Index = 0;
    for (int L = 1; L <= MaxLength; ++L) {
      Code |= (Bits >> (MaxLength - L)) & 1;
      if (Code - First < Counts[L]) {
        In.Drop(L);
        return Sorted[Index + Code - First];
      }
      Index += Counts[L];
      First = (First + Counts[L]) << 1;
      Code <<= 1;
    }
    BadTable();  // a pattern the code leaves unused
  }
};

constexpr unsigned LiteralSymbols = 8;
constexpr uint8_t LiteralBase[LiteralSymbols] = {0, 8, 16, 32, 64, 96, 128, 192};
constexpr uint8_t LiteralBits[LiteralSymbols] = {3, 3, 4, 5, 5, 5, 6, 6};
constexpr unsigned ShortCopies = 15;  // C below this: length C + 2
constexpr uint16_t LongCopyBase[] = {17, 25, 33, 65, 129, 256};
constexpr uint8_t LongCopyBits[] = {3, 3, 5, 6, 7, 0};
constexpr unsigned LastCopy = 20;  // 256 bytes from offset 0

struct TPm2Decoder {
  TZarnelThreadSafety& State;
  TMsbBitInput In;
  TRingDictionary<8192> Dictionary{0x20};
  TRecentBytes Recent;
  TSmallCode Main;
  TSmallCode Offsets;
  bool NeedOffsets = false;
  int Stage = 0;
  unsigned UntilTables = 0;  // bytes to write before the next tables

  explicit TPm2Decoder(TZarnelThreadSafety& S) : State(S), In(S) {}

  void ReadMain() {
    const unsigned N = In.Get(5);
    const unsigned M = In.Get(3);
    NeedOffsets = N >= 10 && !(N == 29 && M == 0);
    if (M == 0) {
      if (N == 0) BadTable();
      Main.MakeSingle(N - 1);
      return;
    }
    const int W = static_cast<int>(In.Get(3));
    uint8_t Lengths[MaxSymbols];
    for (unsigned I = 0; I < N; ++I) {
      const unsigned V = In.Get(W);
      Lengths[I] = static_cast<uint8_t>(V == 0 ? 0 : M + V - 1);
    }
    Main.Make(Lengths, static_cast<int>(N));
  }

  void ReadOffsets(int K) {
    if (!NeedOffsets) return;
    uint8_t Lengths[8];
    int Used = 0;
    unsigned Last = 0;
    for (int I = 0; I < K; ++I) {
      Lengths[I] = static_cast<uint8_t>(In.Get(3));
      if (Lengths[I] != 0) {
        ++Used;
        Last = static_cast<unsigned>(I);
      }
    }
    if (Used == 1) Offsets.MakeSingle(Last);
    else Offsets.Make(Lengths, K);
  }

  void NextTables() {
    switch (Stage) {
      case 0:
        ReadMain();
        ReadOffsets(5);
        UntilTables = 1024;
        break;
      case 1:
        ReadOffsets(6);
        UntilTables = 1024;
        break;
      case 2:
        ReadOffsets(7);
        UntilTables = 2048;
        break;
      case 3:
        if (In.Bit()) ReadMain();
        ReadOffsets(8);
        UntilTables = 4096;
        break;
      default:
        if (In.Bit()) {
          ReadMain();
          ReadOffsets(8);
        }
        UntilTables = 4096;
        break;
    }
    if (Stage < 4) ++Stage;
  }

  // The tables after the last byte are not read: nothing uses them.
  inline void Put(uint8_t B, int64_t& Left) {
    Dictionary.Put(State, B);
    Recent.Promote(B);
    if (--Left > 0 && --UntilTables == 0) NextTables();
  }

  unsigned CopyLength(unsigned C) {
    if (C < ShortCopies) return C + 2;
    if (C > LastCopy) BadTable();
    return LongCopyBase[C - ShortCopies] + In.Get(LongCopyBits[C - ShortCopies]);
  }

  unsigned CopyOffset(unsigned C) {
    if (C == 0) return In.Get(6);
    if (C >= LastCopy) return 0;
    const unsigned V = Offsets.Decode(In);
    if (V == 0) return In.Get(6);
    const int Bits = static_cast<int>(V) + 5;
    return (1u << Bits) + In.Get(Bits);
  }

  void Run(int64_t Count) {
    In.Get(1);
    NextTables();
    int64_t Left = Count;
    while (Left > 0) {
      const unsigned S = Main.Decode(In);
      if (S < LiteralSymbols) {
        Put(Recent.At(LiteralBase[S] + In.Get(LiteralBits[S])), Left);
        continue;
      }
      const unsigned C = S - LiteralSymbols;
      const unsigned Length = CopyLength(C);
      unsigned From = Dictionary.From(CopyOffset(C));
      for (unsigned K = 0; K < Length && Left > 0; ++K, ++From) Put(Dictionary.At(From), Left);
    }
  }
};

}  // namespace

void Pm2Decode(TZarnelThreadSafety& State, int64_t Count) {
  if (Count <= 0) return;
  auto Decoder = std::make_unique<TPm2Decoder>(State);
  Decoder->Run(Count);
}

}  // namespace zarnel
