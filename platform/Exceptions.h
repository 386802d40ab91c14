// The toolkit's exception classes: the base class every exception of the
// component derives from, and the stream, file and conversion errors that the
// platform layer raises and the component passes through.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "platform/ZarnelExport.h"

namespace zarnel {

// Besides its message (what() and Message(), the fixed texts the component
// documents), every exception carries where it applies, as fields a caller
// can act on: the entry's stored name and the archive offset of its header
// (set by the operations and TZarnelReader for a failure of one entry), and
// the system's error number (errno) of a failed system call. Each is empty,
// -1 or 0 where it does not apply.
class ZARNEL_API Exception : public std::exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

  // The stored name of the entry the failure belongs to; empty when none.
  const std::string& EntryName() const noexcept { return FEntryName; }
  // Where that entry's header starts in the archive file; -1 when unknown.
  int64_t ArchiveOffset() const noexcept { return FArchiveOffset; }
  // The errno of the system call that failed; 0 when the failure is not one.
  int SystemError() const noexcept { return FSystemError; }
  // Set once, by the code that knows: a field already set is kept, so the
  // innermost, most exact value wins when an exception passes several layers.
  Exception& SetEntry(const std::string& Name, int64_t Offset) {
    if (FEntryName.empty()) FEntryName = Name;
    if (FArchiveOffset < 0) FArchiveOffset = Offset;
    return *this;
  }
  Exception& SetSystemError(int Error) {
    if (FSystemError == 0) FSystemError = Error;
    return *this;
  }

private:
  std::string FMessage;
  std::string FEntryName;
  int64_t FArchiveOffset = -1;
  int FSystemError = 0;
};

#define ZARNEL_EXCEPTION_CLASS(Name, Base) \
  class ZARNEL_API Name : public Base {    \
  public:                                  \
    using Base::Base;                      \
  }

// A stream failed; the classes below say how. Their messages name the file
// and the system's reason ("Cannot open file "/tmp/a.lzh". Permission
// denied"), SystemError holds its errno.
ZARNEL_EXCEPTION_CLASS(EStreamError, Exception);
// A file cannot be created.
ZARNEL_EXCEPTION_CLASS(EFCreateError, EStreamError);
// A file cannot be opened, or another opener holds a lock on it.
ZARNEL_EXCEPTION_CLASS(EFOpenError, EStreamError);
// Reading failed, or a stream ended before the bytes asked for.
ZARNEL_EXCEPTION_CLASS(EReadError, EStreamError);
// Writing failed (the disk is full, the output closed).
ZARNEL_EXCEPTION_CLASS(EWriteError, EStreamError);
// A file operation outside a stream failed.
ZARNEL_EXCEPTION_CLASS(EInOutError, Exception);
// A format text or character set that cannot be used.
ZARNEL_EXCEPTION_CLASS(EConvertError, Exception);

}  // namespace zarnel
