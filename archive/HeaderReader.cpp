// The LHA header reader: the fixed part, the checksum, the level-0 and level-1
// layouts with their extension headers, and the method-id table.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <string>

#include "archive/LittleEndian.h"
#include "archive/LhaHeader.h"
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

// Type byte and trailing size field: the smallest extension header.
constexpr unsigned MinExtensionSize = 3;

[[noreturn]] void RaiseUnexpectedEnd() { throw EZarnelInvalidHeader(msg::UnexpectedEndOfExtendedHeader); }

// Reads exactly Count bytes of the extension section or raises.
void ReadExtension(TStream& Stream, void* Buffer, int64_t Count) {
  if (Stream.Read(Buffer, Count) != Count) RaiseUnexpectedEnd();
}

uint16_t ReadExtension16(TStream& Stream) {
  uint8_t B[2];
  ReadExtension(Stream, B, 2);
  return Le16(B);
}

uint32_t ReadExtension32(TStream& Stream) {
  uint8_t B[4];
  ReadExtension(Stream, B, 4);
  return Le32(B);
}

// Skips Count bytes of the extension section; the bytes must be there.
void SkipExtension(TStream& Stream, int64_t Count) {
  uint8_t Scratch[256];
  while (Count > 0) {
    int64_t Chunk = Count < static_cast<int64_t>(sizeof Scratch) ? Count : static_cast<int64_t>(sizeof Scratch);
    ReadExtension(Stream, Scratch, Chunk);
    Count -= Chunk;
  }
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
  if (Got < BasicHeaderSize) return Got;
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
  if (Extended) return ReadExtendedLhaHeader(Stream, Header, Crc, Name);
  const int64_t Start = Stream.Position();
  if (ReadBasicHeader(Stream, Header) < BasicHeaderSize) return EndOfArchiveOrCutHeader(Stream, Start);
  // Every level keeps its level byte at offset 20, but from there on the layouts
  // differ: nothing else is read before the level is known.
  if ((Header.Level & LevelBits) > 1) {
    throw EZarnelInvalidHeaderLevel(msg::UnsupportedHeaderLevel + std::to_string(Header.Level));
  }

  Name.resize(Header.NameLength);
  uint8_t CrcBytes[2];
  if (Stream.Read(Name.data(), Header.NameLength) < Header.NameLength || Stream.Read(CrcBytes, 2) < 2) {
    return EndOfArchiveOrCutHeader(Stream, Start);
  }
  Crc = Le16(CrcBytes);

  const int64_t ChecksumEnd = Start + 2 + Header.HeaderSize;
  switch (Header.Level & LevelBits) {
    case 1: {
      uint8_t OsAndSize[3];
      ReadExtension(Stream, OsAndSize, 3);
      const char OsId = static_cast<char>(OsAndSize[0]);
      unsigned ExtSize = Le16(OsAndSize + 1);
      const int64_t ExtStart = Stream.Position();

      const uint8_t Sum = SumHeaderBytes(Stream, ChecksumEnd, Start + 2);
      Stream.SetPosition(ExtStart);
      if (Sum != Header.HeaderChecksum) throw EZarnelBadChecksum(msg::BadChecksumLHA + std::to_string(Sum));
      if (OsId != 'M' && OsId != 'U') throw EZarnelInvalidHeader(msg::UnsupportedOSMode + OsIdText(OsId));

      std::string Folders;
      while (ExtSize != 0) {
        // A size below 3 cannot hold its own type byte and size field.
        if (ExtSize < MinExtensionSize) RaiseUnexpectedEnd();
        uint8_t Type;
        ReadExtension(Stream, &Type, 1);
        switch (Type) {
          case ExtSizeHigh:
            Header.PackedSize = AddSizeHighPart(Header.PackedSize, ReadExtension32(Stream));
            Header.OriginalSize = AddSizeHighPart(Header.OriginalSize, ReadExtension32(Stream));
            break;
          case ExtFolder: {
            // Each folder goes in front of the ones before it. Appending every
            // piece reversed and turning the whole round once at the end gives
            // that order in linear time and in exactly the folder bytes.
            const size_t From = Folders.size();
            Folders.resize(From + (ExtSize - MinExtensionSize));
            ReadExtension(Stream, Folders.data() + From, static_cast<int64_t>(Folders.size() - From));
            std::reverse(Folders.begin() + static_cast<std::ptrdiff_t>(From), Folders.end());
            break;
          }
          case ExtAttribute: {
            uint8_t Attr[2];
            ReadExtension(Stream, Attr, 2);
            Header.Attribute = Attr[0];
            break;
          }
          default:
            SkipExtension(Stream, ExtSize - MinExtensionSize);
            break;
        }
        ExtSize = ReadExtension16(Stream);
      }
      if (!Folders.empty()) {
        std::reverse(Folders.begin(), Folders.end());
        for (char& C : Folders) {
          if (static_cast<uint8_t>(C) == 0xFF) C = '\\';
        }
        Name.insert(0, Folders);
      }
      // The compressed-size field counts the extension headers; a field smaller
      // than they are would put the next header behind this one.
      const int64_t Extensions = Stream.Position() - ExtStart;
      if (Header.PackedSize < Extensions) RaiseUnexpectedEnd();
      Header.PackedSize -= Extensions;
      break;
    }
    case 0: {
      // The data starts where the checksummed range ends, also when the header
      // size leaves room for an extended area after the CRC.
      const uint8_t Sum = SumHeaderBytes(Stream, ChecksumEnd, Start + 2);
      if (Sum != Header.HeaderChecksum) throw EZarnelBadChecksum(msg::BadChecksumLHARC + std::to_string(Sum));
      break;
    }
  }
  Header.PackedSize = LimitDataSize(Header.PackedSize, Stream.Position());
  return true;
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
                                             EscapeControlCharacters(Text) + "\"" +
                                             msg::UnrecognizedMethodSuffix);
}

int32_t HeaderDateTime(const TLHAHeader& Header) {
  return static_cast<int32_t>((uint32_t{Header.FileDate} << 16) | Header.FileTime);
}

}  // namespace zarnel
