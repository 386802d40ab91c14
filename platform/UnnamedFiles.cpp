// Unnamed files on Linux: O_TMPFILE to make them, linkat to name them.
#include "platform/UnnamedFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/SafeOpen.h"

namespace zarnel {

namespace {

std::atomic<bool> UnnamedFilesAllowed{true};
constexpr mode_t PrivateMode = 0600;
// How many names Candidate may offer before the naming gives up.
constexpr int MaxNameAttempts = 256;

// Opens an unnamed file in the folder open as Folder; -1 with Error set.
int OpenUnnamedAt(int Folder, int& Error) {
  if (!UnnamedFilesAllowed.load()) {
    Error = EOPNOTSUPP;
    return -1;
  }
  const int Fd = ::openat(Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, PrivateMode);
  if (Fd < 0) {
    Error = errno;
    return -1;
  }
  // The umask may have taken bits away, never added any; 0600 is what it is meant to be.
  ::fchmod(Fd, PrivateMode);
  return Fd;
}

// The errors that say the file system (or the kernel) makes no unnamed files.
bool NoUnnamedFiles(int Error) {
  return Error == EOPNOTSUPP || Error == EISDIR || Error == EINVAL;
}

// Gives the open unnamed file Fd the name Name in Folder; never replaces
// anything (EEXIST when the name is taken).
bool LinkUnnamedAt(int Fd, int Folder, const std::string& Name, int& Error) {
  // Without /proc, only a process that may read any folder can link by descriptor.
  if (::linkat(Fd, "", Folder, Name.c_str(), AT_EMPTY_PATH) == 0) return true;
  char Path[64];
  std::snprintf(Path, sizeof Path, "/proc/self/fd/%d", Fd);
  if (::linkat(AT_FDCWD, Path, Folder, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  Error = errno;
  return false;
}

bool CopyAll(int In, int Out, int& Error) {
  std::vector<char> Buffer(1 << 16);
  off_t Offset = 0;
  for (;;) {
    const ssize_t N = ::pread(In, Buffer.data(), Buffer.size(), Offset);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) {
      Error = errno;
      return false;
    }
    if (N == 0) return true;
    ssize_t Written = 0;
    while (Written < N) {
      const ssize_t W = ::write(Out, Buffer.data() + Written, static_cast<size_t>(N - Written));
      if (W < 0 && errno == EINTR) continue;
      if (W <= 0) {
        Error = W < 0 ? errno : EIO;
        return false;
      }
      Written += W;
    }
    Offset += N;
  }
}

}  // namespace

void SetUnnamedFilesAllowed(bool Allowed) {
  UnnamedFilesAllowed.store(Allowed);
}

std::unique_ptr<TFileStream> CreateUnnamedFile(const std::string& Folder, const std::string& ShownName) {
  TFileHandle Dir;
  int Error = 0;
  if (OpenFolderBelow(Folder, {}, TLinkRule::Follow, false, Dir, Error) == TFolderWalk::Opened) {
    const int Fd = OpenUnnamedAt(Dir.Get(), Error);
    if (Fd >= 0) return std::make_unique<TFileStream>(ShownName, TUnnamedHandle{Fd});
    if (NoUnnamedFiles(Error)) return nullptr;
  }
  throw EFCreateError("Cannot create file \"" + ShownName + "\". " + std::strerror(Error));
}

bool FolderIsPrivateOrSticky(const std::string& Folder) {
  struct stat St;
  if (::stat(Folder.empty() ? "." : Folder.c_str(), &St) != 0 || !S_ISDIR(St.st_mode)) return false;
  if (St.st_mode & S_ISVTX) return true;
  const bool OwnedByUs = St.st_uid == ::geteuid() || St.st_uid == 0;
  return OwnedByUs && (St.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int PublishUnnamedFile(TFileStream& File, const std::string& Target, const TNameCandidate& Candidate, int& Error) {
  Error = 0;
  const std::string FolderText = FolderPart(Target, false);
  const std::string TargetName = Target.substr(FolderText.size());
  TFileHandle Folder;
  if (OpenFolderBelow(FolderText, {}, TLinkRule::Follow, false, Folder, Error) != TFolderWalk::Opened) return -1;

  // The file to be named: File itself, or its copy beside Target.
  TFileHandle Copy;
  int Fd = File.Handle();
  std::string Name;
  TCreatedFileRegistration Registration;
  for (int Attempt = 0;; ++Attempt) {
    if (Attempt >= MaxNameAttempts) {
      Error = EEXIST;
      return -1;
    }
    Name = Candidate(Attempt);
    if (LinkUnnamedAt(Fd, Folder.Get(), Name, Error)) break;
    if (Error == EXDEV && !Copy) {
      Copy.Reset(OpenUnnamedAt(Folder.Get(), Error));
      if (!Copy || !CopyAll(File.Handle(), Copy.Get(), Error)) return -1;
      if (::fsync(Copy.Get()) != 0) {
        Error = errno;
        return -1;
      }
      Fd = Copy.Get();
      --Attempt;
      continue;
    }
    if (Error != EEXIST) return -1;
  }
  Registration.Register(FolderText + Name);
  if (::renameat(Folder.Get(), Name.c_str(), Folder.Get(), TargetName.c_str()) != 0) {
    Error = errno;
    // The name was made by this call a moment ago; it goes only while it still
    // is this file.
    struct stat Mine, There;
    if (::fstat(Fd, &Mine) == 0 && ::fstatat(Folder.Get(), Name.c_str(), &There, AT_SYMLINK_NOFOLLOW) == 0 &&
        Mine.st_dev == There.st_dev && Mine.st_ino == There.st_ino)
      ::unlinkat(Folder.Get(), Name.c_str(), 0);
    return -1;
  }
  Registration.Release();
  ::fsync(Folder.Get());
  return Copy ? Copy.Release() : ::dup(File.Handle());
}

}  // namespace zarnel
