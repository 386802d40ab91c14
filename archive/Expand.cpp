// The expand and verify operation: walks an archive, expands (or only tests)
// the chosen entries with CRC and keyword checks, makes folder and link
// entries, restores dates, attributes and Unix permissions, and keeps every
// entry inside the target folder: no ".." names, no links that lead out of it,
// and no writing through symbolic links found or made there.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "archive/ArchiveWalk.h"
#include "archive/EntryOutput.h"
#include "archive/LinkJudge.h"
#include "archive/ParallelEntries.h"
#include "archive/PathRules.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "codec/CodeStream.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/SafeOpen.h"

namespace zarnel {

namespace {

constexpr int64_t NoLimit = std::numeric_limits<int64_t>::max();

// The message of an entry whose target path the file system cannot hold.
constexpr const char* PathTooLong = "Path too long in archive: ";

// Free bytes on the file system that holds Folder (the current folder when it
// is empty); -1 when that cannot be told. Drive letters mean nothing here.
int64_t DriveFreeSpace(const std::string& Folder) {
  return DiskFreeSpace(Folder.empty() ? std::string(".") : Folder);
}

// Where an entry's output goes. Base is opened as the owner gave it (links
// followed, TargetPath may itself be a link); Below, the folders the entry
// adds, is walked one folder at a time and must not pass through a link (with
// the Refuse rule); File is the name within the last folder.
struct TOutputPlace {
  std::string Base;
  std::string Below;
  std::string File;
  TLinkRule Rule = TLinkRule::Refuse;
};

TOutputPlace PlaceOf(const std::string& Target, const std::string& TargetPath, bool AllowUnsafePaths) {
  TOutputPlace Place;
  const std::string Folder = FolderPart(Target, false);
  Place.File = Target.substr(Folder.size());
  // A target that OnCheckFile or the confirmation moved out of TargetPath is
  // the owner's choice: only its file may not be a link there.
  const bool BelowTargetPath = !AllowUnsafePaths && Target.compare(0, TargetPath.size(), TargetPath) == 0 &&
                               !(TargetPath.empty() && IsPathSeparator(Target[0]));
  if (BelowTargetPath) {
    Place.Base = TargetPath;
    Place.Below = Folder.substr(TargetPath.size());
  } else {
    Place.Base = Folder;
  }
  // The literal behaviour follows links everywhere.
  Place.Rule = AllowUnsafePaths ? TLinkRule::Follow : TLinkRule::Refuse;
  return Place;
}

// The modification time a header gives an entry, in seconds since 1970 UTC:
// its Unix time when it has one, else its MS-DOS date-time (none when that is
// 0 or no valid date).
std::optional<int64_t> EntryTime(const TLHAHeader& Header) {
  if (Header.Ext.UnixTime) return *Header.Ext.UnixTime;
  const int32_t D = HeaderDateTime(Header);
  std::time_t Time = 0;
  if (D != 0 && DosToDateTime(D, Time)) return static_cast<int64_t>(Time);
  return std::nullopt;
}

// The permission bits an entry's Unix mode gives it under the umask; never
// set-user-id, set-group-id or sticky.
std::optional<unsigned> EntryMode(const TLHAHeader& Header, unsigned Umask) {
  constexpr unsigned PermissionBits = 0777;
  if (!Header.Ext.UnixMode) return std::nullopt;
  return *Header.Ext.UnixMode & PermissionBits & ~Umask;
}

// A new target is made with the permission bits it ends with wherever the
// process umask, which creating applies, leaves them as they are: the entry's
// Unix mode, or 0666 less the write bits for a read-only entry and as it is
// for one with the owner-write bit (HandleSetAttr's rule).
void SetCreationMode(TEntryOutput& Output, const TLHAHeader& Header, unsigned Umask, unsigned ProcessMask) {
  constexpr unsigned AnyWrite = 0222, OwnerWrite = 0200, ReadOnly = 0x01;
  if (const std::optional<unsigned> Mode = EntryMode(Header, Umask)) {
    Output.SetCreationMode(*Mode, (*Mode & ~ProcessMask) == *Mode);
  } else if (Header.Attribute & ReadOnly) {
    Output.SetCreationMode(0666 & ~AnyWrite, true);
  } else {
    Output.SetCreationMode(0666, (ProcessMask & OwnerWrite) == 0);
  }
}

// Testing makes no links, so an entry whose path passes through a link the
// entries tested so far would have made, or a folder entry in its place, is
// refused here as expanding would refuse it on disk.
void RefuseThroughTestedLink(const TLinkJudge& Links, const std::string& Name, const std::string& Target,
                             const TLHAHeader& Header) {
  const bool FolderEntry = Header.Ext.IsFolder && !Header.Ext.IsLink;
  if (Links.PassesThroughLink(Target) || (FolderEntry && Links.IsLink(Target)))
    throw EZarnelUnsafePath(msg::UnsafePath + EscapeControlCharacters(Name));
}

// An entry name shown in a message, cut short when it is very long.
std::string ShownName(const std::string& Name) {
  constexpr size_t MaxShown = 256;
  if (Name.size() <= MaxShown) return EscapeControlCharacters(Name);
  return EscapeControlCharacters(Name.substr(0, MaxShown)) + "...";
}

// Refuses a target that the file system cannot name, before anything is made
// for it: the whole path as long as the system's path limit, or one component
// longer than its name limit.
void RefuseOverlongTarget(const std::string& Name, const std::string& Target) {
  if (Target.size() >= MaxPathLength || HasPartLongerThan(Target, MaxNameLength))
    throw EZarnelUnsafePath(PathTooLong + ShownName(Name));
}

// Is there an ordinary file where the target goes (a link there is not one
// unless links are followed)?
bool TargetIsFile(int Folder, const TOutputPlace& Place, const std::string& Target) {
  if (Place.Rule == TLinkRule::Follow) return FileExists(Target);
  return EntryKindAt(Folder, Place.File) == TEntryKind::File;
}

// Messages of a date or permissions that cannot be given an expanded file.
constexpr const char* CannotSetDate = "Cannot set the date of file \"";
constexpr const char* CannotSetPermissions = "Cannot set the permissions of file \"";

// A step of finishing an entry that did not succeed (Done false, errno telling
// why): with Report (ExtendedFormats) the entry fails with it; without, the
// file stays as it is, as it always did.
void CheckFinishStep(bool Done, bool Report, const char* What, const std::string& Target) {
  if (Done || !Report) return;
  const int Error = errno;
  EWriteError E(What + Target + "\". " + std::strerror(Error));
  E.SetSystemError(Error);
  throw E;
}

// Safe mode's replacement of the target by the checked temporary file, within
// the target's folder, before the entry's own mode is set: a read-only target
// is kept, and the new file takes the old one's permissions.
void PrepareReplacementAt(int Folder, const std::string& File, TFileStream& Out, const std::string& Target,
                          const std::string& Output, bool Report) {
  constexpr int OwnerWrite = 0200;
  const int Mode = FileModeAt(Folder, File);
  if (Mode != -1 && !(Mode & OwnerWrite))
    throw EZarnelCouldNotRenameFile(msg::CouldNotReplace + Target + msg::CouldNotReplaceWith + Output);
  if (Mode != -1) CheckFinishStep(SetHandleMode(Out.Handle(), Mode), Report, CannotSetPermissions, Target);
}

// The rename then replaces the old file (or a link of that name) in one step.
void ReplaceTargetAt(int Folder, const std::string& File, const std::string& TempName, const std::string& Target,
                     const std::string& Output) {
  int Error = 0;
  if (!RenameAt(Folder, TempName, File, Error))
    throw EZarnelCouldNotRenameFile(msg::CouldNotReplace + Target + msg::CouldNotReplaceWith + Output);
}

// MacLHA (OS id 'm') stores a Macintosh file as MacBinary: a 128-byte header,
// the data fork and the resource fork, each padded to 128 bytes. What lands
// on disk is the data fork, as other LHA tools extract it; data that does not
// begin with a plausible MacBinary header for the entry's size passes
// unchanged. The CRC is still checked over every decoded byte, upstream.
class TMacBinaryDataFork : public TStream {
public:
  TMacBinaryDataFork(TStream& Out, int64_t OriginalSize) : FOut(Out), FOriginalSize(OriginalSize) {
    if (OriginalSize < static_cast<int64_t>(HeaderSize)) FState = TState::PassThrough;
  }
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* Buffer, int64_t Count) override {
    auto P = static_cast<const uint8_t*>(Buffer);
    FCount += Count;
    while (Count > 0) {
      switch (FState) {
        case TState::Header: {
          const int64_t Take = std::min<int64_t>(Count, static_cast<int64_t>(HeaderSize - FHeader.size()));
          FHeader.insert(FHeader.end(), P, P + Take);
          P += Take;
          Count -= Take;
          if (FHeader.size() == HeaderSize) Decide();
          break;
        }
        case TState::DataFork: {
          const int64_t Take = std::min(Count, FForkLeft);
          if (Take > 0) FOut.Write(P, Take);
          FForkLeft -= Take;
          if (FForkLeft == 0) FState = TState::Drop;
          P += Take;
          Count -= Take;
          break;
        }
        case TState::Drop: return;
        case TState::PassThrough: FOut.Write(P, Count); return;
      }
    }
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t Size() override { return FCount; }
  void SetSize(int64_t) override {}
  // Writes what is still held back (data shorter than a MacBinary header).
  void Flush() {
    if (FState == TState::Header && !FHeader.empty()) FOut.Write(FHeader.data(), static_cast<int64_t>(FHeader.size()));
    FHeader.clear();
    FState = TState::PassThrough;
  }

private:
  static constexpr size_t HeaderSize = 128;
  enum class TState : uint8_t { Header, DataFork, Drop, PassThrough };

  static uint32_t Be32(const uint8_t* B) {
    return (uint32_t{B[0]} << 24) | (uint32_t{B[1]} << 16) | (uint32_t{B[2]} << 8) | B[3];
  }
  static int64_t Padded(int64_t Size) { return (Size + 127) / 128 * 128; }

  // A MacBinary header: version 0, a name of 1 to 63 bytes, the two zero
  // bytes at 74 and 82, and fork lengths that add up to the entry's size.
  void Decide() {
    const uint8_t* H = FHeader.data();
    const int64_t Data = Be32(H + 83), Resource = Be32(H + 87);
    const bool MacBinary = H[0] == 0 && H[1] >= 1 && H[1] <= 63 && H[74] == 0 && H[82] == 0 && Data <= FOriginalSize &&
                           Resource <= FOriginalSize &&
                           static_cast<int64_t>(HeaderSize) + Padded(Data) + Padded(Resource) == FOriginalSize;
    if (MacBinary) {
      FForkLeft = Data;
      FState = Data > 0 ? TState::DataFork : TState::Drop;
    } else {
      FOut.Write(FHeader.data(), static_cast<int64_t>(FHeader.size()));
      FState = TState::PassThrough;
    }
    FHeader.clear();
  }

  TStream& FOut;
  int64_t FOriginalSize;
  TState FState = TState::Header;
  std::vector<uint8_t> FHeader;
  int64_t FForkLeft = 0;
  int64_t FCount = 0;
};

constexpr char MacOsId = 'm';

}  // namespace

namespace {

// What was decoded of a damaged entry, kept (KeepDamaged) as its target's name
// followed by ".damaged", never under the name itself.
constexpr const char* DamagedSuffix = ".damaged";

void KeepDamagedOutput(TEntryOutput& Output) {
  if (!Output.File()) return;
  int Error = 0;
  if (RenameAt(Output.Folder(), Output.Name(), Output.TargetName() + DamagedSuffix, Error)) Output.Finish();
}

// Whether the decoded CRC is checked for the entry at hand, for its span.
class TEntryCrcScope {
public:
  TEntryCrcScope(bool& Flag, bool Value) : FFlag(Flag) { FFlag = Value; }
  ~TEntryCrcScope() { FFlag = true; }
  TEntryCrcScope(const TEntryCrcScope&) = delete;
  TEntryCrcScope& operator=(const TEntryCrcScope&) = delete;

private:
  bool& FFlag;
};

}  // namespace

// The folders that folder entries made, whose permissions and dates are set
// only when the operation ends (on every path out of it), deepest first: a
// folder without write permission still receives the entries inside it, and
// the entries made inside a folder do not change its date afterwards. Each is
// found again by the same walk that made it, so that no link put in its place
// meanwhile is followed.
class TDeferredFolders {
public:
  TDeferredFolders() = default;
  ~TDeferredFolders() { Apply(); }
  TDeferredFolders(const TDeferredFolders&) = delete;
  TDeferredFolders& operator=(const TDeferredFolders&) = delete;

