// The compress operation: adds disk files to a new or existing archive, either
// appending in place (duplicates allowed) or rebuilding the archive through a
// temporary ".$$$" archive, and restores the archive when anything fails. The
// archive is locked against other writers for the whole operation.
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "archive/ParallelEntries.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "codec/CodeStream.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/NameEncoding.h"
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

// Entries of sources up to this size are built whole in memory and written
// with others in one go: a small file costs no write, seek or header rewrite
// of its own. Larger ones stream into the archive as they are coded.
constexpr int64_t SmallEntrySize = int64_t{64} << 10;
// Complete entries held before they are written.
constexpr size_t PendingFlushSize = size_t{256} << 10;

// Complete entries not yet written to the archive, in order. Flush writes them
// at Output's position, a 0 behind them and their first byte last, so that
// the archive on disk always reads up to a complete entry and stops there: a
// kill in the middle of it leaves that byte as it was (the end marker an
// append writes over, or nothing yet in a new file, which reads as 0), and
// what follows the last entry written reads as the end marker.
class TPendingEntries {
public:
  explicit TPendingEntries(TStream& Output) : FOutput(Output) {}
  TPendingEntries(const TPendingEntries&) = delete;
  TPendingEntries& operator=(const TPendingEntries&) = delete;

  // Where the next entry is built (at its end).
  TStream& Memory() { return FMemory; }
  // The archive itself, once the entries before are written.
  TStream& Flushed() {
    Flush();
    return FOutput;
  }
  void FlushWhenFull() {
    if (FMemory.Data().size() >= PendingFlushSize) Flush();
  }
  void Flush() {
    std::vector<uint8_t>& Bytes = FMemory.Data();
    if (Bytes.empty()) return;
    const int64_t Start = FOutput.Position();
    const int64_t Length = static_cast<int64_t>(Bytes.size());
    Bytes.push_back(0);
    FOutput.SetPosition(Start + 1);
    FOutput.Write(Bytes.data() + 1, Length);
    FOutput.SetPosition(Start);
    FOutput.Write(Bytes.data(), 1);
    FOutput.SetPosition(Start + Length);
    FMemory.SetSize(0);
  }

private:
  TStream& FOutput;
  TMemoryStream FMemory;
};

// A source read through as it is, its size taken once: the entry's original
// size and the bytes the coder reads are the same number even while the file
// grows.
class TSizedSource : public TStream {
public:
  TSizedSource(TStream& Source, int64_t Size) : FSource(Source), FSize(Size) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FSource.Read(Buffer, Count); }
  void Write(const void* Buffer, int64_t Count) override { FSource.Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    return Origin == TSeekOrigin::soEnd ? FSource.Seek(FSize + Offset, TSeekOrigin::soBeginning)
                                        : FSource.Seek(Offset, Origin);
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t NewSize) override { FSource.SetSize(NewSize); }

private:
  TStream& FSource;
  int64_t FSize;
};

// The Unix metadata of a new entry, as LHa for UNIX stores it.
void FillUnixMetadata(TLHAHeader& Header, const TFileMetadata& Meta) {
  TLHAHeader::TExtended& X = Header.Ext;
  X.OsId = 'U';
  X.UnixMode = static_cast<uint16_t>(Meta.Mode & 0xFFFF);
  X.Uid = Meta.Uid;
  X.Gid = Meta.Gid;
  X.UserName = Meta.UserName;
  X.GroupName = Meta.GroupName;
  X.UnixTime = Meta.ModifiedTime;
  X.IsFolder = Meta.Kind == TFileKind::Folder;
  X.IsLink = Meta.Kind == TFileKind::Link;
  X.LinkTarget = Meta.LinkTarget;
}

}  // namespace

