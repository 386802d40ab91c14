// Scanning and listing an archive: opening it (past a self-extractor stub),
// walking its headers into names with entry records, and the header dispatch
// between the LHA and the Tovrin reader.
#include <algorithm>
#include <vector>

#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr int64_t MinStubFileSize = 6;
constexpr int64_t StubPageSize = 512;
constexpr int64_t MinArchiveSize = 22;

// How far into a file the extended reading looks for the first header of a
// self-extractor that is not an MS-DOS stub (lhasa looks as far).
constexpr int64_t SelfExtractorSearchLength = 64 * 1024;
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

// True when a header of a known method and level starts at Position and passes
// its checksum (levels 0 and 1) or its CRC (levels 2 and 3, when it has one).
// Read counts the header bytes read (about: up to where the reading stopped).
bool HeaderPassesAt(TStream& Stream, int64_t Position, int64_t* Read = nullptr) {
  struct TCount {
    TStream& S;
    int64_t From;
    int64_t* Read;
    ~TCount() {
      if (Read) *Read += std::max<int64_t>(S.Position() - From, 1);
    }
  } Count{Stream, Position, Read};
  try {
    Stream.SetPosition(Position);
    uint8_t First = 0;
    if (Stream.Read(&First, 1) != 1 || First == 0) return false;
    Stream.SetPosition(Position);
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    if (!ReadExtendedLhaHeader(Stream, Header, Crc, Name)) return false;
    MethodIndex(Header.MethodId, true);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// The extended reading's archive start: the stub rule's start or the file's
// start when a header passes there, the end of any MZ stub that holds one, or
// else the first position in the first SelfExtractorSearchLength bytes where a
// header passes (self-extractors for Windows, Human68k or as .COM programs);
// when none does, the stub rule's start.
int64_t ExtendedArchiveStart(TStream& Stream, const std::string& FileName) {
  const int64_t Stub = ArchiveStart(Stream, FileName);
  if (HeaderPassesAt(Stream, Stub)) return Stub;
  if (Stub != 0 && HeaderPassesAt(Stream, 0)) return 0;
  const int64_t AnyStub = MzStubEnd(Stream);
  if (AnyStub != 0 && AnyStub != Stub && HeaderPassesAt(Stream, AnyStub)) return AnyStub;

  // A header's method id ("-l??-") sits at offsets 2 to 6; only where those
  // bytes are there is a header read.
  const int64_t Window = std::min(Stream.Size(), SelfExtractorSearchLength + 6);
  std::vector<uint8_t> Bytes(static_cast<size_t>(std::max<int64_t>(Window, 0)));
  Stream.SetPosition(0);
  const int64_t Got = Stream.Read(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  int64_t Probed = 0;
  for (int64_t P = 1; P < SelfExtractorSearchLength && P + 7 <= Got && Probed < SelfExtractorProbeBudget; ++P) {
    const uint8_t* B = Bytes.data() + P;
    if (B[2] != '-' || B[3] != 'l' || B[6] != '-') continue;
    if (HeaderPassesAt(Stream, P, &Probed)) return P;
  }
  return Stub;
}

}  // namespace

int64_t TZarnel::ArchiveStartOf(TStream& Stream, const std::string& FileName) {
  return FExtendedFormats ? ExtendedArchiveStart(Stream, FileName) : ArchiveStart(Stream, FileName);
}

bool TZarnel::Scan() {
  ClearFileInformation();
  FFileNames.clear();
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

std::unique_ptr<TFileStream> TZarnel::OpenArchive(const std::string& FileName) {
  auto Stream = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
  Stream->SetPosition(ArchiveStartOf(*Stream, FileName));
  return Stream;
}

void TZarnel::ListArchive(const std::string& FileName, std::vector<std::string>& Names,
                          std::vector<std::unique_ptr<TZarnelFileInfo>>& Infos) {
  std::unique_ptr<TFileStream> Stream = OpenArchive(FileName);
  ListHeaders(*Stream, Names, Infos);
}

void TZarnel::ListHeaders(TStream& Stream, std::vector<std::string>& Names,
                          std::vector<std::unique_ptr<TZarnelFileInfo>>& Infos) {
  FIsTovrinArchive = DetectTovrinArchive(Stream);
  const int64_t Size = Stream.Size();
  if (Size < MinArchiveSize) return;

  TLHAHeader Header;
  uint16_t Crc = 0;
  std::string Name;
  while (ReadHeader(Stream, Header, Crc, Name)) {
    auto Info = std::make_unique<TZarnelFileInfo>();
    Info->DateTime = HeaderDateTime(Header);
    Info->Attributes = Header.Attribute;
    Info->OriginalSize = Header.OriginalSize;
    Info->HeaderLevel = Header.Level & 0x3F;
    Info->Encrypted = (Header.Level & LevelScrambledFlag) != 0;
    Info->CompressedSize = Header.PackedSize;
    Info->DataPosition = Stream.Position();
    Info->Method = MethodIndex(Header.MethodId, FExtendedFormats);
    Info->CRC = Crc;
    Info->Extended = Header.Ext;
    Names.push_back(Name);
    Infos.push_back(std::move(Info));
    // Data that runs past the end of the file ends the walk there.
    const int64_t DataPosition = Infos.back()->DataPosition;
    Stream.SetPosition(Header.PackedSize > Size - DataPosition ? Size : DataPosition + Header.PackedSize);
  }
}

void TZarnel::ClearFileInformation() {
  for (auto& Info : FFileInformation) Info.reset();
  FFileInformation.clear();
}

bool TZarnel::ReadHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name) {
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

bool TZarnel::DetectTovrinArchive(TStream& Stream) { return DetectTovrinStream(Stream); }

}  // namespace zarnel
