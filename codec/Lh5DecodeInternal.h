// Constants of the -lh5- stream and the decoder's plain path, which the tests
// and fuzz targets compare with the fast path that Lh5Decode normally takes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/CodecExceptions.h"
#include "codec/CodecState.h"
#include "codec/Lh5Format.h"

namespace zarnel {

namespace lh5 {

constexpr int DictionarySize = Lh5.DictionarySize();
constexpr int DictionaryMask = DictionarySize - 1;
constexpr int DistCodeCount = Lh5.DistCodeCount;  // distance classes 0 to 13
constexpr int CharTableBits = 12;
constexpr int AuxTableBits = 8;
constexpr uint8_t InitialByte = WindowFill;
// Zero bytes after the end of the packed data that the 16 bits of look-ahead in
// FBitBuf may take in while every bit used lies inside the data: the last bit
// of the data is used with at most 16 + 7 bits behind it loaded. A third such
// byte means that a bit past the end was used, and the entry is refused.
constexpr int32_t PastEndBytes = 2;

}  // namespace lh5

// Lh5Decode by the steps of ReadCharSymbol, ReadDistance and WriteByte, one
// symbol at a time, with the bit input in registers (the plain path, see
// Lh5Decode.cpp). Lh5Decode takes this path for small entries and for states
// its fast path does not cover (scrambled output, a partly filled output
// buffer, a small allowance); both give the same bytes, events and final
// state as the routines themselves.
void Lh5DecodePlain(TZarnelThreadSafety& State, int64_t OriginalSize);
// The same for Lh5DecodeVariant (-lh6-, -lh7-: the plain loop over the large
// dictionary).
void Lh5DecodeVariantPlain(TZarnelThreadSafety& State, int64_t OriginalSize, const lh5::TVariant& Variant);

namespace lh5 {

// Shared by the decoder's files (Lh5Decode.cpp, Lh5BlockHeader.cpp and the fast
// path).
[[noreturn]] inline void BadTable() {
  throw ELZHBadDecodeTable();
}

// std::fill for the table ranges of a code, which mostly hold a power of two
// entries: sixteen or eight bytes a store where the range is a whole number of
// them.
template <typename T>
inline void FillRange(T* Dst, size_t N, T V) {
  static_assert(sizeof(T) == 2 || sizeof(T) == 4);
  constexpr size_t PerWord = 8 / sizeof(T);
  if (N % PerWord != 0) {
    std::fill(Dst, Dst + N, V);
    return;
  }
  uint64_t W = V;
  W |= W << (8 * sizeof(T));
  if constexpr (sizeof(T) == 2) W |= W << 32;
  if (N % (2 * PerWord) == 0) {
    const uint64_t Pair[2] = {W, W};
    size_t I = 0;
    // Four stores a step for the long ranges (a short code's, a cleared table).
    for (; I + 8 * PerWord <= N; I += 8 * PerWord) {
      std::memcpy(Dst + I, Pair, 16);
      std::memcpy(Dst + I + 2 * PerWord, Pair, 16);
      std::memcpy(Dst + I + 4 * PerWord, Pair, 16);
      std::memcpy(Dst + I + 6 * PerWord, Pair, 16);
    }
    for (; I < N; I += 2 * PerWord) std::memcpy(Dst + I, Pair, 16);
    return;
  }
  for (size_t I = 0; I < N; I += PerWord) std::memcpy(Dst + I, &W, 8);
}

// The state's bit input copied into registers, for loops that take many codes:
// Acc holds FBitBuf in its top 16 bits and the bits of FBitByte not yet used
// below them (the rest 0), Cnt is FBitCount. Drop takes DropBits' steps on it
// for any N, bytes one at a time through ReadByte exactly when DropBits takes
// them; Store hands it back (also before anything raised in between is let go).
struct TBitCopy {
  uint32_t Acc = 0;
  unsigned Cnt = 0;