void TZarnel::TImpl::CompressArchive(const std::string& Archive, std::vector<std::string>& List, TZarnelMethod Method) {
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

  // A file that holds no archive is not taken for an empty one and replaced.
  if (Existed && FExtendedFormats && !HoldsArchive(*Locked, Archive))
    throw EZarnelNotAnArchive(msg::NotAnArchive + Archive);

  const bool Appending = Existed && FAllowDuplicates;
  const bool Rebuilding = Existed && !FAllowDuplicates;
  int64_t StartLength = 0;
  int64_t StubLength = 0;
  std::unique_ptr<TFileStream> Temp;
  // With the extended writing kept and replaced entries keep their places and
  // the new ones follow them in the order given, as LHa for UNIX orders them:
  // the new entries, written to Temp first, are placed with the old ones into
  // Placed, which then takes Temp's name and replaces the old archive.
  std::unique_ptr<TFileStream> Placed;
  TCreatedFileRegistration PlacedRegistration;
  int64_t OldLength = 0;
  if (Appending) {
    OldLength = Locked->Size();
    StartLength = StartAppend(*Locked);
  } else if (Rebuilding) {
    StubLength = ArchiveStartOf(*Locked, Archive);
    const std::string Folder = TempDirUsable(Archive) ? FTempArchivePath : std::string();
    Temp = CreateTempArchive(Archive, Folder);
    // An unnamed one leaves nothing to remove.
    if (Temp->HasName()) Registration.Register(Temp->FileName());
    if (FExtendedFormats) {
      Placed = CreateTempArchive(Archive, Folder);
      if (Placed->HasName()) PlacedRegistration.Register(Placed->FileName());
    }
  }
  TFileStream& Output = Rebuilding ? *Temp : *Locked;

  // What the search finds is compared with these by identity, not by name.
  TOutputFilesScope OutputScope(FOutputFiles);
  FOutputFiles.emplace_back(Archive, Locked->Identity());
  if (Temp) FOutputFiles.emplace_back(Temp->FileName(), Temp->Identity());
  if (Placed) FOutputFiles.emplace_back(Placed->FileName(), Placed->Identity());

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
      if (Temp->HasName() && Temp->IsFileNamed(Temp->FileName())) DeleteFile(Temp->FileName());
      if (Placed && Placed->HasName() && Placed->IsFileNamed(Placed->FileName())) DeleteFile(Placed->FileName());
      PlacedRegistration.Release();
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
    } catch (const EWriteError& E) {
      // The extended formats name the file and the system's reason.
      throw EZarnelInsufficientDiskSpace(FExtendedFormats ? E.what() : msg::DiskProtectedOrFull);
    }
  }
  if (!Rebuilding) {
    Registration.Release();
    return;
  }

  try {
    Locked->SetPosition(StubLength);
    if (Placed) {
      const int64_t AddedStart = StubLength;
      if (StubLength > 0) {
        Temp->SetPosition(0);
        Placed->CopyFrom(*Temp, StubLength);
      }
      PlaceNewEntries(*Placed, *Locked, *Temp, AddedStart, List);
      Placed->FlushToDisk();
    } else {
      CopyEntries(*Temp, *Locked, TCopyMode::Compress, List);
      // The finished archive is on the disk before it may replace the old one.
      Temp->FlushToDisk();
    }
  } catch (const EZarnelInvalidHeader&) {
    Restore(false);
    throw;
  } catch (const EWriteError& E) {
    Restore(false);
    throw EZarnelInsufficientDiskSpace(FExtendedFormats ? E.what() : msg::DiskFullOrWriteError);
  } catch (...) {
    Restore(false);
    if (FExtendedFormats) throw;  // what the reader met in the old archive
    throw EZarnelInsufficientDiskSpace(msg::DiskFullOrWriteError);
  }
  if (Placed) {
    // The first temporary archive has served; a named placed one takes its
    // name (and its registration). An unnamed one is gone once closed.
    if (Temp->HasName() && Placed->HasName()) {
      if (!Temp->IsFileNamed(Temp->FileName()) || !Placed->RenameTo(Temp->FileName())) {
        Restore(false);
        throw EZarnelInsufficientDiskSpace(msg::DiskFullOrWriteError);
      }
    } else if (Temp->HasName() && Temp->IsFileNamed(Temp->FileName())) {
      DeleteFile(Temp->FileName());
    }
    PlacedRegistration.Release();
    Registration.Release();
    ReplaceArchive(Archive, *Locked, *Placed);
    return;
  }
  Registration.Release();
  ReplaceArchive(Archive, *Locked, *Temp);
}

