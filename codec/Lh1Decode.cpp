// The -lh1- decoder: symbols from the adaptive Huffman tree, distances from the
// fixed position code, bytes copied through a 4,096-byte window.
#include <algorithm>
#include <array>
#include <cstring>

#include "codec/Lh1.h"
#include "codec/Lh1Internal.h"

namespace zarnel {

namespace {

struct TPositionDecodeTables {
  std::array<uint8_t, 256> Upper{};   // upper 6 bits of the distance whose code begins x
  std::array<uint8_t, 256> Length{};  // that code's length in bits
};

// The position code assigns canonical codes in increasing order of the upper 6
// bits: 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7 and 16 of 8.
constexpr TPositionDecodeTables MakePositionDecodeTables() {
  TPositionDecodeTables T;
  int X = 0;  // next 8-bit prefix to assign
  int U = 0;
  for (int L = 3; L <= 8; ++L) {
    for (int N = 0; N < lh1::PositionCodesPerLength[L - 3]; ++N, ++U) {
      for (int K = 0; K < (1 << (8 - L)); ++K, ++X) {
        T.Upper[static_cast<size_t>(X)] = static_cast<uint8_t>(U);
        T.Length[static_cast<size_t>(X)] = static_cast<uint8_t>(L);
      }
    }
  }
  return T;
}

constexpr TPositionDecodeTables PositionDecode = MakePositionDecodeTables();
static_assert(PositionDecode.Upper[0x00] == 0 && PositionDecode.Length[0x1F] == 3);
static_assert(PositionDecode.Upper[0x20] == 1 && PositionDecode.Upper[0x40] == 3);
static_assert(PositionDecode.Upper[0x50] == 4 && PositionDecode.Length[0x88] == 5);
static_assert(PositionDecode.Upper[0xBC] == 23 && PositionDecode.Upper[0xEE] == 47);
static_assert(PositionDecode.Upper[0xF0] == 48 && PositionDecode.Upper[0xFF] == 63);

// Zero bytes after the end of the packed data that the 16-bit FGetBuf may take
// in while every bit used lies inside the data: a byte is fetched with at most
// 8 bits left, so the last bit of the data is used with at most 15 behind it
// loaded. A second such byte means that a bit past the end was used.
constexpr int32_t PastEndBytes = 1;

// The bit input, held in locals while a whole entry is decoded. Fetches at most
// one byte per call, when 8 bits or fewer are left; past the end of the source
// ReadByte delivers 0, and the entry is refused once a bit from there is used.
struct TBitInput {
  TZarnelThreadSafety& State;
  uint32_t Buf;  // FGetBuf in the upper 16 bits, next bit at bit 31; the rest 0
  unsigned Len;

  explicit TBitInput(TZarnelThreadSafety& S) : State(S), Buf(static_cast<uint32_t>(S.FGetBuf) << 16), Len(S.FGetLen) {}
  void Store() {
    State.FGetBuf = static_cast<uint16_t>(Buf >> 16);
    State.FGetLen = static_cast<uint8_t>(Len);
  }

  inline void Fill() {
    if (Len <= 8) {
      Buf |= static_cast<uint32_t>(State.ReadByte()) << (24 - Len);
      Len += 8;
      if (State.FEndOfInput) PastEndByte(State, PastEndBytes);
    }
  }
  inline unsigned Get(unsigned N) {
    Fill();
    unsigned Result = Buf >> (32 - N);
    Buf <<= N;
    Len -= N;
    return Result;
  }
  inline unsigned Bit() {
    Fill();
    unsigned Result = Buf >> 31;
    Buf <<= 1;
    --Len;
    return Result;
  }
};

// The bit input of a whole entry: the same bits, fetched up to seven bytes ahead,
// so that a symbol's walk down the tree needs no refill between its bits. Codes
// are at most 21 bits long: in a tree that keeps its counts in order, a leaf 22
// levels deep needs a root count of at least 46,368, and the root stays at or
// below 32,768.
//
// After the end of the packed data Len counts the bits of the data still in
// Buf and goes below 0 once a bit past the end is used; the zero bits there
// come from the shifts. Every Ensure then finds too few bits, so the check
// costs nothing before the end: a symbol that used bits past the end is
// refused at the next Ensure (a match before its bytes are written, a literal
// just after), and the last one by Finish.
//
// Before a byte that needs a block read, and before a refusal, BeforeRead is
// called with Context: the decoder writes out the bytes it holds back there.
struct TBitReadAhead {
  TZarnelThreadSafety& State;
  uint64_t Buf = 0;  // next bit at bit 63
  int Len = 0;
  bool AtEnd = false;
  void (*BeforeRead)(void*) = nullptr;
  void* Context = nullptr;

