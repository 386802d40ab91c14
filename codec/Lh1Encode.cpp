// The -lh1- encoder: LZSS over the binary-tree match finder of
// Lh1MatchFinder.h, the adaptive Huffman code for literals and lengths, and the
// fixed code for distances.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "codec/Lh1.h"
#include "codec/Lh1Internal.h"
#include "codec/Lh1MatchFinder.h"
#include "codec/Lh1Parallel.h"

namespace zarnel {

namespace {

using namespace lh1;

struct TPositionEncodeTables {
  std::array<uint8_t, 64> Length{};  // code length of the upper 6 bits of a distance
  std::array<uint8_t, 64> Code{};    // the code, left-aligned in 8 bits
};

constexpr TPositionEncodeTables MakePositionEncodeTables() {
  TPositionEncodeTables T;
  int Code = 0;  // canonical code of the next U, in L bits
  int U = 0;
  for (int L = 3; L <= 8; ++L) {
    for (int N = 0; N < lh1::PositionCodesPerLength[L - 3]; ++N, ++U, ++Code) {
      T.Length[static_cast<size_t>(U)] = static_cast<uint8_t>(L);
      T.Code[static_cast<size_t>(U)] = static_cast<uint8_t>(Code << (8 - L));
    }
    Code <<= 1;
  }
  return T;
}

constexpr TPositionEncodeTables PositionEncode = MakePositionEncodeTables();
static_assert(PositionEncode.Code[0] == 0x00 && PositionEncode.Length[0] == 3);
static_assert(PositionEncode.Code[1] == 0x20 && PositionEncode.Code[3] == 0x40);
static_assert(PositionEncode.Code[4] == 0x50 && PositionEncode.Code[11] == 0x88);
static_assert(PositionEncode.Code[12] == 0x90 && PositionEncode.Code[23] == 0xBC);
static_assert(PositionEncode.Code[24] == 0xC0 && PositionEncode.Code[47] == 0xEE);
static_assert(PositionEncode.Code[48] == 0xF0 && PositionEncode.Code[63] == 0xFF);

inline void PutCodeAt(TZarnelThreadSafety& State, unsigned N, unsigned C) {
  unsigned Buf = State.FPutBuf | (C >> State.FPutLen);
  unsigned Len = State.FPutLen + N;
  if (Len >= 8) {
    State.WriteByte(static_cast<uint8_t>(Buf >> 8));
    Len -= 8;
    if (Len >= 8) {
      State.WriteByte(static_cast<uint8_t>(Buf));
      Len -= 8;
      Buf = (C << (N - Len)) & 0xFFFF;
    } else {
      Buf = (Buf << 8) & 0xFFFF;
    }
  }
  State.FPutBuf = static_cast<uint16_t>(Buf);
  State.FPutLen = static_cast<uint8_t>(Len);
}

// The code of symbol S, left-aligned in 32 bits, and its length: the path
// from the root to S's leaf, collected from the leaf up.
inline uint32_t SymbolCode(const TZarnelThreadSafety& State, int S, unsigned& Len) {
  const uint16_t* Parent = State.FParent;
  uint32_t Code = 0;
  unsigned N = 0;
  unsigned K = Parent[S + TreeSize];
  do {
    Code = (Code >> 1) | (K << 31);
    ++N;
    K = Parent[K];
  } while (K != Root);
  Len = N;
  return Code;
}

// SymbolCode followed by Update in one walk up the tree where that gives the
// same: the code is the path before the update, and an update that moves no
// node walks exactly that path, which most updates (some five in six) do. At
// the first node that moves, the rest of the old path is collected before the
// update goes on as Update does. Gives the code in the upper 32 bits, its
// length in the lower.
[[gnu::always_inline]] inline uint64_t CodeAndUpdate(TZarnelThreadSafety& State, int S) {
  if (State.FFreq[Root] == RebuildCount) [[unlikely]] {
    unsigned Len;
    const uint32_t Code = SymbolCode(State, S, Len);
    Update(State, S);
    return static_cast<uint64_t>(Code) << 32 | Len;
  }
  uint16_t* Freq = State.FFreq;
  uint16_t* Child = State.FChild;
  uint16_t* Parent = State.FParent;
  uint32_t Code = 0;
  unsigned N = 0;
  size_t C = Parent[static_cast<size_t>(S) + TreeSize];
  // Position 0 holds the smallest count and is never an inner node, so the
  // path meets the root (whose count never passes the sentinel) before 0.
  for (;;) {
    Code = (Code >> 1) | (static_cast<uint32_t>(C) << 31);
    ++N;
    const unsigned K = ++Freq[C];
    if (K > Freq[C + 1]) [[unlikely]]
      break;
    C = Parent[C];
    if (C == Root) {
      ++Freq[Root];
      return static_cast<uint64_t>(Code) << 32 | N;
    }
  }
  for (size_t K = Parent[C]; K != Root; K = Parent[K]) {
    Code = (Code >> 1) | (static_cast<uint32_t>(K) << 31);
    ++N;
  }
  // As in Update, from the node whose count was just raised.
  for (;;) {
    const unsigned K = Freq[C];
    if (K > Freq[C + 1]) C = MoveNodeUp(Freq, Child, Parent, C, K);
    C = Parent[C];
    if (C == 0) break;
    ++Freq[C];
  }
  return static_cast<uint64_t>(Code) << 32 | N;
}

inline void EncodeCharAt(TZarnelThreadSafety& State, int S) {
  unsigned Len;
  const uint32_t Code = SymbolCode(State, S, Len);
  if (Len > 16) {
    PutCodeAt(State, 16, Code >> 16);
    PutCodeAt(State, Len - 16, Code & 0xFFFF);
  } else {
    PutCodeAt(State, Len, Code >> 16);
  }
  Update(State, S);
}

inline void EncodePositionAt(TZarnelThreadSafety& State, int D) {
  unsigned U = static_cast<unsigned>(D) >> 6;
  PutCodeAt(State, PositionEncode.Length[U], static_cast<unsigned>(PositionEncode.Code[U]) << 8);
  PutCodeAt(State, 6, (static_cast<unsigned>(D) & 63) << 10);
}

// The bit output of a whole entry, held in locals: the same bits as PutCode
// gives, gathered in 64 bits and passed on to WriteBytes a few hundred bytes at
// a time. Only the moment at which a byte reaches the state differs.
struct TBitOutput {
  TZarnelThreadSafety& State;
  uint64_t Buf;       // pending bits from bit 63 down
  unsigned Len;       // their number, below 8 between calls
  unsigned Held = 0;  // whole bytes in Bytes
  static constexpr unsigned PassAt = 256;
  uint8_t Bytes[PassAt + 8];

