// The file-level routines behind every change of an archive: creating an output
// file with its folders, appending in place and cutting back a failed append,
// copying the entries of one archive into another while leaving some out, and
// putting a finished temporary archive in the old one's place.
#include <algorithm>

#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/SafeOpen.h"

namespace zarnel {

namespace {

// A whole file shorter than this cannot hold an entry.
constexpr int64_t MinArchiveWithEntries = 22;

// The message of EZarnelCouldNotRenameFile.
std::string CouldNotReplaceText(const std::string& Target, const std::string& Source) {
  return std::string(msg::CouldNotReplace) + Target + msg::CouldNotReplaceWith + Source;
}

// Moves past an entry's data; the walk never goes backwards, so that no header
// can be read twice.
void SkipData(TStream& Stream, int64_t PackedSize) {
  if (PackedSize > 0) Stream.Seek(PackedSize, TSeekOrigin::soCurrent);
}

void CopyData(TStream& Output, TStream& Source, int64_t PackedSize) {
  if (PackedSize > 0) Output.CopyFrom(Source, PackedSize);
}

}  // namespace

void TZarnel::CreatePathDirectories(const std::string& Path) const {
  // The root "/" and a folder that exists need nothing.
  if (Path.empty() || DirectoryExists(Path)) return;
  // One pass from the outermost folder inwards, each made relative to the one
  // before it, so that time and memory grow with the path's length and not with
  // its square (one call per folder, each with its own copies of the path,
  // overflowed the stack on deep paths). A folder that cannot be made is not
  // reported: creating the file in it fails.
  MakeFolderChain(Path);
}

std::unique_ptr<TFileStream> TZarnel::CreateArchiveFile(const std::string& Name) const {
  if (FMakeDirectories) CreatePathDirectories(FolderPart(Name, false));
  return std::make_unique<TFileStream>(Name, TFileMode::fmCreate, TShareMode::fmShareExclusive);
}

std::unique_ptr<TFileStream> TZarnel::OpenArchiveForAppend(const std::string& Name, int64_t& StartLength) {
  auto Stream = std::make_unique<TFileStream>(Name, TFileMode::fmOpenReadWrite, TShareMode::fmShareExclusive);
  if (DetectTovrinArchive(*Stream)) throw EZarnelInvalidHeader(msg::CannotAlterTovrin);
  StartLength = Stream->Seek(0, TSeekOrigin::soEnd);
  if (StartLength > 0) {
    uint8_t Last = 0xFF;
    Stream->SetPosition(StartLength - 1);
    if (Stream->Read(&Last, 1) == 1 && Last == 0) --StartLength;
    // The first byte written replaces the end marker, or goes behind the last byte.
    Stream->SetPosition(StartLength);
  }
  return Stream;
}

void TZarnel::TruncateArchive(const std::string& Name, int64_t Length) const {
  try {
    TFileStream Stream(Name, TFileMode::fmOpenReadWrite, TShareMode::fmShareExclusive);
    Stream.SetSize(Length);
  } catch (const std::exception& E) {
    throw EInOutError(E.what());
  }
}

void TZarnel::CopyEntries(const std::string& Target, const std::string& Source, TCopyMode Mode,
                          const std::vector<std::string>& List) {
  std::unique_ptr<TFileStream> Input = OpenArchive(Source);
  const int64_t ArchiveStart = Input->Position();
  if (DetectTovrinArchive(*Input)) throw EZarnelInvalidHeader(msg::CannotAlterTovrin);
  FIsTovrinArchive = false;
  Input->SetPosition(ArchiveStart);

  // In compress mode Target already holds the entries just added; in delete mode
  // a file of that name is a leftover and contributes nothing.
  std::unique_ptr<TFileStream> Output;
  if (Mode == TCopyMode::Compress && FileExists(Target)) {
    int64_t StartLength = 0;
    Output = OpenArchiveForAppend(Target, StartLength);
  } else {
    Output = CreateArchiveFile(Target);
  }

  if (Input->Size() > MinArchiveWithEntries) {
    FFileInformationIndex = -1;
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    while (ReadHeader(*Input, Header, Crc, Name)) {
      ++FFileInformationIndex;
      bool Selected;
      if (Mode == TCopyMode::Compress) {
        Selected = std::any_of(List.begin(), List.end(),
                               [&](const std::string& Item) { return SameText(Item, Name); });
      } else {
        Selected = ListMatches(List, Name);
      }
      if (!Selected) {
        WriteHeader(*Output, Header, Crc, Name);
        CopyData(*Output, *Input, Header.PackedSize);
        continue;
      }

      std::string T = Name;
      if (Mode == TCopyMode::Delete) {
        const int32_t Age = HeaderDateTime(Header);
        if (OnCheckFile) OnCheckFile(Name, T, Age, cmLHADelete);
        const std::string Asked = T;
        ConfirmFile(Asked, T, cmLHADelete);
        if (T.empty()) {
          WriteHeader(*Output, Header, Crc, Name);
          CopyData(*Output, *Input, Header.PackedSize);
          continue;
        }
        if (T == "*") {
          // This entry, every later one and the source's own end marker, as they are.
          WriteHeader(*Output, Header, Crc, Name);
          CopyData(*Output, *Input, Input->Size() - Input->Position());
          break;
        }
      }

      SkipData(*Input, Header.PackedSize);
      if (Mode == TCopyMode::Delete) {
        FProcessedFiles.push_back(T);
        if (OnAfterProcessed) OnAfterProcessed(T, T, HeaderDateTime(Header), cmLHADelete);
      }
    }
  }

  WriteEndMarker(*Output);
  // The finished archive is on the disk before it may replace the old one.
  Output->FlushToDisk();
}

void TZarnel::ReplaceFile(const std::string& Target, const std::string& Source) const {
  // The old file is never deleted first: the rename replaces it in one step, so
  // there is no moment with neither file on disk. A file that could not be
  // deleted (read-only) is not replaced either.
  const int Attr = FileGetAttr(Target);
  if (FileExists(Target) && Attr != -1 && (Attr & faReadOnly)) {
    throw EZarnelCouldNotRenameFile(CouldNotReplaceText(Target, Source));
  }
  if (FileExists(Target)) CopyFileMode(Target, Source);  // a private archive stays private
  if (!RenameFile(Source, Target)) throw EZarnelCouldNotRenameFile(CouldNotReplaceText(Target, Source));
}

bool TZarnel::TempDirUsable(const std::string& Archive) const {
  if (FAllowDuplicates || FTempArchivePath.empty()) return false;
  if (SameText(ToStoredSeparators(FolderPart(Archive, false)), ToStoredSeparators(FTempArchivePath))) return false;
  if (!DirectoryExists(FTempArchivePath)) return false;
  const int Attr = FileGetAttr(FTempArchivePath);
  return Attr != -1 && (Attr & faReadOnly) == 0;
}

}  // namespace zarnel
