// TZarnel, the LHA archive component: its settings, public lists, events,
// entry records, exceptions and operations (Scan, Compress, Expand, Verify,
// Delete). This is the one header an owner includes; the component's state
// and the building blocks of its operations lie behind FImpl
// (archive/ZarnelInternals.h, not installed), so that they can change
// without changing this class's layout.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/ZarnelTypes.h"
#include "archive/ZarnelVersion.h"
#include "codec/CodecEvents.h"
#include "codec/CodecExceptions.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "platform/ZarnelExport.h"

namespace zarnel {

namespace msg {
// Another program (or another run of this component) holds a lock on the archive.
inline constexpr const char* ArchiveInUse = "Archive is in use by another program: ";
}  // namespace msg

// ---------------------------------------------------------------------------
// Events.

// Called before each file or entry; NewFilePath may be changed: empty skips it,
// "*" ends the operation here. dateTime is the MS-DOS date-time (as
// TZarnelFileInfo::DateTime). Whatever the handler raises ends the operation
// with that exception.
using TZarnelFilenameCheckEvent = std::function<void(const std::string& originalFilePath, std::string& newFilePath,
                                                     int32_t dateTime, TZarnelProcessMode mode)>;
// Called after each file or entry, with the name finally used.
using TZarnelAfterProcessedEvent = std::function<void(
    const std::string& originalFilePath, const std::string& newFilePath, int32_t dateTime, TZarnelProcessMode mode)>;
// Called by Expand and Verify for an entry that failed (a damaged entry, a
// wrong keyword, a refused name, an output that could not be made), and by
// Compress for a file whose name NameEncoding cannot represent; with it
// assigned they go on with the next entry or file instead of raising.
using TZarnelEntryFailedEvent = std::function<void(const std::string& originalFilePath, const Exception& error)>;
// TZarnelShowProgressEvent comes from codec/CodecEvents.h.
// The progress of a whole Compress, Expand or Verify call: BytesDone of
// BytesTotal source bytes coded (the files' bytes for Compress, the selected
// entries' packed bytes for Expand and Verify). Setting Cancel to true cancels
// the call as a progress answer of -1 does: Expand and Verify end quietly
// with what was done, Compress raises EZarnelOperationAborted and leaves the
// archive as it was. Called on the caller's thread.
using TZarnelOverallProgressEvent = std::function<void(int64_t BytesDone, int64_t BytesTotal, bool& Cancel)>;
// The confirmation box that Confirm asks before each file or entry: Text is
// the question (a ConfirmMessages line with the names put in), Caption line 0.
// Yes goes ahead, No skips the file or entry, Cancel ends the operation there
// (as "*" from OnCheckFile). Called on the caller's thread, as a modal
// question with the buttons Yes, No and Cancel.
using TZarnelConfirmEvent = std::function<TMessageAnswer(const std::string& Text, const std::string& Caption)>;

// ---------------------------------------------------------------------------
// One archive entry as the last Scan found it. The name is the FileNames line
// at the same position.

class TZarnelFileInfo {
public:
  TZarnelMethod Method = colh0;
  int64_t CompressedSize = 0;  // data bytes in the archive, extension headers not counted
  int64_t OriginalSize = 0;
  // An MS-DOS date-time, local time, to two seconds: the MS-DOS date in the
  // high 16 bits, the time in the low 16 bits (platform/DosFields.h's
  // DosToDateTime turns it into a time_t). The Unix time, when the header
  // carries one (level 2 and 3, LHa for UNIX's extensions), is
  // Extended.UnixTime, in seconds since 1970 UTC.
  int32_t DateTime = 0;
  uint16_t Attributes = 0;  // MS-DOS attribute byte
  uint8_t HeaderLevel = 0;  // 0 or 1 (0 to 3 with ExtendedFormats), flag bits removed
  uint16_t CRC = 0;
  int64_t DataPosition = 0;  // offset of the first data byte from the start of the file
  bool Encrypted = false;    // data scrambled with a password
  // What the extended reading found besides (OS id, Unix mode, owner, Unix
  // time, comment, link target, folder mark, where the header lies); default
  // values with ExtendedFormats off.
  TLHAHeader::TExtended Extended;
  // The method id as stored: with ExtendedFormats an entry of a method the
  // component cannot decode is listed with Method coUnknownMethod and this id.
  std::array<char, 5> MethodId{{'-', 'l', 'h', '0', '-'}};
};

// The Method of a listed entry whose method id the component does not know.
inline constexpr TZarnelMethod coUnknownMethod = static_cast<TZarnelMethod>(0xFF);

// Bytes of an archive that a walk over it (Scan, Expand, Verify) could not
// read as entries, with ExtendedFormats on.
struct TZarnelDamage {
  int64_t Offset = 0;  // from the start of the file
  int64_t Length = 0;  // bytes skipped (Salvage); 0 where the walk stopped
  std::string Reason;  // the reader's message for the header at Offset; empty for bytes behind an end marker
};

// The five lines the constructor puts into ConfirmMessages: the caption, then the
// formats for compress, expand, delete and verify.
ZARNEL_API extern const std::vector<std::string> DefaultConfirmMessages;

// ---------------------------------------------------------------------------

class ZARNEL_API TZarnel {
public:
  TZarnel();
  virtual ~TZarnel();
  TZarnel(const TZarnel&) = delete;
  TZarnel& operator=(const TZarnel&) = delete;

