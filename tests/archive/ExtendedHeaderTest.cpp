// The extended reading on what other LHA programs wrote and on hand-made level-2
// and level-3 headers: header levels 0 to 3, every OS id, the extension
// headers, folder entries, symbolic links and self-extractors that are not
// MS-DOS programs. The fixture expectations are what `lhasa v` lists for the
// same files (two files where it lists nothing are noted), with the exact time
// stamps the headers hold; without the extended reading each file is refused
// as the reader of levels 0 and 1 refuses it, or read as that reader finds it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "platform/Streams.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"
#include "tests/archive/UtcTime.h"
#include "tests/archive/ZarnelExceptionClass.h"

namespace zarnel {
namespace {

using test::DosText;
using test::UtcTime;

// What the extended reading has to report for one entry of a fixture. The loop in
// ListLikeLhasaAndVerify compares the fields one by one with the names and file information of
// TZarnel at the same index, so the order of the entries in a fixture is their order in the
// archive.
struct TExpectedEntry {
  std::string Name;  // as stored, folders with '\'
  // Bytes of packed data alone; at level 1 the extension headers counted in the stored size field
  // are already taken off.
  int64_t Packed;
  int64_t Original;
  // The five characters with their dashes. "-lhd-" also decides whether IsFolder is expected,
  // which includes the symbolic links, since they are stored under the same method.
  const char* Method;
  // Taken over the original data, so the method does not change it: the 18092-byte gpl-2 has
  // 0xA33A under -lh1-, -lh5-, -lh6-, -lh7- and -lz5- alike. Folders have 0.
  uint16_t Crc;
  // Levels 0 and 1 store an MS-DOS time, which is shown as it stands; level 2 stores a Unix time,
  // which is converted. The same folder in h1_subdir.lzh and h2_subdir.lzh of lha_unix114i
  // therefore reads 20:31:18 and 19:31:18. The even second is the two-second step of MS-DOS times:
  // the exact 1335295879 ends in :19.
  const char* DateTime;             // TZarnelFileInfo::DateTime, in UTC for levels 2 and 3
  // Set for level 2 and for the headers of LHa for UNIX at each level in the table; std::nullopt
  // means that the header holds no Unix time and the reader must not make one up from the MS-DOS
  // time.
  std::optional<int64_t> UnixTime;  // Extended.UnixTime
  int Level;
  // In the table a level-0 entry has an id only if it comes from LHa for UNIX, whose extra area
  // carries 'U'.
  char OsId;  // '\0': the header carries none
};

// Without the extended reading: the class and message of the refusal, or ""
// and the number of entries read.
struct TStrictOutcome {
  // An empty string selects the other half of WithoutTheExtendedReadingAreRefusedOrReadAsBefore,
  // in which Scan has to succeed and Message is not looked at.
  const char* Class;
  const char* Message;
  // Counts only when Class is empty. With 0 the scan succeeds but finds nothing, as for
  // declha_sfx_unicode.exe and the two sfx_winsfx32 programs.
  size_t Entries = 0;
};

// One archive with both sets of expectations. It is the parameter of the two TEST_P bodies below,
// so each row of the table yields two tests.
struct TExtendedFixture {
  // Relative to the fixture folder. It also becomes part of the test's name, with each character
  // that is not a letter or digit replaced, so two rows must not differ in such characters alone.
  const char* Path;
  std::vector<TExpectedEntry> Entries;
  TStrictOutcome Strict;
};

// lhasa lists nothing for lha_unix114i/h0_subdir.lzh (level-0 folder entries
// with empty names; LHa for UNIX lists the three entries below) nor for
// explzh_723/declha_sfx_ansi.exe (the string "-lhd-" in the program stops its
// search; 7-Zip lists the entry below). The archive of declha_sfx_unicode.exe
// starts at 66,532, past the first 64 KiB, where lhasa does not look; the
// search goes on to the first MiB (7-Zip finds it too).
const std::vector<TExtendedFixture>& Fixtures() {
  // Built at the first call and kept for the life of the program, so the reference handed out
  // stays valid. The strict outcomes follow the order in which that reader checks a header: level
  // first, then OS id, then method. h2_lh6.lzh is refused for its level and not for -lh6-, and
  // lha_x68k_213/h1_subdir.lzh for the id H and not for -lhd-. A new row needs the first of these
  // that applies. The date 1980-00-00 of initial.lzs is what an MS-DOS date of 0 decodes to.
  static const std::vector<TExtendedFixture> Table = {
      {"explzh_723/declha_sfx_ansi.exe",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 224"}},
      {"explzh_723/declha_sfx_unicode.exe",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"", "", 0}},
      {"explzh_723/h0_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"explzh_723/h0_lh5.lzh",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"explzh_723/h0_lh6.lzh",
       {{"gpl-2", 6832, 18092, "-lh6-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh6-\" in header"}},
      {"explzh_723/h0_lh7.lzh",
       {{"gpl-2", 6832, 18092, "-lh7-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh7-\" in header"}},
      {"explzh_723/h0_subdir.lzh",
       {{"subdir\\", 0, 0, "-lhd-", 0x0000, "2023-07-16 21:07:16", std::nullopt, 0, '\0'},
        {"subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2023-07-16 21:07:16", std::nullopt, 0, '\0'},
        {"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"explzh_723/h1_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"", "", 1}},
      {"explzh_723/h1_lh5.lzh",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"", "", 1}},
      {"explzh_723/h1_lh6.lzh",
       {{"gpl-2", 6832, 18092, "-lh6-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh6-\" in header"}},
      {"explzh_723/h1_lh7.lzh",
       {{"gpl-2", 6832, 18092, "-lh7-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh7-\" in header"}},
      {"explzh_723/h1_subdir.lzh",
       {{"subdir\\", 0, 0, "-lhd-", 0x0000, "2023-07-16 21:07:16", std::nullopt, 1, 'M'},
        {"subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2023-07-16 21:07:16", std::nullopt, 1, 'M'},
        {"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"explzh_723/h2_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 05:00:00", 1262322000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"explzh_723/h2_lh5.lzh",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 05:00:00", 1262322000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"explzh_723/h2_lh6.lzh",
       {{"gpl-2", 6832, 18092, "-lh6-", 0xA33A, "2010-01-01 05:00:00", 1262322000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"explzh_723/h2_lh7.lzh",
       {{"gpl-2", 6832, 18092, "-lh7-", 0xA33A, "2010-01-01 05:00:00", 1262322000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"explzh_723/h2_subdir.lzh",
       {{"subdir\\", 0, 0, "-lhd-", 0x0000, "2023-07-17 01:07:16", 1689556037, 2, 'M'},
        {"subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2023-07-17 01:07:16", 1689556037, 2, 'M'},
        {"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 05:00:00", 1262322000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"larc333/initial.lzs",
       {{"initial.bin", 640, 4234, "-lz5-", 0x6005, "1980-00-00 00:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lz5-\" in header"}},
      {"larc333/long.lzs",
       {{"LONG.TXT", 226557, 1241658, "-lz5-", 0x6A7C, "2011-06-09 20:19:18", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lz5-\" in header"}},
      {"larc333/lz4.lzs",
       {{"GPL-2.GZ", 6829, 6829, "-lz4-", 0xB6D5, "2010-05-06 23:17:54", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lz4-\" in header"}},
      {"larc333/lz5.lzs",
       {{"GPL-2", 8480, 18092, "-lz5-", 0xA33A, "2010-05-06 23:17:54", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lz5-\" in header"}},
      {"larc333/sfx.com",
       {{"GPL-2.GZ", 6829, 6829, "-lz4-", 0xB6D5, "2010-05-06 23:17:54", std::nullopt, 0, '\0'}},
       {"EZarnelBadChecksum", "Bad checksum in LHA archive header: 254"}},
      {"larc333/subdir.lzs",
       {{"SUBDIR\\SUBDIR2\\HELLO.TXT", 12, 12, "-lz4-", 0x9778, "2010-05-06 23:17:54", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lz4-\" in header"}},
      {"lha_amiga_212/level0.lzh",
       {{"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "1980-06-12 21:06:54", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lha_amiga_212/level1.lzh",
       {{"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "1980-06-12 21:06:54", std::nullopt, 1, 'A'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: A"}},
      {"lha_amiga_212/level2.lzh",
       {{"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "1980-06-12 21:06:54", 329692014, 2, 'A'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_amiga_212/lh1.lzh",
       {{"gpl-2", 7201, 18092, "-lh1-", 0xA33A, "1980-06-12 21:03:18", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lha_amiga_212/lh6.lzh",
       {{"gpl-2", 6832, 18092, "-lh6-", 0xA33A, "1980-06-12 21:03:18", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh6-\" in header"}},
      {"lha_unix114i/h0_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 00:00:00", 1262304000, 0, 'U'}},
       {"", "", 1}},
      {"lha_unix114i/h0_lh5.lzh",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 0, 'U'}},
       {"", "", 1}},
      {"lha_unix114i/h0_lh6.lzh",
       {{"gpl-2", 6832, 18092, "-lh6-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 0, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh6-\" in header"}},
      {"lha_unix114i/h0_lh7.lzh",
       {{"gpl-2", 6832, 18092, "-lh7-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 0, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh7-\" in header"}},
      {"lha_unix114i/h0_subdir.lzh",
       {{"", 0, 0, "-lhd-", 0x0000, "2012-04-24 20:31:18", 1335295879, 0, 'U'},
        {"", 0, 0, "-lhd-", 0x0000, "2012-04-24 20:31:18", 1335295879, 0, 'U'},
        {"hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 00:00:00", 1262304000, 0, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lha_unix114i/h0_symlink.lzh",
       {{"symlink", 0, 0, "-lhd-", 0x0000, "2010-01-01 00:00:00", 1262304000, 0, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lha_unix114i/h1_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 00:00:00", 1262304000, 1, 'U'}},
       {"", "", 1}},
      {"lha_unix114i/h1_lh5.lzh",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 1, 'U'}},
       {"", "", 1}},
      {"lha_unix114i/h1_lh6.lzh",
       {{"gpl-2", 6832, 18092, "-lh6-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh6-\" in header"}},
      {"lha_unix114i/h1_lh7.lzh",
       {{"gpl-2", 6832, 18092, "-lh7-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh7-\" in header"}},
      {"lha_unix114i/h1_subdir.lzh",
       {{"subdir\\", 0, 0, "-lhd-", 0x0000, "2012-04-24 20:31:18", 1335295879, 1, 'U'},
        {"subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2012-04-24 20:31:18", 1335295879, 1, 'U'},
        {"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 00:00:00", 1262304000, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lha_unix114i/h1_symlink.lzh",
       {{"symlink", 0, 0, "-lhd-", 0x0000, "2010-01-01 00:00:00", 1262304000, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lha_unix114i/h1_symlink2.lzh",
       {{"symlink", 0, 0, "-lhd-", 0x0000, "2013-02-03 22:11:48", 1359929509, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lha_unix114i/h1_symlink3.lzh",
       {{"subdir\\symlink", 0, 0, "-lhd-", 0x0000, "2013-02-03 22:12:20", 1359929540, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lha_unix114i/h2_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 00:00:00", 1262304000, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/h2_lh5.lzh",
       {{"gpl-2", 6996, 18092, "-lh5-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/h2_lh6.lzh",
       {{"gpl-2", 6832, 18092, "-lh6-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/h2_lh7.lzh",
       {{"gpl-2", 6832, 18092, "-lh7-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/h2_subdir.lzh",
       {{"subdir\\", 0, 0, "-lhd-", 0x0000, "2012-04-24 19:31:18", 1335295879, 2, 'U'},
        {"subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2012-04-24 19:31:18", 1335295879, 2, 'U'},
        {"subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 00:00:00", 1262304000, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/h2_symlink.lzh",
       {{"symlink", 0, 0, "-lhd-", 0x0000, "2010-01-01 00:00:00", 1262304000, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/h2_symlink2.lzh",
       {{"symlink", 0, 0, "-lhd-", 0x0000, "2013-02-03 22:11:48", 1359929509, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/h2_symlink3.lzh",
       {{"subdir\\symlink", 0, 0, "-lhd-", 0x0000, "2013-02-03 22:12:20", 1359929540, 2, 'U'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_unix114i/lh6_long.lzh",
       {{"long.txt", 78932, 1241658, "-lh6-", 0x6A7C, "2011-06-09 20:19:18", 1307647158, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh6-\" in header"}},
      {"lha_unix114i/lh7_long.lzh",
       {{"long.txt", 76620, 1241658, "-lh7-", 0x6A7C, "2011-06-09 20:19:18", 1307647158, 1, 'U'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh7-\" in header"}},
      {"lha_x68k_213/h0_lh0.lzh",
       {{"GPL-2.GZ", 6829, 6829, "-lh0-", 0xB6D5, "2012-04-04 21:44:26", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lha_x68k_213/h0_lh5.lzh",
       {{"GPL-2", 7004, 18092, "-lh5-", 0xA33A, "2012-04-04 21:44:26", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lha_x68k_213/h0_subdir.lzh",
       {{"subdir\\subdir2\\HELLO.TXT", 12, 12, "-lh0-", 0x9778, "2012-04-04 21:44:30", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lha_x68k_213/h1_lh0.lzh",
       {{"GPL-2.GZ", 6829, 6829, "-lh0-", 0xB6D5, "2012-04-04 21:44:26", std::nullopt, 1, 'H'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: H"}},
      {"lha_x68k_213/h1_lh5.lzh",
       {{"GPL-2", 7004, 18092, "-lh5-", 0xA33A, "2012-04-04 21:44:26", std::nullopt, 1, 'H'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: H"}},
      {"lha_x68k_213/h1_subdir.lzh",
       {{"subdir\\", 0, 0, "-lhd-", 0x0000, "2012-04-05 13:26:18", std::nullopt, 1, 'H'},
        {"subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2012-04-05 13:26:22", std::nullopt, 1, 'H'},
        {"subdir\\subdir2\\HELLO.TXT", 12, 12, "-lh0-", 0x9778, "2012-04-04 21:44:30", std::nullopt, 1, 'H'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: H"}},
      {"lha_x68k_213/h2_lh0.lzh",
       {{"GPL-2.GZ", 6829, 6829, "-lh0-", 0xB6D5, "2012-04-04 12:44:26", 1333543466, 2, 'H'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_x68k_213/h2_lh5.lzh",
       {{"GPL-2", 7004, 18092, "-lh5-", 0xA33A, "2012-04-04 12:44:26", 1333543466, 2, 'H'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_x68k_213/h2_subdir.lzh",
       {{"subdir\\", 0, 0, "-lhd-", 0x0000, "2012-04-05 04:26:18", 1333599978, 2, 'H'},
        {"subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2012-04-05 04:26:22", 1333599982, 2, 'H'},
        {"subdir\\subdir2\\HELLO.TXT", 12, 12, "-lh0-", 0x9778, "2012-04-04 12:44:30", 1333543470, 2, 'H'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lha_x68k_213/sfx.x",
       {{"GPL-2", 7004, 18092, "-lh5-", 0xA33A, "2012-04-04 21:44:26", std::nullopt, 0, '\0'}},
       {"EZarnelBadChecksum", "Bad checksum in LHARC archive header: 133"}},
      {"lhmelt_16536/h0_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lhmelt_16536/h0_lh1.lzh",
       {{"gpl-2", 7199, 18092, "-lh1-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lhmelt_16536/h0_lh5.lzh",
       {{"gpl-2", 6992, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"lhmelt_16536/h0_lh6.lzh",
       {{"gpl-2", 6828, 18092, "-lh6-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh6-\" in header"}},
      {"lhmelt_16536/h0_lh7.lzh",
       {{"gpl-2", 6828, 18092, "-lh7-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lh7-\" in header"}},
      {"lhmelt_16536/h0_subdir.lzh",
       {{"\\subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 01:00:00", std::nullopt, 0, '\0'},
        {"\\subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2000-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lhmelt_16536/h1_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"", "", 1}},
      {"lhmelt_16536/h1_lh1.lzh",
       {{"gpl-2", 7199, 18092, "-lh1-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"", "", 1}},
      {"lhmelt_16536/h1_lh5.lzh",
       {{"gpl-2", 6992, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"", "", 1}},
      {"lhmelt_16536/h1_subdir.lzh",
       {{"\\subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 01:00:00", std::nullopt, 1, 'M'},
        {"\\subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2000-01-01 01:00:00", std::nullopt, 1, 'M'}},
       {"EZarnelUnrecognizedCompressionMethod", "Unrecognized compression method: \"-lhd-\" in header"}},
      {"lhmelt_16536/h2_lh0.lzh",
       {{"gpl-2.gz", 6829, 6829, "-lh0-", 0xB6D5, "2010-01-01 00:00:00", 1262304000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lhmelt_16536/h2_lh1.lzh",
       {{"gpl-2", 7199, 18092, "-lh1-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lhmelt_16536/h2_lh5.lzh",
       {{"gpl-2", 6992, 18092, "-lh5-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lhmelt_16536/h2_subdir.lzh",
       {{"\\subdir\\subdir2\\hello.txt", 12, 12, "-lh0-", 0x9778, "2010-01-01 00:00:00", 1262304000, 2, 'M'},
        {"\\subdir\\subdir2\\", 0, 0, "-lhd-", 0x0000, "2000-01-01 00:00:00", 946684800, 2, 'M'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"lhmelt_16536/sfx_winsfx32_213.exe",
       {{"gpl-2", 6992, 18092, "-lh5-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 2, 'M'}},
       {"", "", 0}},
      {"lhmelt_16536/sfx_winsfx32m_250.exe",
       {{"gpl-2", 6992, 18092, "-lh5-", 0xA33A, "2010-01-01 00:00:00", 1262304000, 2, 'M'}},
       {"", "", 0}},
      {"lhmelt_16536/sfx_winsfx_213.exe",
       {{"gpl-2", 6992, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 32"}},
      {"lhmelt_16536/sfx_winsfxm_250.exe",
       {{"gpl-2", 6992, 18092, "-lh5-", 0xA33A, "2010-01-01 01:00:00", std::nullopt, 0, '\0'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 32"}},
      {"maclha_224/l0_lh0.lzh",
       {{"gpl-2.gz", 7040, 7040, "-lh0-", 0xBEE7, "2012-04-17 16:56:58", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"maclha_224/l0_lh1.lzh",
       {{"gpl-2", 7250, 18304, "-lh1-", 0x12DD, "2012-04-17 16:56:58", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"maclha_224/l0_lh5.lzh",
       {{"gpl-2", 7061, 18304, "-lh5-", 0x12DD, "2012-04-17 16:56:58", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"maclha_224/l0_nm_lh5.lzh",
       {{"gpl-2", 7004, 18092, "-lh5-", 0xA33A, "2012-04-17 16:56:58", std::nullopt, 0, '\0'}},
       {"", "", 1}},
      {"maclha_224/l1_full_subdir.lzh",
       {{"\\Untitled\\subdir\\subdir2\\hello.txt", 256, 256, "-lh0-", 0xEDA1, "2012-04-19 19:10:02", std::nullopt, 1,
         'm'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: m"}},
      {"maclha_224/l1_lh0.lzh",
       {{"gpl-2.gz", 7040, 7040, "-lh0-", 0xBEE7, "2012-04-17 16:56:58", std::nullopt, 1, 'm'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: m"}},
      {"maclha_224/l1_lh1.lzh",
       {{"gpl-2", 7250, 18304, "-lh1-", 0x12DD, "2012-04-17 16:56:58", std::nullopt, 1, 'm'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: m"}},
      {"maclha_224/l1_lh5.lzh",
       {{"gpl-2", 7061, 18304, "-lh5-", 0x12DD, "2012-04-17 16:56:58", std::nullopt, 1, 'm'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: m"}},
      {"maclha_224/l1_nm_lh5.lzh",
       {{"gpl-2", 7004, 18092, "-lh5-", 0xA33A, "2012-04-17 16:56:58", std::nullopt, 1, 'm'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: m"}},
      {"maclha_224/l1_subdir.lzh",
       {{"subdir\\subdir2\\hello.txt", 256, 256, "-lh0-", 0xEDA1, "2012-04-19 19:10:02", std::nullopt, 1, 'm'}},
       {"EZarnelInvalidHeader", "Unsupported OS mode in archive: m"}},
      {"maclha_224/l2_full_subdir.lzh",
       {{"\\Untitled\\subdir\\subdir2\\hello.txt", 256, 256, "-lh0-", 0xEDA1, "2012-04-19 18:10:02", 1334859002, 2,
         'm'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"maclha_224/l2_lh0.lzh",
       {{"gpl-2.gz", 7040, 7040, "-lh0-", 0xBEE7, "2012-04-17 15:56:58", 1334678218, 2, 'm'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"maclha_224/l2_lh1.lzh",
       {{"gpl-2", 7250, 18304, "-lh1-", 0x12DD, "2012-04-17 15:56:58", 1334678218, 2, 'm'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"maclha_224/l2_lh5.lzh",
       {{"gpl-2", 7061, 18304, "-lh5-", 0x12DD, "2012-04-17 15:56:58", 1334678218, 2, 'm'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"maclha_224/l2_nm_lh5.lzh",
       {{"gpl-2", 7004, 18092, "-lh5-", 0xA33A, "2012-04-17 15:56:58", 1334678218, 2, 'm'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
      {"maclha_224/l2_subdir.lzh",
       {{"subdir\\subdir2\\hello.txt", 256, 256, "-lh0-", 0xEDA1, "2012-04-19 18:10:02", 1334859002, 2, 'm'}},
       {"EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"}},
  };
  return Table;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TExtendedFixture. Without it a failing test would print the parameter as raw bytes; with it the
// message names the archive.
void PrintTo(const TExtendedFixture& F, std::ostream* Os) {
  *Os << F.Path;
}

// UtcTime brings the test fixture and WithParamInterface only adds the parameter.
// ::testing::TestWithParam could not stand in here: it derives from ::testing::Test itself, and
// the class would then have two of that base.
class ExtendedHeaderFixtures : public UtcTime, public ::testing::WithParamInterface<TExtendedFixture> {};

// Goes over each archive twice with the same object: Scan fills the names and the file
// information, which are compared with the table, and Verify then goes through the data. The
// header fields can all be right and the data still be looked for in the wrong place, which only
// the second pass would show.
TEST_P(ExtendedHeaderFixtures, ListLikeLhasaAndVerify) {
  const TExtendedFixture& F = GetParam();
  const std::string Path = test::FixturePath(F.Path);
  TZarnel Z;
  // Has to be set before Scan, as it decides how the headers are read.
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Path);
  ASSERT_TRUE(Z.Scan());
  // An ASSERT, since the loop uses the table's index on both lists of Z and a shorter list would
  // be read past its end.
  ASSERT_EQ(Z.FileNames().size(), F.Entries.size());
  for (size_t I = 0; I < F.Entries.size(); ++I) {
    const TExpectedEntry& E = F.Entries[I];
    const TZarnelFileInfo& Info = *Z.FileInformation()[I];
    SCOPED_TRACE(E.Name);
    EXPECT_EQ(Z.FileNames()[I], E.Name);
    EXPECT_EQ(Info.CompressedSize, E.Packed);
    EXPECT_EQ(Info.OriginalSize, E.Original);
    // Info.Method is an index into MethodIds and not the id itself, so it is turned back into the
    // five characters for the comparison.
    EXPECT_EQ(MethodIdText(MethodIds[Info.Method]), E.Method);
    EXPECT_EQ(Info.CRC, E.Crc);
    EXPECT_EQ(DosText(Info.DateTime), E.DateTime);
    // Two empty optionals are equal, so this also checks that no Unix time is reported where the
    // table has std::nullopt.
    EXPECT_EQ(Info.Extended.UnixTime, E.UnixTime);
    EXPECT_EQ(Info.HeaderLevel, E.Level);
    EXPECT_EQ(Info.Extended.OsId, E.OsId);
    // E.Method is a plain pointer; making a std::string of it compares the text and not the
    // address. The links of LHa for UNIX are stored as -lhd- too, so IsFolder is expected to be
    // true for them along with IsLink: IsFolder alone does not tell a folder from a link.
    EXPECT_EQ(Info.Extended.IsFolder, std::string(E.Method) == "-lhd-");
  }

  test::TempDir Dir;
  Z.SetTargetPath(Dir.Path());
  // Nothing has been extracted to the target folder, so the data has to be checked from the
  // archive alone.
  Z.SetVerifyWithoutFiles(true);
  // A link to an absolute path is refused by the link rule of the extraction.
  std::vector<std::string> Refused;
  // Collects each entry that Verify reports as failed, as "name: message". The lambda holds
  // Refused by reference, so Refused has to outlive the call to Verify.
  Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) { Refused.push_back(Name + ": " + E.what()); };
  Z.Verify();
  // Each entry has to end up in one of the two lists; one that was dropped without a word would
  // make the sum too small. For a symlink3 archive it is 0 + 1 = 1, for h2_subdir.lzh 3 + 0 = 3.
  EXPECT_EQ(Z.ProcessedFiles().size() + Refused.size(), F.Entries.size());
  // The two symlink3 archives hold one link each, to /absolute/path. The name arrives here with a
  // slash although FileNames gives subdir\symlink. The other links have relative targets and must
  // pass.
  if (std::string(F.Path).find("symlink3") != std::string::npos) {
    EXPECT_EQ(Refused, std::vector<std::string>{"subdir/symlink: Unsafe path in archive: subdir/symlink"});
  } else {
    EXPECT_TRUE(Refused.empty());
  }
}

// Runs the same table with the extended reading left at its default, which therefore has to stay
// off. The reader of levels 0 and 1 must give the results and messages stated in Strict, whatever
// the extended reading learns to accept.
TEST_P(ExtendedHeaderFixtures, WithoutTheExtendedReadingAreRefusedOrReadAsBefore) {
  const TExtendedFixture& F = GetParam();
  TZarnel Z;
  Z.SetArchiveName(test::FixturePath(F.Path));
  // Class is a char pointer, so its first character is tested; comparing the pointer with "" would
  // compare addresses.
  if (*F.Strict.Class == '\0') {
    ASSERT_TRUE(Z.Scan());
    // This can differ from the number of entries listed for the extended reading:
    // declha_sfx_unicode.exe has one there and 0 here.
    EXPECT_EQ(Z.FileNames().size(), F.Strict.Entries);
    // HeaderLength is filled by the extended reading, so 0 shows that this path did not set it.
    for (const auto& Info : Z.FileInformation()) EXPECT_EQ(Info->Extended.HeaderLength, 0);
    return;
  }
  try {
    Z.Scan();
    // Reached only if Scan returns. The failure is recorded and the test goes on to the check
    // behind the handler.
    ADD_FAILURE() << "no exception";
  } catch (const std::exception& E) {
    // Class and text are compared apart, since different refusals can share a class:
    // EZarnelInvalidHeaderLevel comes with level 2 as well as with 32 or 224.
    EXPECT_EQ(test::ZarnelExceptionClass(E), F.Strict.Class);
    EXPECT_EQ(std::string(E.what()), F.Strict.Message);
  }
  // A refusal must leave no partial list. In lhmelt_16536/h0_subdir.lzh the first entry,
  // hello.txt, is stored as -lh0- at level 0, which this reader accepts; the second is a folder
  // and refused, and the first must not remain listed.
  EXPECT_TRUE(Z.FileNames().empty());
}

// Makes one instance of both tests for each row. Fixtures() is called while the tests are
// registered, and its table supplies the parameters; the lambda turns the path into the last part
// of the test's name, as in larc333_sfx_com for larc333/sfx.com.
INSTANTIATE_TEST_SUITE_P(PeerArchives, ExtendedHeaderFixtures, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<TExtendedFixture>& Info) {
                           std::string Name;
                           for (const char* C = Info.param.Path; *C; ++C) {
                             // GoogleTest allows only letters, digits and underscores in a
                             // parameter name. The cast keeps std::isalnum defined where char is
                             // signed and the character is above 0x7F.
                             Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
                           }
                           return Name;
                         });

// The Unix fields, folder marks and links of LHa for UNIX's archives, as
// `lhasa v` shows them ("lrwxrwxrwx 1000/1000 ... symlink -> target").
TEST(ExtendedHeaderUnix, LinksFoldersAndPermissionsOfEveryLevel) {
  // Index picks one entry of an archive, as h2_subdir.lzh holds two folders and a file. The modes
  // are Unix st_mode values written in hex or octal: 0xA1FF is octal 0120777, a symbolic link with
  // all permissions; 040700 is a folder and 0100644 a regular file.
  const struct {
    const char* Path;
    size_t Index;
    const char* Name;
    uint16_t Mode;
    bool IsLink;
    // As stored in the archive, or "" for an entry that is no link. An absolute path is reported
    // here like a relative one; it is Verify in ListLikeLhasaAndVerify that refuses it.
    const char* Target;
  } Cases[] = {
      {"lha_unix114i/h0_symlink.lzh", 0, "symlink", 0xA1FF, true, "target"},
      {"lha_unix114i/h1_symlink.lzh", 0, "symlink", 0xA1FF, true, "target"},
      {"lha_unix114i/h2_symlink.lzh", 0, "symlink", 0xA1FF, true, "target"},
      // The target split across the folder and name extensions.
      {"lha_unix114i/h1_symlink2.lzh", 0, "symlink", 0xA1FF, true, "path/to/target"},
      {"lha_unix114i/h2_symlink2.lzh", 0, "symlink", 0xA1FF, true, "path/to/target"},
      // A link inside a folder, to an absolute path.
      {"lha_unix114i/h1_symlink3.lzh", 0, "subdir\\symlink", 0xA1FF, true, "/absolute/path"},
      {"lha_unix114i/h2_symlink3.lzh", 0, "subdir\\symlink", 0xA1FF, true, "/absolute/path"},
      {"lha_unix114i/h1_subdir.lzh", 0, "subdir\\", 040700, false, ""},
      {"lha_unix114i/h2_subdir.lzh", 1, "subdir\\subdir2\\", 040555, false, ""},
      {"lha_unix114i/h2_subdir.lzh", 2, "subdir\\subdir2\\hello.txt", 0100644, false, ""},
      {"lha_unix114i/h0_lh5.lzh", 0, "gpl-2", 0100444, false, ""},
  };
  for (const auto& C : Cases) {
    // The name is part of the trace because h2_subdir.lzh appears twice.
    SCOPED_TRACE(std::string(C.Path) + " " + C.Name);
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(test::FixturePath(C.Path));
    ASSERT_TRUE(Z.Scan());
    // Stops the test before C.Index is used on a list that is too short for it.
    ASSERT_LT(C.Index, Z.FileNames().size());
    const TLHAHeader::TExtended& Ext = Z.FileInformation()[C.Index]->Extended;
    // A link is listed under its own name alone; the target is found only in LinkTarget.
    EXPECT_EQ(Z.FileNames()[C.Index], C.Name);
    EXPECT_EQ(Ext.UnixMode, C.Mode);
    // The archives in this table share one user and one group, both 1000, so a single value serves
    // for all cases. A case with another owner would need columns of its own.
    EXPECT_EQ(Ext.Uid, 1000u);
    EXPECT_EQ(Ext.Gid, 1000u);
    // The link mark has to follow the mode: 0xA1FF carries the link type, while 040700, also
    // stored as -lhd-, does not.
    EXPECT_EQ(Ext.IsLink, C.IsLink);
    EXPECT_EQ(Ext.LinkTarget, C.Target);
    // Also holds at level 0, where the id comes from the Unix area behind the CRC.
    EXPECT_EQ(Ext.OsId, 'U');
  }
}

}  // namespace
}  // namespace zarnel
