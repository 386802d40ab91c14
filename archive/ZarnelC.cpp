// The C interface over TZarnelReader and TZarnel: handles that own the C++
// objects, every exception turned into a status and a stored text.
#include "archive/ZarnelC.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "archive/Zarnel.h"
#include "archive/ZarnelReader.h"

using namespace zarnel;

namespace {

// size bytes at Data, read in place.
class TBorrowedMemoryStream final : public TStream {
public:
  // Keeps only the pointer and the size, with no copy, so the caller's bytes have to stay valid
  // and unchanged for as long as this stream is in use.
  TBorrowedMemoryStream(const void* Data, size_t Size)
      : FData(static_cast<const uint8_t*>(Data)), FSize(static_cast<int64_t>(Size)) {}
  // The count is cut to what is left and never falls below 0. With FSize 10 and FPos 8, a request
  // for 5 copies 2 bytes; with FPos 15, min(5, -5) is -5, which becomes 0, so nothing is copied
  // and the position stays.
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t N = std::max<int64_t>(std::min(Count, FSize - FPos), 0);
    if (N > 0) std::memcpy(Buffer, FData + FPos, static_cast<size_t>(N));
    FPos += N;
    return N;
  }
  void Write(const void*, int64_t) override { throw EWriteError("The archive in memory cannot be written"); }
  // Positions before the start are clamped to 0, while positions past the end are accepted and
  // leave it to Read to return 0. With FSize 10, soEnd and an offset of -4 gives 6, and an offset
  // of -12 gives 0.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    const int64_t Base = Origin == TSeekOrigin::soBeginning ? 0 : Origin == TSeekOrigin::soCurrent ? FPos : FSize;
    FPos = std::max<int64_t>(Base + Offset, 0);
    return FPos;
  }
  int64_t Size() override { return FSize; }
  void SetSize(int64_t) override { throw EWriteError("The archive in memory cannot be written"); }

private:
  // Not owned; there is no destructor that frees it.
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPos = 0;
};

// What a failure leaves in a handle.
struct TLastError {
  std::string Text;
  std::string Entry;
  // -1 stands for no known offset, since 0 is a real position in an archive.
  int64_t Offset = -1;
  int Errno = 0;

  // Assigning a fresh object puts each field back to its initializer, so a field added later is
  // reset as well.
  void Clear() { *this = TLastError{}; }
};

// Goes by the dynamic type of E, and the first match wins. The order therefore matters for a class
// that derives from another one tested here: the more specific class has to be tested earlier. A
// type that matches nothing ends as ZARNEL_E_OTHER.
int StatusOf(const std::exception& E) {
  if (dynamic_cast<const EFOpenError*>(&E) || dynamic_cast<const EFCreateError*>(&E)) return ZARNEL_E_OPEN;
  if (dynamic_cast<const EStreamError*>(&E) || dynamic_cast<const EInOutError*>(&E)) return ZARNEL_E_IO;
  if (dynamic_cast<const EZarnelInvalidHeader*>(&E) || dynamic_cast<const EZarnelInvalidHeaderLevel*>(&E) ||
      dynamic_cast<const EZarnelBadChecksum*>(&E))
    return ZARNEL_E_HEADER;
  if (dynamic_cast<const EZarnelUnrecognizedCompressionMethod*>(&E)) return ZARNEL_E_METHOD;
  if (dynamic_cast<const EZarnelBadCRC*>(&E) || dynamic_cast<const ELZHBadDecodeTable*>(&E)) return ZARNEL_E_CRC;
  if (dynamic_cast<const EzarnelEncrypted*>(&E)) return ZARNEL_E_PASSWORD;
  if (dynamic_cast<const EZarnelOperationAborted*>(&E)) return ZARNEL_E_ABORTED;
  if (dynamic_cast<const EZarnelUnsafePath*>(&E)) return ZARNEL_E_UNSAFE_PATH;
  if (dynamic_cast<const EZarnelInsufficientDiskSpace*>(&E)) return ZARNEL_E_DISK_FULL;
  return ZARNEL_E_OTHER;
}

