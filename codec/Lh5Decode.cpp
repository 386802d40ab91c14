// The -lh5- decoder: block headers with the three canonical Huffman codes
// (code lengths, chars, distance classes), table-driven symbol decoding and the
// copy of matches out of the 8,192-byte dictionary. The other members of the
// family: -lh4- is read as -lh5-; -lh6- and -lh7- take the same paths with the
// member's distance classes over the state's large dictionary, -lhx- (512 KiB)
// the plain path there.
//
// The routines named in Lh5.h work on the state's bit input (FBitBuf, FBitByte,
// FBitCount) exactly as the stream format prescribes. Both paths of Lh5Decode
// take the same steps with the bit input held in registers: the plain path
// (PlainLoop) one symbol at a time with bytes through ReadByte, the fast path
// eight bytes at a time through lookups built per block. Each writes straight
// into the output buffer and hands everything back to the state before any
// block read, block write, block header and exit, so that bytes, progress,
// cancelling and the final state are those of the routines.
//
// The files of the decoder: this one holds the entry points, the bit input
// and the plain path; Lh5BlockHeader.cpp the block header and its tables;
// Lh5FastPath.cpp, Lh5Lookups.cpp and Lh5FastPath.h the fast path;
// x86/Lh5SymbolLoopBmi2.cpp the fast path's symbol loop for x86-64 with BMI2.
#include <algorithm>
#include <cstring>

#include "codec/Lh5.h"
#include "codec/Lh5DecodeInternal.h"