  explicit TBitReadAhead(TZarnelThreadSafety& S) : State(S) {}
  inline void Ensure(int N) {
    if (Len >= N) return;
    if (AtEnd) {
      Finish();
      return;
    }
    while (Len <= 56) {
      if (BeforeRead && (State.FInPos == 0 || State.FInPos >= State.FInCount)) BeforeRead(Context);
      const uint8_t B = State.ReadByte();
      if (State.FEndOfInput) {
        AtEnd = true;
        Finish();
        return;
      }
      Buf |= static_cast<uint64_t>(B) << (56 - Len);
      Len += 8;
    }
  }
  inline void Finish() const {
    if (Len < 0) {
      if (BeforeRead) BeforeRead(Context);
      PackedDataEnded();
    }
  }
  inline unsigned Bit() {
    unsigned Result = static_cast<unsigned>(Buf >> 63);
    Buf <<= 1;
    --Len;
    return Result;
  }
  inline unsigned Get(unsigned N) {
    unsigned Result = static_cast<unsigned>(Buf >> (64 - N));
    Buf <<= N;
    Len -= static_cast<int>(N);
    return Result;
  }
};

inline void Ensure(TBitInput&, int) {}
inline void Ensure(TBitReadAhead& In, int N) {
  In.Ensure(N);
}

template <typename TInput>
inline int DecodeCharFrom(TInput& In) {
  const uint16_t* Child = In.State.FChild;
  Ensure(In, 32);
  size_t C = Child[lh1::Root];
  while (C < lh1::TreeSize) C = Child[C + In.Bit()];
  int S = static_cast<int>(C) - lh1::TreeSize;
  lh1::Update(In.State, S);
  return S;
}

template <typename TInput>
inline int DecodePositionFrom(TInput& In) {
  Ensure(In, 14);
  unsigned X = In.Get(8);
  unsigned Upper = PositionDecode.Upper[X];
  unsigned Extra = PositionDecode.Length[X] - 2u;
  unsigned Lower = ((X << Extra) | In.Get(Extra)) & 63;
  return static_cast<int>((Upper << 6) | Lower);
}

}  // namespace

unsigned GetBits(TZarnelThreadSafety& State, int N) {
  TBitInput In(State);
  unsigned Result = In.Get(static_cast<unsigned>(N));
  In.Store();
  return Result;
}

int DecodeChar(TZarnelThreadSafety& State) {
  TBitInput In(State);
  int Result = DecodeCharFrom(In);
  In.Store();
  return Result;
}

int DecodePosition(TZarnelThreadSafety& State) {
  TBitInput In(State);
  int Result = DecodePositionFrom(In);
  In.Store();
  return Result;
}

namespace {

// Bytes held back at most before they are written: a match (at most 60 bytes)
// more still leaves them in the window.
constexpr unsigned HoldLimit = 2048;
static_assert(HoldLimit + lh1::MaxMatch <= lh1::WindowSize);

// The bytes of the window up to R that are not yet written (Held of them),
// written at once: WriteBytes takes them exactly as that many WriteByte calls
// would. They go out before every block read and every refusal, and at the end
// of the symbol whose bytes find the output buffer full, so that reads, block
// writes, progress and the bit input there are those of writing byte by byte.
struct THeldOutput {
  TZarnelThreadSafety& State;
  const uint8_t* Text;
  unsigned R;
  unsigned Held = 0;
  unsigned Limit = 1;  // Held at which they go out

  void Write() {
    const unsigned From = (R - Held) & lh1::WindowMask;
    const unsigned First = std::min<unsigned>(Held, lh1::WindowSize - From);
    State.WriteBytes(Text + From, static_cast<int32_t>(First));
    State.WriteBytes(Text, static_cast<int32_t>(Held - First));
    Held = 0;
    // The byte after a full buffer writes the block.
    Limit = std::min<unsigned>(HoldLimit, static_cast<unsigned>(CodecBlockSize - State.FOutLen) + 1);
  }
  static void WriteOut(void* Self) { static_cast<THeldOutput*>(Self)->Write(); }
};

void Lh1DecodeHeld(TZarnelThreadSafety& State, int64_t Count) {
  using namespace lh1;
  uint8_t* Text = State.FText;
  THeldOutput Out{State, Text, FirstWrite};
  Out.Write();  // nothing yet: sets the limit
  int64_t Done = 0;
  TBitReadAhead In(State);
  In.BeforeRead = &THeldOutput::WriteOut;
  In.Context = &Out;
  while (Done < Count) {
    int C = DecodeCharFrom(In);
    if (C < 256) {
      Text[Out.R] = static_cast<uint8_t>(C);
      Out.R = (Out.R + 1) & WindowMask;
      ++Out.Held;
      ++Done;
    } else {
      unsigned From = (Out.R - static_cast<unsigned>(DecodePositionFrom(In)) - 1) & WindowMask;
      const unsigned Length = static_cast<unsigned>(C - LengthBase);
      unsigned R = Out.R;
      for (unsigned K = 0; K < Length; ++K) {
        Text[R] = Text[From];
        From = (From + 1) & WindowMask;
        R = (R + 1) & WindowMask;
      }
      Out.R = R;
      Out.Held += Length;
      Done += Length;
    }
    if (Out.Held >= Out.Limit) Out.Write();
  }
  Out.Write();
  In.Finish();
}

}  // namespace

void Lh1Decode(TZarnelThreadSafety& State, int64_t Count) {
  using namespace lh1;
  if (Count == 0) return;
  StartModel(State);
  uint8_t* Text = State.FText;
  std::memset(Text, WindowFill, FirstWrite);
  // The allowance cannot run out: no write can raise in the middle.
  if (State.FOutRoom - MaxMatch >= Count) {
    Lh1DecodeHeld(State, Count);
    return;
  }
  unsigned R = FirstWrite;
  int64_t Done = 0;
  TBitReadAhead In(State);
  while (Done < Count) {
    int C = DecodeCharFrom(In);
    if (C < 256) {
      uint8_t B = static_cast<uint8_t>(C);
      State.WriteByte(B);
      Text[R] = B;
      R = (R + 1) & WindowMask;
      ++Done;
    } else {
      unsigned From = (R - static_cast<unsigned>(DecodePositionFrom(In)) - 1) & WindowMask;
      int Length = C - LengthBase;
      for (int K = 0; K < Length; ++K) {
        uint8_t B = Text[From];
        State.WriteByte(B);
        Text[R] = B;
        From = (From + 1) & WindowMask;
        R = (R + 1) & WindowMask;
      }
      Done += Length;
    }
  }
  In.Finish();
}

}  // namespace zarnel
