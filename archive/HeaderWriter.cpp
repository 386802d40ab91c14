// The LHA header writer: level 0 and level 1 headers with their extensions
// (attribute, size high parts, folder), the header checksum and the end marker;
// and the Unix form that LHa for UNIX writes (OS id "U" with permissions,
// owner, group and Unix time; level 2; folder and link entries).
#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/LittleEndian.h"
#include "codec/CodecState.h"
#include "platform/FileMetadata.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr uint16_t AttributeExtensionSize = 5;
constexpr uint16_t SizeHighExtensionSize = 11;
constexpr uint16_t FolderExtensionOverhead = 3;
constexpr uint8_t ArchiveAttribute = 0x20;

void CheckNameFitsLevel(const std::string& Name, bool Level1) {
  bool Fits;
  if (Level1) {
    const size_t Folder = FolderPart(Name).size();
    Fits = Folder <= MaxLevel1FolderLength && Name.size() - Folder <= MaxLevel1FileNameLength;
  } else {
    Fits = Name.size() <= MaxLevel0NameLength;
  }
  if (!Fits) throw EZarnelInvalidHeader(msg::NameTooLongForHeader + Name);
}

// Puts PackedSize and Attribute back to the caller's values on every path.
class TRestoreSizeAndAttribute {
public:
  explicit TRestoreSizeAndAttribute(TLHAHeader& Header)
      : FHeader(Header), FPackedSize(Header.PackedSize), FAttribute(Header.Attribute) {}
  ~TRestoreSizeAndAttribute() {
    FHeader.PackedSize = FPackedSize;
    FHeader.Attribute = FAttribute;
  }
  TRestoreSizeAndAttribute(const TRestoreSizeAndAttribute&) = delete;
  TRestoreSizeAndAttribute& operator=(const TRestoreSizeAndAttribute&) = delete;

private:
  TLHAHeader& FHeader;
  int64_t FPackedSize;
  uint8_t FAttribute;
};

// The Unix form (see WriteUnixHeader).
constexpr uint8_t FolderAttribute = 0x10;
constexpr uint8_t UnixOsId = 'U';
constexpr int64_t MaxLevel2HeaderSize = 0xFFFF;
constexpr int64_t Max32 = 0xFFFFFFFF;
constexpr uint32_t DefaultFileMode = 0100644;
constexpr uint32_t DefaultFolderMode = 040755;
constexpr uint32_t DefaultLinkMode = 0120777;

// One extension of the Unix form: its type and contents, a few bytes of its
// own or bytes that live elsewhere (a folder's written with 0xFF for '\\').
struct TExtension {
  uint8_t Type = 0;
  const char* Bytes = nullptr;  // null: the contents are Own
  size_t Size = 0;
  bool Folder = false;
  uint8_t Own[16] = {};
};

// The extensions of one header, in order (a header has at most nine), kept
// without an allocation each: a tree of small files writes many headers.
class TExtensions {
public:
  void AddOwn(uint8_t Type, std::initializer_list<uint32_t> Words16) {
    TExtension& E = Next(Type);
    for (uint32_t W : Words16) {
      E.Own[E.Size++] = static_cast<uint8_t>(W);
      E.Own[E.Size++] = static_cast<uint8_t>(W >> 8);
    }
  }
  void AddOwn32(uint8_t Type, uint32_t V) {
    TExtension& E = Next(Type);
    Put32(E.Own, V);
    E.Size = 4;
  }
  void AddOwn64Pair(uint8_t Type, uint64_t A, uint64_t B) {
    TExtension& E = Next(Type);
    Put32(E.Own, static_cast<uint32_t>(A));
    Put32(E.Own + 4, static_cast<uint32_t>(A >> 32));
    Put32(E.Own + 8, static_cast<uint32_t>(B));
    Put32(E.Own + 12, static_cast<uint32_t>(B >> 32));
    E.Size = 16;
  }
  void AddBytes(uint8_t Type, std::string_view Bytes, bool Folder = false) {
    TExtension& E = Next(Type);
    E.Bytes = Bytes.data();
    E.Size = Bytes.size();
    E.Folder = Folder;
  }
  bool Empty() const { return FCount == 0; }
  const TExtension* begin() const { return FList.data(); }
  const TExtension* end() const { return FList.data() + FCount; }
  // The size field that leads to the first extension (0: none).
  uint32_t FirstSize() const { return FCount == 0 ? 0 : static_cast<uint32_t>(FList[0].Size + 3); }
  int64_t ChainSize() const {
    int64_t Size = 0;
    for (const TExtension& E : *this) Size += static_cast<int64_t>(E.Size) + 3;
    return Size;
  }
  // The chain as it follows the first extension-size field: each extension's
  // type and contents, then the size of the next one; 0 ends it.
  void AppendChain(std::vector<uint8_t>& Out) const {
    for (size_t I = 0; I < FCount; ++I) {
      const TExtension& E = FList[I];
      Out.push_back(E.Type);
      if (!E.Bytes) {
        Out.insert(Out.end(), E.Own, E.Own + E.Size);
      } else {
        for (size_t K = 0; K < E.Size; ++K)
          Out.push_back(E.Folder && E.Bytes[K] == '\\' ? 0xFF : static_cast<uint8_t>(E.Bytes[K]));
      }
      Put16(Out, I + 1 < FCount ? static_cast<uint32_t>(FList[I + 1].Size + 3) : 0);
    }
  }

private:
  TExtension& Next(uint8_t Type) {
    TExtension& E = FList.at(FCount++);
    E = TExtension{};
    E.Type = Type;
    return E;
  }
  std::array<TExtension, 10> FList;
  size_t FCount = 0;
};

