// The bit input of the older decoders (-lh2-, -lh3-, -pm1-, -pm2-): bits taken
// from the packed data most significant bit first, held up to 64 at a time.
#pragma once

#include <cstdint>

#include "codec/CodecState.h"

namespace zarnel {

// Len counts the bits of packed data in Buf. After the end of the data Buf is
// followed by zero bits, and Len goes below 0 once one of them is used: the
// entry is refused when more than AllowedPastEnd such bits are used, so that a
// stream cut short, or a few bytes that claim gigabytes, fail where the data
// runs out. Peek may look at bits past the end freely.
struct TMsbBitInput {
  TZarnelThreadSafety& State;
  uint64_t Buf = 0;  // next bit at bit 63
  int Len = 0;
  bool AtEnd = false;
  int AllowedPastEnd = 0;

  explicit TMsbBitInput(TZarnelThreadSafety& S, int PastEndBits = 0) : State(S), AllowedPastEnd(PastEndBits) {}

  // Loads bytes until at least 57 bits are held or the data has ended.
  inline void Fill() {
    while (Len <= 56 && !AtEnd) {
      const uint8_t B = State.ReadByte();
      if (State.FEndOfInput) {
        AtEnd = true;
        return;
      }
      Buf |= static_cast<uint64_t>(B) << (56 - Len);
      Len += 8;
    }
  }
  // The next N bits (1 to 32) without taking them.
  inline uint32_t Peek(int N) {
    if (Len < N) Fill();
    return static_cast<uint32_t>(Buf >> (64 - N));
  }
  inline void Drop(int N) {
    Buf <<= N;
    Len -= N;
    if (Len < -AllowedPastEnd) PackedDataEnded();
  }
  // The next N bits (0 to 32).
  inline uint32_t Get(int N) {
    if (N == 0) return 0;
    const uint32_t V = Peek(N);
    Drop(N);
    return V;
  }
  inline uint32_t Bit() { return Get(1); }
};

}  // namespace zarnel