  // ----- Operations ---------------------------------------------------------
  // Every operation is synchronous and raises on failure; the component keeps
  // no error state. Exceptions carry EntryName, ArchiveOffset and SystemError
  // where they apply (platform/Exceptions.h). Scan, Compress, Expand, Verify
  // and Delete are virtual: a subclass may override each and call TZarnel's.
  //
  // Re-reads the headers of ArchiveName into FileNames and FileInformation;
  // false when there is no such file. A scan is never partly applied. Raises
  // EFOpenError (the archive cannot be opened, or another program holds a
  // lock on it), EZarnelInvalidHeader, EZarnelInvalidHeaderLevel,
  // EZarnelBadChecksum or EZarnelUnrecognizedCompressionMethod (a header it
  // cannot read); the lists are then empty.
  virtual bool Scan();
  // Adds the files named by FilesToProcess (names, paths or wildcards) to
  // ArchiveName, creating it when missing; FilesToProcess then holds the
  // stored names added. A source that does not exist is left out (handed to
  // OnEntryFailed when assigned). Raises EFOpenError for a source that cannot
  // be opened when ExceptionOnFileError is on, EFCreateError when the archive
  // cannot be made, EFOpenError "Archive is in use by another program: " when
  // another program has it locked, EWriteError "Cannot add ... to itself!",
  // EZarnelInsufficientDiskSpace when writing fails, EZarnelInvalidHeader for
  // a name the header cannot hold or a Tovrin archive, EZarnelOperationAborted
  // when cancelled; the archive is then as it was.
  virtual void Compress();
  // Expands the entries named by FilesToProcess (every entry when it is empty)
  // into TargetPath; FilesToProcess then holds the targets written. Raises,
  // unless OnEntryFailed takes them, at the first entry that fails:
  // EZarnelBadCRC, ELZHBadDecodeTable (damaged data), EzarnelEncrypted (no or
  // a wrong Password), EZarnelUnrecognizedCompressionMethod, EZarnelUnsafePath,
  // EZarnelInsufficientDiskSpace (CheckSpaceBeforeExpand), EFCreateError or
  // EFOpenError (a target that cannot be made, with ExceptionOnFileError on;
  // with it off the entry is skipped and handed to OnEntryFailed when
  // assigned); a damaged header always raises. A cancellation ends the call
  // quietly with what was done.
  // Below TargetPath nothing is written through a symbolic link: a folder link
  // on an entry's way refuses it with EZarnelUnsafePath, a link where its file
  // goes is replaced by the file. A target longer than the system's path limit,
  // or with a name longer than its name limit, is refused with
  // EZarnelUnsafePath "Path too long in archive: " before anything is made.
  virtual void Expand();
  // As Expand, but the entries are only tested (see VerifyWithoutFiles); the
  // same exceptions.
  virtual void Verify();
  // Removes the entries named by FilesToProcess; nothing happens when it is
  // empty. Raises EFOpenError (missing or locked archive), EZarnelInvalidHeader
  // (a damaged header, a Tovrin archive), EFCreateError and
  // EZarnelCouldNotRenameFile (the rebuilt archive cannot replace the old one).
  virtual void Delete();
  // 100 minus LastRatio.
  int32_t CompressionPercentage() const;
  // True when the existing file Name can be taken for an archive: it is
  // empty, holds zero bytes only, is a Tovrin archive, or a header reads at
  // its archive start (behind a self-extractor's program too, as the
  // ExtendedFormats setting finds it). With ExtendedFormats on, Compress
  // refuses any other existing file with EZarnelNotAnArchive, "Not an LHA
  // archive: " and the name, before anything is written.
  bool IsArchiveFile(const std::string& Name);
  // True when another open file holds the lock a writer takes on the archive
  // Name (a Compress or Delete at work on it). False for an empty name and a
  // missing or unreadable file, which Scan reports itself. The probe locks as
  // Scan does, so it is in no writer's way more than a scan would be.
  static bool ArchiveInUse(const std::string& Name);

