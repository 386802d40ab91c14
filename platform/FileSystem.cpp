// File services on POSIX: DOS attributes and date-times, deleting with the
// read-only rule, renaming across file systems, folder listings, temporary
// names and free space.
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/Exceptions.h"
#include "platform/Paths.h"
#include "platform/SafeOpen.h"
#include "platform/Streams.h"

namespace zarnel {

namespace {

// glibc's local-time routines share the time-zone state behind a lock of their
// own that thread checkers cannot see; one lock of ours makes the order visible.
std::mutex TimeZoneLock;

// Builds DOS attributes from the mode and the name. Only the owner's write bit decides read-only,
// and a leading dot means hidden: a regular file ".profile" with mode 0444 gives 0x20 + 0x01 +
// 0x02 = 0x23. Name must come without trailing separators, because its last part is what the dot
// test looks at.
int AttrOf(const std::string& Name, const struct stat& St) {
  int Attr = 0;
  if (S_ISDIR(St.st_mode)) Attr |= faDirectory;
  else if (S_ISREG(St.st_mode)) Attr |= faArchive;
  if (!(St.st_mode & S_IWUSR)) Attr |= faReadOnly;
  std::string File = FilePart(Name, false);
  if (!File.empty() && File[0] == '.' && File != "." && File != "..") Attr |= faHidden;
  return Attr;
}

// A folder path without its trailing separators (but "/" stays "/").
std::string WithoutTrailingSeparators(std::string Path) {
  while (Path.size() > 1 && IsPathSeparator(Path.back())) Path.pop_back();
  return Path;
}

}  // namespace

bool FileExists(const std::string& Name) {
  struct stat St;
  return !Name.empty() && ::stat(Name.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

bool DirectoryExists(const std::string& Name) {
  struct stat St;
  return !Name.empty() && ::stat(Name.c_str(), &St) == 0 && S_ISDIR(St.st_mode);
}

int FileGetAttr(const std::string& Name) {
  struct stat St;
  // stat follows links, so a link reports its target's attributes and a dangling one gives -1.
  if (Name.empty() || ::stat(Name.c_str(), &St) != 0) return -1;
  return AttrOf(WithoutTrailingSeparators(Name), St);
}

bool FileSetAttr(const std::string& Name, int Attr) {
  struct stat St;
  if (Name.empty() || ::stat(Name.c_str(), &St) != 0) return false;
  mode_t Mode = St.st_mode & 07777;
  // Read-only takes write permission from owner, group and others, but clearing it gives write
  // back to the owner alone. Setting and then clearing the bit therefore turns 0664 into 0644. The
  // other attribute bits have no effect here.
  if (Attr & faReadOnly) Mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else Mode |= S_IWUSR;
  return ::chmod(Name.c_str(), Mode) == 0;
}

int32_t DateTimeToDos(std::time_t Time) {
  struct tm Tm;
  {
    std::lock_guard<std::mutex> Guard(TimeZoneLock);
    if (!::localtime_r(&Time, &Tm)) return (1 << 5 | 1) << 16;
  }
  int Year = Tm.tm_year + 1900;
  if (Year < 1980) return (1 << 5 | 1) << 16;  // 1980-01-01 00:00:00
  if (Year > 2107) {
    // The largest value the fields are given: 127 is the top of the 7-bit year, and 29 stands for
    // second 58. The result has its high bit set and so is negative as an int32_t; don't test
    // dates by their sign.
    uint32_t Date = (127u << 9) | (12u << 5) | 31u;
    uint32_t TimeOfDay = (23u << 11) | (59u << 5) | 29u;
    return static_cast<int32_t>(Date << 16 | TimeOfDay);
  }
  // 2024-05-17 13:45:31 packs to 44 << 9 | 5 << 5 | 17 = 0x58B1 and 13 << 11 | 45 << 5 | 15 =
  // 0x6DAF. The odd second is lost: reading it back gives 13:45:30.
  uint32_t Date = static_cast<uint32_t>((Year - 1980) << 9 | (Tm.tm_mon + 1) << 5 | Tm.tm_mday);
  uint32_t TimeOfDay = static_cast<uint32_t>(Tm.tm_hour << 11 | Tm.tm_min << 5 | Tm.tm_sec / 2);
  return static_cast<int32_t>(Date << 16 | TimeOfDay);
}

bool IsValidDosDateTime(int32_t DosDateTime) {
  // Unpacking works on the unsigned value, since years from 2044 on set the sign bit.
  uint32_t V = static_cast<uint32_t>(DosDateTime);
  int Year = static_cast<int>((V >> 25) & 0x7F) + 1980;
  int Month = static_cast<int>((V >> 21) & 0x0F);
  int Day = static_cast<int>((V >> 16) & 0x1F);
  int Hour = static_cast<int>((V >> 11) & 0x1F);
  int Minute = static_cast<int>((V >> 5) & 0x3F);
  // The 5-bit field can hold 30 and 31, which would be seconds 60 and 62; the range test below
  // refuses them.
  int Second = static_cast<int>(V & 0x1F) * 2;
  if (Month < 1 || Month > 12 || Day < 1 || Hour > 23 || Minute > 59 || Second > 59) return false;
  static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The full Gregorian rule matters within the range: 2000 is a leap year, 2100 is not, so
  // 2100-02-29 is refused.
  bool Leap = (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
  return Day <= Days[Month - 1] + (Month == 2 && Leap ? 1 : 0);
}

bool DosToDateTime(int32_t DosDateTime, std::time_t& Time) {
  // mktime would quietly normalise an impossible date, such as April 31 into May 1, so the fields
  // are checked before it sees them.
  if (!IsValidDosDateTime(DosDateTime)) return false;
  uint32_t V = static_cast<uint32_t>(DosDateTime);
  struct tm Tm {};
  Tm.tm_year = static_cast<int>((V >> 25) & 0x7F) + 80;
  Tm.tm_mon = static_cast<int>((V >> 21) & 0x0F) - 1;
  Tm.tm_mday = static_cast<int>((V >> 16) & 0x1F);
  Tm.tm_hour = static_cast<int>((V >> 11) & 0x1F);
  Tm.tm_min = static_cast<int>((V >> 5) & 0x3F);
  Tm.tm_sec = static_cast<int>(V & 0x1F) * 2;
  // -1 lets mktime work out whether daylight saving time applied on that date.
  Tm.tm_isdst = -1;
  std::time_t T;
  {
    std::lock_guard<std::mutex> Guard(TimeZoneLock);
    T = ::mktime(&Tm);
  }
  // -1 would be a moment in 1969, which no DOS date can reach, so here it can only mean failure.
  if (T == static_cast<std::time_t>(-1)) return false;
  Time = T;
  return true;
}

int32_t FileAge(const std::string& Name) {
  struct stat St;
  // -1 cannot be mistaken for a date: with all bits set the month would be 15.
  if (Name.empty() || ::stat(Name.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return -1;
  return DateTimeToDos(St.st_mtime);
}

bool FileAgeAndAttr(const std::string& Name, int32_t& Age, int& Attr) {
  // Both values come from a single stat, so they describe the same moment.
  struct stat St;
  if (Name.empty() || ::stat(Name.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return false;
  Age = DateTimeToDos(St.st_mtime);
  Attr = AttrOf(WithoutTrailingSeparators(Name), St);
  return true;
}

int FileAttrOfMode(const std::string& Name, uint32_t Mode) {
  // Only the mode is filled in because AttrOf reads nothing else; the file system is not touched.
  struct stat St {};
  St.st_mode = static_cast<mode_t>(Mode);
  return AttrOf(WithoutTrailingSeparators(Name), St);
}

int64_t FileSize(const std::string& Name) {
  struct stat St;
  if (Name.empty() || ::stat(Name.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return -1;
  return St.st_size;
}

namespace {

// Access and modification time from a DOS date-time; false when its fields are
// out of range.
bool TimesOf(int32_t DosDateTime, struct timespec (&Times)[2]) {
  std::time_t T;
  if (!DosToDateTime(DosDateTime, T)) return false;
  // The same time is set for access and modification, with no fraction, since DOS times have none.
  Times[0].tv_sec = T;
  Times[0].tv_nsec = 0;
  Times[1] = Times[0];
  return true;
}

}  // namespace

bool FileSetDate(TFileStream& Stream, int32_t DosDateTime) {
  struct timespec Times[2];
  return TimesOf(DosDateTime, Times) && ::futimens(Stream.Handle(), Times) == 0;
}

bool FileSetDate(const std::string& Name, int32_t DosDateTime) {
  struct timespec Times[2];
  return TimesOf(DosDateTime, Times) && ::utimensat(AT_FDCWD, Name.c_str(), Times, 0) == 0;
}

bool DeleteFile(const std::string& Name) {
  struct stat St;
  // lstat looks at the link itself, so a link is removed rather than its target, and a dangling
  // one can be deleted too.
  if (Name.empty() || ::lstat(Name.c_str(), &St) != 0) return false;
  if (S_ISDIR(St.st_mode)) return false;
  // POSIX asks only for write permission on the folder, so the DOS rule that a read-only file
  // resists deletion has to be enforced here. It applies to regular files only.
  if (S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR)) return false;
  return ::unlink(Name.c_str()) == 0;
}

namespace {

// Copies From to a new file beside To, forces it to disk and renames it over To,
// so that To is at every moment either the old file or the complete new one.
bool CopyAcrossFileSystems(const std::string& From, const std::string& To) {
  int In = ::open(From.c_str(), O_RDONLY | O_CLOEXEC);
  if (In < 0) return false;
  struct stat St;
  if (::fstat(In, &St) != 0) {
    ::close(In);
    return false;
  }
  // The temporary file stands beside To so that the final rename stays within one file system,
  // where it replaces To in one step.
  std::string Pattern = To + ".XXXXXX";
  // mkstemp writes the chosen name over the X's, so it needs a writable, null-terminated buffer.
  std::vector<char> Name(Pattern.begin(), Pattern.end());
  Name.push_back('\0');
  int Out = ::mkstemp(Name.data());
  if (Out < 0) {
    ::close(In);
    return false;
  }
  bool Ok = true;
  std::vector<char> Buffer(1 << 16);
  for (;;) {
    ssize_t N = ::read(In, Buffer.data(), Buffer.size());
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      Ok = N == 0;
      break;
    }
    ssize_t Written = 0;
    // write may take fewer bytes than offered, so the rest is sent again from where it stopped.
    while (Written < N) {
      ssize_t W = ::write(Out, Buffer.data() + Written, static_cast<size_t>(N - Written));
      if (W < 0 && errno == EINTR) continue;
      if (W <= 0) {
        Ok = false;
        break;
      }
      Written += W;
    }
    if (!Ok) break;
  }
  if (Ok) {
    // Owner and group where this process may set them, then the mode (a change
    // of owner may clear the set-id bits).
    if (::fchown(Out, St.st_uid, St.st_gid) != 0 && errno != EPERM) Ok = false;
    if (Ok) Ok = ::fchmod(Out, St.st_mode & 07777) == 0;
  }
  if (Ok) {
    struct timespec Times[2] = {St.st_atim, St.st_mtim};
    ::futimens(Out, Times);
    // The data must reach the disk before the rename; otherwise a crash could leave To naming a
    // file whose contents were never written.
    Ok = ::fsync(Out) == 0;
  }
  ::close(In);
  // Some file systems report a failed write only at close, so this result counts as well.
  if (::close(Out) != 0) Ok = false;
  if (Ok) Ok = ::rename(Name.data(), To.c_str()) == 0;
  if (!Ok) {
    ::unlink(Name.data());
    return false;
  }
  ::unlink(From.c_str());
  return true;
}

}  // namespace

namespace {

// Makes a rename in the folder of Name durable.
void SyncFolderOf(const std::string& Name) {
  // The new name is recorded in the folder, not in the file, so it is the folder that needs the
  // fsync. A failure here is ignored: the rename itself has already taken place.
  std::string Folder = FolderPart(Name, false);
  int Fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd >= 0) {
    ::fsync(Fd);
    ::close(Fd);
  }
}

}  // namespace

bool RenameFile(const std::string& From, const std::string& To) {
  int Error = 0;
  return RenameFile(From, To, Error);
}

bool RenameFile(const std::string& From, const std::string& To, int& Error) {
  if (From.empty() || To.empty()) {
    // No system call has run at this point, so the error number is supplied by hand.
    Error = ENOENT;
    return false;
  }
  if (::rename(From.c_str(), To.c_str()) != 0) {
    Error = errno;
    // EXDEV means the two paths lie on different file systems, the one case where copying can
    // help. Any other error goes straight back to the caller.
    if (Error != EXDEV) return false;
    if (!CopyAcrossFileSystems(From, To)) {
      Error = errno != 0 ? errno : EIO;
      return false;
    }
  }
  SyncFolderOf(To);
  return true;
}

bool CopyOwnerAndMode(const TFileStream& From, TFileStream& To) {
  return CopyOwnerAndMode(From, To.Handle());
}

bool CopyOwnerAndMode(const TFileStream& From, int To) {
  struct stat St;
  if (::fstat(From.Handle(), &St) != 0) return false;
  if (::fchown(To, St.st_uid, St.st_gid) != 0) {
    // Only root may give a file away; a group of one's own may still be set.
    // What cannot be set stays this process's.
    const int Ignored = ::fchown(To, static_cast<uid_t>(-1), St.st_gid);
    (void)Ignored;
  }
  // The mode comes last because a change of owner may clear the set-id bits.
  return ::fchmod(To, St.st_mode & 07777) == 0;
}

int64_t FileChangeStamp(const TFileStream& Stream) {
  struct stat St;
  if (::fstat(Stream.Handle(), &St) != 0) return -1;
  // The change time in nanoseconds, rather than the modification time: futimens can put the latter
  // back to an old value, but the kernel moves the change time on at each such call.
  return static_cast<int64_t>(St.st_ctim.tv_sec) * 1000000000 + St.st_ctim.tv_nsec;
}

bool FileIdentityOf(const std::string& Name, TFileIdentity& Identity) {
  struct stat St;
  // stat follows links, so a link and its target give the same identity, as do two hard links to
  // one file.
  if (Name.empty() || ::stat(Name.c_str(), &St) != 0) return false;
  Identity = {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
  return true;
}

std::string ResolvedPath(const std::string& Name) {
  struct stat St;
  // Only a link in the last part of the path triggers resolving; a plain file in a linked folder
  // keeps its name as given. A dangling link makes realpath fail, and the name is returned
  // unchanged as well.
  if (Name.empty() || ::lstat(Name.c_str(), &St) != 0 || !S_ISLNK(St.st_mode)) return Name;
  char Buffer[PATH_MAX];
  if (::realpath(Name.c_str(), Buffer) == nullptr) return Name;
  return Buffer;
}

std::unique_ptr<TFileStream> CreateNewFile(const std::string& Name, unsigned Mode) {
  // O_EXCL makes the test for an existing name and the creation one step, so no other process can
  // slip a file or link in between. The umask still applies to Mode.
  int Fd = ::open(Name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_RDWR | O_CLOEXEC, static_cast<mode_t>(Mode));
  if (Fd < 0) {
    const int Error = errno;
    // A taken name is reported as null rather than by an exception, so the caller can decide what
    // to do next; other errors throw.
    if (Error == EEXIST) return nullptr;
    EFCreateError Failure("Cannot create file \"" + Name + "\". " + std::strerror(Error));
    Failure.SetSystemError(Error);
    throw Failure;
  }
  return std::make_unique<TFileStream>(Name, TOwnedHandle{Fd});
}

// ---------------------------------------------------------------------------
// The registry of created files: fixed slots, so that a signal handler can walk
// it without taking a lock or touching the heap. A slot is filled (state
// Filling) before it is published (state Ready); the handler reads Ready slots
// only.

namespace {

constexpr int RegistrySlots = 16;
enum : int { SlotFree, SlotFilling, SlotReady };

// Path may be read only while State is SlotReady. In any other state it may be half written or
// left over from an earlier file.
struct TRegistrySlot {
  std::atomic<int> State{SlotFree};
  char Path[PATH_MAX];
};

TRegistrySlot Registry[RegistrySlots];

extern "C" void RemoveFilesAndReraise(int Signal) {
  // After the files are gone, the default action is restored and the signal raised again, so the
  // parent process sees a death by that signal and not an ordinary exit.
  RemoveRegisteredFiles();
  ::signal(Signal, SIG_DFL);
  ::raise(Signal);
}

}  // namespace

void TCreatedFileRegistration::Register(const std::string& Name) {
  // One registration holds at most one slot, so the former one is given up before another is
  // taken.
  Release();
  // Path needs room for the terminating null, so PATH_MAX - 1 characters is the longest name
  // accepted.
  if (Name.empty() || Name.size() >= PATH_MAX) return;
  for (int I = 0; I < RegistrySlots; ++I) {
    // A failed exchange overwrites Expected with the state it found, so it must be set afresh for
    // each slot.
    int Expected = SlotFree;
    if (!Registry[I].State.compare_exchange_strong(Expected, SlotFilling)) continue;
    std::memcpy(Registry[I].Path, Name.c_str(), Name.size() + 1);
    // Publishing comes after the copy: whoever sees SlotReady also sees the complete path.
    Registry[I].State.store(SlotReady);
    FSlot = I;
    return;
  }
  // More files at once than slots: this one is not removed on a signal.
}

void TCreatedFileRegistration::Release() {
  if (FSlot < 0) return;
  // Frees the slot without touching the file, which from now on survives a signal.
  Registry[FSlot].State.store(SlotFree);
  FSlot = -1;
}

void RemoveRegisteredFiles() {
  for (TRegistrySlot& Slot : Registry) {
    int Expected = SlotReady;
    // The exchange claims the slot, so two calls at once cannot both unlink the same path. The
    // slot then stays in SlotFilling, closed to new names, until its owner calls Release.
    if (Slot.State.compare_exchange_strong(Expected, SlotFilling)) ::unlink(Slot.Path);
  }
}

void RemoveRegisteredFilesOnTerminationSignals() {
  struct sigaction Action {};
  Action.sa_handler = RemoveFilesAndReraise;
  sigemptyset(&Action.sa_mask);
  // SA_RESETHAND puts the default action back as the handler is entered, so it runs at most once
  // per signal.
  Action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(Signal, &Action, nullptr);
}

bool CreateDir(const std::string& Name) {
  return !Name.empty() && ::mkdir(Name.c_str(), 0777) == 0;
}

bool CopyFileMode(const std::string& From, const std::string& To) {
  struct stat St;
  if (::stat(From.c_str(), &St) != 0) return false;
  return ::chmod(To.c_str(), St.st_mode & 07777) == 0;
}

std::vector<TSearchRec> ListFolder(const std::string& Folder) {
  std::vector<TSearchRec> Result;
  std::string Dir = Folder.empty() ? std::string(".") : Folder;
  DIR* D = ::opendir(Dir.c_str());
  // A folder that cannot be opened gives the same empty list as an empty one.
  if (!D) return Result;
  std::string Prefix = WithTrailingSeparator(Dir);
  while (struct dirent* E = ::readdir(D)) {
    std::string Name = E->d_name;
    if (Name == "." || Name == "..") continue;
    std::string Path = Prefix + Name;
    struct stat St;
    struct stat LinkSt;
    bool IsLink = ::lstat(Path.c_str(), &LinkSt) == 0 && S_ISLNK(LinkSt.st_mode);
    // A link is described by its target, with Link set to tell it apart. A dangling link falls
    // back to its own data, and an entry deleted since readdir is skipped.
    if (::stat(Path.c_str(), &St) != 0 && ::lstat(Path.c_str(), &St) != 0) continue;
    TSearchRec Rec;
    Rec.Link = IsLink;
    Rec.Name = Name;
    Rec.Attr = AttrOf(Name, St);
    Rec.Size = St.st_size;
    Rec.Time = DateTimeToDos(St.st_mtime);
    Result.push_back(std::move(Rec));
  }
  ::closedir(D);
  // readdir returns names in no fixed order; sorting by bytes makes the listing repeatable and
  // independent of the locale.
  std::sort(Result.begin(), Result.end(), [](const TSearchRec& A, const TSearchRec& B) { return A.Name < B.Name; });
  return Result;
}

std::string MakeTempFileName(const std::string& Folder) {
  std::string Dir = Folder.empty() ? std::string("./") : WithTrailingSeparator(Folder);
  int Error = 0;
  TFileHandle Parent(::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (Parent) {
    // The name rule and its retries are MakeTempFileAt's.
    std::string Name;
    TFileHandle File(MakeTempFileAt(Parent.Get(), Name, Error));
    if (File) return Dir + Name;
  } else {
    // Saved at once, because building the message below may change errno.
    Error = errno;
  }
  EFCreateError Failure("Cannot create file \"" + Dir + "LHAxxxx.TMP\". " + std::strerror(Error));
  Failure.SetSystemError(Error);
  throw Failure;
}

int64_t DiskFreeSpace(const std::string& Path) {
  std::string P = Path.empty() ? std::string(".") : Path;
  for (int Depth = 0; Depth < 4096; ++Depth) {
    struct statvfs Vfs;
    // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000.
    if (::statvfs(P.c_str(), &Vfs) == 0) return static_cast<int64_t>(Vfs.f_bavail) * static_cast<int64_t>(Vfs.f_frsize);
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    // Try the nearest existing ancestor.
    std::string Trimmed = WithoutTrailingSeparators(P);
    std::string Parent = FolderPart(Trimmed, false);
    // The root is its own parent, so the climb ends there.
    if (Parent == Trimmed) return -1;
    P.swap(Parent);
    // A relative name such as "new" has an empty folder part, which stands for the current folder.
    if (P.empty()) P.push_back('.');
  }
  return -1;
}

uint32_t GetTickCount() {
  auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  // The count wraps after about 49.7 days, but unsigned subtraction still gives the right
  // interval: from 4294967290 to 10 is 16 ms.
  return static_cast<uint32_t>(Ms.count());
}

void Sleep(unsigned Milliseconds) {
  // Zero gives up the rest of the time slice without a timed wait.
  if (Milliseconds == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

unsigned ProcessUmask() {
  // Reading the mask from /proc leaves it unchanged, which matters when other threads are creating
  // files.
  if (std::FILE* Status = std::fopen("/proc/self/status", "re")) {
    char Line[256];
    unsigned Mask = 0;
    bool Found = false;
    while (!Found && std::fgets(Line, sizeof Line, Status)) Found = std::sscanf(Line, "Umask: %o", &Mask) == 1;
    std::fclose(Status);
    if (Found) return Mask & 0777;
  }
  // umask can only be read by setting it, so without the /proc line it is 022 for a moment and
  // then put back.
  const mode_t Mask = ::umask(022);
  ::umask(Mask);
  return static_cast<unsigned>(Mask) & 0777;
}

bool RunsAsSuperuser() {
  // The effective user counts, since that is the one the kernel checks permissions against.
  return ::geteuid() == 0;
}

}  // namespace zarnel
