// Fuzz target: Scan of an arbitrary archive file (LHA levels 0 and 1, Tovrin,
// with or without a self-extractor stub). The first byte chooses the file's
// extension, so the stub rule for ".EXE" is reached as well.
#include "archive/Zarnel.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const char* Name = (Data[0] & 1) ? "input.EXE" : "input.lzh";
  std::string Path = zarnel::fuzz::WriteInput(Name, Data + 1, Size - 1);
  zarnel::TZarnel Z;
  Z.SetArchiveName(Path);
  try {
    if (Z.Scan()) {
      for (size_t I = 0; I < Z.FileNames().size(); ++I) {
        if (Z.FileNameObject(I) == nullptr) __builtin_trap();
      }
    }
  } catch (const zarnel::Exception&) {
    // Refusing bad input with one of the component's exceptions is the expected end.
    if (!Z.FileNames().empty() || !Z.FileInformation().empty()) __builtin_trap();  // never partly applied
  }
  return 0;
}
