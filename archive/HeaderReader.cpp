// The LHA header parser: the fixed part, the end of the archive and headers cut
// short, the checksum, the layouts of levels 0 to 3 with their extension
// chains and header CRC, and the method-id table. One parser serves both
// readings; the strict one's refusals are the rules of THeaderRules
// (HeaderExtensions.h), which also gives each extension its meaning.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "archive/HeaderExtensions.h"
#include "archive/LhaHeader.h"
#include "archive/LittleEndian.h"
#include "codec/CodecState.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

const std::array<std::array<char, 5>, 17> MethodIds = {{
    {{'-', 'l', 'h', '0', '-'}},
    {{'-', 'l', 'h', '1', '-'}},
    {{'-', 'l', 'h', '5', '-'}},
    {{'-', 'r', 'l', 'e', '-'}},
    {{'-', 'l', 'z', '4', '-'}},
    {{'-', 'l', 'z', '5', '-'}},
    {{'-', 'l', 'z', 's', '-'}},
    {{'-', 'l', 'h', '4', '-'}},
    {{'-', 'l', 'h', '6', '-'}},
    {{'-', 'l', 'h', '7', '-'}},
    {{'-', 'l', 'h', 'd', '-'}},
    {{'-', 'l', 'h', '2', '-'}},
    {{'-', 'l', 'h', '3', '-'}},
    {{'-', 'l', 'h', 'x', '-'}},
    {{'-', 'p', 'm', '0', '-'}},
    {{'-', 'p', 'm', '1', '-'}},
    {{'-', 'p', 'm', '2', '-'}},
}};

