// TZarnel, the LHA archive component: its settings, public lists, events,
// entry records, exceptions and operations (Scan, Compress, Expand, Verify,
// Delete). This is the one header an owner includes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/ZarnelTypes.h"
#include "codec/CodecExceptions.h"
#include "codec/CodecEvents.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"

namespace zarnel {

// The codec state of each component (codec/CodecState.h).
struct TZarnelThreadSafety;
class TEntryOutput;  // where Expand and Verify decode one entry to (archive/Expand.cpp)
class TDeferredFolders;  // folders whose mode and date wait for the end of an expansion (archive/Expand.cpp)
class TPackingAhead;   // entries packed ahead on worker threads (archive/ParallelEntries.h)
class TDecodingAhead;  // entries decoded ahead on worker threads (archive/ParallelEntries.h)

namespace msg {
// Another program (or another run of this component) holds a lock on the archive.
inline constexpr const char* ArchiveInUse = "Archive is in use by another program: ";
}  // namespace msg

// ---------------------------------------------------------------------------
// Events.

// Called before each file or entry; NewFilePath may be changed: empty skips it,
// "*" ends the operation here.
using TZarnelFilenameCheckEvent =
    std::function<void(const std::string& originalFilePath, std::string& newFilePath,
                       int32_t dateTime, TZarnelProcessMode mode)>;
// Called after each file or entry, with the name finally used.
using TZarnelAfterProcessedEvent =
    std::function<void(const std::string& originalFilePath, const std::string& newFilePath,
                       int32_t dateTime, TZarnelProcessMode mode)>;
// Called by Expand and Verify for an entry that failed (a damaged entry, a
// wrong keyword, a refused name, an output that could not be made), and by
// Compress for a file whose name NameEncoding cannot represent; with it
// assigned they go on with the next entry or file instead of raising.
using TZarnelEntryFailedEvent = std::function<void(const std::string& originalFilePath, const Exception& error)>;
// TZarnelShowProgressEvent comes from codec/CodecEvents.h.

// ---------------------------------------------------------------------------
// One archive entry as the last Scan found it. The name is the FileNames line
// at the same position.

class TZarnelFileInfo {
public:
  TZarnelMethod Method = colh0;
  int64_t CompressedSize = 0;  // data bytes in the archive, extension headers not counted
  int64_t OriginalSize = 0;
  int32_t DateTime = 0;        // DOS date in the high 16 bits, time in the low 16 bits
  uint16_t Attributes = 0;     // MS-DOS attribute byte
  uint8_t HeaderLevel = 0;     // 0 or 1 (0 to 3 with ExtendedFormats), flag bits removed
  uint16_t CRC = 0;
  int64_t DataPosition = 0;    // offset of the first data byte from the start of the file
  bool Encrypted = false;      // data scrambled with a password
  // What the extended reading found besides (OS id, Unix mode, owner, Unix
  // time, comment, link target, folder mark, where the header lies); default
  // values with ExtendedFormats off.
  TLHAHeader::TExtended Extended;
};

// The five lines the constructor puts into ConfirmMessages: the caption, then the
// formats for compress, expand, delete and verify.
extern const std::vector<std::string> DefaultConfirmMessages;

// ---------------------------------------------------------------------------

class TZarnel {
public:
  TZarnel();
  virtual ~TZarnel();
  TZarnel(const TZarnel&) = delete;
  TZarnel& operator=(const TZarnel&) = delete;

  // ----- Operations ---------------------------------------------------------
  // Re-reads the headers of ArchiveName into FileNames and FileInformation;
  // false when there is no such file. A scan is never partly applied.
  virtual bool Scan();
  // Adds the files named by FilesToProcess to ArchiveName.
  virtual void Compress();
  // Expands the entries named by FilesToProcess (every entry when it is empty).
  // Below TargetPath nothing is written through a symbolic link: a folder link
  // on an entry's way refuses it with EZarnelUnsafePath, a link where its file
  // goes is replaced by the file. A target longer than the system's path limit,
  // or with a name longer than its name limit, is refused with
  // EZarnelUnsafePath "Path too long in archive: " before anything is made.
  virtual void Expand();
  // As Expand, but the entries are only tested.
  virtual void Verify();
  // Removes the entries named by FilesToProcess; nothing happens when it is empty.
  void Delete();
  // 100 minus LastRatio.
  int32_t CompressionPercentage() const { return 100 - FLastRatio; }

