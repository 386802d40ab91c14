// Whether an existing file holds an archive at all, before an operation that
// would replace it takes it for one: a short or unrelated file is not an
// empty archive; and whether another program's writer holds the archive.
#include <exception>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/FileSystem.h"

namespace zarnel {

bool TZarnel::TImpl::HoldsArchive(TStream& Stream, const std::string& Name) {
  Stream.SetPosition(0);
  if (OnlyZeroBytesLeft(Stream)) return true;
  Stream.SetPosition(0);
  if (DetectTovrinArchive(Stream)) return true;
  const bool WasTovrin = FIsTovrinArchive;
  FIsTovrinArchive = false;
  bool Reads = false;
  try {
    const int64_t Start = ArchiveStartOf(Stream, Name);
    Stream.SetPosition(Start);
    // A self-extractor's program with nothing but the end marker behind it.
    if (Start > 0 && OnlyZeroBytesLeft(Stream)) return true;
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Stored;
    Reads = ReadHeader(Stream, Header, Crc, Stored);
  } catch (const Exception&) {
    Reads = false;
  }
  FIsTovrinArchive = WasTovrin;
  return Reads;
}

bool TZarnel::TImpl::IsArchiveFile(const std::string& Name) {
  const std::unique_ptr<TFileStream> Stream = OpenRegularFile(Name, true);
  return HoldsArchive(*Stream, Name);
}

bool TZarnel::ArchiveInUse(const std::string& Name) {
  if (Name.empty() || !FileExists(Name)) return false;
  try {
    TFileStream Probe(Name, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone);
    return !Probe.TryLockExclusive();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zarnel
