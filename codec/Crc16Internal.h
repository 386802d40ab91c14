// The pieces of the block CRC-16 that codec/CodecState.cpp shares with the
// processor-specific forms in codec/x86/Crc16Clmul.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarnel {

// Sixteen bytes a step by slicing tables; any count.
uint16_t Crc16Sliced(uint16_t Crc, const uint8_t* Data, size_t Count);

#if ZARNEL_X86_SPECIFIC
// Whether the processor has the instructions of Crc16Folded (PCLMULQDQ) and
// Crc16Folded512 (AVX-512 with VPCLMULQDQ).
bool Crc16ClmulUsable();
bool Crc16Clmul512Usable();
// Count: a multiple of 16, at least 64 (Crc16Folded) or 256 (Crc16Folded512,
// which adds the bytes to *Sum where Sum is given).
uint16_t Crc16Folded(uint16_t Crc, const uint8_t* Data, size_t Count);
uint16_t Crc16Folded512(uint16_t Crc, const uint8_t* Data, size_t Count, uint64_t* Sum);
#endif

}  // namespace zarnel
