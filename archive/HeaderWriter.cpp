// The LHA header writer: level 0 and level 1 headers with their extensions
// (attribute, size high parts, folder), the header checksum and the end marker.
#include <algorithm>
#include <limits>
#include <vector>

#include "archive/LittleEndian.h"
#include "archive/LhaHeader.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr int64_t BasicHeaderSize = 22;
constexpr uint8_t ExtFolder = 0x02;
constexpr uint8_t ExtSizeHigh = 0x3F;
constexpr uint8_t ExtAttribute = 0x40;
constexpr uint16_t AttributeExtensionSize = 5;
constexpr uint16_t SizeHighExtensionSize = 11;
constexpr uint16_t FolderExtensionOverhead = 3;
constexpr uint8_t ArchiveAttribute = 0x20;
constexpr uint8_t LevelBits = 0x3F;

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

}  // namespace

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
  const int64_t Room = !Level1 ? 0
                               : (WithAttribute ? AttributeExtensionSize : 0) +
                                     (Folder.empty() ? 0 : static_cast<int64_t>(Folder.size()) +
                                                               FolderExtensionOverhead);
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
