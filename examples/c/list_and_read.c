/* Lists an LHA archive and reads one entry into memory through libzarnel's C
 * interface. Build against the installed library:
 *   cc list_and_read.c $(pkg-config --cflags --libs zarnel) -o list_and_read
 * Run: list_and_read ARCHIVE [NAME]   (NAME: the entry to read, else the first file) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "archive/ZarnelC.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s ARCHIVE [NAME]\n", argv[0]);
    return 2;
  }
  zarnel_reader* reader = zarnel_reader_new();
  if (!reader) return 1;
  int status = zarnel_reader_open_file(reader, argv[1]);
  char* data = NULL;
  size_t length = 0;
  char wanted[4096] = "";
  if (argc > 2) snprintf(wanted, sizeof wanted, "%s", argv[2]);
  while (status == ZARNEL_OK && (status = zarnel_reader_next(reader)) == ZARNEL_OK) {
    const char* name = zarnel_entry_name(reader);
    printf("%10lld %s %s\n", (long long)zarnel_entry_size(reader), zarnel_entry_method(reader), name);
    if (data || zarnel_entry_is_folder(reader) || zarnel_entry_is_link(reader)) continue;
    if (wanted[0] && strcmp(wanted, name) != 0) continue;
    /* Into memory, in chunks; the CRC is checked with the last one. */
    const size_t size = (size_t)zarnel_entry_size(reader);
    data = malloc(size + 1);
    if (!data) break;
    size_t got = 0;
    while ((status = zarnel_reader_read(reader, data + length, size + 1 - length, &got)) == ZARNEL_OK && got > 0)
      length += got;
    if (status != ZARNEL_OK) break;
    snprintf(wanted, sizeof wanted, "%s", name);
  }
  if (status != ZARNEL_END) {
    fprintf(stderr, "list_and_read: %s: %s (%s)\n", zarnel_reader_error_entry(reader), zarnel_reader_error(reader),
            zarnel_status_text(status));
    free(data);
    zarnel_reader_free(reader);
    return 1;
  }
  if (data) printf("read %s: %zu bytes\n", wanted, length);
  free(data);
  zarnel_reader_free(reader);
  return 0;
}
