// Fuzz target: storing with and without a keyword. Input: 1 byte choosing the
// keyword's length (0 = none), the keyword, then the file. Compressing with
// -lh0- and with the -rle- method (which stores) and expanding again must give
// the file back with the file's checksum.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodeStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const size_t KeyLength = std::min<size_t>(Data[0] % 40, Size - 1);
  const std::string Password(reinterpret_cast<const char*>(Data + 1), KeyLength);
  const std::vector<uint8_t> File(Data + 1 + KeyLength, Data + Size);
  uint16_t FileCrc = 0;
  for (uint8_t B : File) FileCrc = zarnel::Crc16Update(FileCrc, B);

  auto State = std::make_unique<zarnel::TZarnelThreadSafety>();
  zarnel::TCodeStreamOwner Owner;
  Owner.Password = Password;
  for (uint8_t Method : {0, 3}) {
    zarnel::TMemoryStream Source(File), Packed;
    uint16_t Crc = 0;
    const int64_t PackedSize = zarnel::CodeStream(*State, Owner, Packed, Source, false, zarnel::CodeCompress, Crc,
                                                  Method, 0, static_cast<int64_t>(File.size()));
    if (PackedSize != static_cast<int64_t>(File.size()) || Crc != FileCrc) std::abort();
    if (zarnel::KeyFromPassword(Password) == 0 && Packed.Data() != File) std::abort();
    Packed.SetPosition(0);
    zarnel::TMemoryStream Back;
    uint16_t BackCrc = 0;
    zarnel::CodeStream(*State, Owner, Back, Packed, true, zarnel::CodeExpand, BackCrc, 0, PackedSize, PackedSize);
    if (Back.Data() != File || BackCrc != FileCrc) std::abort();
  }
  return 0;
}
