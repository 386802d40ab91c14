// What the extension headers of one entry mean, and the rules that set the
// strict reading (the headers this component writes) apart from the extended
// one (what other LHA tools write too). The header parser (HeaderReader.cpp)
// walks the chains of every level; each extension found goes through
// TExtensionState, which also puts the entry's name together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/LhaHeader.h"

namespace zarnel {

// The strict reading takes levels 0 and 1 with the OS id "M" or "U" and the
// extensions 0x02, 0x3F (always the size high parts) and 0x40, and passes over
// every other extension; the extended reading takes levels 0 to 3, any OS id
// and every extension it knows (0x3F a comment unless the level byte carries
// LevelLargeFlag).
struct THeaderRules {
  bool Extended = false;

  unsigned HighestLevel() const { return Extended ? 3 : 1; }
  bool AcceptsOsId(char OsId) const { return Extended || OsId == 'M' || OsId == 'U'; }
  bool Knows(uint8_t Type) const {
    return Extended || Type == ExtFolder || Type == ExtAttribute || Type == ExtSizeHigh;
  }
  bool SizeHighParts(uint8_t Level) const { return !Extended || (Level & LevelLargeFlag) != 0; }
};

// OS-9 (OS ids "K", OS-9/68k, and "9") keeps its own attribute word where Unix
// keeps a mode.
bool IsOs9(char OsId);
uint16_t Os9AttributesToMode(uint16_t Attributes);

// What the extension headers of one entry add up to: the fields of Header they
// change, and what the extended reading keeps in Ext().
class TExtensionState {
public:
  TExtensionState(TLHAHeader& Header, THeaderRules Rules, std::string NameField)
      : FHeader(Header), FRules(Rules), FFileName(std::move(NameField)) {}

  // One extension's contents (without its type byte and size field). Raises
  // EZarnelInvalidHeader for size high parts shorter than 8 bytes and for
  // 64-bit sizes past the largest int64_t.
  void Apply(uint8_t Type, const uint8_t* Data, size_t Length);
  bool HasSizes64() const { return FSizes64; }
  TLHAHeader::TExtended& Ext() { return FExt; }
  // The name: the folders, then the file name. The extended reading also takes
  // a link target and a comment behind a NUL byte out of it.
  std::string Finish();

private:
  TLHAHeader& FHeader;
  THeaderRules FRules;
  TLHAHeader::TExtended FExt;
  std::string FFileName;
  std::string FReversedFolders;
  std::optional<std::string> FComment, FUnicodeFile, FUnicodeFolder;
  bool FWindowsTime = false;
  bool FSizes64 = false;
};

}  // namespace zarnel
