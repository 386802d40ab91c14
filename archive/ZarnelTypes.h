// The component's enumerations, exception classes and message texts, shared by
// the header reader and writer and the operations.
#pragma once

#include <cstdint>

#include "codec/CodecExceptions.h"
#include "platform/Exceptions.h"
#include "platform/ZarnelExport.h"

namespace zarnel {

// ---------------------------------------------------------------------------
// Enumerations (one byte wide).

enum TZarnelArchiveType : uint8_t { caLHARC, caLHA };
// colz4, colz5, colzs (LArc's methods), colh4, colh6 and colh7, colhd (a
// folder or symbolic link entry, without data), colh2 and colh3 (LHA 2.0's
// betas), colhx (UNLHA32's -lhx-) and copm0, copm1, copm2 (PMarc's) are read
// only with the extended reading on; of them only colh6 and colh7 are written, and only with the
// extended formats on (a request for any other of them, or for colh6 or colh7
// with the extended formats off, stores the file).
enum TZarnelMethod : uint8_t {
  colh0,
  colh1,
  colh5,
  coRLE,
  colz4,
  colz5,
  colzs,
  colh4,
  colh6,
  colh7,
  colhd,
  colh2,
  colh3,
  colhx,
  copm0,
  copm1,
  copm2
};
enum TZarnelProcessMode : uint8_t { cmLHACompress, cmLHAExpand, cmLHADelete };
// The answers of the confirmation box (TZarnel::OnConfirm).
enum class TMessageAnswer : uint8_t { mrYes, mrNo, mrCancel };

// ---------------------------------------------------------------------------
// Exceptions of the component (ELZHBadDecodeTable, EUnableToCompress,
// EZarnelOperationAborted and EZarnelBadCRC come from codec/CodecExceptions.h).

// A header or archive structure that cannot be read (a damaged or cut-short
// header, an OS id or name the reader refuses), or a Tovrin archive that
// would be changed.
ZARNEL_EXCEPTION_CLASS(EZarnelInvalidHeader, Exception);
// A header level the reading does not take: "Unsupported header level in
// archive: " and the level byte.
ZARNEL_EXCEPTION_CLASS(EZarnelInvalidHeaderLevel, Exception);
// A header whose checksum (levels 0 and 1) or CRC (levels 2 and 3) does not
// match; ArchiveOffset is where it starts, when raised during a walk.
ZARNEL_EXCEPTION_CLASS(EZarnelBadChecksum, Exception);
// A method id (or Tovrin entry) that cannot be decoded.
ZARNEL_EXCEPTION_CLASS(EZarnelUnrecognizedCompressionMethod, Exception);
// A scrambled entry without Password ("File is encrypted -- password
// required") or with a wrong one ("Invalid password -- cannot decrypt file").
ZARNEL_EXCEPTION_CLASS(EzarnelEncrypted, Exception);
// Writing failed or the disk is too full (Compress), or a target's file
// system has no room for an entry (CheckSpaceBeforeExpand).
ZARNEL_EXCEPTION_CLASS(EZarnelInsufficientDiskSpace, Exception);
// A finished temporary file cannot replace its target.
ZARNEL_EXCEPTION_CLASS(EZarnelCouldNotRenameFile, Exception);
// An entry name that would leave the target folder, or a target longer than
// the system's limits.
ZARNEL_EXCEPTION_CLASS(EZarnelUnsafePath, Exception);
// An existing file that holds no archive, which Compress would replace.
ZARNEL_EXCEPTION_CLASS(EZarnelNotAnArchive, Exception);

// Message texts.
namespace msg {
inline constexpr const char* UnexpectedEndOfExtendedHeader = "Unexpected end of extended header section in archive";
inline constexpr const char* UnsupportedOSMode = "Unsupported OS mode in archive: ";
inline constexpr const char* TovrinMustBeMultiFile = "Tovrin archive type must be multi-file";
inline constexpr const char* CannotAlterTovrin = "Cannot alter Tovrin archives!";
inline constexpr const char* UnsupportedHeaderLevel = "Unsupported header level in archive: ";
inline constexpr const char* BadChecksumLHA = "Bad checksum in LHA archive header: ";
inline constexpr const char* BadChecksumLHARC = "Bad checksum in LHARC archive header: ";
// Level 2 and 3 headers (extended reading): followed by the CRC-16 the header's
// bytes give, in decimal, as the checksum messages show theirs.
inline constexpr const char* BadHeaderCrc = "Bad CRC in LHA header: ";
inline constexpr const char* UnrecognizedMethodPrefix = "Unrecognized compression method: ";
inline constexpr const char* UnrecognizedMethodSuffix = " in header";
inline constexpr const char* LockedTovrin = "Sorry - can't handle locked Tovrin archives";
inline constexpr const char* CustomTovrinMethod = "Sorry - can't handle custom Tovrin compression method";
inline constexpr const char* BadCRC = "Bad CRC during expansion -- data may be invalid";
inline constexpr const char* PasswordRequired = "File is encrypted -- password required";
inline constexpr const char* InvalidPassword = "Invalid password -- cannot decrypt file";
inline constexpr const char* DiskProtectedOrFull = "Disk protected or full during compression";
inline constexpr const char* DiskFullOrWriteError = "Disk full or write error during compression";
inline constexpr const char* NotEnoughDiskSpace = "Not enough disk space to expand ";
inline constexpr const char* CouldNotReplace = "Could not replace ";
inline constexpr const char* CouldNotReplaceWith = " with ";
inline constexpr const char* CannotAdd = "Cannot add ";
inline constexpr const char* ToItself = " to itself!";
inline constexpr const char* CannotCreateFile = "Cannot create file %s";
inline constexpr const char* UnsafePath = "Unsafe path in archive: ";
inline constexpr const char* NotAnArchive = "Not an LHA archive: ";
// Followed by the character set, ": " and the name (or link target) that it
// cannot represent.
inline constexpr const char* NameNotInCharset = "Name cannot be written in ";
}  // namespace msg

}  // namespace zarnel