void TZarnel::TImpl::AddFiles(TStream& Output, std::vector<std::string>& List, TZarnelMethod Method) {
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
  // Dropped unwritten when anything fails: the caller restores the archive.
  TPendingEntries Pending(Output);
  size_t Taken = 0;
  size_t I = 0;
  while (I < List.size()) {
    const std::string Src = List[I];
    const size_t Index = Taken++;
    std::string Stored = StoredNameOfSource(Src);
    // The extended writing describes each file as the file system does: a
    // folder or (unless FollowLinks) a symbolic link becomes an entry without
    // data; devices, pipes and sockets are left out as missing files are.
    // One look at each file gives its kind, time and attributes.
    TFileMetadata Meta;
    const bool Unix = FExtendedFormats && FileMetadataOf(Src, FFollowLinks, Meta);
    const bool NoData = Unix && (Meta.Kind == TFileKind::Folder || Meta.Kind == TFileKind::Link);
    int32_t Age = -1;
    int Attr = -1;
    if (Unix) {
      if (Meta.Kind != TFileKind::Other) Age = DateTimeToDos(static_cast<std::time_t>(Meta.ModifiedTime));
      Attr = Meta.Kind == TFileKind::Link ? faArchive : FileAttrOfMode(Src, Meta.Mode);
    } else {
      FileAgeAndAttr(Src, Age, Attr);
    }
    if (Age == -1) {
      Stored.clear();
      // Left out silently, as described; with OnEntryFailed assigned a source
      // that is not there at all is reported to it.
      TFileMetadata Seen;
      if (OnEntryFailed && !FileMetadataOf(Src, false, Seen)) {
        EFOpenError Missing("Cannot open file \"" + Src + "\". " + std::strerror(ENOENT));
        Missing.SetSystemError(ENOENT);
        ReportSkipped(Src, Missing);
      }
    } else {
      if (OnCheckFile) {
        OnCheckFile(Src, Stored, Age, cmLHACompress);
        // A handler on this system names folders with '/'.
        Stored = ToStoredSeparators(StoredName(Stored));
      }
      ConfirmFile(Src, Stored, cmLHACompress);
    }
    // A folder entry's name ends with a separator, as it is read back.
    if (NoData && Meta.Kind == TFileKind::Folder && !Stored.empty() && Stored != "*" && Stored.back() != '\\')
      Stored += '\\';
    if (Stored.empty()) {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
      continue;
    }
    if (Stored == "*") {
      List.erase(List.begin() + static_cast<std::ptrdiff_t>(I), List.end());
      break;
    }

    // With a named character set the stored name and a link's target are
    // written in it; a file whose name it cannot hold is refused alone when
    // OnEntryFailed is assigned (the others go on), else the whole call fails.
    if (FExtendedFormats && !FNameEncoding.empty() && FNameEncoding != "raw") {
      std::optional<std::string> Name = FromUtf8(Stored, FNameEncoding);
      std::optional<std::string> Target = FromUtf8(Meta.LinkTarget, FNameEncoding);
      if (!Name || !Target) {
        const EZarnelInvalidHeader Refusal(msg::NameNotInCharset + FNameEncoding + ": " +
                                           (Name ? Meta.LinkTarget : Stored));
        if (!OnEntryFailed) throw Refusal;
        OnEntryFailed(Src, Refusal);
        List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
        continue;
      }
      Stored = *Name;
      Meta.LinkTarget = *Target;
    }

    std::unique_ptr<TStream> Source;
    if (NoData) {
      Source = std::make_unique<TMemoryStream>();
    } else {
      try {
        // What was looked at as a regular file is opened only as one: a FIFO
        // or device put under the name since is not waited on or read, nor
        // a link in the extended writing unless FollowLinks (the described
        // writing looks through links, and so reads through them).
        Source = OpenRegularFile(Src, !Unix || FFollowLinks);
      } catch (EStreamError& E) {
        if (!dynamic_cast<EFOpenError*>(&E) && !dynamic_cast<EFCreateError*>(&E)) throw;
        E.SetEntry(Src, -1);
        if (FExceptionOnFileError) throw;
        ReportSkipped(Src, E);
      }
      if (!Source) {
        List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
        continue;
      }
      // The file actually opened, which a rename may have put under the name since.
      const TFileIdentity Opened = static_cast<TFileStream&>(*Source).Identity();
      RefuseOutputFile(Opened);
      // A link put in the file's place since it was looked at is not read
      // through (nor are its mode and times stored for what it leads to).
      if (Unix && !FFollowLinks && !(Opened == Meta.Identity)) {
        if (FExceptionOnFileError) throw EFOpenError("Cannot open file \"" + Src + "\". The file was replaced");
        List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
        continue;
      }
    }

    List[I] = Stored;
    TLHAHeader Header;
    Header.FileTime = static_cast<uint16_t>(static_cast<uint32_t>(Age) & 0xFFFF);
    Header.FileDate = static_cast<uint16_t>(static_cast<uint32_t>(Age) >> 16);
    // A Unix entry's dot-name hides it already; the MS-DOS hidden attribute is
    // not made up for it (LHa for UNIX writes none either).
    if (Unix && Attr > 0) Attr &= ~faHidden;
    Header.Attribute = static_cast<uint8_t>(Attr < 0 ? 0 : Attr & 0x7F);
    if (Unix) FillUnixMetadata(Header, Meta);
    // A file packed ahead on a worker thread is written from there; folders,
    // links and everything the workers left go through the packer here.
    // A file's size as its opening saw it, a moment ago.
    const int64_t AtOpen = NoData ? 0 : static_cast<TFileStream&>(*Source).OpenedSize();
    const int64_t SourceSize = AtOpen >= 0 ? AtOpen : Source->Size();
    TStream& Into = SourceSize <= SmallEntrySize ? Pending.Memory() : Pending.Flushed();
    if (NoData ||
        !AddPackedEntry(Ahead.get(), Index, Into, static_cast<TFileStream&>(*Source), Method, Header, Stored)) {
      TSizedSource Sized(*Source, SourceSize);
      AddEntry(Into, Sized, Method, Header, Stored);
    }
    Source.reset();
    Pending.FlushWhenFull();

    FProcessedFiles.push_back(Stored);
    if (OnAfterProcessed) OnAfterProcessed(Src, Stored, Age, cmLHACompress);
    ++I;
  }
  Pending.Flush();
}

