// TStream helpers, TFileStream over a POSIX descriptor and TMemoryStream.
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/Exceptions.h"

namespace zarnel {

namespace {

// Also the threshold in TFileStream::Read: a request with this much or more still to deliver goes
// straight into the caller's memory, a smaller one fills the buffer.
constexpr int64_t ReadAheadSize = 32 * 1024;

std::string Reason(int Error) {
  return std::strerror(Error);
}

// Raises E with Text followed by the reason of Error, with Error as its field.
template <class E>
[[noreturn]] void RaiseSystemError(const std::string& Text, int Error) {
  E Failure(Text + Reason(Error));
  Failure.SetSystemError(Error);
  throw Failure;
}

}  // namespace

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // Read stops short only at the end of the data, so any shortfall is an error; the position has
  // then already moved past what was delivered.
  if (Read(Buffer, Count) != Count) throw EReadError("Stream read error");
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  // Count must not be negative, since it sizes the buffer. A Count of 150000 is moved as 65536,
  // 65536 and 18928 bytes; if Source ends early, the chunks written before that stay in this
  // stream.
  std::vector<uint8_t> Buffer(static_cast<size_t>(std::min<int64_t>(Count, 1 << 16)));
  int64_t Left = Count;
  while (Left > 0) {
    int64_t Chunk = std::min<int64_t>(Left, static_cast<int64_t>(Buffer.size()));
    Source.ReadBuffer(Buffer.data(), Chunk);
    Write(Buffer.data(), Chunk);
    Left -= Chunk;
  }
  return Count;
}

bool TFileStream::RenameTo(const std::string& NewName) {
  if (!IsFileNamed(FFileName) || ::rename(FFileName.c_str(), NewName.c_str()) != 0) return false;
  FFileName = NewName;
  return true;
}

// ---------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode, TShareMode Share) : FFileName(FileName) {
  const bool Creating = Mode == TFileMode::fmCreate;
  auto Fail = [&](int Error) -> void {
    std::string Text = (Creating ? "Cannot create file \"" : "Cannot open file \"") + FileName + "\". ";
    if (FHandle >= 0) {
      ::close(FHandle);
      FHandle = -1;
    }
    if (Creating) RaiseSystemError<EFCreateError>(Text, Error);
    RaiseSystemError<EFOpenError>(Text, Error);
  };

  // The read-only attribute binds everyone, root included.
  if (Mode != TFileMode::fmOpenRead) {
    struct stat St;
    if (::stat(FileName.c_str(), &St) == 0 && S_ISREG(St.st_mode) && !(St.st_mode & S_IWUSR)) Fail(EACCES);
  }

  int Flags = O_CLOEXEC;
  switch (Mode) {
    case TFileMode::fmCreate: Flags |= O_RDWR | O_CREAT; break;
    case TFileMode::fmOpenRead: Flags |= O_RDONLY; break;
    case TFileMode::fmOpenReadWrite: Flags |= O_RDWR; break;
  }
  FHandle = ::open(FileName.c_str(), Flags, 0666);
  if (FHandle < 0) Fail(errno);

  struct stat St;
  if (::fstat(FHandle, &St) != 0) Fail(errno);
  if (S_ISDIR(St.st_mode)) Fail(EISDIR);
  RememberIdentity(static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino));

  int Lock = Share == TShareMode::fmShareExclusive ? LOCK_EX : Share == TShareMode::fmShareDenyWrite ? LOCK_SH : 0;
  if (Lock != 0 && ::flock(FHandle, Lock | LOCK_NB) != 0) Fail(errno == EWOULDBLOCK ? EBUSY : errno);
  // Emptying comes after the lock, so that a file another opener holds is never cut.
  if (Creating && ::ftruncate(FHandle, 0) != 0) Fail(errno);
}

// Takes no lock and makes no check. FPos starts at 0 whatever the descriptor's own offset is, as
// reads and writes pass their position explicitly.
TFileStream::TFileStream(const std::string& FileName, TOwnedHandle Owned)
    : FFileName(FileName), FHandle(Owned.Handle) {}

TFileStream::TFileStream(const std::string& FileName, TUnnamedHandle Owned)
    : FFileName(FileName), FHandle(Owned.Handle), FUnnamed(true) {}