  // ----- Published properties -----------------------------------------------
  const std::string& Version() const { return FVersion; }
  void SetVersion(const std::string&) {}  // the version text cannot be changed

  TZarnelFilenameCheckEvent OnCheckFile;
  TZarnelAfterProcessedEvent OnAfterProcessed;
  TZarnelShowProgressEvent OnShowProgress;
  // Unassigned (the default), Expand and Verify raise at the first entry that
  // fails. Assigned, each failed entry is handed to it, its output is removed
  // as after any failure, and the walk goes on; a damaged header between
  // entries still ends the call with its exception.
  TZarnelEntryFailedEvent OnEntryFailed;

  const std::string& TargetPath() const { return FTargetPath; }
  void SetTargetPath(const std::string& Value);
  bool MakeDirectories() const { return FMakeDirectories; }
  void SetMakeDirectories(bool Value) { FMakeDirectories = Value; }
  bool SafeMode() const { return FSafeMode; }
  void SetSafeMode(bool Value) { FSafeMode = Value; }
  bool VerifyMode() const { return FVerifyMode; }
  void SetVerifyMode(bool Value) { FVerifyMode = Value; }
  // Off by default: Verify expands each entry into a temporary file beside its
  // target (making its folders when MakeDirectories is set), so that it tests
  // the way there as well. On, Verify decodes each entry into a stream that
  // only counts its bytes: no file or folder is made and no target folder is
  // looked at, so entries whose folders are missing, read-only or full are
  // tested all the same; the events, the confirmation and ProcessedFiles are
  // as without it. Expand is not affected.
  bool VerifyWithoutFiles() const { return FVerifyWithoutFiles; }
  void SetVerifyWithoutFiles(bool Value) { FVerifyWithoutFiles = Value; }
  TZarnelArchiveType ArchiveType() const { return FArchiveType; }
  void SetArchiveType(TZarnelArchiveType Value) {
    FArchiveType = Value;
    FHeaderLevel = static_cast<int>(Value);
  }
  bool AllowDuplicates() const { return FAllowDuplicates; }
  void SetAllowDuplicates(bool Value) { FAllowDuplicates = Value; }
  bool StorePath() const { return FStorePath; }
  void SetStorePath(bool Value) { FStorePath = Value; }
  bool ForceUpperCase() const { return FForceUpperCase; }
  void SetForceUpperCase(bool Value) { FForceUpperCase = Value; }
  bool ExceptionOnFileError() const { return FExceptionOnFileError; }
  void SetExceptionOnFileError(bool Value) { FExceptionOnFileError = Value; }
  const std::string& ArchiveName() const { return FArchiveName; }
  void SetArchiveName(const std::string& Value) { FArchiveName = Value; }
  TZarnelMethod CompressionMethod() const { return FCompressionMethod; }
  void SetCompressionMethod(TZarnelMethod Value) { FCompressionMethod = Value; }
  std::vector<std::string>& FilesToProcess() { return FFilesToProcess; }
  const std::vector<std::string>& FilesToProcess() const { return FFilesToProcess; }
  void SetFilesToProcess(const std::vector<std::string>& Value) { FFilesToProcess = Value; }
  std::vector<std::string>& ConfirmMessages() { return FConfirmMessages; }
  const std::vector<std::string>& ConfirmMessages() const { return FConfirmMessages; }
  void SetConfirmMessages(const std::vector<std::string>& Value) { FConfirmMessages = Value; }
  bool Confirm() const { return FConfirm; }
  void SetConfirm(bool Value) { FConfirm = Value; }
  const std::string& TempArchivePath() const { return FTempArchivePath; }
  void SetTempArchivePath(const std::string& Value);
  bool CheckSpaceBeforeExpand() const { return FCheckSpaceBeforeExpand; }
  void SetCheckSpaceBeforeExpand(bool Value) { FCheckSpaceBeforeExpand = Value; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  int32_t FileInformationIndex() const { return FFileInformationIndex; }
  // Off by default: entry names never leave TargetPath and ".." is refused.
  // On, absolute names go to that path, ".." and links in the target are
  // followed: dangerous for archives from untrusted sources.
  bool AllowUnsafePaths() const { return FAllowUnsafePaths; }
  void SetAllowUnsafePaths(bool Value) { FAllowUnsafePaths = Value; }
  // Off by default: the reader and the operations accept exactly the LHarc and
  // LHA formats of levels 0 and 1 that the component writes. On (the zarnel
  // tool's and Brellin's default): what other LHA tools write is read as well,
  // zero padding after the end marker ends an archive, and a rewrite keeps a
  // self-extractor's program in front of the entries.
  bool ExtendedFormats() const { return FExtendedFormats; }
  void SetExtendedFormats(bool Value) { FExtendedFormats = Value; }
  // Off by default: ListMatches compares a name with each item by the MS-DOS
  // rule of NameMatches, folder by folder. On (the zarnel tool's entry
  // selection): each item is a shell-style glob as lhasa's users write them:
  // '*' and '?' also stand for '/', '[...]' is a set, case is ignored, '/' and
  // '\' count alike, and an item that names a folder also selects what lies
  // below it. It applies to every ListMatches, so leave it off for Compress,
  // whose lists hold stored names.
  bool ShellPatterns() const { return FShellPatterns; }
  void SetShellPatterns(bool Value) { FShellPatterns = Value; }
  // How stored names become the names written to disk and shown, with
  // ExtendedFormats on: "" (the default) by the entry's OS id, "raw" the bytes
  // as stored, or a character set iconv knows ("CP437", "SHIFT_JIS", ...).
  // Without ExtendedFormats names are used as stored. With ExtendedFormats and
  // a character set, Compress writes the stored names (UTF-8, as Linux names
  // files) and link targets in it; a file whose name the set cannot represent
  // raises EZarnelInvalidHeader "Name cannot be written in " + set + ": " +
  // name, or with OnEntryFailed assigned is handed to it and left out.
  const std::string& NameEncoding() const { return FNameEncoding; }
  void SetNameEncoding(const std::string& Value) { FNameEncoding = Value; }
  // The header level Compress writes with ExtendedFormats on: 0, 1 (the
  // default) or 2 (the default of LHa for UNIX and jLHA). Setting ArchiveType
  // sets it to ArchiveType's ordinal, setting it sets ArchiveType (caLHARC for
  // 0, else caLHA; caLHARC stores names in upper case only without
  // ExtendedFormats); without
  // ExtendedFormats ArchiveType alone decides the level. With ExtendedFormats on, every new entry carries the file's Unix
  // metadata in the form of LHa for UNIX (OS id "U", see UsesUnixHeaderForm):
  // permissions, owner and group (numbers and names), modification time.
  int HeaderLevel() const { return FHeaderLevel; }
  void SetHeaderLevel(int Value);
  // Off by default: with ExtendedFormats on, an item of FilesToProcess that is
  // a symbolic link becomes a link entry ("name|target", as LHa for UNIX writes
  // it) and a folder becomes a folder entry ("-lhd-", its contents are items of
  // their own). On, a link is stored as what it leads to (its content, or a
  // folder entry), as tar's -h does. Without ExtendedFormats links are always
  // followed and folders are left out.
  bool FollowLinks() const { return FFollowLinks; }
  void SetFollowLinks(bool Value) { FFollowLinks = Value; }
  // How many threads an operation may code on: 0 (the default) one per
  // processor, at most MaxThreads (larger values are cut to it). 1 codes every
  // entry on the calling thread and starts no thread at all. Above 1, Compress
  // packs files, and Expand and Verify decode entries, of up to 4 MiB each
  // (EntryAheadLimit; any size when Verify has VerifyWithoutFiles) on that
  // many worker threads ahead of the calling thread, which still walks the
  // entries in order, runs every event and the confirmation, and writes: the
  // archive, the files, the events, ProcessedFiles and the failures are those
  // of one thread. Larger files are packed on the calling thread, whose -lh1-
  // and -lh5- match finder then uses up to this many threads (0: one per
  // processor, up to 8).
  int32_t Threads() const { return FThreads; }
  void SetThreads(int32_t Value);
  static constexpr int32_t MaxThreads = 64;

  // ----- Public members -----------------------------------------------------
  // Names of the entries of the last Scan, in archive order, duplicates kept;
  // line i belongs to FileInformation()[i].
  std::vector<std::string>& FileNames() { return FFileNames; }
  const std::vector<std::string>& FileNames() const { return FFileNames; }
  std::vector<std::unique_ptr<TZarnelFileInfo>>& FileInformation() { return FFileInformation; }
  const std::vector<std::unique_ptr<TZarnelFileInfo>>& FileInformation() const {
    return FFileInformation;
  }
  // The record attached to FileNames line I.
  TZarnelFileInfo* FileNameObject(size_t I) const {
    return I < FFileInformation.size() ? FFileInformation[I].get() : nullptr;
  }
  std::vector<std::string>& ProcessedFiles() { return FProcessedFiles; }
  const std::vector<std::string>& ProcessedFiles() const { return FProcessedFiles; }
  // Set by the caller (from any thread) to cancel the running operation.
  std::atomic<bool> AbortRequested{false};
  // Milliseconds of the last coder run.
  int32_t ElapsedTime = 0;
  // Compressed size of the last entry Compress wrote, as a percentage of its size.
  int32_t LastRatio() const { return FLastRatio; }
  bool IsTovrinArchive() const { return FIsTovrinArchive; }
  TZarnelThreadSafety& CodecState() { return *FCodecState; }

  // ----- What an owner may use besides the operations ------------------------
  // Reading an archive entry by entry, as Scan does: OpenArchive (positioned at
  // the archive, behind a self-extractor stub), DetectTovrinArchive, then
  // ReadHeader until it returns false; CodeStream codes one entry's data.
  std::unique_ptr<TFileStream> OpenArchive(const std::string& FileName);
  bool ReadHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name);
  bool DetectTovrinArchive(TStream& Stream);
  void SetIsTovrinArchive(bool Value) { FIsTovrinArchive = Value; }
  // Coder dispatch with this component's password, abort request and handler.
  int64_t CodeStream(TStream& Dest, TStream& Source, bool Encrypted, uint8_t Direction,
                     uint16_t& Crc, uint8_t Method, int64_t OutputSize, int64_t InputSize);
  // The selection rules of the operations.
  bool NameMatches(const std::string& Name, const std::string& Pattern) const;
  bool ListMatches(const std::vector<std::string>& List, const std::string& Name) const;
  // ListMatches for an entry: by its stored name or, with ExtendedFormats, by
  // the name DiskName gives it (so a Shift-JIS entry is chosen by the UTF-8
  // name it lists under).
  bool EntryMatches(const std::vector<std::string>& List, const std::string& Name, char OsId) const;
  // The same with what the header tells of the name besides (its UTF-16 name,
  // its code page).
  bool EntryMatches(const std::vector<std::string>& List, const std::string& Name,
                    const TLHAHeader::TExtended& Ext) const;
  void ExpandWildcard(std::vector<std::string>& List, const std::string& Item) const;
  // The disk target of an entry name, by the safe-extraction rules; raises
  // EZarnelUnsafePath for a name with a ".." component unless AllowUnsafePaths.
  std::string TargetOfEntry(const std::string& Name) const;
  // The name an entry (or a link target) gets on disk and in displays: the
  // stored bytes up to the first NUL byte (in both modes); with ExtendedFormats
  // turned into UTF-8: by the OS id's rule when NameEncoding is "" (valid UTF-8
  // stays as it is), read in the named character set otherwise, left as they
  // are with "raw". Bytes the character set cannot convert become U+FFFD; an
  // unknown character set raises EConvertError. FileNames keep the stored bytes.
  // With ExtendedFormats the folders are separated by '/' (as on disk), and
  // the OS id's rule is decided once for all names of that id in the archive
  // that are not UTF-8 (by the last Scan, Expand, Verify or Delete), on all of
  // them together; where no set reads them all, none (their odd bytes
  // U+FFFD). So a folder entry and the folders of the names below it read
  // alike. Names of UTF-8 stay, beside names in any other set, unless they
  // share a folder with names that are not UTF-8.
  std::string DiskName(const std::string& StoredName, char OsId) const;
  // DiskName of an entry with what its header tells besides: its UTF-16 name
  // (extensions 0x44 and 0x45, which win over the 8-bit name but for "raw"),
  // or the code page of extension 0x46, which reads its 8-bit names (but for a
  // NameEncoding).
  std::string DiskName(const std::string& StoredName, const TLHAHeader::TExtended& Ext) const;
  // Other text of an entry (a comment, a link target) in UTF-8 as DiskName
  // reads its name, folders and separators left as they are.
  std::string EntryText(const std::string& Bytes, const TLHAHeader::TExtended& Ext) const;

protected:
  // ----- Building blocks of the operations (archive/ZarnelInternals.h opens
  // them up for the component's tests) ---------------------------------------
  // Listing.
  // Where the archive in Stream begins: behind a self-extractor stub when
  // FileName ends in ".EXE", else 0. With ExtendedFormats, when no header
  // passes its checks there, also behind an MZ stub of a file of any name, or
  // the first place in the first 64 KiB where one does (self-extractors that
  // are not MS-DOS programs).
  int64_t ArchiveStartOf(TStream& Stream, const std::string& FileName);
  void ListArchive(const std::string& FileName, std::vector<std::string>& Names,
                   std::vector<std::unique_ptr<TZarnelFileInfo>>& Infos);
  void ListHeaders(TStream& Stream, std::vector<std::string>& Names,
                   std::vector<std::unique_ptr<TZarnelFileInfo>>& Infos);
  void ClearFileInformation();
  // Decides how DiskName reads the names of each OS id: from the names and
  // headers of an archive, or from the headers in Stream from its position on
  // (the position is kept; a header that cannot be read ends the names).
  void LearnNameReadings(const std::vector<std::string>& Names,
                         const std::vector<const TLHAHeader::TExtended*>& Exts);
  void LearnNameReadings(TStream& Stream);
  // LearnNameReadings(Stream), unless Stream is the very archive file (same
  // name, file and size) whose names were learned last, as Scan leaves them
  // for the Expand, Verify or Delete that follows it.
  void LearnNameReadingsOf(TStream& Stream);

