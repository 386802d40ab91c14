// The compress operation: adds disk files to a new or existing archive, either
// appending in place (duplicates allowed) or rebuilding the archive through a
// temporary ".$$$" archive, and restores the archive when anything fails. The
// archive is locked against other writers for the whole operation.
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/ParallelEntries.h"
#include "archive/Zarnel.h"
#include "codec/CodeStream.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

// New archives get the usual mode, less the umask.
constexpr unsigned NewArchiveMode = 0666;
// How often the choice between creating and opening the archive is made again
// when another writer creates or replaces it meanwhile.
constexpr int MaxOpenAttempts = 64;

bool HasWildcard(const std::string& Item) {
  return Item.find_first_of("*?") != std::string::npos;
}

// The refusal to add an output file to itself: a write error, but not one that
// the operation reports as a full disk.
class ESelfAddError : public EWriteError {
public:
  using EWriteError::EWriteError;
};

// Clears the component's list of output files on every path.
class TOutputFilesScope {
public:
  explicit TOutputFilesScope(std::vector<std::pair<std::string, TFileIdentity>>& Files) : FFiles(Files) {}
  ~TOutputFilesScope() { FFiles.clear(); }
  TOutputFilesScope(const TOutputFilesScope&) = delete;
  TOutputFilesScope& operator=(const TOutputFilesScope&) = delete;

private:
  std::vector<std::pair<std::string, TFileIdentity>>& FFiles;
};

}  // namespace

