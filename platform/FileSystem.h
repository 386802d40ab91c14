// File services of the platform layer: existence, DOS attributes and date-times,
// deleting, renaming, folders, folder listings, temporary names and free space.
// Everything else in the component reaches the file system through these.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/CreatedFiles.h"
#include "platform/DosFields.h"
#include "platform/Streams.h"

namespace zarnel {

// True for an existing ordinary file (not a folder).
bool FileExists(const std::string& Name);
bool DirectoryExists(const std::string& Name);

// The DOS attribute byte of a file or folder, or -1 when there is none:
// read-only when the owner-write bit is clear, hidden for a name beginning
// with '.', folder for directories, archive for regular files.
int FileGetAttr(const std::string& Name);
// Read-only set removes every write bit, clear adds owner write. Other bits are
// not mapped. False when the file cannot be changed.
bool FileSetAttr(const std::string& Name, int Attr);

// Last-write time of an existing ordinary file as a local DOS date-time (date in
// the high 16 bits), or -1 when Name is missing or not an ordinary file.
int32_t FileAge(const std::string& Name);
// Size in bytes of an existing ordinary file, or -1.
int64_t FileSize(const std::string& Name);
// FileAge and FileGetAttr of an existing ordinary file from one look at it;
// false, with nothing set, when Name is missing or not an ordinary file.
bool FileAgeAndAttr(const std::string& Name, int32_t& Age, int& Attr);
// FileGetAttr of the file Name for a file of that st_mode, without looking at
// the file again (its metadata is known already).
int FileAttrOfMode(const std::string& Name, uint32_t Mode);

// Sets the last-write time of an open file; false when the value is not a valid
// date or the system refuses.
bool FileSetDate(TFileStream& Stream, int32_t DosDateTime);
bool FileSetDate(const std::string& Name, int32_t DosDateTime);

// Deletes a file; fails (false) when it is read-only (owner-write bit clear),
// missing, or cannot be removed.
bool DeleteFile(const std::string& Name);
// Renames a file, also across file systems (copy, flush, rename, delete); false
// on failure, in which case From is left in place.
bool RenameFile(const std::string& From, const std::string& To);
bool CreateDir(const std::string& Name);
// Gives To the permission bits of From (a replacement keeps the old file's mode).
bool CopyFileMode(const std::string& From, const std::string& To);
// As RenameFile; on failure Error holds the reason (an errno value).
bool RenameFile(const std::string& From, const std::string& To, int& Error);
// Gives the file To has open the owner and group (where this process may set
// them) and then the permission bits of the file From has open.
bool CopyOwnerAndMode(const TFileStream& From, TFileStream& To);
// The same for the open file descriptor To.
bool CopyOwnerAndMode(const TFileStream& From, int To);

// When the file Stream has open last changed (its contents or its inode), in
// nanoseconds; -1 when that cannot be told. Equal stamps mean the same contents.
int64_t FileChangeStamp(const TFileStream& Stream);

// The file Name names, links followed; false when there is none.
bool FileIdentityOf(const std::string& Name, TFileIdentity& Identity);
// The path of the file a symbolic link leads to (all links resolved), or Name
// itself when it is not a link or the link leads nowhere.
std::string ResolvedPath(const std::string& Name);
// Creates Name, which must not exist (O_CREAT | O_EXCL | O_NOFOLLOW: a link of
// that name counts as taken), open for reading and writing with the permission
// bits Mode (less the umask). nullptr when the name is taken; EFCreateError for
// every other failure.
std::unique_ptr<TFileStream> CreateNewFile(const std::string& Name, unsigned Mode);

// The files this process has created and not yet finished with (temporary
// archives, new archives being written). A registration lasts as long as the
// object; RemoveRegisteredFiles unlinks every registered file and may be called
// from a signal handler.
class TCreatedFileRegistration {
public:
  TCreatedFileRegistration() = default;
  explicit TCreatedFileRegistration(const std::string& Name) { Register(Name); }
  ~TCreatedFileRegistration() { Release(); }
  TCreatedFileRegistration(const TCreatedFileRegistration&) = delete;
  TCreatedFileRegistration& operator=(const TCreatedFileRegistration&) = delete;
  void Register(const std::string& Name);
  // The file is no longer this process's to remove (renamed, deleted, or done).
  void Release();

private:
  int FSlot = -1;
};
// RemoveRegisteredFiles and RemoveRegisteredFilesOnTerminationSignals are in
// platform/CreatedFiles.h.

struct TSearchRec {
  std::string Name;  // the entry's name within the folder
  int Attr = 0;      // DOS attribute byte as FileGetAttr reports it
  int64_t Size = 0;
  int32_t Time = 0;   // local DOS date-time
  bool Link = false;  // the entry is a symbolic link (a recursive search does not follow it)
};
// The entries of a folder (an empty name is the current folder), without "."
// and "..", sorted by name in byte order. An unreadable folder lists nothing.
std::vector<TSearchRec> ListFolder(const std::string& Folder);

// Creates a new empty file LHAxxxx.TMP (four hex digits) in Folder, or in "./"
// when Folder is empty, with O_CREAT | O_EXCL, and returns its path. Raises
// EFCreateError when no name can be had.
std::string MakeTempFileName(const std::string& Folder);

// Free bytes on the file system that holds Path, or its nearest existing
// ancestor (available blocks times fragment size); -1 when it cannot be told.
int64_t DiskFreeSpace(const std::string& Path);

// The process's file mode creation mask, read without changing it (from
// /proc/self/status; where that is missing, set and put back at once, which
// another thread creating a file at that moment could notice).
unsigned ProcessUmask();

// True when the process runs with the superuser's effective user id.
bool RunsAsSuperuser();

// Milliseconds of a steady clock, wrapping at 2^32.
uint32_t GetTickCount();
// Sleep(0) gives the processor to another thread.
void Sleep(unsigned Milliseconds);

}  // namespace zarnel
