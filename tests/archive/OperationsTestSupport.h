// Helpers for the tests of the compress, expand and verify operations: files
// on disk, archives listed through Scan, archives written header by header,
// and folder snapshots.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel::test {

// Text that every coder can shrink.
inline std::vector<uint8_t> CompressibleBytes(size_t Count, uint32_t Seed = 1) {
  static const char* Words[] = {"archive ", "header ", "entry ",  "stored ", "method ",
                                "level ",   "folder ", "window ", "match ",  "length\n"};
  std::vector<uint8_t> Out;
  Out.reserve(Count);
  uint32_t X = Seed;
  while (Out.size() < Count) {
    X = X * 1103515245u + 12345u;
    const char* W = Words[(X >> 16) % 10];
    for (const char* P = W; *P && Out.size() < Count; ++P) Out.push_back(static_cast<uint8_t>(*P));
  }
  return Out;
}

struct TListedEntry {
  std::string Name;
  TZarnelFileInfo Info;
};

// The entries of an archive as a fresh component's Scan lists them.
inline std::vector<TListedEntry> ListEntries(const std::string& Archive) {
  TZarnel Z;
  Z.SetArchiveName(Archive);
  std::vector<TListedEntry> Out;
  if (!Z.Scan()) return Out;
  for (size_t I = 0; I < Z.FileNames().size(); ++I) Out.push_back({Z.FileNames()[I], *Z.FileNameObject(I)});
  return Out;
}

inline std::vector<std::string> EntryNames(const std::string& Archive) {
  std::vector<std::string> Names;
  for (const auto& E : ListEntries(Archive)) Names.push_back(E.Name);
  return Names;
}

// Compresses Files into Archive with a component that Setup may configure first.
inline void CompressFiles(const std::string& Archive, const std::vector<std::string>& Files,
                          const std::function<void(TZarnel&)>& Setup = {}) {
  TZarnel Z;
  Z.SetArchiveName(Archive);
  if (Setup) Setup(Z);
  Z.SetFilesToProcess(Files);
  Z.Compress();
}

// One entry of an archive written header by header, for shapes that Compress
// never produces (a method id, sizes or a CRC of the test's choosing).
struct TCraftedEntry {
  std::string Name;
  std::vector<uint8_t> Data;  // the packed bytes as stored
  std::string MethodId = "-lh0-";
  int64_t OriginalSize = -1;  // -1: the data's length
  int32_t CrcOverride = -1;   // -1: the CRC-16 of the data
  uint8_t Level = 0;
  uint8_t Attribute = 0x20;
  int32_t DateTime = 0x3C210000;  // 2010-01-01 00:00:00
};

inline void CraftArchive(const std::string& Path, const std::vector<TCraftedEntry>& Entries) {
  TFileStream Out(Path, TFileMode::fmCreate);
  for (const auto& E : Entries) {
    TLHAHeader H;
    for (size_t I = 0; I < 5; ++I) H.MethodId[I] = E.MethodId[I];
    H.PackedSize = static_cast<int64_t>(E.Data.size());
    H.OriginalSize = E.OriginalSize < 0 ? H.PackedSize : E.OriginalSize;
    H.FileTime = static_cast<uint16_t>(static_cast<uint32_t>(E.DateTime) & 0xFFFF);
    H.FileDate = static_cast<uint16_t>(static_cast<uint32_t>(E.DateTime) >> 16);
    H.Attribute = E.Attribute;
    H.Level = E.Level;
    uint16_t Crc = E.CrcOverride < 0 ? Crc16Of(E.Data) : static_cast<uint16_t>(E.CrcOverride);
    WriteHeader(Out, H, Crc, E.Name);
    Out.Write(E.Data.data(), static_cast<int64_t>(E.Data.size()));
  }
  WriteEndMarker(Out);
}

// Every file below Root: relative path -> contents.
inline std::map<std::string, std::vector<uint8_t>> Snapshot(const std::string& Root) {
  std::map<std::string, std::vector<uint8_t>> Out;
  namespace fs = std::filesystem;
  if (!fs::exists(Root)) return Out;
  for (auto& E : fs::recursive_directory_iterator(Root)) {
    if (E.is_regular_file()) Out[fs::relative(E.path(), Root).string()] = ReadFileBytes(E.path().string());
  }
  return Out;
}

// Every path (files and folders) below Root, relative.
inline std::vector<std::string> PathsBelow(const std::string& Root) {
  std::vector<std::string> Out;
  namespace fs = std::filesystem;
  if (!fs::exists(Root)) return Out;
  for (auto& E : fs::recursive_directory_iterator(Root)) Out.push_back(fs::relative(E.path(), Root).string());
  std::sort(Out.begin(), Out.end());
  return Out;
}

inline bool OwnerWritable(const std::string& Path) {
  struct stat St;
  return ::stat(Path.c_str(), &St) == 0 && (St.st_mode & S_IWUSR) != 0;
}

inline std::string MessageOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const std::exception& E) {
    return E.what();
  }
  return "";
}

}  // namespace zarnel::test
