// Fuzz target: Scan and Verify without files of an arbitrary archive with the
// extended reading (header levels 0 to 3, every OS id and extension header,
// links, folder entries, self-extractors found by searching). The first byte
// holds the options: bit 0 the ".EXE" name, bit 1 a keyword.
#include "archive/Zarnel.h"
#include "fuzz/FuzzSupport.h"
#include "platform/NameEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const char* Name = (Data[0] & 1) ? "extended.EXE" : "extended.lzh";
  std::string Path = zarnel::fuzz::WriteInput(Name, Data + 1, Size - 1);
  zarnel::TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Path);
  try {
    if (Z.Scan()) {
      if (Z.FileNames().size() != Z.FileInformation().size()) __builtin_trap();
      for (const auto& Info : Z.FileInformation()) {
        // An LHA header lies right before its data (the Tovrin reader does not
        // record where its headers lie).
        if (Z.IsTovrinArchive()) continue;
        if (Info->CompressedSize < 0 || Info->OriginalSize < 0) __builtin_trap();
        if (Info->Extended.HeaderLength <= 0 ||
            Info->Extended.HeaderPosition + Info->Extended.HeaderLength != Info->DataPosition) {
          __builtin_trap();
        }
      }
      // Every name, UTF-16 and code-page names included, reads as UTF-8 with
      // '/' between its folders.
      for (size_t I = 0; I < Z.FileNames().size(); ++I) {
        const std::string Shown = Z.DiskName(Z.FileNames()[I], Z.FileInformation()[I]->Extended);
        if (!zarnel::IsValidUtf8(Shown) || Shown.find('\\') != std::string::npos) __builtin_trap();
      }
    }
  } catch (const zarnel::Exception&) {
    if (!Z.FileNames().empty() || !Z.FileInformation().empty()) __builtin_trap();  // never partly applied
    return 0;
  }

  Z.SetVerifyWithoutFiles(true);
  Z.SetTargetPath(zarnel::fuzz::ScratchDir());
  if (Data[0] & 2) Z.SetPassword("key");
  // A bomb is slow, not wrong: cancelled after a few MiB, as in fuzz_verify.
  int Reports = 0;
  Z.OnShowProgress = [&Reports](int32_t& Percent) {
    if (++Reports > 1024) Percent = -1;
  };
  try {
    Z.Verify();
  } catch (const zarnel::Exception&) {
  }
  return 0;
}
