// Builds small archives for the rewriting and delete tests: entries whose data
// is written as given (method id "-lh0-" unless another is asked for), with
// headers from the component's header writer, an end marker, an MZ
// self-extractor stub or a Tovrin archive. Also lists entry names through Scan.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel::test::builder {

struct TTestEntry {
  std::string Name;
  std::string Data;
  uint8_t Level = 0;
  uint8_t Attribute = 0x20;
  uint16_t FileTime = 0x6000;                       // 12:00:00
  uint16_t FileDate = 0x5A21;                       // 2025-01-01
  std::array<char, 5> MethodId = MethodIds[colh0];  // the data is written as given
};

// The bytes of one stored entry, header and data.
inline std::vector<uint8_t> EntryBytes(const TTestEntry& E) {
  TMemoryStream Out;
  TLHAHeader H;
  H.MethodId = E.MethodId;
  H.PackedSize = static_cast<int64_t>(E.Data.size());
  H.OriginalSize = static_cast<int64_t>(E.Data.size());
  H.FileTime = E.FileTime;
  H.FileDate = E.FileDate;
  H.Attribute = E.Attribute;
  H.Level = E.Level;
  WriteHeader(Out, H, Crc16Of(E.Data), E.Name);
  Out.Write(E.Data.data(), static_cast<int64_t>(E.Data.size()));
  return Out.Data();
}

inline std::vector<uint8_t> ArchiveBytes(const std::vector<TTestEntry>& Entries, bool EndMarker = true) {
  std::vector<uint8_t> Out;
  for (const TTestEntry& E : Entries) {
    std::vector<uint8_t> B = EntryBytes(E);
    Out.insert(Out.end(), B.begin(), B.end());
  }
  if (EndMarker) Out.push_back(0);
  return Out;
}

// An MZ stub of Length bytes (at most 512) whose header puts the archive right
// behind it.
inline std::vector<uint8_t> StubBytes(uint16_t Length) {
  std::vector<uint8_t> Stub(Length, 0x90);
  Stub[0] = 'M';
  Stub[1] = 'Z';
  Stub[2] = static_cast<uint8_t>(Length);
  Stub[3] = static_cast<uint8_t>(Length >> 8);
  Stub[4] = 1;  // one page
  Stub[5] = 0;
  return Stub;
}

inline void WriteArchive(const std::string& Path, const std::vector<TTestEntry>& Entries, bool EndMarker = true) {
  WriteFileBytes(Path, ArchiveBytes(Entries, EndMarker));
}

// A Tovrin multi-file archive with one stored entry.
inline std::vector<uint8_t> TovrinBytes(const std::string& Name, const std::string& Data) {
  std::vector<uint8_t> B(21, 0);
  B.reserve(64 + Name.size() + Data.size());
  const char Signature[] = "KVRN\x1A";
  for (int I = 0; I < 5; ++I) B[I] = static_cast<uint8_t>(Signature[I]);
  B[12] = 1;  // multi-file
  auto Put32 = [&](uint32_t V) {
    for (int I = 0; I < 4; ++I) B.push_back(static_cast<uint8_t>(V >> (8 * I)));
  };
  B.push_back(static_cast<uint8_t>(Name.size()));
  B.push_back(0);
  Put32(0x5A216000);  // date-time
  B.push_back(0x20);  // attribute
  B.push_back(0);
  Put32(static_cast<uint32_t>(Data.size()));  // original size
  Put32(static_cast<uint32_t>(Data.size()));  // compressed size
  B.push_back(0);                             // stored
  Put32(0);                                   // check value
  Put32(0);                                   // flags
  B.insert(B.end(), Name.begin(), Name.end());
  B.insert(B.end(), Data.begin(), Data.end());
  return B;
}

// The entry names of an archive, as Scan lists them.
inline std::vector<std::string> EntryNames(const std::string& Path) {
  TZarnel Z;
  Z.SetArchiveName(Path);
  Z.Scan();
  return Z.FileNames();
}

inline ino_t InodeOf(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 ? St.st_ino : 0;
}

inline bool PathExists(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0;
}

}  // namespace zarnel::test::builder
