// One header parser under both readings: level-1 extensions are read by the
// size they give (an attribute or size-high-parts extension of another size
// than the usual one takes what it needs and leaves the chain where the size
// says), a chain longer than the header limit is refused by both, and the
// strict reading's refusals (other levels, other OS ids) stay its own.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "tests/archive/ArchiveBuilder.h"
#include "tests/archive/ZarnelExceptionClass.h"

namespace zarnel {
namespace {

using test::Concat;
using test::TRawExtension;
using test::TRawHeader;
namespace builder = test::builder;

const std::vector<uint8_t> Docs = {'D', 'O', 'C', 'S', 0xFF};

// A stored level-1 entry with the given extensions and data "hello".
TRawHeader Level1(std::vector<TRawExtension> Extensions, uint8_t Level = 1) {
  TRawHeader H;
  H.Level = Level;
  H.PackedSize = 5;
  H.OriginalSize = 5;
  H.Crc = test::Crc16Of(std::string("hello"));
  H.Extensions = std::move(Extensions);
  return H;
}

struct TSized {
  const char* What;
  TRawHeader Header;
  std::string Name;
  uint8_t Attribute;
  int64_t OriginalSize;
};

// Extensions of sizes other than the writer's 5 (0x40) and 11 (0x3F): each is
// taken by its size, and what follows it is the next extension.
std::vector<TSized> SizedCases() {
  constexpr int64_t High = int64_t{1} << 31;
  return {
      {"attribute without contents (size 3)", Level1({{0x40, {}, {}}, {0x02, Docs, {}}}), "DOCS\\README.TXT", 0x20, 5},
      {"attribute of one byte (size 4)", Level1({{0x40, {0x21}, {}}, {0x02, Docs, {}}}), "DOCS\\README.TXT", 0x21, 5},
      {"attribute of four bytes (size 7)", Level1({{0x40, {0x23, 0x00, 0xEE, 0xEE}, {}}, {0x02, Docs, {}}}),
       "DOCS\\README.TXT", 0x23, 5},
      {"size high parts with four bytes more (size 15)",
       Level1({{0x3F, {1, 0, 0, 0, 1, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}, {}}, {0x02, Docs, {}}}, 0x41),
       "DOCS\\README.TXT", 0x20, 5 + High},
      {"the writer's own sizes", Level1({{0x40, {0x21, 0x00}, {}}, {0x02, Docs, {}}}), "DOCS\\README.TXT", 0x21, 5},
  };
}

TEST(HeaderRules, ExtensionsAreReadByTheSizeTheyGiveInBothReadings) {
  for (const TSized& C : SizedCases()) {
    const std::vector<uint8_t> Header = test::RawHeaderBytes(C.Header);
    for (const bool Extended : {false, true}) {
      SCOPED_TRACE(std::string(C.What) + (Extended ? ", extended" : ", strict"));
      const std::vector<uint8_t> Bytes = Concat({Header, {'h', 'e', 'l', 'l', 'o'}, {0}});
      TMemoryStream S(Bytes);
      TLHAHeader H;
      uint16_t Crc = 0;
      std::string Name;
      ASSERT_TRUE(ReadLhaHeader(S, H, Crc, Name, Extended));
      EXPECT_EQ(Name, C.Name);
      EXPECT_EQ(H.Attribute, C.Attribute);
      EXPECT_EQ(H.OriginalSize, C.OriginalSize);
      EXPECT_EQ(S.Position(), static_cast<int64_t>(Header.size()));
      EXPECT_EQ(H.PackedSize, C.OriginalSize);  // the data without the extensions: as large as the original
    }
  }
}

std::string FileText(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream Out;
  Out << In.rdbuf();
  return Out.str();
}

TEST(HeaderRules, AnArchiveWithOddSizedExtensionsListsAndExpandsEveryEntry) {
  // The odd entry between two written by the component: the walk finds the
  // third entry right after the odd entry's data, in both readings.
  for (const TSized& C : SizedCases()) {
    if (C.OriginalSize != 5) continue;  // a data size the file does not hold
    for (const bool Extended : {false, true}) {
      SCOPED_TRACE(std::string(C.What) + (Extended ? ", extended" : ", strict"));
      test::TempDir Dir;
      const std::vector<uint8_t> Bytes = Concat({builder::EntryBytes({"FIRST.TXT", "first"}),
                                                 test::RawHeaderBytes(C.Header),
                                                 {'h', 'e', 'l', 'l', 'o'},
                                                 builder::EntryBytes({"LAST.TXT", "last", 1}),
                                                 {0}});
      test::WriteFileBytes(Dir / "odd.lzh", Bytes);
      TZarnel Z;
      Z.SetExtendedFormats(Extended);
      Z.SetArchiveName(Dir / "odd.lzh");
      ASSERT_TRUE(Z.Scan());
      EXPECT_EQ(Z.FileNames(), (std::vector<std::string>{"FIRST.TXT", C.Name, "LAST.TXT"}));
      Z.SetTargetPath(Dir / "out");
      Z.SetMakeDirectories(true);
      Z.Expand();
      EXPECT_EQ(FileText(Dir / "out/FIRST.TXT"), "first");
      EXPECT_EQ(FileText(Dir / "out/DOCS/README.TXT"), "hello");
      EXPECT_EQ(FileText(Dir / "out/LAST.TXT"), "last");
    }
  }
}

TEST(HeaderRules, RefusalsOfBothReadingsAndOfTheStrictOneAlone) {
  const std::string ChainCut = "EZarnelInvalidHeader: Unexpected end of extended header section in archive";
  TRawHeader LongChain = Level1({});
  for (int I = 0; I < 17; ++I) LongChain.Extensions.push_back({0x7E, std::vector<uint8_t>(65532, 1), {}});
  LongChain.PackedField = 0xFFFFFFFF;
  TRawHeader LongFolders = Level1({});
  for (int I = 0; I < 17; ++I) LongFolders.Extensions.push_back({0x02, std::vector<uint8_t>(65532, 'a'), {}});
  LongFolders.PackedField = 0xFFFFFFFF;
  TRawHeader OsW = Level1({});
  OsW.OsId = 'W';
  TRawHeader LevelTwo = Level1({});
  LevelTwo.Level = 2;
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    std::string Strict;
    std::string Extended;
  } Cases[] = {
      // Six bytes cannot hold two 32-bit high parts, also when the bytes
      // behind them would (they are the next extension's).
      {"size high parts of six bytes before another extension",
       test::RawHeaderBytes(Level1({{0x3F, {1, 0, 0, 0, 1, 0}, {}}, {0x02, Docs, {}}}, 0x41)), ChainCut, ChainCut},
      // The chains ask for more than 1 MiB of header.
      {"17 unknown extensions of 64 KiB", test::RawHeaderBytes(LongChain),
       "EZarnelInvalidHeader: Header too large in archive: 1114095",
       "EZarnelInvalidHeader: Header too large in archive: 1114095"},
      {"17 folder extensions of 64 KiB", test::RawHeaderBytes(LongFolders),
       "EZarnelInvalidHeader: Header too large in archive: 1114095",
       "EZarnelInvalidHeader: Header too large in archive: 1114095"},
      {"OS id W", Concat({test::RawHeaderBytes(OsW), {'h', 'e', 'l', 'l', 'o'}}),
       "EZarnelInvalidHeader: Unsupported OS mode in archive: W", ""},
      {"level 2 in the level byte", Concat({test::RawHeaderBytes(LevelTwo), std::vector<uint8_t>(40, 0)}),
       "EZarnelInvalidHeaderLevel: Unsupported header level in archive: 2",
       "EZarnelInvalidHeader: Unexpected end of header in archive"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(test::HeaderRefusal(C.Bytes, false), C.Strict) << C.What;
    EXPECT_EQ(test::HeaderRefusal(C.Bytes, true), C.Extended) << C.What;
  }
}

TEST(HeaderRules, TheStrictReadingLeavesTheExtendedFieldsAsTheyAre) {
  TRawHeader H = Level1({{0x50, {0xED, 0x81}, {}}, {0x01, {'L', 'O', 'N', 'G'}, {}}});
  H.OsId = 'U';
  const std::vector<uint8_t> Bytes = test::RawHeaderBytes(H);
  TMemoryStream S(Bytes);
  TLHAHeader Header;
  Header.Ext.OsId = 'M';
  Header.Ext.HeaderLength = 99;
  uint16_t Crc = 0;
  std::string Name;
  ASSERT_TRUE(ReadLhaHeader(S, Header, Crc, Name));
  // Extensions the component does not write are passed over.
  EXPECT_EQ(Name, "README.TXT");
  EXPECT_EQ(Header.Ext.OsId, 'M');
  EXPECT_EQ(Header.Ext.HeaderLength, 99);
  EXPECT_FALSE(Header.Ext.UnixMode);

  TMemoryStream Again(Bytes);
  ASSERT_TRUE(ReadLhaHeader(Again, Header, Crc, Name, true));
  EXPECT_EQ(Name, "LONG");
  EXPECT_EQ(Header.Ext.OsId, 'U');
  EXPECT_EQ(Header.Ext.UnixMode, 0x81ED);
  EXPECT_EQ(Header.Ext.HeaderLength, static_cast<int64_t>(Bytes.size()));
}

}  // namespace
}  // namespace zarnel
