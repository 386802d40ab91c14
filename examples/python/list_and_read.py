#!/usr/bin/env python3
"""Lists an LHA archive and reads one entry into memory through libzarnel's C
interface with ctypes (Python's standard library only).

Run: list_and_read.py ARCHIVE [NAME]   (NAME: the entry to read, else the first file)
The library is found as libzarnel.so.9 by the dynamic loader, or at the path
in the environment variable ZARNEL_LIBRARY."""
import ctypes
import os
import sys

lib = ctypes.CDLL(os.environ.get("ZARNEL_LIBRARY", "libzarnel.so.9"))
Reader = ctypes.c_void_p
lib.zarnel_reader_new.restype = Reader
lib.zarnel_reader_free.argtypes = [Reader]
lib.zarnel_reader_open_file.argtypes = [Reader, ctypes.c_char_p]
lib.zarnel_reader_open_memory.argtypes = [Reader, ctypes.c_void_p, ctypes.c_size_t]
lib.zarnel_reader_next.argtypes = [Reader]
for name in ("zarnel_entry_name", "zarnel_entry_method", "zarnel_reader_error", "zarnel_reader_error_entry"):
    getattr(lib, name).argtypes = [Reader]
    getattr(lib, name).restype = ctypes.c_char_p
lib.zarnel_entry_size.argtypes = [Reader]
lib.zarnel_entry_size.restype = ctypes.c_int64
lib.zarnel_entry_is_folder.argtypes = [Reader]
lib.zarnel_entry_is_link.argtypes = [Reader]
lib.zarnel_reader_read.argtypes = [Reader, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_size_t)]
lib.zarnel_status_text.restype = ctypes.c_char_p
OK, END = 0, 1


class ZarnelError(Exception):
    pass


def check(reader, status):
    if status not in (OK, END):
        raise ZarnelError("%s: %s (%s)" % (lib.zarnel_reader_error_entry(reader).decode(),
                                           lib.zarnel_reader_error(reader).decode(),
                                           lib.zarnel_status_text(status).decode()))
    return status


def read_entry(reader):
    """The current entry's data, in chunks of 64 KiB; the CRC is checked with the last."""
    chunks = []
    buffer = ctypes.create_string_buffer(65536)
    got = ctypes.c_size_t()
    while True:
        check(reader, lib.zarnel_reader_read(reader, buffer, len(buffer), ctypes.byref(got)))
        if got.value == 0:
            return b"".join(chunks)
        chunks.append(buffer.raw[:got.value])


def main(argv):
    if len(argv) < 2:
        print("usage: list_and_read.py ARCHIVE [NAME]", file=sys.stderr)
        return 2
    reader = lib.zarnel_reader_new()
    try:
        # From memory: the bytes must stay alive while the reader uses them.
        with open(argv[1], "rb") as f:
            archive = f.read()
        memory = ctypes.create_string_buffer(archive, len(archive))
        check(reader, lib.zarnel_reader_open_memory(reader, memory, len(archive)))
        wanted = argv[2] if len(argv) > 2 else None
        data = None
        while check(reader, lib.zarnel_reader_next(reader)) == OK:
            name = lib.zarnel_entry_name(reader).decode("utf-8")
            print("%10d %s %s" % (lib.zarnel_entry_size(reader), lib.zarnel_entry_method(reader).decode(), name))
            if data is not None or lib.zarnel_entry_is_folder(reader) or lib.zarnel_entry_is_link(reader):
                continue
            if wanted is not None and wanted != name:
                continue
            data = read_entry(reader)
            wanted = name
        if data is not None:
            print("read %s: %d bytes" % (wanted, len(data)))
        return 0
    except ZarnelError as e:
        print("list_and_read.py: %s" % e, file=sys.stderr)
        return 1
    finally:
        lib.zarnel_reader_free(reader)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
