// The expand and verify operation: walks an archive, expands (or only tests)
// the chosen entries with CRC and keyword checks, restores dates and
// attributes, and keeps every entry inside the target folder: no ".." names,
// and no writing through symbolic links found there.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "archive/ParallelEntries.h"
#include "archive/Zarnel.h"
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

bool IsDriveLetter(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z'); }

// True when the name holds a ".." component between separators, or a NUL byte
// (the file system would cut the name there, behind the check).
bool LeavesFolder(const std::string& Name) {
  if (Name.find('\0') != std::string::npos) return true;
  size_t Start = 0;
  while (Start <= Name.size()) {
    size_t End = Start;
    while (End < Name.size() && !IsPathSeparator(Name[End])) ++End;
    if (End - Start == 2 && Name[Start] == '.' && Name[Start + 1] == '.') return true;
    Start = End + 1;
  }
  return false;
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
  bool TooLong = Target.size() >= MaxPathLength;
  size_t Run = 0;
  for (char C : Target) {
    Run = C == '/' ? 0 : Run + 1;
    if (Run > MaxNameLength) TooLong = true;
  }
  if (TooLong) throw EZarnelUnsafePath(PathTooLong + ShownName(Name));
}

// Is there an ordinary file where the target goes (a link there is not one
// unless links are followed)?
bool TargetIsFile(int Folder, const TOutputPlace& Place, const std::string& Target) {
  if (Place.Rule == TLinkRule::Follow) return FileExists(Target);
  return EntryKindAt(Folder, Place.File) == TEntryKind::File;
}

// Safe mode's replacement of the target by the checked temporary file, within
// the target's folder: a read-only target is kept, the new file takes the old
// one's permissions, and the rename replaces the old file (or a link of that
// name) in one step.
void ReplaceTargetAt(int Folder, const std::string& File, const std::string& TempName, TFileStream& Out,
                     const std::string& Target, const std::string& Output) {
  auto Refuse = [&] {
    throw EZarnelCouldNotRenameFile(msg::CouldNotReplace + Target + msg::CouldNotReplaceWith + Output);
  };
  constexpr int OwnerWrite = 0200;
  const int Mode = FileModeAt(Folder, File);
  if (Mode != -1 && !(Mode & OwnerWrite)) Refuse();
  if (Mode != -1) SetHandleMode(Out.Handle(), Mode);
  int Error = 0;
  if (!RenameAt(Folder, TempName, File, Error)) Refuse();
}

// The destination of an entry that is only tested: its bytes are counted and
// dropped, the CRC is checked by the coder on the way.
class TCountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void*, int64_t Count) override { FCount += Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t Size() override { return FCount; }
  void SetSize(int64_t) override {}

private:
  int64_t FCount = 0;
};

}  // namespace

// Where one entry is decoded to: a file in a folder held open by descriptor
// (the target itself, or a temporary file beside it), or, when the entry is
// only tested without files, a stream that counts. Closing it removes a
// temporary file unless the entry was finished; a target created in place
// keeps what was decoded, except when the entry is cancelled (Discard).
class TEntryOutput {
public:
  TEntryOutput() = default;
  ~TEntryOutput() { Close(); }
  TEntryOutput(const TEntryOutput&) = delete;
  TEntryOutput& operator=(const TEntryOutput&) = delete;

  // The folder that receives the file, and the file's name in it.
  TFileHandle& Folder() { return FFolder; }
  const std::string& Name() const { return FName; }
  // The path of the file written, for messages and lists.
  const std::string& Path() const { return FPath; }
  // The target's name in Folder() (the temporary file's differs).
  const std::string& TargetName() const { return FTargetName; }
  void SetTargetName(const std::string& Name) { FTargetName = Name; }

  void Count() { FStream = std::make_unique<TCountingStream>(); }
  // Takes over File, created for the entry as Name in Folder().
  void Take(int File, const std::string& Name, const std::string& Path, bool Temporary) {
    auto Stream = std::make_unique<TFileStream>(Path, TOwnedHandle{File});
    FFile = Stream.get();
    FStream = std::move(Stream);
    FName = Name;
    FPath = Path;
    FTemporary = Temporary;
    FMade = true;
  }
  TStream& Stream() { return *FStream; }
  // The file behind Stream(); null when the entry is only counted.
  TFileStream* File() { return FStream ? FFile : nullptr; }

