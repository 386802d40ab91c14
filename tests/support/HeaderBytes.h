// Hand-made LHA header bytes for the tests, built field by field without the
// component's writer, so that damaged and foreign headers (bad checksums, other
// OS ids, unknown extensions, odd header and name sizes) can be made as easily
// as good ones; reading their fields back; and the CRC-16 that the headers
// carry.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "codec/CodecState.h"

namespace zarnel::test {

inline void PutLe16(std::vector<uint8_t>& Out, uint32_t V) {
  Out.push_back(static_cast<uint8_t>(V));
  Out.push_back(static_cast<uint8_t>(V >> 8));
}

inline void PutLe32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int I = 0; I < 4; ++I) Out.push_back(static_cast<uint8_t>(V >> (8 * I)));
}

// The little-endian fields of header bytes, read back.
inline uint16_t Le16(const std::vector<uint8_t>& B, size_t At) {
  return static_cast<uint16_t>(B.at(At) | (B.at(At + 1) << 8));
}

inline uint32_t Le32(const std::vector<uint8_t>& B, size_t At) {
  return B.at(At) | (B.at(At + 1) << 8) | (B.at(At + 2) << 16) | (static_cast<uint32_t>(B.at(At + 3)) << 24);
}

inline uint16_t Crc16Of(const std::vector<uint8_t>& Data) {
  uint16_t Crc = 0;
  for (uint8_t B : Data) Crc = Crc16Update(Crc, B);
  return Crc;
}

inline uint16_t Crc16Of(const std::string& Data) {
  uint16_t Crc = 0;
  for (unsigned char C : Data) Crc = Crc16Update(Crc, C);
  return Crc;
}

inline std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> Parts) {
  std::vector<uint8_t> Out;
  for (const auto& P : Parts) Out.insert(Out.end(), P.begin(), P.end());
  return Out;
}

// One extension header of a level-1, 2 or 3 header: its type and contents; the size
// field is worked out unless Size is given.
struct TRawExtension {
  uint8_t Type = 0;
  std::vector<uint8_t> Contents;
  std::optional<uint16_t> Size;
};

// A level-0 or level-1 header. Every field that a damaged header may get wrong
// has a way to be set as given instead of worked out.
struct TRawHeader {
  std::string Method = "-lh0-";
  uint32_t PackedSize = 0;  // data bytes; level 1 adds the extensions unless PackedField is set
  std::optional<uint32_t> PackedField;
  uint32_t OriginalSize = 0;
  uint16_t FileTime = 0x6000;
  uint16_t FileDate = 0x5A21;
  uint8_t Attribute = 0x20;
  uint8_t Level = 0;
  std::string Name = "README.TXT";
  std::optional<uint8_t> NameLengthField;  // the name-length byte, if not the name's length
  uint16_t Crc = 0x1234;
  int HeaderSizeDelta = 0;        // added to the usual header size
  std::vector<uint8_t> AfterCrc;  // level 0: an extended area after the CRC
  char OsId = 'M';
  std::vector<TRawExtension> Extensions;
  // Level 1: the first extension-size field, if not worked out from Extensions
  // (what it points at then follows the header as data).
  std::optional<uint16_t> FirstExtensionField;
  int ChecksumDelta = 0;    // added to the correct checksum
  bool NoCrcField = false;  // level 0: no CRC field, a header size of 20 + the name's length
};

// The header bytes (the entry's data is not included).
inline std::vector<uint8_t> RawHeaderBytes(const TRawHeader& H) {
  const bool Level1 = (H.Level & 0x3F) == 1;
  std::vector<uint8_t> Tail;  // everything after the first extension-size field
  for (size_t I = 0; I < H.Extensions.size(); ++I) {
    const TRawExtension& E = H.Extensions[I];
    Tail.push_back(E.Type);
    Tail.insert(Tail.end(), E.Contents.begin(), E.Contents.end());
    if (I + 1 < H.Extensions.size()) {
      const TRawExtension& Next = H.Extensions[I + 1];
      PutLe16(Tail, Next.Size.value_or(static_cast<uint16_t>(Next.Contents.size() + 3)));
    } else {
      PutLe16(Tail, 0);
    }
  }
  const uint16_t FirstSize = H.FirstExtensionField.value_or(
      H.Extensions.empty() ? 0
                           : H.Extensions[0].Size.value_or(static_cast<uint16_t>(H.Extensions[0].Contents.size() + 3)));

  std::vector<uint8_t> B;
  const size_t N = H.Name.size();
  B.reserve(27 + N + H.AfterCrc.size() + Tail.size());
  B.push_back(static_cast<uint8_t>((Level1 ? 25 : H.NoCrcField ? 20 : 22) + N + H.HeaderSizeDelta));
  B.push_back(0);
  B.insert(B.end(), H.Method.begin(), H.Method.end());
  B.resize(7, 0);
  PutLe32(B, H.PackedField.value_or(H.PackedSize + (Level1 ? static_cast<uint32_t>(Tail.size()) : 0)));
  PutLe32(B, H.OriginalSize);
  PutLe16(B, H.FileTime);
  PutLe16(B, H.FileDate);
  B.push_back(H.Attribute);
  B.push_back(H.Level);
  B.push_back(H.NameLengthField.value_or(static_cast<uint8_t>(N)));
  B.insert(B.end(), H.Name.begin(), H.Name.end());
  if (!H.NoCrcField) PutLe16(B, H.Crc);
  if (Level1) {
    B.push_back(static_cast<uint8_t>(H.OsId));
    PutLe16(B, FirstSize);
    B.insert(B.end(), Tail.begin(), Tail.end());
  } else {
    B.insert(B.end(), H.AfterCrc.begin(), H.AfterCrc.end());
  }
  uint8_t Sum = 0;
  for (size_t I = 2; I < B.size() && I < size_t{2} + B[0]; ++I) Sum = static_cast<uint8_t>(Sum + B[I]);
  B[1] = static_cast<uint8_t>(Sum + H.ChecksumDelta);
  return B;
}