uint32_t Field32(int64_t V) {
  return static_cast<uint32_t>(static_cast<uint64_t>(V) & Max32);
}

// A Unix time as the 32-bit fields hold it (unsigned seconds since 1970).
uint32_t UnixTimeField(int64_t T) {
  return static_cast<uint32_t>(std::clamp<int64_t>(T, 0, Max32));
}

int64_t UnixTimeOf(const TLHAHeader& Header) {
  if (Header.Ext.UnixTime) return *Header.Ext.UnixTime;
  int64_t T = 0;
  const int32_t Dos = static_cast<int32_t>((static_cast<uint32_t>(Header.FileDate) << 16) | Header.FileTime);
  return DosToUnixTime(Dos, T) ? T : 0;
}

uint32_t UnixModeOf(const TLHAHeader& Header) {
  if (Header.Ext.UnixMode) return *Header.Ext.UnixMode;
  if (Header.Ext.IsLink) return DefaultLinkMode;
  if (Header.Ext.IsFolder) return DefaultFolderMode;
  // The read-only attribute clears every write bit.
  return (Header.Attribute & 0x01) ? (DefaultFileMode & ~0222u) : DefaultFileMode;
}

// The path a header of the Unix form describes: a folder ends with a
// separator (so that all of it is the folder part), a link is "name|target".
std::string UnixEntryPath(const TLHAHeader& Header, const std::string& Name) {
  std::string Path = Name;
  if (Header.Ext.IsFolder && !Header.Ext.IsLink && !Path.empty() && !IsPathSeparator(Path.back())) Path += '\\';
  if (Header.Ext.IsLink && Path.find('|') == std::string::npos) Path += "|" + Header.Ext.LinkTarget;
  return ToStoredSeparators(Path);
}

