// The inside of TZarnel: the component's state and the building blocks of its
// operations, behind the FImpl of the installed archive/Zarnel.h. This header
// marks the line: the component's own code, its tests and benchmarks include
// it; embedders, the zarnel tool and Brellin never do (it is not installed).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "platform/Streams.h"

namespace zarnel {

struct TZarnelThreadSafety;  // the codec state of each component (codec/CodecState.h)
class TEntryOutput;          // where Expand and Verify decode one entry to (archive/Expand.cpp)
class TLinkJudge;            // the links an expansion has made or met (archive/LinkJudge.h)
class TDeferredFolders;      // folders whose mode and date wait for the end of an expansion (archive/Expand.cpp)
class TFolderWalker;         // the folders of one entry after another, kept open (platform/SafeOpen.h)
class TPackingAhead;         // entries packed ahead on worker threads (archive/ParallelEntries.h)
class TDecodingAhead;        // entries decoded ahead on worker threads (archive/ParallelEntries.h)

class ZARNEL_INTERNAL TZarnel::TImpl {
public:
  explicit TImpl(TZarnel& Owner);
  ~TImpl();
  TImpl(const TImpl&) = delete;
  TImpl& operator=(const TImpl&) = delete;

  // The component this is the inside of, and its events and public fields
  // under the names the operations use.
  TZarnel& FOwner;
  TZarnelFilenameCheckEvent& OnCheckFile;
  TZarnelAfterProcessedEvent& OnAfterProcessed;
  TZarnelShowProgressEvent& OnShowProgress;
  TZarnelEntryFailedEvent& OnEntryFailed;
  TZarnelOverallProgressEvent& OnOverallProgress;
  TZarnelConfirmEvent& OnConfirm;
  std::atomic<bool>& AbortRequested;
  int32_t& ElapsedTime;

  // ----- The operations (TZarnel's forward to them) ----------------------------
  bool Scan();
  void Compress();
  void Expand();
  void Verify();
  void Delete();

  // ----- Building blocks of the operations -----------------------------------
  // Those under "TZarnel's" are also TZarnel's public routines, which forward
  // to them (archive/Zarnel.h says what they do).
  //
  // Listing.
  // TZarnel's:
  std::unique_ptr<TFileStream> OpenArchive(const std::string& FileName);
  bool ReadHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name);
  bool DetectTovrinArchive(TStream& Stream);
  bool IsArchiveFile(const std::string& Name);
  // TZarnel's, the names an entry shows:
  std::string DiskName(const std::string& StoredName, char OsId) const;
  std::string DiskName(const std::string& StoredName, const TLHAHeader::TExtended& Ext) const;
  std::string EntryText(const std::string& Bytes, const TLHAHeader::TExtended& Ext) const;
  // Internal:
  // Where the archive in Stream begins: behind a self-extractor stub when
  // FileName ends in ".EXE", else 0. With ExtendedFormats, when no header
  // passes its checks there, also behind an MZ stub of a file of any name, or
  // the first place in the first MiB where one reads (self-extractors that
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
  void LearnNameReadings(const std::vector<std::string>& Names, const std::vector<const TLHAHeader::TExtended*>& Exts);
  void LearnNameReadings(TStream& Stream);
  // LearnNameReadings(Stream), unless Stream is the very archive file (same
  // name, file and size) whose names were learned last, as Scan leaves them
  // for the Expand, Verify or Delete that follows it.
  void LearnNameReadingsOf(TStream& Stream);

  // File selection.
  // TZarnel's:
  bool NameMatches(const std::string& Name, const std::string& Pattern) const;
  bool ListMatches(const std::vector<std::string>& List, const std::string& Name) const;
  bool EntryMatches(const std::vector<std::string>& List, const std::string& Name, char OsId) const;
  bool EntryMatches(const std::vector<std::string>& List, const std::string& Name,
                    const TLHAHeader::TExtended& Ext) const;
  void ExpandWildcard(std::vector<std::string>& List, const std::string& Item) const;
  // Internal:
  void FindFiles(std::vector<std::string>& List, const std::string& Folder, const std::string& Pattern) const;
  std::string StoredName(const std::string& Name) const;
  // The stored name of a source path (StorePath and TargetPath rules, then StoredName).
  std::string StoredNameOfSource(const std::string& Src) const;