  // File selection.
  void FindFiles(std::vector<std::string>& List, const std::string& Folder,
                 const std::string& Pattern) const;
  std::string StoredName(const std::string& Name) const;
  // The stored name of a source path (StorePath and TargetPath rules, then StoredName).
  std::string StoredNameOfSource(const std::string& Src) const;

  // Compress.
  void CompressArchive(const std::string& Archive, std::vector<std::string>& List,
                       TZarnelMethod Method);
  void AddFiles(TStream& Output, std::vector<std::string>& List, TZarnelMethod Method);
  void AddEntry(TStream& Output, TStream& Source, TZarnelMethod Method, TLHAHeader& Header,
                const std::string& Name);
  int64_t EncodeEntry(TStream& Output, TStream& Source, uint16_t& CRC, TZarnelMethod Method);
  // Writes an entry's header at HeaderPos, its first byte last; while the entry
  // is not Complete that byte is 0. Leaves Output behind the header.
  void WriteHeaderLast(TStream& Output, int64_t HeaderPos, TLHAHeader& Header, uint16_t CRC,
                       const std::string& Name, bool Complete);
  // The level byte Compress writes: HeaderLevel with ExtendedFormats, else ArchiveType's ordinal.
  uint8_t WriteLevel() const;
  // The method Compress writes for a request (a method it cannot write stores).
  TZarnelMethod WrittenMethod(TZarnelMethod Method) const;
  // Raises "Cannot add ... to itself!" when Identity is a file Compress writes to.
  void RefuseOutputFile(const TFileIdentity& Identity) const;