  // The entry is complete: nothing of it is undone any more.
  void Finish() {
    FStream.reset();
    FFinished = true;
  }
  // Removes the file now (a tested entry's temporary file, after the check).
  void Remove() {
    FStream.reset();
    if (FMade) DeleteAt(FFolder.Get(), FName);
    FMade = false;
  }
  // A cancelled entry leaves nothing, not even a target created in place.
  void Discard() {
    if (!FFinished) Remove();
  }
  void Close() {
    if (!FFinished && FTemporary) Remove();
    FStream.reset();
  }

private:
  TFileHandle FFolder;
  std::string FName;
  std::string FPath;
  std::string FTargetName;
  std::unique_ptr<TStream> FStream;
  TFileStream* FFile = nullptr;  // FStream, when it is a file
  bool FTemporary = false;  // a temporary file this entry made
  bool FMade = false;       // a file was created or emptied for this entry
  bool FFinished = false;
};

std::string TZarnel::TargetOfEntry(const std::string& Name) const {
  if (FAllowUnsafePaths) {
    if (!Name.empty() && IsPathSeparator(Name[0])) return ToDiskSeparators(Name);
    return FTargetPath + ToDiskSeparators(Name);
  }
  size_t Skip = 0;
  if (Name.size() >= 2 && IsDriveLetter(Name[0]) && Name[1] == ':') Skip = 2;
  while (Skip < Name.size() && IsPathSeparator(Name[Skip])) ++Skip;
  const std::string Rest = Name.substr(Skip);
  // Checked without the drive, so that "C:..\x" counts as "..\x".
  if (LeavesFolder(Rest))
    throw EZarnelUnsafePath(msg::UnsafePath + EscapeControlCharacters(Name));
  return FTargetPath + ToDiskSeparators(Rest);
}

bool TZarnel::OpenEntryOutput(const std::string& Name, const std::string& Target, int64_t OriginalSize,
                              TEntryOutput& Output) {
  if (FVerifyMode && FVerifyWithoutFiles) {
    Output.Count();
    return true;
  }
  // The folders: TargetPath as the owner gave it, then the entry's own folders
  // one by one, none of which may be a link.
  const TOutputPlace Place = PlaceOf(Target, FTargetPath, FAllowUnsafePaths);
  if (FMakeDirectories && !Place.Base.empty()) CreatePathDirectories(Place.Base);
  int Error = 0;
  const TFolderWalk Walk =
      OpenFolderBelow(Place.Base, Place.Below, Place.Rule, FMakeDirectories, Output.Folder(), Error);
  if (Walk == TFolderWalk::LinkMet) throw EZarnelUnsafePath(msg::UnsafePath + EscapeControlCharacters(Name));
  const int Folder = Output.Folder().Get();
  Output.SetTargetName(Place.File);

  const bool UseTemp = FSafeMode || FVerifyMode;
  try {
    if (UseTemp) {
      const std::string FolderText = FolderPart(Target, false);
      const std::string TempFolder = FolderText.empty() ? std::string("./") : FolderText;
      std::string TempName;
      TFileHandle Temp;
      if (Walk == TFolderWalk::Opened) Temp.Reset(MakeTempFileAt(Folder, TempName, Error));
      if (!Temp) throw EFCreateError("Cannot create file \"" + TempFolder + "LHAxxxx.TMP\". " + std::strerror(Error));
      Output.Take(Temp.Release(), TempName, TempFolder + TempName, true);
    }
    if (SpaceForFile(UseTemp ? Output.Path() : Target) < OriginalSize)
      throw EZarnelInsufficientDiskSpace(msg::NotEnoughDiskSpace + Target);
    if (UseTemp && TargetIsFile(Folder, Place, Target)) {
      // The target must be writable even when only a temporary file is written.
      TFileHandle Probe(OpenFileForWritingAt(Folder, Place.File, Place.Rule, Error));
      if (!Probe) throw EFOpenError("Cannot open file \"" + Target + "\". " + std::strerror(Error));
    }
    if (!UseTemp) {
      TFileHandle Fd;
      if (Walk == TFolderWalk::Opened) Fd.Reset(CreateFileAt(Folder, Place.File, Place.Rule, Error));
      if (!Fd) throw EFCreateError(Format(msg::CannotCreateFile, {Target}));
      Output.Take(Fd.Release(), Place.File, Target, false);
    }
  } catch (const EFOpenError&) {
    if (FExceptionOnFileError) throw;
    return false;
  } catch (const EFCreateError&) {
    if (FExceptionOnFileError) throw;
    return false;
  }
  return true;
}

void TZarnel::FinishEntry(TEntryOutput& Output, const std::string& Target, const TLHAHeader& Header) {
  TFileStream* File = Output.File();
  if (!File) {  // only counted
    Output.Finish();
    return;
  }
  const int32_t D = HeaderDateTime(Header);
  if (D != 0) FileSetDate(*File, D);
  if (FVerifyMode) {
    Output.Remove();
  } else {
    if (FSafeMode) {
      ReplaceTargetAt(Output.Folder().Get(), Output.TargetName(), Output.Name(), *File, Target, Output.Path());
    }
    // Through the open file, so that no link of the target's name is followed.
    HandleSetAttr(File->Handle(), Header.Attribute);
  }
  Output.Finish();
}

