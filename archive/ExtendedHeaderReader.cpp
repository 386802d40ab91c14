// The extended header reader: what other LHA tools write besides the LHarc and
// LHA headers of levels 0 and 1 that the component writes itself. Levels 0 to 3
// with any OS id, every extension header type the reader knows (names, folders,
// comments, attributes, Windows and Unix times, 64-bit sizes, Unix permissions
// and owners), the Unix area of level-0 headers, symbolic links stored as
// "name|target", and the header CRC of levels 2 and 3.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/LittleEndian.h"
#include "codec/CodecState.h"
#include "platform/FileSystem.h"
#include "platform/NameEncoding.h"

namespace zarnel {

namespace {

// The fixed part of a level-3 header, whose size field counts the whole header.
constexpr int64_t Level3FixedSize = 32;
// A level-3 header starts with the width of its size fields instead of a size.
constexpr unsigned Level3WordSize = 4;


constexpr uint8_t StoredSeparator = 0xFF;
bool IsStoredSeparator(char C) { return static_cast<uint8_t>(C) == StoredSeparator || C == '\\' || C == '/'; }
constexpr uint16_t UnixTypeMask = 0xF000;
constexpr uint16_t UnixTypeLink = 0xA000;
// Seconds from 1601-01-01 (FILETIME) to 1970-01-01, and FILETIME units per second.
constexpr int64_t FileTimeEpochOffset = 11644473600;
constexpr int64_t FileTimeUnitsPerSecond = 10000000;

[[noreturn]] void RaiseUnexpectedEnd() { throw EZarnelInvalidHeader(msg::UnexpectedEndOfExtendedHeader); }

// OS-9 (OS ids "K", OS-9/68k, and "9") keeps its own attribute word where Unix
// keeps a mode: owner read, write and execute in bits 0 to 2, public read,
// write and execute in bits 3 to 5, a folder in bit 7. The public bits stand
// for group and others alike (so 0x27 gives 0711 and a folder's 0xBF 0777, as
// lhasa makes them).
bool IsOs9(char OsId) { return OsId == 'K' || OsId == '9'; }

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

[[noreturn]] void RaiseTooLarge(uint64_t Length) {
  throw EZarnelInvalidHeader(msg::HeaderTooLarge + std::to_string(Length));
}

void ReadExact(TStream& Stream, void* Buffer, int64_t Count) {
  if (Stream.Read(Buffer, Count) != Count) RaiseUnexpectedEnd();
}

uint64_t Le64(const uint8_t* P) { return uint64_t{Le32(P)} | (uint64_t{Le32(P + 4)} << 32); }

// See ReadLhaHeader: the end marker cut short ends the archive, any other
// header cut short is damage.
bool EndOfArchiveOrCutHeader(TStream& Stream, int64_t Start) {
  uint8_t HeaderSize = 0;
  Stream.SetPosition(Start);
  if (Stream.Read(&HeaderSize, 1) == 1 && HeaderSize != 0) throw EZarnelInvalidHeader(msg::UnexpectedEndOfHeader);
  Stream.Seek(0, TSeekOrigin::soEnd);
  return false;
}

// What the extension headers of one entry add up to.
class TExtensionState {
public:
  TExtensionState(TLHAHeader& Header, std::string NameField) : FHeader(Header), FFileName(std::move(NameField)) {}

  void Apply(uint8_t Type, const uint8_t* Data, size_t Length) {
    TLHAHeader::TExtended& Ext = FHeader.Ext;
    switch (Type) {
      case ExtHeaderCrc:
        break;  // checked over the whole header by the caller
      case ExtFileName:
        FFileName.assign(reinterpret_cast<const char*>(Data), Length);
        break;
      case ExtFolder: {
        // Each folder goes in front of the ones before it, as at level 1: the
        // pieces are kept reversed and turned round once in Finish, so that
        // many small folder extensions cost linear time.
        const size_t From = FReversedFolders.size();
        FReversedFolders.append(reinterpret_cast<const char*>(Data), Length);
        std::reverse(FReversedFolders.begin() + static_cast<std::ptrdiff_t>(From), FReversedFolders.end());
        break;
      }
      case ExtComment:
        if (FHeader.Level & LevelLargeFlag) {
          if (Length < 8) RaiseUnexpectedEnd();
          FHeader.PackedSize = AddSizeHighPart(FHeader.PackedSize, Le32(Data));
          FHeader.OriginalSize = AddSizeHighPart(FHeader.OriginalSize, Le32(Data + 4));
        } else {
          FComment.assign(reinterpret_cast<const char*>(Data), Length);
          FHasComment = true;
        }
        break;
      case ExtAmigaComment:
        FComment.assign(reinterpret_cast<const char*>(Data), Length);
        FHasComment = true;
        break;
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
      case ExtUnicodeFileName:
        FUnicodeFile.assign(reinterpret_cast<const char*>(Data), Length);
        FHasUnicodeFile = true;
        break;
      case ExtUnicodeFolder:
        FUnicodeFolder.assign(reinterpret_cast<const char*>(Data), Length);
        FHasUnicodeFolder = true;
        break;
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
      case ExtGroupName:
        Ext.GroupName.assign(reinterpret_cast<const char*>(Data), Length);
        break;
      case ExtUserName:
        Ext.UserName.assign(reinterpret_cast<const char*>(Data), Length);
        break;
      case ExtUnixTime:
        // A Windows time stamp is finer; it wins whatever the order.
        if (Length >= 4 && !FWindowsTime) Ext.UnixTime = Le32(Data);
        break;
      default:
        break;
    }
  }