namespace {

// Type byte and trailing size field: the smallest level-1 extension header.
constexpr unsigned MinExtensionSize = 3;
// The fixed part of a level-3 header, whose size field counts the whole header.
constexpr int64_t Level3FixedSize = 32;
// A level-3 header starts with the width of its size fields instead of a size.
constexpr unsigned Level3WordSize = 4;

[[noreturn]] void RaiseUnexpectedEnd() {
  throw EZarnelInvalidHeader(msg::UnexpectedEndOfExtendedHeader);
}

[[noreturn]] void RaiseTooLarge(uint64_t Length) {
  throw EZarnelInvalidHeader(msg::HeaderTooLarge + std::to_string(Length));
}

// Reads exactly Count bytes of a header's extension section or raises.
void ReadExact(TStream& Stream, void* Buffer, int64_t Count) {
  if (Stream.Read(Buffer, Count) != Count) RaiseUnexpectedEnd();
}

// A header that the end of the file cuts short. When it starts with a
// header-size byte of 0 it is the end marker with fewer bytes behind it than a
// header needs: the end of the archive (false, the stream at the end). Any
// other header cut short is damage: ending the walk there would drop the entry,
// and every entry behind it, without a word.
bool EndOfArchiveOrCutHeader(TStream& Stream, int64_t Start) {
  uint8_t HeaderSize = 0;
  Stream.SetPosition(Start);
  if (Stream.Read(&HeaderSize, 1) == 1 && HeaderSize != 0) throw EZarnelInvalidHeader(msg::UnexpectedEndOfHeader);
  Stream.Seek(0, TSeekOrigin::soEnd);
  return false;
}

// The OS id as the refusal shows it: a visible ASCII character as it is, any
// other byte (a space, a control character, a byte above 0x7E) as \xNN, so that
// the message never ends in nothing.
std::string OsIdText(char OsId) {
  const auto B = static_cast<unsigned char>(OsId);
  if (B > 0x20 && B < 0x7F) return std::string(1, OsId);
  char Buf[8];
  std::snprintf(Buf, sizeof Buf, "\\x%02X", B);
  return Buf;
}

void TakeBasicHeader(const uint8_t* B, TLHAHeader& Header) {
  Header.HeaderSize = B[0];
  Header.HeaderChecksum = B[1];
  for (size_t I = 0; I < Header.MethodId.size(); ++I) Header.MethodId[I] = static_cast<char>(B[2 + I]);
  Header.PackedSize = Le32(B + 7);
  Header.OriginalSize = Le32(B + 11);
  Header.FileTime = Le16(B + 15);
  Header.FileDate = Le16(B + 17);
  Header.Attribute = B[19];
  Header.Level = B[20];
  Header.NameLength = B[21];
}

// The MS-DOS date and time of a Unix time, in local time, for the entry
// records of headers that carry no MS-DOS time.
void SetDosTimeFromUnix(TLHAHeader& Header, int64_t UnixTime) {
  const int32_t Dos = DateTimeToDos(static_cast<std::time_t>(UnixTime));
  Header.FileDate = static_cast<uint16_t>(static_cast<uint32_t>(Dos) >> 16);
  Header.FileTime = static_cast<uint16_t>(Dos & 0xFFFF);
}

// Level 0: the checksummed header. The data starts where the checksummed range
// ends, also when the header size leaves room for an extended area after the
// CRC; the extended reading takes the Unix area of LHa for UNIX or OS-9 from
// there.
void ReadLevel0(TStream& Stream, TLHAHeader& Header, int64_t Start, uint16_t& Crc, TExtensionState& State,
                THeaderRules Rules) {
  const int64_t ChecksumEnd = Start + 2 + Header.HeaderSize;
  const uint8_t Sum = SumHeaderBytes(Stream, ChecksumEnd, Start + 2);
  if (Sum != Header.HeaderChecksum) throw EZarnelBadChecksum(msg::BadChecksumLHARC + std::to_string(Sum));
  if (!Rules.Extended) return;
  TLHAHeader::TExtended& Ext = State.Ext();
  // A header size of 20 + name length leaves no room for the CRC: the data
  // follows the name and is not checked, as LHa for UNIX reads it.
  if (Header.HeaderSize == BasicHeaderSize - 2 + Header.NameLength) {
    Ext.NoCrc = true;
    Crc = 0;
  }
  const int64_t AreaStart = Start + BasicHeaderSize + Header.NameLength + 2;
  const int64_t AreaSize = ChecksumEnd - AreaStart;
  if (AreaSize < 1) return;
  uint8_t Area[Level0UnixAreaSize] = {};
  Stream.SetPosition(AreaStart);
  ReadExact(Stream, Area, std::min(AreaSize, Level0UnixAreaSize));
  Ext.OsId = static_cast<char>(Area[0]);
  if (Area[0] == 'U' && AreaSize >= Level0UnixAreaSize) {
    Ext.UnixTime = Le32(Area + 2);
    Ext.UnixMode = Le16(Area + 6);
    Ext.Uid = Le16(Area + 8);
    Ext.Gid = Le16(Area + 10);
  } else if (IsOs9(Ext.OsId) && Area[1] == 0 && AreaSize >= Level0UnixAreaSize) {
    // OS-9's area: a 0 byte, the modification time, a second time, then its
    // attribute word.
    Ext.UnixTime = Le32(Area + 2);
    Ext.UnixMode = Os9AttributesToMode(Le16(Area + 10));
  }
  Stream.SetPosition(ChecksumEnd);
}

// Level 1: the checksummed fixed part, then a chain of extensions with 16-bit
// sizes read from the stream, each exactly by the size it gives, the whole
// chain at most MaxExtendedHeaderLength bytes; the compressed-size field
// counts them.
void ReadLevel1(TStream& Stream, TLHAHeader& Header, int64_t Start, TExtensionState& State, THeaderRules Rules) {
  uint8_t OsAndSize[3];
  ReadExact(Stream, OsAndSize, 3);
  const char OsId = static_cast<char>(OsAndSize[0]);
  State.Ext().OsId = OsId;
  unsigned ExtSize = Le16(OsAndSize + 1);
  const int64_t ExtStart = Stream.Position();
  const uint8_t Sum = SumHeaderBytes(Stream, Start + 2 + Header.HeaderSize, Start + 2);
  Stream.SetPosition(ExtStart);
  if (Sum != Header.HeaderChecksum) throw EZarnelBadChecksum(msg::BadChecksumLHA + std::to_string(Sum));
  if (!Rules.AcceptsOsId(OsId)) throw EZarnelInvalidHeader(msg::UnsupportedOSMode + OsIdText(OsId));

  uint8_t Small[64];  // the usual extensions, without an allocation
  std::vector<uint8_t> Large;
  while (ExtSize != 0) {
    // A size below 3 cannot hold its own type byte and size field.
    if (ExtSize < MinExtensionSize) RaiseUnexpectedEnd();
    const int64_t Length = Stream.Position() - ExtStart + ExtSize;
    if (Length > MaxExtendedHeaderLength) RaiseTooLarge(static_cast<uint64_t>(Length));
    // The type byte, the contents and the next extension's size.
    if (ExtSize > sizeof Small) Large.resize(ExtSize);
    uint8_t* Bytes = ExtSize > sizeof Small ? Large.data() : Small;
    ReadExact(Stream, Bytes, ExtSize);
    State.Apply(Bytes[0], Bytes + 1, ExtSize - MinExtensionSize);
    ExtSize = Le16(Bytes + ExtSize - 2);
  }
  // The compressed-size field counts the extension headers (with the 64-bit
  // sizes of extension 0x42 it counts the data alone); a field smaller than
  // they are would put the next header behind this one.
  const int64_t Extensions = Stream.Position() - ExtStart;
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
    if (Le16(Bytes.data()) != Level3WordSize) RaiseUnexpectedEnd();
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

  State.Ext().OsId = static_cast<char>(Bytes[23]);
  State.Ext().UnixTime = Le32(Bytes.data() + 15);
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

// What the extended reading adds once the header is read: the MS-DOS time of
// levels 2 and 3, and folder entries.
void FinishExtended(TLHAHeader& Header, TLHAHeader::TExtended& Ext, const std::string& Name) {
  if (Ext.UnixTime && (Header.Level & LevelBits) >= 2) SetDosTimeFromUnix(Header, *Ext.UnixTime);
  const std::string Method = MethodIdText(Header.MethodId);
  // LHA 1.22 for the Amiga stores folders as empty -lh0- entries whose name
  // ends in a separator.
  const bool EmptyStoredFolder = Method == "-lh0-" && Header.PackedSize == 0 && Header.OriginalSize == 0 &&
                                 !Name.empty() && (Name.back() == '\\' || Name.back() == '/');
  Ext.IsFolder = Method == "-lhd-" || EmptyStoredFolder;
}

}  // namespace

int64_t AddSizeHighPart(int64_t Size, uint32_t High) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  const int64_t Add = static_cast<int64_t>(High) * LargeEntrySize;  // below 2^63
  if (Size > Max - Add) return Max;
  return Size + Add;
}

