// Scanning and listing an archive: opening it (past a self-extractor stub),
// walking its headers into names with entry records, and the header dispatch
// between the LHA and the Tovrin reader.
#include <algorithm>
#include <vector>

#include "archive/ArchiveWalk.h"
#include "archive/HeaderSearch.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr int64_t MinStubFileSize = 6;
constexpr int64_t StubPageSize = 512;
constexpr int64_t MinArchiveSize = 22;

// How far into a file the extended reading looks for the first header of a
// self-extractor that is not an MS-DOS stub: further than the 64 KiB lhasa
// looks (Explzh's Unicode self-extractor has its archive at 66,532), to the
// first MiB.
constexpr int64_t SelfExtractorSearchLength = 1024 * 1024;
// How many header bytes the search reads at most, over all the places it
// tries: a file crowded with method ids costs no more than this.
constexpr int64_t SelfExtractorProbeBudget = 8 * 1024 * 1024;

// Where the archive behind an MZ stub starts by the stub's page count, or 0
// when the file has no usable stub.
int64_t MzStubEnd(TStream& Stream) {
  const int64_t Size = Stream.Size();
  if (Size < MinStubFileSize) return 0;
  uint8_t B[MinStubFileSize];
  Stream.SetPosition(0);
  if (Stream.Read(B, MinStubFileSize) != MinStubFileSize || B[0] != 'M' || B[1] != 'Z') return 0;
  const int64_t BytesInLastPage = B[2] | (B[3] << 8);
  const int64_t PageCount = B[4] | (B[5] << 8);
  const int64_t Start = (PageCount - 1) * StubPageSize + (BytesInLastPage == 0 ? StubPageSize : BytesInLastPage);
  return Start >= 0 && Start <= Size ? Start : 0;
}

// Where the archive behind an MZ self-extractor stub starts, or 0 when the file
// has no usable stub.
int64_t ArchiveStart(TStream& Stream, const std::string& FileName) {
  if (UpperCase(ExtensionOf(FileName)) != ".EXE") return 0;
  return MzStubEnd(Stream);
}

// The extended reading's archive start: the stub rule's start or the file's
// start when a header reads there, the end of any MZ stub that holds one, or
// else the first position in the first SelfExtractorSearchLength bytes where a
// header reads (self-extractors for Windows, Human68k or as .COM programs);
// when none does, the stub rule's start. A candidate is a whole header that
// reads (HeaderSearch.h), never an end marker: a zero byte in a program in
// front of a method id is no empty archive.
int64_t ExtendedArchiveStart(TStream& Stream, const std::string& FileName) {
  const int64_t Stub = ArchiveStart(Stream, FileName);
  if (HeaderReadsAt(Stream, Stub)) return Stub;
  if (Stub != 0 && HeaderReadsAt(Stream, 0)) return 0;
  const int64_t AnyStub = MzStubEnd(Stream);
  if (AnyStub != 0 && AnyStub != Stub && HeaderReadsAt(Stream, AnyStub)) return AnyStub;
  // A file that begins with a header's shape is an archive whose first header
  // is damaged, not a program: its walk reports the damage.
  uint8_t Shape[7] = {};
  Stream.SetPosition(Stub);
  if (Stream.Read(Shape, sizeof Shape) == sizeof Shape && Shape[0] != 0 && Shape[2] == '-' && Shape[6] == '-') {
    return Stub;
  }
  int64_t Budget = SelfExtractorProbeBudget;
  const int64_t Found = FindReadableHeader(Stream, 1, SelfExtractorSearchLength, Budget);
  return Found > 0 ? Found : Stub;
}

}  // namespace

int64_t TZarnel::TImpl::ArchiveStartOf(TStream& Stream, const std::string& FileName) {
  return FExtendedFormats ? ExtendedArchiveStart(Stream, FileName) : ArchiveStart(Stream, FileName);
}