  void Add(const std::string& Base, const std::string& Path, TLinkRule Rule, std::optional<unsigned> Mode,
           std::optional<int64_t> Time) {
    if (Mode || Time) FFolders.push_back({Base, Path, Rule, Mode, Time});
  }
  // Sets what was left to the end; a folder that is gone or cannot be opened
  // is passed over.
  void Apply() noexcept {
    auto Depth = [](const TFolder& F) {
      return std::count(F.Path.begin(), F.Path.end(), '/') + std::count(F.Base.begin(), F.Base.end(), '/');
    };
    std::sort(FFolders.begin(), FFolders.end(),
              [&](const TFolder& A, const TFolder& B) { return Depth(A) > Depth(B); });
    for (const TFolder& F : FFolders) {
      TFileHandle Folder;
      int Error = 0;
      if (OpenFolderBelow(F.Base, F.Path, F.Rule, false, Folder, Error) != TFolderWalk::Opened) continue;
      if (F.Mode) SetHandleMode(Folder.Get(), static_cast<int>(*F.Mode));
      if (F.Time) SetHandleTime(Folder.Get(), *F.Time);
    }
    FFolders.clear();
  }

private:
  struct TFolder {
    std::string Base;
    std::string Path;  // below Base
    TLinkRule Rule;
    std::optional<unsigned> Mode;
    std::optional<int64_t> Time;
  };
  std::vector<TFolder> FFolders;
};

std::string TZarnel::TImpl::TargetOfEntry(const std::string& Name) const {
  if (FAllowUnsafePaths) {
    if (!Name.empty() && IsPathSeparator(Name[0])) return ToDiskSeparators(Name);
    return FTargetPath + ToDiskSeparators(Name);
  }
  const std::string_view Rest = WithoutRoot(Name);
  // Checked without the drive, so that "C:..\x" counts as "..\x".
  if (LeavesFolder(Rest)) throw EZarnelUnsafePath(msg::UnsafePath + EscapeControlCharacters(Name));
  return FTargetPath + ToDiskSeparators(Rest);
}

bool TZarnel::TImpl::OpenEntryOutput(const std::string& Name, const std::string& Target, int64_t OriginalSize,
                                     TFolderWalker& Folders, TEntryOutput& Output) {
  if (FVerifyMode && FVerifyWithoutFiles) {
    Output.Count();
    return true;
  }
  // The folders: TargetPath as the owner gave it, then the entry's own folders
  // one by one, none of which may be a link.
  // Walked with the folders of the entry before, which often lie on the way.
  const TOutputPlace Place = PlaceOf(Target, FTargetPath, FAllowUnsafePaths);
  int Error = 0;
  int Folder = -1;
  TFolderWalk Walk = Folders.Open(Place.Base, Place.Below, Place.Rule, FMakeDirectories, Folder, Error);
  if (Walk == TFolderWalk::Failed && FMakeDirectories && !Place.Base.empty()) {
    CreatePathDirectories(Place.Base);
    Walk = Folders.Open(Place.Base, Place.Below, Place.Rule, FMakeDirectories, Folder, Error);
  }
  if (Walk == TFolderWalk::LinkMet) throw EZarnelUnsafePath(msg::UnsafePath + EscapeControlCharacters(Name));
  Output.SetFolder(Folder);
  Output.SetTargetName(Place.File);

  bool UseTemp = FSafeMode || FVerifyMode;
  try {
    // In safe mode a target that does not exist is made new under its name
    // (removed again unless the entry finishes); only one that exists, or
    // whose name is taken between the look and the exclusive create, goes
    // through a temporary file. Any other failure takes that road too, so
    // that it is reported as before.
    if (FSafeMode && !FVerifyMode && Walk == TFolderWalk::Opened) {
      TFileHandle Fd(CreateNewFileAt(Folder, Place.File, Output.CreationMode(), Error));
      if (Fd) {
        Output.Take(Fd.Release(), Place.File, Target, TOutputKind::New);
        UseTemp = false;
      }
    }
    if (UseTemp) {
      const std::string FolderText = FolderPart(Target, false);
      const std::string TempFolder = FolderText.empty() ? std::string("./") : FolderText;
      std::string TempName;
      TFileHandle Temp;
      if (Walk == TFolderWalk::Opened) Temp.Reset(MakeTempFileAt(Folder, TempName, Error));
      if (!Temp) throw EFCreateError("Cannot create file \"" + TempFolder + "LHAxxxx.TMP\". " + std::strerror(Error));
      Output.Take(Temp.Release(), TempName, TempFolder + TempName, TOutputKind::Temporary);
    }
    if (SpaceForFile(UseTemp ? Output.Path() : Target) < OriginalSize)
      throw EZarnelInsufficientDiskSpace(msg::NotEnoughDiskSpace + Target);
    if (UseTemp && TargetIsFile(Folder, Place, Target)) {
      // The target must be writable even when only a temporary file is written.
      TFileHandle Probe(OpenFileForWritingAt(Folder, Place.File, Place.Rule, Error));
      if (!Probe) throw EFOpenError("Cannot open file \"" + Target + "\". " + std::strerror(Error));
    }
    if (!FSafeMode && !FVerifyMode) {
      TFileHandle Fd;
      if (Walk == TFolderWalk::Opened) Fd.Reset(CreateFileAt(Folder, Place.File, Place.Rule, Error));
      if (!Fd) throw EFCreateError(Format(msg::CannotCreateFile, {Target}));
      Output.Take(Fd.Release(), Place.File, Target, TOutputKind::Emptied);
    }
  } catch (EStreamError& E) {
    if (!dynamic_cast<EFOpenError*>(&E) && !dynamic_cast<EFCreateError*>(&E)) throw;
    E.SetSystemError(Error);
    if (FExceptionOnFileError) throw;
    ReportSkipped(Name, E);
    return false;
  }
  return true;
}

void TZarnel::TImpl::FinishEntry(TEntryOutput& Output, const std::string& Target, const TLHAHeader& Header,
                                 unsigned Umask) {
  TFileStream* File = Output.File();
  if (!File) {  // only counted
    Output.Finish();
    return;
  }
  // A tested file goes again at once: its date and mode are not checked.
  const bool Report = FExtendedFormats && !FVerifyMode;
  const int32_t D = HeaderDateTime(Header);
  if (Header.Ext.UnixTime) {
    CheckFinishStep(SetHandleTime(File->Handle(), *Header.Ext.UnixTime), Report, CannotSetDate, Target);
  } else if (D != 0 && !FileSetDate(*File, D)) {
    const int Error = errno;
    std::time_t Time = 0;
    // A date out of range is no date; only one the file system refused counts.
    const bool Valid = DosToDateTime(D, Time);
    errno = Error;
    CheckFinishStep(!Valid, Report, CannotSetDate, Target);
  }
  if (FVerifyMode) {
    Output.Remove();
    Output.Finish();
    return;
  }
  const bool Replaces = Output.Kind() == TOutputKind::Temporary;
  const int Folder = Output.Folder();
  if (Replaces) PrepareReplacementAt(Folder, Output.TargetName(), *File, Target, Output.Path(), Report);
  // Through the open file, so that no link of the target's name is followed;
  // a new target made with its final mode needs nothing more.
  if (!Output.ModeIsFinal()) {
    const std::optional<unsigned> Mode = EntryMode(Header, Umask);
    const bool ModeSet =
        Mode ? SetHandleMode(File->Handle(), static_cast<int>(*Mode)) : HandleSetAttr(File->Handle(), Header.Attribute);
    CheckFinishStep(ModeSet, Report, CannotSetPermissions, Target);
  }
  // With SyncFiles the data is on the disk before its name replaces the old
  // file, and the name before the next entry begins.
  if (FSyncFiles) File->FlushToDisk();
  if (Replaces) ReplaceTargetAt(Folder, Output.TargetName(), Output.Name(), Target, Output.Path());
  if (FSyncFiles && !SyncFolder(Folder))
    throw EWriteError("Cannot write file \"" + Target + "\". " + std::strerror(errno));
  Output.Finish();
}

bool TZarnel::TImpl::ExpandSpecialEntry(const std::string& Name, const std::string& Target, const TLHAHeader& Header,
                                        unsigned Umask, TDeferredFolders& Deferred, TLinkJudge& Links) {
  auto RefuseUnsafe = [&] { throw EZarnelUnsafePath(msg::UnsafePath + EscapeControlCharacters(Name)); };
  const bool Link = Header.Ext.IsLink;
  // A folder's target may still close with a separator (OnCheckFile's choice).
  const TOutputPlace Place = PlaceOf(WithoutClosingSeparators(Target), FTargetPath, FAllowUnsafePaths);
  std::string LinkTarget;
  if (Link) {
    LinkTarget = EntryText(Header.Ext.LinkTarget, Header.Ext);
    if (Place.Rule == TLinkRule::Refuse && !Links.Admit(Place.Base, Place.Below, Place.File, LinkTarget))
      RefuseUnsafe();
  }
  // A folder entry for the target folder itself changes nothing there; a test
  // without files judges the archive alone, as it does for files.
  if (Place.File.empty() || Place.File == "." || Place.File == "..") return true;
  if (FVerifyMode && FVerifyWithoutFiles) return true;

  // The same walk as for files; when only tested it makes nothing.
  const bool Make = !FVerifyMode;
  if (Make && FMakeDirectories && !Place.Base.empty()) CreatePathDirectories(Place.Base);
  TFileHandle Parent;
  int Error = 0;
  const TFolderWalk Walk =
      OpenFolderBelow(Place.Base, Place.Below, Place.Rule, Make && FMakeDirectories, Parent, Error);
  if (Walk == TFolderWalk::LinkMet) RefuseUnsafe();
  if (!Make) {
    // A link where the folder goes would be refused (a link entry replaces one).
    if (!Link && Walk == TFolderWalk::Opened && Place.Rule == TLinkRule::Refuse &&
        EntryKindAt(Parent.Get(), Place.File) == TEntryKind::Link)
      RefuseUnsafe();
    return true;
  }
  auto CannotCreate = [&] {
    throw EFCreateError(Format(msg::CannotCreateFile, {Target}) + ". " + std::strerror(Error));
  };
  try {
    if (Walk != TFolderWalk::Opened) CannotCreate();
    if (Link) {
      if (!MakeLinkAt(Parent.Get(), Place.File, LinkTarget, Error)) CannotCreate();
      if (const std::optional<int64_t> Time = EntryTime(Header)) SetTimeAt(Parent.Get(), Place.File, *Time);
    } else {
      TFileHandle Folder;
      const TFolderWalk Made = MakeFolderAt(Parent.Get(), Place.File, Place.Rule, Folder, Error);
      if (Made == TFolderWalk::LinkMet) RefuseUnsafe();
      if (Made != TFolderWalk::Opened) CannotCreate();
      const std::string Below = Place.Below.empty() ? Place.File : Place.Below + "/" + Place.File;
      Deferred.Add(Place.Base, Below, Place.Rule, EntryMode(Header, Umask), EntryTime(Header));
    }
  } catch (EFCreateError& E) {
    E.SetSystemError(Error);
    if (FExceptionOnFileError) throw;
    ReportSkipped(Name, E);
    return false;
  }
  return true;
}

void TZarnel::TImpl::ExpandArchive(const std::string& Archive, std::vector<std::string>* List) {
  std::unique_ptr<TFileStream> Arc = OpenArchive(Archive);
  AbortRequested = false;
  std::vector<std::string> Done;
  auto Report = [&] {
    FProcessedFiles.insert(FProcessedFiles.end(), Done.begin(), Done.end());
    Done.clear();
  };

  // Folder entries' permissions and dates, set when the walk ends, also when
  // it ends with an exception.
  TDeferredFolders Deferred;
  const unsigned ProcessMask = ProcessUmask();
  const unsigned Umask = FSuperuserKeepsModes && RunsAsSuperuser() ? 0 : ProcessMask;
  // Testing without files judges links over the archive's own alone; expanding
  // and testing with temporary files meet the disk as well.
  TLinkJudge Links(!(FVerifyMode && FVerifyWithoutFiles));
  // Outlives each entry's output, which works through its folders.
  TFolderWalker Folders;

  FDamage.clear();
  try {
    FIsTovrinArchive = DetectTovrinArchive(*Arc);
    LearnNameReadingsOf(*Arc);
    FFileInformationIndex = -1;
    // Entries tested ahead on worker threads (null on one thread).
    const std::unique_ptr<TDecodingAhead> Ahead = DecodeEntriesAhead(Archive, *Arc, List);

    // The walk of Scan: the same entries, so that FileInformationIndex names
    // the entry of the last Scan.
    TArchiveWalk Walk(FOwner, *Arc, &FDamage, TArchiveWalk::TDataCheck::Decode);
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    for (;;) {
      Header = TLHAHeader{};
      if (!Walk.Next(Header, Crc, Name)) {
        if (Walk.Stopped() && !OnEntryFailed) std::rethrow_exception(Walk.StopError());
        break;
      }
      const int64_t HeaderPos = Walk.HeaderStart();
      ++FFileInformationIndex;
      FWalkEntryName = Name;
      FWalkEntryOffset = HeaderPos;
      // Never backwards, so that no header is read twice, and never past the
      // end: a packed size beyond the archive ends the walk there.
      const int64_t NextHeader = Walk.NextHeader();

      // Select by the stored or the disk name; everything after works on the disk name.
      if (List && !EntryMatches(*List, Name, Header.Ext)) {
        Arc->SetPosition(NextHeader);
        continue;
      }
      const std::string Shown = DiskName(Name, Header.Ext);
      const bool Special = Header.Ext.IsLink || Header.Ext.IsFolder;
      const int32_t D = HeaderDateTime(Header);
      // A folder entry of the target folder itself makes nothing and so asks
      // nothing (no target exists to rename or skip); it counts as done.
      if (Header.Ext.IsFolder && !Header.Ext.IsLink && NamesNoFolder(Shown)) {
        const std::string Here = FTargetPath.empty() ? std::string("./") : FTargetPath;
        Done.push_back(Here);
        if (OnAfterProcessed) OnAfterProcessed(Shown, Here, D, cmLHAExpand);
        Arc->SetPosition(NextHeader);
        continue;
      }
      TEntryOutput Output;
      try {
        // Confirm.
        std::string Target =
            TargetOfEntry(Header.Ext.IsFolder && !Header.Ext.IsLink ? WithoutClosingSeparators(Shown) : Shown);
        if (OnCheckFile) OnCheckFile(Shown, Target, D, cmLHAExpand);
        ConfirmFile(Shown, Target, cmLHAExpand);
        if (Target == "*") break;
        if (!Target.empty()) {
          // Refused before anything is made for the entry.
          const TZarnelMethod Method = MethodIndex(Header.MethodId, FExtendedFormats);
          const bool Encrypted = (Header.Level & LevelScrambledFlag) != 0;
          if (Encrypted && FPassword.empty()) throw EzarnelEncrypted(msg::PasswordRequired);
          RefuseOverlongTarget(Shown, Target);

          // Open the output (an entry whose output cannot be made may be
          // skipped), decode, finish. Folders and links carry no data.
          if (FVerifyMode && !FAllowUnsafePaths) RefuseThroughTestedLink(Links, Shown, Target, Header);
          SetCreationMode(Output, Header, Umask, ProcessMask);
          if (Special) {
            if (ExpandSpecialEntry(Shown, Target, Header, Umask, Deferred, Links)) {
              if (!Header.Ext.IsLink) Links.Forget(Target);
              Done.push_back(Target);
              if (OnAfterProcessed) OnAfterProcessed(Shown, Target, D, cmLHAExpand);
            }
          } else if (OpenEntryOutput(Shown, Target, Header.OriginalSize, Folders, Output)) {
            TEntryCrcScope CrcScope(FCheckEntryCrc, !Header.Ext.NoCrc);
            if (Header.Ext.OsId == MacOsId) {
              TMacBinaryDataFork Fork(Output.Stream(), Header.OriginalSize);
              DecodeEntryAhead(Ahead.get(), Fork, *Arc, Encrypted, Method, Crc, Header.OriginalSize, Header.PackedSize);
              Fork.Flush();
            } else {
              DecodeEntryAhead(Ahead.get(), Output.Stream(), *Arc, Encrypted, Method, Crc, Header.OriginalSize,
                               Header.PackedSize);
            }
            Walk.SetDataIntact(true);
            FinishEntry(Output, Target, Header, Umask);
            Links.Forget(Target);
            Done.push_back(Target);
            if (OnAfterProcessed) OnAfterProcessed(Shown, Target, D, cmLHAExpand);
          }
        }
      } catch (const EZarnelOperationAborted&) {
        Output.Discard();
        break;
      } catch (Exception& E) {
        const bool DataFault = dynamic_cast<const EZarnelBadCRC*>(&E) || dynamic_cast<const ELZHBadDecodeTable*>(&E) ||
                               (dynamic_cast<const EzarnelEncrypted*>(&E) && !FPassword.empty());
        if (DataFault) {
          Walk.SetDataIntact(false);
          if (FKeepDamaged && !FVerifyMode) KeepDamagedOutput(Output);
        }
        Output.Close();
        E.SetEntry(Name, HeaderPos);
        if (!OnEntryFailed) throw;
        OnEntryFailed(Shown, E);
      }
      Arc->SetPosition(NextHeader);
    }
  } catch (...) {
    FWalkEntryOffset = -1;
    Deferred.Apply();
    Report();
    throw;
  }

  FWalkEntryOffset = -1;
  Deferred.Apply();
  if (List) *List = Done;
  Report();
}

void TZarnel::TImpl::RaiseDecodeFailure(bool Encrypted) {
  if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
  throw;
}

void TZarnel::TImpl::CheckDecodedCrc(bool Encrypted, TZarnelMethod Method, uint16_t Crc, uint16_t ExpectedCRC) const {
  if (FIsTovrinArchive && Method == colh0) return;  // Tovrin archives do not check stored entries
  if (!FCheckEntryCrc) return;                      // a header without a CRC field
  if (Crc != ExpectedCRC) {
    if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
    throw EZarnelBadCRC(msg::BadCRC);
  }
}

void TZarnel::TImpl::DecodeEntry(TStream& Out, TStream& Archive, bool Encrypted, TZarnelMethod Method,
                                 uint16_t ExpectedCRC, int64_t OriginalSize, int64_t PackedSize) {
  if (Encrypted && FPassword.empty()) throw EzarnelEncrypted(msg::PasswordRequired);
  uint16_t CRC = 0;
  const uint32_t Start = GetTickCount();
  try {
    CodeStream(Out, Archive, Encrypted, CodeExpand, CRC, static_cast<uint8_t>(Method), OriginalSize, PackedSize);
  } catch (const ELZHBadDecodeTable&) {
    RaiseDecodeFailure(Encrypted);
  } catch (const EZarnelBadCRC&) {  // the packed data ended before the entry did
    RaiseDecodeFailure(Encrypted);
  }
  ElapsedTime = static_cast<int32_t>(GetTickCount() - Start);
  CheckDecodedCrc(Encrypted, Method, CRC, ExpectedCRC);
}

int64_t TZarnel::TImpl::SpaceForFile(const std::string& FileName) const {
  if (!FCheckSpaceBeforeExpand) return NoLimit;
  int64_t Result = NoLimit;
  const int64_t Free = DriveFreeSpace(FolderPart(FileName, false));
  // A free space that cannot be told counts as -1 bytes, refusing every entry,
  // unless ExtendedFormats is on: then it sets no limit, and a full disk is
  // reported by the write itself.
  if (Free < 0 && FExtendedFormats) return NoLimit;
  if (Free != NoLimit) Result = Free;
  if (Result != NoLimit && FileExists(FileName)) {
    const int64_t Existing = FileSize(FileName);
    if (Existing > 0) Result = Result > 0 && Existing >= NoLimit - Result ? NoLimit : Result + Existing;
  }
  return Result;
}

}  // namespace zarnel