  // ----- Published properties -----------------------------------------------
  // Every setter stores the value as given unless its comment says more; none
  // raises. Properties must not be changed while an operation runs.
  //
  // "9.0" (ZARNEL_VERSION_STRING); assigning does nothing.
  const std::string& Version() const;
  void SetVersion(const std::string&) {}  // the version text cannot be changed

  // Unassigned by default. Called before each file or entry is processed, on
  // the caller's thread; may rename or skip it (TZarnelFilenameCheckEvent).
  TZarnelFilenameCheckEvent OnCheckFile;
  // Unassigned by default. Called after each file or entry was processed,
  // with the name finally used.
  TZarnelAfterProcessedEvent OnAfterProcessed;
  // Unassigned by default. The progress of the entry being coded, in percent:
  // 0 before, after every 8 KiB block read, 100 after; answering -1 (before
  // 100) cancels the operation (EZarnelOperationAborted inside).
  TZarnelShowProgressEvent OnShowProgress;
  // Unassigned (the default), Expand and Verify raise at the first entry that
  // fails. Assigned, each failed entry is handed to it, its output is removed
  // as after any failure, and the walk goes on; a damaged header between
  // entries still ends the call with its exception. It also hears of what is
  // left out without an error: a Compress source that does not exist
  // (EFOpenError, SystemError ENOENT), and with ExceptionOnFileError off a
  // source that cannot be opened or a target that cannot be created. What it
  // raises ends the operation with that exception.
  TZarnelEntryFailedEvent OnEntryFailed;
  // Unassigned by default. Assigned, Compress, Expand and Verify report the
  // bytes done over the whole call: (0, total) when they start, after every
  // block the coder reads (8 KiB), and (total, total) when they end without
  // failure; the total is measured first (the files' sizes; a header-only
  // listing of the archive for Expand and Verify). Delete reports nothing.
  TZarnelOverallProgressEvent OnOverallProgress;
  // Unassigned by default: with Confirm on, every question is answered
  // Cancel, so that nothing happens unasked; the component itself never asks
  // on a terminal. Assigned, it asks each question of Confirm
  // (TZarnelConfirmEvent); what it raises ends the operation.
  TZarnelConfirmEvent OnConfirm;

  // With ExtendedFormats on, a header that cannot be read no longer hides the
  // entries before it: Scan lists them, Expand and Verify do their work on
  // them, and the walk stops there; Damage() tells where and why (one record,
  // Length 0). Expand and Verify still raise the header's exception then when
  // OnEntryFailed is unassigned. Without ExtendedFormats every walk raises
  // and Damage() stays empty.
  const std::vector<TZarnelDamage>& Damage() const;
  // Off by default; with ExtendedFormats, Scan, Expand and Verify go on after
  // a header that cannot be read at the next place where a header reads
  // (HeaderSearch.h: checksum or header CRC, a known method, data that fits in
  // the file): inside the data of the entry in front when that entry does not
  // decode to its CRC (a range cut out of the archive), else behind the
  // damage. Bytes behind an end marker that are not all zero are searched the
  // same way (two archives one after the other). Every range skipped is a
  // Damage() record with its Length. The search reads each byte once, and
  // what it reads and decodes in all is bounded by multiples of the file's
  // size.
  bool Salvage() const;
  void SetSalvage(bool Value);
  // Off by default: Expand removes an entry that fails its CRC or cannot be
  // decoded, as after any failure. On, what was decoded of it is kept as
  // Target + ".damaged" (never under the entry's own name).
  bool KeepDamaged() const;
  void SetKeepDamaged(bool Value);