  // Expand and verify.
  void ExpandArchive(const std::string& Archive, std::vector<std::string>* List);
  void DecodeEntry(TStream& Out, TStream& Archive, bool Encrypted, TZarnelMethod Method,
                   uint16_t ExpectedCRC, int64_t OriginalSize, int64_t PackedSize);
  // What the decoder's outcome means for an entry, on one thread or decoded
  // ahead. Called from a handler of a damaged table or of data that ran out:
  // with a keyword that is a wrong keyword, else the failure stands.
  [[noreturn]] static void RaiseDecodeFailure(bool Encrypted);
  // Raises for a CRC that is not the stored one (a wrong keyword when scrambled).
  void CheckDecodedCrc(bool Encrypted, TZarnelMethod Method, uint16_t Crc, uint16_t ExpectedCRC) const;
  int64_t SpaceForFile(const std::string& FileName) const;

  // Coding ahead on worker threads (archive/ParallelEntries.cpp). The threads
  // Threads() stands for; null when the entries are coded on the calling
  // thread alone.
  int32_t ThreadsToUse() const;
  std::unique_ptr<TPackingAhead> PackEntriesAhead(const std::vector<std::string>& Sources, TZarnelMethod Method);
  // AddEntry from the packing ahead of Sources[Index] when it is there and
  // still describes Source; false when the caller has to pack it itself.
  bool AddPackedEntry(TPackingAhead* Ahead, size_t Index, TStream& Output, TFileStream& Source,
                      TZarnelMethod Method, TLHAHeader& Header, const std::string& Name);
  std::unique_ptr<TDecodingAhead> DecodeEntriesAhead(const std::string& Archive, TFileStream& Arc,
                                                     const std::vector<std::string>* List);
  // DecodeEntry of the entry FFileInformationIndex, from its decoding ahead
  // when there is one.
  void DecodeEntryAhead(TDecodingAhead* Ahead, TStream& Out, TStream& Archive, bool Encrypted,
                        TZarnelMethod Method, uint16_t ExpectedCRC, int64_t OriginalSize, int64_t PackedSize);