namespace zarnel {

using namespace lh5;

namespace {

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

// The plain loop's values that RunStretch takes and gives back. Pending: a
// match's char symbol that it read without its distance (0: none).
struct TPlainRun {
  uint32_t Acc;
  unsigned Cnt;
  uint32_t OutLen;
  unsigned Loc;
  int64_t Left;
  uint16_t BlockLeft;
  unsigned Pending;
};

// The most bytes one symbol takes from the input: a char code, a distance code
// and up to 16 extra bits, 16 bits each at most.
constexpr int32_t SymbolBytes = 6;
// The most bytes one symbol writes.
constexpr uint32_t SymbolOutput = MaxMatch;

// Whether RunStretch may take the next symbols (see there).
inline bool StretchFits(const TZarnelThreadSafety& State, uint16_t BlockLeft, uint32_t OutLen, int64_t Left) {
  return BlockLeft != 0 && Left > 0 && OutLen <= CodecBlockSize - SymbolOutput && !State.FEndOfInput &&
         !State.FDescramble && State.FInPos > 0 && State.FInPos + SymbolBytes <= State.FInCount;
}

// The plain loop's symbols while none of them can call anything: the block
// has symbols left, the input buffer holds the bytes of a whole symbol (no
// block read), the output buffer has room for one (no block write), and the
// symbol's codes lie in the tables (no tree walk that might refuse). Bytes
// are taken from FInBuffer as ReadByte takes them (their CRC, FInPos); it
// returns before a symbol that does not fit, or with Pending after a match's
// char code whose distance code does not. Its own function, whose few values
// all stay in registers: nothing here is live across a call.
template <bool Window>
[[gnu::noinline]] TPlainRun RunStretch(TZarnelThreadSafety& State, TPlainRun R, uint8_t* const LargeDictionary,
                                       const unsigned LargeMask) {
  uint8_t* const Dictionary = Window ? State.FWindow : LargeDictionary;
  const unsigned Mask = Window ? DictionaryMask : LargeMask;
  uint8_t* const Out = State.FOutBuffer.data();
  const uint8_t* const In = State.FInBuffer.data();
  const int32_t PosLimit = State.FInCount - SymbolBytes;
  const unsigned Classes = static_cast<unsigned>(State.FDistCodes);
  const int32_t PosFrom = State.FInPos;
  int32_t Pos = PosFrom;
  uint32_t Acc = R.Acc;
  unsigned Cnt = R.Cnt;
  const uint32_t OutFrom = R.OutLen;
  uint32_t OutLen = OutFrom;
  // Out[OutLen] belongs at Dictionary[(OutLen + Shift) & Mask].
  const unsigned Shift = R.Loc - OutFrom;
  // Up to the end of the entry, or while a whole match fits the buffer.
  const uint32_t OutLimit =
      static_cast<uint32_t>(std::min<int64_t>(OutFrom + R.Left, CodecBlockSize - SymbolOutput + 1));
  uint16_t BlockLeft = R.BlockLeft;
  unsigned Pending = 0;
  // DropBits for N of at most 16: at most two bytes. Their CRC is taken at the end.
  auto Drop = [&](unsigned N) __attribute__((always_inline)) {
    if (N > Cnt) {
      do {
        Acc <<= Cnt;
        N -= Cnt;
        Acc |= uint32_t{In[Pos++]} << 8;
        Cnt = 8;
      } while (N > Cnt);
    }
    Acc <<= N;
    Cnt -= N;
  };
  while (BlockLeft != 0 && OutLen < OutLimit && Pos <= PosLimit) {
    const unsigned S = State.FCharTable[Acc >> (32 - CharTableBits)];
    if (S >= CharCount || State.FCharLen[S] > MaxCodeLength) break;
    --BlockLeft;
    Drop(State.FCharLen[S]);
    if (S <= 255) {
      Dictionary[(OutLen + Shift) & Mask] = static_cast<uint8_t>(S);
      Out[OutLen++] = static_cast<uint8_t>(S);
      continue;
    }
    const unsigned D = State.FAuxTable[Acc >> (32 - AuxTableBits)];
    if (D >= Classes || D > MaxCodeLength + 1 || State.FAuxLen[D] > MaxCodeLength) {
      Pending = S;
      break;
    }
    Drop(State.FAuxLen[D]);
    uint32_t P = 0;
    if (D != 0) {
      const unsigned Extra = D - 1;
      P = (1u << Extra) + (Extra == 0 ? 0 : Acc >> (32 - Extra));
      Drop(Extra);
    }
    const unsigned Len = S - LengthBase;
    const unsigned Loc = OutLen + Shift;
    const unsigned Src = Loc - P - 1;
    for (unsigned K = 0; K < Len; ++K) {
      const uint8_t B = Dictionary[(Src + K) & Mask];
      Dictionary[(Loc + K) & Mask] = B;
      Out[OutLen + K] = B;
    }
    OutLen += Len;
  }
  State.FInCrc = Crc16Block(State.FInCrc, In + PosFrom, static_cast<size_t>(Pos - PosFrom));
  State.FInPos = Pos;
  return TPlainRun{Acc, Cnt, OutLen, (OutLen + Shift) & Mask, R.Left - (OutLen - OutFrom), BlockLeft, Pending};
}

// The plain path's loop: the steps of ReadCharSymbol, ReadDistance, DropBits
// and WriteByte, with the bit input held in registers. Acc holds FBitBuf in its
// top 16 bits and the bits of FBitByte not yet used below them (the rest 0);
// Cnt is FBitCount. Bytes come one at a time through ReadByte exactly when
// DropBits takes them, so block reads, progress and the final state are those
// of the routines.
//
// Direct: the bytes go straight into FOutBuffer and the output counters
// (FOutCrc, FOutSum, FOutCount, FOutRoom, FOutLen) are brought up to date
// before anything can look at them: a block read or write, a block header, an
// exception and the end. Otherwise (scrambled output, an allowance that may
// run out) every byte goes through WriteByte. Dictionary holds Mask + 1 bytes;
// Window: it is FWindow (-lh5-), whose place and size the compiler then knows,
// which leaves it more registers for the rest.
template <bool Direct, bool Window>
void PlainLoop(TZarnelThreadSafety& State, int64_t OriginalSize, uint8_t* const LargeDictionary,
               const unsigned LargeMask) {
  uint8_t* const Dictionary = Window ? State.FWindow : LargeDictionary;
  const unsigned Mask = Window ? DictionaryMask : LargeMask;
  TBitCopy Bits;
  uint16_t BlockLeft = 0;
  auto LoadBits = [&]() __attribute__((always_inline)) {
    Bits.Load(State);
    BlockLeft = State.FBlockLeft;
  };
  auto StoreBits = [&]() __attribute__((always_inline)) {
    Bits.Store(State);
    State.FBlockLeft = BlockLeft;
  };
  uint8_t* const Out = State.FOutBuffer.data();
  uint32_t OutLen = static_cast<uint32_t>(State.FOutLen);
  uint32_t Synced = OutLen;  // the counters cover the bytes below this
  auto SyncOut = [&]() __attribute__((always_inline)) {
    if constexpr (Direct) {
      const uint32_t N = OutLen - Synced;
      if (N != 0) {
        State.FOutCrc = Crc16Block(State.FOutCrc, Out + Synced, N, State.FOutSum);
        State.FOutCount += N;
        State.FOutRoom -= N;
      }
      State.FOutLen = static_cast<int32_t>(OutLen);
      Synced = OutLen;
    }
  };
  // A block read reports progress: the output counters first.
  auto Drop = [&](unsigned N) __attribute__((always_inline)) {
    Bits.Drop(State, N, SyncOut);
  };
  auto Take = [&](unsigned N) __attribute__((always_inline)) {
    return Bits.Take(State, N, SyncOut);
  };
  // The next code of the char or distance table: one lookup, or the tree
  // below the entry (ReadCharSymbol, ReadDistance).
  auto ReadCode = [&](const uint16_t* Table, const uint8_t* Lengths, unsigned TableBits, unsigned Limit)
      __attribute__((always_inline)) {
    unsigned J = Table[Bits.Acc >> (32 - TableBits)];
    if (J < Limit) {
      Drop(Lengths[J]);
      return J;
    }
    Drop(TableBits);
    J = WalkTree(State, J, Limit, Bits.Acc >> 16, 0x8000);
    // An eight-bit count, as there: a walk that ends on a short code (damaged
    // tables) drops 244 or more bits.
    Drop(static_cast<uint8_t>(Lengths[J] - TableBits));
    return J;
  };
  // WriteByte, for an allowance that cannot run out.
  auto Put = [&](uint8_t B) __attribute__((always_inline)) {
    if constexpr (Direct) {
      if (OutLen >= CodecBlockSize) [[unlikely]] {
        SyncOut();
        --State.FOutRoom;  // taken for B before the block goes out, as WriteByte does
        State.FlushOutBlock();
        ++State.FOutRoom;
        OutLen = 0;
        Synced = 0;
      }
      Out[OutLen++] = B;
    } else {
      State.WriteByte(B);
    }
  };

  // The tables are used as members of State (one register for all of them).
  const unsigned Classes = static_cast<unsigned>(State.FDistCodes);
  bool InHeader = false;  // the header's routines keep the bit input in the state
  LoadBits();
  try {
    int64_t Left = OriginalSize;  // bytes still to come; the last match may pass 0
    unsigned Loc = 0;
    while (Left > 0) {
      unsigned S = 0;
      if (Direct && StretchFits(State, BlockLeft, OutLen, Left)) {
        const TPlainRun R =
            RunStretch<Window>(State, TPlainRun{Bits.Acc, Bits.Cnt, OutLen, Loc, Left, BlockLeft, 0}, Dictionary, Mask);
        Bits.Acc = R.Acc;
        Bits.Cnt = R.Cnt;
        OutLen = R.OutLen;
        Loc = R.Loc;
        Left = R.Left;
        BlockLeft = R.BlockLeft;
        S = R.Pending;
        if (S == 0 && Left <= 0) break;
      }
      // One symbol with every check: the stretch stopped before it (or took
      // its char code only, S).
      if (S == 0) {
        if (BlockLeft == 0) {
          SyncOut();
          StoreBits();
          InHeader = true;
          ReadBlockHeader(State);
          InHeader = false;
          LoadBits();
        }
        --BlockLeft;
        S = ReadCode(State.FCharTable, State.FCharLen, CharTableBits, CharCount);
        if (S <= 255) {
          Dictionary[Loc] = static_cast<uint8_t>(S);
          Put(static_cast<uint8_t>(S));
          Loc = (Loc + 1) & Mask;
          --Left;
          continue;
        }
      }
      const unsigned D = ReadCode(State.FAuxTable, State.FAuxLen, AuxTableBits, Classes);
      uint32_t P = 0;
      if (D != 0) {
        // -lhx-'s classes carry up to 18 extra bits: more than the bit input holds.
        const unsigned Extra = D - 1;
        const unsigned High = Extra > 16 ? Extra - 16 : 0;
        const uint32_t Upper = Take(High);
        P = (1u << Extra) + (Upper << (Extra - High) | Take(Extra - High));
      }
      const unsigned Len = S - LengthBase;
      const unsigned Src = (Loc - P - 1) & Mask;
      Left -= Len;
      if (Direct && OutLen + Len <= static_cast<uint32_t>(CodecBlockSize)) {
        // No block write in the middle of this match.
        for (unsigned K = 0; K < Len; ++K) {
          const uint8_t B = Dictionary[(Src + K) & Mask];
          Dictionary[(Loc + K) & Mask] = B;
          Out[OutLen + K] = B;
        }
        OutLen += Len;
        Loc = (Loc + Len) & Mask;
        continue;
      }
      for (unsigned K = 0; K < Len; ++K) {
        const uint8_t B = Dictionary[(Src + K) & Mask];
        Dictionary[Loc] = B;
        Put(B);
        Loc = (Loc + 1) & Mask;
      }
    }
  } catch (...) {
    if (!InHeader) StoreBits();
    SyncOut();
    throw;
  }
  StoreBits();
  SyncOut();
}

// Every byte of the entry can go straight into the output buffer (see
// PlainLoop).
bool DirectOutputFits(const TZarnelThreadSafety& State, int64_t OriginalSize) {
  // The last match may run up to 255 bytes past OriginalSize.
  constexpr int64_t Overrun = 256;
  return !State.FScramble && State.FOutLen >= 0 && State.FOutLen <= CodecBlockSize &&
         State.FOutBuffer.size() >= static_cast<size_t>(CodecBlockSize) && State.FOutRoom >= Overrun &&
         OriginalSize <= State.FOutRoom - Overrun;
}

void RunPlainLoop(TZarnelThreadSafety& State, int64_t OriginalSize, uint8_t* Dictionary, unsigned Mask) {
  const bool Direct = DirectOutputFits(State, OriginalSize);
  if (Dictionary == State.FWindow && Mask == DictionaryMask) {
    if (Direct) PlainLoop<true, true>(State, OriginalSize, Dictionary, Mask);
    else PlainLoop<false, true>(State, OriginalSize, Dictionary, Mask);
  } else {
    if (Direct) PlainLoop<true, false>(State, OriginalSize, Dictionary, Mask);
    else PlainLoop<false, false>(State, OriginalSize, Dictionary, Mask);
  }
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
    State.FBitBuf =
        static_cast<uint16_t>((State.FBitBuf << State.FBitCount) + (State.FBitByte >> (8 - State.FBitCount)));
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
  // -lhx-'s classes carry up to 18 extra bits: more than the bit input holds.
  const int Extra = static_cast<int>(J) - 1;
  const int High = std::max(Extra - 16, 0);
  const uint32_t Upper = TakeBits(State, High);
  return (1u << Extra) + (Upper << (Extra - High) | TakeBits(State, Extra - High));
}

void Lh5Decode(TZarnelThreadSafety& State, int64_t OriginalSize) {
  if (OriginalSize == 0) return;
  StartDecoder(State, Lh5);
  if (!FastPathFits(State, OriginalSize)) RunPlainLoop(State, OriginalSize, State.FWindow, DictionaryMask);
  else FastDecode(State, OriginalSize, State.FWindow, DictionarySize, false);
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
  const bool Fits = Variant.DistCodeCount <= Lh7.DistCodeCount && FastPathFits(State, OriginalSize);
  if (!Fits) RunPlainLoop(State, OriginalSize, Dictionary, Size - 1);
  else FastDecode(State, OriginalSize, Dictionary, Size, true);
}

void Lh5DecodeVariantPlain(TZarnelThreadSafety& State, int64_t OriginalSize, const TVariant& Variant) {
  if (OriginalSize == 0) return;
  uint8_t* const Dictionary = StartDecoder(State, Variant);
  RunPlainLoop(State, OriginalSize, Dictionary, static_cast<unsigned>(Variant.DictionarySize() - 1));
}
void Lh5DecodePlain(TZarnelThreadSafety& State, int64_t OriginalSize) {
  if (OriginalSize == 0) return;
  StartDecoder(State, Lh5);
  RunPlainLoop(State, OriginalSize, State.FWindow, DictionaryMask);
}

}  // namespace zarnel
