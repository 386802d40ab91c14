// Fuzz target: Verify of an arbitrary archive, every method, with and without a
// keyword. Verify writes only temporary files, into the scratch folder.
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
  // An entry whose data runs out is refused there, but a bomb (a few bytes that
  // really expand to gigabytes) is slow, not wrong: the progress handler, which
  // hears every block read and every block written, cancels the run after a
  // few MiB, as a user would.
  int Reports = 0;
  Z.OnShowProgress = [&Reports](int32_t& Percent) {
    if (++Reports > 1024) Percent = -1;
  };
  try {
    Z.Verify();
  } catch (const zarnel::Exception&) {
  }
  // Verify leaves nothing behind; whatever a hostile archive names stays inside the target.
  std::error_code Ec;
  std::filesystem::remove_all(Target, Ec);
  return 0;
}
