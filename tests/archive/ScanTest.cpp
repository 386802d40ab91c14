// Scan and its routines on real files: missing and tiny archives, the entry
// records, names as stored, the self-extractor stub rule, damaged archives that
// must leave both lists empty, and locked archives.
#include <gtest/gtest.h>

#include <limits>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "codec/CodecState.h"
#include "platform/FileSystem.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"
#include "tests/archive/ArchiveBuilder.h"

namespace zarnel {
namespace {

using test::Concat;
using test::RawHeaderBytes;
using test::TRawHeader;

// One entry for ArchiveOf. The defaults describe a stored level 0 entry with attribute 0x20. Level
// is the raw header byte, so 0x80 may be added to it to mark the entry as encrypted.
struct TEntry {
  std::string Name;
  std::string Data;
  uint8_t Level = 0;
  uint8_t Attribute = 0x20;
  TZarnelMethod Method = colh0;
};

// Runs over the bytes exactly as they are placed in the archive, starting from 0.
uint16_t Crc16(const std::string& Data) {
  uint16_t Crc = 0;
  for (unsigned char C : Data) Crc = Crc16Update(Crc, C);
  return Crc;
}

// Builds an archive for listing only: the data is written unchanged whatever method the header
// names. The end marker closes it, even when the list of entries is empty.
std::vector<uint8_t> ArchiveOf(const std::vector<TEntry>& Entries) {
  TMemoryStream S;
  for (const TEntry& E : Entries) {
    TLHAHeader H;
    H.MethodId = MethodIds[E.Method];
    H.PackedSize = static_cast<int64_t>(E.Data.size());
    // Three times the packed size, so that a scan mixing up the two size fields is noticed: 10
    // bytes of data are declared as 30. Such entries are not meant to be expanded or verified.
    H.OriginalSize = static_cast<int64_t>(E.Data.size()) * 3;
    H.FileTime = 0x6123;
    H.FileDate = 0x5A21;
    H.Attribute = E.Attribute;
    H.Level = E.Level;
    WriteHeader(S, H, Crc16(E.Data), E.Name);
    S.Write(E.Data.data(), static_cast<int64_t>(E.Data.size()));
  }
  WriteEndMarker(S);
  return S.Data();
}

// Makes the start of an MZ executable with two 16-bit values, low byte first, at offsets 2 and 4.
// Length must be at least 6, since those bytes are written without a check. Stub(100, 3, 1124)
// begins with M, Z, 100, 0, 3, 0 and is filled up with 0x90.
std::vector<uint8_t> Stub(uint16_t BytesInLastPage, uint16_t PageCount, size_t Length) {
  std::vector<uint8_t> B(Length, 0x90);
  B[0] = 'M';
  B[1] = 'Z';
  B[2] = static_cast<uint8_t>(BytesInLastPage);
  B[3] = static_cast<uint8_t>(BytesInLastPage >> 8);
  B[4] = static_cast<uint8_t>(PageCount);
  B[5] = static_cast<uint8_t>(PageCount >> 8);
  return B;
}

// Each test gets a new folder and a new object. The folder is declared first and is therefore
// destroyed last, after the object that worked on files in it.
class ArchiveScanTest : public ::testing::Test {
protected:
  test::TempDir Dir;
  TZarnelInternals Zarnel;

  std::string Put(const std::string& Name, const std::vector<uint8_t>& Bytes) {
    const std::string Path = Dir / Name;
    test::WriteFileBytes(Path, Bytes);
    return Path;
  }

  // Passes on the result of Scan. False stands for an archive that is not there; a damaged or
  // locked one raises an exception instead, which the caller has to expect.
  bool ScanFile(const std::string& Path) {
    Zarnel.SetArchiveName(Path);
    return Zarnel.Scan();
  }

  // Proves something only after ScanSomething, because the lists of a new object are empty anyway.
  void ExpectListsEmpty() {
    EXPECT_TRUE(Zarnel.FileNames().empty());
    EXPECT_TRUE(Zarnel.FileInformation().empty());
  }