  // Empty by default: the folder entries are expanded into (the current folder
  // when empty); with StorePath, also the leading folder cut from stored
  // names. A separator is appended on assignment unless empty or present.
  const std::string& TargetPath() const;
  void SetTargetPath(const std::string& Value);
  // Off by default. On, missing folders are made: those of a new archive and
  // those of expanded files. Off, an entry whose folder is missing cannot be
  // created (see ExceptionOnFileError).
  bool MakeDirectories() const;
  void SetMakeDirectories(bool Value);
  // Off by default. On, Expand writes each entry into a temporary file beside
  // its target, which replaces the target only when the entry is complete
  // and checked (a damaged entry or a wrong keyword never empties a file).
  bool SafeMode() const;
  void SetSafeMode(bool Value);
  // False by default. True only while Verify runs (Expand and Verify set it
  // for the duration of their call and restore it after, also after an
  // exception), so that handlers tell the two apart; an owner's value has no
  // effect of its own.
  bool VerifyMode() const;
  void SetVerifyMode(bool Value);
  // Off by default: Verify expands each entry into a temporary file beside its
  // target (making its folders when MakeDirectories is set), so that it tests
  // the way there as well. On, Verify decodes each entry into a stream that
  // only counts its bytes: no file or folder is made and no target folder is
  // looked at, so entries whose folders are missing, read-only or full are
  // tested all the same; the events, the confirmation and ProcessedFiles are
  // as without it. Expand is not affected.
  bool VerifyWithoutFiles() const;
  void SetVerifyWithoutFiles(bool Value);
  // caLHARC by default: the header style of new entries, level 0 (LHarc,
  // names upper-cased) or caLHA, level 1. Setting it sets HeaderLevel.
  TZarnelArchiveType ArchiveType() const;
  void SetArchiveType(TZarnelArchiveType Value);
  // Off by default: Compress builds a new archive in a temporary file, in
  // which a new entry replaces older ones of its name. On, new entries are
  // appended in place and older ones of the same name stay.
  bool AllowDuplicates() const;
  void SetAllowDuplicates(bool Value);
  // Off by default: stored names are file names only. On, they keep their
  // folder part (less TargetPath when the path begins with it).
  bool StorePath() const;
  void SetStorePath(bool Value);
  // Off by default. On, stored names are upper-cased (level 0 always is).
  bool ForceUpperCase() const;
  void SetForceUpperCase(bool Value);
  // Off by default: a Compress source that cannot be opened, or an Expand or
  // Verify target that cannot be probed or created, is skipped (and handed to
  // OnEntryFailed when assigned). On, its EFOpenError or EFCreateError ends
  // the operation (Compress then leaves the archive as it was), or with
  // OnEntryFailed assigned fails that entry alone. A Compress source that
  // does not exist is always left out, also when on.
  bool ExceptionOnFileError() const;
  void SetExceptionOnFileError(bool Value);
  // Empty by default: the path of the archive file every operation works on.
  const std::string& ArchiveName() const;
  void SetArchiveName(const std::string& Value);
  // colh0 (stored) by default: the method of new entries. An entry whose
  // packed data would outgrow the file is stored; a method that cannot be
  // written (coRLE, the read-only methods) stores.
  TZarnelMethod CompressionMethod() const;
  void SetCompressionMethod(TZarnelMethod Value);
  // Empty by default: names, paths or wildcard patterns for the next
  // operation; the operations leave in it what they processed. The setter
  // copies.
  std::vector<std::string>& FilesToProcess();
  const std::vector<std::string>& FilesToProcess() const;
  void SetFilesToProcess(const std::vector<std::string>& Value);
  // DefaultConfirmMessages by default: line 0 the caption of the
  // confirmation, lines 1 to 4 the formats (each %s takes a name) for
  // compress, expand, delete and verify. A line that is missing or formats
  // to nothing asks nothing; a format with another specifier raises
  // EConvertError when it is used. The setter copies.
  std::vector<std::string>& ConfirmMessages();
  const std::vector<std::string>& ConfirmMessages() const;
  void SetConfirmMessages(const std::vector<std::string>& Value);
  // Off by default. On, OnConfirm asks Yes, No or Cancel before each file or
  // entry: No skips it, Cancel ends the operation there (as "*" from
  // OnCheckFile); with OnConfirm unassigned every answer is Cancel.
  bool Confirm() const;
  void SetConfirm(bool Value);
  // Empty by default: the folder in which a rebuilt archive is made (beside
  // the archive when empty, missing, read-only or the archive's own); a
  // separator is appended on assignment.
  const std::string& TempArchivePath() const;
  void SetTempArchivePath(const std::string& Value);
  // Off by default. On, Expand checks the free space of each target's file
  // system first and refuses an entry that does not fit with
  // EZarnelInsufficientDiskSpace "Not enough disk space to expand ".
  bool CheckSpaceBeforeExpand() const;
  void SetCheckSpaceBeforeExpand(bool Value);
  // Empty by default (none): the keyword new entries are scrambled with and
  // scrambled entries are read with. A scrambled entry without it raises
  // EzarnelEncrypted "File is encrypted -- password required", with a wrong
  // one "Invalid password -- cannot decrypt file". Scrambling is no
  // encryption: it hides data from a casual look only.
  const std::string& Password() const;
  void SetPassword(const std::string& Value);
  // Read only, 0 at first: the position (from 0, in archive order) of the
  // entry the running walk of Expand, Verify or Delete is at, -1 before the
  // first; it keeps its last value afterwards. Handlers use it to find the
  // entry's FileInformation record of the last Scan.
  int32_t FileInformationIndex() const;
  // Off by default: entry names never leave TargetPath and ".." is refused.
  // On, absolute names go to that path, ".." and links in the target are
  // followed: dangerous for archives from untrusted sources.
  bool AllowUnsafePaths() const;
  void SetAllowUnsafePaths(bool Value);
  // Off by default: the reader and the operations accept exactly the LHarc and
  // LHA formats of levels 0 and 1 that the component writes. On (the zarnel
  // tool's and Brellin's default): what other LHA tools write is read as well,
  // zero padding after the end marker ends an archive, and a rewrite keeps a
  // self-extractor's program in front of the entries.
  bool ExtendedFormats() const;
  void SetExtendedFormats(bool Value);
  // Off by default: ListMatches compares a name with each item by the MS-DOS
  // rule of NameMatches, folder by folder. On (the zarnel tool's entry
  // selection): each item is a shell-style glob as lhasa's users write them:
  // '*' and '?' also stand for '/', '[...]' is a set, case is ignored, '/' and
  // '\' count alike, and an item that names a folder also selects what lies
  // below it. It applies to every ListMatches, so leave it off for Compress,
  // whose lists hold stored names.
  bool ShellPatterns() const;
  void SetShellPatterns(bool Value);
  // How stored names become the names written to disk and shown, with
  // ExtendedFormats on: "" (the default) by the entry's OS id, "raw" the bytes
  // as stored, or a character set iconv knows ("CP437", "SHIFT_JIS", ...).
  // Without ExtendedFormats names are used as stored. With ExtendedFormats and
  // a character set, Compress writes the stored names (UTF-8, as Linux names
  // files) and link targets in it; a file whose name the set cannot represent
  // raises EZarnelInvalidHeader "Name cannot be written in " + set + ": " +
  // name, or with OnEntryFailed assigned is handed to it and left out.
  const std::string& NameEncoding() const;
  void SetNameEncoding(const std::string& Value);
  // The header level Compress writes with ExtendedFormats on: 0, 1 (the
  // default) or 2 (the default of LHa for UNIX and jLHA). Setting ArchiveType
  // sets it to ArchiveType's ordinal, setting it sets ArchiveType (caLHARC for
  // 0, else caLHA; caLHARC stores names in upper case only without
  // ExtendedFormats); without
  // ExtendedFormats ArchiveType alone decides the level. With ExtendedFormats on, every new entry carries the file's
  // Unix metadata in the form of LHa for UNIX (OS id "U", see UsesUnixHeaderForm): permissions, owner and group
  // (numbers and names), modification time.
  int HeaderLevel() const;
  void SetHeaderLevel(int Value);
  // Off by default: with ExtendedFormats on, an item of FilesToProcess that is
  // a symbolic link becomes a link entry ("name|target", as LHa for UNIX writes
  // it) and a folder becomes a folder entry ("-lhd-", its contents are items of
  // their own). On, a link is stored as what it leads to (its content, or a
  // folder entry), as tar's -h does. Without ExtendedFormats links are always
  // followed and folders are left out.
  bool FollowLinks() const;
  void SetFollowLinks(bool Value);
  // Off by default: expanded entries get their stored permission bits less the
  // umask. On, a process of the superuser restores them as stored, as tar does
  // as root (never set-user-id, set-group-id or sticky); others still get the umask.
  bool SuperuserKeepsModes() const;
  void SetSuperuserKeepsModes(bool Value);
  // How many threads an operation may code on: 0 (the default) one per
  // processor the process may run on (its affinity, as nproc counts), at most MaxThreads (larger values are cut to it).
  // 1 codes every entry on the calling thread and starts no thread at all. Above 1, Compress packs files, and Expand
  // and Verify decode entries, of up to 4 MiB each (EntryAheadLimit; any size when Verify has VerifyWithoutFiles) on up
  // to that many worker threads, started only when the work is large enough to use them (ParallelEntries.h: about 1 MiB
  // of entry data to decode, or 256 KiB of files to pack, per thread), ahead of the calling thread, which still walks
  // the entries in order, runs every event and the confirmation, and writes: the archive, the files, the events,
  // ProcessedFiles and the failures are those of one thread. Larger files are packed on the calling thread, whose -lh1-
  // and -lh5- match finder then uses up to this many threads (0: one per
  // processor, up to 8). The workers and the match finder's threads are one
  // pool of at most this many threads beside the calling one; they end when
  // the operation does.
  int32_t Threads() const;
  void SetThreads(int32_t Value);
  static constexpr int32_t MaxThreads = 64;
  // Off by default: Expand leaves writing its files to the disk to the system,
  // as tar does (safe mode still replaces an existing file only by a complete,
  // checked one, through a rename). On, each expanded file's data, and then
  // its name in its folder, are forced to the disk (fsync) before the next
  // entry begins: slower, but a crash never loses a file Expand has finished.
  bool SyncFiles() const;
  void SetSyncFiles(bool Value);