// Writes a header of the Unix form; see WriteHeader.
void WriteUnixHeader(TStream& Stream, TLHAHeader& Header, uint16_t Crc, const std::string& Name) {
  const TLHAHeader::TExtended& X = Header.Ext;
  const bool Unix = X.OsId == UnixOsId;
  const std::string Path = UnixEntryPath(Header, Name);
  if (Header.PackedSize < 0 || Header.OriginalSize < 0) throw EZarnelInvalidHeader(msg::SizeTooLargeForHeader + Name);

  // Name split: the folder part (up to the last separator) goes into extension
  // 0x02 with 0xFF between folders; a colon is an ordinary character here.
  const std::string_view Folder = std::string_view(Path).substr(0, Path.find_last_of('\\') + 1);
  const std::string_view File = std::string_view(Path).substr(Folder.size());

  const uint32_t Mode = UnixModeOf(Header);
  const uint32_t Time = UnixTimeField(UnixTimeOf(Header));
  // 0x50 to 0x53, in this order.
  auto AddOwner = [&](TExtensions& To) {
    if (!Unix) return;
    To.AddOwn(ExtUnixMode, {Mode});
    To.AddOwn(ExtUnixOwner, {X.Gid.value_or(0), X.Uid.value_or(0)});
    if (!X.GroupName.empty()) To.AddBytes(ExtGroupName, X.GroupName);
    if (!X.UserName.empty()) To.AddBytes(ExtUserName, X.UserName);
  };
  // The Unix form carries the MS-DOS attributes only where the mode does not
  // say it all (read-only, hidden), so that readers that know no Unix modes
  // keep them; a plain file's 0x20 needs no extension (nor has it from LHa
  // for UNIX), a folder or link entry none at all.
  const bool WithAttribute =
      Unix ? !X.IsFolder && !X.IsLink && (Header.Attribute & ~ArchiveAttribute) != 0 : Header.Attribute != 0;
  const uint32_t AttributeWord = Header.Attribute | ArchiveAttribute;

  uint8_t Level = Header.Level & LevelBits;
  TExtensions Level1;
  if (Level == 1) {
    if (WithAttribute) Level1.AddOwn(ExtAttribute, {AttributeWord});
    AddOwner(Level1);
    if (!Folder.empty()) Level1.AddBytes(ExtFolder, Folder, true);
    if (Unix) Level1.AddOwn32(ExtUnixTime, Time);
  }
  // The 32-bit size fields hold sizes up to 4 GiB - 1 as unsigned values; a
  // larger entry gets a level-2 header with the 64-bit sizes of extension 0x42.
  const int64_t Level1Room = Level == 1 ? Level1.ChainSize() : 0;
  if (Level < 2 && std::max(Header.OriginalSize, Header.PackedSize) > Max32 - Level1Room) Level = 2;
  if (Level < 2 && Header.PackedSize > std::numeric_limits<int64_t>::max() - Level1Room)
    throw EZarnelInvalidHeader(msg::SizeTooLargeForHeader + Name);

  const uint8_t LevelByte = static_cast<uint8_t>((Header.Level & LevelScrambledFlag) | Level);
  uint8_t FixedAttribute = ArchiveAttribute;
  // At level 0 folder and link entries are marked as folders, as LHa for UNIX marks them.
  if (Level == 0)
    FixedAttribute =
        X.IsFolder || X.IsLink ? FolderAttribute : static_cast<uint8_t>(Header.Attribute | ArchiveAttribute);
  if (Level == 2 && !Unix) FixedAttribute = static_cast<uint8_t>(Header.Attribute | ArchiveAttribute);

  std::vector<uint8_t> B;
  B.reserve(static_cast<size_t>(BasicHeaderSize + 64) + Path.size() + X.UserName.size() + X.GroupName.size());
  auto PutFixed = [&](uint32_t Packed, uint32_t Original, uint32_t TimeField) {
    B.insert(B.end(), Header.MethodId.begin(), Header.MethodId.end());
    Put32(B, Packed);
    Put32(B, Original);
    Put32(B, TimeField);
    B.push_back(FixedAttribute);
    B.push_back(LevelByte);
  };
  const uint32_t DosTime = (static_cast<uint32_t>(Header.FileDate) << 16) | Header.FileTime;

  if (Level == 0) {
    // The whole name in the name field with '\' between folders (as LHarc
    // has it, which every peer reads), then the extended area of LHa for
    // UNIX: 'U', version 0, time, mode, uid, gid.
    const std::string& Field = Path;
    const int64_t Area = Unix ? Level0UnixAreaSize : 0;
    if (static_cast<int64_t>(Field.size()) + BasicHeaderSize + Area > 255)
      throw EZarnelInvalidHeader(msg::NameTooLongForHeader + Name);
    B = {0, 0};
    PutFixed(Field32(Header.PackedSize), Field32(Header.OriginalSize), DosTime);
    B.push_back(static_cast<uint8_t>(Field.size()));
    B.insert(B.end(), Field.begin(), Field.end());
    Put16(B, Crc);
    if (Unix) {
      B.push_back(UnixOsId);
      B.push_back(0);
      Put32(B, Time);
      Put16(B, Mode);
      Put16(B, X.Uid.value_or(0));
      Put16(B, X.Gid.value_or(0));
    }
    B[0] = static_cast<uint8_t>(B.size() - 2);
  } else if (Level == 1) {
    if (File.size() > MaxLevel1FileNameLength || Folder.size() > MaxLevel1FolderLength)
      throw EZarnelInvalidHeader(msg::NameTooLongForHeader + Name);
    B = {0, 0};
    // The compressed-size field counts the extensions as well.
    PutFixed(Field32(Header.PackedSize + Level1Room), Field32(Header.OriginalSize), DosTime);
    B.push_back(static_cast<uint8_t>(File.size()));
    B.insert(B.end(), File.begin(), File.end());
    Put16(B, Crc);
    B.push_back(Unix ? UnixOsId : 'M');
    Put16(B, Level1.FirstSize());
    B[0] = static_cast<uint8_t>(B.size() - 2);
    Level1.AppendChain(B);
  } else {
    // Level 2: a 16-bit size of the whole header, the Unix time in the time
    // field, the name in extensions 0x02 and 0x01, and a CRC-16 of the whole
    // header in extension 0x00.
    TExtensions Level2;
    Level2.AddOwn(ExtHeaderCrc, {0});
    const bool Wide = std::max(Header.OriginalSize, Header.PackedSize) > Max32;
    if (Wide)
      Level2.AddOwn64Pair(ExtSizes64, static_cast<uint64_t>(Header.PackedSize),
                          static_cast<uint64_t>(Header.OriginalSize));
    if (WithAttribute) Level2.AddOwn(ExtAttribute, {AttributeWord});
    AddOwner(Level2);
    if (!Folder.empty()) Level2.AddBytes(ExtFolder, Folder, true);
    Level2.AddBytes(ExtFileName, File);
    for (const TExtension& E : Level2) {
      if (E.Size + 3 > MaxLevel2HeaderSize) throw EZarnelInvalidHeader(msg::NameTooLongForHeader + Name);
    }
    int64_t Size = Level2FixedSize + Level2.ChainSize();
    // A header whose size has a low byte of 0 would begin with the end marker
    // for readers that take the first byte alone; one byte of padding avoids it.
    const bool Pad = (Size & 0xFF) == 0;
    if (Pad) ++Size;
    if (Size > MaxLevel2HeaderSize) throw EZarnelInvalidHeader(msg::NameTooLongForHeader + Name);
    B.clear();
    Put16(B, static_cast<uint32_t>(Size));
    PutFixed(Field32(Header.PackedSize), Field32(Header.OriginalSize), Unix ? Time : UnixTimeField(UnixTimeOf(Header)));
    Put16(B, Crc);
    B.push_back(Unix ? UnixOsId : 'M');
    Put16(B, Level2.FirstSize());
    const size_t CrcAt = B.size() + 1;
    Level2.AppendChain(B);
    if (Pad) B.push_back(0);
    uint16_t HeaderCrc = 0;
    for (uint8_t Byte : B) HeaderCrc = Crc16Update(HeaderCrc, Byte);
    B[CrcAt] = static_cast<uint8_t>(HeaderCrc);
    B[CrcAt + 1] = static_cast<uint8_t>(HeaderCrc >> 8);
  }

  if (Level < 2) {
    uint8_t Sum = 0;
    for (size_t I = 2; I < 2 + static_cast<size_t>(B[0]); ++I) Sum = static_cast<uint8_t>(Sum + B[I]);
    B[1] = Sum;
  }
  Stream.Write(B.data(), static_cast<int64_t>(B.size()));
  Header.Level = LevelByte;
  Header.HeaderSize = B[0];
  Header.HeaderChecksum = Level < 2 ? B[1] : 0;
  Header.NameLength = static_cast<uint8_t>(Level == 0 ? B[21] : (Level == 1 ? File.size() : 0));
}

}  // namespace