void TZarnel::ExpandArchive(const std::string& Archive, std::vector<std::string>* List) {
  std::unique_ptr<TFileStream> Arc = OpenArchive(Archive);
  AbortRequested = false;
  std::vector<std::string> Done;
  auto Report = [&] {
    FProcessedFiles.insert(FProcessedFiles.end(), Done.begin(), Done.end());
    Done.clear();
  };

  try {
    FIsTovrinArchive = DetectTovrinArchive(*Arc);
    FFileInformationIndex = -1;
    // Entries tested ahead on worker threads (null on one thread).
    const std::unique_ptr<TDecodingAhead> Ahead = DecodeEntriesAhead(Archive, *Arc, List);

    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    while (ReadHeader(*Arc, Header, Crc, Name)) {
      ++FFileInformationIndex;
      // Never backwards, so that no header is read twice, and never past the
      // end: a packed size beyond the archive ends the walk there.
      const int64_t DataStart = Arc->Position();
      const int64_t NextHeader =
          DataStart + std::clamp<int64_t>(Header.PackedSize, 0, std::max<int64_t>(Arc->Size() - DataStart, 0));

      // Select.
      if (List && !ListMatches(*List, Name)) {
        Arc->SetPosition(NextHeader);
        continue;
      }
      const int32_t D = HeaderDateTime(Header);
      TEntryOutput Output;
      try {
        // Confirm.
        std::string Target = TargetOfEntry(Name);
        if (OnCheckFile) OnCheckFile(Name, Target, D, cmLHAExpand);
        ConfirmFile(Name, Target, cmLHAExpand);
        if (Target == "*") break;
        if (!Target.empty()) {
          // Refused before anything is made for the entry.
          const TZarnelMethod Method = MethodIndex(Header.MethodId, FExtendedFormats);
          const bool Encrypted = (Header.Level & LevelScrambledFlag) != 0;
          if (Encrypted && FPassword.empty()) throw EzarnelEncrypted(msg::PasswordRequired);
          RefuseOverlongTarget(Name, Target);

          // Open the output (an entry whose output cannot be made may be
          // skipped), decode, finish.
          if (OpenEntryOutput(Name, Target, Header.OriginalSize, Output)) {
            DecodeEntryAhead(Ahead.get(), Output.Stream(), *Arc, Encrypted, Method, Crc, Header.OriginalSize,
                             Header.PackedSize);
            FinishEntry(Output, Target, Header);
            Done.push_back(Target);
            if (OnAfterProcessed) OnAfterProcessed(Name, Target, D, cmLHAExpand);
          }
        }
      } catch (const EZarnelOperationAborted&) {
        Output.Discard();
        break;
      } catch (const Exception& E) {
        Output.Close();
        if (!OnEntryFailed) throw;
        OnEntryFailed(Name, E);
      }
      Arc->SetPosition(NextHeader);
    }
  } catch (...) {
    Report();
    throw;
  }

  if (List) *List = Done;
  Report();
}

void TZarnel::DecodeEntry(TStream& Out, TStream& Archive, bool Encrypted, TZarnelMethod Method,
                          uint16_t ExpectedCRC, int64_t OriginalSize, int64_t PackedSize) {
  if (Encrypted && FPassword.empty()) throw EzarnelEncrypted(msg::PasswordRequired);
  uint16_t CRC = 0;
  const uint32_t Start = GetTickCount();
  try {
    CodeStream(Out, Archive, Encrypted, CodeExpand, CRC, static_cast<uint8_t>(Method), OriginalSize, PackedSize);
  } catch (const ELZHBadDecodeTable&) {
    if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
    throw;
  } catch (const EZarnelBadCRC&) {  // the packed data ended before the entry did
    if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
    throw;
  }
  ElapsedTime = static_cast<int32_t>(GetTickCount() - Start);
  if (FIsTovrinArchive && Method == colh0) return;  // Tovrin archives do not check stored entries
  if (CRC != ExpectedCRC) {
    if (Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
    throw EZarnelBadCRC(msg::BadCRC);
  }
}

int64_t TZarnel::SpaceForFile(const std::string& FileName) const {
  if (!FCheckSpaceBeforeExpand) return NoLimit;
  int64_t Result = NoLimit;
  const int64_t Free = DriveFreeSpace(FolderPart(FileName, false));
  if (Free != NoLimit) Result = Free;
  if (Result != NoLimit && FileExists(FileName)) {
    const int64_t Existing = FileSize(FileName);
    if (Existing > 0) Result = Result > 0 && Existing >= NoLimit - Result ? NoLimit : Result + Existing;
  }
  return Result;
}

}  // namespace zarnel
