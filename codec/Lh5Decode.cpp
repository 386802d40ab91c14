// The -lh5- decoder: block headers with the three canonical Huffman codes
// (code lengths, chars, distance classes), table-driven symbol decoding and the
// copy of matches out of the 8,192-byte dictionary. The other members of the
// family: -lh4- is read as -lh5-; -lh6- and -lh7- take the same paths with the
// member's distance classes over the state's large dictionary, -lhx- (1 MiB)
// the plain path there.
//
// The routines named in Lh5.h work on the state's bit input (FBitBuf, FBitByte,
// FBitCount) exactly as the stream format prescribes. Lh5Decode reads the
// symbols with the same bit arithmetic held in registers and writes straight
// into the output buffer; it hands everything back to the state before any
// block read, block write, block header and exit, so that bytes, progress,
// cancelling and the final state are those of the plain path.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "codec/Lh5.h"
#include "codec/Lh5DecodeInternal.h"

namespace zarnel {

using namespace lh5;

namespace {

[[noreturn]] void BadTable() { throw ELZHBadDecodeTable(); }

// std::fill for the table ranges of a code, which mostly hold a power of two
// entries: eight bytes a store where the range is a whole number of them.
template <typename T>
inline void FillRange(T* Dst, size_t N, T V) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);
  constexpr size_t PerWord = 8 / sizeof(T);
  if (N % PerWord != 0) {
    std::fill(Dst, Dst + N, V);
    return;
  }
  uint64_t W = V;
  W |= W << (8 * sizeof(T));
  if constexpr (sizeof(T) == 2) W |= W << 32;
  for (size_t I = 0; I < N; I += PerWord) std::memcpy(Dst + I, &W, 8);
}

// Follows the tree from node J with the bits of Bits16 from Mask downward until
// a symbol below Limit is reached. A sound code never needs more bits than
// there are; running out means that the table and the nodes do not belong
// together (damaged input), which would otherwise loop for ever.
inline unsigned WalkTree(const TZarnelThreadSafety& State, unsigned J, unsigned Limit, unsigned Bits16,
                         unsigned Mask) {
  while (J >= Limit) {
    if (Mask == 0) BadTable();
    J = (Bits16 & Mask) ? State.FRight[J] : State.FLeft[J];
    Mask >>= 1;
  }
  return J;
}

// DropBits and TakeBits for the block headers, whose codes mostly take bits
// already in FBitByte: that case in line, the rest by DropBits.
inline void DropFew(TZarnelThreadSafety& State, int N) {
  if (N > State.FBitCount) {
    DropBits(State, N);
  } else if (N > 0) {
    State.FBitCount = static_cast<uint8_t>(State.FBitCount - N);
    State.FBitBuf = static_cast<uint16_t>((State.FBitBuf << N) + (State.FBitByte >> (8 - N)));
    State.FBitByte = static_cast<uint8_t>(State.FBitByte << N);
  }
}

inline uint16_t TakeFew(TZarnelThreadSafety& State, int N) {
  const uint16_t V = N <= 0 ? 0 : static_cast<uint16_t>(State.FBitBuf >> (16 - N));
  DropFew(State, N);
  return V;
}

// The distance classes and their count width are the member's (FDistCodes,
// FDistCountBits).
void ReadBlockHeader(TZarnelThreadSafety& State) {
  State.FBlockLeft = TakeBits(State, 16);
  ReadAuxLengths(State, LenCodeCount, 5, 3);
  ReadCharLengths(State);
  ReadAuxLengths(State, State.FDistCodes, State.FDistCountBits, -1);
}

// Returns the dictionary of the member: FWindow up to 8 KiB, else the state's
// large dictionary, which holds 16 bytes more for the fast path's copies (as
// FWindow does).
uint8_t* StartDecoder(TZarnelThreadSafety& State, const TVariant& Variant) {
  State.FDistCodes = Variant.DistCodeCount;
  State.FDistCountBits = Variant.DistCountBits;
  StartBits(State, false);
  State.FPastEnd = 0;
  DropBits(State, 16);
  uint8_t* Dictionary = State.FWindow;
  const size_t Size = static_cast<size_t>(std::max(Variant.DictionarySize(), DictionarySize));
  if (Size > static_cast<size_t>(DictionarySize)) {
    if (State.FLargeDictionary.size() < Size + 16) State.FLargeDictionary.resize(Size + 16);
    Dictionary = State.FLargeDictionary.data();
  }
  std::memset(Dictionary, InitialByte, Size);
  return Dictionary;
}

