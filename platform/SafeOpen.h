// Opening folders and files relative to an open folder descriptor, one path
// component at a time, so that expanded files never reach the disk through a
// symbolic link: not through a folder link met on the way, and not through a
// link that stands where the file goes. A link swapped in after a folder was
// opened cannot redirect later writes, since they all go through the folder's
// descriptor. The same walk makes long chains of folders in linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarnel {

// The longest path the system takes, with its closing NUL (PATH_MAX), and the
// longest name of one folder or file (NAME_MAX).
constexpr size_t MaxPathLength = 4096;
constexpr size_t MaxNameLength = 255;

// An open file descriptor that is closed when the object goes.
class TFileHandle {
public:
  TFileHandle() = default;
  explicit TFileHandle(int Fd) : FFd(Fd) {}
  ~TFileHandle() { Reset(); }
  TFileHandle(TFileHandle&& Other) noexcept : FFd(Other.Release()) {}
  TFileHandle& operator=(TFileHandle&& Other) noexcept {
    if (this != &Other) Reset(Other.Release());
    return *this;
  }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;

  int Get() const { return FFd; }
  explicit operator bool() const { return FFd >= 0; }
  // Hands the descriptor over to the caller.
  int Release() {
    const int Fd = FFd;
    FFd = -1;
    return Fd;
  }
  void Reset(int Fd = -1);

private:
  int FFd = -1;
};

// Whether symbolic links on the way are followed (the caller chose the path) or
// refused (the path comes from an archive).
enum class TLinkRule : uint8_t { Follow, Refuse };

// What OpenFolderBelow found.
enum class TFolderWalk : uint8_t {
  Opened,   // Folder holds the innermost folder
  LinkMet,  // a component below Base is a symbolic link, or "..": nothing was made for it
  Failed    // a folder is missing, is not a folder or cannot be opened; Error says why
};

// Opens the folder Base (links followed: the caller chose it; empty means the
// current folder), then each component of Below in turn, relative to the
// folder before it; components are separated by '/', and empty and "."
// components are passed over. With Refuse, a component that is a symbolic link
// (whatever it points to, dangling or not) or ".." ends the walk with LinkMet;
// with Follow, the kernel's rules apply. With Create, missing folders of Below
// are made on the way (Base itself must exist).
TFolderWalk OpenFolderBelow(const std::string& Base, std::string_view Below, TLinkRule Rule, bool Create,
                            TFileHandle& Folder, int& Error);

// Walks as OpenFolderBelow does, for one entry after another, keeping the last
// walk's folders open: a folder the last walk passed through is taken again
// while its name still holds that very folder (one fstatat: not a link, not
// another folder put there), instead of being opened again; the base is taken
// again while Base still names the folder held. Folder is the walker's own
// descriptor, valid until the next walk. With Follow nothing is kept.
class TFolderWalker {
public:
  TFolderWalker() = default;
  ~TFolderWalker() = default;
  TFolderWalker(const TFolderWalker&) = delete;
  TFolderWalker& operator=(const TFolderWalker&) = delete;
  TFolderWalk Open(const std::string& Base, std::string_view Below, TLinkRule Rule, bool Create, int& Folder,
                   int& Error);

private:
  struct TStep {
    std::string Name;
    TFileHandle Folder;
    uint64_t Dev = 0, Ino = 0;
  };
  void Clear();
  std::string FBase;
  TFileHandle FBaseFolder;
  uint64_t FBaseDev = 0, FBaseIno = 0;
  std::vector<TStep> FSteps;  // the folders below the base, outermost first
  TFileHandle FFollowed;      // the folder of the last walk with Follow
};

// Makes every missing folder of Path, outermost first, each relative to the one
// before it (links followed). Stops silently at the first folder that cannot be
// made or opened.
void MakeFolderChain(std::string_view Path);

// What stands under a name in a folder, without following a link.
enum class TEntryKind : uint8_t { Missing, File, Link, Folder, Other };
TEntryKind EntryKindAt(int Folder, const std::string& Name);

