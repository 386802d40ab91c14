// The coder dispatch: one call per entry, picking the coder by method index and
// direction, with storing, -rle- decoding and password scrambling.
#pragma once

#include <cstdint>
#include <string>

#include "codec/CodecState.h"

namespace zarnel {

// The directions of CodeStream.
constexpr uint8_t CodeCompress = 0;
constexpr uint8_t CodeExpand = 1;

// The coders by the method number CodeStream takes (the archive component's
// TZarnelMethod values, which it checks against these).
enum TCodecMethod : uint8_t {
  MethodStore = 0,
  MethodLh1 = 1,
  MethodLh5 = 2,
  MethodRle = 3,
  MethodLz4 = 4,  // LArc's stored method
  MethodLz5 = 5,
  MethodLzs = 6,
  MethodLh4 = 7,  // the -lh5- family with 4, 32 and 64 KiB dictionaries
  MethodLh6 = 8,
  MethodLh7 = 9,
  MethodLhd = 10,  // a folder or link entry: no data
  MethodLh2 = 11,  // LHA 2.0's betas: adaptive and static Huffman over 8 KiB
  MethodLh3 = 12,
  MethodLhx = 13,  // the -lh5- family over 512 KiB (UNLHA32)
  MethodPm0 = 14,  // PMarc's stored method
  MethodPm1 = 15,
  MethodPm2 = 16,
  MethodLast = MethodPm2
};

// Used in place of a password whose byte product is 0 modulo 2^32, so that such
// entries are still scrambled.
constexpr uint32_t ZeroProductKey = 0x5A3C96E1u;

// What CodeStream takes from the component that calls it.
struct TCodeStreamOwner {
  bool AbortRequested = false;
  const TZarnelShowProgressEvent* OnShowProgress = nullptr;  // may be null or empty
  std::string Password;
  bool IsTovrinArchive = false;
};

// Codes one entry from Source to Dest with the coder TCodecMethod Method. Returns the number of bytes written to Dest;
// sets Crc to the check value of the unpacked data (left as it was when the call raises). Expanding raises
// EZarnelBadCRC when the packed data (InputSize bytes, or fewer if Source ends first) runs out before OutputSize bytes
// are produced.
int64_t CodeStream(TZarnelThreadSafety& State, const TCodeStreamOwner& Owner, TStream& Dest, TStream& Source,
                   bool Encrypted, uint8_t Direction, uint16_t& Crc, uint8_t Method, int64_t OutputSize,
                   int64_t InputSize);

uint32_t KeyFromPassword(const std::string& Password);

// The two simple coders.
void StoreData(TZarnelThreadSafety& State);
void RleDecode(TZarnelThreadSafety& State);

}  // namespace zarnel