  // Compress.
  void CompressArchive(const std::string& Archive, std::vector<std::string>& List, TZarnelMethod Method);
  void AddFiles(TStream& Output, std::vector<std::string>& List, TZarnelMethod Method);
  void AddEntry(TStream& Output, TStream& Source, TZarnelMethod Method, TLHAHeader& Header, const std::string& Name);
  int64_t EncodeEntry(TStream& Output, TStream& Source, uint16_t& CRC, TZarnelMethod Method);
  // Writes an entry's header at HeaderPos, its first byte last; while the entry
  // is not Complete that byte is 0. Leaves Output behind the header.
  void WriteHeaderLast(TStream& Output, int64_t HeaderPos, TLHAHeader& Header, uint16_t CRC, const std::string& Name,
                       bool Complete);
  // The level byte Compress writes: HeaderLevel with ExtendedFormats, else ArchiveType's ordinal.
  uint8_t WriteLevel() const;
  // The method Compress writes for a request (a method it cannot write stores).
  TZarnelMethod WrittenMethod(TZarnelMethod Method) const;
  // Raises "Cannot add ... to itself!" when Identity is a file Compress writes to.
  void RefuseOutputFile(const TFileIdentity& Identity) const;

  // Expand and verify.
  // TZarnel's:
  std::string TargetOfEntry(const std::string& Name) const;
  // Coder dispatch with this component's keyword, abort request and progress
  // handler (TZarnel's).
  int64_t CodeStream(TStream& Dest, TStream& Source, bool Encrypted, uint8_t Direction, uint16_t& Crc, uint8_t Method,
                     int64_t OutputSize, int64_t InputSize);
  // Internal:
  void ExpandArchive(const std::string& Archive, std::vector<std::string>* List);
  void DecodeEntry(TStream& Out, TStream& Archive, bool Encrypted, TZarnelMethod Method, uint16_t ExpectedCRC,
                   int64_t OriginalSize, int64_t PackedSize);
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
  bool AddPackedEntry(TPackingAhead* Ahead, size_t Index, TStream& Output, TFileStream& Source, TZarnelMethod Method,
                      TLHAHeader& Header, const std::string& Name);
  std::unique_ptr<TDecodingAhead> DecodeEntriesAhead(const std::string& Archive, TFileStream& Arc,
                                                     const std::vector<std::string>* List);
  // DecodeEntry of the entry FFileInformationIndex, from its decoding ahead
  // when there is one.
  void DecodeEntryAhead(TDecodingAhead* Ahead, TStream& Out, TStream& Archive, bool Encrypted, TZarnelMethod Method,
                        uint16_t ExpectedCRC, int64_t OriginalSize, int64_t PackedSize);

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
  // IsArchiveFile on an open file; the position is left anywhere.
  bool HoldsArchive(TStream& Stream, const std::string& Name);
  // Creates the temporary archive of Archive, private to this process (mode
  // 0600), in Folder (when empty, the folder of the file Archive is or leads
  // to): a file without a name (HasName() false, FileName() is Archive) where
  // the file system makes them; else a new file named as Archive with its
  // extension replaced by ".$$$" (one ".$$$" more when that is Archive
  // itself) or, when that name is taken, another new name beside it, a file
  // already there never opened; then a Folder that another user could write
  // and that is not sticky is refused with EFCreateError "Unsafe temporary
  // folder: " and the folder.
  std::unique_ptr<TFileStream> CreateTempArchive(const std::string& Archive, const std::string& Folder = {});
  // CopyEntries on open streams: Input positioned at the archive's start,
  // Output where the copies go. In compress mode Replace, when given, writes
  // the replacing entry of an entry of List in the replaced one's place.
  void CopyEntries(TStream& Output, TStream& Input, TCopyMode Mode, const std::vector<std::string>& List,
                   const std::function<void(TStream& Output, const std::string& Name)>& Replace = {});
  // The extended order of a rebuild: the entries of the old archive (Input, at
  // its first entry) in their places, each replaced one by its new entry from
  // Added (the new entries from AddedStart on), then the other new entries in
  // the order they were added; Output gets them and the end marker.
  void PlaceNewEntries(TStream& Output, TStream& Input, TStream& Added, int64_t AddedStart,
                       const std::vector<std::string>& List);
  // Puts the finished temporary archive Temp in the place of Archive (the file a
  // link leads to, when it is one), with the owner, group and mode of Locked,
  // the old archive; Temp is removed when that fails. An unnamed Temp is named
  // beside the archive only for the moment before the rename (and copied there
  // first when it lies on another file system); its mode and owner follow.
  void ReplaceArchive(const std::string& Archive, const TFileStream& Locked, TFileStream& Temp);

  // Confirmation.
  void ConfirmFile(const std::string& Name, std::string& NewName, TZarnelProcessMode Mode);

