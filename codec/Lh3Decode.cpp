// The -lh3- decoder (LHA 2.0 betas): LZ77 over an 8 KiB dictionary of spaces
// with static Huffman codes sent ahead of each block, the forerunner of -lh5-.
//
// The format. Bits are read most significant first. A block begins with 16
// bits, the number of symbols in it (0 stands for 65,536), then:
// - The character code, 286 symbols: per symbol one bit, 1 followed by 4 bits
//   L giving the length L + 1, 0 for an unused symbol. When the first three
//   lengths are all 1, the list stops there and 9 bits name the only symbol,
//   which then takes no bits.
// - One bit: 1 sends the position code, 128 lengths of 4 bits each, with the
//   same rule after the third (7 bits then name the only symbol); 0 takes the
//   built-in one (BuiltInPositionLengths).
// Codes are canonical, as in -lh5- (MakeDecodeTable). A character symbol
// below 256 is a literal; 285 is followed by 8 bits that are added to it; a
// symbol S of 256 or more is a match of S - 253 bytes (3 to 287), whose
// distance is its position symbol times 64 plus 6 bits, starting distance + 1
// bytes back.
#include <algorithm>
#include <memory>

#include "codec/Lh23.h"
#include "codec/Lh5.h"
#include "codec/MsbBitInput.h"
#include "codec/RingDictionary.h"

namespace zarnel {

namespace {

[[noreturn]] void BadTable() {
  throw ELZHBadDecodeTable();
}

constexpr int CharSymbols = 286;
constexpr unsigned ExtendedSymbol = CharSymbols - 1;  // followed by 8 bits
constexpr int PositionSymbols = 128;
constexpr int CharLookupBits = 12;
constexpr int PositionLookupBits = 8;
constexpr unsigned MatchBase = 256 - 3;

// The built-in position code: length 2 for symbol 0, then each length one more
// from the symbol given on.
constexpr std::array<uint8_t, PositionSymbols> MakeBuiltInPositionLengths() {
  constexpr int LongerFrom[] = {1, 3, 6, 13, 31, 78};  // lengths 4 (not 3), 5, 6, 7, 8, 9
  std::array<uint8_t, PositionSymbols> L{};
  int Length = 2;
  for (int S = 0, Next = 0; S < PositionSymbols; ++S) {
    while (Next < 6 && LongerFrom[Next] == S) {
      Length = Next == 0 ? 4 : Length + 1;
      ++Next;
    }
    L[static_cast<size_t>(S)] = static_cast<uint8_t>(Length);
  }
  return L;
}
constexpr std::array<uint8_t, PositionSymbols> BuiltInPositionLengths = MakeBuiltInPositionLengths();
static_assert(BuiltInPositionLengths[0] == 2 && BuiltInPositionLengths[2] == 4 && BuiltInPositionLengths[5] == 5 &&
              BuiltInPositionLengths[12] == 6 && BuiltInPositionLengths[30] == 7 && BuiltInPositionLengths[77] == 8 &&
              BuiltInPositionLengths[127] == 9);

// Follows the tree below a lookup entry (Node, at least Symbols) with the bits
// after the first TableBits of Bits32; a sound code is at most 16 bits long.
inline unsigned WalkBelow(const TZarnelThreadSafety& State, unsigned Node, unsigned Symbols, uint32_t Bits32,
                          int TableBits) {
  for (int Bit = 31 - TableBits; Node >= Symbols; --Bit) {
    if (Bit < 32 - lh5::MaxCodeLength) BadTable();
    Node = (Bits32 >> Bit) & 1 ? State.FRight[Node] : State.FLeft[Node];
  }
  return Node;
}

struct TLh3Decoder {
  TZarnelThreadSafety& State;
  TMsbBitInput In;
  TRingDictionary<8192> Dictionary{0x20};
  uint32_t BlockLeft = 0;