// Creates the file Name in Folder, or empties an existing one, for reading and
// writing, takes a shared lock (others may read it while it is written, nobody
// who locks may write), and returns its descriptor, or -1 with Error set.
// With Refuse, a symbolic link of that name is removed and a new file made in
// its place, never written through. A file without the owner-write bit is not
// emptied (EACCES), root included; a folder (EISDIR) or a device or pipe
// (EEXIST) is not opened.
int CreateFileAt(int Folder, const std::string& Name, TLinkRule Rule, int& Error);

// Opens the existing file Name in Folder for reading and writing with an
// exclusive lock, as a probe that it can be written; -1 with Error set when it
// cannot (owner-write bit clear: EACCES; locked by another: EBUSY). With
// Refuse, a link of that name is not opened (ELOOP).
int OpenFileForWritingAt(int Folder, const std::string& Name, TLinkRule Rule, int& Error);

// Creates the new empty file Name in Folder with O_CREAT | O_EXCL |
// O_NOFOLLOW, locked for shared reading, and returns its descriptor; -1 with
// Error set when it cannot, EEXIST when anything (a link too) has that name.
int CreateNewFileAt(int Folder, const std::string& Name, int& Error);
// The same with the permission bits Mode (less the umask) instead of 0666: a
// file that is to end with them is never open to more readers meanwhile, and
// needs no fchmod when finished. The descriptor may write whatever Mode says.
int CreateNewFileAt(int Folder, const std::string& Name, unsigned Mode, int& Error);

// Creates a new empty file LHAxxxx.TMP (four hex digits, retried on a
// collision) in Folder as CreateNewFileAt does, sets Name to its name and
// returns its descriptor; -1 with Error set when no name can be had.
int MakeTempFileAt(int Folder, std::string& Name, int& Error);

// Renames From to To within Folder; an existing To (a file or a link, which is
// replaced itself, not followed) goes in the same step. False with Error set.
// Nothing is flushed: SyncFolder makes the new name durable.
bool RenameAt(int Folder, const std::string& From, const std::string& To, int& Error);
// Forces the folder's entries (names made, renamed or removed) to the disk.
bool SyncFolder(int Folder);
// True when Name in Folder (not followed) is the file open as Fd.
bool IsFileAt(int Folder, const std::string& Name, int Fd);
// Removes the file or link Name from Folder; false when that fails.
bool DeleteAt(int Folder, const std::string& Name);

// The permission bits of the file Name in Folder (not followed), or -1 when it
// is not an ordinary file.
int FileModeAt(int Folder, const std::string& Name);
// Gives the open file the permission bits Mode.
bool SetHandleMode(int Fd, int Mode);
// Sets the DOS attribute byte on an open file: read-only removes every write
// bit, clear adds owner write; other bits are not mapped.
bool HandleSetAttr(int Fd, int Attr);

// Opens the folder Name in Parent, making it first when it is missing. With
// Refuse, a symbolic link of that name (dangling or not) is neither followed
// nor replaced: LinkMet. Failed with Error set when something else stands
// there (ENOTDIR) or the folder cannot be made or opened.
TFolderWalk MakeFolderAt(int Parent, const std::string& Name, TLinkRule Rule, TFileHandle& Folder, int& Error);

// Puts a symbolic link Name, pointing to Target, into Folder. A file or link
// already of that name is removed first (never followed); a folder is kept
// (EISDIR), as is anything else (EEXIST). False with Error set.
bool MakeLinkAt(int Folder, const std::string& Name, const std::string& Target, int& Error);

// The target of the symbolic link Path (relative to Folder; links in its
// folders are followed) in Target; false when Path is no link or is missing.
bool LinkTargetAt(int Folder, const std::string& Path, std::string& Target);

// Sets the access and modification times of an open file or folder to
// Seconds since 1970-01-01 UTC.
bool SetHandleTime(int Fd, int64_t Seconds);
// The same for Name in Folder; a link is changed itself, not followed.
bool SetTimeAt(int Folder, const std::string& Name, int64_t Seconds);

}  // namespace zarnel