int64_t LimitDataSize(int64_t Size, int64_t DataPosition) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  return Size > Max - DataPosition ? Max - DataPosition : Size;
}

std::string MethodIdText(const std::array<char, 5>& Id) {
  size_t Length = 0;
  while (Length < Id.size() && Id[Length] != '\0') ++Length;
  return std::string(Id.data(), Length);
}

int ReadBasicHeader(TStream& Stream, TLHAHeader& Header) {
  uint8_t B[BasicHeaderSize];
  const int Got = static_cast<int>(Stream.Read(B, BasicHeaderSize));
  if (Got == BasicHeaderSize) TakeBasicHeader(B, Header);
  return Got;
}

uint8_t SumHeaderBytes(TStream& Stream, int64_t End, int64_t Start) {
  Stream.SetPosition(Start);
  uint8_t Sum = 0;
  uint8_t Buffer[256];
  int64_t Left = End - Start;
  while (Left > 0) {
    int64_t Chunk = Left < static_cast<int64_t>(sizeof Buffer) ? Left : static_cast<int64_t>(sizeof Buffer);
    if (Stream.Read(Buffer, Chunk) != Chunk) RaiseUnexpectedEnd();
    for (int64_t I = 0; I < Chunk; ++I) Sum = static_cast<uint8_t>(Sum + Buffer[I]);
    Left -= Chunk;
  }
  return Sum;
}