// Runs F, turning what it raises into a status and Last.
template <class F>
int Guard(TLastError& Last, F&& Body) {
  // Clearing first means that after a successful call the handle shows no error. It also ends the
  // life of texts handed out earlier by the error functions. Calls that return ZARNEL_E_ARGUMENT
  // before they get here leave the previous error in place.
  Last.Clear();
  try {
    return Body();
  } catch (const Exception& E) {
    // Exception has to be caught before std::exception, because only this handler can read the
    // entry name, the archive offset and the system error. The handlers below leave those three at
    // their cleared values.
    Last.Text = E.Message();
    Last.Entry = E.EntryName();
    Last.Offset = E.ArchiveOffset();
    Last.Errno = E.SystemError();
    return StatusOf(E);
  } catch (const std::bad_alloc&) {
    Last.Text = "Out of memory";
    return ZARNEL_E_OTHER;
  } catch (const std::exception& E) {
    Last.Text = E.what();
    return ZARNEL_E_OTHER;
  }
}

// Turns a null C string into an empty one, as building a std::string from null is undefined. For
// the setters that use it, null and "" therefore mean the same.
std::string Text(const char* S) {
  return S ? S : "";
}

}  // namespace

// Reader reads through a reference to *Memory when the archive was opened from memory, so Memory
// may only be replaced or reset once Reader has let go of it. Memory is null while a file is open
// by path.
struct zarnel_reader {
  TZarnelReader Reader;
  std::unique_ptr<TBorrowedMemoryStream> Memory;
  // True only after NextEntry has reported an entry, and until the next open or next call. The
  // entry getters and both read functions depend on it, so code that moves or closes Reader has to
  // clear it first.
  bool HaveEntry = false;
  TLastError Last;
};

struct zarnel_archive {
  TZarnel Z;
  TLastError Last;
  // Owned here so that the pointer stays valid after the call returns; the next
  // zarnel_archive_entry_name on the same handle overwrites it.
  std::string Name;  // the text entry_name handed out
  // Each callback is stored beside its user pointer, which is passed back untouched and never
  // freed here.
  zarnel_processed_fn Processed = nullptr;
  void* ProcessedUser = nullptr;
  zarnel_failed_fn Failed = nullptr;
  void* FailedUser = nullptr;
};

