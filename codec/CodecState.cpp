// Block reads and writes of the codec state, the block form of the CRC-16 and
// the percentage used for progress.
#include "codec/CodecState.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "codec/Crc16Internal.h"
#include "platform/FileSystem.h"

namespace zarnel {

namespace {

// Slicing tables: Crc16Slices[K][B] is the CRC register after byte B followed by
// K zero bytes, starting from 0. Sixteen bytes then cost sixteen independent
// lookups instead of a chain of sixteen dependent ones.
constexpr size_t SliceCount = 16;
constexpr std::array<std::array<uint16_t, 256>, SliceCount> MakeCrc16Slices() {
  std::array<std::array<uint16_t, 256>, SliceCount> Slices{};
  Slices[0] = MakeCrc16Table();
  for (size_t K = 1; K < SliceCount; ++K) {
    for (unsigned I = 0; I < 256; ++I) {
      uint16_t Prev = Slices[K - 1][I];
      // This is Crc16Update with a zero byte: each slice is the one before it moved on by one more
      // zero.
      Slices[K][I] = static_cast<uint16_t>((Prev >> 8) ^ Slices[0][Prev & 0xFF]);
    }
  }
  return Slices;
}
constexpr std::array<std::array<uint16_t, 256>, SliceCount> Crc16Slices = MakeCrc16Slices();

}  // namespace

uint16_t Crc16Sliced(uint16_t Crc, const uint8_t* Data, size_t Count) {
  uint32_t R = Crc;
  while (Count >= 16) {
    // The register is 16 bits wide, so it mixes with the first two bytes only. Data[0] has fifteen
    // bytes after it and so uses slice 15; Data[15] has none and uses slice 0. CRC is linear, so
    // the lookups combine by XOR.
    R = Crc16Slices[15][(Data[0] ^ R) & 0xFF] ^ Crc16Slices[14][(Data[1] ^ (R >> 8)) & 0xFF] ^
        Crc16Slices[13][Data[2]] ^ Crc16Slices[12][Data[3]] ^ Crc16Slices[11][Data[4]] ^ Crc16Slices[10][Data[5]] ^
        Crc16Slices[9][Data[6]] ^ Crc16Slices[8][Data[7]] ^ Crc16Slices[7][Data[8]] ^ Crc16Slices[6][Data[9]] ^
        Crc16Slices[5][Data[10]] ^ Crc16Slices[4][Data[11]] ^ Crc16Slices[3][Data[12]] ^ Crc16Slices[2][Data[13]] ^
        Crc16Slices[1][Data[14]] ^ Crc16Slices[0][Data[15]];
    Data += 16;
    Count -= 16;
  }
  // Fewer than 16 bytes are left here, so this runs at most once.
  while (Count >= 8) {
    R = Crc16Slices[7][(Data[0] ^ R) & 0xFF] ^ Crc16Slices[6][(Data[1] ^ (R >> 8)) & 0xFF] ^ Crc16Slices[5][Data[2]] ^
        Crc16Slices[4][Data[3]] ^ Crc16Slices[3][Data[4]] ^ Crc16Slices[2][Data[5]] ^ Crc16Slices[1][Data[6]] ^
        Crc16Slices[0][Data[7]];
    Data += 8;
    Count -= 8;
  }
  uint16_t C = static_cast<uint16_t>(R);
  while (Count-- > 0) C = Crc16Update(C, *Data++);
  return C;
}

uint16_t Crc16Block(uint16_t Crc, const uint8_t* Data, size_t Count) {
#if ZARNEL_X86_SPECIFIC
  if (Count >= 64 && Crc16ClmulUsable()) {
    // Folding takes whole groups of 16 and the tables finish the tail: of 100 bytes, 96 are folded
    // and 4 go to Crc16Sliced.
    const size_t Folded = Count & ~size_t{15};
    // The null pointer asks for no byte sum.
    Crc = Count >= 256 && Crc16Clmul512Usable() ? Crc16Folded512(Crc, Data, Folded, nullptr)
                                                : Crc16Folded(Crc, Data, Folded);
    Data += Folded;
    Count -= Folded;
  }
#endif
  return Crc16Sliced(Crc, Data, Count);
}

uint16_t Crc16Block(uint16_t Crc, const uint8_t* Data, size_t Count, uint32_t& Sum) {
  uint32_t Total = Sum;
  size_t I = 0;
#if ZARNEL_X86_SPECIFIC
  if (Count >= 256 && Crc16Clmul512Usable()) {
    // The sum taken on the CRC's own loads: one pass.
    const size_t Folded = Count & ~size_t{15};
    uint64_t Added = 0;
    Crc = Crc16Folded512(Crc, Data, Folded, &Added);
    Total += static_cast<uint32_t>(Added);
    // The tail is missing from Added, so it is summed here; its CRC follows from the table code
    // below.
    for (I = Folded; I < Count; ++I) Total += Data[I];
    Sum = Total;
    return Crc16Sliced(Crc, Data + Folded, Count - Folded);
  }
#endif
#if defined(__SSE2__)
  // Sixteen bytes a step: psadbw adds each half into a 64-bit lane.
  __m128i Lanes = _mm_setzero_si128();
  // A step adds at most 8 * 255 = 2040 to a lane, so the 64-bit lanes have ample room. Cutting the
  // total to 32 bits afterwards keeps the sum modulo 2^32.
  for (; I + 16 <= Count; I += 16) {
    const __m128i V = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + I));
    Lanes = _mm_add_epi64(Lanes, _mm_sad_epu8(V, _mm_setzero_si128()));
  }
  Total += static_cast<uint32_t>(_mm_cvtsi128_si64(Lanes) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(Lanes, Lanes)));