  explicit TBitOutput(TZarnelThreadSafety& S) : State(S), Buf(static_cast<uint64_t>(S.FPutBuf) << 48), Len(S.FPutLen) {}

  // Appends the top N bits (at most 32) of Code. The whole bytes go out at
  // once, as eight stored and as many counted as are whole: no branch on
  // whether a byte is full, which follows the codes' lengths.
  inline void Put(unsigned N, uint64_t Code) {
    Buf |= Code >> Len;
    Len += N;
    const uint64_t Word = __builtin_bswap64(Buf);
    std::memcpy(Bytes + Held, &Word, 8);
    const unsigned Whole = Len >> 3;
    Held += Whole;
    Buf <<= 8 * Whole;
    Len &= 7;
    if (Held >= PassAt) [[unlikely]]
      Pass();
  }
  inline void Pass() {
    State.WriteBytes(Bytes, static_cast<int32_t>(Held));
    Held = 0;
  }
  inline void Char(int S) {
    const uint64_t Code = CodeAndUpdate(State, S);
    Put(static_cast<unsigned>(Code) & 63, Code & ~uint64_t{0xFFFFFFFF});
  }
  inline void Position(int D) {
    const unsigned U = static_cast<unsigned>(D) >> 6;
    const unsigned L = PositionEncode.Length[U];
    const uint64_t Code =
        (static_cast<uint64_t>(PositionEncode.Code[U]) << 56) | (static_cast<uint64_t>(D & 63) << (58 - L));
    Put(L + 6, Code);
  }
  // Writes every pending bit, the last byte padded with 0 bits.
  inline void Flush() {
    while (Len > 0) {
      Bytes[Held++] = static_cast<uint8_t>(Buf >> 56);
      Buf <<= 8;
      Len = Len > 8 ? Len - 8 : 0;
    }
    Pass();
    State.FPutBuf = 0;
    State.FPutLen = 0;
  }
};

}  // namespace

void InitTree(TLh1FinderTables& State) {
  InitTreeAt(State);
}

void InsertNode(TLh1FinderTables& State, int R) {
  InsertNodeAt<true>(State, R);
}

void InsertNodeUnmatched(TLh1FinderTables& State, int R) {
  InsertUnmatched(State, R);
}

void DeleteNode(TLh1FinderTables& State, int P) {
  DeleteNodeAt(State, P);
}

void LinkSame(TLh1FinderTables& State, int N, int P, int Q) {
  LinkSameAt(State, N, P, Q);
}

void LinkNode(TLh1FinderTables& State, int P, int Q, int R) {
  LinkNodeAt(State, P, Q, R);
}

void PutCode(TZarnelThreadSafety& State, int N, uint16_t C) {
  PutCodeAt(State, static_cast<unsigned>(N), C);
}

void EncodeChar(TZarnelThreadSafety& State, int S) {
  EncodeCharAt(State, S);
}

void EncodePosition(TZarnelThreadSafety& State, int D) {
  EncodePositionAt(State, D);
}

void FlushCode(TZarnelThreadSafety& State) {
  if (State.FPutLen > 0) State.WriteByte(static_cast<uint8_t>(State.FPutBuf >> 8));
}

void Lh1Encode(TZarnelThreadSafety& State) {
  StartModel(State);
  // The window past the first bytes read can take part in a search near the
  // end of a short input (a match is clipped to the bytes left, so any content
  // codes the data correctly). Left from the entry before, it made the choice
  // of match, and so the packed bytes, depend on which entries this state had
  // packed before: on the thread that packed it when entries are packed ahead.
  // Cleared as a fresh state has it, every entry packs as it would alone.
  std::memset(State.FText + FirstWrite, 0, sizeof State.FText - FirstWrite);
  if (lh1::TParallelFinder* Parallel = ParallelFinderFor(State, State.FLh1Parallel)) {
    TBitOutput Out(State);
    if (lh1::PackFromMemory(State, *Parallel, Out)) Out.Flush();
    return;
  }
  InitTreeAt(State);
  uint8_t* Text = State.FText;
  int S = 0;
  int R = FirstWrite;
  std::memset(Text, WindowFill, FirstWrite);
  int Len = State.ReadBytes(Text + R, MaxMatch);
  if (Len == 0) return;
  for (int I = 1; I <= MaxMatch; ++I) InsertNodeAt<false>(State, R - I);
  InsertNodeAt<true>(State, R);
  TBitOutput Out(State);
  // One new byte: the oldest position leaves its tree, the byte takes its
  // place, and the window moves on by one.
  auto Shift = [&](uint8_t B) {
    DeleteNodeAt(State, S);
    PutWindowByte(State, S, B);
    S = (S + 1) & WindowMask;
    R = (R + 1) & WindowMask;
  };
  // The source, read ahead some hundred bytes at a time: its CRC then goes
  // by blocks rather than by symbol.
  uint8_t Ahead[512];
  int AheadPos = 0;
  int AheadCount = 0;
  auto Ready = [&](int N) {
    if (AheadCount - AheadPos < N) [[unlikely]] {
      const int Kept = AheadCount - AheadPos;
      std::memmove(Ahead, Ahead + AheadPos, static_cast<size_t>(Kept));
      AheadPos = 0;
      AheadCount = Kept + State.ReadBytes(Ahead + Kept, static_cast<int32_t>(sizeof Ahead) - Kept);
    }
    return std::min(N, AheadCount - AheadPos);
  };
  do {
    if (State.FMatchLen > Len) State.FMatchLen = static_cast<uint16_t>(Len);
    if (State.FMatchLen < MinMatch) {
      State.FMatchLen = 1;
      Out.Char(Text[R]);
    } else {
      Out.Char(State.FMatchLen + LengthBase);
      Out.Position(State.FMatchPos);
    }
    const int Last = State.FMatchLen;
    const int Got = Ready(Last);
    const uint8_t* In = Ahead + AheadPos;
    AheadPos += Got;
    if (Got == Last) {
      // Only the match found for the last position is used.
      for (int I = 0; I + 1 < Last; ++I) {
        Shift(In[I]);
        InsertUnmatched(State, R);
      }
      Shift(In[Last - 1]);
      InsertMatched(State, R, Last == 1);
    } else {
      for (int I = 0; I < Last; ++I) {
        if (I < Got) {
          Shift(In[I]);
        } else {
          DeleteNodeAt(State, S);
          S = (S + 1) & WindowMask;
          R = (R + 1) & WindowMask;
          if (--Len == 0) continue;
        }
        if (I + 1 < Last) {
          InsertUnmatched(State, R);
        } else {
          InsertNodeAt<true>(State, R);
        }
      }
    }
  } while (Len != 0);
  Out.Flush();
}

}  // namespace zarnel
