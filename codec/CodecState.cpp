// Block reads and writes of the codec state, the block form of the CRC-16 and
// the percentage used for progress.
#include "codec/CodecState.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZARNEL_CRC_CLMUL 1
#endif

#include "platform/FileSystem.h"

namespace zarnel {

namespace {

// Slicing tables: Crc16Slices[K][B] is the CRC register after byte B followed by
// K zero bytes, starting from 0. Sixteen bytes then cost sixteen independent
// lookups instead of a chain of sixteen dependent ones.
constexpr int SliceCount = 16;
constexpr std::array<std::array<uint16_t, 256>, SliceCount> MakeCrc16Slices() {
  std::array<std::array<uint16_t, 256>, SliceCount> Slices{};
  Slices[0] = MakeCrc16Table();
  for (int K = 1; K < SliceCount; ++K) {
    for (unsigned I = 0; I < 256; ++I) {
      uint16_t Prev = Slices[K - 1][I];
      Slices[K][I] = static_cast<uint16_t>((Prev >> 8) ^ Slices[0][Prev & 0xFF]);
    }
  }
  return Slices;
}
constexpr std::array<std::array<uint16_t, 256>, SliceCount> Crc16Slices = MakeCrc16Slices();

uint16_t Crc16Sliced(uint16_t Crc, const uint8_t* Data, size_t Count) {
  uint32_t R = Crc;
  while (Count >= 16) {
    R = Crc16Slices[15][(Data[0] ^ R) & 0xFF] ^ Crc16Slices[14][(Data[1] ^ (R >> 8)) & 0xFF] ^
        Crc16Slices[13][Data[2]] ^ Crc16Slices[12][Data[3]] ^ Crc16Slices[11][Data[4]] ^
        Crc16Slices[10][Data[5]] ^ Crc16Slices[9][Data[6]] ^ Crc16Slices[8][Data[7]] ^
        Crc16Slices[7][Data[8]] ^ Crc16Slices[6][Data[9]] ^ Crc16Slices[5][Data[10]] ^
        Crc16Slices[4][Data[11]] ^ Crc16Slices[3][Data[12]] ^ Crc16Slices[2][Data[13]] ^
        Crc16Slices[1][Data[14]] ^ Crc16Slices[0][Data[15]];
    Data += 16;
    Count -= 16;
  }
  while (Count >= 8) {
    R = Crc16Slices[7][(Data[0] ^ R) & 0xFF] ^ Crc16Slices[6][(Data[1] ^ (R >> 8)) & 0xFF] ^
        Crc16Slices[5][Data[2]] ^ Crc16Slices[4][Data[3]] ^ Crc16Slices[3][Data[4]] ^
        Crc16Slices[2][Data[5]] ^ Crc16Slices[1][Data[6]] ^ Crc16Slices[0][Data[7]];
    Data += 8;
    Count -= 8;
  }
  uint16_t C = static_cast<uint16_t>(R);
  while (Count-- > 0) C = Crc16Update(C, *Data++);
  return C;
}

#if defined(ZARNEL_CRC_CLMUL)
// Carry-less multiplication. The CRC is the remainder of the message M(x) times
// x^16 by P(x) = x^16 + x^15 + x^2 + 1, bit-reflected: loaded little-endian,
// bit i of 128 bits stands for x^(127 - i), so the low 64 bits are the high half.
// A 128-bit remainder X followed by 16 more bytes D becomes X x^128 + D, which
// is congruent to H (x^192 mod P) + L (x^128 mod P) + D for the halves H, L of
// X: two products of 64 by 16 bits. Four such remainders run side by side over
// 64 bytes (x^576, x^512) and are folded into one at the end. The last
// remainder, as 16 bytes, has the CRC of everything before it, which the
// tables then take. The constants are x^(n-1) mod P reflected into 64 bits
// (the product of two reflected numbers stands one bit lower).
constexpr uint64_t ReflectedPowerMod(int N) {
  uint32_t R = 1;
  for (int I = 0; I < N - 1; ++I) {
    R <<= 1;
    if (R & 0x10000) R ^= 0x18005;
  }
  uint64_t V = 0;
  for (int D = 0; D < 16; ++D) {
    if ((R >> D) & 1) V |= uint64_t{1} << (63 - D);
  }
  return V;
}

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i X, __m128i K) {
  return _mm_xor_si128(_mm_clmulepi64_si128(X, K, 0x00), _mm_clmulepi64_si128(X, K, 0x11));
}

// Count is a multiple of 16, at least 64.
__attribute__((target("pclmul,sse2"))) uint16_t Crc16Clmul(uint16_t Crc, const uint8_t* Data, size_t Count) {
  const __m128i K128 = _mm_set_epi64x(static_cast<int64_t>(ReflectedPowerMod(128)),
                                      static_cast<int64_t>(ReflectedPowerMod(192)));
  const __m128i K512 = _mm_set_epi64x(static_cast<int64_t>(ReflectedPowerMod(512)),
                                      static_cast<int64_t>(ReflectedPowerMod(576)));
  auto Load = [](const uint8_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
  __m128i X0 = _mm_xor_si128(Load(Data), _mm_cvtsi32_si128(Crc));
  __m128i X1 = Load(Data + 16);
  __m128i X2 = Load(Data + 32);
  __m128i X3 = Load(Data + 48);
  Data += 64;
  Count -= 64;
  for (; Count >= 64; Count -= 64, Data += 64) {
    X0 = _mm_xor_si128(Fold(X0, K512), Load(Data));
    X1 = _mm_xor_si128(Fold(X1, K512), Load(Data + 16));
    X2 = _mm_xor_si128(Fold(X2, K512), Load(Data + 32));
    X3 = _mm_xor_si128(Fold(X3, K512), Load(Data + 48));
  }
  __m128i X = _mm_xor_si128(Fold(X0, K128), X1);
  X = _mm_xor_si128(Fold(X, K128), X2);
  X = _mm_xor_si128(Fold(X, K128), X3);
  for (; Count >= 16; Count -= 16, Data += 16) X = _mm_xor_si128(Fold(X, K128), Load(Data));
  alignas(16) uint8_t Last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(Last), X);
  return Crc16Sliced(0, Last, 16);
}

const bool HasClmul = __builtin_cpu_supports("pclmul");

// The same four 128-bit lanes to a 512-bit register where the processor
// multiplies all four at once (vpclmulqdq): four such registers run side by
// side over 256 bytes (x^2048, x^2112), are folded into one 64 bytes apart
// (x^512, x^576), and its lanes are handed on as the four remainders above.
// Count is a multiple of 16, at least 256.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) inline __m512i Fold512(__m512i X, __m512i K) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(X, K, 0x00), _mm512_clmulepi64_epi128(X, K, 0x11));
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i AddSums512(__m512i Sums, __m512i D0, __m512i D1,
                                                                      __m512i D2, __m512i D3) {
  const __m512i Zero = _mm512_setzero_si512();
  const __m512i S01 = _mm512_add_epi64(_mm512_sad_epu8(D0, Zero), _mm512_sad_epu8(D1, Zero));
  const __m512i S23 = _mm512_add_epi64(_mm512_sad_epu8(D2, Zero), _mm512_sad_epu8(D3, Zero));
  return _mm512_add_epi64(Sums, _mm512_add_epi64(S01, S23));
}

// Sum, when not null, also receives the sum of the bytes (psadbw on the same
// loads, eight 64-bit lanes).
__attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,sse2"))) uint16_t Crc16Clmul512(uint16_t Crc,
                                                                                        const uint8_t* Data,
                                                                                        size_t Count,
                                                                                        uint64_t* Sum) {
  constexpr auto P2048 = static_cast<int64_t>(ReflectedPowerMod(2048));
  constexpr auto P2112 = static_cast<int64_t>(ReflectedPowerMod(2112));
  constexpr auto P512 = static_cast<int64_t>(ReflectedPowerMod(512));
  constexpr auto P576 = static_cast<int64_t>(ReflectedPowerMod(576));
  const __m512i K2048 = _mm512_set_epi64(P2048, P2112, P2048, P2112, P2048, P2112, P2048, P2112);
  const __m512i K512 = _mm512_set_epi64(P512, P576, P512, P576, P512, P576, P512, P576);
  const __m512i Zero = _mm512_setzero_si512();
  __m512i Sums = Zero;
  const bool Adding = Sum != nullptr;
  __m512i D0 = _mm512_loadu_si512(Data);
  __m512i D1 = _mm512_loadu_si512(Data + 64);
  __m512i D2 = _mm512_loadu_si512(Data + 128);
  __m512i D3 = _mm512_loadu_si512(Data + 192);
  if (Adding) Sums = AddSums512(Sums, D0, D1, D2, D3);
  __m512i Z0 = _mm512_xor_si512(D0, _mm512_zextsi128_si512(_mm_cvtsi32_si128(Crc)));
  __m512i Z1 = D1;
  __m512i Z2 = D2;
  __m512i Z3 = D3;
  Data += 256;
  Count -= 256;
  for (; Count >= 256; Count -= 256, Data += 256) {
    D0 = _mm512_loadu_si512(Data);
    D1 = _mm512_loadu_si512(Data + 64);
    D2 = _mm512_loadu_si512(Data + 128);
    D3 = _mm512_loadu_si512(Data + 192);
    if (Adding) Sums = AddSums512(Sums, D0, D1, D2, D3);
    Z0 = _mm512_xor_si512(Fold512(Z0, K2048), D0);
    Z1 = _mm512_xor_si512(Fold512(Z1, K2048), D1);
    Z2 = _mm512_xor_si512(Fold512(Z2, K2048), D2);
    Z3 = _mm512_xor_si512(Fold512(Z3, K2048), D3);
  }
  __m512i Z = _mm512_xor_si512(Fold512(Z0, K512), Z1);
  Z = _mm512_xor_si512(Fold512(Z, K512), Z2);
  Z = _mm512_xor_si512(Fold512(Z, K512), Z3);
  for (; Count >= 64; Count -= 64, Data += 64) {
    D0 = _mm512_loadu_si512(Data);
    if (Adding) Sums = _mm512_add_epi64(Sums, _mm512_sad_epu8(D0, Zero));
    Z = _mm512_xor_si512(Fold512(Z, K512), D0);
  }
  const __m128i K128 = _mm_set_epi64x(static_cast<int64_t>(ReflectedPowerMod(128)),
                                      static_cast<int64_t>(ReflectedPowerMod(192)));
  alignas(64) uint8_t Lanes[64];
  _mm512_store_si512(Lanes, Z);
  auto Lane = [&Lanes](int J) { return _mm_load_si128(reinterpret_cast<const __m128i*>(Lanes + 16 * J)); };
  __m128i X = _mm_xor_si128(Fold(Lane(0), K128), Lane(1));
  X = _mm_xor_si128(Fold(X, K128), Lane(2));
  X = _mm_xor_si128(Fold(X, K128), Lane(3));
  uint64_t Tail = 0;
  for (; Count >= 16; Count -= 16, Data += 16) {
    const __m128i D = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data));
    if (Adding) {
      const __m128i S = _mm_sad_epu8(D, _mm_setzero_si128());
      Tail += static_cast<uint64_t>(_mm_cvtsi128_si64(S) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(S, S)));
    }
    X = _mm_xor_si128(Fold(X, K128), D);
  }
  if (Adding) {
    alignas(64) uint64_t Parts[8];
    _mm512_store_si512(Parts, Sums);
    for (const uint64_t P : Parts) Tail += P;
    *Sum = Tail;
  }
  alignas(16) uint8_t Last[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(Last), X);
  return Crc16Sliced(0, Last, 16);
}

