// Folder walks and file opening relative to folder descriptors (openat and
// friends), with symbolic links refused or followed as the caller says.
#include "platform/SafeOpen.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <random>

namespace zarnel {

static_assert(MaxPathLength == PATH_MAX && MaxNameLength == NAME_MAX);

namespace {

constexpr mode_t NewFolderMode = 0777;  // less the umask, as mkdir does
constexpr mode_t NewFileMode = 0666;

int NoFollowFlag(TLinkRule Rule) {
  return Rule == TLinkRule::Refuse ? O_NOFOLLOW : 0;
}
int StatFlag(TLinkRule Rule) {
  return Rule == TLinkRule::Refuse ? AT_SYMLINK_NOFOLLOW : 0;
}

int Failure(int& Error, int Code) {
  Error = Code;
  return -1;
}

// Locks an open file without waiting; a lock held elsewhere reads as EBUSY.
bool LockNow(int Fd, int Lock, int& Error) {
  if (::flock(Fd, Lock | LOCK_NB) == 0) return true;
  Error = errno == EWOULDBLOCK ? EBUSY : errno;
  return false;
}

// Opens the folder Part in Parent into Child; makes Part first when it is
// missing and Create is set.
TFolderWalk OpenStep(int Parent, const std::string& Part, TLinkRule Rule, bool Create, TFileHandle& Child, int& Error) {
  const int Flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | NoFollowFlag(Rule);
  for (int Try = 0; Try < 2; ++Try) {
    const int Fd = ::openat(Parent, Part.c_str(), Flags);
    if (Fd >= 0) {
      Child.Reset(Fd);
      return TFolderWalk::Opened;
    }
    const int Why = errno;
    // O_NOFOLLOW reports a link as ELOOP or, with O_DIRECTORY, as ENOTDIR;
    // asking the folder tells the cases apart.
    if (Rule == TLinkRule::Refuse && EntryKindAt(Parent, Part) == TEntryKind::Link) return TFolderWalk::LinkMet;
    if (Why != ENOENT || !Create || Try == 1) {
      Error = Why;
      return TFolderWalk::Failed;
    }
    // Another process may make it at the same moment; the second open sees it.
    if (::mkdirat(Parent, Part.c_str(), NewFolderMode) != 0 && errno != EEXIST) {
      Error = errno;
      return TFolderWalk::Failed;
    }
  }
  return TFolderWalk::Failed;
}

// Moves Dir one folder down, into Part.
TFolderWalk StepInto(TFileHandle& Dir, const std::string& Part, TLinkRule Rule, bool Create, int& Error) {
  TFileHandle Child;
  const TFolderWalk Step = OpenStep(Dir.Get(), Part, Rule, Create, Child, Error);
  if (Step == TFolderWalk::Opened) Dir = std::move(Child);
  return Step;
}

// Sets Part to the next component of Path from Start on ('/' between them),
// passing over empty and "." ones; false at the end. One reused buffer: time
// and memory grow with the length of Path, however many folders it names.
bool NextPart(std::string_view Path, size_t& Start, std::string& Part) {
  while (Start < Path.size()) {
    size_t End = Path.find('/', Start);
    if (End == std::string_view::npos) End = Path.size();
    Part.assign(Path.substr(Start, End - Start));
    Start = End + 1;
    if (!Part.empty() && Part != ".") return true;
  }
  return false;
}

// Whether St names the folder Id stands for.
bool SameFolder(const struct stat& St, uint64_t Dev, uint64_t Ino) {
  return S_ISDIR(St.st_mode) && St.st_dev == Dev && St.st_ino == Ino;
}

}  // namespace

void TFileHandle::Reset(int Fd) {
  if (FFd >= 0) ::close(FFd);
  FFd = Fd;
}

TFolderWalk OpenFolderBelow(const std::string& Base, std::string_view Below, TLinkRule Rule, bool Create,
                            TFileHandle& Folder, int& Error) {
  Error = 0;
  TFileHandle Dir(::open(Base.empty() ? "." : Base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!Dir) {
    Error = errno;
    return TFolderWalk::Failed;
  }
  std::string Part;
  size_t Start = 0;
  while (NextPart(Below, Start, Part)) {
    if (Rule == TLinkRule::Refuse && Part == "..") return TFolderWalk::LinkMet;
    const TFolderWalk Step = StepInto(Dir, Part, Rule, Create, Error);
    if (Step != TFolderWalk::Opened) return Step;
  }
  Folder = std::move(Dir);
  return TFolderWalk::Opened;
}

TFolderWalk TFolderWalker::Open(const std::string& Base, std::string_view Below, TLinkRule Rule, bool Create,
                                int& Folder, int& Error) {
  Error = 0;
  FFollowed.Reset();
  if (Rule != TLinkRule::Refuse) {
    Clear();
    const TFolderWalk Walk = OpenFolderBelow(Base, Below, Rule, Create, FFollowed, Error);
    Folder = FFollowed.Get();
    return Walk;
  }
  // The base, links followed, as the owner gave it: still the folder held?
  const char* BaseName = Base.empty() ? "." : Base.c_str();
  struct stat St;
  if (::stat(BaseName, &St) != 0) {
    Clear();
    Error = errno;
    return TFolderWalk::Failed;
  }
  if (!FBaseFolder || Base != FBase || !SameFolder(St, FBaseDev, FBaseIno)) {
    Clear();
    FBaseFolder.Reset(::open(BaseName, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!FBaseFolder || ::fstat(FBaseFolder.Get(), &St) != 0) {
      Error = errno;
      Clear();
      return TFolderWalk::Failed;
    }
    FBase = Base;
    FBaseDev = St.st_dev;
    FBaseIno = St.st_ino;
  }
  // Each folder below: one the last walk passed through is taken again while
  // its name still holds it (not a link, not another folder); the rest are
  // opened as OpenFolderBelow opens them.
  size_t Depth = 0;
  std::string Part;
  size_t Start = 0;
  while (NextPart(Below, Start, Part)) {
    const int Parent = Depth == 0 ? FBaseFolder.Get() : FSteps[Depth - 1].Folder.Get();
    if (Part == "..") {
      FSteps.resize(Depth);
      return TFolderWalk::LinkMet;
    }
    if (Depth < FSteps.size() && FSteps[Depth].Name == Part &&
        ::fstatat(Parent, Part.c_str(), &St, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFolder(St, FSteps[Depth].Dev, FSteps[Depth].Ino)) {
      ++Depth;
      continue;
    }
    FSteps.resize(Depth);
    TStep Step;
    const TFolderWalk Walk = OpenStep(Parent, Part, Rule, Create, Step.Folder, Error);
    if (Walk != TFolderWalk::Opened) return Walk;
    if (::fstat(Step.Folder.Get(), &St) != 0) {
      Error = errno;
      return TFolderWalk::Failed;
    }
    Step.Name = Part;
    Step.Dev = St.st_dev;
    Step.Ino = St.st_ino;
    FSteps.push_back(std::move(Step));
    ++Depth;
  }
  FSteps.resize(Depth);
  Folder = Depth == 0 ? FBaseFolder.Get() : FSteps[Depth - 1].Folder.Get();
  return TFolderWalk::Opened;
}

void TFolderWalker::Clear() {
  FSteps.clear();
  FBaseFolder.Reset();
  FBase.clear();
}

void MakeFolderChain(std::string_view Path) {
  if (Path.empty()) return;
  TFileHandle Folder;
  int Error = 0;
  const std::string Root = Path.front() == '/' ? "/" : "";
  OpenFolderBelow(Root, Path, TLinkRule::Follow, true, Folder, Error);
}

TEntryKind EntryKindAt(int Folder, const std::string& Name) {
  struct stat St;
  if (::fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0) return TEntryKind::Missing;
  if (S_ISLNK(St.st_mode)) return TEntryKind::Link;
  if (S_ISREG(St.st_mode)) return TEntryKind::File;
  if (S_ISDIR(St.st_mode)) return TEntryKind::Folder;
  return TEntryKind::Other;
}

int CreateFileAt(int Folder, const std::string& Name, TLinkRule Rule, int& Error) {
  int Flags = O_RDWR | O_CREAT | O_CLOEXEC | NoFollowFlag(Rule);
  struct stat St;
  if (::fstatat(Folder, Name.c_str(), &St, StatFlag(Rule)) == 0) {
    if (S_ISLNK(St.st_mode)) {
      // The link itself is replaced; whatever it points to stays as it is. A
      // link put back in between makes the exclusive create fail.
      if (::unlinkat(Folder, Name.c_str(), 0) != 0 && errno != ENOENT) return Failure(Error, errno);
      Flags |= O_EXCL;
    } else if (S_ISDIR(St.st_mode)) {
      return Failure(Error, EISDIR);
    } else if (!S_ISREG(St.st_mode)) {
      return Failure(Error, EEXIST);
    } else if (!(St.st_mode & S_IWUSR)) {
      return Failure(Error, EACCES);  // the read-only attribute binds everyone
    }
  }
  TFileHandle Fd(::openat(Folder, Name.c_str(), Flags, NewFileMode));
  if (!Fd) return Failure(Error, errno);
  if (::fstat(Fd.Get(), &St) != 0) return Failure(Error, errno);
  if (!S_ISREG(St.st_mode)) return Failure(Error, S_ISDIR(St.st_mode) ? EISDIR : EEXIST);
  if (!LockNow(Fd.Get(), LOCK_SH, Error)) return -1;
  // Emptying comes after the lock, so that a file another opener holds is never cut.
  if (::ftruncate(Fd.Get(), 0) != 0) return Failure(Error, errno);
  return Fd.Release();
}

int OpenFileForWritingAt(int Folder, const std::string& Name, TLinkRule Rule, int& Error) {
  struct stat St;
  if (::fstatat(Folder, Name.c_str(), &St, StatFlag(Rule)) != 0) return Failure(Error, errno);
  if (S_ISLNK(St.st_mode)) return Failure(Error, ELOOP);
  if (S_ISDIR(St.st_mode)) return Failure(Error, EISDIR);
  if (S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR)) return Failure(Error, EACCES);
  TFileHandle Fd(::openat(Folder, Name.c_str(), O_RDWR | O_CLOEXEC | NoFollowFlag(Rule)));
  if (!Fd) return Failure(Error, errno);
  if (!LockNow(Fd.Get(), LOCK_EX, Error)) return -1;
  return Fd.Release();
}

int CreateNewFileAt(int Folder, const std::string& Name, int& Error) {
  return CreateNewFileAt(Folder, Name, NewFileMode, Error);
}

int CreateNewFileAt(int Folder, const std::string& Name, unsigned Mode, int& Error) {
  // O_EXCL never follows a link: whatever stands under the name, a link
  // planted there too, makes the open fail (EEXIST) rather than be written.
  TFileHandle Fd(::openat(Folder, Name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(Mode & 0777)));
  if (!Fd) return Failure(Error, errno);
  if (!LockNow(Fd.Get(), LOCK_SH, Error)) {
    ::unlinkat(Folder, Name.c_str(), 0);
    return -1;
  }
  return Fd.Release();
}

int MakeTempFileAt(int Folder, std::string& Name, int& Error) {
  thread_local std::mt19937 Gen(std::random_device{}());
  Error = EEXIST;
  for (int Try = 0; Try < 4096; ++Try) {
    char Candidate[16];
    std::snprintf(Candidate, sizeof Candidate, "LHA%04X.TMP", static_cast<unsigned>(Gen() & 0xFFFF));
    const int Fd = CreateNewFileAt(Folder, Candidate, Error);
    if (Fd < 0) {
      if (Error == EEXIST) continue;
      return -1;
    }
    Name = Candidate;
    return Fd;
  }
  return -1;
}

bool RenameAt(int Folder, const std::string& From, const std::string& To, int& Error) {
  if (::renameat(Folder, From.c_str(), Folder, To.c_str()) == 0) return true;
  Error = errno;
  return false;
}

bool SyncFolder(int Folder) {
  return ::fsync(Folder) == 0;
}

bool IsFileAt(int Folder, const std::string& Name, int Fd) {
  struct stat Named, Open;
  return ::fstatat(Folder, Name.c_str(), &Named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(Fd, &Open) == 0 &&
         Named.st_dev == Open.st_dev && Named.st_ino == Open.st_ino;
}

bool DeleteAt(int Folder, const std::string& Name) {
  return ::unlinkat(Folder, Name.c_str(), 0) == 0;
}

int FileModeAt(int Folder, const std::string& Name) {
  struct stat St;
  if (::fstatat(Folder, Name.c_str(), &St, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(St.st_mode)) return -1;
  return static_cast<int>(St.st_mode & 07777);
}

bool SetHandleMode(int Fd, int Mode) {
  return ::fchmod(Fd, static_cast<mode_t>(Mode) & 07777) == 0;
}

bool HandleSetAttr(int Fd, int Attr) {
  struct stat St;
  if (::fstat(Fd, &St) != 0) return false;
  mode_t Mode = St.st_mode & 07777;
  if (Attr & 0x01) Mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else Mode |= S_IWUSR;
  return ::fchmod(Fd, Mode) == 0;
}

TFolderWalk MakeFolderAt(int Parent, const std::string& Name, TLinkRule Rule, TFileHandle& Folder, int& Error) {
  Error = 0;
  if (Name.empty() || Name == "." || Name == "..") {
    Error = EINVAL;
    return TFolderWalk::Failed;
  }
  TFileHandle Dir(::dup(Parent));
  if (!Dir) {
    Error = errno;
    return TFolderWalk::Failed;
  }
  const TFolderWalk Step = StepInto(Dir, Name, Rule, true, Error);
  if (Step == TFolderWalk::Opened) Folder = std::move(Dir);
  return Step;
}

bool MakeLinkAt(int Folder, const std::string& Name, const std::string& Target, int& Error) {
  Error = 0;
  switch (EntryKindAt(Folder, Name)) {
    case TEntryKind::Missing: break;
    case TEntryKind::File:
    case TEntryKind::Link:
      // The entry itself goes; what a link pointed to stays as it is.
      if (::unlinkat(Folder, Name.c_str(), 0) != 0 && errno != ENOENT) Error = errno;
      break;
    case TEntryKind::Folder: Error = EISDIR; break;
    case TEntryKind::Other: Error = EEXIST; break;
  }
  // Something put back in between makes symlinkat fail (EEXIST), never followed.
  if (Error == 0 && ::symlinkat(Target.c_str(), Folder, Name.c_str()) != 0) Error = errno;
  return Error == 0;
}

bool LinkTargetAt(int Folder, const std::string& Path, std::string& Target) {
  char Buffer[MaxPathLength];
  const ssize_t N = ::readlinkat(Folder, Path.c_str(), Buffer, sizeof Buffer);
  if (N < 0) return false;
  // A target as long as the buffer may be cut short: it leads nowhere known.
  if (static_cast<size_t>(N) >= sizeof Buffer) Target.clear();
  else Target.assign(Buffer, static_cast<size_t>(N));
  return true;
}

namespace {

void TimesOfSeconds(int64_t Seconds, struct timespec (&Times)[2]) {
  Times[0].tv_sec = static_cast<time_t>(Seconds);
  Times[0].tv_nsec = 0;
  Times[1] = Times[0];
}

}  // namespace

bool SetHandleTime(int Fd, int64_t Seconds) {
  struct timespec Times[2];
  TimesOfSeconds(Seconds, Times);
  return ::futimens(Fd, Times) == 0;
}

bool SetTimeAt(int Folder, const std::string& Name, int64_t Seconds) {
  struct timespec Times[2];
  TimesOfSeconds(Seconds, Times);
  return ::utimensat(Folder, Name.c_str(), Times, AT_SYMLINK_NOFOLLOW) == 0;
}

}  // namespace zarnel
