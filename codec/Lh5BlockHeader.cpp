// The block header of the -lh5- family: the three canonical Huffman codes
// (code lengths, chars, distance classes), read on the state's bit input, and
// the decode tables made from their lengths.
#include <algorithm>

#include "codec/Lh5.h"
#include "codec/Lh5DecodeInternal.h"

namespace zarnel {

using namespace lh5;

// The distance classes and their count width are the member's (FDistCodes,
// FDistCountBits).
void lh5::ReadBlockHeader(TZarnelThreadSafety& State) {
  State.FBlockLeft = TakeBits(State, 16);
  ReadAuxLengths(State, LenCodeCount, 5, 3);
  ReadCharLengths(State);
  ReadAuxLengths(State, State.FDistCodes, State.FDistCountBits, -1);
}

namespace {

// MakeDecodeTable over the symbols that have a code: Used holds them in
// increasing order (UsedCount of them), so that a code of a few dozen symbols
// out of 510 costs no walk over the others.
void MakeTableOf(TZarnelThreadSafety& State, int NChar, const uint8_t* Lengths, const uint16_t* Used, int UsedCount,
                 int TableBits, uint16_t* Table) {
  // 32-bit arithmetic, so that an over-full set of lengths whose sum is a
  // multiple of 65,536 is seen; it would fill past the table and the nodes.
  uint32_t Count[MaxCodeLength + 1] = {};
  for (int K = 0; K < UsedCount; ++K) {
    const unsigned L = Lengths[Used[K]];
    if (L > MaxCodeLength) BadTable();
    ++Count[L];
  }
  uint32_t Start[MaxCodeLength + 2];
  Start[1] = 0;
  for (int L = 1; L <= MaxCodeLength; ++L) Start[L + 1] = Start[L] + (Count[L] << (MaxCodeLength - L));
  if (Start[MaxCodeLength + 1] != 0 && Start[MaxCodeLength + 1] != (1u << MaxCodeLength)) BadTable();

  const int Shift = MaxCodeLength - TableBits;
  uint32_t Weight[MaxCodeLength + 1];
  for (int L = 1; L <= TableBits; ++L) {
    Start[L] >>= Shift;
    Weight[L] = 1u << (TableBits - L);
  }
  for (int L = TableBits + 1; L <= MaxCodeLength; ++L) Weight[L] = 1u << (MaxCodeLength - L);

  // Entries from I on receive the long codes' subtrees; a table that short codes
  // fill completely, or a code without symbols, leaves the table as it was.
  const uint32_t TableSize = 1u << TableBits;
  const uint32_t I = Start[TableBits + 1] >> Shift;
  if (I != 0 && I < TableSize) std::fill(Table + I, Table + TableSize, uint16_t{0});

  unsigned Avail = static_cast<unsigned>(NChar);
  for (int U = 0; U < UsedCount; ++U) {
    const int Ch = Used[U];
    const int L = Lengths[Ch];
    const uint32_t Next = Start[L] + Weight[L];
    if (L <= TableBits) {
      FillRange(Table + Start[L], Next - Start[L], static_cast<uint16_t>(Ch));
    } else {
      uint32_t K = Start[L];
      uint16_t* Slot = &Table[K >> Shift];
      K = (K << TableBits) & 0xFFFF;
      for (int N = L - TableBits; N > 0; --N) {
        if (*Slot == 0) {
          if (Avail >= static_cast<unsigned>(TreeNodeCount)) BadTable();
          State.FLeft[Avail] = 0;
          State.FRight[Avail] = 0;
          *Slot = static_cast<uint16_t>(Avail++);
        }
        Slot = (K & 0x8000) ? &State.FRight[*Slot] : &State.FLeft[*Slot];
        K = (K << 1) & 0xFFFF;
      }
      *Slot = static_cast<uint16_t>(Ch);
    }
    Start[L] = Next;
  }
}

}  // namespace

void MakeDecodeTable(TZarnelThreadSafety& State, int NChar, const uint8_t* Lengths, int TableBits, uint16_t* Table) {
  // No alphabet of the family (nor -lh3-'s) is larger than the char alphabet.
  uint16_t Used[CharCount];
  int UsedCount = 0;
  const int Symbols = std::min(NChar, CharCount);
  for (int Ch = 0; Ch < Symbols; ++Ch) {
    if (Lengths[Ch] != 0) Used[UsedCount++] = static_cast<uint16_t>(Ch);
  }
  MakeTableOf(State, NChar, Lengths, Used, UsedCount, TableBits, Table);
}

// The lengths are read on a copy of the bit input (TBitCopy), handed back
// before the table is made and before anything raised while reading goes on.
void ReadAuxLengths(TZarnelThreadSafety& State, int NN, int NBit, int Special) {
  constexpr int LengthSlots = static_cast<int>(sizeof State.FAuxLen);
  TBitCopy Bits;
  Bits.Load(State);
  try {
    const int N = static_cast<int>(Bits.Take(State, static_cast<unsigned>(NBit)));
    if (N == 0) {
      const auto S = static_cast<uint16_t>(Bits.Take(State, static_cast<unsigned>(NBit)));
      Bits.Store(State);
      std::fill(State.FAuxLen, State.FAuxLen + NN, uint8_t{0});
      std::fill(State.FAuxTable, State.FAuxTable + (1 << AuxTableBits), S);
      return;
    }
    if (N > LengthSlots) BadTable();
    int I = 0;
    while (I < N) {
      unsigned C = Bits.Buf() >> 13;
      if (C == 7) {
        // A run of 1 bits after the 7 adds to the length, ended by a 0 bit.
        for (unsigned Mask = 1u << 12; Mask != 0 && (Bits.Buf() & Mask); Mask >>= 1) ++C;
      }
      Bits.Drop(State, C < 7 ? 3 : C - 3);
      State.FAuxLen[I++] = static_cast<uint8_t>(C);
      if (I == Special) {
        int Z = static_cast<int>(Bits.Take(State, 2));
        while (Z-- > 0) State.FAuxLen[I++] = 0;
      }
    }
    while (I < NN) State.FAuxLen[I++] = 0;
  } catch (...) {
    Bits.Store(State);
    throw;
  }
  Bits.Store(State);
  MakeDecodeTable(State, NN, State.FAuxLen, AuxTableBits, State.FAuxTable);
}

void ReadCharLengths(TZarnelThreadSafety& State) {
  constexpr int LengthSlots = static_cast<int>(sizeof State.FCharLen);
  TBitCopy Bits;
  Bits.Load(State);
  uint16_t Used[CharCount];
  int UsedCount = 0;
  try {
    const int N = static_cast<int>(Bits.Take(State, 9));
    if (N == 0) {
      const auto S = static_cast<uint16_t>(Bits.Take(State, 9));
      Bits.Store(State);
      std::fill(State.FCharLen, State.FCharLen + CharCount, uint8_t{0});
      std::fill(State.FCharTable, State.FCharTable + (1 << CharTableBits), S);
      return;
    }
    // Every length of the alphabet ends up written, those not sent as 0: zero
    // first, then only the lengths above 0 are stored, and noted for the table.
    std::fill(State.FCharLen, State.FCharLen + CharCount, uint8_t{0});
    int I = 0;
    while (I < N) {
      unsigned C = State.FAuxTable[Bits.Buf() >> 8];
      if (C >= LenCodeCount) C = WalkTree(State, C, LenCodeCount, Bits.Buf(), 0x80);
      Bits.Drop(State, State.FAuxLen[C]);
      if (C <= 2) {
        const int Run = C == 0   ? 1
                        : C == 1 ? static_cast<int>(Bits.Take(State, 4)) + 3
                                 : static_cast<int>(Bits.Take(State, 9)) + 20;
        if (I + Run > LengthSlots) BadTable();                   // the zero run would pass the end of FCharLen
        if (I + Run > CharCount) State.FCharLen[CharCount] = 0;  // the slot beyond the alphabet
        I += Run;
      } else {
        State.FCharLen[I] = static_cast<uint8_t>(C - 2);
        if (I < CharCount) Used[UsedCount++] = static_cast<uint16_t>(I);
        ++I;
      }
    }
  } catch (...) {
    Bits.Store(State);
    throw;
  }
  Bits.Store(State);
  MakeTableOf(State, CharCount, State.FCharLen, Used, UsedCount, CharTableBits, State.FCharTable);
}

}  // namespace zarnel
