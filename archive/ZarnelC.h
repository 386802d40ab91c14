/* The C interface of libzarnel, for C and for other languages (Python's
 * ctypes, Rust, Go): reading an archive entry by entry into memory, listing
 * it, and adding, extracting, testing and deleting entries. Handles are
 * opaque; every call that can fail returns a zarnel_status (ZARNEL_OK is 0,
 * failures are negative) and leaves the failure's text in the handle
 * (zarnel_reader_error, zarnel_archive_error); nothing throws. Names are UTF-8;
 * strings handed out stay valid until the next call on the same handle.
 * A handle is used by one thread at a time; separate handles are independent. */
#ifndef ZARNEL_C_H
#define ZARNEL_C_H

#include <stddef.h>
#include <stdint.h>

#include "platform/ZarnelExport.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum zarnel_status {
  ZARNEL_OK = 0,
  ZARNEL_END = 1,            /* no more entries (zarnel_reader_next) */
  ZARNEL_E_ARGUMENT = -1,    /* a null handle or pointer, an index out of range, no current entry */
  ZARNEL_E_OPEN = -2,        /* a file cannot be opened or created */
  ZARNEL_E_IO = -3,          /* reading or writing a file failed */
  ZARNEL_E_HEADER = -4,      /* a header cannot be read (damaged or not an archive) */
  ZARNEL_E_METHOD = -5,      /* a compression method that cannot be decoded */
  ZARNEL_E_CRC = -6,         /* the data does not match its CRC, or is damaged */
  ZARNEL_E_PASSWORD = -7,    /* scrambled and no keyword, or a wrong one */
  ZARNEL_E_ABORTED = -8,     /* cancelled by a callback */
  ZARNEL_E_UNSAFE_PATH = -9, /* an entry name that would leave the target folder */
  ZARNEL_E_DISK_FULL = -10,  /* no room to write */
  ZARNEL_E_OTHER = -11       /* any other failure (the text says which) */
} zarnel_status;

/* The library's version text ("9.0"); the macros are in archive/ZarnelVersion.h. */
ZARNEL_API const char* zarnel_version(void);
/* A fixed English text for a status ("ok", "header cannot be read", ...). */
ZARNEL_API const char* zarnel_status_text(int status);

/* ----- Reading entry by entry (TZarnelReader) ------------------------------ */

typedef struct zarnel_reader zarnel_reader;

/* A new reader (NULL when out of memory); extended formats on, no keyword. */
ZARNEL_API zarnel_reader* zarnel_reader_new(void);
/* Frees the reader and closes its archive; NULL is ignored. */
ZARNEL_API void zarnel_reader_free(zarnel_reader* reader);
/* Settings, taking effect with the next open. */
ZARNEL_API int zarnel_reader_set_password(zarnel_reader* reader, const char* password);
ZARNEL_API int zarnel_reader_set_extended_formats(zarnel_reader* reader, int on);
ZARNEL_API int zarnel_reader_set_name_encoding(zarnel_reader* reader, const char* encoding);
/* Opens an archive file, or size bytes at data (not copied: they must stay
 * until the reader is freed or opens another archive). */
ZARNEL_API int zarnel_reader_open_file(zarnel_reader* reader, const char* path);
ZARNEL_API int zarnel_reader_open_memory(zarnel_reader* reader, const void* data, size_t size);
/* Moves to the next entry: ZARNEL_OK, ZARNEL_END at the end, or a failure. */
ZARNEL_API int zarnel_reader_next(zarnel_reader* reader);
/* The current entry (zero or "" without one). */
ZARNEL_API const char* zarnel_entry_name(const zarnel_reader* reader);                        /* UTF-8 */
ZARNEL_API const char* zarnel_entry_stored_name(const zarnel_reader* reader, size_t* length); /* bytes as stored */
ZARNEL_API const char* zarnel_entry_method(const zarnel_reader* reader);                      /* "-lh5-" */
ZARNEL_API const char* zarnel_entry_link_target(const zarnel_reader* reader); /* UTF-8, "" when no link */
ZARNEL_API int64_t zarnel_entry_size(const zarnel_reader* reader);
ZARNEL_API int64_t zarnel_entry_compressed_size(const zarnel_reader* reader);
/* MS-DOS date (high 16 bits) and time (low 16 bits), local time. */
ZARNEL_API uint32_t zarnel_entry_dos_time(const zarnel_reader* reader);
/* 1 with *seconds (since 1970 UTC) when the header holds a Unix time, else 0. */
ZARNEL_API int zarnel_entry_unix_time(const zarnel_reader* reader, int64_t* seconds);
ZARNEL_API unsigned zarnel_entry_crc(const zarnel_reader* reader);
ZARNEL_API unsigned zarnel_entry_attributes(const zarnel_reader* reader);
ZARNEL_API int zarnel_entry_header_level(const zarnel_reader* reader);
ZARNEL_API int zarnel_entry_is_encrypted(const zarnel_reader* reader);
ZARNEL_API int zarnel_entry_is_folder(const zarnel_reader* reader);
ZARNEL_API int zarnel_entry_is_link(const zarnel_reader* reader);
/* Reads up to size bytes of the current entry into buffer; *got is 0 once the
 * entry is done. The CRC is checked when the last byte is read
 * (ZARNEL_E_CRC, ZARNEL_E_PASSWORD). */
