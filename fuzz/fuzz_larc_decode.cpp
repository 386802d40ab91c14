// Fuzz target: LArc's -lz5- and -lzs- decoding of arbitrary packed data
// through CodeStream. Input: 2 bytes of original size (little-endian), 1 flag
// byte (bit 0: -lzs- instead of -lz5-; bit 1: the entry is scrambled with a
// keyword), then the packed data.
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/CodecExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const int64_t OriginalSize = Data[0] | Data[1] << 8;
  const uint8_t Method = (Data[2] & 1) ? zarnel::MethodLzs : zarnel::MethodLz5;
  const bool Scrambled = Data[2] & 2;
  const std::vector<uint8_t> Packed(Data + 3, Data + Size);
  auto State = std::make_unique<zarnel::TZarnelThreadSafety>();
  zarnel::TCodeStreamOwner Owner;
  Owner.Password = Scrambled ? "key" : "";
  zarnel::TMemoryStream Source(Packed), Dest;
  uint16_t Crc = 0;
  int64_t Written = 0;
  try {
    Written = zarnel::CodeStream(*State, Owner, Dest, Source, Scrambled, zarnel::CodeExpand, Crc, Method,
                                 OriginalSize, static_cast<int64_t>(Packed.size()));
  } catch (const zarnel::EZarnelBadCRC&) {
    return 0;  // the data ran out
  }
  // Exactly the original size; each item costs at least 9 bits and yields at
  // most 18 bytes; the checksum covers what was written.
  if (Written != OriginalSize || Written != static_cast<int64_t>(Dest.Data().size()) ||
      Written > 18 * 8 * static_cast<int64_t>(Packed.size()) / 9 + 18) {
    std::abort();
  }
  uint16_t Check = 0;
  for (uint8_t B : Dest.Data()) Check = zarnel::Crc16Update(Check, B);
  if (Check != Crc) std::abort();
  return 0;
}