  // Delete.
  void DeleteFromArchive(const std::string& Archive, const std::vector<std::string>& List);

  // Archive rewriting.
  enum class TCopyMode : uint8_t { Compress, Delete };
  void CreatePathDirectories(const std::string& Path) const;
  std::unique_ptr<TFileStream> CreateArchiveFile(const std::string& Name) const;
  std::unique_ptr<TFileStream> OpenArchiveForAppend(const std::string& Name, int64_t& StartLength);
  void TruncateArchive(const std::string& Name, int64_t Length) const;
  void CopyEntries(const std::string& Target, const std::string& Source, TCopyMode Mode,
                   const std::vector<std::string>& List);
  void ReplaceFile(const std::string& Target, const std::string& Source) const;
  bool TempDirUsable(const std::string& Archive) const;
  // Archive rewriting under the archive's lock, as Compress and Delete do it.
  // Name opened in Mode (without a share lock) and then locked exclusively, once
  // the name is seen to lead to the locked file still (a writer that renamed a
  // new archive into its place meanwhile is waited out by opening again).
  // EFOpenError "Archive is in use by another program: " + Name when another
  // program holds a lock on it.
  std::unique_ptr<TFileStream> LockArchive(const std::string& Name, TFileMode Mode);
  // Prepares the locked archive for appending: refuses Tovrin archives and
  // archives the reader refuses, cuts what follows the last readable entry (the
  // end marker, zero padding, the remains of an append that never finished) and
  // returns that length, the stream positioned there.
  int64_t StartAppend(TFileStream& Stream);
  // Creates the temporary archive of Archive, private to this process (mode
  // 0600), in Folder (Archive's own folder when empty): Archive's file name
  // with its extension replaced by ".$$$" (one ".$$$" more when that is
  // Archive itself) or, when that name is taken, another new name beside it;
  // a file already there is never opened. Its FileName() is the name used.
  std::unique_ptr<TFileStream> CreateTempArchive(const std::string& Archive, const std::string& Folder = {});
  // CopyEntries on open streams: Input positioned at the archive's start,
  // Output where the copies go.
  void CopyEntries(TStream& Output, TStream& Input, TCopyMode Mode, const std::vector<std::string>& List);
  // Puts the finished temporary archive Temp in the place of Archive (the file a
  // link leads to, when it is one), with the owner, group and mode of Locked,
  // the old archive; Temp is removed when that fails.
  void ReplaceArchive(const std::string& Archive, const TFileStream& Locked, TFileStream& Temp);

