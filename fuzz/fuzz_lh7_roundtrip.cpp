// Fuzz target: -lh6- and -lh7- packing of arbitrary input, checked to expand
// back to the input with the same checksum. Input that would grow when packed
// raises EUnableToCompress through CodeStream; it is then packed once more on a
// state set up by hand without that limit, and that packing is checked instead.
//
// Input: 1 flag byte, then the data. Flag bit 0 keeps the -lh6- and -lh7-
// encoders' tables from earlier inputs. Flag bit 2 picks -lh7- (else -lh6-).
// Flag bit 3 runs the match finder on three threads with the shortest
// segments, and checks that the packing is the one of a single thread. Flag
// bit 1 reads the rest as a small program that builds the data from literal
// strings, runs and copies from earlier output (up to 65,536 bytes back), so
// that long and far matches, full 256-byte matches and window slides are
// common:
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

constexpr size_t MaxData = 1 << 19;

// Packs Original with CodeStream; false when it would grow.
bool Pack(zarnel::TZarnelThreadSafety& State, const std::vector<uint8_t>& Original, uint8_t Method,
          std::vector<uint8_t>& Packed) {
  zarnel::TCodeStreamOwner Owner;
  uint16_t PackCrc = 0;
  try {
    zarnel::TMemoryStream Source(Original), Dest;
    const int64_t Written = zarnel::CodeStream(State, Owner, Dest, Source, false, zarnel::CodeCompress, PackCrc, Method,
                                               0, static_cast<int64_t>(Original.size()));
    if (Written != Dest.Size() || Dest.Size() > static_cast<int64_t>(Original.size())) abort();
    if (PackCrc != zarnel::fuzz::Crc16Of(Original)) abort();
    Packed = Dest.Data();
    return true;
  } catch (const zarnel::EUnableToCompress&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t Flags = Data[0];
  const std::vector<uint8_t> Original = (Flags & 2)
                                            ? zarnel::fuzz::RunProgram(Data + 1, Size - 1, MaxData)
                                            : std::vector<uint8_t>(Data + 1, Data + std::min(Size, MaxData + 1));
  const bool Lh7 = (Flags & 4) != 0;
  const uint8_t Method = Lh7 ? zarnel::MethodLh7 : zarnel::MethodLh6;
  const zarnel::lh5::TVariant& Variant = Lh7 ? zarnel::lh5::Lh7 : zarnel::lh5::Lh6;

  // The states are made once: a new state for every input cost more than
  // packing most inputs. Without flag bit 0 the -lh6- and -lh7- encoders start
  // from new tables, as on a new state. The expansion runs on a state of its
  // own, which never saw the packing.
  static auto Packer = std::make_unique<zarnel::TZarnelThreadSafety>();
  static auto Expander = std::make_unique<zarnel::TZarnelThreadSafety>();
  static auto Parallel = std::make_unique<zarnel::TZarnelThreadSafety>();
  zarnel::TZarnelThreadSafety* const State = Packer.get();
  if (!(Flags & 1)) {
    State->FLh6Encoder.reset();
    State->FLh7Encoder.reset();
  }
  State->FFinderThreads = 1;
  State->FFinderSegment = 0;
  State->FFinderWarmUp = 0;

  std::vector<uint8_t> Packed;
  const bool Fits = Pack(*State, Original, Method, Packed);
  if (!Fits) {
    Packed = zarnel::fuzz::PackUnlimited(
        *State, Original, [&Variant](zarnel::TZarnelThreadSafety& S) { zarnel::Lh5EncodeVariant(S, Variant); });
    if (Packed.size() <= Original.size()) abort();  // it would have fitted
  }
  if (Flags & 8) {
    Parallel->FFinderThreads = 3;
    Parallel->FFinderSegment = 2 * Variant.DictionarySize();
    Parallel->FFinderWarmUp = 1 + (Flags >> 4) * 4096;
    std::vector<uint8_t> Again;
    if (Pack(*Parallel, Original, Method, Again) != Fits || (Fits && Again != Packed)) abort();
  }

  zarnel::TCodeStreamOwner Owner;
  zarnel::TMemoryStream Source(Packed), Dest;
  uint16_t UnpackCrc = 0;
  zarnel::CodeStream(*Expander, Owner, Dest, Source, false, zarnel::CodeExpand, UnpackCrc, Method,
                     static_cast<int64_t>(Original.size()), static_cast<int64_t>(Packed.size()));
  if (Dest.Data() != Original) abort();
  if (UnpackCrc != zarnel::fuzz::Crc16Of(Original)) abort();
  return 0;
}