TZarnelMethod TZarnel::TImpl::WrittenMethod(TZarnelMethod Method) const {
  // There is no -rle- encoder: such a request stores the file, labelled as
  // stored, so that the entry expands to the file's bytes; so does a request
  // for a method that is only read (-lh6- and -lh7- are written with
  // ExtendedFormats on).
  const bool Larger = FExtendedFormats && (Method == colh6 || Method == colh7);
  if (Method == coRLE || (Method >= BasicMethodCount && !Larger)) return colh0;
  return Method;
}

void TZarnel::TImpl::AddEntry(TStream& Output, TStream& Source, TZarnelMethod Method, TLHAHeader& Header,
                              const std::string& Name) {
  Method = WrittenMethod(Method);
  std::array<char, 5> Id = MethodIds[Method];

  const int64_t InStart = Source.Position();
  const int64_t Orig = Source.Size() - InStart;
  uint16_t CRC = 0;
  const int64_t HeaderPos = Output.Position();
  Header.OriginalSize = Orig;
  Header.Level = WriteLevel();
  // Folder and link entries carry no data.
  const bool NoData = Header.Ext.IsFolder || Header.Ext.IsLink;

  // Refuse a name the header cannot describe before any byte of the entry is
  // written (the Unix form refuses it while it is built in memory).
  if (!UsesUnixHeaderForm(Header)) CheckStoredNameFits(Name, Header.Level, Orig);
  // Until the entry is complete its header begins with 0, the end marker, so
  // that an archive appended to in place reads up to its old entries even when
  // this process is killed meanwhile.
  WriteHeaderLast(Output, HeaderPos, Header, 0, Name, false);
  const int64_t DataPos = Output.Position();

  int64_t Packed = 0;
  try {
    if (NoData) Id = MethodIds[colhd];
    else Packed = EncodeEntry(Output, Source, CRC, Method);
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
  if (!FPassword.empty() && !NoData) Header.Level |= LevelScrambledFlag;
  WriteHeaderLast(Output, HeaderPos, Header, CRC, Name, true);
  Output.SetPosition(EndPos);

  FLastRatio = PercentOf(Orig, Packed);
}

void TZarnel::TImpl::RefuseOutputFile(const TFileIdentity& Identity) const {
  for (const auto& [Name, Output] : FOutputFiles) {
    if (Identity == Output) throw ESelfAddError(msg::CannotAdd + Name + msg::ToItself);
  }
}

void TZarnel::TImpl::WriteHeaderLast(TStream& Output, int64_t HeaderPos, TLHAHeader& Header, uint16_t CRC,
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

int64_t TZarnel::TImpl::EncodeEntry(TStream& Output, TStream& Source, uint16_t& CRC, TZarnelMethod Method) {
  const uint32_t Start = GetTickCount();
  CRC = 0;
  const int64_t InputSize = Source.Size() - Source.Position();
  const int64_t Count =
      CodeStream(Output, Source, false, CodeCompress, CRC, static_cast<uint8_t>(Method), 0, InputSize);
  ElapsedTime = static_cast<int32_t>(GetTickCount() - Start);
  return Count;
}

}  // namespace zarnel