const bool HasClmul512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                         __builtin_cpu_supports("vpclmulqdq");
#endif

}  // namespace

uint16_t Crc16Block(uint16_t Crc, const uint8_t* Data, size_t Count) {
#if defined(ZARNEL_CRC_CLMUL)
  if (Count >= 64 && HasClmul) {
    const size_t Folded = Count & ~size_t{15};
    Crc = Count >= 256 && HasClmul512 ? Crc16Clmul512(Crc, Data, Folded, nullptr) : Crc16Clmul(Crc, Data, Folded);
    Data += Folded;
    Count -= Folded;
  }
#endif
  return Crc16Sliced(Crc, Data, Count);
}

uint16_t Crc16Block(uint16_t Crc, const uint8_t* Data, size_t Count, uint32_t& Sum) {
  uint32_t Total = Sum;
  size_t I = 0;
#if defined(ZARNEL_CRC_CLMUL)
  if (Count >= 256 && HasClmul512) {
    // The sum taken on the CRC's own loads: one pass.
    const size_t Folded = Count & ~size_t{15};
    uint64_t Added = 0;
    Crc = Crc16Clmul512(Crc, Data, Folded, &Added);
    Total += static_cast<uint32_t>(Added);
    for (I = Folded; I < Count; ++I) Total += Data[I];
    Sum = Total;
    return Crc16Sliced(Crc, Data + Folded, Count - Folded);
  }
#endif
#if defined(__SSE2__)
  // Sixteen bytes a step: psadbw adds each half into a 64-bit lane.
  __m128i Lanes = _mm_setzero_si128();
  for (; I + 16 <= Count; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + I));
    Lanes = _mm_add_epi64(Lanes, _mm_sad_epu8(V, _mm_setzero_si128()));
  }
  Total += static_cast<uint32_t>(_mm_cvtsi128_si64(Lanes) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(Lanes, Lanes)));