extern "C" {

const char* zarnel_version(void) {
  return ZARNEL_VERSION_STRING;
}

// The texts are string literals, so the caller neither frees nor copies them. ZARNEL_E_OTHER and
// unknown values share the default text.
const char* zarnel_status_text(int status) {
  switch (status) {
    case ZARNEL_OK: return "ok";
    case ZARNEL_END: return "no more entries";
    case ZARNEL_E_ARGUMENT: return "invalid argument";
    case ZARNEL_E_OPEN: return "file cannot be opened";
    case ZARNEL_E_IO: return "read or write error";
    case ZARNEL_E_HEADER: return "header cannot be read";
    case ZARNEL_E_METHOD: return "unsupported compression method";
    case ZARNEL_E_CRC: return "data damaged (CRC mismatch)";
    case ZARNEL_E_PASSWORD: return "password required or wrong";
    case ZARNEL_E_ABORTED: return "cancelled";
    case ZARNEL_E_UNSAFE_PATH: return "unsafe path in archive";
    case ZARNEL_E_DISK_FULL: return "disk full";
    default: return "error";
  }
}

// ----- Reader ----------------------------------------------------------------

zarnel_reader* zarnel_reader_new(void) {
  // The nothrow form makes a failed allocation of the handle return null, which a C caller can
  // test.
  return new (std::nothrow) zarnel_reader;
}
void zarnel_reader_free(zarnel_reader* reader) {
  // Deleting null does nothing, so a null handle is accepted. Strings obtained from the handle end
  // with it.
  delete reader;
}

int zarnel_reader_set_password(zarnel_reader* reader, const char* password) {
  if (!reader) return ZARNEL_E_ARGUMENT;
  return Guard(reader->Last, [&] {
    reader->Reader.SetPassword(Text(password));
    return ZARNEL_OK;
  });
}
int zarnel_reader_set_extended_formats(zarnel_reader* reader, int on) {
  if (!reader) return ZARNEL_E_ARGUMENT;
  reader->Reader.SetExtendedFormats(on != 0);
  return ZARNEL_OK;
}
int zarnel_reader_set_name_encoding(zarnel_reader* reader, const char* encoding) {
  if (!reader) return ZARNEL_E_ARGUMENT;
  return Guard(reader->Last, [&] {
    reader->Reader.SetNameEncoding(Text(encoding));
    return ZARNEL_OK;
  });
}

int zarnel_reader_open_file(zarnel_reader* reader, const char* path) {
  if (!reader || !path) return ZARNEL_E_ARGUMENT;
  // Cleared before the attempt, so that a failed open does not leave the getters describing an
  // entry of the previous archive.
  reader->HaveEntry = false;
  return Guard(reader->Last, [&] {
    // The old memory stream is dropped only after Open has succeeded, because Reader may refer to
    // it until then. If Open throws, the reset is skipped and Memory stays alive.
    reader->Reader.Open(std::string(path));
    reader->Memory.reset();
    return ZARNEL_OK;
  });
}

int zarnel_reader_open_memory(zarnel_reader* reader, const void* data, size_t size) {
  // Null data is accepted together with size 0, which gives an empty stream; null with a size
  // above 0 is refused.
  if (!reader || (!data && size > 0)) return ZARNEL_E_ARGUMENT;
  reader->HaveEntry = false;
  return Guard(reader->Last, [&] {
    // Closing comes first because the assignment below destroys the previous stream, which Reader
    // may still be using. The caller's buffer is not copied and has to outlive the reading.
    reader->Reader.Close();
    reader->Memory = std::make_unique<TBorrowedMemoryStream>(data, size);
    reader->Reader.Open(*reader->Memory);
    return ZARNEL_OK;
  });
}

int zarnel_reader_next(zarnel_reader* reader) {
  if (!reader) return ZARNEL_E_ARGUMENT;
  // Three outcomes: ZARNEL_OK with an entry to query, ZARNEL_END when NextEntry returns false, or
  // an error status. HaveEntry is cleared before anything can throw, so after an error the getters
  // give their defaults.
  return Guard(reader->Last, [&] {
    reader->HaveEntry = false;
    // Thrown inside Guard rather than returned as a status, so that the caller also finds a text
    // in the handle.
    if (!reader->Reader.IsOpen()) throw Exception("No archive is open");
    reader->HaveEntry = reader->Reader.NextEntry();
    return reader->HaveEntry ? ZARNEL_OK : ZARNEL_END;
  });
}

namespace {
// The one gate for the entry getters: null for a null handle or when no entry is current, which
// each getter turns into "" or 0. The result points into Reader, so strings taken from it must be
// copied if they are needed after the reader moves on.
const TZarnelEntry* EntryOf(const zarnel_reader* reader) {
  return reader && reader->HaveEntry ? &reader->Reader.Entry() : nullptr;
}
}  // namespace

const char* zarnel_entry_name(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->Name.c_str() : "";
}
// The length counts the bytes of the stored name, so a name with a zero byte inside can be read
// whole, where strlen would stop early. It is set to 0 when there is no entry.
const char* zarnel_entry_stored_name(const zarnel_reader* reader, size_t* length) {
  const TZarnelEntry* E = EntryOf(reader);
  if (length) *length = E ? E->StoredName.size() : 0;
  return E ? E->StoredName.c_str() : "";
}
const char* zarnel_entry_method(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->MethodId.c_str() : "";
}
const char* zarnel_entry_link_target(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->LinkTarget.c_str() : "";
}
int64_t zarnel_entry_size(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->Info.OriginalSize : 0;
}
int64_t zarnel_entry_compressed_size(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->Info.CompressedSize : 0;
}
uint32_t zarnel_entry_dos_time(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? static_cast<uint32_t>(E->Info.DateTime) : 0;
}
// The return value tells whether a time is present, because 0 seconds is itself a valid time. When
// it returns 0, *seconds is left as it was.
int zarnel_entry_unix_time(const zarnel_reader* reader, int64_t* seconds) {
  const TZarnelEntry* E = EntryOf(reader);
  if (!E || !E->Info.Extended.UnixTime) return 0;
  if (seconds) *seconds = *E->Info.Extended.UnixTime;
  return 1;
}
unsigned zarnel_entry_crc(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->Info.CRC : 0;
}
unsigned zarnel_entry_attributes(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->Info.Attributes : 0;
}
int zarnel_entry_header_level(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E ? E->Info.HeaderLevel : 0;
}
int zarnel_entry_is_encrypted(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E && E->Info.Encrypted;
}
int zarnel_entry_is_folder(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  // An entry marked both as folder and as link counts as a link only, so this and
  // zarnel_entry_is_link never both return 1.
  return E && E->Info.Extended.IsFolder && !E->Info.Extended.IsLink;
}
int zarnel_entry_is_link(const zarnel_reader* reader) {
  const TZarnelEntry* E = EntryOf(reader);
  return E && E->Info.Extended.IsLink;
}

int zarnel_reader_read(zarnel_reader* reader, void* buffer, size_t size, size_t* got) {
  // Set before the checks, so *got is 0 on a refused call and also when ReadData throws. Unlike
  // the count in zarnel_archive_scan, got is required.
  if (got) *got = 0;
  if (!reader || !reader->HaveEntry || (!buffer && size > 0) || !got) return ZARNEL_E_ARGUMENT;
  return Guard(reader->Last, [&] {
    *got = static_cast<size_t>(reader->Reader.ReadData(buffer, static_cast<int64_t>(size)));
    return ZARNEL_OK;
  });
}

int zarnel_reader_read_all(zarnel_reader* reader, zarnel_write_fn write, void* user) {
  if (!reader || !reader->HaveEntry || !write) return ZARNEL_E_ARGUMENT;
  // The callback as a stream; a callback that asks to stop ends the reading.
  class TCallbackStream final : public TStream {
  public:
    TCallbackStream(zarnel_write_fn Fn, void* User) : FFn(Fn), FUser(User) {}
    int64_t Read(void*, int64_t) override { return 0; }
    void Write(const void* Buffer, int64_t Count) override {
      // A nonzero result from the callback is raised as an exception, the only way to stop
      // ReadData from inside a write; Guard maps it to ZARNEL_E_ABORTED. FCount grows only
      // afterwards, so a refused block is not counted: two blocks of 4096 with the second refused
      // leave it at 4096. Empty blocks are not passed on.
      if (Count > 0 && FFn(Buffer, static_cast<size_t>(Count), FUser) != 0) throw EZarnelOperationAborted();
      FCount += Count;
    }
    // Nothing can be moved in a callback, so the arguments are ignored and the number of bytes
    // delivered so far serves as both position and size.
    int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
    int64_t Size() override { return FCount; }
    void SetSize(int64_t) override {}

  private:
    zarnel_write_fn FFn;
    void* FUser;
    int64_t FCount = 0;
  };
  return Guard(reader->Last, [&] {
    TCallbackStream Out(write, user);
    reader->Reader.ReadData(Out);
    return ZARNEL_OK;
  });
}

int zarnel_reader_skip(zarnel_reader* reader) {
  if (!reader) return ZARNEL_E_ARGUMENT;
  return Guard(reader->Last, [&] {
    reader->Reader.SkipData();
    return ZARNEL_OK;
  });
}

// The pointer goes into Last and holds until the next call on this handle that runs through Guard.
// Copy the text before making another call.
const char* zarnel_reader_error(const zarnel_reader* reader) {
  return reader ? reader->Last.Text.c_str() : "";
}
const char* zarnel_reader_error_entry(const zarnel_reader* reader) {
  return reader ? reader->Last.Entry.c_str() : "";
}
int64_t zarnel_reader_error_offset(const zarnel_reader* reader) {
  return reader ? reader->Last.Offset : -1;
}
int zarnel_reader_error_errno(const zarnel_reader* reader) {
  return reader ? reader->Last.Errno : 0;
}

// ----- Component -------------------------------------------------------------

zarnel_archive* zarnel_archive_new(const char* archive_name) {
  // Catches everything, so no exception crosses into C; the caller sees null, and there is no
  // handle to ask for a text.
  try {
    auto* A = new zarnel_archive;
    A->Z.SetArchiveName(Text(archive_name));
    A->Z.SetExtendedFormats(true);
    A->Z.SetCompressionMethod(colh5);
    A->Z.SetHeaderLevel(1);
    // Installed once and for good. It looks up Processed and ProcessedUser at the time of the
    // event, so the callback can be set, changed or removed later without touching Z. It captures
    // the handle's address, which stays the same until zarnel_archive_free.
    A->Z.OnAfterProcessed = [A](const std::string& Original, const std::string& Used, int32_t, TZarnelProcessMode) {
      if (A->Processed) A->Processed(Original.c_str(), Used.c_str(), A->ProcessedUser);
    };
    return A;
  } catch (...) {
    return nullptr;
  }
}

void zarnel_archive_free(zarnel_archive* archive) {
  delete archive;
}

int zarnel_archive_set_method(zarnel_archive* archive, const char* method) {
  if (!archive || !method) return ZARNEL_E_ARGUMENT;
  // Held as a std::string so that == compares the text and not the pointers. The match is exact
  // and case sensitive: "lh5" is accepted, "LH5" and "-lh5-" are not. An unknown name leaves the
  // current method unchanged.
  const std::string M = method;
  TZarnelMethod Value;
  if (M == "lh0") Value = colh0;
  else if (M == "lh1") Value = colh1;
  else if (M == "lh5") Value = colh5;
  else if (M == "lh6") Value = colh6;
  else if (M == "lh7") Value = colh7;
  else return ZARNEL_E_ARGUMENT;
  archive->Z.SetCompressionMethod(Value);
  return ZARNEL_OK;
}
int zarnel_archive_set_header_level(zarnel_archive* archive, int level) {
  // Levels 0 to 2 are accepted. With 3 or -1 the call is refused and the former level stays.
  if (!archive || level < 0 || level > 2) return ZARNEL_E_ARGUMENT;
  archive->Z.SetHeaderLevel(level);
  return ZARNEL_OK;
}
int zarnel_archive_set_password(zarnel_archive* archive, const char* password) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  archive->Z.SetPassword(Text(password));
  return ZARNEL_OK;
}
int zarnel_archive_set_target_path(zarnel_archive* archive, const char* folder) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  archive->Z.SetTargetPath(Text(folder));
  return ZARNEL_OK;
}
int zarnel_archive_set_store_path(zarnel_archive* archive, int on) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  archive->Z.SetStorePath(on != 0);
  return ZARNEL_OK;
}
int zarnel_archive_set_make_directories(zarnel_archive* archive, int on) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  archive->Z.SetMakeDirectories(on != 0);
  return ZARNEL_OK;
}
int zarnel_archive_add_name(zarnel_archive* archive, const char* name) {
  if (!archive || !name) return ZARNEL_E_ARGUMENT;
  // Appending may need memory, so it runs under Guard and a failed allocation comes back as a
  // status.
  return Guard(archive->Last, [&] {
    archive->Z.FilesToProcess().push_back(name);
    return ZARNEL_OK;
  });
}
int zarnel_archive_clear_names(zarnel_archive* archive) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  archive->Z.FilesToProcess().clear();
  return ZARNEL_OK;
}
int zarnel_archive_set_processed_callback(zarnel_archive* archive, zarnel_processed_fn fn, void* user) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  archive->Processed = fn;
  archive->ProcessedUser = user;
  return ZARNEL_OK;
}
int zarnel_archive_set_failed_callback(zarnel_archive* archive, zarnel_failed_fn fn, void* user) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  archive->Failed = fn;
  archive->FailedUser = user;
  // The handler is in place only while there is a callback, so Z sees an empty OnEntryFailed
  // otherwise. The lambda relies on this and calls Failed without testing it, unlike the processed
  // handler.
  if (!fn) {
    archive->Z.OnEntryFailed = nullptr;
  } else {
    archive->Z.OnEntryFailed = [archive](const std::string& Name, const Exception& E) {
      // Uses the same mapping as Guard, so a failed entry and a failed call report the same status
      // for the same exception. The strings are valid only during the callback.
      archive->Failed(Name.c_str(), StatusOf(E), E.Message().c_str(), archive->FailedUser);
    };
  }
  return ZARNEL_OK;
}