  // Fills both lists, so that a later scan must empty them.
  void ScanSomething() {
    // A failed ASSERT leaves only this helper, not the calling test. It also leaves the archive
    // name pointing at earlier.lzh, so the caller must set its own name afterwards.
    ASSERT_TRUE(ScanFile(Put("earlier.lzh", ArchiveOf({{"EARLIER.TXT", "x"}}))));
    ASSERT_EQ(Zarnel.FileNames().size(), 1u);
  }
};

TEST_F(ArchiveScanTest, MissingArchiveGivesFalseAndEmptiesTheLists) {
  CreateDir(Dir / "folder.lzh");
  // An empty name, a path that does not exist and a folder with an archive's extension are all
  // treated alike. The lists are filled again before each one, so every case has to do its own
  // clearing.
  for (const std::string& Name : {std::string(), Dir / "missing.lzh", Dir / "folder.lzh"}) {
    ScanSomething();
    EXPECT_FALSE(ScanFile(Name)) << Name;
    ExpectListsEmpty();
  }
}

// Too short for a header is not an error: the scan succeeds with nothing listed. The 21 bytes of
// 0x41 are the longest such file, and as they do not begin with 0, it is the length and not an end
// marker that stops the scan.
TEST_F(ArchiveScanTest, FilesShorterThan22BytesHoldNoEntries) {
  for (const std::vector<uint8_t>& Bytes :
       {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, std::vector<uint8_t>(21, 0x41)}) {
    ScanSomething();
    EXPECT_TRUE(ScanFile(Put("tiny.lzh", Bytes))) << Bytes.size();
    ExpectListsEmpty();
  }
}

// Covers both levels, with and without the 0x80 flag, and an entry without data. The third entry
// is written with attribute 0 at level 1 and is expected to come back as 0x20.
TEST_F(ArchiveScanTest, RecordsCarryTheHeaderFieldsAndTheDataPosition) {
  const std::vector<uint8_t> Bytes = ArchiveOf({
      {"README.TXT", "first data", 0, 0x21, colh0},
      {"DOCS\\GUIDE.TXT", "second", 1, 0x23, colh5},
      {"A.BIN", "", 0x81, 0x00, colh1},
      {"rle.dat", "rr", 0x80, 0x20, coRLE},
  });
  ASSERT_TRUE(ScanFile(Put("records.lzh", Bytes)));
  ASSERT_EQ(Zarnel.FileNames(), (std::vector<std::string>{"README.TXT", "DOCS\\GUIDE.TXT", "A.BIN", "rle.dat"}));
  ASSERT_EQ(Zarnel.FileInformation().size(), 4u);
  // HeaderLength is the full header including extensions: 24 bytes plus the name at level 0, 27
  // plus the name and the extensions at level 1.
  struct TExpected {
    TZarnelMethod Method;
    int64_t Size;
    uint16_t Attributes;
    uint8_t HeaderLevel;
    bool Encrypted;
    std::string Data;
    int64_t HeaderLength;
  };
  // In the second row the folder moves out of the name into an extension: 9 for GUIDE.TXT, 3 + 2
  // for the attribute and 3 + 5 for the folder, which makes 49 bytes in all.
  const TExpected Expected[] = {
      {colh0, 10, 0x21, 0, false, "first data", 24 + 10},
      {colh5, 6, 0x23, 1, false, "second", 27 + 9 + 5 + 8},  // 0x40 and 0x02 extensions
      {colh1, 0, 0x20, 1, true, "", 27 + 5},
      {coRLE, 2, 0x20, 0, true, "rr", 24 + 7},
  };
  // Walks the file alongside the records, adding a header to reach the data and the data to reach
  // the next header. The data positions come to 34, 93, 131 and 162.
  int64_t Position = 0;
  for (size_t I = 0; I < 4; ++I) {
    const TZarnelFileInfo& Info = *Zarnel.FileInformation()[I];
    // Both ways of reaching a record must give the same object, not a copy.
    EXPECT_EQ(Zarnel.FileNameObject(I), &Info);
    EXPECT_EQ(Info.Method, Expected[I].Method) << I;
    EXPECT_EQ(Info.CompressedSize, Expected[I].Size) << I;
    EXPECT_EQ(Info.OriginalSize, Expected[I].Size * 3) << I;
    EXPECT_EQ(Info.DateTime, 0x5A216123) << I;
    EXPECT_EQ(Info.Attributes, Expected[I].Attributes) << I;
    EXPECT_EQ(Info.HeaderLevel, Expected[I].HeaderLevel) << I;
    EXPECT_EQ(Info.Encrypted, Expected[I].Encrypted) << I;
    EXPECT_EQ(Info.CRC, Crc16(Expected[I].Data)) << I;
    Position += Expected[I].HeaderLength;
    EXPECT_EQ(Info.DataPosition, Position) << I;
    EXPECT_EQ(std::string(Bytes.begin() + Position, Bytes.begin() + Position + Info.CompressedSize), Expected[I].Data)
        << I;
    Position += Info.CompressedSize;
  }
}

// The level byte 0xC1 is 0x80 + 0x40 + 1, and only the 1 may show up as the level. The 0x3F
// extension holds two 32-bit upper parts, packed size first, each counting units of 2^31. Here the
// packed part is 0 and the original part is 1, so the original size is 9 + 2147483648.
TEST_F(ArchiveScanTest, LargeEntryListsWithFlagBitsRemovedFromTheLevel) {
  TRawHeader H;
  H.Level = 0xC1;
  H.PackedSize = 4;
  H.OriginalSize = 9;
  H.Extensions = {{0x3F, {0, 0, 0, 0, 1, 0, 0, 0}, {}}};
  ASSERT_TRUE(ScanFile(Put("large.lzh", Concat({RawHeaderBytes(H), {1, 2, 3, 4}, {0}}))));
  ASSERT_EQ(Zarnel.FileInformation().size(), 1u);
  const TZarnelFileInfo& Info = *Zarnel.FileInformation()[0];
  EXPECT_EQ(Info.HeaderLevel, 1);
  EXPECT_TRUE(Info.Encrypted);
  EXPECT_EQ(Info.OriginalSize, 9 + (int64_t{1} << 31));
  EXPECT_EQ(Info.CompressedSize, 4);
}

// The sizes 3 and 4 tell the two records of the same name apart, so a lookup by name that merged
// them would fail here.
TEST_F(ArchiveScanTest, EntriesOfTheSameNameAreAllListedInArchiveOrder) {
  ASSERT_TRUE(ScanFile(Put("dups.lzh", ArchiveOf({{"README.TXT", "one"}, {"OTHER", "x"}, {"README.TXT", "two!"}}))));
  EXPECT_EQ(Zarnel.FileNames(), (std::vector<std::string>{"README.TXT", "OTHER", "README.TXT"}));
  EXPECT_EQ(Zarnel.FileInformation()[0]->CompressedSize, 3);
  EXPECT_EQ(Zarnel.FileInformation()[2]->CompressedSize, 4);
  EXPECT_NE(Zarnel.FileInformation()[0].get(), Zarnel.FileInformation()[2].get());
}

// Level 1 keeps the folder in an extension and level 0 keeps it in the name, yet both must list
// the same text. Letter case, forward slashes and bytes above 0x7F pass through unchanged.
TEST_F(ArchiveScanTest, NamesListExactlyAsStored) {
  ASSERT_TRUE(ScanFile(Put("names.lzh", ArchiveOf({{"DOCS\\README.TXT", "a", 1},
                                                   {"DOCS\\README.TXT", "b", 0},
                                                   {"lower\\Mixed.Txt", "c", 1},
                                                   {"unix/style/name.txt", "d", 0},
                                                   {"caf\xC3\xA9.txt", "e", 1}}))));
  EXPECT_EQ(Zarnel.FileNames(), (std::vector<std::string>{"DOCS\\README.TXT", "DOCS\\README.TXT", "lower\\Mixed.Txt",
                                                          "unix/style/name.txt", "caf\xC3\xA9.txt"}));
}

// The header declares 1000 bytes but only 50 follow. The scan still succeeds and reports the
// declared size, so a listed entry is no proof that its data is complete.
TEST_F(ArchiveScanTest, EntryWhoseDataRunsPastTheEndIsListedAndEndsTheWalk) {
  TRawHeader H;
  H.PackedSize = 1000;
  ASSERT_TRUE(ScanFile(Put("cut.lzh", Concat({RawHeaderBytes(H), std::vector<uint8_t>(50, 7)}))));
  ASSERT_EQ(Zarnel.FileNames().size(), 1u);
  EXPECT_EQ(Zarnel.FileInformation()[0]->CompressedSize, 1000);
}

// With the upper part from the extension the size comes to 0xFFFFFFFF * 2^31 + 0x7FFFFFF0, which
// is 2^63 - 16. Adding the data position to that would pass the int64_t limit, and a wrapped
// negative position could send the walk backwards.
TEST_F(ArchiveScanTest, HugePackedSizeDoesNotOverflowTheWalk) {
  TRawHeader H;
  H.Level = 1;
  H.PackedSize = 0x7FFFFFF0;
  H.Extensions = {{0x3F, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, {}}};
  ASSERT_TRUE(ScanFile(Put("huge.lzh", Concat({RawHeaderBytes(H), {1, 2, 3}}))));
  ASSERT_EQ(Zarnel.FileNames().size(), 1u);
  EXPECT_GT(Zarnel.FileInformation()[0]->CompressedSize, int64_t{1} << 62);
}

// Two good headers come before the bad one, so the scan has already read valid entries when it
// fails. None of them may remain: a listing is complete or empty.
TEST_F(ArchiveScanTest, DamagedThirdHeaderRaisesAndLeavesBothListsEmpty) {
  TRawHeader Good;
  Good.Name = "ONE.TXT";
  TRawHeader Second;
  Second.Name = "TWO.TXT";
  Second.Level = 1;
  TRawHeader Bad;
  Bad.Name = "THREE.TXT";
  Bad.Level = 1;
  // Shifts the stored checksum by one, leaving the rest of the header valid.
  Bad.ChecksumDelta = 1;
  const std::vector<uint8_t> Bytes = Concat({RawHeaderBytes(Good), RawHeaderBytes(Second), RawHeaderBytes(Bad), {0}});
  ScanSomething();
  Zarnel.SetArchiveName(Put("damaged.lzh", Bytes));
  try {
    Zarnel.Scan();
    ADD_FAILURE() << "no exception";
  } catch (const EZarnelBadChecksum& E) {
    // Compares only the beginning, as the rest of the message varies. An exception of another type
    // is not caught and fails the test.
    EXPECT_EQ(std::string(E.what()).rfind("Bad checksum in LHA archive header: ", 0), 0u);
  }
  ExpectListsEmpty();
}

// The second header is well formed apart from a method that the scan does not accept. The error
// has to quote that method, and the good entry before it must not stay listed.
TEST_F(ArchiveScanTest, UnknownMethodEndsTheListingWithItsError) {
  TRawHeader Good;
  TRawHeader Folder;
  Folder.Method = "-lhd-";
  Folder.Name = "DIR";
  ScanSomething();
  Zarnel.SetArchiveName(Put("folder.lzh", Concat({RawHeaderBytes(Good), RawHeaderBytes(Folder), {0}})));
  try {
    Zarnel.Scan();
    ADD_FAILURE() << "no exception";
  } catch (const EZarnelUnrecognizedCompressionMethod& E) {
    EXPECT_EQ(std::string(E.what()), "Unrecognized compression method: \"-lhd-\" in header");
  }
  ExpectListsEmpty();
}

// A file that exists but cannot be opened raises an error, unlike a missing one, which gives
// false. The old lists must be gone even so, so clearing them cannot wait until the open has
// succeeded.
TEST_F(ArchiveScanTest, ArchiveLockedByAnotherOpenerRaisesTheOpenError) {
  const std::string Path = Put("locked.lzh", ArchiveOf({{"A.TXT", "a"}}));
  ScanSomething();
  // Has to stay in scope until the scan below has run, since the lock ends with it.
  TFileStream Holder(Path, TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
  Zarnel.SetArchiveName(Path);
  EXPECT_THROW(Zarnel.Scan(), EFOpenError);
  ExpectListsEmpty();
}

// Calls ListArchive directly with lists of its own. Opening the file exclusively afterwards can
// succeed only if the stream was released while the exception was passing through.
TEST_F(ArchiveScanTest, ListArchiveClosesTheFileAlsoWhenListingRaises) {
  TRawHeader Bad;
  Bad.ChecksumDelta = 3;
  const std::string Path = Put("bad.lzh", Concat({RawHeaderBytes(Bad), {0}}));
  std::vector<std::string> Names;
  std::vector<std::unique_ptr<TZarnelFileInfo>> Infos;
  EXPECT_THROW(Zarnel.ListArchive(Path, Names, Infos), EZarnelBadChecksum);
  // The exclusive lock is gone again.
  EXPECT_NO_THROW(TFileStream(Path, TFileMode::fmOpenRead, TShareMode::fmShareExclusive));
}

// Start is the expected stream position after opening. Where MZ is false the first byte is
// changed, so that only the signature is wrong.
struct TStubCase {
  const char* FileName;
  uint16_t BytesInLastPage;
  uint16_t PageCount;
  size_t FileSize;
  bool MZ;
  int64_t Start;
};

// The start is (PageCount - 1) * 512 + BytesInLastPage, so 100 and 3 give 1124; a last page of 0
// bytes counts as full, so 0 and 2 give 1024. It applies only to a name ending in .exe in any
// letter case, a file of at least 6 bytes, the MZ signature and a result from 0 up to and
// including the file size. Otherwise reading begins at 0.
TEST_F(ArchiveScanTest, SelfExtractorStubRuleGivesTheArchiveStart) {
  const TStubCase Cases[] = {
      {"ARCHIVE.EXE", 100, 3, 1124, true, 1124}, {"ARCHIVE.EXE", 100, 3, 2000, true, 1124},
      {"archive.exe", 100, 3, 2000, true, 1124}, {"Archive.Exe", 100, 3, 2000, true, 1124},
      {"ARCHIVE.LZH", 100, 3, 2000, true, 0},    {"ARCHIVE.EXE.LZH", 100, 3, 2000, true, 0},
      {"ARCHIVE", 100, 3, 2000, true, 0},        {"ARCHIVE.EXE", 0, 2, 1500, true, 1024},
      {"ARCHIVE.EXE", 100, 3, 1123, true, 0},                                             // start beyond the end
      {"ARCHIVE.EXE", 100, 3, 2000, false, 0},   {"ARCHIVE.EXE", 100, 0, 2000, true, 0},  // start before the beginning
      {"ARCHIVE.EXE", 0, 0, 2000, true, 0},                                               // start 0
      {"ARCHIVE.EXE", 0, 1, 6, true, 0},                                                  // 512, beyond the end
      {"ARCHIVE.EXE", 6, 1, 6, true, 6},                                                  // at the end
      {"ARCHIVE.EXE", 4, 1, 5, true, 0},                                                  // shorter than 6 bytes
  };
  for (const TStubCase& C : Cases) {
    // Stub writes six bytes without a check, so the 5-byte case is built at 6 and cut down by the
    // resize.
    std::vector<uint8_t> Bytes = Stub(C.BytesInLastPage, C.PageCount, std::max<size_t>(C.FileSize, 6));
    Bytes.resize(C.FileSize);
    if (!C.MZ) Bytes[0] = 'N';
    const std::string Path = Put(C.FileName, Bytes);
    // The stream comes back already placed at the start of the archive, so its position shows
    // which way the rule was decided.
    std::unique_ptr<TFileStream> S = Zarnel.OpenArchive(Path);
    EXPECT_EQ(S->Position(), C.Start) << C.FileName << " " << C.BytesInLastPage << "/" << C.PageCount << " size "
                                      << C.FileSize;
  }
}

TEST_F(ArchiveScanTest, ArchiveBehindAStubListsWithPositionsFromTheFileStart) {
  const std::vector<uint8_t> Archive = ArchiveOf({{"A.TXT", "alpha"}, {"DOCS\\B.TXT", "beta", 1}});
  const std::vector<uint8_t> Bytes = Concat({Stub(100, 3, 1124), Archive});
  ASSERT_TRUE(ScanFile(Put("ARCHIVE.EXE", Bytes)));
  ASSERT_EQ(Zarnel.FileNames(), (std::vector<std::string>{"A.TXT", "DOCS\\B.TXT"}));
  // Positions count from the start of the file and not of the archive: 1124 for the stub, 24 + 5
  // for the header, giving 1153.
  EXPECT_EQ(Zarnel.FileInformation()[0]->DataPosition, 1124 + 24 + 5);
  const TZarnelFileInfo& B = *Zarnel.FileInformation()[1];
  EXPECT_EQ(std::string(Bytes.begin() + B.DataPosition, Bytes.begin() + B.DataPosition + 4), "beta");

  // The same bytes under another extension are read from offset 0: the stub is
  // no header (its level byte reads 0x90), so the listing refuses it.
  Zarnel.SetArchiveName(Put("ARCHIVE.LZH", Bytes));
  EXPECT_THROW(Zarnel.Scan(), EZarnelInvalidHeaderLevel);
  ExpectListsEmpty();
}

TEST_F(ArchiveScanTest, ClearFileInformationEmptiesTheRecords) {
  ASSERT_TRUE(ScanFile(Put("two.lzh", ArchiveOf({{"A", "a"}, {"B", "b"}}))));
  Zarnel.ClearFileInformation();
  EXPECT_TRUE(Zarnel.FileInformation().empty());
}

}  // namespace
}  // namespace zarnel

namespace zarnel {
namespace {

// Entries behind which a walk must not end quietly: a header of another level,
// and a header that the end of the file cuts short. Both are refused, so no
// listing (and no rewrite) can pass over the entries that follow. The
// extended reading lists the entry in front and says where it stopped.
TEST_F(ArchiveScanTest, LevelTwoOrCutHeaderAfterGoodEntriesIsRefusedNotTakenForTheEnd) {
  TRawHeader Good;
  Good.Name = "ONE.TXT";
  Good.PackedSize = 3;
  const std::vector<uint8_t> First = Concat({RawHeaderBytes(Good), {'a', 'b', 'c'}});
  // Twenty bytes put the level byte that follows at offset 20, its place in the fixed part, with
  // the name length behind it.
  std::vector<uint8_t> LevelTwo = Concat({{0x40, 0x00}, {'-', 'l', 'h', '0', '-'}, std::vector<uint8_t>(13, 0)});
  LevelTwo.push_back(2);
  LevelTwo.push_back(0xC8);  // read as a name length, it would run past the end
  TRawHeader Next;
  Next.Name = "TWO.TXT";
  // A complete level 0 header of 31 bytes. Its first 10 bytes end inside the fixed part, 25 bytes
  // keep three letters of the name, and dropping the last byte splits the CRC.
  const std::vector<uint8_t> Whole = RawHeaderBytes(Next);
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    const char* Message;
    const char* ExtendedMessage;  // the extended reading reads level 2: it is cut short
  } Cases[] = {
      {"level 2, name past the end", Concat({First, LevelTwo, {1, 2, 3}}), "Unsupported header level in archive: 2",
       "Unexpected end of header in archive"},
      {"second header cut in its fixed part", Concat({First, {Whole.begin(), Whole.begin() + 10}}),
       "Unexpected end of header in archive", "Unexpected end of header in archive"},
      {"second header cut in its name", Concat({First, {Whole.begin(), Whole.begin() + 25}}),
       "Unexpected end of header in archive", "Unexpected end of header in archive"},
      {"second header cut in its CRC", Concat({First, {Whole.begin(), Whole.end() - 1}}),
       "Unexpected end of header in archive", "Unexpected end of header in archive"},
  };
  for (const auto& C : Cases) {
    // The object is shared by all passes, so the mode is set each time. ScanSomething runs in the
    // mode left by the pass before, which makes no difference to its intact archive.
    for (const bool Extended : {false, true}) {
      ScanSomething();
      Zarnel.SetExtendedFormats(Extended);
      Zarnel.SetArchiveName(Put("refused.lzh", C.Bytes));
      if (Extended) {
        ASSERT_TRUE(Zarnel.Scan()) << C.What;
        EXPECT_EQ(Zarnel.FileNames(), std::vector<std::string>{"ONE.TXT"}) << C.What;
        ASSERT_EQ(Zarnel.Damage().size(), 1u) << C.What;
        // The offset is where the refused header begins, right behind the data of the first entry.
        // The length of 0 marks a place rather than a range of skipped bytes.
        EXPECT_EQ(Zarnel.Damage()[0].Offset, static_cast<int64_t>(First.size())) << C.What;
        EXPECT_EQ(Zarnel.Damage()[0].Length, 0) << C.What;
        EXPECT_EQ(Zarnel.Damage()[0].Reason, C.ExtendedMessage) << C.What;
        continue;
      }
      try {
        Zarnel.Scan();
        ADD_FAILURE() << C.What << ": no exception";
      } catch (const Exception& E) {
        EXPECT_EQ(std::string(E.what()), C.Message) << C.What;
      }
      // Stops in the plain mode are reported by the exception alone and leave no damage record.
      EXPECT_TRUE(Zarnel.Damage().empty());
      ExpectListsEmpty();
    }
  }
}

TEST_F(ArchiveScanTest, ArchiveWithManyFolderExtensionsListsEveryEntryWithItsWholeName) {
  TRawHeader Deep;
  Deep.Level = 1;
  Deep.Name = "DEEP.TXT";
  Deep.PackedSize = 2;
  // Each extension adds one folder, with 0xFF as the separator that is listed as a backslash. The
  // full name is 50000 * 2 + 8 = 100008 characters, far beyond what a single length byte could
  // describe.
  for (int I = 0; I < 50000; ++I) Deep.Extensions.push_back({0x02, {'d', 0xFF}, {}});
  TRawHeader After;
  After.Name = "AFTER.TXT";
  After.PackedSize = 1;
  const std::vector<uint8_t> Bytes = Concat({RawHeaderBytes(Deep), {'x', 'y'}, RawHeaderBytes(After), {'z'}, {0}});
  ASSERT_TRUE(ScanFile(Put("deep.lzh", Bytes)));
  ASSERT_EQ(Zarnel.FileNames().size(), 2u);
  std::string Expected;
  for (int I = 0; I < 50000; ++I) Expected += "d\\";
  // Compared inside EXPECT_TRUE so that a failure does not print two names of 100 KB.
  EXPECT_TRUE(Zarnel.FileNames()[0] == Expected + "DEEP.TXT");
  EXPECT_EQ(Zarnel.FileNames()[1], "AFTER.TXT");
  EXPECT_EQ(Zarnel.FileInformation()[0]->CompressedSize, 2);
  // The last two bytes of the file are the one byte of data and the end marker. Finding the data
  // there shows that the walk stepped over the long header by its exact length.
  EXPECT_EQ(Zarnel.FileInformation()[1]->DataPosition, static_cast<int64_t>(Bytes.size()) - 2);
}

// Every size bit is set. The original size would be 0xFFFFFFFF * 2^31 + 0xFFFFFFFF, which is above
// the int64_t limit, and is expected to be held at that limit. The packed size is held lower, so
// that data position plus size is exactly the limit and can still be computed.
TEST_F(ArchiveScanTest, LargestSizesListWithADataEndThatIsStillAPosition) {
  TRawHeader H;
  H.Level = 0x41;
  H.PackedField = 0xFFFFFFFFu;
  H.OriginalSize = 0xFFFFFFFFu;
  H.Extensions = {{0x3F, std::vector<uint8_t>(8, 0xFF), {}}};
  ASSERT_TRUE(ScanFile(Put("largest.lzh", Concat({RawHeaderBytes(H), {1, 2, 3}, {0}}))));
  ASSERT_EQ(Zarnel.FileNames().size(), 1u);
  const TZarnelFileInfo& Info = *Zarnel.FileInformation()[0];
  EXPECT_EQ(Info.OriginalSize, std::numeric_limits<int64_t>::max());
  EXPECT_GT(Info.CompressedSize, int64_t{1} << 62);
  EXPECT_EQ(Info.CompressedSize, std::numeric_limits<int64_t>::max() - Info.DataPosition);
}

// Zero bytes after the last entry: padding to a block size, with or without
// the end marker before it. A header-size byte of 0 is the end marker whatever
// follows it (so that an entry being appended, whose header begins with 0 until
// it is complete, leaves the entries before it readable): padding ends the
// listing in both modes, and so does a stray byte behind the zeros (a rewrite
// refuses that one instead of dropping it).
TEST_F(ArchiveScanTest, ZeroPaddingAfterTheLastEntryEndsTheListingInBothModes) {
  const std::vector<uint8_t> Entries = ArchiveOf({{"ONE.TXT", "one"}, {"DOCS\\TWO.TXT", "two", 1}});
  // The end marker is a single byte, so dropping the last byte leaves just the entries.
  const std::vector<uint8_t> NoMarker(Entries.begin(), Entries.end() - 1);
  std::vector<uint8_t> LateByte(600, 0);
  LateByte[550] = 0x01;
  // The case with 20 zeros leaves 21 bytes counting the marker, fewer than the 22 of a fixed
  // header. Were the size byte not tested for 0 first, that tail would look like a header cut
  // short.
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
  } Cases[] = {
      {"end marker and 511 zeros", Concat({Entries, std::vector<uint8_t>(511, 0)})},
      {"zeros in place of the end marker", Concat({NoMarker, std::vector<uint8_t>(4096, 0)})},
      {"end marker and 20 zeros", Concat({Entries, std::vector<uint8_t>(20, 0)})},
      {"zeros, then a byte that is not 0", Concat({Entries, LateByte})},
  };
  for (const auto& C : Cases) {
    for (const bool Extended : {false, true}) {
      ScanSomething();
      Zarnel.SetExtendedFormats(Extended);
      Zarnel.SetArchiveName(Put("padded.lzh", C.Bytes));
      ASSERT_TRUE(Zarnel.Scan()) << C.What;
      EXPECT_EQ(Zarnel.FileNames(), (std::vector<std::string>{"ONE.TXT", "DOCS\\TWO.TXT"}))
          << C.What << " extended " << Extended;
    }
  }
}

// Uses the builder instead of ArchiveOf, whose declared original sizes do not match its data and
// so suit listing only. The marker and 1023 zeros make a tail of 1024 bytes that must not be taken
// for an entry.
TEST_F(ArchiveScanTest, ZeroPaddedArchiveVerifiesEveryEntry) {
  const std::vector<uint8_t> Entries = test::builder::ArchiveBytes({{"ONE.TXT", "one"}, {"TWO.TXT", "two", 1}});
  const std::string Path = Put("padded.lzh", Concat({Entries, std::vector<uint8_t>(1023, 0)}));
  Zarnel.SetArchiveName(Path);
  Zarnel.SetExtendedFormats(true);
  std::vector<std::string> Verified;
  // Collects the names in the order of processing. The handler refers to a local list while the
  // object belongs to the fixture, so it must not be called once the test body has ended.
  Zarnel.OnAfterProcessed = [&](const std::string& Name, const std::string&, int32_t, TZarnelProcessMode) {
    Verified.push_back(Name);
  };
  Zarnel.Verify();
  EXPECT_EQ(Verified, (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
}

}  // namespace
}  // namespace zarnel
