// The meaning of each extension header type (names, folders, comments,
// attributes, Windows and Unix times, 64-bit sizes, Unix permissions and
// owners) and the joining of an entry's name (see HeaderExtensions.h).
#include "archive/HeaderExtensions.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "archive/LittleEndian.h"
#include "platform/NameEncoding.h"

namespace zarnel {

namespace {

constexpr uint8_t StoredSeparator = 0xFF;
bool IsStoredSeparator(char C) {
  return static_cast<uint8_t>(C) == StoredSeparator || C == '\\' || C == '/';
}
constexpr uint16_t UnixTypeMask = 0xF000;
constexpr uint16_t UnixTypeLink = 0xA000;
// Seconds from 1601-01-01 (FILETIME) to 1970-01-01, and FILETIME units per second.
constexpr int64_t FileTimeEpochOffset = 11644473600;
constexpr int64_t FileTimeUnitsPerSecond = 10000000;

uint64_t Le64(const uint8_t* P) {
  return uint64_t{Le32(P)} | (uint64_t{Le32(P + 4)} << 32);
}

void ToBackslashes(std::string& Name) {
  for (char& C : Name) {
    if (static_cast<uint8_t>(C) == StoredSeparator) C = '\\';
  }
}

}  // namespace

bool IsOs9(char OsId) {
  return OsId == 'K' || OsId == '9';
}

// Owner read, write and execute in bits 0 to 2, public read, write and execute
// in bits 3 to 5, a folder in bit 7. The public bits stand for group and
// others alike (so 0x27 gives 0711 and a folder's 0xBF 0777, as lhasa makes
// them).
uint16_t Os9AttributesToMode(uint16_t Attributes) {
  constexpr uint16_t Os9Folder = 0x80;
  uint16_t Mode = (Attributes & Os9Folder) ? 0040000 : 0100000;
  if (Attributes & 0x01) Mode |= 0400;
  if (Attributes & 0x02) Mode |= 0200;
  if (Attributes & 0x04) Mode |= 0100;
  if (Attributes & 0x08) Mode |= 0044;
  if (Attributes & 0x10) Mode |= 0022;
  if (Attributes & 0x20) Mode |= 0011;
  return Mode;
}

void TExtensionState::Apply(uint8_t Type, const uint8_t* Data, size_t Length) {
  if (!FRules.Knows(Type)) return;
  TLHAHeader::TExtended& Ext = FExt;
  const auto Text = [&] { return std::string(reinterpret_cast<const char*>(Data), Length); };
  switch (Type) {
    case ExtHeaderCrc: break;  // checked over the whole header by the parser
    case ExtFileName: FFileName = Text(); break;
    case ExtFolder: {
      // Each folder goes in front of the ones before it. Appending every piece
      // reversed and turning the whole round once in Finish gives that order
      // in linear time and in exactly the folder bytes.
      const size_t From = FReversedFolders.size();
      FReversedFolders.append(reinterpret_cast<const char*>(Data), Length);
      std::reverse(FReversedFolders.begin() + static_cast<std::ptrdiff_t>(From), FReversedFolders.end());
      break;
    }
    case ExtComment:
      if (FRules.SizeHighParts(FHeader.Level)) {
        if (Length < 8) throw EZarnelInvalidHeader(msg::UnexpectedEndOfExtendedHeader);
        FHeader.PackedSize = AddSizeHighPart(FHeader.PackedSize, Le32(Data));
        FHeader.OriginalSize = AddSizeHighPart(FHeader.OriginalSize, Le32(Data + 4));
      } else {
        FComment = Text();
      }
      break;
    case ExtAmigaComment: FComment = Text(); break;
    case ExtAttribute:
      if (Length >= 1) FHeader.Attribute = Data[0];
      break;
    case ExtWindowsTimes:
      // Creation, modification and last access as FILETIME values.
      if (Length >= 16) {
        const uint64_t FileTime = Le64(Data + 8);
        Ext.UnixTime = static_cast<int64_t>(FileTime / FileTimeUnitsPerSecond) - FileTimeEpochOffset;
        FWindowsTime = true;
      }
      break;
    case ExtSizes64:
      if (Length >= 16) {
        const uint64_t Packed = Le64(Data);
        const uint64_t Original = Le64(Data + 8);
        for (const uint64_t Size : {Packed, Original}) {
          if (Size > uint64_t{std::numeric_limits<int64_t>::max()}) {
            throw EZarnelInvalidHeader(msg::EntrySizeTooLarge + std::to_string(Size));
          }
        }
        FHeader.PackedSize = static_cast<int64_t>(Packed);
        FHeader.OriginalSize = static_cast<int64_t>(Original);
        FSizes64 = true;
      }
      break;
    case ExtUnicodeFileName: FUnicodeFile = Text(); break;
    case ExtUnicodeFolder: FUnicodeFolder = Text(); break;
    case ExtCodePage:
      if (Length >= 4) Ext.CodePage = Le32(Data);
      break;
    case ExtUnixMode:
      if (Length >= 2) Ext.UnixMode = IsOs9(Ext.OsId) ? Os9AttributesToMode(Le16(Data)) : Le16(Data);
      break;
    case ExtUnixOwner:
      if (Length >= 4) {
        Ext.Gid = Le16(Data);
        Ext.Uid = Le16(Data + 2);
      }
      break;
    case ExtGroupName: Ext.GroupName = Text(); break;
    case ExtUserName: Ext.UserName = Text(); break;
    case ExtUnixTime:
      // A Windows time stamp is finer; it wins whatever the order.
      if (Length >= 4 && !FWindowsTime) Ext.UnixTime = Le32(Data);
      break;
    default: break;
  }
}

std::string TExtensionState::Finish() {
  TLHAHeader::TExtended& Ext = FExt;
  std::string Raw(FReversedFolders.rbegin(), FReversedFolders.rend());
  if (!FRules.Extended) {
    // Only the folder extensions' separators: the name field stays as stored.
    if (Raw.empty()) return std::move(FFileName);
    ToBackslashes(Raw);
    return Raw + FFileName;
  }
  // LHA 1.22 for the Amiga ends its folder extension without a separator.
  if (!Raw.empty() && !FFileName.empty() && !IsStoredSeparator(Raw.back())) Raw += static_cast<char>(StoredSeparator);
  Ext.FolderLength = Raw.size();
  Raw += FFileName;
  if (FUnicodeFile) Ext.UnicodeFile = Utf16LeToUtf8(*FUnicodeFile);
  if (FUnicodeFolder) {
    std::string Folder = Utf16LeToUtf8(*FUnicodeFolder);
    if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
    Ext.UnicodeFolder = std::move(Folder);
  }
  const bool UnixEntry = Ext.OsId == 'U' || (Ext.UnixMode && (*Ext.UnixMode & UnixTypeMask) == UnixTypeLink);
  const size_t Nul = Raw.find('\0');
  const size_t Bar = Raw.find('|');
  if (UnixEntry && Bar != std::string::npos && Bar < Nul) {
    std::string Target = Raw.substr(Bar + 1, Nul == std::string::npos ? std::string::npos : Nul - Bar - 1);
    // The target is a Unix path whatever the separators it was stored with.
    for (char& C : Target) {
      if (static_cast<uint8_t>(C) == StoredSeparator || C == '\\') C = '/';
    }
    Ext.LinkTarget = std::move(Target);
    Ext.IsLink = true;
    Ext.FolderLength = std::min(Ext.FolderLength, Bar);
    Raw.erase(Bar, Nul == std::string::npos ? std::string::npos : Nul - Bar);
  }
  const size_t NulAfter = Raw.find('\0');
  if (NulAfter != std::string::npos && !FComment) FComment = Raw.substr(NulAfter + 1);
  Ext.Comment = FComment.value_or(std::string());
  ToBackslashes(Raw);
  return Raw;
}

}  // namespace zarnel
