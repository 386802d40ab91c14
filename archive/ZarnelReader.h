// TZarnelReader: an archive read entry by entry, as an embedder reads files:
// open it from a file name or from any TStream (a TMemoryStream included),
// step through its entries (header, UTF-8 name, metadata), and read the
// current entry's data in chunks into a buffer, or all of it into a stream.
// The entry's CRC is checked when its last byte is read; an entry that is not
// read is skipped without being decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "archive/Zarnel.h"
#include "platform/ZarnelExport.h"

namespace zarnel {

// The entry the reader stands at.
struct TZarnelEntry {
  // Position of the entry in archive order, from 0.
  int32_t Index = -1;
  // The name as stored (the bytes of the header, as Scan's FileNames line).
  std::string StoredName;
  // The name in UTF-8, by the NameEncoding rule (TZarnel::DiskName), with
  // '/' between folders (a folder entry ends in '/'); with ExtendedFormats
  // off, the stored bytes up to the first NUL byte, '\' turned into '/'.
  std::string Name;
  // A symbolic link's target in UTF-8 (link entries only, else empty).
  std::string LinkTarget;
  // The record Scan makes for the entry: method, sizes, MS-DOS DateTime and
  // attributes, header level, CRC, DataPosition, Encrypted, and in Extended
  // the OS id, Unix mode, owner, Unix time (Extended.UnixTime, seconds since
  // 1970 UTC, when the header has one), comment and folder or link mark.
  TZarnelFileInfo Info;
  // The method id as stored ("-lh5-"), also for a method the reader cannot
  // decode (Supported false; Info.Method is then colh0).
  std::string MethodId;
  bool Supported = true;
  // Where the entry's header starts in the stream.
  int64_t HeaderPosition = 0;
};

class ZARNEL_API TZarnelReader {
public:
  TZarnelReader();
  ~TZarnelReader();
  TZarnelReader(const TZarnelReader&) = delete;
  TZarnelReader& operator=(const TZarnelReader&) = delete;

  // ----- Settings (take effect with the next Open) ---------------------------
  // Keyword for scrambled entries; empty (the default) reads none of them.
  const std::string& Password() const;
  void SetPassword(const std::string& Value);
  // On by default, unlike TZarnel: what other LHA tools write is read as well
  // (levels 2 and 3, every OS id, -lh4- to -lh7-, LArc's methods, -lh2-,
  // -lh3-, -lhx-, PMarc's methods, folder and link entries, self-extractors
  // found in the first 64 KiB). Off, exactly
  // the formats TZarnel reads with its ExtendedFormats off.
  bool ExtendedFormats() const;
  void SetExtendedFormats(bool Value);
  // How stored names become Name: as TZarnel::NameEncoding ("" by the OS id,
  // "raw", or a character set iconv knows).
  const std::string& NameEncoding() const;
  void SetNameEncoding(const std::string& Value);

  // ----- Opening --------------------------------------------------------------
  // Opens the archive file FileName (shared for reading: other readers may
  // have it open too), past a self-extractor's program. Raises EFOpenError
  // (with SystemError set) when it cannot be opened; a reader that had an
  // archive open closes it first.
  void Open(const std::string& FileName);
  // Reads the archive in Stream from its position 0 (past a self-extractor's
  // program); the caller keeps Stream alive and unchanged until Close or the
  // next Open.
  void Open(TStream& Stream);
  // Closes the archive (a running decoding is stopped). Done by the destructor.
  void Close();
  bool IsOpen() const;

  // ----- Entries ------------------------------------------------------------
  // Moves to the next entry: true with Entry() describing it, false at the end
  // of the archive. What is left of the current entry's data is skipped
  // without being decoded. A header that cannot be read raises the header
  // reader's exception (EZarnelInvalidHeader, EZarnelInvalidHeaderLevel,
  // EZarnelBadChecksum) with ArchiveOffset set to where it starts; the reader
  // then stays at the end.
  bool NextEntry();
  // The current entry; valid until the next NextEntry, Open or Close.
  const TZarnelEntry& Entry() const;

  // ----- Data of the current entry -----------------------------------------
  // Reads up to Count bytes of the entry's data into Buffer and returns how
  // many; 0 once the entry is done. Fewer than Count only at the entry's end.
  // When the last byte is read its CRC is checked. Raises, with EntryName and
  // ArchiveOffset set to the entry: EZarnelBadCRC (the CRC does not match, or
  // the packed data ends before the entry), ELZHBadDecodeTable (damaged -lh5-
  // data), EzarnelEncrypted (scrambled and no Password, or a wrong one),
  // EZarnelUnrecognizedCompressionMethod (a method the reader cannot decode),
  // EReadError (the archive cannot be read). After a failure the entry is done
  // and NextEntry goes on with the next one. Folder and link entries have no
  // data. Memory stays bounded whatever the entry's size: stored entries are
  // read straight from the archive, others of up to WholeEntryLimit bytes are
  // decoded at the first Read, larger ones on one decoding thread of the
  // reader that stays at most PipeCapacity bytes ahead of the reader.
  int64_t ReadData(void* Buffer, int64_t Count);
  // Writes what is left of the entry's data to Dest (on the calling thread,
  // no thread started) and returns the number of bytes; raises as ReadData,
  // after the bytes decoded went to Dest, and whatever Dest's Write raises.
  int64_t ReadData(TStream& Dest);
  // Skips what is left of the current entry without decoding it.
  void SkipData();

  static constexpr int64_t WholeEntryLimit = int64_t{1} << 20;
  static constexpr int64_t PipeCapacity = int64_t{256} << 10;

private:
  class TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zarnel