  // Confirmation.
  void ConfirmFile(const std::string& Name, std::string& NewName, TZarnelProcessMode Mode);

private:
  // Opens where the entry Name goes (Target, or a temporary file beside it, or
  // nothing when only tested without files); false when a file error skips it.
  bool OpenEntryOutput(const std::string& Name, const std::string& Target, int64_t OriginalSize,
                       TEntryOutput& Output);
  // Restores the entry's date, then removes the tested file or puts the
  // expanded one in the target's place with its attributes (its Unix
  // permissions less Umask, when the header has them).
  void FinishEntry(TEntryOutput& Output, const std::string& Target, const TLHAHeader& Header, unsigned Umask);
  // Makes the folder or symbolic link of a folder or link entry (when tested,
  // only checks it, making nothing); a folder's permissions and date are left
  // to Deferred. False when a file error skips the entry.
  bool ExpandSpecialEntry(const std::string& Name, const std::string& Target, const TLHAHeader& Header,
                          unsigned Umask, TDeferredFolders& Deferred);

  std::unique_ptr<TZarnelThreadSafety> FCodecState;
  std::string FVersion;
  std::string FTargetPath;
  bool FMakeDirectories = false;
  bool FSafeMode = false;
  bool FVerifyMode = false;
  bool FVerifyWithoutFiles = false;
  TZarnelArchiveType FArchiveType = caLHARC;
  bool FAllowDuplicates = false;
  bool FStorePath = false;
  bool FForceUpperCase = false;
  bool FExceptionOnFileError = false;
  std::string FArchiveName;
  TZarnelMethod FCompressionMethod = colh0;
  std::vector<std::string> FFilesToProcess;
  std::vector<std::string> FConfirmMessages;
  bool FConfirm = false;
  std::string FTempArchivePath;
  bool FCheckSpaceBeforeExpand = false;
  std::string FPassword;
  int32_t FFileInformationIndex = 0;
  bool FAllowUnsafePaths = false;
  bool FExtendedFormats = false;
  bool FShellPatterns = false;
  std::string FNameEncoding;
  int FHeaderLevel = 1;
  bool FFollowLinks = false;
  int32_t FThreads = 0;
  std::vector<std::string> FFileNames;
  std::vector<std::unique_ptr<TZarnelFileInfo>> FFileInformation;
  std::vector<std::string> FProcessedFiles;
  int32_t FLastRatio = 0;
  bool FIsTovrinArchive = false;
  // While Compress runs: the files it writes to or replaces (the archive and its
  // temporary archive), which it must not add to themselves.
  std::vector<std::pair<std::string, TFileIdentity>> FOutputFiles;
  // The character set the names of each OS id in the current archive that are
  // not UTF-8 read in ("" for none), by LearnNameReadings.
  std::map<char, std::string> FNameReadings;
  // OS id and name of the names of UTF-8 that are read in FNameReadings all
  // the same: they share a folder with names that are not UTF-8.
  std::set<std::string> FTiedUtf8Names;
  // The archive file the readings were learned from, and how.
  struct TNameReadingsOf {
    std::string Archive;
    TFileIdentity Identity;
    int64_t Size = -1;
    bool Extended = false;
    std::string Encoding;
  } FNameReadingsOf;

};

}  // namespace zarnel
