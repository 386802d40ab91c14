// Byte streams: the abstract TStream, TFileStream over a POSIX file descriptor
// (with share modes mapped onto flock) and TMemoryStream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ZarnelExport.h"

namespace zarnel {

// What names one file on this system, whatever path leads to it.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};

enum class TSeekOrigin : uint8_t { soBeginning, soCurrent, soEnd };

class ZARNEL_API TStream {
public:
  virtual ~TStream() = default;

  // Reads up to Count bytes and returns how many were delivered (0 at the end).
  virtual int64_t Read(void* Buffer, int64_t Count) = 0;
  // Writes all Count bytes or raises EWriteError.
  virtual void Write(const void* Buffer, int64_t Count) = 0;
  // Moves the position and returns the new one. Positions past the end are allowed.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
  virtual int64_t Size() = 0;
  virtual void SetSize(int64_t NewSize) = 0;

  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }

  // Reads exactly Count bytes or raises EReadError.
  void ReadBuffer(void* Buffer, int64_t Count);
  void WriteBuffer(const void* Buffer, int64_t Count) { Write(Buffer, Count); }
  // Copies Count bytes from Source's position to this stream's position;
  // raises EReadError when Source ends first. Returns Count.
  int64_t CopyFrom(TStream& Source, int64_t Count);
};

enum class TFileMode : uint8_t {
  fmCreate,        // create or empty the file, open for reading and writing
  fmOpenRead,      // open an existing file for reading
  fmOpenReadWrite  // open an existing file for reading and writing
};

// Share modes bind every process that uses flock: exclusive takes LOCK_EX,
// deny-write LOCK_SH, deny-none takes no lock. A lock that cannot be had at once
// makes the open fail.
enum class TShareMode : uint8_t { fmShareExclusive, fmShareDenyWrite, fmShareDenyNone };

// A descriptor a TFileStream takes over (it closes it).
struct TOwnedHandle {
  int Handle;
};
// The same for a file that has no name in any folder (O_TMPFILE): the stream
// reports the name the file is to have, which is not yet its own.
struct TUnnamedHandle {
  int Handle;
};

class ZARNEL_API TFileStream : public TStream {
public:
  // Raises EFCreateError (create mode) or EFOpenError (the other modes). A file
  // without the owner-write bit cannot be opened for writing, root included.
  TFileStream(const std::string& FileName, TFileMode Mode, TShareMode Share = TShareMode::fmShareExclusive);
  // Takes over a descriptor that is already open for reading and writing.
  TFileStream(const std::string& FileName, TOwnedHandle Owned);
  TFileStream(const std::string& FileName, TUnnamedHandle Owned);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* Buffer, int64_t Count) override;
  void Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override;
  void SetSize(int64_t NewSize) override;

  // Forces the file's data to the disk (fsync); raises EWriteError on failure.
  void FlushToDisk();
  // Takes the exclusive lock (flock) without waiting; false when another open
  // file holds a lock on the file.
  bool TryLockExclusive();
  // The file this stream has open.
  TFileIdentity Identity() const;
  // True when Name (links followed) is still the file this stream has open.
  bool IsFileNamed(const std::string& Name) const;
  // Renames the file this stream has open (while FileName() still names it) to
  // NewName, replacing what is there; FileName() follows. False when it failed.
  bool RenameTo(const std::string& NewName);
  const std::string& FileName() const { return FFileName; }
  // False for a file made without a name (FileName() is the one it will get).
  bool HasName() const { return !FUnnamed; }
  int Handle() const { return FHandle; }
  // The size the file had when OpenRegularFile opened it (-1 when opened otherwise).
  int64_t OpenedSize() const { return FOpenedSize; }

private:
  friend std::unique_ptr<TFileStream> OpenRegularFile(const std::string& FileName, bool FollowLinks);
  void RememberIdentity(uint64_t Device, uint64_t Inode) const {
    FIdentity = {Device, Inode};
    FIdentityKnown = true;
  }

  std::string FFileName;
  int FHandle = -1;
  bool FUnnamed = false;
  int64_t FPos = 0;
  // A descriptor's file never changes: Identity asks the system once.
  mutable TFileIdentity FIdentity;
  mutable bool FIdentityKnown = false;
  int64_t FOpenedSize = -1;
  // Read-ahead buffer, so that the header reader's small reads cost no system
  // call. Left uninitialised: a small file read once fills a page of it, not all.
  std::unique_ptr<uint8_t[]> FBuf;
  int64_t FBufStart = 0;
  int64_t FBufLen = 0;
};

// Opens Name for reading only when it is a regular file, a symbolic link
// followed only with FollowLinks: a link, FIFO or device put under the name
// since it was looked at is refused (EFOpenError), never read through or
// waited on.
ZARNEL_API std::unique_ptr<TFileStream> OpenRegularFile(const std::string& FileName, bool FollowLinks);

// A destination that only counts what is written to it (an entry that is only
// tested: its bytes are dropped, the coder checks the CRC on the way).
class ZARNEL_API TCountingStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void*, int64_t Count) override { FCount += Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t Size() override { return FCount; }
  void SetSize(int64_t) override {}

private:
  int64_t FCount = 0;
};

class ZARNEL_API TMemoryStream : public TStream {
public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

  int64_t Read(void* Buffer, int64_t Count) override;
  void Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t NewSize) override;

  std::vector<uint8_t>& Data() { return FData; }
  const std::vector<uint8_t>& Data() const { return FData; }

private:
  std::vector<uint8_t> FData;
  int64_t FPos = 0;
};

}  // namespace zarnel
