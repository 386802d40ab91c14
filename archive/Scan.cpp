// Scanning and listing an archive: opening it (past a self-extractor stub),
// walking its headers into names with entry records, and the header dispatch
// between the LHA and the Tovrin reader.
#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr int64_t MinStubFileSize = 6;
constexpr int64_t StubPageSize = 512;
constexpr int64_t MinArchiveSize = 22;

// Where the archive behind an MZ self-extractor stub starts, or 0 when the file
// has no usable stub.
int64_t ArchiveStart(TStream& Stream, const std::string& FileName) {
  if (UpperCase(ExtensionOf(FileName)) != ".EXE") return 0;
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

}  // namespace

int64_t TZarnel::ArchiveStartOf(TStream& Stream, const std::string& FileName) {
  return ArchiveStart(Stream, FileName);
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
  return true;
}

std::unique_ptr<TFileStream> TZarnel::OpenArchive(const std::string& FileName) {
  auto Stream = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
  Stream->SetPosition(ArchiveStart(*Stream, FileName));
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
