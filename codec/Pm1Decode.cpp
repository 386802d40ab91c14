// The -pm1- decoder (PMarc 1, CP/M): LZ77 over the bytes written so far (up to
// 10,815 back), coded with fixed variable-length codes whose reach grows with
// the output, literals as positions in the recency list of byte values.
//
// The format. Bits are read most significant first. The stream begins with 5
// bits choosing one of 32 fixed shapes of the code for a literal's class
// (ClassShapes). Then commands, each opened by one bit:
// - 0: a copy.
// - 1: a run of literals, then a copy unless the run has the longest length,
//   216. The run's length: 2 bits X, X + 1 for X < 3; else 3 bits X, X + 4 for
//   X < 7; else 4 bits X, X + 11 for X < 14, 25 + 6 bits for 14, 89 + 7 bits for
//   15. A literal: its class K (0 to 5) by the shape, then the position
//   LiteralBase[K] + (LiteralBits[K] bits) in the recency list (TRecentBytes).
// - A copy, with P the number of bytes written so far: its selector R from up
//   to three bits, some of which are sent only once P is large enough (an
//   unsent bit takes a fixed value): bit A; A = 0: bit B (sent from P = 576 on,
//   else 0), B = 1 gives R = 4, else bit C (sent from P = 64 on, else 0) gives
//   R = C. A = 1: bit B (from P = 64 on, else 1), B = 0 gives R = 3, else bit C
//   (from P = 2,624 on, else 1) gives R = 2 for C = 1 and 5 for C = 0.
//   Its length: 2 for R < 2; else 2 bits X, X + 3 for X < 3; else 3 bits X:
//   X + 6 for X < 5, 11 + 2 bits for 5, 15 + 3 bits for 6, and for 7: 6 bits X,
//   X + 23 for X < 62, 85 + 5 bits for 62, 117 + 7 bits for 63.
//   Its distance: a base and a number of bits by R (CopyReach; for R = 3, 4 and
//   5 fewer bits while P is small), and the copy starts distance + 1 bytes back.
//   A distance of P or more reaches before the entry: the data is damaged.
// - Every byte written, copied ones included, moves to the front of the
//   recency list.
// The packed data may end before the last bits the decoder reads: PMarc's own
// archives depend on zero bits there. A few bytes of them are taken; more mean
// that the data was cut short.
#include <array>
#include <memory>

#include "codec/MsbBitInput.h"
#include "codec/Pmarc.h"
#include "codec/RingDictionary.h"

namespace zarnel {

namespace {

constexpr int ClassCount = 6;
constexpr int ShapeBits = 5;  // the deepest class code
constexpr uint8_t LiteralBase[ClassCount] = {0, 16, 32, 64, 128, 192};
constexpr uint8_t LiteralBits[ClassCount] = {4, 4, 5, 6, 6, 6};
constexpr unsigned LongestRun = 216;
constexpr int PastEndBits = 64;

// The 32 shapes, as nested pairs (0 branch, 1 branch) of the classes a to f.
// Shape 17 has two codes each for d and e and none for a, b and f; shape 31 is
// the class a in no bits.
constexpr const char* ClassShapes[32] = {
    "((((ab)c)d)(ef))",
    "(((ab)(cf))(de))",
    "(((ab)c)(d(ef)))",
    "((a(bc))(d(ef)))",
    "((a(bd))(c(ef)))",
    "((a(b(ef)))(cd))",
    "((ab)((cd)(ef)))",
    "((ab)((c(ef))d))",
    "((ab)(c(d(ef))))",
    "(a(((bf)c)(de)))",
    "(a(((b(ef))c)d))",
    "(a(((bc)d)(ef)))",
    "(a((b(cf))(de)))",
    "(a((bc)(d(ef))))",
    "(a((b(d(ef)))c))",
    "(a(b((cd)(ef))))",
    "(a(b(c(d(ef)))))",
    "(((de)c)(de))",
    "((a(be))(cd))",
    "((ab)(c(de)))",
    "(a(((be)c)d))",
    "(a((bc)(de)))",
    "(a((b(de))c))",
    "(a(b(c(de))))",
    "(((ab)c)d)",
    "((a(bd))c)",
    "((ab)(cd))",
    "(a((bd)c))",
    "(a(b(cd)))",
    "(a(bc))",
    "(ab)",
    "a",
};

// For each shape, what the next five bits give: the class and, in bits 4-7,
// the bits its code takes.
using TShapeLookup = std::array<std::array<uint8_t, 1 << ShapeBits>, 32>;

constexpr unsigned FillShape(const char* Text, unsigned At, unsigned Code, int Depth, std::array<uint8_t, 32>& Out) {
  if (Text[At] == '(') {
    At = FillShape(Text, At + 1, Code << 1, Depth + 1, Out);
    At = FillShape(Text, At, Code << 1 | 1, Depth + 1, Out);
    return At + 1;  // the closing parenthesis
  }
  const unsigned Span = 1u << (ShapeBits - Depth);
  for (unsigned I = 0; I < Span; ++I) {
    Out[(Code << (ShapeBits - Depth)) + I] = static_cast<uint8_t>((Text[At] - 'a') | Depth << 4);
  }
  return At + 1;
}

constexpr TShapeLookup MakeShapeLookup() {
  TShapeLookup T{};
  for (size_t S = 0; S < 32; ++S) FillShape(ClassShapes[S], 0, 0, 0, T[S]);
  return T;
}
constexpr TShapeLookup ShapeLookup = MakeShapeLookup();
static_assert(ShapeLookup[0][0] == (0 | 4 << 4) && ShapeLookup[0][0x1F] == (5 | 2 << 4));
static_assert(ShapeLookup[16][0x1E] == (4 | 5 << 4) && ShapeLookup[31][0x13] == 0);
static_assert(ShapeLookup[17][0x00] == (3 | 3 << 4) && ShapeLookup[17][0x10] == (3 | 2 << 4) &&
              ShapeLookup[17][0x18] == (4 | 2 << 4));

struct TReach {
  uint16_t Base;
  uint8_t Bits;
};
// By selector R; while fewer bytes than Below are written, R = 3, 4 and 5
// take one of the shorter forms that follow.
constexpr TReach CopyReach[6] = {{0, 6}, {64, 8}, {0, 6}, {64, 9}, {576, 11}, {2624, 13}};
struct TEarlyReach {
  uint8_t Selector;
  uint16_t Below;
  uint8_t Bits;
};
constexpr TEarlyReach EarlyReach[] = {
    {3, 320, 8},  {4, 832, 8},   {4, 1088, 9},  {4, 1600, 10}, {5, 2880, 8},
    {5, 3136, 9}, {5, 3648, 10}, {5, 4672, 11}, {5, 6720, 12},
};

struct TPm1Decoder {
  TZarnelThreadSafety& State;
  TMsbBitInput In;
  TRingDictionary<16384> Dictionary{0};
  TRecentBytes Recent;
  const std::array<uint8_t, 32>* Shape = nullptr;
  int64_t Written = 0;
  int64_t Count = 0;