#endif
  for (; I < Count; ++I) Total += Data[I];
  Sum = Total;
  // On this path the CRC is a second pass over the same bytes, starting again from Data.
  return Crc16Block(Crc, Data, Count);
}

int32_t PercentOf(int64_t Total, int64_t Part) {
  if (Total == 0) return 100;
  int64_t Quotient;
  if (Total > 100000) {
    // Dividing first keeps large sizes from overflowing: 50,000 of 200,000 is 50,000 / 2,000 = 25.
    Quotient = Part / (Total / 100);
  } else {
    // 100 * Part wraps instead of overflowing; it cannot for Part <= Total.
    int64_t Scaled = static_cast<int64_t>(100u * static_cast<uint64_t>(Part));
    // Dividing the smallest 64-bit value by -1 would overflow, so that divisor is handled by an
    // unsigned negation.
    Quotient = Total == -1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(Scaled)) : Scaled / Total;
  }
  return static_cast<int32_t>(Quotient);
}

bool TZarnelThreadSafety::ReadBlock() {
  FInPos = 0;
  // The end is assumed until bytes have arrived, so the early returns and a cancel leave the flag
  // set. With FInPos at 0, a further ReadByte comes back here instead of using old buffer
  // contents.
  FEndOfInput = true;
  if (FInLeft <= 0) return false;
  // The last request is cut to what the entry still owns: an InputSize of 10,000 is read as 8,192
  // and then 1,808. This keeps the read out of whatever follows in the source.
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
    // FInDone + FInLeft stays equal to the entry's InputSize, because each read moves N from one
    // to the other.
    Percentage = PercentOf(FInDone + FInLeft, FInDone);
    FOnProgress(Percentage);
  }
  FHeardSinceFlush = true;
  // FAbort is tested even when there is no handler to answer -1.
  if (FAbort || Percentage == -1) throw EZarnelOperationAborted();
  YieldNow();
  FEndOfInput = false;
  return true;
}

void TZarnelThreadSafety::YieldNow() {
  const uint32_t Now = GetTickCount();
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFFB to 5 is 10 ms.
  if (Now - FLastYield < YieldInterval) return;
  FLastYield = Now;
  Sleep(0);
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
    YieldNow();
    FDest->Write(FOutBuffer.data(), FOutLen);
  }
  // Cleared after the write, so an exception above leaves the pending length as it was.
  FOutLen = 0;
}

void PastEndByte(TZarnelThreadSafety& State, int32_t Allowed) {
  // Counted before the test: with Allowed at 2, the third such byte raises. CodeStream resets the
  // count for each entry.
  if (++State.FPastEnd > Allowed) PackedDataEnded();
}

void PackedDataEnded() {
  throw EZarnelBadCRC();
}

}  // namespace zarnel
