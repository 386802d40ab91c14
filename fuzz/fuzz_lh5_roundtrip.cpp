// Fuzz target: -lh5- packing of arbitrary input, checked to expand back to the
// input with the same checksum. Input that would grow when packed raises
// EUnableToCompress through CodeStream; it is then packed once more on a state
// set up by hand without that limit, and that packing is checked instead.
//
// Input: 1 flag byte, then the data. Flag bit 0 keeps the codec state from
// earlier inputs. Flag bit 1 reads the rest as a small program that builds the
// data from literal strings, runs and copies from earlier output, so that long
// matches, full 256-byte matches and window slides are common:
//   0x00-0x7F n:  the next n + 1 bytes literally
//   0x80-0xBF:    a run, count = (low 6 bits << 8 | next) + 1, then the byte
//   0xC0-0xFF:    a copy, length = (low 6 bits << 8 | next) + 1, then distance
//                 - 1 as two bytes (high first), from the output built so far
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/Lh5.h"
#include "fuzz/RoundTripSupport.h"

namespace {

constexpr size_t MaxData = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t Flags = Data[0];
  const std::vector<uint8_t> Original = (Flags & 2)
                                            ? zarnel::fuzz::RunProgram(Data + 1, Size - 1, MaxData)
                                            : std::vector<uint8_t>(Data + 1, Data + std::min(Size, MaxData + 1));

  static auto Kept = std::make_unique<zarnel::TZarnelThreadSafety>();
  std::unique_ptr<zarnel::TZarnelThreadSafety> Fresh;
  zarnel::TZarnelThreadSafety* State = Kept.get();
  if (!(Flags & 1)) {
    Fresh = std::make_unique<zarnel::TZarnelThreadSafety>();
    State = Fresh.get();
  }

  zarnel::TCodeStreamOwner Owner;
  std::vector<uint8_t> Packed;
  uint16_t PackCrc = 0;
  try {
    zarnel::TMemoryStream Source(Original), Dest;
    const int64_t Written = zarnel::CodeStream(*State, Owner, Dest, Source, false, zarnel::CodeCompress, PackCrc,
                                               zarnel::MethodLh5, 0, static_cast<int64_t>(Original.size()));
    if (Written != Dest.Size() || Dest.Size() > static_cast<int64_t>(Original.size())) abort();
    if (PackCrc != zarnel::fuzz::Crc16Of(Original)) abort();
    Packed = Dest.Data();
  } catch (const zarnel::EUnableToCompress&) {
    Packed =
        zarnel::fuzz::PackUnlimited(*State, Original, [](zarnel::TZarnelThreadSafety& S) { zarnel::Lh5Encode(S); });
    if (Packed.size() <= Original.size()) abort();  // it would have fitted
  }

  zarnel::TMemoryStream Source(Packed), Dest;
  uint16_t UnpackCrc = 0;
  zarnel::CodeStream(*State, Owner, Dest, Source, false, zarnel::CodeExpand, UnpackCrc, zarnel::MethodLh5,
                     static_cast<int64_t>(Original.size()), static_cast<int64_t>(Packed.size()));
  if (Dest.Data() != Original) abort();
  if (UnpackCrc != zarnel::fuzz::Crc16Of(Original)) abort();
  return 0;
}