  TPm1Decoder(TZarnelThreadSafety& S, int64_t N) : State(S), In(S, PastEndBits), Count(N) {}

  inline void Put(uint8_t B) {
    Dictionary.Put(State, B);
    Recent.Promote(B);
    ++Written;
  }

  // A bit that is sent only from At bytes written on; Otherwise before.
  inline unsigned BitFrom(int64_t At, unsigned Otherwise) { return Written >= At ? In.Bit() : Otherwise; }

  unsigned Selector() {
    if (In.Bit() == 0) {
      if (BitFrom(576, 0)) return 4;
      return BitFrom(64, 0);
    }
    if (BitFrom(64, 1) == 0) return 3;
    return BitFrom(2624, 1) ? 2 : 5;
  }

  unsigned CopyLength() {
    unsigned X = In.Get(2);
    if (X < 3) return X + 3;
    X = In.Get(3);
    if (X < 5) return X + 6;
    if (X == 5) return 11 + In.Get(2);
    if (X == 6) return 15 + In.Get(3);
    X = In.Get(6);
    if (X < 62) return X + 23;
    if (X == 62) return 85 + In.Get(5);
    return 117 + In.Get(7);
  }

  unsigned RunLength() {
    unsigned X = In.Get(2);
    if (X < 3) return X + 1;
    X = In.Get(3);
    if (X < 7) return X + 4;
    X = In.Get(4);
    if (X < 14) return X + 11;
    if (X == 14) return 25 + In.Get(6);
    return 89 + In.Get(7);
  }

  void Copy() {
    const unsigned R = Selector();
    const unsigned Length = R < 2 ? 2 : CopyLength();
    TReach Reach = CopyReach[R];
    for (const TEarlyReach& E : EarlyReach) {
      if (E.Selector == R && Written < E.Below) {
        Reach.Bits = E.Bits;
        break;
      }
    }
    const unsigned Distance = Reach.Base + In.Get(Reach.Bits);
    if (Distance >= Written) throw EZarnelBadCRC();
    unsigned From = Dictionary.From(Distance);
    for (unsigned K = 0; K < Length && Written < Count; ++K, ++From) Put(Dictionary.At(From));
  }

  void Literal() {
    const uint8_t Entry = (*Shape)[In.Peek(ShapeBits)];
    In.Drop(Entry >> 4);
    const unsigned K = Entry & 0x0F;
    Put(Recent.At(LiteralBase[K] + In.Get(LiteralBits[K])));
  }

  void Run() {
    Shape = &ShapeLookup[In.Get(5)];
    while (Written < Count) {
      if (In.Bit() == 0) {
        Copy();
        continue;
      }
      const unsigned N = RunLength();
      for (unsigned I = 0; I < N && Written < Count; ++I) Literal();
      if (N != LongestRun && Written < Count) Copy();
    }
  }
};

}  // namespace

void Pm1Decode(TZarnelThreadSafety& State, int64_t Count) {
  if (Count <= 0) return;
  auto Decoder = std::make_unique<TPm1Decoder>(State, Count);
  Decoder->Run();
}

}  // namespace zarnel
