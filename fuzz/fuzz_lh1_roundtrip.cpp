// Fuzz target: -lh1- packing of arbitrary input through CodeStream, checked to
// expand back to the input with the same checksum. Input that would grow when
// packed raises EUnableToCompress and is not checked further. The first byte
// chooses whether the codec state is kept from earlier inputs (bit 0), so that
// window bytes left by an earlier entry are exercised too.
#include <cstdlib>
#include <memory>
#include <vector>

#include "codec/CodeStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const bool KeepState = (Data[0] & 1) != 0;
  std::vector<uint8_t> Original(Data + 1, Data + Size);

  static auto Kept = std::make_unique<zarnel::TZarnelThreadSafety>();
  std::unique_ptr<zarnel::TZarnelThreadSafety> Fresh;
  zarnel::TZarnelThreadSafety* State = Kept.get();
  if (!KeepState) {
    Fresh = std::make_unique<zarnel::TZarnelThreadSafety>();
    State = Fresh.get();
  }

  zarnel::TCodeStreamOwner Owner;
  zarnel::TMemoryStream Source(Original), Packed;
  uint16_t PackCrc = 0;
  int64_t PackedSize = 0;
  try {
    PackedSize =
        zarnel::CodeStream(*State, Owner, Packed, Source, false, zarnel::CodeCompress, PackCrc, 1, 0, Source.Size());
  } catch (const zarnel::EUnableToCompress&) {
    return 0;
  }
  if (PackedSize != Packed.Size() || PackedSize > static_cast<int64_t>(Original.size())) std::abort();
  if (Original.empty() && PackedSize != 0) std::abort();

  Packed.SetPosition(0);
  zarnel::TMemoryStream Out;
  uint16_t OutCrc = 0;
  zarnel::CodeStream(*State, Owner, Out, Packed, false, zarnel::CodeExpand, OutCrc, 1,
                     static_cast<int64_t>(Original.size()), Packed.Size());
  if (Out.Data() != Original || OutCrc != PackCrc) std::abort();
  return 0;
}
