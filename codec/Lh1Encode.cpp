// The -lh1- encoder: LZSS with a match finder of 4,096 binary search trees over
// the window (chosen by a hash of a string's first three bytes), the adaptive
// Huffman code for literals and lengths, and the fixed code for distances.
#include <array>
#include <bit>
#include <cstring>

#include "codec/Lh1.h"
#include "codec/Lh1Internal.h"

namespace zarnel {

namespace {

using namespace lh1;

struct TPositionEncodeTables {
  std::array<uint8_t, 64> Length{};  // code length of the upper 6 bits of a distance
  std::array<uint8_t, 64> Code{};    // the code, left-aligned in 8 bits
};

constexpr TPositionEncodeTables MakePositionEncodeTables() {
  TPositionEncodeTables T;
  constexpr int CodesPerLength[6] = {1, 3, 8, 12, 24, 16};
  int Code = 0;  // canonical code of the next U, in L bits
  int U = 0;
  for (int L = 3; L <= 8; ++L) {
    for (int N = 0; N < CodesPerLength[L - 3]; ++N, ++U, ++Code) {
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

// The first K from I on (I below 60) where the 60-byte strings at A and B
// differ, or 60 when they agree from I to the end.
inline int FirstDifference(const uint8_t* A, const uint8_t* B, int I) {
  static_assert(std::endian::native == std::endian::little);
  for (; I < MaxMatch; I += 8) {
    uint64_t X, Y;
    std::memcpy(&X, A + I, 8);
    std::memcpy(&Y, B + I, 8);
    if (X != Y) {
      I += std::countr_zero(X ^ Y) >> 3;
      return I < MaxMatch ? I : MaxMatch;
    }
  }
  return MaxMatch;
}

inline int TreeRootOf(const uint8_t* Text, int X) {
  unsigned Y = Text[X + 1] ^ Text[X + 2];
  return TreeRoots + Text[X] + 256 * static_cast<int>((Y ^ (Y >> 4)) & 15);
}

// A link word of the match finder: the child (or Nil) in the low 16 bits, the
// child's FTreeSame in bits 16 to 23 and its FTreeDiff in bits 24 to 31, so that
// a descent learns what it needs of the next node with a single load.
constexpr uint32_t ChildMask = 0xFFFF;

inline uint32_t LinkTo(const TZarnelThreadSafety& State, int X) {
  return static_cast<uint32_t>(X) | (static_cast<uint32_t>(State.FTreeSame[X]) << 16) |
         (static_cast<uint32_t>(State.FTreeDiff[X]) << 24);
}

inline int ChildOf(uint32_t Link) { return static_cast<int>(Link & ChildMask); }

// Inserts R. With FindMatch the best match is left in FMatchLen and FMatchPos;
// without it only the tree changes (for positions whose match is never used).
template <bool FindMatch>
inline void InsertNodeAt(TZarnelThreadSafety& State, int R) {
  const uint8_t* Text = State.FText;
  uint32_t* Left = State.FTreeLeft;
  uint32_t* Right = State.FTreeRight;
  int16_t* Parent = State.FTreeParent;
  uint8_t* Same = State.FTreeSame;
  uint8_t* Diff = State.FTreeDiff;
  const uint8_t* Key = Text + R;

  Left[R] = Right[R] = Nil;
  int P = TreeRootOf(Text, R);
  int C = 1;
  int I = 1;
  int MatchLen = 0;
  int MatchPos = State.FMatchPos;
  for (;;) {
    // Both links are loaded while the comparison settles which one is taken.
    const uint32_t ToLeft = Left[P];
    const uint32_t ToRight = Right[P];
    uint32_t* Link = C >= 0 ? Right : Left;
    uint32_t Word = C >= 0 ? ToRight : ToLeft;
    int J = static_cast<int>((Word >> 16) & 0xFF);
    if (J > I) {
      // The key differs from each of these nodes where it differed from its
      // parent, in the same direction: only a tie with the best match so far
      // can change anything. (A link to no node carries 0 for FTreeSame.)
      const bool Tie = FindMatch && I >= MinMatch && I == MatchLen;
      do {
        P = ChildOf(Word);
        if (Tie) {
          int Distance = ((R - P) & WindowMask) - 1;
          MatchPos = Distance < MatchPos ? Distance : MatchPos;
        }
        Word = Link[P];
        J = static_cast<int>((Word >> 16) & 0xFF);
      } while (J > I);
    }
    int Next = ChildOf(Word);
    if (Next == Nil) {
      Same[R] = static_cast<uint8_t>(I);
      Diff[R] = Key[I];
      Link[P] = LinkTo(State, R);
      Parent[R] = static_cast<int16_t>(P);
      if (FindMatch) {
        State.FMatchLen = static_cast<uint16_t>(MatchLen);
        State.FMatchPos = static_cast<uint16_t>(MatchPos);
      }
      return;
    }
    P = Next;
    // What P shares with its parent settles the comparison unless the key agrees
    // with the parent exactly as far as P does. The link carries P's byte at J.
    if (I > J) {
      I = J;
      C = Key[J] - static_cast<int>(Word >> 24);
    } else if (I == J && I < MaxMatch) {
      C = Key[I] - static_cast<int>(Word >> 24);
      if (C == 0) {
        I = FirstDifference(Key, Text + P, I + 1);
        C = I < MaxMatch ? Key[I] - Text[P + I] : 0;
      }
    }
    if (!FindMatch) {
      if (I >= MaxMatch) break;
    } else if (I >= MinMatch) {
      int Distance = ((R - P) & WindowMask) - 1;
      if (I > MatchLen) {
        MatchPos = Distance;
        MatchLen = I;
        if (I >= MaxMatch) break;
      } else if (I == MatchLen && Distance < MatchPos) {
        MatchPos = Distance;
      }
    }
  }
  if (FindMatch) {
    State.FMatchLen = static_cast<uint16_t>(MatchLen);
    State.FMatchPos = static_cast<uint16_t>(MatchPos);
  }
  // A string equal over all 60 bytes: R takes the older position's place.
  Same[R] = Same[P];
  Diff[R] = Diff[P];
  int Up = Parent[P];
  Parent[R] = static_cast<int16_t>(Up);
  Left[R] = Left[P];
  Right[R] = Right[P];
  Parent[ChildOf(Left[P])] = static_cast<int16_t>(R);
  Parent[ChildOf(Right[P])] = static_cast<int16_t>(R);
  if (ChildOf(Right[Up]) == P) {
    Right[Up] = LinkTo(State, R);
  } else {
    Left[Up] = LinkTo(State, R);
  }
  Parent[P] = Nil;
}

inline void SetSame(TZarnelThreadSafety& State, int Q, int N) {
  State.FTreeSame[Q] = static_cast<uint8_t>(N);
  State.FTreeDiff[Q] = State.FText[Q + N];
}

// Q gets the new parent P: how many leading bytes they share. Every link to Q
// is written afresh after this.
inline void LinkSameAt(TZarnelThreadSafety& State, int N, int P, int Q) {
  if (P >= Nil) {
    SetSame(State, Q, 1);
  } else {
    SetSame(State, Q, N < MaxMatch ? FirstDifference(State.FText + P, State.FText + Q, N) : N);
  }
}

// R replaces its parent Q below P.
inline void LinkNodeAt(TZarnelThreadSafety& State, int P, int Q, int R) {
  int SameQ = State.FTreeSame[Q];
  int SameR = State.FTreeSame[R];
  if (SameQ == SameR) {
    LinkSameAt(State, SameQ, P, R);
  } else if (SameQ < SameR) {
    SetSame(State, R, SameQ);
  }
}

inline void DeleteNodeAt(TZarnelThreadSafety& State, int P) {
  uint32_t* Left = State.FTreeLeft;
  uint32_t* Right = State.FTreeRight;
  int16_t* Parent = State.FTreeParent;
  if (Parent[P] == Nil) return;
  const int LeftOfP = ChildOf(Left[P]);
  const int RightOfP = ChildOf(Right[P]);
  int Q;
  if (RightOfP == Nil) {
    Q = LeftOfP;
    if (Q != Nil) LinkNodeAt(State, Parent[P], P, Q);
  } else if (LeftOfP == Nil) {
    Q = RightOfP;
    LinkNodeAt(State, Parent[P], P, Q);
  } else {
    Q = LeftOfP;
    if (ChildOf(Right[Q]) != Nil) {
      do {
        Q = ChildOf(Right[Q]);
      } while (ChildOf(Right[Q]) != Nil);
      const int LeftOfQ = ChildOf(Left[Q]);
      const int Up = Parent[Q];
      if (LeftOfQ != Nil) LinkNodeAt(State, Up, Q, LeftOfQ);
      LinkSameAt(State, 1, Q, LeftOfP);
      Right[Up] = LinkTo(State, LeftOfQ);
      Parent[LeftOfQ] = static_cast<int16_t>(Up);
      Left[Q] = LinkTo(State, LeftOfP);
      Parent[LeftOfP] = static_cast<int16_t>(Q);
    }
    LinkSameAt(State, 1, Parent[P], Q);
    LinkSameAt(State, 1, Q, RightOfP);
    Right[Q] = LinkTo(State, RightOfP);
    Parent[RightOfP] = static_cast<int16_t>(Q);
  }
  int Up = Parent[P];
  Parent[Q] = static_cast<int16_t>(Up);
  if (ChildOf(Right[Up]) == P) {
    Right[Up] = LinkTo(State, Q);
  } else {
    Left[Up] = LinkTo(State, Q);
  }
  Parent[P] = Nil;
}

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

inline void EncodeCharAt(TZarnelThreadSafety& State, int S) {
  const uint16_t* Parent = State.FParent;
  uint32_t Code = 0;
  unsigned Len = 0;
  int K = Parent[S + TreeSize];
  do {
    Code >>= 1;
    if (K & 1) Code |= 0x80000000u;
    ++Len;
    K = Parent[K];
  } while (K != Root);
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

}  // namespace

void InitTree(TZarnelThreadSafety& State) {
  for (int I = TreeRoots; I <= TreeRoots + WindowSize - 1; ++I) State.FTreeRight[I] = Nil;
  for (int I = 0; I < WindowSize; ++I) State.FTreeParent[I] = Nil;
  // A link to no node carries nothing in its upper bits.
  State.FTreeSame[Nil] = 0;
  State.FTreeDiff[Nil] = 0;
}

void InsertNode(TZarnelThreadSafety& State, int R) { InsertNodeAt<true>(State, R); }

void DeleteNode(TZarnelThreadSafety& State, int P) { DeleteNodeAt(State, P); }

void LinkSame(TZarnelThreadSafety& State, int N, int P, int Q) { LinkSameAt(State, N, P, Q); }

void LinkNode(TZarnelThreadSafety& State, int P, int Q, int R) { LinkNodeAt(State, P, Q, R); }

void PutCode(TZarnelThreadSafety& State, int N, uint16_t C) { PutCodeAt(State, static_cast<unsigned>(N), C); }

void EncodeChar(TZarnelThreadSafety& State, int S) { EncodeCharAt(State, S); }

void EncodePosition(TZarnelThreadSafety& State, int D) { EncodePositionAt(State, D); }

void FlushCode(TZarnelThreadSafety& State) {
  if (State.FPutLen > 0) State.WriteByte(static_cast<uint8_t>(State.FPutBuf >> 8));
}

void Lh1Encode(TZarnelThreadSafety& State) {
  StartModel(State);
  InitTree(State);
  uint8_t* Text = State.FText;
  int S = 0;
  int R = FirstWrite;
  std::memset(Text, ' ', FirstWrite);
  int Len = 0;
  while (Len < MaxMatch) {
    uint8_t B = State.ReadByte();
    if (State.FEndOfInput) break;
    Text[R + Len] = B;
    ++Len;
  }
  if (Len == 0) return;
  for (int I = 1; I <= MaxMatch; ++I) InsertNodeAt<false>(State, R - I);
  InsertNodeAt<true>(State, R);
  do {
    if (State.FMatchLen > Len) State.FMatchLen = static_cast<uint16_t>(Len);
    if (State.FMatchLen < MinMatch) {
      State.FMatchLen = 1;
      EncodeCharAt(State, Text[R]);
    } else {
      EncodeCharAt(State, State.FMatchLen + LengthBase);
      EncodePositionAt(State, State.FMatchPos);
    }
    int Last = State.FMatchLen;
    int I = 0;
    for (; I < Last; ++I) {
      uint8_t B = State.ReadByte();
      if (State.FEndOfInput) break;
      DeleteNodeAt(State, S);
      Text[S] = B;
      if (S < MaxMatch - 1) Text[S + WindowSize] = B;
      S = (S + 1) & WindowMask;
      R = (R + 1) & WindowMask;
      // Only the match found for the last position is used.
      if (I + 1 < Last) {
        InsertNodeAt<false>(State, R);
      } else {
        InsertNodeAt<true>(State, R);
      }
    }
    for (; I < Last; ++I) {
      DeleteNodeAt(State, S);
      S = (S + 1) & WindowMask;
      R = (R + 1) & WindowMask;
      if (--Len != 0) {
        if (I + 1 < Last) {
          InsertNodeAt<false>(State, R);
        } else {
          InsertNodeAt<true>(State, R);
        }
      }
    }
  } while (Len != 0);
  FlushCode(State);
}

}  // namespace zarnel