  void Load(const TZarnelThreadSafety& State) {
    Cnt = std::min<unsigned>(State.FBitCount, 8);
    Acc = (uint32_t{State.FBitBuf} << 16) | ((State.FBitByte & (0xFF00u >> Cnt)) << 8);
  }
  void Store(TZarnelThreadSafety& State) const {
    State.FBitBuf = static_cast<uint16_t>(Acc >> 16);
    State.FBitByte = static_cast<uint8_t>(Acc >> 8);
    State.FBitCount = static_cast<uint8_t>(Cnt);
  }
  // FBitBuf.
  unsigned Buf() const { return Acc >> 16; }

  // BeforeBlockRead: called before a ReadByte that reads a block.
  template <typename F>
  __attribute__((always_inline)) void Drop(TZarnelThreadSafety& State, unsigned N, F&& BeforeBlockRead) {
    if (N <= Cnt) {
      Acc <<= N;
      Cnt -= N;
      return;
    }
    do {
      Acc <<= Cnt;
      N -= Cnt;
      uint32_t B = 0;
      if (!State.FEndOfInput) {
        if (State.FInPos == 0 || State.FInPos >= State.FInCount) BeforeBlockRead();
        B = State.ReadByte();
      }
      Acc |= B << 8;
      Cnt = 8;
      if (State.FEndOfInput) ++State.FPastEnd;
    } while (N > Cnt);
    Acc <<= N;
    Cnt -= N;
    // Once the data has ended every byte taken is one past it, this drop's too.
    if (State.FEndOfInput && State.FPastEnd > PastEndBytes) PackedDataEnded();
  }
  void Drop(TZarnelThreadSafety& State, unsigned N) {
    Drop(State, N, [] {});
  }
  // TakeBits.
  template <typename F>
  __attribute__((always_inline)) uint32_t Take(TZarnelThreadSafety& State, unsigned N, F&& BeforeBlockRead) {
    const uint32_t V = N == 0 ? 0 : Acc >> (32 - N);
    Drop(State, N, BeforeBlockRead);
    return V;
  }
  uint32_t Take(TZarnelThreadSafety& State, unsigned N) {
    return Take(State, N, [] {});
  }
};

// Follows the tree from node J with the bits of Bits16 from Mask downward until
// a symbol below Limit is reached. A sound code never needs more bits than
// there are; running out means that the table and the nodes do not belong
// together (damaged input), which would otherwise loop for ever.
inline unsigned WalkTree(const TZarnelThreadSafety& State, unsigned J, unsigned Limit, unsigned Bits16, unsigned Mask) {
  while (J >= Limit) {
    if (Mask == 0) BadTable();
    J = (Bits16 & Mask) ? State.FRight[J] : State.FLeft[J];
    Mask >>= 1;
  }
  return J;
}

// The block header: the block's symbol count and its three codes.
void ReadBlockHeader(TZarnelThreadSafety& State);

// The fast path (Lh5FastPath.cpp): whether it can take the entry, and the
// entry decoded through it. Large: Window is the member's large dictionary of
// WindowSize bytes, else FWindow.
bool FastPathFits(const TZarnelThreadSafety& State, int64_t OriginalSize);
void FastDecode(TZarnelThreadSafety& State, int64_t OriginalSize, uint8_t* Window, uint32_t WindowSize, bool Large);

}  // namespace lh5

// On: the fast path takes the symbol loop that every processor runs, also
// where one written for the processor exists (x86-64 with BMI2), so that the
// tests see both. Set it only while nothing decodes.
void Lh5UsePortableSymbolLoop(bool On);
// On (the default): entries of less than 4 KiB take the plain path, which
// needs no lookup tables. Off, they take the fast path as larger ones do, so
// that the tests and fuzz targets that compare the two paths see it on small
// and damaged entries too. Set it only while nothing decodes.
void Lh5DecodeSmallEntriesPlainly(bool On);

}  // namespace zarnel
