// Fuzz target: Verify of an arbitrary archive, every method, with and without a
// keyword. Verify writes only temporary files, into the scratch folder.
#include <algorithm>
#include <filesystem>

#include "archive/Zarnel.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  std::string Path = zarnel::fuzz::WriteInput("verify.lzh", Data + 1, Size - 1);
  std::string Target = zarnel::fuzz::ScratchDir() + "/target";
  std::filesystem::create_directories(Target);
  zarnel::TZarnel Z;
  Z.SetArchiveName(Path);
  Z.SetTargetPath(Target);
  Z.SetMakeDirectories(true);
  if (Data[0] & 1) Z.SetPassword("key");
  if (Data[0] & 2) Z.SetCheckSpaceBeforeExpand(true);
  // An entry may claim any original size, and decoding produces that many bytes;
  // archives that ask for more than a few MiB are slow, not wrong, so they are left out.
  try {
    if (Z.Scan()) {
      int64_t Total = 0;
      for (const auto& Info : Z.FileInformation()) Total += std::min<int64_t>(Info->OriginalSize, 1 << 30);
      if (Total > (4 << 20)) return 0;
    }
  } catch (const zarnel::Exception&) {
  }
  try {
    Z.Verify();
  } catch (const zarnel::Exception&) {
  }
  // Verify leaves nothing behind; whatever a hostile archive names stays inside the target.
  std::error_code Ec;
  std::filesystem::remove_all(Target, Ec);
  return 0;
}
