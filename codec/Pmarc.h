// PMarc's methods (CP/M and MSX), read only: -pm1- (LZ77 over 16 KiB with fixed
// variable-length codes) and -pm2- (LZ77 over 8 KiB with small Huffman codes
// that are sent again as the output grows). Both code literals as positions
// in a list of the byte values by recency. -pm0- is stored.
#pragma once

#include <cstdint>

#include "codec/CodecState.h"

namespace zarnel {

// Decode Count bytes from the state's input to its output; raise EZarnelBadCRC
// when the packed data runs out first or refers to bytes before the entry's
// start, ELZHBadDecodeTable for codes that cannot be decoded.
void Pm1Decode(TZarnelThreadSafety& State, int64_t Count);
void Pm2Decode(TZarnelThreadSafety& State, int64_t Count);

// The byte values ordered by recency: position 0 is the byte output last.
// Every output byte moves to the front. A ring of links, so that moving a byte
// costs the same wherever it stands (most bytes are copies, which only move);
// finding a position walks from the front, or back from the far end.
struct TRecentBytes {
  uint8_t Older[256];  // the next byte towards the end; the last links to the front
  uint8_t Newer[256];
  uint8_t Front;

  // The order before the first byte: printable ASCII first, then the controls,
  // then the upper half in four groups.
  TRecentBytes() {
    static constexpr uint8_t Groups[][2] = {{0x20, 0x7F}, {0x00, 0x1F}, {0xA0, 0xDF}, {0x80, 0x9F}, {0xE0, 0xFF}};
    uint8_t Order[256];
    unsigned P = 0;
    for (const auto& G : Groups) {
      for (unsigned B = G[0]; B <= G[1]; ++B) Order[P++] = static_cast<uint8_t>(B);
    }
    for (unsigned I = 0; I < 256; ++I) {
      Older[Order[I]] = Order[(I + 1) & 0xFF];
      Newer[Order[I]] = Order[(I + 255) & 0xFF];
    }
    Front = Order[0];
  }
  inline uint8_t At(unsigned Position) const {
    Position &= 0xFF;
    uint8_t B = Front;
    if (Position < 128) {
      for (; Position > 0; --Position) B = Older[B];
    } else {
      for (Position = 256 - Position; Position > 0; --Position) B = Newer[B];
    }
    return B;
  }
  inline void Promote(uint8_t B) {
    if (B == Front) return;
    Older[Newer[B]] = Older[B];
    Newer[Older[B]] = Newer[B];
    const uint8_t Last = Newer[Front];
    Older[Last] = B;
    Newer[B] = Last;
    Older[B] = Front;
    Newer[Front] = B;
    Front = B;
  }
  // The position of B (for tests and packers of test data).
  unsigned PositionOf(uint8_t B) const {
    unsigned P = 0;
    for (uint8_t C = Front; C != B; C = Older[C]) ++P;
    return P;
  }
};

}  // namespace zarnel
