// Fuzz target: decoding of the methods only the extended reading knows (-lz5-,
// -lzs-, -lh6-, -lh7-, -lh2-, -lh3-, -lhx-, -pm0-, -pm1-, -pm2-) of arbitrary
// packed data through CodeStream. Input: 2 bytes of original size
// (little-endian), 1 flag byte (bits 3-5: 0 for bits 0-1 choosing -lz5-, -lzs-,
// -lh6-, -lh7-; 1 to 6 for -lh2-, -lh3-, -lhx-, -pm0-, -pm1-, -pm2-, and 7 as
// 0; bit 2: the entry is scrambled with a keyword), then the packed data.
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/CodecExceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const int64_t OriginalSize = Data[0] | Data[1] << 8;
  static constexpr uint8_t Methods[] = {zarnel::MethodLz5, zarnel::MethodLzs, zarnel::MethodLh6, zarnel::MethodLh7};
  static constexpr uint8_t OlderMethods[] = {zarnel::MethodLh2, zarnel::MethodLh3, zarnel::MethodLhx,
                                             zarnel::MethodPm0, zarnel::MethodPm1, zarnel::MethodPm2};
  const unsigned Older = (Data[2] >> 3) & 7;
  const bool IsOlder = Older >= 1 && Older <= 6;
  const uint8_t Method = IsOlder ? OlderMethods[Older - 1] : Methods[Data[2] & 3];
  const bool Larc = !IsOlder && (Data[2] & 3) < 2;
  const bool Scrambled = Data[2] & 4;
  const std::vector<uint8_t> Packed(Data + 3, Data + Size);
  auto State = std::make_unique<zarnel::TZarnelThreadSafety>();
  zarnel::TCodeStreamOwner Owner;
  Owner.Password = Scrambled ? "key" : "";
  zarnel::TMemoryStream Source(Packed), Dest;
  uint16_t Crc = 0;
  int64_t Written = 0;
  try {
    Written = zarnel::CodeStream(*State, Owner, Dest, Source, Scrambled, zarnel::CodeExpand, Crc, Method, OriginalSize,
                                 static_cast<int64_t>(Packed.size()));
  } catch (const zarnel::EZarnelBadCRC&) {
    return 0;  // the data ran out
  } catch (const zarnel::ELZHBadDecodeTable&) {
    return 0;
  }
  // LArc's decoders stop at the original size, and each item costs at least 9
  // bits and yields at most 18 bytes; the -lh5- family gives at least the
  // original size and at most one match more. The checksum covers what was
  // written.
  // Of the older methods, -lhx- is of the -lh5- family, -pm0- stores all of
  // the packed data, the others stop at the original size.
  const int64_t LarcMost = 18 * 8 * static_cast<int64_t>(Packed.size()) / 9 + 18;
  const bool Family = Method == zarnel::MethodLh6 || Method == zarnel::MethodLh7 || Method == zarnel::MethodLhx;
  bool SizeFits = Written == OriginalSize;
  if (Larc) SizeFits = SizeFits && Written <= LarcMost;
  else if (Family) SizeFits = Written >= OriginalSize && Written <= OriginalSize + 255;
  else if (Method == zarnel::MethodPm0)
    SizeFits = Written == static_cast<int64_t>(Packed.size()) && Written >= OriginalSize;
  if (!SizeFits || Written != static_cast<int64_t>(Dest.Data().size())) {
    std::abort();
  }
  uint16_t Check = 0;
  for (uint8_t B : Dest.Data()) Check = zarnel::Crc16Update(Check, B);
  if (Check != Crc) std::abort();
  return 0;
}
