// The compress operation: adds disk files to a new or existing archive, either
// appending in place (duplicates allowed) or rebuilding the archive through a
// temporary ".$$$" archive, and restores the archive when anything fails.
#include <array>
#include <memory>

#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr const char* TempArchiveExtension = ".$$$";

bool HasWildcard(const std::string& Item) {
  return Item.find_first_of("*?") != std::string::npos;
}

}  // namespace

void TZarnel::CompressArchive(const std::string& Archive, std::vector<std::string>& List,
                              TZarnelMethod Method) {
  std::string Work = Archive;
  const bool Existed = FileExists(Archive);
  if (Existed) {
    if (TempDirUsable(Archive)) Work = FTempArchivePath + FilePart(Archive, false);
    if (!FAllowDuplicates) {
      Work = ChangeExtension(Work, TempArchiveExtension);
      // An archive whose own extension is ".$$$" must not be its own temporary file.
      if (Work == Archive) Work = Archive + TempArchiveExtension;
    }
  }
  if (ListMatches(List, Work)) throw EWriteError(msg::CannotAdd + Work + msg::ToItself);

  const bool Appending = Existed && FAllowDuplicates;
  int64_t StartLength = 0;
  std::unique_ptr<TFileStream> Output =
      Appending ? OpenArchiveForAppend(Work, StartLength) : CreateArchiveFile(Work);

  try {
    AddFiles(*Output, List, Method);
    WriteEndMarker(*Output);
  } catch (...) {
    Output.reset();
    if (Appending)
      TruncateArchive(Work, StartLength);
    else
      DeleteFile(Work);
    try {
      throw;
    } catch (const EWriteError&) {
      throw EZarnelInsufficientDiskSpace(msg::DiskProtectedOrFull);
    }
  }
  Output.reset();

  if (Existed && !FAllowDuplicates) {
    try {
      CopyEntries(Work, Archive, TCopyMode::Compress, List);
    } catch (const EZarnelInvalidHeader&) {
      DeleteFile(Work);
      throw;
    } catch (...) {
      DeleteFile(Work);
      throw EZarnelInsufficientDiskSpace(msg::DiskFullOrWriteError);
    }
    ReplaceFile(Archive, Work);
  }
}

void TZarnel::AddFiles(TStream& Output, std::vector<std::string>& List, TZarnelMethod Method) {
  AbortRequested = false;

  std::vector<std::string> Expanded;
  for (const std::string& Item : List) {
    if (HasWildcard(Item)) {
      std::vector<std::string> Found;
      ExpandWildcard(Found, Item);
      Expanded.insert(Expanded.end(), Found.begin(), Found.end());
    } else {
      Expanded.push_back(Item);
    }
  }
  List = std::move(Expanded);

  size_t I = 0;
  while (I < List.size()) {
    const std::string Src = List[I];
    std::string Stored = StoredNameOfSource(Src);
    const int32_t Age = FileAge(Src);
    if (Age == -1) {
      Stored.clear();
    } else {
      if (OnCheckFile) {
        OnCheckFile(Src, Stored, Age, cmLHACompress);
        // A handler on this system names folders with '/'.
        Stored = ToStoredSeparators(StoredName(Stored));
      }
      ConfirmFile(Src, Stored, cmLHACompress);
    }
    if (Stored.empty()) {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
      continue;
    }
    if (Stored == "*") {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(I), List.end());
      break;
    }

    std::unique_ptr<TFileStream> Source;
    try {
      Source = std::make_unique<TFileStream>(Src, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone);
    } catch (const EFOpenError&) {
      if (FExceptionOnFileError) throw;
    } catch (const EFCreateError&) {
      if (FExceptionOnFileError) throw;
    }
    if (!Source) {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
      continue;
    }

    List[I] = Stored;
    TLHAHeader Header;
    Header.FileTime = static_cast<uint16_t>(static_cast<uint32_t>(Age) & 0xFFFF);
    Header.FileDate = static_cast<uint16_t>(static_cast<uint32_t>(Age) >> 16);
    const int Attr = FileGetAttr(Src);
    Header.Attribute = static_cast<uint8_t>(Attr < 0 ? 0 : Attr & 0x7F);
    AddEntry(Output, *Source, Method, Header, Stored);
    Source.reset();

    FProcessedFiles.push_back(Stored);
    if (OnAfterProcessed) OnAfterProcessed(Src, Stored, Age, cmLHACompress);
    ++I;
  }
}

void TZarnel::AddEntry(TStream& Output, TStream& Source, TZarnelMethod Method, TLHAHeader& Header,
                       const std::string& Name) {
  // There is no -rle- encoder: such a request stores the file, labelled as
  // stored, so that the entry expands to the file's bytes.
  if (Method == coRLE) Method = colh0;
  std::array<char, 5> Id = MethodIds[Method];

  const int64_t InStart = Source.Position();
  const int64_t Orig = Source.Size() - InStart;
  uint16_t CRC = 0;
  const int64_t HeaderPos = Output.Position();
  Header.OriginalSize = Orig;
  Header.Level = static_cast<uint8_t>(FArchiveType);

  // Refuse a name the header cannot describe before any byte of the entry is written.
  CheckStoredNameFits(Name, Header.Level, Orig);
  WriteHeader(Output, Header, 0, Name);
  const int64_t DataPos = Output.Position();

  int64_t Packed = 0;
  try {
    Packed = EncodeEntry(Output, Source, CRC, Method);
  } catch (const EUnableToCompress&) {
    // The stored copy is at least as long as the abandoned attempt, so nothing
    // of it survives behind the entry.
    Output.SetPosition(DataPos);
    Source.SetPosition(InStart);
    CRC = 0;
    Packed = EncodeEntry(Output, Source, CRC, colh0);
    Id = MethodIds[colh0];
  }
  const int64_t EndPos = Output.Position();

  Header.PackedSize = Packed;
  Header.OriginalSize = Orig;
  Header.MethodId = Id;
  if (!FPassword.empty()) Header.Level |= LevelScrambledFlag;
  Output.SetPosition(HeaderPos);
  WriteHeader(Output, Header, CRC, Name);
  Output.SetPosition(EndPos);

  FLastRatio = PercentOf(Orig, Packed);
}

int64_t TZarnel::EncodeEntry(TStream& Output, TStream& Source, uint16_t& CRC, TZarnelMethod Method) {
  const uint32_t Start = GetTickCount();
  CRC = 0;
  const int64_t InputSize = Source.Size() - Source.Position();
  const int64_t Count = CodeStream(Output, Source, false, 0, CRC, static_cast<uint8_t>(Method), 0, InputSize);
  ElapsedTime = static_cast<int32_t>(GetTickCount() - Start);
  return Count;
}

}  // namespace zarnel
