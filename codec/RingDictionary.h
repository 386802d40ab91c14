// The dictionary of the older LZ decoders (-lh2-, -lh3-, -pm1-, -pm2-): a ring
// of earlier output bytes that matches copy from, byte by byte, so that a match
// may overlap the bytes it writes.
#pragma once

#include <array>
#include <cstdint>

#include "codec/CodecState.h"

namespace zarnel {

template <unsigned Size>
struct TRingDictionary {
  static_assert((Size & (Size - 1)) == 0);
  static constexpr unsigned Mask = Size - 1;
  std::array<uint8_t, Size> Bytes;
  unsigned Pos = 0;

  explicit TRingDictionary(uint8_t Fill) { Bytes.fill(Fill); }

  inline void Put(TZarnelThreadSafety& State, uint8_t B) {
    Bytes[Pos] = B;
    Pos = (Pos + 1) & Mask;
    State.WriteByte(B);
  }
  // Where a match that begins Distance + 1 bytes back takes its first byte.
  inline unsigned From(unsigned Distance) const { return (Pos - Distance - 1) & Mask; }
  inline uint8_t At(unsigned Index) const { return Bytes[Index & Mask]; }
  // Len bytes from Distance + 1 back, at most Left of them (the entry's end).
  inline void Copy(TZarnelThreadSafety& State, unsigned Distance, unsigned Len, int64_t Left) {
    unsigned Src = From(Distance);
    const unsigned N = Left < Len ? static_cast<unsigned>(Left) : Len;
    for (unsigned K = 0; K < N; ++K, ++Src) Put(State, Bytes[Src & Mask]);
  }
};

}  // namespace zarnel
