// Fuzz target: -lh5- decoding of arbitrary packed data through CodeStream.
// Input: 3 bytes of original size (little-endian, at most 1 MiB), 1 flag byte
// (bit 0: the entry is scrambled with a keyword; bit 1: compare with the plain
// decoding path; bits 2-3: 1 -lh6-, 2 -lh7-, else -lh5-; bit 4: the portable
// symbol loop also where the processor has its own), then the packed data.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/Lh5.h"
#include "codec/Lh5DecodeInternal.h"

namespace {

constexpr int64_t MaxOriginalSize = 1 << 20;

struct TOutcome {
  std::vector<uint8_t> Output;
  uint16_t Crc = 0;
  std::string Error;
  std::unique_ptr<zarnel::TZarnelThreadSafety> State;
};

// What both paths must leave behind alike.
bool SameState(const zarnel::TZarnelThreadSafety& A, const zarnel::TZarnelThreadSafety& B) {
  return std::memcmp(A.FWindow, B.FWindow, 8192) == 0 && A.FLargeDictionary == B.FLargeDictionary &&
         A.FInCrc == B.FInCrc && A.FInPos == B.FInPos && A.FInLeft == B.FInLeft && A.FOutCrc == B.FOutCrc &&
         A.FOutSum == B.FOutSum && A.FOutCount == B.FOutCount && A.FKeyIndex == B.FKeyIndex && A.FBitBuf == B.FBitBuf &&
         A.FBitByte == B.FBitByte && A.FBitCount == B.FBitCount && A.FBlockLeft == B.FBlockLeft &&
         A.FEndOfInput == B.FEndOfInput;
}

// The plain path on a state prepared as CodeStream prepares it.
TOutcome DecodePlain(const std::vector<uint8_t>& Packed, int64_t OriginalSize, const std::string& Password,
                     const zarnel::lh5::TVariant* Variant) {
  TOutcome R;
  R.State = std::make_unique<zarnel::TZarnelThreadSafety>();
  zarnel::TZarnelThreadSafety* State = R.State.get();
  zarnel::TMemoryStream Source(Packed), Dest;
  State->FSource = &Source;
  State->FDest = &Dest;
  State->FInBuffer.assign(zarnel::CodecBlockSize, 0);
  State->FOutBuffer.assign(zarnel::CodecBlockSize, 0);
  State->FInLeft = static_cast<int64_t>(Packed.size());
  const uint32_t Key = zarnel::KeyFromPassword(Password);
  State->FDescramble = Key != 0;
  for (int I = 0; I < 4; ++I) State->FKey[I] = static_cast<uint8_t>(Key >> (8 * I));
  try {
    if (Variant) zarnel::Lh5DecodeVariantPlain(*State, OriginalSize, *Variant);
    else zarnel::Lh5DecodePlain(*State, OriginalSize);
    Dest.Write(State->FOutBuffer.data(), State->FOutLen);
    R.Crc = State->FOutCrc;
  } catch (const zarnel::Exception& E) {
    R.Error = E.what();
  }
  R.Output = Dest.Data();
  return R;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 4) return 0;
  const int64_t OriginalSize = (Data[0] | (Data[1] << 8) | (Data[2] << 16)) % (MaxOriginalSize + 1);
  const uint8_t Flags = Data[3];
  zarnel::Lh5UsePortableSymbolLoop((Flags & 16) != 0);
  // The fast path for small entries too: the plain path is what it is compared with.
  zarnel::Lh5DecodeSmallEntriesPlainly(false);
  const std::vector<uint8_t> Packed(Data + 4, Data + Size);
  const std::string Password = (Flags & 1) ? "key" : "";
  const int Member = (Flags >> 2) & 3;
  const zarnel::lh5::TVariant* Variant = Member == 1 ? &zarnel::lh5::Lh6 : Member == 2 ? &zarnel::lh5::Lh7 : nullptr;
  const uint8_t Method = Member == 1 ? zarnel::MethodLh6 : Member == 2 ? zarnel::MethodLh7 : zarnel::MethodLh5;

  auto State = std::make_unique<zarnel::TZarnelThreadSafety>();
  zarnel::TCodeStreamOwner Owner;
  Owner.Password = Password;
  zarnel::TMemoryStream Source(Packed), Dest;
  TOutcome R;
  try {
    zarnel::CodeStream(*State, Owner, Dest, Source, (Flags & 1) != 0, zarnel::CodeExpand, R.Crc, Method, OriginalSize,
                       static_cast<int64_t>(Packed.size()));
  } catch (const zarnel::ELZHBadDecodeTable& E) {
    R.Error = E.what();
  } catch (const zarnel::EZarnelBadCRC& E) {  // the packed data ran out first
    R.Error = E.what();
  }
  R.Output = Dest.Data();
  // Unless refused (a bad table, or data that runs out), the decoder produces
  // at least the original size and at most one match more.
  if (R.Error.empty() && (static_cast<int64_t>(R.Output.size()) < OriginalSize ||
                          static_cast<int64_t>(R.Output.size()) > OriginalSize + 255)) {
    std::abort();
  }
  if (Flags & 2) {
    const TOutcome P = DecodePlain(Packed, OriginalSize, Password, Variant);
    if (P.Error != R.Error || P.Output != R.Output || (R.Error.empty() && P.Crc != R.Crc)) std::abort();
    if (!SameState(*State, *P.State)) std::abort();
  }
  return 0;
}
