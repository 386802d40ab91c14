// The block CRC-16 by carry-less multiplication for x86-64 processors with
// PCLMULQDQ, and with VPCLMULQDQ and AVX-512 (the sum of the bytes taken on the
// same loads); Crc16Block in codec/CodecState.cpp takes them where the
// processor has the instructions. Built only where the build option
// ZARNEL_PROCESSOR_SPECIFIC is on and the target is x86-64.
#include <immintrin.h>

#include "codec/Crc16Internal.h"

namespace zarnel {

namespace {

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
  const __m128i K128 =
      _mm_set_epi64x(static_cast<int64_t>(ReflectedPowerMod(128)), static_cast<int64_t>(ReflectedPowerMod(192)));
  const __m128i K512 =
      _mm_set_epi64x(static_cast<int64_t>(ReflectedPowerMod(512)), static_cast<int64_t>(ReflectedPowerMod(576)));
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

__attribute__((target("avx512f,avx512bw"))) inline __m512i AddSums512(__m512i Sums, __m512i D0, __m512i D1, __m512i D2,
                                                                      __m512i D3) {
  const __m512i Zero = _mm512_setzero_si512();
  const __m512i S01 = _mm512_add_epi64(_mm512_sad_epu8(D0, Zero), _mm512_sad_epu8(D1, Zero));
  const __m512i S23 = _mm512_add_epi64(_mm512_sad_epu8(D2, Zero), _mm512_sad_epu8(D3, Zero));
  return _mm512_add_epi64(Sums, _mm512_add_epi64(S01, S23));
}

// Sum, when not null, also receives the sum of the bytes (psadbw on the same
// loads, eight 64-bit lanes).
__attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,sse2"))) uint16_t Crc16Clmul512(uint16_t Crc,
                                                                                          const uint8_t* Data,
                                                                                          size_t Count, uint64_t* Sum) {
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
  const __m128i K128 =
      _mm_set_epi64x(static_cast<int64_t>(ReflectedPowerMod(128)), static_cast<int64_t>(ReflectedPowerMod(192)));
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

const bool HasClmul512 =
    __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("vpclmulqdq");

}  // namespace

bool Crc16ClmulUsable() {
  return HasClmul;
}
bool Crc16Clmul512Usable() {
  return HasClmul512;
}
uint16_t Crc16Folded(uint16_t Crc, const uint8_t* Data, size_t Count) {
  return Crc16Clmul(Crc, Data, Count);
}
uint16_t Crc16Folded512(uint16_t Crc, const uint8_t* Data, size_t Count, uint64_t* Sum) {
  return Crc16Clmul512(Crc, Data, Count, Sum);
}

}  // namespace zarnel