std::unique_ptr<TFileStream> OpenRegularFile(const std::string& FileName, bool FollowLinks) {
  auto Fail = [&FileName](int Error) {
    RaiseSystemError<EFOpenError>("Cannot open file \"" + FileName + "\". ", Error);
  };
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
  const int Fd =
      ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (FollowLinks ? 0 : O_NOFOLLOW));
  if (Fd < 0) Fail(errno);
  auto Stream = std::make_unique<TFileStream>(FileName, TOwnedHandle{Fd});
  struct stat St;
  if (::fstat(Fd, &St) != 0) Fail(errno);
  if (!S_ISREG(St.st_mode)) throw EFOpenError("Cannot open file \"" + FileName + "\". Not a regular file");
  Stream->RememberIdentity(static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino));
  Stream->FOpenedSize = St.st_size;
  // Of the flags F_SETFL can change, only O_NONBLOCK was set, and it goes.
  if (::fcntl(Fd, F_SETFL, 0) != 0) Fail(errno);
  return Stream;
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  auto* Out = static_cast<uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    // Serve what the read-ahead buffer holds.
    if (FPos >= FBufStart && FPos < FBufStart + FBufLen) {
      int64_t Avail = FBufStart + FBufLen - FPos;
      int64_t N = std::min(Avail, Count - Done);
      std::memcpy(Out + Done, FBuf.get() + (FPos - FBufStart), static_cast<size_t>(N));
      Done += N;
      FPos += N;
      continue;
    }
    int64_t Want = Count - Done;
    if (Want >= ReadAheadSize) {
      ssize_t N = ::pread(FHandle, Out + Done, static_cast<size_t>(Want), FPos);
      if (N < 0) {
        if (errno == EINTR) continue;
        {
          const int Error = errno;
          RaiseSystemError<EReadError>("Cannot read file \"" + FFileName + "\". ", Error);
        }
      }
      if (N == 0) break;
      Done += N;
      FPos += N;
      continue;
    }
    if (!FBuf) FBuf = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(ReadAheadSize));
    ssize_t N = ::pread(FHandle, FBuf.get(), static_cast<size_t>(ReadAheadSize), FPos);
    if (N < 0) {
      if (errno == EINTR) continue;
      {
        const int Error = errno;
        RaiseSystemError<EReadError>("Cannot read file \"" + FFileName + "\". ", Error);
      }
    }
    FBufStart = FPos;
    FBufLen = N;
    if (N == 0) break;
  }
  return Done;
}

void TFileStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  FBufLen = 0;  // the read-ahead may hold bytes this write changes
  const auto* In = static_cast<const uint8_t*>(Buffer);
  int64_t Done = 0;
  while (Done < Count) {
    ssize_t N = ::pwrite(FHandle, In + Done, static_cast<size_t>(Count - Done), FPos);
    if (N < 0) {
      if (errno == EINTR) continue;
      {
        const int Error = errno;
        RaiseSystemError<EWriteError>("Cannot write file \"" + FFileName + "\". ", Error);
      }
    }
    if (N == 0) RaiseSystemError<EWriteError>("Cannot write file \"" + FFileName + "\". ", ENOSPC);
    Done += N;
    FPos += N;
  }
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPos : Size();
  int64_t NewPos = Base + Offset;
  if (NewPos < 0) throw EStreamError("Cannot seek before the start of file \"" + FFileName + "\"");
  // The read-ahead is kept, because Read checks whether FPos lies inside it; seeking back within
  // it costs no system call.
  FPos = NewPos;
  return FPos;
}

int64_t TFileStream::Size() {
  struct stat St;
  if (::fstat(FHandle, &St) != 0) {
    const int Error = errno;
    RaiseSystemError<EReadError>("Cannot read file \"" + FFileName + "\". ", Error);
  }
  return St.st_size;
}

void TFileStream::SetSize(int64_t NewSize) {
  FBufLen = 0;
  if (::ftruncate(FHandle, NewSize) != 0) {
    const int Error = errno;
    RaiseSystemError<EWriteError>("Cannot write file \"" + FFileName + "\". ", Error);
  }
}

void TFileStream::FlushToDisk() {
  if (::fsync(FHandle) != 0) {
    const int Error = errno;
    RaiseSystemError<EWriteError>("Cannot write file \"" + FFileName + "\". ", Error);
  }
}

bool TFileStream::TryLockExclusive() {
  int Result;
  do {
    // If this descriptor holds a shared lock, flock converts it, but not atomically: after a
    // failure the shared lock may be gone.
    Result = ::flock(FHandle, LOCK_EX | LOCK_NB);
  } while (Result != 0 && errno == EINTR);
  return Result == 0;
}

TFileIdentity TFileStream::Identity() const {
  if (FIdentityKnown) return FIdentity;
  struct stat St;
  if (::fstat(FHandle, &St) != 0) return {};
  RememberIdentity(static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino));
  return FIdentity;
}

bool TFileStream::IsFileNamed(const std::string& Name) const {
  struct stat St;
  if (::stat(Name.c_str(), &St) != 0) return false;
  const TFileIdentity Mine = Identity();
  return Mine.Inode != 0 && Mine == TFileIdentity{static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
}

// ---------------------------------------------------------------------------

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  int64_t Size = static_cast<int64_t>(FData.size());
  // Seek allows positions past the end, so this test keeps the subtraction below from going
  // negative.
  if (Count <= 0 || FPos >= Size) return 0;
  int64_t N = std::min(Count, Size - FPos);
  std::memcpy(Buffer, FData.data() + FPos, static_cast<size_t>(N));
  FPos += N;
  return N;
}

void TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return;
  // Grows only when the write passes the end. With 10 bytes and FPos 15, writing 4 makes 19, and
  // bytes 10 to 14 are zero.
  if (FPos + Count > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(FPos + Count));
  std::memcpy(FData.data() + FPos, Buffer, static_cast<size_t>(Count));
  FPos += Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t Base = Origin == TSeekOrigin::soBeginning ? 0
                 : Origin == TSeekOrigin::soCurrent ? FPos
                                                    : static_cast<int64_t>(FData.size());
  int64_t NewPos = Base + Offset;
  if (NewPos < 0) throw EStreamError("Cannot seek before the start of a memory stream");
  FPos = NewPos;
  return FPos;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  FData.resize(static_cast<size_t>(NewSize));
  // Keeps the position within the data after a cut, so the next Write appends without a gap.
  if (FPos > NewSize) FPos = NewSize;
}

}  // namespace zarnel