// Dictionary holds Mask + 1 bytes.
void PlainLoop(TZarnelThreadSafety& State, int64_t OriginalSize, uint8_t* Dictionary, unsigned Mask) {
  int64_t Count = 0;
  unsigned Loc = 0;
  while (Count < OriginalSize) {
    const unsigned S = ReadCharSymbol(State);
    if (S <= 255) {
      Dictionary[Loc] = static_cast<uint8_t>(S);
      State.WriteByte(static_cast<uint8_t>(S));
      Loc = (Loc + 1) & Mask;
      ++Count;
    } else {
      const unsigned Len = S - LengthBase;
      const unsigned P = ReadDistance(State);
      const unsigned Src = (Loc - P - 1) & Mask;
      Count += Len;
      for (unsigned K = 0; K < Len; ++K) {
        const uint8_t B = Dictionary[(Src + K) & Mask];
        Dictionary[Loc] = B;
        State.WriteByte(B);
        Loc = (Loc + 1) & Mask;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The fast path.
//
// Bit input: Buf holds the next Cnt bits of the stream from its top bit down
// (16 <= Cnt <= 64 between symbols), refilled eight bytes at a time from the
// bytes that the last block read put into FInBuffer. Bytes taken ahead of the
// plain path stay invisible: the state's FBitBuf, FBitByte, FBitCount, FInPos,
// FInCrc and FKeyIndex are worked out from Buf and Cnt whenever it is handed
// back, and the next block read happens at the moment the plain path would do
// it, when fewer than 16 bits are left and the buffered bytes are used up. After
// the end of the packed data zero bytes follow, as there.
//
// Output: byte number t of the entry goes to FOutBuffer[t mod 8192]; its place
// in the circular dictionary of D bytes (8,192, 32 or 64 KiB) is t mod D, and
// the entry starts with an empty buffer written out in blocks of 8,192. So the
// block being made stands in FOutBuffer below OutLen, and belongs at Slot =
// (t - OutLen) mod D of the dictionary, where the older bytes stand (earlier
// blocks, or the initial spaces; from Slot + OutLen on, those D bytes back).
// The dictionary is brought up to date from FOutBuffer whenever the state is
// handed back, and Slot moves on by a block at every block write. For -lh5-
// the dictionary is FWindow and Slot stays 0. The allowance FOutRoom is
// checked once: the path is taken only when it cannot run out.
//
// The state is handed back completely before every call that can report
// progress, write, or raise, so that an exception finds it as the plain path
// would leave it (apart from the bit input in the middle of a block read).

// Everything the loop keeps in registers. Passed to the helpers by value, never
// by address, so that it can stay there across the byte stores.
struct TRegs {
  uint64_t Buf;
  int Cnt;
  const uint8_t* Base;     // FInBuffer
  const uint8_t* Ptr;      // next buffered byte not yet in Buf
  const uint8_t* End;      // end of the bytes that may be taken without a block read
  const uint8_t* CrcFrom;  // FInCrc covers the bytes below this
  unsigned Ki;             // key index after the bytes in Buf
  bool AtEnd;              // the packed data has ended
  int32_t PastEnd;         // FPastEnd: zero bytes taken in after the end
  uint8_t* Out;            // FOutBuffer
  uint8_t* Window;         // the dictionary: FWindow, or FLargeDictionary
  uint32_t Slot;           // where the bytes of Out belong in Window
  uint32_t WindowMask;     // Window holds WindowMask + 1 bytes
  uint32_t OutLen;         // FOutLen
  uint32_t OutSyncFrom;    // the output counters cover the bytes below this
  uint16_t BlockLeft;
};

TRegs LoadInput(const TZarnelThreadSafety& State, TRegs R) {
  R.Base = State.FInBuffer.data();
  const int32_t Pos = std::max(State.FInPos, 0);
  const int32_t Count = std::min<int32_t>(State.FInCount, static_cast<int32_t>(State.FInBuffer.size()));
  R.Ptr = R.Base + Pos;
  // FInPos 0 means that nothing is buffered; after the end nothing is read again.
  R.AtEnd = State.FEndOfInput;
  R.End = (R.AtEnd || Pos == 0 || Count <= Pos) ? R.Ptr : R.Base + Count;
  R.CrcFrom = R.Ptr;
  R.Ki = static_cast<unsigned>(State.FKeyIndex) & 3;
  return R;
}

TRegs LoadBits(const TZarnelThreadSafety& State, TRegs R) {
  const unsigned Count = std::min<unsigned>(State.FBitCount, 8);
  const unsigned Byte = State.FBitByte & (0xFF00u >> Count);  // only the bits not yet used
  R.Buf = (static_cast<uint64_t>(State.FBitBuf) << 48) | (static_cast<uint64_t>(Byte) << 40);
  R.Cnt = 16 + static_cast<int>(Count);
  R.BlockLeft = State.FBlockLeft;
  R.PastEnd = State.FPastEnd;
  return R;
}

// Hands the input back: whole bytes beyond the 16 + FBitCount bits that the
// plain path would hold are taken as not yet read. With Bits false (in the
// middle of a block read) the bit fields are left alone.
TRegs StoreInput(TZarnelThreadSafety& State, TRegs R, bool Bits) {
  if (!R.AtEnd) {
    const int Ahead = R.Cnt >= 16 ? (R.Cnt - 16) >> 3 : 0;
    const uint8_t* Pos = R.Ptr - Ahead;
    if (Pos > R.CrcFrom) State.FInCrc = Crc16Block(State.FInCrc, R.CrcFrom, static_cast<size_t>(Pos - R.CrcFrom));
    R.CrcFrom = Pos;
    State.FInPos = static_cast<int32_t>(Pos - R.Base);
    if (State.FDescramble) State.FKeyIndex = static_cast<int16_t>((R.Ki - static_cast<unsigned>(Ahead)) & 3);
  }
  if (Bits) {
    const int Count = (R.Cnt - 16) & 7;
    State.FBitBuf = static_cast<uint16_t>(R.Buf >> 48);
    State.FBitCount = static_cast<uint8_t>(Count);
    State.FBitByte = static_cast<uint8_t>((R.Buf >> 40) & (0xFF00u >> Count));
    State.FBlockLeft = R.BlockLeft;
    State.FPastEnd = R.PastEnd;
  }
  return R;
}

// Brings FOutCrc, FOutSum, FOutCount, FOutRoom, FOutLen and the dictionary up
// to R.
TRegs StoreOutput(TZarnelThreadSafety& State, TRegs R) {
  const uint8_t* P = R.Out + R.OutSyncFrom;
  const size_t N = R.OutLen - R.OutSyncFrom;
  State.FOutCrc = Crc16Block(State.FOutCrc, P, N, State.FOutSum);
  State.FOutCount += static_cast<int64_t>(N);
  State.FOutRoom -= static_cast<int64_t>(N);
  State.FOutLen = static_cast<int32_t>(R.OutLen);
  std::memcpy(R.Window + R.Slot, R.Out, R.OutLen);
  R.OutSyncFrom = R.OutLen;
  return R;
}

TRegs StoreAll(TZarnelThreadSafety& State, TRegs R) { return StoreOutput(State, StoreInput(State, R, true)); }

// After the end of the packed data: zero bytes, one at a time up to 16 bits, as
// DropBits takes them, each counted in PastEnd. (Buf holds no more than the
// plain path from here on, so its FPastEnd is PastEnd.)
TRegs SupplyZeros(TRegs R) {
  R.AtEnd = true;
  while (R.Cnt < 16) {
    R.Cnt += 8;
    ++R.PastEnd;
  }
  return R;
}

// Takes single bytes while fewer than eight are buffered; when they are used up
// and fewer than 16 bits are left, reads the next block as the plain path would
// at this moment; after the end, supplies zero bytes. The caller refuses the
// entry when PastEnd passes PastEndBytes, once its drop is complete.
[[gnu::noinline]] TRegs RefillSlowly(TZarnelThreadSafety& State, TRegs R, bool Descramble) {
  for (;;) {
    while (R.Cnt < 56 && R.Ptr < R.End) {
      uint8_t B = *R.Ptr++;
      if (Descramble) {
        B ^= State.FKey[R.Ki];
        R.Ki = (R.Ki + 1) & 3;
      }
      R.Buf |= static_cast<uint64_t>(B) << (56 - R.Cnt);
      R.Cnt += 8;
    }
    if (R.Cnt >= 16) return R;
    if (R.AtEnd || State.FEndOfInput) return SupplyZeros(R);
    R = StoreOutput(State, StoreInput(State, R, false));
    const uint8_t B = State.ReadByte();  // the block read, with progress and cancelling
    R = LoadInput(State, R);
    R.Buf |= static_cast<uint64_t>(B) << (56 - R.Cnt);
    R.Cnt += 8;
    if (R.AtEnd) {
      ++R.PastEnd;  // the block read found the end: B is the first zero byte
      return SupplyZeros(R);
    }
  }
}

// The lookups of the fast path, rebuilt from FCharTable and FAuxTable after
// every block header (the code lengths may change while a table stays).
//
// FDistLookup for a distance class D (of the member's FDistCodes): bits 0-4
// the code length with the extra bits, 8-13 63 minus that, 16-20 the code
// length, 21-25 the extra bits, 26-30 D; bits 32-63 the distance value + 1
// minus the code's bits shifted above the extra bits, so that adding the top
// bits 0-4 says of the bits makes the distance. For an entry leading into the
// tree: DistTree, 63 in bits 8-13 and the node in bits 16-31, so that the
// distance it makes is 0, which no match has.
//
// FCharLookup: bits 0-5 the bits that the entry takes; bit 6 set for a match
// or the tree; bit 7 (CharSlow) for an entry that needs a second step: the
// tree (its node in bits 16-31), or a match whose distance code does not lie
// in the entry's twelve bits (bits 16-31 zero; bits 0-5 then take the char
// code alone); bits 8-15 a match's length - 1 (0 for a literal); bits 16-23 a
// literal's byte. A match whose distance code lies in the twelve bits is
// joined with it (the entry takes the code, the distance code and its extra
// bits): bits 16-20 the two codes' length, 21-26 63 minus the extra bits,
// 27-31 the distance class.
constexpr uint32_t CharMatch = 1u << 6;
constexpr uint32_t CharSlow = 1u << 7;
constexpr unsigned CharLengthShift = 8;
constexpr unsigned CharValueShift = 16;
constexpr unsigned CharCodesShift = 16;
constexpr unsigned CharRestShift = 21;
constexpr unsigned CharClassShift = 27;
constexpr unsigned DistRestShift = 8;
constexpr unsigned DistLengthShift = 16;
constexpr unsigned DistExtraShift = 21;
constexpr unsigned DistClassShift = 26;
constexpr uint64_t DistTree = 1u << 5;
constexpr int MaxDistCodes = Lh7.DistCodeCount;
static_assert(MaxDistCodes < 32 && AuxTableBits + MaxDistCodes - 2 < 32);
// Where a literal's byte stands in the memory of its entry.
constexpr size_t CharByteOffset = std::endian::native == std::endian::little ? 2 : 1;
static_assert(sizeof(TZarnelThreadSafety::FCharLookup) >= (4096 + 4) * sizeof(uint32_t));

constexpr uint32_t CharEntryOf(unsigned Symbol, unsigned Bits) {
  if (Symbol <= 255) return Bits | (Symbol << CharValueShift);
  return Bits | CharMatch | CharSlow | ((Symbol - LengthBase - 1) << CharLengthShift);
}

constexpr bool IsTreeEntry(uint32_t Entry) { return (Entry & CharSlow) && (Entry >> CharValueShift) != 0; }

// The symbol of an entry that does not lead into the tree.
constexpr unsigned CharSymbolOf(uint32_t Entry) {
  if (Entry & CharMatch) return LengthBase + 1 + ((Entry >> CharLengthShift) & 0xFF);
  return (Entry >> CharValueShift) & 0xFF;
}

// The distance value + 1 of class D without its extra bits.
constexpr uint32_t DistBase(unsigned D) { return 1 + ((1u << D) >> 1); }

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

// The block header, read by the routines on the state's own bit input.
[[gnu::noinline]] TRegs ReadHeaderOf(TZarnelThreadSafety& State, TRegs R) {
  R = StoreAll(State, R);
  ReadBlockHeader(State);
  BuildLookups(State);
  return LoadBits(State, LoadInput(State, R));
}

// Writes the full output buffer when the next byte, Next, arrives, as WriteByte
// does: the allowance is taken for that byte before the block goes out. When
// the write raises (cancelled, or a write error), Next already stands in the
// dictionary, where the plain path puts it before WriteByte.
[[gnu::noinline]] TRegs WriteFullBlock(TZarnelThreadSafety& State, TRegs R, uint8_t Next) {
  R = StoreAll(State, R);
  const uint32_t NextSlot = (R.Slot + DictionarySize) & R.WindowMask;
  --State.FOutRoom;
  try {
    State.FlushOutBlock();
  } catch (...) {
    R.Window[NextSlot] = Next;
    throw;
  }
  ++State.FOutRoom;
  R.Slot = NextSlot;
  R.OutLen = 0;
  R.OutSyncFrom = 0;
  return R;
}

[[gnu::noinline, noreturn]] void RefuseWalk(TZarnelThreadSafety& State, TRegs R) {
  StoreAll(State, R);
  BadTable();
}

[[gnu::noinline, noreturn]] void RefusePastEnd(TZarnelThreadSafety& State, TRegs R) {
  StoreAll(State, R);
  PackedDataEnded();
}

// Copies N bytes from Dist (8 or more) back, eight at a time: safe because each
// group of eight lies wholly behind the bytes being written. Up to seven bytes
// past N are written too; they lie beyond the output and are overwritten later.
inline void CopyForward8(uint8_t* Dst, unsigned Dist, unsigned N) {
  const uint8_t* Src = Dst - Dist;
  uint8_t* const Stop = Dst + N;
  do {
    uint64_t W;
    std::memcpy(&W, Src, 8);
    std::memcpy(Dst, &W, 8);
    Src += 8;
    Dst += 8;
    // Hides the loop from the compiler's memmove idiom (rep movsq), which is
    // slow for the short copies that matches mostly are.
    asm("" : "+r"(Dst));
  } while (Dst < Stop);
}

// Bytes a match copy may write past its end (see CopyMatch, CopyMatch16).
constexpr uint32_t CopyOverrun = 16;
constexpr unsigned CopyWord = 8;

// Copies N bytes eight at a time from Src, which lies in another array or
// eight or more bytes behind Dst (so that each group of eight is complete
// before it is read). Most matches are at most 16 bytes long: those take two
// steps and no loop. Reads and writes up to 15 bytes more.
static_assert(sizeof(TLh5Tables::FWindow) >= DictionarySize + 16);
inline void CopyMatch(uint8_t* Dst, const uint8_t* Src, unsigned N) {
  uint64_t W;
  std::memcpy(&W, Src, 8);
  std::memcpy(Dst, &W, 8);
  std::memcpy(&W, Src + 8, 8);
  std::memcpy(Dst + 8, &W, 8);
  if (N <= 16) return;
  uint8_t* const Stop = Dst + N;
  Src += 16;
  Dst += 16;
  do {
    std::memcpy(&W, Src, 8);
    std::memcpy(Dst, &W, 8);
    Src += 8;
    Dst += 8;
    asm("" : "+r"(Dst));
  } while (Dst < Stop);
}

// The same sixteen bytes at a time, for a source that lies in another array or
// sixteen or more bytes behind Dst: one load and one store for most matches.
inline void CopyMatch16(uint8_t* Dst, const uint8_t* Src, unsigned N) {
  uint8_t* const Stop = Dst + N;
  do {
    uint8_t W[16];
    std::memcpy(W, Src, 16);
    std::memcpy(Dst, W, 16);
    Src += 16;
    Dst += 16;
    asm("" : "+r"(Dst));
  } while (Dst < Stop);
}

// Repeats the bytes Dist back; they may overlap the bytes being produced.
inline void CopyWithin(uint8_t* Dst, unsigned Dist, unsigned N, const uint8_t* End) {
  const uint8_t* Src = Dst - Dist;
  if (Dist >= 8 && Dst + N + 8 <= End) {
    CopyForward8(Dst, Dist, N);
  } else if (Dist == 1) {
    std::memset(Dst, *Src, N);
  } else {
    for (unsigned K = 0; K < N; ++K) Dst[K] = Src[K];
  }
}

// The tree walk below a table entry; returns NoSymbol when the bits run out.
constexpr unsigned NoSymbol = 0xFFFF;
inline unsigned Walk(const TZarnelThreadSafety& State, unsigned J, unsigned Limit, unsigned Bits16) {
  for (unsigned Mask = 0x8000; J >= Limit; Mask >>= 1) {
    if (Mask == 0) return NoSymbol;
    J = (Bits16 & Mask) ? State.FRight[J] : State.FLeft[J];
  }
  return J;
}

// Eight key bytes as they meet eight packed bytes loaded from memory, the first
// meeting key byte Ki.
uint64_t KeyWord(const TZarnelThreadSafety& State, unsigned Ki) {
  uint8_t Bytes[8];
  for (unsigned J = 0; J < 8; ++J) Bytes[J] = State.FKey[(Ki + J) & 3];
  uint64_t W;
  std::memcpy(&W, Bytes, 8);
  return W;
}

// Eight bytes loaded from memory as one number, the first byte in the top bits.
inline uint64_t LoadStreamOrder(uint64_t W) {
  if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(W);
  return W;
}

// The bit input and output of the stretch loop, and the symbols it may still
// take (Left: for RunStretch, those left in the block).
struct TRun {
  uint64_t Buf;
  const uint8_t* Ptr;
  unsigned Cnt;
  uint32_t OutLen;
  uint32_t Left;
  unsigned Ki;
};

// Takes up to R.Left (at least 1) symbols without a check of their own (see
// RunStretch); returns with Left 0, or at the symbol it leaves to the careful
// loop. Its own function, with as few values as possible, so that they all
// stay in registers.
//
// One lookup gives a literal or a match with its distance code (see
// FCharLookup), so that the chain from one symbol to the next is a lookup and
// a shift: the refill, the distance and the copy lie beside it. A literal
// takes the same steps as a match, without branching on which it is (the one
// thing here that no predictor foresees): it is a copy of length 1 whose
// source is its own byte in its lookup entry.
template <bool Descramble, bool Large>
[[gnu::noinline]] TRun RunSymbols(TRun Run, const TZarnelThreadSafety& State, uint8_t* const Out,
                                  const uint8_t* const Window, const uint32_t Slot, const uint32_t WindowMask,
                                  const uint32_t OutCap, const uint64_t* KeyWords) {
  const uint32_t* const CharLookup = State.FCharLookup;
  const uint64_t* const DistLookup = State.FDistLookup;
  const uint32_t WindowSize = WindowMask + 1;
  uint64_t Buf = Run.Buf;
  unsigned Cnt = Run.Cnt;
  const uint8_t* Ptr = Run.Ptr;
  uint32_t OutLen = Run.OutLen;
  uint32_t Left = Run.Left;
  unsigned Ki = Run.Ki;
  do {
    // Buf holds 12 or more bits here: enough for the lookup, which goes
    // ahead of the refill to 56 or more.
    const uint32_t* const EntryAt = CharLookup + (Buf >> (64 - CharTableBits));
    const uint32_t CharEntry = *EntryAt;
    uint64_t In;
    std::memcpy(&In, Ptr, 8);
    if constexpr (Descramble) In ^= KeyWords[Ki];
    Buf |= LoadStreamOrder(In) >> (Cnt & 63);
    const unsigned Bytes = (63 - Cnt) >> 3;
    Ptr += Bytes;
    Cnt |= 56;
    if constexpr (Descramble) Ki = (Ki + Bytes) & 3;

    unsigned Bits = CharEntry & 63;
    const unsigned Len = ((CharEntry >> CharLengthShift) & 0xFF) + 1;
    const bool IsMatch = (CharEntry & CharMatch) != 0;
    unsigned Dist;
    if (CharEntry & CharSlow) [[unlikely]] {
      if (CharEntry >> CharValueShift) break;  // the tree
      // The distance code after the char code, from its own lookup (a tree
      // entry there makes 0, refused below).
      const uint64_t AfterChar = Buf << Bits;
      const uint64_t Entry = DistLookup[AfterChar >> (64 - AuxTableBits)];
      Dist = static_cast<uint32_t>(Entry >> 32) +
             static_cast<uint32_t>((AfterChar >> 1) >> ((Entry >> DistRestShift) & 63));
      Bits += Entry & 31;
    } else {
      const unsigned Codes = (CharEntry >> CharCodesShift) & 31;
      const unsigned Rest = (CharEntry >> CharRestShift) & 63;
      Dist = DistBase(CharEntry >> CharClassShift) + static_cast<unsigned>(((Buf << Codes) >> 1) >> Rest);
      // A literal's distance: none that any check below stops at.
      Dist = IsMatch ? Dist : ~0u;
    }
    // A match's source: eight or more bytes back in this block, or wholly in
    // the earlier ones without wrapping round the end of Window. For FWindow,
    // which holds the 8,192 bytes before the block in order, that is the
    // bytes Dist back from the end of Window, and From + Len <= 8,192 follows
    // from Dist >= OutLen + Len.
    const uint8_t* MatchSrc;
    bool BadMatch;
    if constexpr (Large) {
      const bool InBlock = Dist <= OutLen;
      const unsigned From = (Slot + OutLen - Dist) & WindowMask;
      MatchSrc = InBlock ? Out + OutLen - Dist : Window + From;
      const unsigned Least = InBlock ? CopyWord : OutLen + Len;
      BadMatch = IsMatch & ((Dist < Least) | (!InBlock & (From + Len > WindowSize)));
    } else {
      const auto Back = static_cast<intptr_t>(OutLen) - static_cast<intptr_t>(Dist);
      MatchSrc = (Back >= 0 ? Out : Window + WindowSize) + Back;
      // Less than eight back, or partly in this block and partly before it
      // (OutLen <= Dist < OutLen + Len; never so for a literal's distance).
      BadMatch = (Dist < CopyWord) | (Dist - OutLen < Len);
    }
    if (BadMatch | (OutLen + Len > OutCap)) [[unlikely]] break;
    const uint8_t* const Src = IsMatch ? MatchSrc : reinterpret_cast<const uint8_t*>(EntryAt) + CharByteOffset;
    Buf <<= Bits;
    Cnt -= Bits;
    uint8_t W[16];
    std::memcpy(W, Src, 16);
    std::memcpy(Out + OutLen, W, 16);
    // Longer matches, and those from less than 16 bytes back (in this block,
    // their second eight bytes are made by the first).
    if ((Len > 16) | (Dist < 16)) [[unlikely]] {
      if (Dist < 16) CopyMatch(Out + OutLen, Src, Len);
      else CopyMatch16(Out + OutLen + 16, Src + 16, Len - 16);
    }
    OutLen += Len;
  } while (--Left != 0);
  return TRun{Buf, Ptr, Cnt, OutLen, Left, Ki};
}

#if defined(__x86_64__) && defined(__GNUC__)
// RunSymbols<false, false> for x86-64 processors with BMI2 (shifts by any
// register, ANDN): the same steps, written out because the compiler turns
// the choice between a literal and a match back into a branch, and keeps the
// bit buffer on the stack. Cnt is kept modulo 64 in here (only its low six
// bits are used).
const bool HasBmi2 = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#endif
std::atomic<bool> PortableLoopOnly{false};
#if defined(__x86_64__) && defined(__GNUC__)

#define ZARNEL_LH5_SYMBOL_START \
      /* A: the entry's address; E: the entry; the refill. */ \
      "1:\n\t" \
      "movq %[Buf], %[X]\n\t" \
      "shrq $52, %[X]\n\t" \
      "movq %[CharL], %[A]\n\t" \
      "leaq (%[A],%[X],4), %[A]\n\t" \
      "movl (%[A]), %k[E]\n\t" \
      "movq (%[Ptr]), %[X]\n\t" \
      "bswapq %[X]\n\t" \
      "shrxq %[Cnt], %[X], %[X]\n\t" \
      "orq %[X], %[Buf]\n\t" \
      "movl %k[Cnt], %k[X]\n\t" \
      "notl %k[X]\n\t" \
      "andl $63, %k[X]\n\t" \
      "shrl $3, %k[X]\n\t" \
      "addq %[X], %[Ptr]\n\t" \
      "orl $56, %k[Cnt]\n\t" \
      /* Y: the length; Z: the distance of a joined entry, all ones for a */ \
      /* literal. */ \
      "movl %k[E], %k[Y]\n\t" \
      "shrl $8, %k[Y]\n\t" \
      "andl $255, %k[Y]\n\t" \
      "incl %k[Y]\n\t" \
      "testl $0x80, %k[E]\n\t" \
      "jnz 7f\n\t" \
      "movl %k[E], %k[X]\n\t" \
      "shrl $16, %k[X]\n\t" \
      "andl $31, %k[X]\n\t" \
      "shlxq %[X], %[Buf], %[Z]\n\t" \
      "shrq $1, %[Z]\n\t" \
      "movl %k[E], %k[X]\n\t" \
      "shrl $21, %k[X]\n\t" \
      "shrxq %[X], %[Z], %[Z]\n\t" \
      "movl %k[E], %k[X]\n\t" \
      "shrl $27, %k[X]\n\t" \
      "movl $1, %k[N]\n\t" \
      "shlxl %k[X], %k[N], %k[N]\n\t" \
      "shrl $1, %k[N]\n\t" \
      "incl %k[N]\n\t" \
      "addl %k[N], %k[Z]\n\t" \
      "movl $-1, %k[X]\n\t" \
      "testl $0x40, %k[E]\n\t" \
      "cmovzl %k[X], %k[Z]\n\t" \
      /* Left to the careful loop: no room, less than eight back, partly in */ \
      /* this block and partly before it (OutLen <= Dist < OutLen + Len). */ \
      "3:\n\t" \
      "leal (%q[OutLen],%q[Y]), %k[X]\n\t" \
      "cmpl %[OutCap], %k[X]\n\t" \
      "ja 9f\n\t" \
      "cmpl $8, %k[Z]\n\t" \
      "jb 9f\n\t" \
      "movl %k[Z], %k[X]\n\t" \
      "subl %k[OutLen], %k[X]\n\t" \
      "cmpl %k[Y], %k[X]\n\t" \
      "jb 9f\n\t"

/* The source of the 8 KiB dictionary, which holds the bytes before the block in order. */
#define ZARNEL_LH5_SOURCE_IN_ORDER \
      /* A: the source, the literal's byte in its entry or the match's bytes, */ \
      /* in this block or (Back below 0) at the end of Window. */ \
      "movq %[OutLen], %[X]\n\t" \
      "subq %[Z], %[X]\n\t" \
      "movq %[WinEnd], %[N]\n\t" \
      "cmovnsq %[Out], %[N]\n\t" \
      "addq %[X], %[N]\n\t" \
      "addq $2, %[A]\n\t" \
      "testl $0x40, %k[E]\n\t" \
      "cmovnzq %[N], %[A]\n\t"

/* The source of a larger, circular dictionary. */
#define ZARNEL_LH5_SOURCE_CIRCULAR \
      /* ... or round the end of Window (At <= Dist - OutLen < At + Len). */ \
      "subl %k[At], %k[X]\n\t" \
      "cmpl %k[Y], %k[X]\n\t" \
      "jb 9f\n\t" \
      /* A: the source, the literal's byte in its entry or the match's bytes: */ \
      /* Back bytes from here in this block, or in Window, which holds the */ \
      /* bytes before the block up to At and from its end down. */ \
      "movq %[OutLen], %[X]\n\t" \
      "subq %[Z], %[X]\n\t" \
      "movq %[At], %[N]\n\t" \
      "addq %[X], %[N]\n\t" \
      "movq %[WinEnd], %[B]\n\t" \
      "testq %[N], %[N]\n\t" \
      "cmovnsq %[Window], %[B]\n\t" \
      "addq %[N], %[B]\n\t" \
      "movq %[Out], %[C]\n\t" \
      "addq %[X], %[C]\n\t" \
      "testq %[X], %[X]\n\t" \
      "cmovnsq %[C], %[B]\n\t" \
      "addq $2, %[A]\n\t" \
      "testl $0x40, %k[E]\n\t" \
      "cmovnzq %[B], %[A]\n\t"

#define ZARNEL_LH5_SYMBOL_END \
      "shlxq %[E], %[Buf], %[Buf]\n\t" \
      "subl %k[E], %k[Cnt]\n\t" \
      /* Sixteen bytes; more for longer matches, eight at a time from less */ \
      /* than 16 back. */ \
      "movq %[Out], %[X]\n\t" \
      "addq %[OutLen], %[X]\n\t" \
      "movdqu (%[A]), %%xmm0\n\t" \
      "movdqu %%xmm0, (%[X])\n\t" \
      "cmpl $16, %k[Y]\n\t" \
      "ja 5f\n\t" \
      "cmpl $16, %k[Z]\n\t" \
      "jb 6f\n\t" \
      "2:\n\t" \
      "addq %[Y], %[OutLen]\n\t" \
      "decq %[Left]\n\t" \
      "jnz 1b\n\t" \
      "jmp 9f\n\t" \
      "5:\n\t" \
      "cmpl $16, %k[Z]\n\t" \
      "jb 6f\n\t" \
      "leaq (%[X],%[Y]), %[N]\n\t" \
      "addq $16, %[A]\n\t" \
      "addq $16, %[X]\n\t" \
      "4:\n\t" \
      "movdqu (%[A]), %%xmm0\n\t" \
      "movdqu %%xmm0, (%[X])\n\t" \
      "addq $16, %[A]\n\t" \
      "addq $16, %[X]\n\t" \
      "cmpq %[N], %[X]\n\t" \
      "jb 4b\n\t" \
      "jmp 2b\n\t" \
      "6:\n\t" \
      "leaq (%[X],%[Y]), %[N]\n\t" \
      "8:\n\t" \
      "movq (%[A]), %[Z]\n\t" \
      "movq %[Z], (%[X])\n\t" \
      "addq $8, %[A]\n\t" \
      "addq $8, %[X]\n\t" \
      "cmpq %[N], %[X]\n\t" \
      "jb 8b\n\t" \
      "jmp 2b\n\t" \
      /* A second step: the tree goes to the careful loop; the distance code */ \
      /* of a match is looked up after the char code (a tree entry there */ \
      /* makes 0, which the checks refuse). */ \
      "7:\n\t" \
      "testl $0xFFFF0000, %k[E]\n\t" \
      "jnz 9f\n\t" \
      "shlxq %[E], %[Buf], %[X]\n\t" \
      "movq %[X], %[Z]\n\t" \
      "shrq $1, %[Z]\n\t" \
      "shrq $56, %[X]\n\t" \
      "movq %[DistL], %[N]\n\t" \
      "movq (%[N],%[X],8), %[N]\n\t" \
      "movq %[N], %[X]\n\t" \
      "shrq $8, %[X]\n\t" \
      "shrxq %[X], %[Z], %[Z]\n\t" \
      "movq %[N], %[X]\n\t" \
      "shrq $32, %[X]\n\t" \
      "addl %k[X], %k[Z]\n\t" \
      "andl $31, %k[N]\n\t" \
      "addl %k[N], %k[E]\n\t" \
      "jmp 3b\n\t" \
      "9:\n\t"

#define ZARNEL_LH5_OPERANDS \
      : [Buf] "+r"(Buf), [Cnt] "+r"(Cnt), [Ptr] "+r"(Ptr), [OutLen] "+r"(OutLen), [Left] "+r"(Left), \
        [A] "=&r"(A), [B] "=&r"(B), [C] "=&r"(C), [E] "=&r"(E), [N] "=&r"(N), [X] "=&r"(X), [Y] "=&r"(Y), \
        [Z] "=&r"(Z) \
      : [CharL] "m"(CharL), [DistL] "m"(DistL), [Out] "m"(Out), [Window] "m"(Window), \
        [WinEnd] "m"(WinEnd), [At] "m"(At), [OutCap] "m"(OutCap) \
      : "xmm0", "cc", "memory"

template <bool Large>
[[gnu::noinline]] TRun RunSymbolsBmi2(TRun Run, const TZarnelThreadSafety& State, uint8_t* const Out,
                                      const uint8_t* const Window, const uint32_t Slot, const uint32_t WindowSize,
                                      const uint32_t OutCap) {
  static_assert(CharMatch == 1u << 6 && CharSlow == 1u << 7 && CharLengthShift == 8 && CharCodesShift == 16 &&
                CharRestShift == 21 && CharClassShift == 27 && DistRestShift == 8 && CharTableBits == 12 &&
                AuxTableBits == 8 && CharByteOffset == 2 && CopyWord == 8);
  uint64_t Buf = Run.Buf;
  uint64_t Cnt = Run.Cnt;
  const uint8_t* Ptr = Run.Ptr;
  uint64_t OutLen = Run.OutLen;
  uint64_t Left = Run.Left;
  const uint8_t* const WinEnd = Window + WindowSize;
  const uint64_t At = Slot;
  // In memory: the registers go to the values of the loop (a build that keeps
  // a frame pointer, as the sanitizers' do, has one fewer).
  const uint32_t* const CharL = State.FCharLookup;
  const uint64_t* const DistL = State.FDistLookup;
  uint64_t A, B, C, E, N, X, Y, Z;
  if constexpr (Large) {
    asm volatile(ZARNEL_LH5_SYMBOL_START ZARNEL_LH5_SOURCE_CIRCULAR ZARNEL_LH5_SYMBOL_END ZARNEL_LH5_OPERANDS);
  } else {
    asm volatile(ZARNEL_LH5_SYMBOL_START ZARNEL_LH5_SOURCE_IN_ORDER ZARNEL_LH5_SYMBOL_END ZARNEL_LH5_OPERANDS);
  }

  return TRun{Buf, Ptr, static_cast<unsigned>(Cnt & 63), static_cast<uint32_t>(OutLen), static_cast<uint32_t>(Left),
              Run.Ki};
}
#endif

// The stretch loop: while the block has symbols left, eight bytes are
// buffered (below InLimit + 8) and the output has room (OutLen + Len at most
// OutCap), a symbol needs no check of its own: the lookup needs 12 bits, the
// refill that follows it leaves 56 or more, and a symbol takes at most 43 (12
// char code, 16 distance code from its own lookup, 15 extra bits; a joined
// entry at most 27). It stops before a symbol that walks a tree, and before a
// match whose source does not lie plainly behind it, and leaves them to the
// careful loop of FastLoop.
template <bool Descramble, bool Large>
[[gnu::noinline]] TRun RunStretch(const TZarnelThreadSafety& State, TRun Run, const uint64_t* KeyWords,
                                  uint8_t* const Out, const uint8_t* const Window, const uint32_t Slot,
                                  const uint32_t WindowMask, const uint32_t OutLimit, const uintptr_t InLimit) {
  uint32_t BlockLeft = Run.Left;
  // A copy may write up to CopyOverrun bytes past its end; a symbol ends the
  // stretch where it would pass OutCap.
  const uint32_t OutCap = std::min<uint32_t>(OutLimit, DictionarySize - CopyOverrun);
  // A refill takes at most six bytes (from 13 bits up, or 16 at the start):
  // so many symbols from here leave every refill below InLimit + 8.
  constexpr uintptr_t MaxRefill = 6;
  while (BlockLeft != 0 && reinterpret_cast<uintptr_t>(Run.Ptr) <= InLimit) {
    const uintptr_t InRoom = (InLimit - reinterpret_cast<uintptr_t>(Run.Ptr)) / MaxRefill + 1;
    const auto Count = static_cast<uint32_t>(std::min<uintptr_t>(BlockLeft, InRoom));
    Run.Left = Count;
#if defined(__x86_64__) && defined(__GNUC__)
    if (!Descramble && HasBmi2 && !PortableLoopOnly.load(std::memory_order_relaxed)) Run = RunSymbolsBmi2<Large>(Run, State, Out, Window, Large ? Slot : 0, WindowMask + 1, OutCap);
    else
#endif
      Run = RunSymbols<Descramble, Large>(Run, State, Out, Window, Slot, WindowMask, OutCap, KeyWords);
    BlockLeft -= Count - Run.Left;
    if (Run.Left != 0) break;
  }
  Run.Left = BlockLeft;
  return Run;
}

// Large: the member's dictionary (32 or 64 KiB) is Window, FLargeDictionary;
// else it is FWindow (8 KiB) and Slot stays 0.
template <bool Descramble, bool Large>
void FastLoop(TZarnelThreadSafety& State, int64_t OriginalSize, uint8_t* const Window, const uint32_t WindowSize) {
  uint64_t KeyWords[4];
  for (unsigned K = 0; K < 4; ++K) KeyWords[K] = KeyWord(State, K);
  // The lookups are built at the first block header, which comes first.
  const uint32_t* const CharLookup = State.FCharLookup;
  const uint64_t* const DistLookup = State.FDistLookup;
  const uint8_t* const CharLen = State.FCharLen;
  const uint8_t* const AuxLen = State.FAuxLen;
  const unsigned Classes = static_cast<unsigned>(State.FDistCodes);
  const uint32_t WindowMask = WindowSize - 1;

  // The hot part of TRegs lives in scalars, whose address is never taken; the
  // rest stays in Cold. The helpers get and give back a whole TRegs.
  TRegs Cold{};
  Cold.Out = State.FOutBuffer.data();
  Cold.Window = Window;
  Cold.Slot = 0;
  Cold.WindowMask = WindowMask;
  Cold.OutLen = static_cast<uint32_t>(State.FOutLen);
  Cold.OutSyncFrom = Cold.OutLen;
  Cold = LoadBits(State, LoadInput(State, Cold));
  uint64_t Buf = Cold.Buf;
  int Cnt = Cold.Cnt;
  const uint8_t* Ptr = Cold.Ptr;
  const uint8_t* End = Cold.End;
  uint8_t* const Out = Cold.Out;
  uint32_t OutLen = Cold.OutLen;
  uint32_t BlockLeft = Cold.BlockLeft;
  // The bytes of the entry still to come, counted from the start of the output
  // block (which is the start of the entry: FOutLen is 0).
  int64_t Stop = OriginalSize;

  auto Pack = [&]() __attribute__((always_inline)) {
    TRegs R = Cold;
    R.Buf = Buf;
    R.Cnt = Cnt;
    R.Ptr = Ptr;
    R.End = End;
    R.OutLen = OutLen;
    R.BlockLeft = static_cast<uint16_t>(BlockLeft);
    return R;
  };
  auto Unpack = [&](const TRegs& R) __attribute__((always_inline)) {
    Cold = R;
    Buf = R.Buf;
    Cnt = R.Cnt;
    Ptr = R.Ptr;
    End = R.End;
    OutLen = R.OutLen;
    BlockLeft = R.BlockLeft;
  };

  // Takes bytes up to 56 or more bits; needs eight buffered bytes and so never
  // reads a block.
  auto Refill8 = [&]() __attribute__((always_inline)) {
    uint64_t W;
    std::memcpy(&W, Ptr, 8);
    if constexpr (Descramble) W ^= KeyWords[Cold.Ki];  // byte J meets key byte Ki + J
    Buf |= LoadStreamOrder(W) >> Cnt;
    const unsigned Bytes = static_cast<unsigned>(63 - Cnt) >> 3;
    Ptr += Bytes;
    Cnt += static_cast<int>(Bytes * 8);
    if constexpr (Descramble) Cold.Ki = (Cold.Ki + Bytes) & 3;
  };
  // Keeps at least 16 bits in Buf; N is at most 16. Refuses the entry, as
  // DropBits does, when the drop used bits past the end of the packed data:
  // that is seen only where the bytes are used up, never on the hot path.
  auto DropOnly = [&](unsigned N) __attribute__((always_inline)) {
    Buf <<= N;
    Cnt -= static_cast<int>(N);
    if (Cnt < 16) {
      if (End - Ptr >= 8) Refill8();
      else Unpack(RefillSlowly(State, Pack(), Descramble));
      return true;
    }
    return false;
  };
  auto Drop = [&](unsigned N) __attribute__((always_inline)) {
    if (DropOnly(N) && Cold.PastEnd > PastEndBytes) [[unlikely]] RefusePastEnd(State, Pack());
  };
  // An eight-bit count, as the plain path has it: damaged tables can ask for
  // up to 255 bits. One DropBits there, so refused only at its end.
  auto DropCount = [&](unsigned N) __attribute__((always_inline)) {
    while (N > 16) {
      DropOnly(16);
      N -= 16;
    }
    DropOnly(N);
    if (Cold.PastEnd > PastEndBytes) [[unlikely]] RefusePastEnd(State, Pack());
  };

  auto Literal = [&](unsigned J) __attribute__((always_inline)) {
    if (OutLen == DictionarySize) {
      Unpack(WriteFullBlock(State, Pack(), static_cast<uint8_t>(J)));
      Stop -= DictionarySize;
    }
    Out[OutLen++] = static_cast<uint8_t>(J);
  };

  // Every drop checks here; the stretch loop takes the symbols that need not.
  auto Match = [&](unsigned J) __attribute__((always_inline)) {
    const unsigned Len = J - LengthBase;
    const uint64_t Entry = DistLookup[Buf >> (64 - AuxTableBits)];
    unsigned Dist;
    if (Entry & DistTree) [[unlikely]] {
      Drop(AuxTableBits);
      const auto Node = static_cast<unsigned>(Entry >> DistLengthShift) & 0xFFFF;
      const unsigned D = Walk(State, Node, Classes, static_cast<unsigned>(Buf >> 48));
      if (D == NoSymbol) RefuseWalk(State, Pack());
      DropCount(static_cast<uint8_t>(AuxLen[D] - AuxTableBits));
      Dist = DistBase(D);
      if (D > 1) {
        Dist += static_cast<unsigned>(Buf >> (64 - (D - 1)));
        Drop(D - 1);
      }
    } else {
      const auto CodeLength = static_cast<unsigned>(Entry >> DistLengthShift) & 31;
      const auto Extra = static_cast<unsigned>(Entry >> DistExtraShift) & 31;
      const auto D = static_cast<unsigned>(Entry >> DistClassShift) & 31;
      Drop(CodeLength);
      Dist = DistBase(D) + static_cast<unsigned>((Buf >> 1) >> (63 - Extra));
      Drop(Extra);
    }
    // Back to 16 bits before anything is written, as after every drop of the
    // plain path; with eight bytes buffered at the start this reads no block.
    if (Cnt < 16) Drop(0);

    // The common cases: the copy ends well inside the buffer and its source
    // lies eight or more bytes back in this block, or wholly in the earlier
    // blocks without wrapping round the end of Window.
    // (Chosen without branching: which block the source lies in is the least
    // predictable thing here.)
    const uint32_t Slot = Large ? Cold.Slot : 0;
    const uintptr_t InBlock = 0 - static_cast<uintptr_t>(Dist <= OutLen);
    const uintptr_t Here = reinterpret_cast<uintptr_t>(Out) + OutLen - Dist;
    const unsigned From = (Slot + OutLen - Dist) & WindowMask;
    const uintptr_t Before = reinterpret_cast<uintptr_t>(Window) + From;
    const uint8_t* const Src = reinterpret_cast<const uint8_t*>((Here & InBlock) | (Before & ~InBlock));
    const unsigned Least = (OutLen + Len) ^ ((8 ^ (OutLen + Len)) & static_cast<unsigned>(InBlock));
    // Without wrapping: always so for FWindow, where From + Len <= 8,192 follows
    // from Dist >= OutLen + Len.
    const bool Unwrapped = !Large || ((InBlock != 0) | (From + Len <= WindowSize));
    if (Dist >= Least && OutLen + Len + 16 <= DictionarySize && Unwrapped) {
      CopyMatch(Out + OutLen, Src, Len);
      OutLen += Len;
      return;
    }
    unsigned Left = Len;
    while (Left > 0) {
      if (OutLen == DictionarySize) {
        // The byte Dist back from a full buffer.
        const uint8_t Next = Dist <= DictionarySize ? Out[DictionarySize - Dist]
                                                    : Window[(Cold.Slot + DictionarySize - Dist) & WindowMask];
        Unpack(WriteFullBlock(State, Pack(), Next));
        Stop -= DictionarySize;
      }
      unsigned N;
      if (Dist <= OutLen) {
        N = std::min(Left, DictionarySize - OutLen);
        CopyWithin(Out + OutLen, Dist, N, Out + DictionarySize);
      } else {
        // The source lies in the earlier blocks, which Window holds, up to the
        // start of this one and the end of Window.
        const unsigned At = ((Large ? Cold.Slot : 0) + OutLen - Dist) & WindowMask;
        N = std::min({Left, WindowSize - At, Dist - OutLen, DictionarySize - OutLen});
        std::memcpy(Out + OutLen, Window + At, N);
      }
      OutLen += N;
      Left -= N;
    }
  };

  // Most symbols are taken by RunStretch (see there), whose loop keeps its
  // few values in registers; the loop below takes one symbol at a time with
  // every check where it stops.
  auto Stretch = [&]() __attribute__((always_inline)) {
    constexpr uint32_t StretchOutLimit = DictionarySize;
    const uintptr_t InLimit = reinterpret_cast<uintptr_t>(End) - 8;
    if (BlockLeft == 0 || OutLen >= StretchOutLimit || static_cast<int64_t>(OutLen) >= Stop ||
        reinterpret_cast<uintptr_t>(Ptr) > InLimit) {
      return;
    }
    const uint32_t OutLimit = Stop < StretchOutLimit ? static_cast<uint32_t>(Stop) : StretchOutLimit;
    const TRun In{Buf, Ptr, static_cast<unsigned>(Cnt), OutLen, BlockLeft, Cold.Ki};
    const TRun R = RunStretch<Descramble, Large>(State, In, KeyWords, Out, Window, Cold.Slot, WindowMask, OutLimit,
                                                 InLimit);
    Buf = R.Buf;
    Cnt = static_cast<int>(R.Cnt);
    Ptr = R.Ptr;
    OutLen = R.OutLen;
    BlockLeft = R.Left;
    Cold.Ki = R.Ki;
  };

  while (static_cast<int64_t>(OutLen) < Stop) {
    if (BlockLeft == 0) Unpack(ReadHeaderOf(State, Pack()));
    --BlockLeft;
    if (End - Ptr >= 8) Refill8();
    const uint32_t CharEntry = CharLookup[Buf >> (64 - CharTableBits)];
    unsigned J = CharEntry >> CharValueShift;
    if (IsTreeEntry(CharEntry)) {
      Drop(CharTableBits);
      J = Walk(State, J, CharCount, static_cast<unsigned>(Buf >> 48));
      if (J == NoSymbol) RefuseWalk(State, Pack());
      DropCount(static_cast<uint8_t>(CharLen[J] - CharTableBits));
    } else {
      J = CharSymbolOf(CharEntry);
      Drop(CharLen[J]);
    }
    if (J <= 255) Literal(J);
    else Match(J);
    Stretch();
  }
  StoreAll(State, Pack());
}

bool FastPathFits(const TZarnelThreadSafety& State, int64_t OriginalSize) {
  // The last match may run up to 255 bytes past OriginalSize.
  constexpr int64_t Overrun = 256;
  return !State.FScramble && State.FOutLen == 0 &&
         State.FOutBuffer.size() >= static_cast<size_t>(DictionarySize) && State.FOutRoom >= Overrun &&
         OriginalSize <= State.FOutRoom - Overrun;
}

}  // namespace

void StartBits(TZarnelThreadSafety& State, bool Writing) {
  State.FBitCount = Writing ? 8 : 0;
  State.FTreeDepth = 0;
  State.FBitByte = 0;
  State.FBitBuf = 0;
  State.FBlockLeft = 0;
}

void DropBits(TZarnelThreadSafety& State, int N) {
  bool PastEnd = false;
  while (N > State.FBitCount) {
    N -= State.FBitCount;
    State.FBitBuf = static_cast<uint16_t>((State.FBitBuf << State.FBitCount) +
                                          (State.FBitByte >> (8 - State.FBitCount)));
    State.FBitByte = State.FEndOfInput ? 0 : State.ReadByte();
    State.FBitCount = 8;
    if (State.FEndOfInput) {
      ++State.FPastEnd;
      PastEnd = true;
    }
  }
  if (N > 0) {
    State.FBitCount = static_cast<uint8_t>(State.FBitCount - N);
    State.FBitBuf = static_cast<uint16_t>((State.FBitBuf << N) + (State.FBitByte >> (8 - N)));
    State.FBitByte = static_cast<uint8_t>(State.FBitByte << N);
  }
  // Refused once the drop is complete, so that the fast path, which finds it
  // at the same drop, leaves the same bit input behind.
  if (PastEnd && State.FPastEnd > PastEndBytes) PackedDataEnded();
}

uint16_t TakeBits(TZarnelThreadSafety& State, int N) {
  const uint16_t V = N <= 0 ? 0 : static_cast<uint16_t>(State.FBitBuf >> (16 - N));
  DropBits(State, N);
  return V;
}

void MakeDecodeTable(TZarnelThreadSafety& State, int NChar, const uint8_t* Lengths, int TableBits,
                     uint16_t* Table) {
  // 32-bit arithmetic, so that an over-full set of lengths whose sum is a
  // multiple of 65,536 is seen; it would fill past the table and the nodes.
  uint32_t Count[MaxCodeLength + 1] = {};
  for (int I = 0; I < NChar; ++I) {
    const unsigned L = Lengths[I];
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
  for (int Ch = 0; Ch < NChar; ++Ch) {
    const int L = Lengths[Ch];
    if (L == 0) continue;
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

void ReadAuxLengths(TZarnelThreadSafety& State, int NN, int NBit, int Special) {
  constexpr int LengthSlots = static_cast<int>(sizeof State.FAuxLen);
  const int N = TakeFew(State, NBit);
  if (N == 0) {
    const uint16_t S = TakeFew(State, NBit);
    std::fill(State.FAuxLen, State.FAuxLen + NN, uint8_t{0});
    std::fill(State.FAuxTable, State.FAuxTable + (1 << AuxTableBits), S);
    return;
  }
  if (N > LengthSlots) BadTable();
  int I = 0;
  while (I < N) {
    unsigned C = State.FBitBuf >> 13;
    if (C == 7) {
      // A run of 1 bits after the 7 adds to the length, ended by a 0 bit.
      for (unsigned Mask = 1u << 12; Mask != 0 && (State.FBitBuf & Mask); Mask >>= 1) ++C;
    }
    DropFew(State, C < 7 ? 3 : static_cast<int>(C) - 3);
    State.FAuxLen[I++] = static_cast<uint8_t>(C);
    if (I == Special) {
      int Z = TakeFew(State, 2);
      while (Z-- > 0) State.FAuxLen[I++] = 0;
    }
  }
  while (I < NN) State.FAuxLen[I++] = 0;
  MakeDecodeTable(State, NN, State.FAuxLen, AuxTableBits, State.FAuxTable);
}

void ReadCharLengths(TZarnelThreadSafety& State) {
  constexpr int LengthSlots = static_cast<int>(sizeof State.FCharLen);
  const int N = TakeFew(State, 9);
  if (N == 0) {
    const uint16_t S = TakeFew(State, 9);
    std::fill(State.FCharLen, State.FCharLen + CharCount, uint8_t{0});
    std::fill(State.FCharTable, State.FCharTable + (1 << CharTableBits), S);
    return;
  }
  int I = 0;
  while (I < N) {
    unsigned C = State.FAuxTable[State.FBitBuf >> 8];
    if (C >= LenCodeCount) C = WalkTree(State, C, LenCodeCount, State.FBitBuf, 0x80);
    DropFew(State, State.FAuxLen[C]);
    if (C <= 2) {
      const int Run = C == 0 ? 1 : C == 1 ? TakeFew(State, 4) + 3 : TakeFew(State, 9) + 20;
      if (I + Run > LengthSlots) BadTable();  // the zero run would pass the end of FCharLen
      std::fill(State.FCharLen + I, State.FCharLen + I + Run, uint8_t{0});
      I += Run;
    } else {
      State.FCharLen[I++] = static_cast<uint8_t>(C - 2);
    }
  }
  while (I < CharCount) State.FCharLen[I++] = 0;
  MakeDecodeTable(State, CharCount, State.FCharLen, CharTableBits, State.FCharTable);
}

uint16_t ReadCharSymbol(TZarnelThreadSafety& State) {
  if (State.FBlockLeft == 0) ReadBlockHeader(State);
  --State.FBlockLeft;
  unsigned J = State.FCharTable[State.FBitBuf >> (16 - CharTableBits)];
  if (J < CharCount) {
    DropBits(State, State.FCharLen[J]);
  } else {
    DropBits(State, CharTableBits);
    J = WalkTree(State, J, CharCount, State.FBitBuf, 0x8000);
    // Eight-bit count: a walk that ends on a short code (damaged tables) drops
    // 244 or more bits.
    DropBits(State, static_cast<uint8_t>(State.FCharLen[J] - CharTableBits));
  }
  return static_cast<uint16_t>(J);
}

uint32_t ReadDistance(TZarnelThreadSafety& State) {
  const unsigned Classes = static_cast<unsigned>(State.FDistCodes);
  unsigned J = State.FAuxTable[State.FBitBuf >> (16 - AuxTableBits)];
  if (J < Classes) {
    DropBits(State, State.FAuxLen[J]);
  } else {
    DropBits(State, AuxTableBits);
    J = WalkTree(State, J, Classes, State.FBitBuf, 0x8000);
    DropBits(State, static_cast<uint8_t>(State.FAuxLen[J] - AuxTableBits));
  }
  if (J == 0) return 0;
  // -lhx-'s classes carry up to 19 extra bits: more than the bit input holds.
  const int Extra = static_cast<int>(J) - 1;
  const int High = std::max(Extra - 16, 0);
  const uint32_t Upper = TakeBits(State, High);
  return (1u << Extra) + (Upper << (Extra - High) | TakeBits(State, Extra - High));
}

void Lh5Decode(TZarnelThreadSafety& State, int64_t OriginalSize) {
  if (OriginalSize == 0) return;
  StartDecoder(State, Lh5);
  if (!FastPathFits(State, OriginalSize)) PlainLoop(State, OriginalSize, State.FWindow, DictionaryMask);
  else if (State.FDescramble) FastLoop<true, false>(State, OriginalSize, State.FWindow, DictionarySize);
  else FastLoop<false, false>(State, OriginalSize, State.FWindow, DictionarySize);
}

void Lh5DecodeVariant(TZarnelThreadSafety& State, int64_t OriginalSize, const TVariant& Variant) {
  // -lh4- differs from -lh5- only in sending no distance beyond 4 KiB: its
  // streams are -lh5- streams.
  if (Variant.DictionarySize() <= DictionarySize && Variant.DistCodeCount == DistCodeCount &&
      Variant.DistCountBits == Lh5.DistCountBits) {
    Lh5Decode(State, OriginalSize);
    return;
  }
  if (OriginalSize == 0) return;
  uint8_t* const Dictionary = StartDecoder(State, Variant);
  const auto Size = static_cast<uint32_t>(Variant.DictionarySize());
  // The fast path's lookups hold distances of up to -lh7-'s classes.
  const bool Fits = Variant.DistCodeCount <= MaxDistCodes && FastPathFits(State, OriginalSize);
  if (!Fits) PlainLoop(State, OriginalSize, Dictionary, Size - 1);
  else if (State.FDescramble) FastLoop<true, true>(State, OriginalSize, Dictionary, Size);
  else FastLoop<false, true>(State, OriginalSize, Dictionary, Size);
}

void Lh5DecodeVariantPlain(TZarnelThreadSafety& State, int64_t OriginalSize, const TVariant& Variant) {
  if (OriginalSize == 0) return;
  uint8_t* const Dictionary = StartDecoder(State, Variant);
  PlainLoop(State, OriginalSize, Dictionary, static_cast<unsigned>(Variant.DictionarySize() - 1));
}

void Lh5UsePortableSymbolLoop(bool On) { PortableLoopOnly.store(On, std::memory_order_relaxed); }

void Lh5DecodePlain(TZarnelThreadSafety& State, int64_t OriginalSize) {
  if (OriginalSize == 0) return;
  StartDecoder(State, Lh5);
  PlainLoop(State, OriginalSize, State.FWindow, DictionaryMask);
}

}  // namespace zarnel
