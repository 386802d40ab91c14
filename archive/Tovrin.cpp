// The reader of Tovrin multi-file archives: recognising the archive header and
// reading each entry header into the record the LHA reader fills. Tovrin
// archives are read only.
#include <cstring>
#include <string>

#include "archive/LhaHeader.h"
#include "archive/LittleEndian.h"

namespace zarnel {

namespace {

constexpr int64_t ArchiveHeaderRead = 21;  // the part of the archive header the reader needs
constexpr int64_t MinArchiveSize = 25;
constexpr int64_t FirstEntry = 21;
constexpr int64_t FirstEntryAfterExtraBytes = 29;
constexpr uint8_t MultiFileKind = 1;
constexpr int64_t EntryFixedSize = 25;
constexpr int64_t EntryHighPartsSize = 8;
constexpr uint8_t EntryHighPartsFlag = 0x80;
constexpr uint8_t LowFlagBits = 0x7F;

constexpr char Signature[] = "KVRN\x1A";

enum : uint8_t { tvStored = 0, tvRLE = 1, tvLh1 = 2, tvCustom = 3, tvLh5 = 4 };

// A code that names no method: its decimal value, so that MethodIndex refuses
// it with a recognisable id.
std::array<char, 5> UnknownMethodId(uint8_t Code) {
  std::array<char, 5> Id{};
  const std::string Text = std::to_string(Code);
  std::memcpy(Id.data(), Text.data(), Text.size());
  return Id;
}

}  // namespace

bool DetectTovrinStream(TStream& Stream) {
  const int64_t Start = Stream.Position();
  if (Stream.Size() < MinArchiveSize) return false;

  uint8_t B[ArchiveHeaderRead] = {};
  Stream.Read(B, ArchiveHeaderRead);
  Stream.SetPosition(Start);

  // The signature counts up to any zero byte among its five bytes.
  size_t Length = 0;
  while (Length < 5 && B[Length] != 0) ++Length;
  if (Length != 5 || std::memcmp(B, Signature, 5) != 0) return false;

  if (B[12] != MultiFileKind) throw EZarnelInvalidHeader(msg::TovrinMustBeMultiFile);
  Stream.SetPosition(Start + ((B[17] & LowFlagBits) != 0 ? FirstEntryAfterExtraBytes : FirstEntry));
  return true;
}

bool ReadTovrinHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name) {
  uint8_t B[EntryFixedSize + EntryHighPartsSize] = {};
  int64_t Got = Stream.Read(B, EntryFixedSize);
  const uint8_t Flags = B[21];
  const bool HighParts = (Flags & EntryHighPartsFlag) != 0;
  if (Got == EntryFixedSize && HighParts) Got += Stream.Read(B + EntryFixedSize, EntryHighPartsSize);
  // The archive ends where the file does; an entry header or name that the file
  // cuts short is damage, not the end, or the entry would go missing unsaid.
  if (Got == 0) return false;
  if (Got != (HighParts ? EntryFixedSize + EntryHighPartsSize : EntryFixedSize)) {
    throw EZarnelInvalidHeader(msg::UnexpectedEndOfHeader);
  }

  const int16_t NameLength = static_cast<int16_t>(Le16(B));
  if (NameLength < 0) return false;
  Name.resize(static_cast<size_t>(NameLength));
  if (Stream.Read(Name.data(), NameLength) < NameLength) throw EZarnelInvalidHeader(msg::UnexpectedEndOfHeader);

  if ((Flags & LowFlagBits) != 0) throw EZarnelUnrecognizedCompressionMethod(msg::LockedTovrin);

  Header.HeaderSize = 0;
  Header.HeaderChecksum = 0;
  Header.Level = 0;
  switch (const uint8_t Code = B[16]) {
    case tvStored: Header.MethodId = MethodIds[colh0]; break;
    case tvRLE: Header.MethodId = MethodIds[coRLE]; break;
    case tvLh1: Header.MethodId = MethodIds[colh1]; break;
    case tvLh5: Header.MethodId = MethodIds[colh5]; break;
    case tvCustom: throw EZarnelUnrecognizedCompressionMethod(msg::CustomTovrinMethod);
    default: Header.MethodId = UnknownMethodId(Code); break;
  }

  const uint32_t DateTime = Le32(B + 2);
  Header.FileTime = static_cast<uint16_t>(DateTime);
  Header.FileDate = static_cast<uint16_t>(DateTime >> 16);
  Header.Attribute = B[6];
  Header.OriginalSize = Le32(B + 8);
  Header.PackedSize = Le32(B + 12);
  if (HighParts) {
    Header.OriginalSize = AddSizeHighPart(Header.OriginalSize, Le32(B + 25));
    Header.PackedSize = AddSizeHighPart(Header.PackedSize, Le32(B + 29));
  }
  Header.PackedSize = LimitDataSize(Header.PackedSize, Stream.Position());
  Header.NameLength = static_cast<uint8_t>(NameLength);
  Crc = static_cast<uint16_t>(Le32(B + 17));
  return true;
}

}  // namespace zarnel