// The correct checksum of a header built by RawHeaderBytes.
inline uint8_t RawChecksum(const TRawHeader& H) {
  TRawHeader Good = H;
  Good.ChecksumDelta = 0;
  return RawHeaderBytes(Good)[1];
}

// A level-2 or level-3 header: the fixed part with its Unix time, then the
// extension chain (16-bit sizes at level 2, 32-bit at level 3), led by the
// header CRC extension (0x00) unless WithHeaderCrc is false.
struct TRawLevel2Header {
  std::string Method = "-lh0-";
  uint32_t PackedSize = 0;
  uint32_t OriginalSize = 0;
  uint32_t UnixTime = 1262304000;  // 2010-01-01 00:00:00 UTC
  uint8_t Attribute = 0x20;
  uint8_t Level = 2;
  uint16_t Crc = 0x1234;
  char OsId = 'U';
  std::vector<TRawExtension> Extensions;  // Size, when set, is used as given
  bool WithHeaderCrc = true;
  int HeaderCrcDelta = 0;               // added to the correct header CRC
  std::optional<uint32_t> LengthField;  // the header-size field, if not worked out
};

// The header bytes of a TRawLevel2Header (the entry's data is not included).
inline std::vector<uint8_t> RawLevel2HeaderBytes(const TRawLevel2Header& H) {
  const bool Level3 = (H.Level & 0x3F) == 3;
  const size_t Width = Level3 ? 4 : 2;
  auto PutSize = [&](std::vector<uint8_t>& Out, uint32_t V) {
    if (Level3) PutLe32(Out, V);
    else PutLe16(Out, V);
  };
  std::vector<TRawExtension> Chain;
  if (H.WithHeaderCrc) Chain.push_back({0x00, {0, 0}, std::nullopt});
  Chain.insert(Chain.end(), H.Extensions.begin(), H.Extensions.end());
  auto SizeOf = [&](const TRawExtension& E) {
    return E.Size ? uint32_t{*E.Size} : static_cast<uint32_t>(E.Contents.size() + 1 + Width);
  };

  std::vector<uint8_t> B;
  PutLe16(B, Level3 ? 4 : 0);  // the size (level 2) or the word size (level 3)
  B.insert(B.end(), H.Method.begin(), H.Method.end());
  B.resize(7, 0);
  PutLe32(B, H.PackedSize);
  PutLe32(B, H.OriginalSize);
  PutLe32(B, H.UnixTime);
  B.push_back(H.Attribute);
  B.push_back(H.Level);
  PutLe16(B, H.Crc);
  B.push_back(static_cast<uint8_t>(H.OsId));
  if (Level3) PutLe32(B, 0);  // the header size, below
  PutSize(B, Chain.empty() ? 0 : SizeOf(Chain[0]));
  size_t CrcAt = 0;
  for (size_t I = 0; I < Chain.size(); ++I) {
    B.push_back(Chain[I].Type);
    if (Chain[I].Type == 0x00 && I == 0 && H.WithHeaderCrc) CrcAt = B.size();
    B.insert(B.end(), Chain[I].Contents.begin(), Chain[I].Contents.end());
    PutSize(B, I + 1 < Chain.size() ? SizeOf(Chain[I + 1]) : 0);
  }
  const uint32_t Length = H.LengthField.value_or(static_cast<uint32_t>(B.size()));
  if (Level3) {
    for (int I = 0; I < 4; ++I) B[24 + I] = static_cast<uint8_t>(Length >> (8 * I));
  } else {
    B[0] = static_cast<uint8_t>(Length);
    B[1] = static_cast<uint8_t>(Length >> 8);
  }
  if (H.WithHeaderCrc) {
    const uint16_t HeaderCrc = static_cast<uint16_t>(Crc16Of(B) + H.HeaderCrcDelta);
    B[CrcAt] = static_cast<uint8_t>(HeaderCrc);
    B[CrcAt + 1] = static_cast<uint8_t>(HeaderCrc >> 8);
  }
  return B;
}

// The contents of a 64-bit little-endian field.
inline std::vector<uint8_t> Le64Bytes(uint64_t V) {
  std::vector<uint8_t> Out;
  for (int I = 0; I < 8; ++I) Out.push_back(static_cast<uint8_t>(V >> (8 * I)));
  return Out;
}

}  // namespace zarnel::test
