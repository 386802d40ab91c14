// Fuzz target: -lh1- decoding of arbitrary packed data through CodeStream.
// Input: 3 bytes of original size (little-endian; only the low 16 bits unless
// flag bits 2 to 4 are all set, and at most 1 MiB), 1 flag byte (bit 0: the
// entry is scrambled with a keyword; bit 1: decode on a fresh codec state
// instead of the one kept from earlier inputs), then the packed data.
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/CodeStream.h"

namespace {

constexpr int64_t MaxOriginalSize = 1 << 20;
constexpr int64_t LongestMatch = 60;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const uint8_t Flags = Data[3];
  int64_t OriginalSize = Data[0] | (Data[1] << 8) | ((Flags & 0x1C) == 0x1C ? Data[2] << 16 : 0);
  if (OriginalSize > MaxOriginalSize) OriginalSize = MaxOriginalSize;
  std::vector<uint8_t> Packed(Data + 4, Data + Size);

  static auto Kept = std::make_unique<zarnel::TZarnelThreadSafety>();
  std::unique_ptr<zarnel::TZarnelThreadSafety> Fresh;
  zarnel::TZarnelThreadSafety* State = Kept.get();
  if (Flags & 2) {
    Fresh = std::make_unique<zarnel::TZarnelThreadSafety>();
    State = Fresh.get();
  }

  zarnel::TCodeStreamOwner Owner;
  if (Flags & 1) Owner.Password = "fuzz";
  zarnel::TMemoryStream Source(std::move(Packed)), Dest;
  uint16_t Crc = 0;
  const int64_t PackedSize = Source.Size();
  try {
    zarnel::CodeStream(*State, Owner, Dest, Source, (Flags & 1) != 0, zarnel::CodeExpand, Crc, 1, OriginalSize,
                       PackedSize);
  } catch (const zarnel::EZarnelBadCRC&) {
    // The packed data ran out first: what was written stays below the original
    // size and within what the bytes there can give (a symbol takes at least
    // one bit and gives at most 60 bytes).
    if (Dest.Size() >= OriginalSize + LongestMatch || Dest.Size() > 8 * LongestMatch * (PackedSize + 2)) std::abort();
    return 0;
  }
  // Otherwise the decoder ends after the original size, at most one match later.
  const int64_t Written = Dest.Size();
  if (Written < OriginalSize || Written > OriginalSize + LongestMatch - 1) std::abort();
  if (OriginalSize == 0 && Source.Position() != 0) std::abort();
  uint16_t Check = 0;
  for (uint8_t B : Dest.Data()) Check = zarnel::Crc16Update(Check, B);
  if (Check != Crc) std::abort();
  return 0;
}