  // ----- Public members -----------------------------------------------------
  // Names of the entries of the last Scan, in archive order, duplicates kept;
  // line i belongs to FileInformation()[i].
  std::vector<std::string>& FileNames();
  const std::vector<std::string>& FileNames() const;
  std::vector<std::unique_ptr<TZarnelFileInfo>>& FileInformation();
  const std::vector<std::unique_ptr<TZarnelFileInfo>>& FileInformation() const;
  // The record attached to FileNames line I.
  TZarnelFileInfo* FileNameObject(size_t I) const;
  // The names handled by the last Compress (stored names), Expand or Verify
  // (targets) or Delete (entry names); cleared when each of them starts.
  std::vector<std::string>& ProcessedFiles();
  const std::vector<std::string>& ProcessedFiles() const;
  // False by default. Set by the caller (from any thread) to cancel the
  // running operation: the coder sees it when it begins the next entry
  // (EZarnelOperationAborted inside; Expand and Verify end quietly, Compress
  // as for any cancellation). Compress, Expand and Verify reset it when they
  // start.
  std::atomic<bool> AbortRequested{false};
  // 0 at first: milliseconds of the last coder run (one entry).
  int32_t ElapsedTime = 0;
  // 0 at first: the packed size of the last entry Compress wrote, as a
  // whole percentage of its size (100 for an empty file).
  int32_t LastRatio() const;
  // Whether the archive of the last Scan or expansion is a Tovrin archive
  // (read only); false at first.
  bool IsTovrinArchive() const;

