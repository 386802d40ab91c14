// The file-level routines behind every change of an archive: locking it against
// other writers, creating an output file with its folders or a private
// temporary archive under a name nobody else holds, appending in place behind
// the last readable entry and cutting back a failed append, copying the entries
// of one archive into another while leaving some out (and refusing what cannot
// be read), and putting a finished temporary archive in the old one's place.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/SafeOpen.h"
#include "platform/UnnamedFiles.h"

namespace zarnel {

namespace {

// The message of a --temp-dir that others could take a named temporary
// archive out of.
// What stands for an unnamed temporary archive in a message.
constexpr const char* NewArchiveText = "the new archive";
constexpr const char* UnsafeTempFolder = "Unsafe temporary folder: ";
// A whole file shorter than this cannot hold an entry.
constexpr int64_t MinArchiveWithEntries = 22;
constexpr const char* UnreadableTail = "Unreadable data after the last entry in archive";
constexpr const char* TempArchiveExtension = ".$$$";
// How often a writer opens the archive again because another writer has put a
// new file in its place meanwhile; each time another writer has finished.
constexpr int MaxLockAttempts = 64;
// How many other names are tried beside a temporary name that is taken.
constexpr int MaxTempNameAttempts = 256;

// The message of EZarnelCouldNotRenameFile, with the system's reason when there is one.
std::string CouldNotReplaceText(const std::string& Target, const std::string& Source, int Error = 0) {
  std::string Text = std::string(msg::CouldNotReplace) + Target + msg::CouldNotReplaceWith + Source;
  if (Error != 0) Text += std::string(". ") + std::strerror(Error);
  return Text;
}

// The name of a temporary archive for Archive: first (Attempt 0) its file
// name with the extension replaced by ".$$$" (one ".$$$" more when that is
// Archive itself), then that with six random hexadecimal digits before the
// ".$$$".
std::string TempArchiveName(const std::string& Archive, int Attempt) {
  const std::string Name = ChangeExtension(Archive, TempArchiveExtension);
  const std::string Work = Name == Archive ? Archive + TempArchiveExtension : Name;
  if (Attempt == 0) return Work;
  thread_local std::mt19937 Gen(std::random_device{}());
  char Unique[16];
  std::snprintf(Unique, sizeof Unique, ".%06X", static_cast<unsigned>(Gen() & 0xFFFFFF));
  return Work.substr(0, Work.size() - std::strlen(TempArchiveExtension)) + Unique + TempArchiveExtension;
}

// Moves past an entry's data; the walk never goes backwards, so that no header
// can be read twice.
void SkipData(TStream& Stream, int64_t PackedSize) {
  if (PackedSize > 0) Stream.Seek(PackedSize, TSeekOrigin::soCurrent);
}

// Copies a kept entry: its header written anew from what the reader delivered
// or, with AsStored (the extended reading), the header's own bytes, so that
// nothing of a header another tool wrote is lost; then DataBytes bytes from
// Source's position unchanged (its data, or for a stop everything to the
// source's end).
void CopyEntry(TStream& Output, TStream& Source, TLHAHeader& Header, uint16_t Crc, const std::string& Name,
               int64_t DataBytes, bool AsStored) {
  if (AsStored) {
    const int64_t DataStart = Source.Position();
    Source.SetPosition(Header.Ext.HeaderPosition);
    Output.CopyFrom(Source, Header.Ext.HeaderLength);
    Source.SetPosition(DataStart);
  } else {
    WriteHeader(Output, Header, Crc, Name);
  }
  if (DataBytes > 0) Output.CopyFrom(Source, DataBytes);
}

// True when every byte from the stream's position to its end is 0: nothing,
// the end marker, or the end marker and zero padding.

}  // namespace

void TZarnel::TImpl::CreatePathDirectories(const std::string& Path) const {
  // The root "/" and a folder that exists need nothing.
  if (Path.empty() || DirectoryExists(Path)) return;
  // One pass from the outermost folder inwards, each made relative to the one
  // before it, so that time and memory grow with the path's length and not with
  // its square (one call per folder, each with its own copies of the path,
  // overflowed the stack on deep paths). A folder that cannot be made is not
  // reported: creating the file in it fails.
  MakeFolderChain(Path);
}

std::unique_ptr<TFileStream> TZarnel::TImpl::CreateArchiveFile(const std::string& Name) const {
  if (FMakeDirectories) CreatePathDirectories(FolderPart(Name, false));
  return std::make_unique<TFileStream>(Name, TFileMode::fmCreate, TShareMode::fmShareExclusive);
}

std::unique_ptr<TFileStream> TZarnel::TImpl::OpenArchiveForAppend(const std::string& Name, int64_t& StartLength) {
  std::unique_ptr<TFileStream> Stream = LockArchive(Name, TFileMode::fmOpenReadWrite);
  StartLength = StartAppend(*Stream);
  return Stream;
}

std::unique_ptr<TFileStream> TZarnel::TImpl::LockArchive(const std::string& Name, TFileMode Mode) {
  for (int Attempt = 0; Attempt < MaxLockAttempts; ++Attempt) {
    auto Stream = std::make_unique<TFileStream>(Name, Mode, TShareMode::fmShareDenyNone);
    if (!Stream->TryLockExclusive()) throw EFOpenError(msg::ArchiveInUse + Name);
    // The lock is on the file that was opened; a writer that held it may have
    // renamed another file to this name before it let go.
    if (Stream->IsFileNamed(Name)) return Stream;
  }
  throw EFOpenError(msg::ArchiveInUse + Name);
}

int64_t TZarnel::TImpl::StartAppend(TFileStream& Stream) {
  Stream.SetPosition(0);
  if (DetectTovrinArchive(Stream)) throw EZarnelInvalidHeader(msg::CannotAlterTovrin);
  FIsTovrinArchive = false;
  const int64_t Size = Stream.Size();
  int64_t End = ArchiveStartOf(Stream, Stream.FileName());
  Stream.SetPosition(End);
  TLHAHeader Header;
  uint16_t Crc = 0;
  std::string Name;
  while (End < Size && ReadHeader(Stream, Header, Crc, Name)) {
    const int64_t DataPosition = Stream.Position();
    if (Header.PackedSize > Size - DataPosition)
      throw EReadError("Cannot read file \"" + Stream.FileName() + "\". The data of its last entry is cut short");
    End = DataPosition + Header.PackedSize;
    Stream.SetPosition(End);
  }
  // Behind the last entry there may be nothing, an end marker (with padding, or
  // with what an append that never finished left behind it: such an entry's
  // header begins with 0 until it is complete), or bytes that no reader can
  // reach; entries written behind those could not be reached either.
  Stream.SetPosition(End);
  uint8_t First = 0;
  if (Stream.Read(&First, 1) == 1 && First != 0) throw EZarnelInvalidHeader(UnreadableTail);
  if (Size > End) Stream.SetSize(End);
  Stream.SetPosition(End);
  return End;
}

void TZarnel::TImpl::TruncateArchive(const std::string& Name, int64_t Length) const {
  try {
    TFileStream Stream(Name, TFileMode::fmOpenReadWrite, TShareMode::fmShareExclusive);
    Stream.SetSize(Length);
  } catch (const std::exception& E) {
    throw EInOutError(E.what());
  }
}

std::unique_ptr<TFileStream> TZarnel::TImpl::CreateTempArchive(const std::string& Archive, const std::string& Folder) {
  // Without a name while it is built: nobody can open, move or replace it, and
  // a process killed meanwhile leaves nothing. Beside the file the archive is
  // (a link stays and what it leads to is replaced), so that it can be
  // renamed into its place.
  const std::string Beside = FolderPart(ResolvedPath(Archive), false);
  if (std::unique_ptr<TFileStream> Stream = CreateUnnamedFile(Folder.empty() ? Beside : Folder, Archive)) return Stream;
  // The file system makes no unnamed files: a new name, in a folder where no
  // other user can take it away while it is built.
  if (!Folder.empty() && !FolderIsPrivateOrSticky(Folder)) throw EFCreateError(UnsafeTempFolder + Folder);
  const std::string Work = TempArchiveName(Folder.empty() ? Archive : Folder + FilePart(Archive, false), 0);
  if (std::unique_ptr<TFileStream> Stream = CreateNewFile(Work, 0600)) return Stream;
  // The name is taken (a leftover, another run's file, a link): that file is
  // left alone and another new name beside it is used.
  for (int Attempt = 1; Attempt <= MaxTempNameAttempts; ++Attempt) {
    const std::string Candidate = TempArchiveName(Work, Attempt);
    if (std::unique_ptr<TFileStream> Stream = CreateNewFile(Candidate, 0600)) return Stream;
  }
  throw EFCreateError("Cannot create file \"" + Work + "\". " + std::strerror(EEXIST));
}

void TZarnel::TImpl::CopyEntries(const std::string& Target, const std::string& Source, TCopyMode Mode,
                                 const std::vector<std::string>& List) {
  std::unique_ptr<TFileStream> Input = OpenArchive(Source);
  const int64_t ArchiveStart = Input->Position();
  if (DetectTovrinArchive(*Input)) throw EZarnelInvalidHeader(msg::CannotAlterTovrin);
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
  CopyEntries(*Output, *Input, Mode, List);
  // The finished archive is on the disk before it may replace the old one.
  Output->FlushToDisk();
}

void TZarnel::TImpl::CopyEntries(TStream& Output, TStream& Input, TCopyMode Mode, const std::vector<std::string>& List,
                                 const std::function<void(TStream& Output, const std::string& Name)>& Replace) {
  const int64_t ArchiveStart = Input.Position();
  if (DetectTovrinArchive(Input)) throw EZarnelInvalidHeader(msg::CannotAlterTovrin);
  FIsTovrinArchive = false;
  Input.SetPosition(ArchiveStart);

  const int64_t Size = Input.Size();
  if (Mode == TCopyMode::Delete) LearnNameReadingsOf(Input);
  if (Size > MinArchiveWithEntries) {
    FFileInformationIndex = -1;
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    for (;;) {
      const int64_t HeaderStart = Input.Position();
      if (HeaderStart >= Size) break;
      if (!ReadHeader(Input, Header, Crc, Name)) {
        // The end marker, and zero padding behind it, end the archive; anything
        // else there cannot be read and would be lost, so the rewrite stops.
        Input.SetPosition(HeaderStart);
        if (!OnlyZeroBytesLeft(Input)) throw EZarnelInvalidHeader(UnreadableTail);
        break;
      }
      ++FFileInformationIndex;
      bool Selected;
      if (Mode == TCopyMode::Compress) {
        Selected = std::any_of(List.begin(), List.end(), [&](const std::string& Item) { return SameText(Item, Name); });
      } else {
        Selected = EntryMatches(List, Name, Header.Ext);
      }
      if (!Selected) {
        CopyEntry(Output, Input, Header, Crc, Name, Header.PackedSize, FExtendedFormats);
        continue;
      }

      std::string T = Name;
      if (Mode == TCopyMode::Delete) {
        const int32_t Age = HeaderDateTime(Header);
        if (OnCheckFile) OnCheckFile(Name, T, Age, cmLHADelete);
        const std::string Asked = T;
        ConfirmFile(Asked, T, cmLHADelete);
        if (T.empty()) {
          CopyEntry(Output, Input, Header, Crc, Name, Header.PackedSize, FExtendedFormats);
          continue;
        }
        if (T == "*") {
          // This entry, every later one and the source's own end marker, as they are.
          CopyEntry(Output, Input, Header, Crc, Name, Input.Size() - Input.Position(), FExtendedFormats);
          break;
        }
      }

      SkipData(Input, Header.PackedSize);
      if (Mode == TCopyMode::Compress && Replace) Replace(Output, Name);
      if (Mode == TCopyMode::Delete) {
        FProcessedFiles.push_back(T);
        if (OnAfterProcessed) OnAfterProcessed(T, T, HeaderDateTime(Header), cmLHADelete);
      }
    }
  }

  WriteEndMarker(Output);
}

void TZarnel::TImpl::PlaceNewEntries(TStream& Output, TStream& Input, TStream& Added, int64_t AddedStart,
                                     const std::vector<std::string>& List) {
  // Where each new entry lies in Added, its header and data.
  struct TSpan {
    std::string Name;
    int64_t Start;
    int64_t End;
    bool Placed;
  };
  std::vector<TSpan> Spans;
  Added.SetPosition(AddedStart);
  TLHAHeader Header;
  uint16_t Crc = 0;
  std::string Name;
  for (;;) {
    const int64_t Start = Added.Position();
    if (!ReadHeader(Added, Header, Crc, Name)) break;
    const int64_t End = Added.Position() + std::max<int64_t>(Header.PackedSize, 0);
    Spans.push_back({Name, Start, End, false});
    Added.SetPosition(End);
  }
  auto Place = [&](TStream& Out, TSpan& Span) {
    Added.SetPosition(Span.Start);
    if (Out.CopyFrom(Added, Span.End - Span.Start) != Span.End - Span.Start)
      throw EReadError("The new entry " + Span.Name + " could not be read back");
    Span.Placed = true;
  };
  CopyEntries(Output, Input, TCopyMode::Compress, List, [&](TStream& Out, const std::string& Old) {
    for (TSpan& Span : Spans)
      if (!Span.Placed && SameText(Span.Name, Old)) return Place(Out, Span);
  });
  // The end marker CopyEntries wrote goes behind the entries that replaced none.
  Output.SetPosition(Output.Position() - 1);
  for (TSpan& Span : Spans)
    if (!Span.Placed) Place(Output, Span);
  WriteEndMarker(Output);
  Output.SetSize(Output.Position());
}

void TZarnel::TImpl::ReplaceFile(const std::string& Target, const std::string& Source) const {
  // The old file is never deleted first: the rename replaces it in one step, so
  // there is no moment with neither file on disk. A file that could not be
  // deleted (read-only) is not replaced either.
  const int Attr = FileGetAttr(Target);
  if (FileExists(Target) && Attr != -1 && (Attr & faReadOnly)) {
    throw EZarnelCouldNotRenameFile(CouldNotReplaceText(Target, Source, EACCES));
  }
  if (FileExists(Target)) CopyFileMode(Target, Source);  // a private archive stays private
  int Error = 0;
  if (!RenameFile(Source, Target, Error)) throw EZarnelCouldNotRenameFile(CouldNotReplaceText(Target, Source, Error));
}

void TZarnel::TImpl::ReplaceArchive(const std::string& Archive, const TFileStream& Locked, TFileStream& Temp) {
  // A link stays; the file it leads to is replaced.
  const std::string Target = ResolvedPath(Archive);
  // The read-only attribute binds everyone, root included.
  const int Attr = FileGetAttr(Archive);
  const bool ReadOnly = Attr != -1 && (Attr & faReadOnly);
  int Error = 0;
  if (!Temp.HasName()) {
    // An unnamed archive is named only beside the archive and at once put in
    // its place; it keeps mode 0600 until then. Nothing of it stays on failure.
    // The described reading names it as a named one would be named.
    const std::string Shown = FExtendedFormats ? std::string(NewArchiveText) : TempArchiveName(Archive, 0);
    if (ReadOnly) throw EZarnelCouldNotRenameFile(CouldNotReplaceText(Archive, Shown, EACCES));
    const std::string Name = FilePart(Target, false);
    TFileHandle Placed(PublishUnnamedFile(
        Temp, Target, [&Name](int Attempt) { return TempArchiveName(Name, Attempt); }, Error));
    if (!Placed) throw EZarnelCouldNotRenameFile(CouldNotReplaceText(Archive, Shown, Error));
    // A private archive stays private, and a shared one keeps its owner and group.
    CopyOwnerAndMode(Locked, Placed.Get());
    return;
  }
  const std::string Work = Temp.FileName();
  auto Fail = [&](int Reason) {
    if (Temp.IsFileNamed(Work)) DeleteFile(Work);
    throw EZarnelCouldNotRenameFile(CouldNotReplaceText(Archive, Work, Reason));
  };
  if (ReadOnly) Fail(EACCES);
  // A private archive stays private, and a shared one keeps its owner and group.
  if (!CopyOwnerAndMode(Locked, Temp)) Fail(errno);
  if (!RenameFile(Work, Target, Error)) Fail(Error);
}

bool TZarnel::TImpl::TempDirUsable(const std::string& Archive) const {
  if (FAllowDuplicates || FTempArchivePath.empty()) return false;
  if (SameText(ToStoredSeparators(FolderPart(Archive, false)), ToStoredSeparators(FTempArchivePath))) return false;
  if (!DirectoryExists(FTempArchivePath)) return false;
  const int Attr = FileGetAttr(FTempArchivePath);
  return Attr != -1 && (Attr & faReadOnly) == 0;
}

}  // namespace zarnel
