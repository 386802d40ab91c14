// The fast path of the -lh5- family's decoder: Lh5Decode reads the symbols
// with the bit arithmetic of the plain path held in registers and writes
// straight into the output buffer; most symbols go through the stretch loop
// (RunSymbols, or its x86-64 form), the rest through the careful loop here.
#include "codec/Lh5FastPath.h"

#include <algorithm>
#include <atomic>

namespace zarnel::lh5 {

namespace {

std::atomic<bool> PortableLoopOnly{false};
std::atomic<bool> SmallEntriesPlainly{true};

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

TRegs StoreAll(TZarnelThreadSafety& State, TRegs R) {
  return StoreOutput(State, StoreInput(State, R, true));
}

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
  CopyEights(Dst, Dst - Dist, Dst + N);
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
#if ZARNEL_X86_SPECIFIC
    if (!Descramble && Bmi2LoopUsable() && !PortableLoopOnly.load(std::memory_order_relaxed))
      Run = RunSymbolsBmi2<Large>(Run, State, Out, Window, Large ? Slot : 0, WindowMask + 1, OutCap);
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
    if (DropOnly(N) && Cold.PastEnd > PastEndBytes) [[unlikely]]
      RefusePastEnd(State, Pack());
  };
  // An eight-bit count, as the plain path has it: damaged tables can ask for
  // up to 255 bits. One DropBits there, so refused only at its end.
  auto DropCount = [&](unsigned N) __attribute__((always_inline)) {
    while (N > 16) {
      DropOnly(16);
      N -= 16;
    }
    DropOnly(N);
    if (Cold.PastEnd > PastEndBytes) [[unlikely]]
      RefusePastEnd(State, Pack());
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
    const TRun R =
        RunStretch<Descramble, Large>(State, In, KeyWords, Out, Window, Cold.Slot, WindowMask, OutLimit, InLimit);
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

}  // namespace

bool FastPathFits(const TZarnelThreadSafety& State, int64_t OriginalSize) {
  // The last match may run up to 255 bytes past OriginalSize.
  constexpr int64_t Overrun = 256;
  // An entry this small is decoded sooner than the fast path's lookup tables
  // are built (for 10,000 entries of about 420 B, 23% fewer instructions).
  constexpr int64_t SmallEntry = 4096;
  if (OriginalSize < SmallEntry && SmallEntriesPlainly.load(std::memory_order_relaxed)) return false;
  return !State.FScramble && State.FOutLen == 0 && State.FOutBuffer.size() >= static_cast<size_t>(DictionarySize) &&
         State.FOutRoom >= Overrun && OriginalSize <= State.FOutRoom - Overrun;
}

void FastDecode(TZarnelThreadSafety& State, int64_t OriginalSize, uint8_t* Window, uint32_t WindowSize, bool Large) {
  if (State.FDescramble) {
    if (Large) FastLoop<true, true>(State, OriginalSize, Window, WindowSize);
    else FastLoop<true, false>(State, OriginalSize, Window, WindowSize);
  } else {
    if (Large) FastLoop<false, true>(State, OriginalSize, Window, WindowSize);
    else FastLoop<false, false>(State, OriginalSize, Window, WindowSize);
  }
}

}  // namespace zarnel::lh5

namespace zarnel {

void Lh5UsePortableSymbolLoop(bool On) {
  lh5::PortableLoopOnly.store(On, std::memory_order_relaxed);
}

void Lh5DecodeSmallEntriesPlainly(bool On) {
  lh5::SmallEntriesPlainly.store(On, std::memory_order_relaxed);
}

}  // namespace zarnel