  explicit TLh3Decoder(TZarnelThreadSafety& S) : State(S), In(S) {
    // A block whose code names no symbol decodes as a fresh decoder would,
    // never with what an earlier entry left in the tables.
    std::fill(std::begin(State.FCharLen), std::end(State.FCharLen), uint8_t{0});
    std::fill(std::begin(State.FAuxLen), std::end(State.FAuxLen), uint8_t{0});
    std::fill(std::begin(State.FCharTable), std::end(State.FCharTable), uint16_t{0});
    std::fill(std::begin(State.FAuxTable), std::end(State.FAuxTable), uint16_t{0});
  }

  // Reads N lengths by Next into Lengths; true when the first three are 1 and
  // the list stopped there.
  template <typename TNext>
  bool ReadLengths(uint8_t* Lengths, int N, TNext Next) {
    for (int I = 0; I < N; ++I) {
      Lengths[I] = static_cast<uint8_t>(Next());
      if (I == 2 && Lengths[0] == 1 && Lengths[1] == 1 && Lengths[2] == 1) return true;
    }
    return false;
  }

  void ReadBlockHeader() {
    BlockLeft = In.Get(16);
    if (BlockLeft == 0) BlockLeft = 65536;
    uint8_t* CharLen = State.FCharLen;
    if (ReadLengths(CharLen, CharSymbols, [this] { return In.Bit() ? In.Get(4) + 1 : 0u; })) {
      const unsigned Only = In.Get(9);
      if (Only >= static_cast<unsigned>(CharSymbols)) BadTable();
      std::fill(CharLen, CharLen + CharSymbols, uint8_t{0});
      std::fill(std::begin(State.FCharTable), std::end(State.FCharTable), static_cast<uint16_t>(Only));
    } else {
      MakeDecodeTable(State, CharSymbols, CharLen, CharLookupBits, State.FCharTable);
    }
    uint8_t* PosLen = State.FAuxLen;
    if (In.Bit() == 0) {
      std::copy(BuiltInPositionLengths.begin(), BuiltInPositionLengths.end(), PosLen);
    } else if (ReadLengths(PosLen, PositionSymbols, [this] { return In.Get(4); })) {
      const unsigned Only = In.Get(7);
      std::fill(PosLen, PosLen + PositionSymbols, uint8_t{0});
      std::fill(std::begin(State.FAuxTable), std::end(State.FAuxTable), static_cast<uint16_t>(Only));
      return;
    }
    MakeDecodeTable(State, PositionSymbols, PosLen, PositionLookupBits, State.FAuxTable);
  }

  inline unsigned CharSymbol() {
    if (BlockLeft == 0) ReadBlockHeader();
    --BlockLeft;
    unsigned J = State.FCharTable[In.Peek(CharLookupBits)];
    if (J >= static_cast<unsigned>(CharSymbols)) J = WalkBelow(State, J, CharSymbols, In.Peek(32), CharLookupBits);
    In.Drop(State.FCharLen[J]);
    if (J == ExtendedSymbol) J += In.Get(8);
    return J;
  }

  inline unsigned Distance() {
    unsigned J = State.FAuxTable[In.Peek(PositionLookupBits)];
    if (J >= static_cast<unsigned>(PositionSymbols)) {
      J = WalkBelow(State, J, PositionSymbols, In.Peek(32), PositionLookupBits);
    }
    In.Drop(State.FAuxLen[J]);
    return J << 6 | In.Get(6);
  }

  void Run(int64_t Count) {
    int64_t Left = Count;
    while (Left > 0) {
      const unsigned S = CharSymbol();
      if (S < 256) {
        Dictionary.Put(State, static_cast<uint8_t>(S));
        --Left;
        continue;
      }
      const unsigned Length = S - MatchBase;
      Dictionary.Copy(State, Distance(), Length, Left);
      Left -= Length;
    }
  }
};

}  // namespace

void Lh3Decode(TZarnelThreadSafety& State, int64_t Count) {
  if (Count <= 0) return;
  auto Decoder = std::make_unique<TLh3Decoder>(State);
  Decoder->Run(Count);
}

}  // namespace zarnel