  // A file or entry left out because of a file error with ExceptionOnFileError
  // off (or a Compress source that does not exist): handed to OnEntryFailed
  // when it is assigned, with the entry's or file's name.
  void ReportSkipped(const std::string& Name, Exception& E);
  // The overall progress of the running call (OnOverallProgress): Begin
  // measures the total and reports 0, End reports the total; ProgressHandler
  // is the handler the coder's percentages of an entry of EntrySize source
  // bytes go to (OnShowProgress itself when OnOverallProgress is unassigned).
  void BeginOverallProgress(TZarnelProcessMode Mode);
  void EndOverallProgress();
  // Run between the two; a call that raises reports no end.
  void WithOverallProgress(TZarnelProcessMode Mode, const std::function<void()>& Run);
  const TZarnelShowProgressEvent& ProgressHandler(int64_t EntrySize);
  void OverallStep(int32_t& Percentage);
  // Opens where the entry Name goes (Target, or a temporary file beside it, or
  // nothing when only tested without files); false when a file error skips it.
  bool OpenEntryOutput(const std::string& Name, const std::string& Target, int64_t OriginalSize, TFolderWalker& Folders,
                       TEntryOutput& Output);
  // Restores the entry's date, then removes the tested file or puts the
  // expanded one in the target's place with its attributes (its Unix
  // permissions less Umask, when the header has them).
  void FinishEntry(TEntryOutput& Output, const std::string& Target, const TLHAHeader& Header, unsigned Umask);
  // Makes the folder or symbolic link of a folder or link entry (when tested,
  // only checks it, making nothing); a folder's permissions and date are left
  // to Deferred; a link only when Links admits it. False when a file error
  // skips the entry.
  bool ExpandSpecialEntry(const std::string& Name, const std::string& Target, const TLHAHeader& Header, unsigned Umask,
                          TDeferredFolders& Deferred, TLinkJudge& Links);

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
  bool FSalvage = false;
  bool FKeepDamaged = false;
  std::vector<TZarnelDamage> FDamage;
  // False while Expand decodes an entry whose header has no CRC field.
  bool FCheckEntryCrc = true;
  bool FSuperuserKeepsModes = false;
  int32_t FThreads = 0;
  bool FSyncFiles = false;
  std::vector<std::string> FFileNames;
  std::vector<std::unique_ptr<TZarnelFileInfo>> FFileInformation;
  std::vector<std::string> FProcessedFiles;
  int32_t FLastRatio = 0;
  bool FIsTovrinArchive = false;
  // The overall progress of the running call: the total, the bytes of the
  // entries finished, the size of the entry being coded, the last report.
  struct TOverall {
    bool Active = false;
    int64_t Total = 0;
    int64_t Done = 0;
    int64_t Entry = 0;
    int64_t Reported = 0;
  } FOverall;
  TZarnelShowProgressEvent FProgressHandler;
  // While Expand and Verify walk an archive: the stored name and header
  // offset of the entry at hand (-1 between entries), for ReportSkipped.
  std::string FWalkEntryName;
  int64_t FWalkEntryOffset = -1;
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

// A TZarnel whose building blocks are open to the component's own code (the
// entry reader), its tests and benchmarks.
class TZarnelInternals : public TZarnel {
public:
  TImpl& Impl() { return *FImpl; }
  const TImpl& Impl() const { return *FImpl; }
  using TCopyMode = TImpl::TCopyMode;
  // The building blocks the tests call, as TImpl has them.
  template <class... A>
  decltype(auto) ArchiveStartOf(A&&... Args) {
    return FImpl->ArchiveStartOf(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) ClearFileInformation(A&&... Args) {
    return FImpl->ClearFileInformation(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) ConfirmFile(A&&... Args) {
    return FImpl->ConfirmFile(std::forward<A>(Args)...);
  }
  // (A braced list does not pass through a template.)
  void CopyEntries(const std::string& Target, const std::string& Source, TCopyMode Mode,
                   const std::vector<std::string>& List) {
    FImpl->CopyEntries(Target, Source, Mode, List);
  }
  template <class... A>
  decltype(auto) CreateArchiveFile(A&&... Args) {
    return FImpl->CreateArchiveFile(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) CreatePathDirectories(A&&... Args) {
    return FImpl->CreatePathDirectories(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) DecodeEntry(A&&... Args) {
    return FImpl->DecodeEntry(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) FindFiles(A&&... Args) {
    return FImpl->FindFiles(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) LearnNameReadingsOf(A&&... Args) {
    return FImpl->LearnNameReadingsOf(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) ListArchive(A&&... Args) {
    return FImpl->ListArchive(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) ListHeaders(A&&... Args) {
    return FImpl->ListHeaders(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) OpenArchiveForAppend(A&&... Args) {
    return FImpl->OpenArchiveForAppend(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) ReplaceFile(A&&... Args) {
    return FImpl->ReplaceFile(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) SpaceForFile(A&&... Args) {
    return FImpl->SpaceForFile(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) StoredName(A&&... Args) {
    return FImpl->StoredName(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) StoredNameOfSource(A&&... Args) {
    return FImpl->StoredNameOfSource(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) TempDirUsable(A&&... Args) {
    return FImpl->TempDirUsable(std::forward<A>(Args)...);
  }
  template <class... A>
  decltype(auto) TruncateArchive(A&&... Args) {
    return FImpl->TruncateArchive(std::forward<A>(Args)...);
  }
};

}  // namespace zarnel