bool TZarnel::TImpl::Scan() {
  ClearFileInformation();
  FFileNames.clear();
  FDamage.clear();
  if (FArchiveName.empty() || !FileExists(FArchiveName)) return false;

  std::vector<std::string> Names;
  std::vector<std::unique_ptr<TZarnelFileInfo>> Infos;
  ListArchive(FArchiveName, Names, Infos);
  FFileNames = std::move(Names);
  FFileInformation = std::move(Infos);
  std::vector<const TLHAHeader::TExtended*> Exts;
  for (const auto& Info : FFileInformation) Exts.push_back(&Info->Extended);
  LearnNameReadings(FFileNames, Exts);
  // The Expand, Verify or Delete that follows reads the same names alike.
  TFileIdentity Identity;
  if (FileIdentityOf(FArchiveName, Identity)) {
    FNameReadingsOf = {FArchiveName, Identity, FileSize(FArchiveName), FExtendedFormats, FNameEncoding};
  }
  return true;
}

std::unique_ptr<TFileStream> TZarnel::TImpl::OpenArchive(const std::string& FileName) {
  auto Stream = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
  Stream->SetPosition(ArchiveStartOf(*Stream, FileName));
  return Stream;
}

void TZarnel::TImpl::ListArchive(const std::string& FileName, std::vector<std::string>& Names,
                                 std::vector<std::unique_ptr<TZarnelFileInfo>>& Infos) {
  std::unique_ptr<TFileStream> Stream = OpenArchive(FileName);
  ListHeaders(*Stream, Names, Infos);
}

void TZarnel::TImpl::ListHeaders(TStream& Stream, std::vector<std::string>& Names,
                                 std::vector<std::unique_ptr<TZarnelFileInfo>>& Infos) {
  FIsTovrinArchive = DetectTovrinArchive(Stream);
  const int64_t Size = Stream.Size();
  if (Size < MinArchiveSize) return;

  // With the extended formats a header that cannot be read ends the listing
  // there (Damage), an entry of a method that cannot be decoded is listed.
  TArchiveWalk Walk(FOwner, Stream, &FDamage, TArchiveWalk::TDataCheck::Decode);
  TLHAHeader Header;
  uint16_t Crc = 0;
  std::string Name;
  while (Walk.Next(Header, Crc, Name)) {
    auto Info = std::make_unique<TZarnelFileInfo>();
    Info->DateTime = HeaderDateTime(Header);
    Info->Attributes = Header.Attribute;
    Info->OriginalSize = Header.OriginalSize;
    Info->HeaderLevel = Header.Level & 0x3F;
    Info->Encrypted = (Header.Level & LevelScrambledFlag) != 0;
    Info->CompressedSize = Header.PackedSize;
    Info->DataPosition = Walk.DataStart();
    try {
      Info->Method = MethodIndex(Header.MethodId, FExtendedFormats);
    } catch (const EZarnelUnrecognizedCompressionMethod&) {
      if (!FExtendedFormats) throw;
      Info->Method = coUnknownMethod;
    }
    Info->MethodId = Header.MethodId;
    Info->CRC = Crc;
    Info->Extended = Header.Ext;
    Names.push_back(Name);
    Infos.push_back(std::move(Info));
  }
}

void TZarnel::TImpl::ClearFileInformation() {
  for (auto& Info : FFileInformation) Info.reset();
  FFileInformation.clear();
}

bool TZarnel::TImpl::ReadHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name) {
  if (FIsTovrinArchive) return ReadTovrinHeader(Stream, Header, Crc, Name);
  // A header-size byte of 0 is the end marker, also when bytes follow it: so an
  // entry being appended, whose header begins with 0 until it is complete, is
  // not read.
  const int64_t Start = Stream.Position();
  uint8_t First = 0;
  if (Stream.Read(&First, 1) == 1 && First == 0) return false;
  Stream.SetPosition(Start);
  return ReadLhaHeader(Stream, Header, Crc, Name, FExtendedFormats);
}

bool TZarnel::TImpl::DetectTovrinArchive(TStream& Stream) {
  return DetectTovrinStream(Stream);
}

}  // namespace zarnel
