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
// Every output byte moves to the front.
struct TRecentBytes {
  uint8_t Order[256];
  uint8_t Where[256];

  // The order before the first byte: printable ASCII first, then the controls,
  // then the upper half in four groups.
  TRecentBytes() {
    static constexpr uint8_t Groups[][2] = {{0x20, 0x7F}, {0x00, 0x1F}, {0xA0, 0xDF}, {0x80, 0x9F}, {0xE0, 0xFF}};
    unsigned P = 0;
    for (const auto& G : Groups) {
      for (unsigned B = G[0]; B <= G[1]; ++B, ++P) {
        Order[P] = static_cast<uint8_t>(B);
        Where[B] = static_cast<uint8_t>(P);
      }
    }
  }
  inline uint8_t At(unsigned Position) const { return Order[Position & 0xFF]; }
  inline void Promote(uint8_t B) {
    unsigned P = Where[B];
    for (; P > 0; --P) {
      const uint8_t Moved = Order[P - 1];
      Order[P] = Moved;
      Where[Moved] = static_cast<uint8_t>(P);
    }
    Order[0] = B;
    Where[B] = 0;
  }
};

}  // namespace zarnel
