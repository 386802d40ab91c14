// Scan on the archives that other LHA programs wrote: the names exactly as
// stored, and the sizes, methods and CRCs that lhasa lists for the same files;
// the archives the component refuses raise their exact messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"
#include "tests/archive/ZarnelExceptionClass.h"

namespace zarnel {
namespace {

// One row of lhasa's listing, with the numbers already parsed so that they compare directly with
// the fields of TZarnelFileInfo.
struct TLhasaEntry {
  int64_t Packed = 0;
  int64_t Size = 0;
  std::string Method;
  uint16_t Crc = 0;
  std::string Name;
};

// Tests the shape alone: five characters with a dash at both ends, so "-lh5-" passes and so does
// any other text in between. LhasaListing uses the first match in a row as its anchor and counts
// the other columns from there.
bool IsMethodToken(const std::string& T) {
  return T.size() == 5 && T.front() == '-' && T.back() == '-';
}

// The entries of `lhasa v`: PACKED SIZE RATIO METHOD CRC STAMP(3 words) NAME.
std::vector<TLhasaEntry> LhasaListing(const std::string& Path) {
  std::string Output;
  test::RunCommand("lhasa v " + test::ShellQuote(Path), &Output);
  std::vector<TLhasaEntry> Entries;
  std::istringstream Lines(Output);
  std::string Line;
  // Counts the dashed rules. Rows are taken only while the count is 1, between the first rule and
  // the second, which leaves out the heading and whatever follows the table.
  int Rules = 0;
  while (std::getline(Lines, Line)) {
    if (Line.rfind("----------", 0) == 0) {
      ++Rules;
      continue;
    }
    if (Rules != 1) continue;
    // The end offset of each word is kept because the name is later cut from the raw line, not put
    // together from words.
    std::vector<std::pair<std::string, size_t>> Tokens;  // word and where it ends
    for (size_t I = 0; I < Line.size();) {
      while (I < Line.size() && Line[I] == ' ') ++I;
      size_t Begin = I;
      while (I < Line.size() && Line[I] != ' ') ++I;
      if (I > Begin) Tokens.emplace_back(Line.substr(Begin, I - Begin), I);
    }
    size_t M = 0;
    while (M < Tokens.size() && !IsMethodToken(Tokens[M].first)) ++M;
    // A row needs three words before the method (packed, size, ratio) and four after it (CRC and
    // the stamp), so with M = 3 at least eight words. A line without a method leaves M at
    // Tokens.size() and fails the second test.
    if (M < 3 || M + 5 > Tokens.size()) continue;
    TLhasaEntry E;
    E.Packed = std::stoll(Tokens[M - 3].first);
    E.Size = std::stoll(Tokens[M - 2].first);
    E.Method = Tokens[M].first;
    E.Crc = static_cast<uint16_t>(std::stoul(Tokens[M + 1].first, nullptr, 16));
    // The name is everything after the last stamp word and one blank, so a name that contains
    // blanks stays whole.
    E.Name = Line.substr(Tokens[M + 4].second + 1);
    Entries.push_back(E);
  }
  return Entries;
}

// Runs the CRC from 0 over Count bytes starting at From; a Count of 0 gives 0. There is no range
// check in here: the caller must first make sure that From + Count lies within B.
uint16_t Crc16OfRange(const std::vector<uint8_t>& B, int64_t From, int64_t Count) {
  uint16_t Crc = 0;
  for (int64_t I = From; I < From + Count; ++I) Crc = Crc16Update(Crc, B[static_cast<size_t>(I)]);
  return Crc;
}

struct TListedFixture {
  const char* Path;
  std::vector<std::string> Names;  // exactly as the component lists them
  bool NamesAsLhasaShowsThem;      // false where lhasa rewrites unsafe names for display
  // Counted from the start of the file, also for the self-extractor. For lharc113/lh1.lzh it is 22
  // bytes of fixed header, 5 of name ("GPL-2") and 2 of CRC: 29. A level-1 header without
  // extensions has 3 bytes more, as in lha213/lh5.lzh: 32.
  int64_t FirstDataPosition;
};

// The static is built on the first call, so the list is complete whenever gtest asks for the
// parameters, whatever the order of initialization.
const std::vector<TListedFixture>& ListedFixtures() {
  static const std::vector<TListedFixture> Fixtures = {
      {"lha213/lh0.lzh", {"GPL-2.GZ"}, true, 35},
      {"lha213/lh5.lzh", {"GPL-2"}, true, 32},
      {"lha213/lh5_long.lzh", {"LONG.TXT"}, true, 35},
      {"lha213/sfx.exe", {"GPL-2"}, true, 1636 + 29},
      {"lha213/subdir.lzh", {"SUBDIR\\SUBDIR2\\HELLO.TXT"}, true, 59},
      {"lharc113/lh0.lzh", {"GPL-2.GZ"}, true, 32},
      {"lharc113/lh1.lzh", {"GPL-2"}, true, 29},
      {"lharc113/long.lzh", {"LONG.TXT"}, true, 32},
      {"lha_unix114i/h0_lh5.lzh", {"gpl-2"}, true, 41},
      {"lha_unix114i/h1_lh5.lzh", {"gpl-2"}, true, 51},
      {"lengths/lh1-0.lzh", {"0.bin"}, true, 51},
      {"regression/unixsep.lzh", {"SUBDIR/SUBDIR2/HELLO.TXT"}, true, 48},
      {"regression/multiple.lzh", {"file1.txt", "file2-1.txt", "file2-2.txt", "file3.txt", "file4.txt"}, true, 55},
      {"regression/truncated.lzh", {"GPL-2"}, true, 32},
      {"regression/abspath.lzh", {"\\tmp\\absolute_path.txt"}, true, 71},
      {"regression/dotdot.lzh", {"..\\evil1.txt", "foo\\..\\..\\evil2.txt"}, false, 61},
      {"regression/badterm.lzh", {"\\tmp\\\x1B]2;malicious\x07\n"}, false, 69},
  };
  return Fixtures;
}

class FixtureListingTest : public ::testing::TestWithParam<TListedFixture> {};

// Works in two stages: first the scan against the table and the file's own bytes, then against
// lhasa. The first stage needs no outside tool, so it has run in full before a missing lhasa skips
// the rest.
TEST_P(FixtureListingTest, ListsTheEntriesAsStoredWithLhasasSizesMethodsAndCrcs) {
  const TListedFixture& F = GetParam();
  const std::string Path = test::FixturePath(F.Path);
  if (!std::filesystem::exists(Path)) GTEST_SKIP() << Path << " is not there";
  TZarnel Z;
  Z.SetArchiveName(Path);
  ASSERT_TRUE(Z.Scan());
  EXPECT_FALSE(Z.IsTovrinArchive());
  // These two checks are ASSERTs because everything below indexes FileInformation() with positions
  // from F.Names; the two lists must run in parallel.
  ASSERT_EQ(Z.FileNames(), F.Names);
  ASSERT_EQ(Z.FileInformation().size(), F.Names.size());
  EXPECT_EQ(Z.FileInformation()[0]->DataPosition, F.FirstDataPosition);

  const std::vector<uint8_t> Bytes = test::ReadFileBytes(Path);
  for (size_t I = 0; I < F.Names.size(); ++I) {
    const TZarnelFileInfo& Info = *Z.FileInformation()[I];
    EXPECT_LE(Info.HeaderLevel, 1);
    EXPECT_FALSE(Info.Encrypted);
    // Stored data must sit exactly at DataPosition: its CRC is the entry's.
    if (Info.Method == colh0) {
      // Has to hold before the next line, since Crc16OfRange indexes the bytes unchecked. Only
      // stored entries can be tested this way: the CRC belongs to the unpacked data, which a
      // compressed entry does not hold as it is.
      ASSERT_LE(Info.DataPosition + Info.CompressedSize, static_cast<int64_t>(Bytes.size()));
      EXPECT_EQ(Crc16OfRange(Bytes, Info.DataPosition, Info.CompressedSize), Info.CRC) << F.Names[I];
    }
  }

  if (!test::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const std::vector<TLhasaEntry> Lhasa = LhasaListing(Path);
  // Stops here if the listing gave another number of rows, also none at all; the loop pairs both
  // lists by index.
  ASSERT_EQ(Lhasa.size(), F.Names.size());
  for (size_t I = 0; I < Lhasa.size(); ++I) {
    const TZarnelFileInfo& Info = *Z.FileInformation()[I];
    EXPECT_EQ(Info.CompressedSize, Lhasa[I].Packed) << F.Names[I];
    EXPECT_EQ(Info.OriginalSize, Lhasa[I].Size) << F.Names[I];
    // Info.Method is an index into MethodIds, so this turns it back into the five-character id
    // that lhasa prints.
    EXPECT_EQ(MethodIdText(MethodIds[Info.Method]), Lhasa[I].Method) << F.Names[I];
    EXPECT_EQ(Info.CRC, Lhasa[I].Crc) << F.Names[I];
    // lhasa shows names with '/' and MS-DOS names in lower case.
    if (F.NamesAsLhasaShowsThem) {
      // Only the component's name is converted; lhasa's is compared as printed.
      // "SUBDIR\SUBDIR2\HELLO.TXT" has to come out as "subdir/subdir2/hello.txt".
      EXPECT_EQ(LowerCase(ToDiskSeparators(F.Names[I])), Lhasa[I].Name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PeerArchives, FixtureListingTest, ::testing::ValuesIn(ListedFixtures()),
                         [](const ::testing::TestParamInfo<TListedFixture>& Info) {
                           // gtest accepts only letters, digits and underscores in these names,
                           // and they must be unique. "lha213/lh5.lzh" becomes "lha213_lh5_lzh",
                           // so two paths must not differ in punctuation alone.
                           std::string Name;
                           for (const char* C = Info.param.Path; *C; ++C) {
                             // The cast is needed because isalnum is undefined for negative char
                             // values.
                             Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
                           }
                           return Name;
                         });

TEST(FixtureListing, SelfExtractorListsLikeTheArchiveItHolds) {
  TZarnel Sfx;
  Sfx.SetArchiveName(test::FixturePath("lha213/sfx.exe"));
  ASSERT_TRUE(Sfx.Scan());
  TZarnel Plain;
  Plain.SetArchiveName(test::FixturePath("lha213/lh5.lzh"));
  ASSERT_TRUE(Plain.Scan());
  ASSERT_EQ(Sfx.FileNames(), Plain.FileNames());
  const TZarnelFileInfo& A = *Sfx.FileInformation()[0];
  const TZarnelFileInfo& B = *Plain.FileInformation()[0];
  EXPECT_EQ(A.CompressedSize, B.CompressedSize);
  EXPECT_EQ(A.OriginalSize, B.OriginalSize);
  EXPECT_EQ(A.CRC, B.CRC);
  EXPECT_EQ(A.Method, B.Method);
  // The same packed data, found at each file's own DataPosition.
  const std::vector<uint8_t> SfxBytes = test::ReadFileBytes(test::FixturePath("lha213/sfx.exe"));
  const std::vector<uint8_t> PlainBytes = test::ReadFileBytes(test::FixturePath("lha213/lh5.lzh"));
  // Compares A.CompressedSize bytes from offset 1665 in the self-extractor with those from offset
  // 32 in the plain archive.
  EXPECT_TRUE(std::equal(SfxBytes.begin() + A.DataPosition, SfxBytes.begin() + A.DataPosition + A.CompressedSize,
                         PlainBytes.begin() + B.DataPosition));
}

struct TRefusedFixture {
  const char* Path;
  const char* Class;
  const char* Message;
};

TEST(FixtureListing, UnsupportedArchivesRaiseTheirMessageAndLeaveTheListsEmpty) {
  const TRefusedFixture Cases[] = {
      {"lha_unix114i/h2_lh5.lzh", "EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2"},
      {"lha_unix114i/h1_lh6.lzh", "EZarnelUnrecognizedCompressionMethod",
       "Unrecognized compression method: \"-lh6-\" in header"},
      {"regression/dir.lzh", "EZarnelUnrecognizedCompressionMethod",
       "Unrecognized compression method: \"-lhd-\" in header"},
      {"lha_amiga_122/level1.lzh", "EZarnelInvalidHeader", "Unsupported OS mode in archive: A"},
  };
  for (const TRefusedFixture& C : Cases) {
    TZarnel Z;
    // A good archive is scanned first so that the lists are filled. Without this, the checks for
    // empty lists at the end of the loop would pass on a new object that never held anything.
    Z.SetArchiveName(test::FixturePath("lha213/subdir.lzh"));
    ASSERT_TRUE(Z.Scan());
    ASSERT_FALSE(Z.FileNames().empty());
    Z.SetArchiveName(test::FixturePath(C.Path));
    try {
      Z.Scan();
      ADD_FAILURE() << C.Path << ": no exception";
    } catch (const std::exception& E) {
      // Caught as std::exception and compared by class name, so a wrong class is reported for its
      // row and the remaining rows still run.
      EXPECT_EQ(test::ZarnelExceptionClass(E), C.Class) << C.Path;
      EXPECT_EQ(std::string(E.what()), C.Message) << C.Path;
    }
    EXPECT_TRUE(Z.FileNames().empty()) << C.Path;
    EXPECT_TRUE(Z.FileInformation().empty()) << C.Path;
  }
}

}  // namespace
}  // namespace zarnel