int zarnel_archive_scan(zarnel_archive* archive, size_t* count) {
  // Zeroed first, so a failed scan leaves 0 and not an old number. count may be null when only the
  // status matters. On success it is the size of the list that the entry functions index, so a
  // count of 3 allows indexes 0 to 2.
  if (count) *count = 0;
  if (!archive) return ZARNEL_E_ARGUMENT;
  return Guard(archive->Last, [&] {
    archive->Z.Scan();
    if (count) *count = archive->Z.FileNames().size();
    return ZARNEL_OK;
  });
}

const char* zarnel_archive_entry_name(zarnel_archive* archive, size_t index) {
  // The range is checked here because the lines below index FileNames() directly, including in the
  // catch block.
  if (!archive || index >= archive->Z.FileNames().size()) return nullptr;
  try {
    const TZarnelFileInfo* Info = archive->Z.FileNameObject(index);
    // DiskName gets the entry's extended information when there is any, and '\0' in its place
    // otherwise.
    archive->Name = (Info ? archive->Z.DiskName(archive->Z.FileNames()[index], Info->Extended)
                          : archive->Z.DiskName(archive->Z.FileNames()[index], '\0'));
  } catch (...) {
    // If DiskName throws, the name is given as it stands in the list, so a valid index still
    // yields a text. This path does not touch Last.
    archive->Name = archive->Z.FileNames()[index];
  }
  return archive->Name.c_str();
}
int64_t zarnel_archive_entry_size(const zarnel_archive* archive, size_t index) {
  const TZarnelFileInfo* Info = archive ? archive->Z.FileNameObject(index) : nullptr;
  // -1 means no information, which keeps it apart from an entry of 0 bytes. The time getter below
  // uses 0 for that case, as its type is unsigned.
  return Info ? Info->OriginalSize : -1;
}
int64_t zarnel_archive_entry_compressed_size(const zarnel_archive* archive, size_t index) {
  const TZarnelFileInfo* Info = archive ? archive->Z.FileNameObject(index) : nullptr;
  return Info ? Info->CompressedSize : -1;
}
uint32_t zarnel_archive_entry_dos_time(const zarnel_archive* archive, size_t index) {
  const TZarnelFileInfo* Info = archive ? archive->Z.FileNameObject(index) : nullptr;
  return Info ? static_cast<uint32_t>(Info->DateTime) : 0;
}

