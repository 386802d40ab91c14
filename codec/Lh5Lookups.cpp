// The lookups of the -lh5- family's fast path: FCharLookup and FDistLookup,
// made from the block header's tables (their layout: codec/Lh5FastPath.h).
#include <algorithm>

#include "codec/Lh5FastPath.h"

namespace zarnel::lh5 {

void BuildDistLookup(TZarnelThreadSafety& State) {
  const unsigned Classes = static_cast<unsigned>(State.FDistCodes);
  for (unsigned I = 0; I < (1u << AuxTableBits); ++I) {
    const unsigned D = State.FAuxTable[I];
    if (D >= Classes) {
      State.FDistLookup[I] = DistTree | (63u << DistRestShift) | (static_cast<uint64_t>(D) << DistLengthShift);
      continue;
    }
    const uint32_t Extra = D > 1 ? D - 1 : 0;
    const uint32_t Length = std::min<uint32_t>(State.FAuxLen[D], 31);
    const uint32_t Total = Length + Extra;
    // The code's bits as the entry's index holds them (a code longer than the
    // table cannot stand here: it leads into the tree).
    const uint32_t Code = Length == 0 ? 0 : I >> ((AuxTableBits - Length) & 31);
    const uint32_t Low = (Total & 31) | ((63 - Total) << DistRestShift) | (Length << DistLengthShift) |
                         (Extra << DistExtraShift) | (D << DistClassShift);
    State.FDistLookup[I] = Low | (static_cast<uint64_t>(DistBase(D) - (Code << Extra)) << 32);
  }
}

// Whether every index of FAuxTable that begins with the same bits gives the
// same class for a code no longer than those bits: so when the lengths are a
// complete code, which rebuilt the table, or when the table holds one class
// throughout.
bool DistCodeIsSound(const TZarnelThreadSafety& State) {
  uint32_t Space = 0;
  const unsigned Classes = static_cast<unsigned>(State.FDistCodes);
  for (unsigned D = 0; D < Classes; ++D) {
    const unsigned L = State.FAuxLen[D];
    if (L > MaxCodeLength) return false;
    if (L != 0) Space += 1u << (MaxCodeLength - L);
  }
  if (Space == 1u << MaxCodeLength) return true;
  const uint16_t* const Table = State.FAuxTable;
  return std::all_of(Table, Table + (1u << AuxTableBits), [&](uint16_t V) { return V == Table[0]; });
}

// The match entries of char codes of length 12 - W: for each value K of the
// W bits that follow the code, the entry without the match's length, joined
// with the distance code that K begins with where that code lies in the W
// bits. Row has 1 << W places.
void MakeJoinedRow(const TZarnelThreadSafety& State, unsigned W, uint32_t* Row) {
  const unsigned L = CharTableBits - W;
  for (unsigned K = 0; K < (1u << W); ++K) {
    const unsigned Index = W >= AuxTableBits ? K >> (W - AuxTableBits) : K << (AuxTableBits - W);
    const uint64_t Dist = State.FDistLookup[Index];
    const unsigned Length = (Dist >> DistLengthShift) & 31;
    const unsigned Extra = (Dist >> DistExtraShift) & 31;
    const unsigned D = (Dist >> DistClassShift) & 31;
    const bool Joins = (Dist & DistTree) == 0 && Length <= W;
    Row[K] = Joins ? (L + Length + Extra) | CharMatch | ((L + Length) << CharCodesShift) |
                         ((63 - Extra) << CharRestShift) | (D << CharClassShift)
                   : L | CharMatch | CharSlow;
  }
}

void BuildLookups(TZarnelThreadSafety& State) {
  constexpr unsigned Entries = 1u << CharTableBits;
  BuildDistLookup(State);
  uint32_t Count[MaxCodeLength + 1] = {};
  uint32_t Space = 0;
  // Without branching on the lengths, which follow no pattern; lengths
  // above MaxCodeLength are not counted.
  for (int Ch = 0; Ch < CharCount; ++Ch) {
    const unsigned L = State.FCharLen[Ch];
    const unsigned Used = (L != 0) & (L <= MaxCodeLength);
    ++Count[Used ? L : 0];
    Space += Used << ((MaxCodeLength - L) & 31);
  }
  constexpr uint32_t TreeEntry = CharTableBits | CharMatch | CharSlow;
  if (Space != 1u << MaxCodeLength) {
    // No complete code (a single-symbol code, or damaged data that left the
    // table as it was): entry by entry from the table.
    for (unsigned I = 0; I < Entries; ++I) {
      const unsigned J = State.FCharTable[I];
      State.FCharLookup[I] = J < CharCount ? CharEntryOf(J, State.FCharLen[J]) : TreeEntry | (J << CharValueShift);
    }
  } else {
    // A complete code rebuilt the whole table: the short codes fill their
    // ranges in canonical order, the long codes' tree entries follow from the
    // table.
    // The symbols by code length (in symbol order within a length, as the
    // canonical code places them), so that each length fills ranges of one
    // size one after another. Bucket 0 takes the symbols that have no range.
    uint32_t Pos[CharTableBits + 2];
    Pos[0] = 0;
    Pos[1] = 0;
    for (int L = 1; L <= CharTableBits; ++L) Pos[L + 1] = Pos[L] + Count[L];
    Pos[0] = Pos[CharTableBits + 1];
    uint16_t Sorted[CharCount];
    for (int Ch = 0; Ch < CharCount; ++Ch) {
      const unsigned L = State.FCharLen[Ch];
      Sorted[Pos[L <= CharTableBits ? L : 0]++] = static_cast<uint16_t>(Ch);
    }
    // The rows of joined match entries, made for the code lengths that
    // matches have: row W at Rows + (1 << W).
    const bool Join = DistCodeIsSound(State);
    uint32_t Rows[Entries];
    uint32_t* Entry = State.FCharLookup;
    unsigned Sym = 0;
    for (unsigned L = 1; L <= CharTableBits; ++L) {
      const uint32_t Size = 1u << (CharTableBits - L);
      const unsigned End = Sym + Count[L];
      for (; Sym < End && Sorted[Sym] <= 255; ++Sym, Entry += Size) FillRange(Entry, Size, CharEntryOf(Sorted[Sym], L));
      if (Sym == End) continue;
      if (!Join) {
        for (; Sym < End; ++Sym, Entry += Size) FillRange(Entry, Size, CharEntryOf(Sorted[Sym], L));
        continue;
      }
      uint32_t* const Row = Rows + Size;
      MakeJoinedRow(State, CharTableBits - L, Row);
      for (; Sym < End; ++Sym, Entry += Size) {
        const uint32_t Length = static_cast<uint32_t>(Sorted[Sym] - LengthBase - 1) << CharLengthShift;
        for (uint32_t K = 0; K < Size; ++K) Entry[K] = Row[K] | Length;
      }
    }
    const auto LongFrom = static_cast<unsigned>(Entry - State.FCharLookup);
    for (unsigned I = LongFrom; I < Entries; ++I) {
      State.FCharLookup[I] = TreeEntry | (static_cast<uint32_t>(State.FCharTable[I]) << CharValueShift);
    }
  }
}

}  // namespace zarnel::lh5