  bool HasSizes64() const { return FSizes64; }

  // Puts the name together (folders, then the file name), takes a link target
  // and a comment behind a NUL byte out of it.
  std::string Finish() {
    TLHAHeader::TExtended& Ext = FHeader.Ext;
    std::string Raw(FReversedFolders.rbegin(), FReversedFolders.rend());
    // LHA 1.22 for the Amiga ends its folder extension without a separator.
    if (!Raw.empty() && !FFileName.empty() && !IsStoredSeparator(Raw.back())) Raw += static_cast<char>(StoredSeparator);
    Ext.FolderLength = Raw.size();
    Raw += FFileName;
    if (FHasUnicodeFile) Ext.UnicodeFile = Utf16LeToUtf8(FUnicodeFile);
    if (FHasUnicodeFolder) {
      std::string Folder = Utf16LeToUtf8(FUnicodeFolder);
      if (!Folder.empty() && Folder.back() != '\\') Folder += '\\';
      Ext.UnicodeFolder = std::move(Folder);
    }
    const bool UnixEntry =
        Ext.OsId == 'U' || (Ext.UnixMode && (*Ext.UnixMode & UnixTypeMask) == UnixTypeLink);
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
    if (NulAfter != std::string::npos && !FHasComment) FComment = Raw.substr(NulAfter + 1);
    Ext.Comment = FComment;
    for (char& C : Raw) {
      if (static_cast<uint8_t>(C) == StoredSeparator) C = '\\';
    }
    return Raw;
  }

private:
  TLHAHeader& FHeader;
  std::string FFileName;
  std::string FReversedFolders;
  std::string FComment;
  std::string FUnicodeFile;
  std::string FUnicodeFolder;
  bool FHasComment = false;
  bool FHasUnicodeFile = false;
  bool FHasUnicodeFolder = false;
  bool FWindowsTime = false;
  bool FSizes64 = false;
};

// The MS-DOS date and time of a Unix time, in local time, for the entry
// records of headers that carry no MS-DOS time.
void SetDosTimeFromUnix(TLHAHeader& Header, int64_t UnixTime) {
  const int32_t Dos = DateTimeToDos(static_cast<std::time_t>(UnixTime));
  Header.FileDate = static_cast<uint16_t>(static_cast<uint32_t>(Dos) >> 16);
  Header.FileTime = static_cast<uint16_t>(Dos & 0xFFFF);
}

// Level 0: the checksummed header, perhaps with the Unix area behind the CRC.
void ReadLevel0(TStream& Stream, TLHAHeader& Header, int64_t Start) {
  const int64_t ChecksumEnd = Start + 2 + Header.HeaderSize;
  const uint8_t Sum = SumHeaderBytes(Stream, ChecksumEnd, Start + 2);
  if (Sum != Header.HeaderChecksum) throw EZarnelBadChecksum(msg::BadChecksumLHARC + std::to_string(Sum));
  const int64_t AreaStart = Start + BasicHeaderSize + Header.NameLength + 2;
  const int64_t AreaSize = ChecksumEnd - AreaStart;
  if (AreaSize >= 1) {
    uint8_t Area[Level0UnixAreaSize] = {};
    Stream.SetPosition(AreaStart);
    ReadExact(Stream, Area, std::min(AreaSize, Level0UnixAreaSize));
    Header.Ext.OsId = static_cast<char>(Area[0]);
    if (Area[0] == 'U' && AreaSize >= Level0UnixAreaSize) {
      Header.Ext.UnixTime = Le32(Area + 2);
      Header.Ext.UnixMode = Le16(Area + 6);
      Header.Ext.Uid = Le16(Area + 8);
      Header.Ext.Gid = Le16(Area + 10);
    } else if (IsOs9(Header.Ext.OsId) && Area[1] == 0 && AreaSize >= Level0UnixAreaSize) {
      // OS-9's area: a 0 byte, the modification time, a second time, then its
      // attribute word.
      Header.Ext.UnixTime = Le32(Area + 2);
      Header.Ext.UnixMode = Os9AttributesToMode(Le16(Area + 10));
    }
    Stream.SetPosition(ChecksumEnd);
  }
}

// Level 1: the checksummed fixed part, then a chain of extensions with 16-bit
// sizes read from the stream; the compressed-size field counts them.
void ReadLevel1(TStream& Stream, TLHAHeader& Header, int64_t Start, TExtensionState& State) {
  uint8_t OsAndSize[3];
  ReadExact(Stream, OsAndSize, 3);
  Header.Ext.OsId = static_cast<char>(OsAndSize[0]);
  unsigned ExtSize = Le16(OsAndSize + 1);
  const int64_t ExtStart = Stream.Position();
  const uint8_t Sum = SumHeaderBytes(Stream, Start + 2 + Header.HeaderSize, Start + 2);
  Stream.SetPosition(ExtStart);
  if (Sum != Header.HeaderChecksum) throw EZarnelBadChecksum(msg::BadChecksumLHA + std::to_string(Sum));

  std::vector<uint8_t> Data;
  while (ExtSize != 0) {
    if (ExtSize < 3) RaiseUnexpectedEnd();
    if (Stream.Position() - ExtStart + ExtSize > MaxExtendedHeaderLength) {
      RaiseTooLarge(static_cast<uint64_t>(Stream.Position() - ExtStart + ExtSize));
    }
    uint8_t Type;
    ReadExact(Stream, &Type, 1);
    Data.resize(ExtSize - 3 + 2);
    ReadExact(Stream, Data.data(), static_cast<int64_t>(Data.size()));
    State.Apply(Type, Data.data(), ExtSize - 3);
    ExtSize = Le16(Data.data() + ExtSize - 3);
  }
  const int64_t Extensions = Stream.Position() - ExtStart;
  // With the 64-bit sizes of extension 0x42 the size counts the data alone.
  if (!State.HasSizes64()) {
    if (Header.PackedSize < Extensions) RaiseUnexpectedEnd();
    Header.PackedSize -= Extensions;
  }
}

// Levels 2 and 3: the whole header, whose size the fixed part gives, read at
// once; the extension chain inside it, and the header CRC over all of it.
// Returns the entry's CRC.
uint16_t ReadLevel2Or3(TStream& Stream, TLHAHeader& Header, const uint8_t* Basic, TExtensionState& State) {
  const bool Level3 = (Header.Level & LevelBits) == 3;
  const int64_t FixedSize = Level3 ? Level3FixedSize : Level2FixedSize;
  std::vector<uint8_t> Bytes(Basic, Basic + BasicHeaderSize);
  Bytes.resize(static_cast<size_t>(FixedSize));
  if (Stream.Read(Bytes.data() + BasicHeaderSize, FixedSize - BasicHeaderSize) != FixedSize - BasicHeaderSize) {
    throw EZarnelInvalidHeader(msg::UnexpectedEndOfHeader);
  }
  uint64_t Length;
  uint32_t ExtSize;
  if (Level3) {
    if (Le16(Bytes.data()) != Level3WordSize) throw EZarnelInvalidHeader(msg::UnexpectedEndOfExtendedHeader);
    Length = Le32(Bytes.data() + 24);
    ExtSize = Le32(Bytes.data() + 28);
  } else {
    Length = Le16(Bytes.data());
    ExtSize = Le16(Bytes.data() + 24);
  }
  // OS-9's LHa counts a level-2 header without its first two bytes, as the
  // size byte of levels 0 and 1 counts.
  if (!Level3 && IsOs9(static_cast<char>(Bytes[23]))) Length += 2;
  if (Length > MaxExtendedHeaderLength) RaiseTooLarge(Length);
  if (Length < static_cast<uint64_t>(FixedSize)) RaiseUnexpectedEnd();
  const int64_t Rest = static_cast<int64_t>(Length) - FixedSize;
  // Memory only for bytes that are there.
  if (Stream.Size() - Stream.Position() < Rest) throw EZarnelInvalidHeader(msg::UnexpectedEndOfHeader);
  Bytes.resize(static_cast<size_t>(Length));
  if (Stream.Read(Bytes.data() + FixedSize, Rest) != Rest) throw EZarnelInvalidHeader(msg::UnexpectedEndOfHeader);

  Header.Ext.OsId = static_cast<char>(Bytes[23]);
  Header.Ext.UnixTime = Le32(Bytes.data() + 15);
  const unsigned SizeWidth = Level3 ? 4 : 2;
  size_t Pos = static_cast<size_t>(FixedSize);
  std::optional<size_t> CrcAt;
  while (ExtSize != 0) {
    // Type byte, contents and the next size field, all inside the header.
    if (ExtSize < 1 + SizeWidth || ExtSize > Length - Pos) RaiseUnexpectedEnd();
    const uint8_t Type = Bytes[Pos];
    const size_t DataLength = ExtSize - 1 - SizeWidth;
    if (Type == ExtHeaderCrc && DataLength >= 2) CrcAt = Pos + 1;
    State.Apply(Type, Bytes.data() + Pos + 1, DataLength);
    const size_t Next = Pos + 1 + DataLength;
    ExtSize = Level3 ? Le32(Bytes.data() + Next) : Le16(Bytes.data() + Next);
    Pos = Next + SizeWidth;
  }
  // What lies between the end of the chain and the header size (LHa for UNIX
  // pads a level-2 header whose size would end in a 0 byte) is not read.
  if (CrcAt) {
    const uint16_t Stored = Le16(Bytes.data() + *CrcAt);
    Bytes[*CrcAt] = 0;
    Bytes[*CrcAt + 1] = 0;
    const uint16_t Computed = Crc16Block(0, Bytes.data(), Bytes.size());
    if (Computed != Stored) throw EZarnelBadChecksum(msg::BadHeaderCrc + std::to_string(Computed));
  }
  return Le16(Bytes.data() + 21);
}

}  // namespace

bool ReadExtendedLhaHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name) {
  const int64_t Start = Stream.Position();
  uint8_t Basic[BasicHeaderSize];
  if (Stream.Read(Basic, BasicHeaderSize) < BasicHeaderSize) return EndOfArchiveOrCutHeader(Stream, Start);
  Stream.SetPosition(Start);
  ReadBasicHeader(Stream, Header);
  Header.Ext = TLHAHeader::TExtended{};
  Header.Ext.HeaderPosition = Start;
  const unsigned Level = Header.Level & LevelBits;
  if (Level > 3) throw EZarnelInvalidHeaderLevel(msg::UnsupportedHeaderLevel + std::to_string(Header.Level));

  if (Level <= 1) {
    std::string NameField(Header.NameLength, '\0');
    uint8_t CrcBytes[2];
    if (Stream.Read(NameField.data(), Header.NameLength) < Header.NameLength || Stream.Read(CrcBytes, 2) < 2) {
      return EndOfArchiveOrCutHeader(Stream, Start);
    }
    Crc = Le16(CrcBytes);
    TExtensionState State(Header, NameField);
    if (Level == 0) {
      // A header size of 20 + name length leaves no room for the CRC: the
      // data follows the name and is not checked, as LHa for UNIX reads it.
      if (Header.HeaderSize == BasicHeaderSize - 2 + Header.NameLength) {
        Header.Ext.NoCrc = true;
        Crc = 0;
      }
      ReadLevel0(Stream, Header, Start);
    } else {
      ReadLevel1(Stream, Header, Start, State);
    }
    Name = State.Finish();
  } else {
    // Offsets 15 to 18 hold a Unix time and 21, 22 the CRC: there is no name field.
    Header.NameLength = 0;
    TExtensionState State(Header, std::string());
    Crc = ReadLevel2Or3(Stream, Header, Basic, State);
    Name = State.Finish();
  }
  if (Header.Ext.UnixTime && Level >= 2) SetDosTimeFromUnix(Header, *Header.Ext.UnixTime);
  const std::string Method = MethodIdText(Header.MethodId);
  // LHA 1.22 for the Amiga stores folders as empty -lh0- entries whose name
  // ends in a separator.
  const bool EmptyStoredFolder = Method == "-lh0-" && Header.PackedSize == 0 && Header.OriginalSize == 0 &&
                                 !Name.empty() && (Name.back() == '\\' || Name.back() == '/');
  Header.Ext.IsFolder = Method == "-lhd-" || EmptyStoredFolder;
  Header.Ext.HeaderLength = Stream.Position() - Start;
  Header.PackedSize = LimitDataSize(Header.PackedSize, Stream.Position());
  return true;
}

}  // namespace zarnel