#endif
  for (; I < Count; ++I) Total += Data[I];
  Sum = Total;
  return Crc16Block(Crc, Data, Count);
}

int32_t PercentOf(int64_t Total, int64_t Part) {
  if (Total == 0) return 100;
  int64_t Quotient;
  if (Total > 100000) {
    Quotient = Part / (Total / 100);
  } else {
    // 100 * Part wraps instead of overflowing; it cannot for Part <= Total.
    int64_t Scaled = static_cast<int64_t>(100u * static_cast<uint64_t>(Part));
    Quotient = Total == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(Scaled)) : Scaled / Total;
  }
  return static_cast<int32_t>(Quotient);
}

bool TZarnelThreadSafety::ReadBlock() {
  FInPos = 0;
  FEndOfInput = true;
  if (FInLeft <= 0) return false;
  if (FBlockSize > FInLeft) FBlockSize = FInLeft;
  if (FInBuffer.size() < static_cast<size_t>(CodecBlockSize)) FInBuffer.resize(CodecBlockSize);
  int64_t N = FSource->Read(FInBuffer.data(), FBlockSize);
  if (N < 0) N = 0;
  FInCount = static_cast<int32_t>(N);
  FInLeft -= N;
  if (N == 0) return false;

  int32_t Percentage = 0;
  if (FOnProgress) {
    FInDone += N;
    Percentage = PercentOf(FInDone + FInLeft, FInDone);
    FOnProgress(Percentage);
  }
  FHeardSinceFlush = true;
  if (FAbort || Percentage == -1) throw EZarnelOperationAborted();
  Sleep(0);
  FEndOfInput = false;
  return true;
}

void TZarnelThreadSafety::FlushOutBlock() {
  if (FOutBuffer.size() < static_cast<size_t>(CodecBlockSize)) FOutBuffer.resize(CodecBlockSize);
  if (FOutLen > 0) {
    int32_t Percentage = 0;
    if (FOnProgress && !FHeardSinceFlush) {
      Percentage = PercentOf(FInDone + FInLeft, FInDone);
      FOnProgress(Percentage);
    }
    FHeardSinceFlush = false;
    if (FAbort || Percentage == -1) throw EZarnelOperationAborted();
    Sleep(0);
    FDest->Write(FOutBuffer.data(), FOutLen);
  }
  FOutLen = 0;
}

void PastEndByte(TZarnelThreadSafety& State, int32_t Allowed) {
  if (++State.FPastEnd > Allowed) PackedDataEnded();
}

void PackedDataEnded() { throw EZarnelBadCRC(); }

}  // namespace zarnel
