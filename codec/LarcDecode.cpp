// The decoders of LArc's methods: -lz5- (LZSS with a 4 KiB window, eight
// items behind each flag byte, matches as a 12-bit window position and a 4-bit
// length) and -lzs- (LZSS with a 2 KiB window coded bit by bit: a flag bit,
// then an 8-bit literal or an 11-bit window position and a 4-bit length).
// Positions are absolute in the window, not distances back. -lz4- is stored.
#include <array>
#include <cstring>

#include "codec/Larc.h"

namespace zarnel {

namespace {

constexpr int Lz5WindowSize = 4096;
constexpr int Lz5MaxMatch = 18;
constexpr int Lz5MinMatch = 3;
constexpr int LzsWindowSize = 2048;
constexpr int LzsMaxMatch = 17;
constexpr int LzsMinMatch = 2;

// -lz5-'s window before the first byte: every byte value 13 times, the values
// ascending, then descending, 128 zeros, spaces up to the first position
// written, 18 below the window's end, and zeros from there (a match at that
// position in LArc's own archives reads zeros).
std::array<uint8_t, Lz5WindowSize> Lz5InitialWindow() {
  std::array<uint8_t, Lz5WindowSize> W{};
  size_t P = 0;
  for (int I = 0; I < 256; ++I) {
    for (int J = 0; J < 13; ++J) W[P++] = static_cast<uint8_t>(I);
  }
  for (int I = 0; I < 256; ++I) W[P++] = static_cast<uint8_t>(I);
  for (int I = 0; I < 256; ++I) W[P++] = static_cast<uint8_t>(255 - I);
  for (int I = 0; I < 128; ++I) W[P++] = 0;
  while (P < Lz5WindowSize - Lz5MaxMatch) W[P++] = 0x20;
  return W;
}

// The next packed byte; the entry is damaged when there is none.
inline uint8_t NeedByte(TZarnelThreadSafety& State) {
  const uint8_t B = State.ReadByte();
  if (State.FEndOfInput) PackedDataEnded();
  return B;
}

}  // namespace

void Lz5Decode(TZarnelThreadSafety& State, int64_t Count) {
  static const std::array<uint8_t, Lz5WindowSize> Initial = Lz5InitialWindow();
  std::array<uint8_t, Lz5WindowSize> Text = Initial;
  unsigned R = Lz5WindowSize - Lz5MaxMatch;
  int64_t Done = 0;
  unsigned Flags = 0;
  int FlagsLeft = 0;
  while (Done < Count) {
    if (FlagsLeft == 0) {
      Flags = NeedByte(State);
      FlagsLeft = 8;
    }
    --FlagsLeft;
    const bool Literal = Flags & 1;
    Flags >>= 1;
    if (Literal) {
      const uint8_t B = NeedByte(State);
      State.WriteByte(B);
      Text[R] = B;
      R = (R + 1) % Lz5WindowSize;
      ++Done;
      continue;
    }
    const unsigned Low = NeedByte(State);
    const unsigned High = NeedByte(State);
    unsigned From = Low | (High & 0xF0) << 4;
    const int Length = static_cast<int>(High & 0x0F) + Lz5MinMatch;
    for (int K = 0; K < Length && Done < Count; ++K, ++Done) {
      const uint8_t B = Text[From];
      State.WriteByte(B);
      Text[R] = B;
      From = (From + 1) % Lz5WindowSize;
      R = (R + 1) % Lz5WindowSize;
    }
  }
}

void LzsDecode(TZarnelThreadSafety& State, int64_t Count) {
  std::array<uint8_t, LzsWindowSize> Text;
  Text.fill(0x20);
  unsigned R = LzsWindowSize - LzsMaxMatch;
  uint32_t Bits = 0;  // pending input bits, the next in bit Have - 1
  int Have = 0;
  auto Get = [&](int N) {
    while (Have < N) {
      Bits = Bits << 8 | NeedByte(State);
      Have += 8;
    }
    Have -= N;
    return (Bits >> Have) & ((1u << N) - 1);
  };
  int64_t Done = 0;
  while (Done < Count) {
    if (Get(1)) {
      const auto B = static_cast<uint8_t>(Get(8));
      State.WriteByte(B);
      Text[R] = B;
      R = (R + 1) % LzsWindowSize;
      ++Done;
      continue;
    }
    unsigned From = Get(11);
    const int Length = static_cast<int>(Get(4)) + LzsMinMatch;
    for (int K = 0; K < Length && Done < Count; ++K, ++Done) {
      const uint8_t B = Text[From];
      State.WriteByte(B);
      Text[R] = B;
      From = (From + 1) % LzsWindowSize;
      R = (R + 1) % LzsWindowSize;
    }
  }
}

}  // namespace zarnel