  // ----- What an owner may use besides the operations ------------------------
  // Reading an archive entry by entry, as Scan does: OpenArchive (positioned at
  // the archive, behind a self-extractor stub; raises EFOpenError),
  // DetectTovrinArchive, then ReadHeader until it returns false (raises the
  // header reader's exceptions); CodeStream codes one entry's data. For
  // reading entries into memory TZarnelReader (archive/ZarnelReader.h) does
  // all of it, with the CRC check.
  std::unique_ptr<TFileStream> OpenArchive(const std::string& FileName);
  bool ReadHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name);
  bool DetectTovrinArchive(TStream& Stream);
  void SetIsTovrinArchive(bool Value);
  // Coder dispatch with this component's password, abort request and handler:
  // Direction CodeExpand (1) decodes InputSize packed bytes of Source into
  // OutputSize bytes of Dest; CodeCompress (0) packs InputSize bytes and
  // raises EUnableToCompress ("Could not compress data, will store instead")
  // when the packed data would outgrow them. Crc receives the CRC-16 of the
  // unpacked data; the caller compares it. Raises EZarnelBadCRC (the packed
  // data ended early), ELZHBadDecodeTable, EZarnelOperationAborted, and what
  // the streams raise. Returns the bytes written to Dest.
  int64_t CodeStream(TStream& Dest, TStream& Source, bool Encrypted, uint8_t Direction, uint16_t& Crc, uint8_t Method,
                     int64_t OutputSize, int64_t InputSize);
  // The selection rules of the operations: NameMatches tests one name
  // against one pattern (MS-DOS wildcards folder by folder, or the
  // ShellPatterns rule), ListMatches against any item of a list;
  // ExpandWildcard appends the disk files a pattern finds.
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

private:
  class TImpl;  // archive/ZarnelInternals.h
  friend class TZarnelInternals;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zarnel
