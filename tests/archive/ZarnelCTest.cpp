// The C interface: writing, listing, extracting, testing and deleting through
// zarnel_archive, reading entries into memory through zarnel_reader, and every
// failure as a status with its text, entry and errno instead of an exception.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"
#include "archive/ZarnelC.h"

namespace zarnel::test {
namespace {

// Drives the C interface through its two handles: zarnel_archive, which works on whole archives on
// disk, and zarnel_reader, which steps through entries and hands out their data. The first test
// takes one archive from compressing to deleting an entry, the second provokes failures and checks
// the status, text, entry name, offset and errno kept in the handle. A reader must be opened, then
// moved with zarnel_reader_next before an entry can be read. ReadEntry collects the current entry
// in pieces of at most Chunk bytes.
std::vector<uint8_t> ReadEntry(zarnel_reader* R, size_t Chunk) {
  std::vector<uint8_t> Data, Buffer(Chunk);
  size_t Got = 0;
  // A failure ends the loop just as the end of the entry does, so the caller has to compare the
  // data to notice it.
  while (zarnel_reader_read(R, Buffer.data(), Buffer.size(), &Got) == ZARNEL_OK && Got > 0)
    Data.insert(Data.end(), Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(Got));
  return Data;
}

TEST(ZarnelC, WritesListsExtractsTestsAndDeletes) {
  TempDir Dir;
  const auto Big = CompressibleBytes(2 << 20, 3);
  WriteFileBytes(Dir / "big.txt", Big);
  WriteFileText(Dir / "small.txt", "small");
  zarnel_archive* A = zarnel_archive_new((Dir / "a.lzh").c_str());
  ASSERT_NE(A, nullptr);
  EXPECT_EQ(zarnel_archive_set_method(A, "lh7"), ZARNEL_OK);
  // A refused name leaves the method as it was: the entry reads back as -lh7- further down.
  EXPECT_EQ(zarnel_archive_set_method(A, "lh9"), ZARNEL_E_ARGUMENT);
  EXPECT_EQ(zarnel_archive_set_header_level(A, 2), ZARNEL_OK);
  std::vector<std::string> Processed;
  // A lambda without captures converts to the plain function pointer that C takes. The vector
  // travels as User and has to live as long as the callback can be called.
  zarnel_archive_set_processed_callback(
      A,
      [](const char*, const char* Used, void* User) { static_cast<std::vector<std::string>*>(User)->push_back(Used); },
      &Processed);
  zarnel_archive_add_name(A, (Dir / "big.txt").c_str());
  zarnel_archive_add_name(A, (Dir / "small.txt").c_str());
  ASSERT_EQ(zarnel_archive_compress(A), ZARNEL_OK) << zarnel_archive_error(A);
  EXPECT_EQ(Processed, (std::vector<std::string>{"big.txt", "small.txt"}));

  size_t Count = 0;
  ASSERT_EQ(zarnel_archive_scan(A, &Count), ZARNEL_OK);
  ASSERT_EQ(Count, 2u);
  EXPECT_STREQ(zarnel_archive_entry_name(A, 0), "big.txt");
  EXPECT_EQ(zarnel_archive_entry_size(A, 0), static_cast<int64_t>(Big.size()));
  // An index past the last entry gives a null pointer, so the names can be walked without the
  // count.
  EXPECT_EQ(zarnel_archive_entry_name(A, 2), nullptr);

  // The same list holds disk paths for compress and entry names for delete, so the paths must go
  // before the archive's own entries are addressed.
  zarnel_archive_clear_names(A);
  zarnel_archive_set_target_path(A, (Dir / "out").c_str());
  zarnel_archive_set_make_directories(A, 1);
  ASSERT_EQ(zarnel_archive_expand(A), ZARNEL_OK) << zarnel_archive_error(A);
  EXPECT_TRUE(ReadFileBytes(Dir / "out/big.txt") == Big);
  EXPECT_EQ(zarnel_archive_verify(A), ZARNEL_OK);

  zarnel_reader* R = zarnel_reader_new();
  ASSERT_EQ(zarnel_reader_open_file(R, (Dir / "a.lzh").c_str()), ZARNEL_OK);
  ASSERT_EQ(zarnel_reader_next(R), ZARNEL_OK);
  EXPECT_STREQ(zarnel_entry_method(R), "-lh7-");
  EXPECT_EQ(zarnel_entry_header_level(R), 2);
  int64_t Seconds = 0;
  EXPECT_EQ(zarnel_entry_unix_time(R, &Seconds), 1);
  EXPECT_GT(Seconds, 0);
  // 2097152 bytes in pieces of 70000 take at least 30 reads, so the reader has to keep its place
  // within the entry between calls.
  EXPECT_TRUE(ReadEntry(R, 70000) == Big);
  ASSERT_EQ(zarnel_reader_next(R), ZARNEL_OK);
  EXPECT_STREQ(zarnel_entry_name(R), "small.txt");
  EXPECT_EQ(zarnel_reader_next(R), ZARNEL_END);  // small.txt skipped unread
  zarnel_reader_free(R);

  zarnel_archive_add_name(A, "big.txt");
  ASSERT_EQ(zarnel_archive_delete(A), ZARNEL_OK);
  ASSERT_EQ(zarnel_archive_scan(A, &Count), ZARNEL_OK);
  EXPECT_EQ(Count, 1u);
  zarnel_archive_free(A);
}

TEST(ZarnelC, FailuresAreStatusesWithTextEntryAndErrno) {
  TempDir Dir;
  zarnel_reader* R = zarnel_reader_new();
  EXPECT_EQ(zarnel_reader_open_file(R, (Dir / "missing.lzh").c_str()), ZARNEL_E_OPEN);
  EXPECT_EQ(zarnel_reader_error_errno(R), ENOENT);
  EXPECT_NE(std::string(zarnel_reader_error(R)).find("missing.lzh"), std::string::npos);
  EXPECT_EQ(zarnel_reader_next(R), ZARNEL_E_OTHER);  // no archive is open
  size_t Got = 0;
  char Buffer[16];
  EXPECT_EQ(zarnel_reader_read(R, Buffer, sizeof Buffer, &Got), ZARNEL_E_ARGUMENT);

  CraftArchive(Dir / "a.lzh", {{"bad.txt", Bytes("xyz"), "-lh0-", -1, 0x1234}, {"next.txt", Bytes("abc")}});
  const std::vector<uint8_t> Bytes = ReadFileBytes(Dir / "a.lzh");
  ASSERT_EQ(zarnel_reader_open_memory(R, Bytes.data(), Bytes.size()), ZARNEL_OK);
  ASSERT_EQ(zarnel_reader_next(R), ZARNEL_OK);
  // The buffer holds 16 bytes and the entry 3, so the first read reaches the end of the data,
  // where the wrong CRC 0x1234 shows.
  EXPECT_EQ(zarnel_reader_read(R, Buffer, sizeof Buffer, &Got), ZARNEL_E_CRC);
  EXPECT_STREQ(zarnel_reader_error(R), "Bad CRC during expansion -- data may be invalid");
  EXPECT_STREQ(zarnel_reader_error_entry(R), "bad.txt");
  // The offset is that of the failing entry, and bad.txt is the first in the archive.
  EXPECT_EQ(zarnel_reader_error_offset(R), 0);
  // A failed entry does not block the reader: the next one can be reached, and doing so clears the
  // error text.
  ASSERT_EQ(zarnel_reader_next(R), ZARNEL_OK);
  EXPECT_STREQ(zarnel_reader_error(R), "");
  // A non-zero result from the callback stops the reading and comes back as a status of its own.
  EXPECT_EQ(zarnel_reader_read_all(
                R, [](const void*, size_t, void*) { return 1; }, nullptr),
            ZARNEL_E_ABORTED);
  zarnel_reader_free(R);

  std::vector<uint8_t> Garbage(100, 'x');
  // The first byte of an LHA header is its size. 40 fits within the 100 bytes, so the refusal
  // comes from the contents and not from a header cut short.
  Garbage[0] = 40;
  zarnel_reader* G = zarnel_reader_new();
  ASSERT_EQ(zarnel_reader_open_memory(G, Garbage.data(), Garbage.size()), ZARNEL_OK);
  EXPECT_EQ(zarnel_reader_next(G), ZARNEL_E_HEADER) << zarnel_reader_error(G);
  EXPECT_EQ(zarnel_reader_error_offset(G), 0);
  zarnel_reader_free(G);

  // An entry that fails is handed to the callback and the others are done.
  zarnel_archive* A = zarnel_archive_new((Dir / "a.lzh").c_str());
  // With no callback set, the first bad entry ends the run and gives its status to the whole call.
  EXPECT_EQ(zarnel_archive_verify(A), ZARNEL_E_CRC);
  EXPECT_STREQ(zarnel_archive_error_entry(A), "bad.txt");
  std::vector<std::pair<std::string, int>> Failed;
  zarnel_archive_set_failed_callback(
      A,
      [](const char* Name, int Status, const char*, void* User) {
        static_cast<std::vector<std::pair<std::string, int>>*>(User)->push_back({Name, Status});
      },
      &Failed);
  // With the callback set, the same archive gives ZARNEL_OK, so the caller learns of bad.txt only
  // through Failed.
  EXPECT_EQ(zarnel_archive_verify(A), ZARNEL_OK);
  EXPECT_EQ(Failed, (std::vector<std::pair<std::string, int>>{{"bad.txt", ZARNEL_E_CRC}}));
  zarnel_archive_free(A);
  EXPECT_STREQ(zarnel_status_text(ZARNEL_E_PASSWORD), "password required or wrong");
  EXPECT_STREQ(zarnel_version(), "9.0");
}

}  // namespace
}  // namespace zarnel::test