ZARNEL_API int zarnel_reader_read(zarnel_reader* reader, void* buffer, size_t size, size_t* got);
/* Hands the rest of the entry to write in chunks; write returns 0 to go on,
 * anything else stops the reading with ZARNEL_E_ABORTED. */
typedef int (*zarnel_write_fn)(const void* data, size_t size, void* user);
ZARNEL_API int zarnel_reader_read_all(zarnel_reader* reader, zarnel_write_fn write, void* user);
/* Skips the rest of the current entry without decoding it. */
ZARNEL_API int zarnel_reader_skip(zarnel_reader* reader);
/* The last failure: its text ("" after success), the entry's stored name ("" when none),
 * the archive offset of its header (-1 when none), the system's errno (0 when none). */
ZARNEL_API const char* zarnel_reader_error(const zarnel_reader* reader);
ZARNEL_API const char* zarnel_reader_error_entry(const zarnel_reader* reader);
ZARNEL_API int64_t zarnel_reader_error_offset(const zarnel_reader* reader);
ZARNEL_API int zarnel_reader_error_errno(const zarnel_reader* reader);

/* ----- The component: listing and writing (TZarnel) ------------------------ */

typedef struct zarnel_archive zarnel_archive;

/* A component for the archive file archive_name, with the settings of the
 * zarnel tool: extended formats on, -lh5-, level-1 headers; NULL when out of memory. */
ZARNEL_API zarnel_archive* zarnel_archive_new(const char* archive_name);
ZARNEL_API void zarnel_archive_free(zarnel_archive* archive);
/* Method of new entries: "lh0", "lh1", "lh5" (default), "lh6" or "lh7". */
ZARNEL_API int zarnel_archive_set_method(zarnel_archive* archive, const char* method);
/* Header level of new entries: 0, 1 (default) or 2. */
ZARNEL_API int zarnel_archive_set_header_level(zarnel_archive* archive, int level);
ZARNEL_API int zarnel_archive_set_password(zarnel_archive* archive, const char* password);
/* The folder entries are extracted into, and cut from stored names when store_path is on. */
ZARNEL_API int zarnel_archive_set_target_path(zarnel_archive* archive, const char* folder);
/* Stored names keep their folder part (default off). */
ZARNEL_API int zarnel_archive_set_store_path(zarnel_archive* archive, int on);
/* Missing folders of the archive and of extracted files are made (default off). */
ZARNEL_API int zarnel_archive_set_make_directories(zarnel_archive* archive, int on);
/* Adds a name, path or pattern to the list the next operation works on. */
ZARNEL_API int zarnel_archive_add_name(zarnel_archive* archive, const char* name);
ZARNEL_API int zarnel_archive_clear_names(zarnel_archive* archive);
/* Called once per entry or file done (the name as given, the name used). */
typedef void (*zarnel_processed_fn)(const char* original, const char* used, void* user);
ZARNEL_API int zarnel_archive_set_processed_callback(zarnel_archive* archive, zarnel_processed_fn fn, void* user);
/* Set, an entry that fails (damaged, wrong keyword, refused name) is handed
 * to fn and the operation goes on; unset, the operation ends with its status. */
typedef void (*zarnel_failed_fn)(const char* name, int status, const char* message, void* user);
ZARNEL_API int zarnel_archive_set_failed_callback(zarnel_archive* archive, zarnel_failed_fn fn, void* user);
/* Lists the archive: *count entries (0 when the file does not exist). */
ZARNEL_API int zarnel_archive_scan(zarnel_archive* archive, size_t* count);
/* The entry index of the last scan (NULL, 0 or -1 when out of range). */
ZARNEL_API const char* zarnel_archive_entry_name(zarnel_archive* archive, size_t index); /* UTF-8 */
ZARNEL_API int64_t zarnel_archive_entry_size(const zarnel_archive* archive, size_t index);
ZARNEL_API int64_t zarnel_archive_entry_compressed_size(const zarnel_archive* archive, size_t index);
ZARNEL_API uint32_t zarnel_archive_entry_dos_time(const zarnel_archive* archive, size_t index);
/* The operations on the listed names: add the files, extract or test the
 * entries (every entry when the list is empty), delete the entries. */
ZARNEL_API int zarnel_archive_compress(zarnel_archive* archive);
ZARNEL_API int zarnel_archive_expand(zarnel_archive* archive);
ZARNEL_API int zarnel_archive_verify(zarnel_archive* archive);
ZARNEL_API int zarnel_archive_delete(zarnel_archive* archive);
/* The last failure, as for the reader. */
ZARNEL_API const char* zarnel_archive_error(const zarnel_archive* archive);
ZARNEL_API const char* zarnel_archive_error_entry(const zarnel_archive* archive);
ZARNEL_API int zarnel_archive_error_errno(const zarnel_archive* archive);

#ifdef __cplusplus
}
#endif

#endif
