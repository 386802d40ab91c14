// Fuzz target: the salvage walk over arbitrary bytes, as `l --salvage` and
// `t --salvage` run it. The walk always ends, moves only forward (headers at
// rising offsets, skipped ranges in order, none overlapping, all inside the
// file), and Verify's walk meets the entries that Scan lists. The first byte
// holds the options: bit 0 a keyword, bit 1 the ".EXE" name.
#include "archive/Zarnel.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const char* Name = (Data[0] & 2) ? "salvage.EXE" : "salvage.lzh";
  const std::string Path = zarnel::fuzz::WriteInput(Name, Data + 1, Size - 1);
  const int64_t FileSize = static_cast<int64_t>(Size - 1);
  zarnel::TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetSalvage(true);
  Z.SetArchiveName(Path);
  if (Data[0] & 1) Z.SetPassword("key");
  // A bomb is slow, not wrong: cancelled after a few MiB, as in fuzz_verify.
  int Reports = 0;
  Z.OnShowProgress = [&Reports](int32_t& Percent) {
    if (++Reports > 1024) Percent = -1;
  };
  try {
    if (!Z.Scan()) return 0;
  } catch (const zarnel::Exception&) {
    return 0;
  }
  if (Z.FileNames().size() != Z.FileInformation().size()) __builtin_trap();
  int64_t Last = -1;
  for (const auto& Info : Z.FileInformation()) {
    if (Z.IsTovrinArchive()) break;
    if (Info->Extended.HeaderPosition <= Last) __builtin_trap();
    if (Info->DataPosition > FileSize) __builtin_trap();
    Last = Info->Extended.HeaderPosition;
  }
  int64_t End = 0;
  for (const zarnel::TZarnelDamage& D : Z.Damage()) {
    if (D.Offset < End || D.Length < 0 || D.Offset + D.Length > FileSize) __builtin_trap();
    End = D.Offset + D.Length;
  }
  const size_t Listed = Z.FileNames().size();

  Z.SetVerifyWithoutFiles(true);
  Z.SetTargetPath(zarnel::fuzz::ScratchDir());
  Reports = 0;
  Z.OnEntryFailed = [](const std::string&, const zarnel::Exception&) {};
  try {
    Z.Verify();
  } catch (const zarnel::Exception&) {
    return 0;
  }
  // Every entry was walked (a cancelled coder ends the walk early).
  if (Reports <= 1024 && Z.FileInformationIndex() + 1 != static_cast<int32_t>(Listed)) __builtin_trap();
  return 0;
}