int zarnel_archive_compress(zarnel_archive* archive) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  // Works on the state that earlier setter calls left in Z; the same pattern serves expand, verify
  // and delete. The status reflects only an exception that leaves the Z call, and its details then
  // stay in Last until the next guarded call.
  return Guard(archive->Last, [&] {
    archive->Z.Compress();
    return ZARNEL_OK;
  });
}
int zarnel_archive_expand(zarnel_archive* archive) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  return Guard(archive->Last, [&] {
    archive->Z.Expand();
    return ZARNEL_OK;
  });
}
int zarnel_archive_verify(zarnel_archive* archive) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  return Guard(archive->Last, [&] {
    archive->Z.Verify();
    return ZARNEL_OK;
  });
}
int zarnel_archive_delete(zarnel_archive* archive) {
  if (!archive) return ZARNEL_E_ARGUMENT;
  return Guard(archive->Last, [&] {
    archive->Z.Delete();
    return ZARNEL_OK;
  });
}

const char* zarnel_archive_error(const zarnel_archive* archive) {
  return archive ? archive->Last.Text.c_str() : "";
}
const char* zarnel_archive_error_entry(const zarnel_archive* archive) {
  return archive ? archive->Last.Entry.c_str() : "";
}
// 0 when the last guarded call succeeded, or when its failure carried no system error.
int zarnel_archive_error_errno(const zarnel_archive* archive) {
  return archive ? archive->Last.Errno : 0;
}

}  // extern "C"
