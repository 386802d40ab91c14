// Fuzz target: -rle- decoding of arbitrary data through CodeStream.
// Input: 1 flag byte (bit 0: the entry is scrambled with a keyword), then the
// packed data.
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/CodeStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const bool Scrambled = Data[0] & 1;
  const std::vector<uint8_t> Packed(Data + 1, Data + Size);
  auto State = std::make_unique<zarnel::TZarnelThreadSafety>();
  zarnel::TCodeStreamOwner Owner;
  Owner.Password = Scrambled ? "key" : "";
  zarnel::TMemoryStream Source(Packed), Dest;
  uint16_t Crc = 0;
  const int64_t Written = zarnel::CodeStream(*State, Owner, Dest, Source, Scrambled, zarnel::CodeExpand, Crc, 3, 0,
                                             static_cast<int64_t>(Packed.size()));
  // Each packed byte yields at most 254 bytes; the checksum covers what was written.
  if (Written != static_cast<int64_t>(Dest.Data().size()) || Written > 254 * static_cast<int64_t>(Packed.size())) {
    std::abort();
  }
  uint16_t Check = 0;
  for (uint8_t B : Dest.Data()) Check = zarnel::Crc16Update(Check, B);
  if (Check != Crc) std::abort();
  return 0;
}