bool ReadLhaHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name, bool Extended) {
  const THeaderRules Rules{Extended};
  const int64_t Start = Stream.Position();
  uint8_t Basic[BasicHeaderSize];
  if (Stream.Read(Basic, BasicHeaderSize) < BasicHeaderSize) return EndOfArchiveOrCutHeader(Stream, Start);
  TakeBasicHeader(Basic, Header);
  // Every level keeps its level byte at offset 20, but from there on the layouts
  // differ: nothing else is read before the level is known.
  const unsigned Level = Header.Level & LevelBits;
  if (Level > Rules.HighestLevel()) {
    throw EZarnelInvalidHeaderLevel(msg::UnsupportedHeaderLevel + std::to_string(Header.Level));
  }
  std::string NameField;
  if (Level <= 1) {
    NameField.resize(Header.NameLength);
    uint8_t CrcBytes[2];
    if (Stream.Read(NameField.data(), Header.NameLength) < Header.NameLength || Stream.Read(CrcBytes, 2) < 2) {
      return EndOfArchiveOrCutHeader(Stream, Start);
    }
    Crc = Le16(CrcBytes);
  } else {
    Header.NameLength = 0;  // offsets 15 to 18 hold a Unix time and 21, 22 the CRC: there is no name field
  }
  TExtensionState State(Header, Rules, std::move(NameField));
  if (Level == 0) {
    ReadLevel0(Stream, Header, Start, Crc, State, Rules);
  } else if (Level == 1) {
    ReadLevel1(Stream, Header, Start, State, Rules);
  } else {
    Crc = ReadLevel2Or3(Stream, Header, Basic, State);
  }
  Name = State.Finish();
  // The strict reading leaves Header.Ext as it is.
  if (Extended) {
    TLHAHeader::TExtended& Ext = State.Ext();
    FinishExtended(Header, Ext, Name);
    Ext.HeaderPosition = Start;
    Ext.HeaderLength = Stream.Position() - Start;
    Header.Ext = std::move(Ext);
  }
  Header.PackedSize = LimitDataSize(Header.PackedSize, Stream.Position());
  return true;
}

bool ReadExtendedLhaHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name) {
  return ReadLhaHeader(Stream, Header, Crc, Name, true);
}

bool OnlyZeroBytesLeft(TStream& Stream) {
  const int64_t Start = Stream.Position();
  uint8_t Buffer[4096];
  bool Zeros = true;
  for (int64_t Got; Zeros && (Got = Stream.Read(Buffer, sizeof Buffer)) > 0;) {
    Zeros = std::all_of(Buffer, Buffer + Got, [](uint8_t B) { return B == 0; });
  }
  Stream.SetPosition(Start);
  return Zeros;
}

TZarnelMethod MethodIndex(const std::array<char, 5>& Id, bool Extended) {
  const std::string Text = MethodIdText(Id);
  const size_t Known = Extended ? MethodIds.size() : BasicMethodCount;
  for (size_t I = 0; I < Known; ++I) {
    if (Text == std::string_view(MethodIds[I].data(), MethodIds[I].size())) return static_cast<TZarnelMethod>(I);
  }
  throw EZarnelUnrecognizedCompressionMethod(std::string(msg::UnrecognizedMethodPrefix) + "\"" +
                                             EscapeControlCharacters(Text) + "\"" + msg::UnrecognizedMethodSuffix);
}

int32_t HeaderDateTime(const TLHAHeader& Header) {
  return static_cast<int32_t>((uint32_t{Header.FileDate} << 16) | Header.FileTime);
}

}  // namespace zarnel