bool UsesUnixHeaderForm(const TLHAHeader& Header) {
  return Header.Ext.OsId == UnixOsId || (Header.Level & LevelBits) == 2;
}

void CheckStoredNameFits(const std::string& Name, uint8_t Level, int64_t OriginalSize) {
  CheckNameFitsLevel(Name, (Level & LevelBits) == 1 || OriginalSize >= LargeEntrySize);
}

void WriteBasicHeader(TStream& Stream, const TLHAHeader& Header) {
  uint8_t B[BasicHeaderSize];
  B[0] = Header.HeaderSize;
  B[1] = Header.HeaderChecksum;
  std::copy(Header.MethodId.begin(), Header.MethodId.end(), B + 2);
  Put32(B + 7, static_cast<uint32_t>(Header.PackedSize & 0x7FFFFFFF));
  Put32(B + 11, static_cast<uint32_t>(Header.OriginalSize & 0x7FFFFFFF));
  B[15] = static_cast<uint8_t>(Header.FileTime);
  B[16] = static_cast<uint8_t>(Header.FileTime >> 8);
  B[17] = static_cast<uint8_t>(Header.FileDate);
  B[18] = static_cast<uint8_t>(Header.FileDate >> 8);
  B[19] = Header.Attribute;
  B[20] = Header.Level;
  B[21] = Header.NameLength;
  Stream.Write(B, BasicHeaderSize);
}