void TZarnel::CompressArchive(const std::string& Archive, std::vector<std::string>& List,
                              TZarnelMethod Method) {
  // The archive stays locked from here until it is replaced or appended to, so
  // that no other writer works on it meanwhile; a new archive is created only
  // where no file is, and locked at once.
  std::unique_ptr<TFileStream> Locked;
  bool Existed = false;
  TCreatedFileRegistration Registration;
  for (int Attempt = 0; Attempt < MaxOpenAttempts && !Locked; ++Attempt) {
    if (FileExists(Archive)) {
      Locked = LockArchive(Archive, FAllowDuplicates ? TFileMode::fmOpenReadWrite : TFileMode::fmOpenRead);
      Existed = true;
    } else {
      if (FMakeDirectories) CreatePathDirectories(FolderPart(Archive, false));
      Locked = CreateNewFile(Archive, NewArchiveMode);
      if (Locked && !Locked->TryLockExclusive()) {
        // Another writer took the new file for an existing archive; it is its now.
        throw EFOpenError(msg::ArchiveInUse + Archive);
      }
      if (Locked) Registration.Register(Archive);
    }
  }
  if (!Locked) throw EFCreateError("Cannot create file \"" + Archive + "\". " + std::strerror(EEXIST));

  const bool Appending = Existed && FAllowDuplicates;
  const bool Rebuilding = Existed && !FAllowDuplicates;
  int64_t StartLength = 0;
  int64_t StubLength = 0;
  std::unique_ptr<TFileStream> Temp;
  int64_t OldLength = 0;
  if (Appending) {
    OldLength = Locked->Size();
    StartLength = StartAppend(*Locked);
  } else if (Rebuilding) {
    StubLength = ArchiveStartOf(*Locked, Archive);
    Temp = CreateTempArchive(Archive, TempDirUsable(Archive) ? FTempArchivePath : std::string());
    Registration.Register(Temp->FileName());
  }
  TFileStream& Output = Rebuilding ? *Temp : *Locked;

  // What the search finds is compared with these by identity, not by name.
  TOutputFilesScope OutputScope(FOutputFiles);
  FOutputFiles.emplace_back(Archive, Locked->Identity());
  if (Temp) FOutputFiles.emplace_back(Temp->FileName(), Temp->Identity());

  // Undoes what this run did to the disk; only files it created are removed.
  auto Restore = [&](bool NothingWritten) {
    if (Appending) {
      try {
        // An archive refused before anything was written gets its end marker
        // back (a cut that grows a file adds zeros).
        Locked->SetSize(NothingWritten && OldLength == StartLength + 1 ? OldLength : StartLength);
      } catch (const std::exception& E) {
        throw EInOutError(E.what());
      }
    } else if (Rebuilding) {
      if (Temp->IsFileNamed(Temp->FileName())) DeleteFile(Temp->FileName());
    } else if (Locked->IsFileNamed(Archive)) {
      DeleteFile(Archive);
    }
    Registration.Release();
  };

  try {
    if (Rebuilding && FExtendedFormats && StubLength > 0) {
      // A self-extractor stays one: its program goes in front of the new entries.
      Locked->SetPosition(0);
      Temp->CopyFrom(*Locked, StubLength);
    }
    AddFiles(Output, List, Method);
    if (!Rebuilding) WriteEndMarker(Output);
  } catch (const ESelfAddError&) {
    Restore(Appending && Locked->Size() <= StartLength);
    throw;
  } catch (...) {
    Restore(false);
    try {
      throw;
    } catch (const EWriteError&) {
      throw EZarnelInsufficientDiskSpace(msg::DiskProtectedOrFull);
    }
  }
  if (!Rebuilding) {
    Registration.Release();
    return;
  }

  try {
    Locked->SetPosition(StubLength);
    CopyEntries(*Temp, *Locked, TCopyMode::Compress, List);
    // The finished archive is on the disk before it may replace the old one.
    Temp->FlushToDisk();
  } catch (const EZarnelInvalidHeader&) {
    Restore(false);
    throw;
  } catch (...) {
    Restore(false);
    throw EZarnelInsufficientDiskSpace(msg::DiskFullOrWriteError);
  }
  Registration.Release();
  ReplaceArchive(Archive, *Locked, *Temp);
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
  // Neither the archive nor its temporary archive may go into itself, by
  // whatever name the search found it.
  for (const std::string& Item : List) {
    TFileIdentity Identity;
    if (FileIdentityOf(Item, Identity)) RefuseOutputFile(Identity);
  }

  // Files packed ahead on worker threads, in List's order (null on one thread).
  const std::unique_ptr<TPackingAhead> Ahead = PackEntriesAhead(List, Method);
  size_t Taken = 0;
  size_t I = 0;
  while (I < List.size()) {
    const std::string Src = List[I];
    const size_t Index = Taken++;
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
    // The file actually opened, which a rename may have put under the name since.
    RefuseOutputFile(Source->Identity());

    List[I] = Stored;
    TLHAHeader Header;
    Header.FileTime = static_cast<uint16_t>(static_cast<uint32_t>(Age) & 0xFFFF);
    Header.FileDate = static_cast<uint16_t>(static_cast<uint32_t>(Age) >> 16);
    const int Attr = FileGetAttr(Src);
    Header.Attribute = static_cast<uint8_t>(Attr < 0 ? 0 : Attr & 0x7F);
    if (!AddPackedEntry(Ahead.get(), Index, Output, *Source, Method, Header, Stored))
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
  // stored, so that the entry expands to the file's bytes; so does a request
  // for a method that is only read.
  if (Method == coRLE || Method >= BasicMethodCount) Method = colh0;
  std::array<char, 5> Id = MethodIds[Method];

  const int64_t InStart = Source.Position();
  const int64_t Orig = Source.Size() - InStart;
  uint16_t CRC = 0;
  const int64_t HeaderPos = Output.Position();
  Header.OriginalSize = Orig;
  Header.Level = static_cast<uint8_t>(FArchiveType);

  // Refuse a name the header cannot describe before any byte of the entry is written.
  CheckStoredNameFits(Name, Header.Level, Orig);
  // Until the entry is complete its header begins with 0, the end marker, so
  // that an archive appended to in place reads up to its old entries even when
  // this process is killed meanwhile.
  WriteHeaderLast(Output, HeaderPos, Header, 0, Name, false);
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
  WriteHeaderLast(Output, HeaderPos, Header, CRC, Name, true);
  Output.SetPosition(EndPos);

  FLastRatio = PercentOf(Orig, Packed);
}

void TZarnel::RefuseOutputFile(const TFileIdentity& Identity) const {
  for (const auto& [Name, Output] : FOutputFiles) {
    if (Identity == Output) throw ESelfAddError(msg::CannotAdd + Name + msg::ToItself);
  }
}

void TZarnel::WriteHeaderLast(TStream& Output, int64_t HeaderPos, TLHAHeader& Header, uint16_t CRC,
                              const std::string& Name, bool Complete) {
  TMemoryStream Bytes;
  WriteHeader(Bytes, Header, CRC, Name);
  const std::vector<uint8_t>& B = Bytes.Data();
  const uint8_t First = Complete ? B[0] : 0;
  Output.SetPosition(HeaderPos + 1);
  Output.Write(B.data() + 1, static_cast<int64_t>(B.size()) - 1);
  const int64_t End = Output.Position();
  Output.SetPosition(HeaderPos);
  Output.Write(&First, 1);
  Output.SetPosition(End);
}

int64_t TZarnel::EncodeEntry(TStream& Output, TStream& Source, uint16_t& CRC, TZarnelMethod Method) {
  const uint32_t Start = GetTickCount();
  CRC = 0;
  const int64_t InputSize = Source.Size() - Source.Position();
  const int64_t Count = CodeStream(Output, Source, false, CodeCompress, CRC, static_cast<uint8_t>(Method), 0, InputSize);
  ElapsedTime = static_cast<int32_t>(GetTickCount() - Start);
  return Count;
}

}  // namespace zarnel