void WriteHeader(TStream& Stream, TLHAHeader& Header, uint16_t Crc, const std::string& Name) {
  if (UsesUnixHeaderForm(Header)) {
    WriteUnixHeader(Stream, Header, Crc, Name);
    return;
  }
  // A size field holds 31 bits; anything larger goes to level 1 with the high
  // parts in extension 0x3F. A packed size can reach 2^31 on its own only in an
  // entry copied from another archive.
  const bool Huge = Header.OriginalSize >= LargeEntrySize || Header.PackedSize >= LargeEntrySize;
  const bool Level1 = Huge || (Header.Level & LevelBits) == 1;

  std::string Folder;
  if (Level1) Folder = FolderPart(Name);
  const std::string File = Name.substr(Folder.size());
  CheckNameFitsLevel(Name, Level1);

  const bool WithAttribute = Level1 && Header.Attribute != 0;
  const int64_t Room = !Level1
                           ? 0
                           : (WithAttribute ? AttributeExtensionSize : 0) +
                                 (Folder.empty() ? 0 : static_cast<int64_t>(Folder.size()) + FolderExtensionOverhead);
  // At level 1 the compressed-size field also counts the extensions, so an
  // entry just below 2^31 bytes needs the high parts as well. Deciding this from
  // the larger of the two sizes keeps a placeholder (written before the packed
  // size is known) as long as the final header.
  const bool Large = Huge || (Level1 && std::max(Header.OriginalSize, Header.PackedSize) + Room >= LargeEntrySize);
  // The compressed-size field with its extensions must stay a size: a packed
  // size that far up (one the reader held at its limit) cannot be described.
  const int64_t Extensions = Level1 ? Room + (Large ? SizeHighExtensionSize : 0) : 0;
  if (Header.PackedSize < 0 || Header.OriginalSize < 0 ||
      Header.PackedSize > std::numeric_limits<int64_t>::max() - Extensions) {
    throw EZarnelInvalidHeader(msg::SizeTooLargeForHeader + Name);
  }
  if (Large) Header.Level = static_cast<uint8_t>((Header.Level & LevelScrambledFlag) | LevelLargeFlag | 1);

  TRestoreSizeAndAttribute Restore(Header);
  const uint8_t Attribute = Header.Attribute;
  const int64_t Start = Stream.Position();

  Header.NameLength = static_cast<uint8_t>(File.size());
  Header.HeaderSize = static_cast<uint8_t>(File.size() + BasicHeaderSize);
  if (Level1) {
    Header.PackedSize += Extensions;
    Header.Attribute = ArchiveAttribute;
  } else {
    Header.Attribute |= ArchiveAttribute;
  }

  WriteBasicHeader(Stream, Header);
  std::vector<uint8_t> Tail(File.begin(), File.end());
  Put16(Tail, Crc);
  int64_t ChecksumEnd = Start + BasicHeaderSize + static_cast<int64_t>(Tail.size());
  if (Level1) {
    Header.HeaderSize = static_cast<uint8_t>(Header.HeaderSize + 3);
    ChecksumEnd += 3;
    Tail.push_back('M');
    if (WithAttribute) {
      Put16(Tail, AttributeExtensionSize);
      Tail.push_back(ExtAttribute);
      Put16(Tail, Attribute | ArchiveAttribute);
    }
    if (Large) {
      Put16(Tail, SizeHighExtensionSize);
      Tail.push_back(ExtSizeHigh);
      Put32(Tail, static_cast<uint32_t>(Header.PackedSize >> 31));
      Put32(Tail, static_cast<uint32_t>(Header.OriginalSize >> 31));
    }
    if (!Folder.empty()) {
      Put16(Tail, static_cast<uint32_t>(Folder.size() + FolderExtensionOverhead));
      Tail.push_back(ExtFolder);
      for (char C : Folder) Tail.push_back(C == '\\' ? 0xFF : static_cast<uint8_t>(C));
    }
    Put16(Tail, 0);
  }
  Stream.Write(Tail.data(), static_cast<int64_t>(Tail.size()));

  const int64_t End = Stream.Position();
  Header.HeaderChecksum = SumHeaderBytes(Stream, ChecksumEnd, Start + 2);
  Stream.SetPosition(Start);
  WriteBasicHeader(Stream, Header);
  Stream.SetPosition(End);
}

void WriteEndMarker(TStream& Stream) {
  const uint8_t Zero = 0;
  Stream.Write(&Zero, 1);
}

}  // namespace zarnel
