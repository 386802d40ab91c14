// The extended reading on hand-made level-2 and level-3 headers: every
// extension type, the time fields and their order of precedence, names and
// folders, sizes, the header CRC and what is refused.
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

struct TReadResult {
  TLHAHeader Header;
  // The checksum of the entry's data, not the header CRC.
  uint16_t Crc = 0;
  std::string Name;
  int64_t End = 0;  // the stream position afterwards: the entry's data
};

// Returns a value, so it can only use EXPECT_TRUE: the ASSERT macros need a void function. If
// ReadLhaHeader returns false, the test is marked failed but the caller still gets a result.
TReadResult ReadExtended(const std::vector<uint8_t>& Bytes) {
  TMemoryStream S(Bytes);
  TReadResult R;
  EXPECT_TRUE(ReadLhaHeader(S, R.Header, R.Crc, R.Name, true));
  R.End = S.Position();
  return R;
}

// The class and message ReadLhaHeader raises with the extended reading, or "".
std::string RefusalOf(const std::vector<uint8_t>& Bytes) {
  return test::HeaderRefusal(Bytes, true);
}

std::vector<uint8_t> Text(const std::string& S) {
  return {S.begin(), S.end()};
}

// A FILETIME (100 ns units since 1601) of a Unix time.
uint64_t FileTimeOf(int64_t UnixTime) {
  // 11644473600 is the number of seconds from 1601 to 1970 and 10000000 the number of 100 ns units
  // in a second. For 1300000000 the sum is 12944473600 and the result 129444736000000000.
  return static_cast<uint64_t>(UnixTime + 11644473600) * 10000000;
}

// No test writes this value into the level-2 header it builds, so it has to stay equal to the time
// TRawLevel2Header starts with.
constexpr int64_t FixedPartTime = 1262304000;  // 2010-01-01 00:00:00
// Seven seconds after FixedPartTime, so the two sources can be told apart, and an odd second, so
// the two-second steps of an MS-DOS time show up as 00:00:06.
constexpr int64_t ExtensionTime = 1262304007;
constexpr int64_t WindowsTime = 1300000000;  // 2011-03-13 07:06:40

std::vector<test::TRawExtension> EveryExtensionType() {
  std::vector<uint8_t> Times;
  // Three FILETIMEs in a row make 24 bytes. Only the middle one is the modification time the test
  // expects, so a reader that takes the first or the last gives 1200000000 or 1400000000 instead.
  for (const int64_t T : {int64_t{1200000000}, WindowsTime, int64_t{1400000000}}) {
    const std::vector<uint8_t> F = test::Le64Bytes(FileTimeOf(T));
    Times.insert(Times.end(), F.begin(), F.end());
  }
  // The group comes before the user here, the reverse of the level-0 Unix area further down;
  // different numbers make a swap visible.
  std::vector<uint8_t> Owner;
  test::PutLe16(Owner, 100);   // gid
  test::PutLe16(Owner, 1001);  // uid
  std::vector<uint8_t> Stamp;
  test::PutLe32(Stamp, static_cast<uint32_t>(ExtensionTime));
  // The name (0x01) comes before its folder (0x02), yet the folder has to end up in front, with
  // each 0xFF turned into a backslash. Numbers are little-endian, so 0xA4, 0x81 is the mode
  // 0x81A4. In the folder literal a hex escape takes in all hex digits that follow, so a folder
  // name beginning with A to F or a digit right after \xFF would need the literal split.
  return {
      {0x7E, Text("an unknown type"), std::nullopt},
      {0x01, Text("README.TXT"), std::nullopt},
      {0x02, Text("DOCS\xFFSUB\xFF"), std::nullopt},
      {0x3F, Text("a comment"), std::nullopt},
      {0x40, {0x21, 0x00}, std::nullopt},
      {0x41, Times, std::nullopt},
      {0x42, test::Concat({test::Le64Bytes(5000000000), test::Le64Bytes(7000000000)}), std::nullopt},
      {0x50, {0xA4, 0x81}, std::nullopt},
      {0x51, Owner, std::nullopt},
      {0x52, Text("staff"), std::nullopt},
      {0x53, Text("alice"), std::nullopt},
      {0x54, Stamp, std::nullopt},
      {0x99, std::vector<uint8_t>(300, 0xEE), std::nullopt},
  };
}

class ExtendedHeaderBytes : public UtcTime {};

TEST_F(ExtendedHeaderBytes, EveryExtensionTypeIsReadAtLevelsTwoAndThree) {
  for (const uint8_t Level : {uint8_t{2}, uint8_t{3}}) {
    SCOPED_TRACE(int{Level});
    test::TRawLevel2Header H;
    H.Level = Level;
    H.Method = "-lh5-";
    // Both 32-bit sizes must lose: extension 0x42 carries 5000000000 and 7000000000, too large for
    // 32 bits, and those are the ones expected below.
    H.PackedSize = 100;
    H.OriginalSize = 200;
    H.Crc = 0xBEEF;
    H.Extensions = EveryExtensionType();
    const std::vector<uint8_t> Bytes = test::RawLevel2HeaderBytes(H);
    // The 16 zero bytes stand where the entry's data would be. They let the End check below tell a
    // reader that stops at the end of the header from one that runs on to the end of the stream.
    const TReadResult R = ReadExtended(test::Concat({Bytes, std::vector<uint8_t>(16, 0)}));
    const TLHAHeader::TExtended& Ext = R.Header.Ext;
    EXPECT_EQ(R.Name, "DOCS\\SUB\\README.TXT");
    EXPECT_EQ(R.Crc, 0xBEEF);
    EXPECT_EQ(R.End, static_cast<int64_t>(Bytes.size()));
    EXPECT_EQ(Ext.HeaderPosition, 0);
    EXPECT_EQ(Ext.HeaderLength, static_cast<int64_t>(Bytes.size()));
    EXPECT_EQ(R.Header.Level, Level);
    EXPECT_EQ(MethodIdText(R.Header.MethodId), "-lh5-");
    EXPECT_EQ(R.Header.PackedSize, 5000000000);
    EXPECT_EQ(R.Header.OriginalSize, 7000000000);
    EXPECT_EQ(R.Header.Attribute, 0x21);
    EXPECT_EQ(Ext.Comment, "a comment");
    EXPECT_EQ(Ext.OsId, 'U');
    EXPECT_EQ(Ext.UnixMode, 0x81A4);
    EXPECT_EQ(Ext.Gid, 100u);
    EXPECT_EQ(Ext.Uid, 1001u);
    EXPECT_EQ(Ext.GroupName, "staff");
    EXPECT_EQ(Ext.UserName, "alice");
    // The Windows modification time is the finest; the MS-DOS time follows it.
    EXPECT_EQ(Ext.UnixTime, WindowsTime);
    EXPECT_EQ(DosText(HeaderDateTime(R.Header)), "2011-03-13 07:06:40");
    // The mode 0x81A4 is that of a regular file, octal 0100644, so a folder extension in the chain
    // alone must not mark the entry as a folder.
    EXPECT_FALSE(Ext.IsLink);
    EXPECT_FALSE(Ext.IsFolder);
  }
}

TEST_F(ExtendedHeaderBytes, TheUnixTimeComesFromTheFinestSourceThere) {
  std::vector<uint8_t> Stamp;
  test::PutLe32(Stamp, static_cast<uint32_t>(ExtensionTime));
  const struct {
    const char* What;
    std::vector<test::TRawExtension> Extensions;
    int64_t UnixTime;
    const char* Dos;
  } Cases[] = {
      {"fixed part only", {}, FixedPartTime, "2010-01-01 00:00:00"},
      {"extension 0x54", {{0x54, Stamp, std::nullopt}}, ExtensionTime, "2010-01-01 00:00:06"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    test::TRawLevel2Header H;
    H.Extensions = C.Extensions;
    H.Extensions.push_back({0x01, Text("A.TXT"), std::nullopt});
    const TReadResult R = ReadExtended(test::RawLevel2HeaderBytes(H));
    EXPECT_EQ(R.Header.Ext.UnixTime, C.UnixTime);
    // An MS-DOS time counts seconds in twos: 1262304007 is 00:00:07 and comes out as 00:00:06,
    // while UnixTime keeps the exact second.
    EXPECT_EQ(DosText(HeaderDateTime(R.Header)), C.Dos);
  }
}

TEST(ExtendedHeaderBytesLevel1, CommentsSizeHighPartsAndNamesBehindANul) {
  // The size case gives two 32-bit little-endian high parts, packed 0 and original 2, each in
  // units of 2^31: 10 + 2 * 2147483648 = 4294967306. The names with a NUL are built with an
  // explicit length of 10, since a plain literal would end at the NUL. Such a name is returned
  // whole; the text behind the NUL serves as the comment only if no 0x3F extension brings one.
  const struct {
    const char* What;
    uint8_t Level;
    std::string Name;
    std::vector<test::TRawExtension> Extensions;
    std::string ExpectName;
    std::string Comment;
    int64_t Original;
  } Cases[] = {
      {"0x3F is a comment", 1, "A.TXT", {{0x3F, Text("said"), std::nullopt}}, "A.TXT", "said", 10},
      // The component's own large entries: level flag 0x40 makes 0x3F the size high parts.
      {"0x3F with the large flag",
       0x41,
       "A.TXT",
       {{0x3F, {0, 0, 0, 0, 2, 0, 0, 0}, std::nullopt}},
       "A.TXT",
       "",
       10 + 2 * (int64_t{1} << 31)},
      {"a NUL in the name", 1, std::string("A.TXT\0note", 10), {}, std::string("A.TXT\0note", 10), "note", 10},
      {"a NUL in the name and a comment",
       1,
       std::string("A.TXT\0note", 10),
       {{0x3F, Text("said"), std::nullopt}},
       std::string("A.TXT\0note", 10),
       "said",
       10},
      {"name extension 0x01 instead of the field",
       1,
       "IGNORED",
       {{0x01, Text("long name.txt"), std::nullopt}},
       "long name.txt",
       "",
       10},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    test::TRawHeader H;
    H.Level = C.Level;
    H.Name = C.Name;
    H.OriginalSize = 10;
    H.OsId = 'w';
    H.Extensions = C.Extensions;
    const TReadResult R = ReadExtended(test::RawHeaderBytes(H));
    EXPECT_EQ(R.Name, C.ExpectName);
    EXPECT_EQ(R.Header.Ext.Comment, C.Comment);
    EXPECT_EQ(R.Header.OriginalSize, C.Original);
    EXPECT_EQ(R.Header.Ext.OsId, 'w');
    // No data was asked for, so nothing may remain of the level-1 size field, which also counts
    // the extension headers, once their bytes are taken off.
    EXPECT_EQ(R.Header.PackedSize, 0);
  }
}

TEST(ExtendedHeaderBytesRefusals, DamagedCutAndOverlargeHeadersAreRefused) {
  auto Good = [](uint8_t Level) {
    test::TRawLevel2Header H;
    H.Level = Level;
    H.Extensions = {{0x01, Text("A.TXT"), std::nullopt}};
    return H;
  };
  for (const uint8_t Level : {uint8_t{2}, uint8_t{3}}) {
    SCOPED_TRACE(int{Level});
    const std::vector<uint8_t> Bytes = test::RawLevel2HeaderBytes(Good(Level));
    // The header CRC is the first extension. Its type byte follows the fixed part, at 26 for level
    // 2 and 32 for level 3, and the value starts one byte on. BadCrc stores this value plus 1, and
    // the message is expected to name the right value, not the stored one.
    const uint16_t RightCrc = test::Le16(Bytes, Level == 3 ? 33 : 27);
    test::TRawLevel2Header BadCrc = Good(Level);
    BadCrc.HeaderCrcDelta = 1;
    test::TRawLevel2Header Short = Good(Level);
    Short.LengthField = static_cast<uint32_t>(Bytes.size() - 3);  // the chain runs past the header
    test::TRawLevel2Header Tiny = Good(Level);
    Tiny.LengthField = 20;
    test::TRawLevel2Header Huge = Good(Level);
    // Level 2 has 16 bits for the header size, so its largest claim, 65535, merely runs past the
    // end of the stream. Level 3 has 32 bits and can claim 2^31 bytes, which the reader's own
    // limit stops.
    Huge.LengthField = Level == 3 ? uint32_t{1} << 31 : 0xFFFF;
    test::TRawLevel2Header Beyond = Good(Level);
    Beyond.Extensions.push_back(
        {0x42, test::Concat({test::Le64Bytes(uint64_t{1} << 63), test::Le64Bytes(1)}), std::nullopt});
    // Cut is for bytes the stream does not have, ChainCut for extensions that do not fit into the
    // size the header states for itself, even though the bytes are there.
    const std::string Cut = "EZarnelInvalidHeader: Unexpected end of header in archive";
    const std::string ChainCut = "EZarnelInvalidHeader: Unexpected end of extended header section in archive";
    const struct {
      const char* What;
      std::vector<uint8_t> Bytes;
      std::string Refusal;
    } Cases[] = {
        {"good", Bytes, ""},
        {"wrong header CRC", test::RawLevel2HeaderBytes(BadCrc),
         "EZarnelBadChecksum: Bad CRC in LHA header: " + std::to_string(RightCrc)},
        {"cut in the fixed part", {Bytes.begin(), Bytes.begin() + 24}, Cut},
        {"cut after the fixed part", {Bytes.begin(), Bytes.begin() + (Level == 3 ? 32 : 26)}, Cut},
        {"cut in the last size field", {Bytes.begin(), Bytes.end() - 1}, Cut},
        {"extension past the header size", test::RawLevel2HeaderBytes(Short), ChainCut},
        {"header size below the fixed part", test::RawLevel2HeaderBytes(Tiny), ChainCut},
        {"64-bit size past the largest int64_t", test::RawLevel2HeaderBytes(Beyond),
         "EZarnelInvalidHeader: Entry size too large in archive header: 9223372036854775808"},
        // Level 3 claims 2 GiB: refused before anything of that size is read or held.
        {"huge header size", test::RawLevel2HeaderBytes(Huge),
         Level == 3 ? "EZarnelInvalidHeader: Header too large in archive: 2147483648" : Cut},
    };
    for (const auto& C : Cases) EXPECT_EQ(RefusalOf(C.Bytes), C.Refusal) << C.What;
  }

  // A level-1 chain of extensions longer than the limit.
  test::TRawHeader Long;
  Long.Level = 1;
  // Each extension takes 65535 bytes: a type byte, 65532 of data and two for the next size.
  // Sixteen make 1048560, just below 1 MiB, and the seventeenth brings the chain to the 1114095 of
  // the message.
  for (int I = 0; I < 17; ++I) Long.Extensions.push_back({0x7E, std::vector<uint8_t>(65532, 1), std::nullopt});
  // Large enough to cover the whole chain, so the length limit is what refuses it and not a size
  // field that has run out.
  Long.PackedField = 0xFFFFFFFF;
  EXPECT_EQ(RefusalOf(test::RawHeaderBytes(Long)), "EZarnelInvalidHeader: Header too large in archive: 1114095");
}

// Level 0 with the Unix area of LHa for UNIX behind the CRC.
TEST(ExtendedHeaderBytesLevel0, TheUnixAreaGivesOsIdTimeModeAndOwner) {
  test::TRawHeader H;
  H.Name = "a.sh";
  // The area is 12 bytes: 'U', a zero byte, then time (4), mode (2), uid (2) and gid (2).
  // HeaderSizeDelta has to grow by the same 12, or the stated header size would end before the
  // area.
  H.AfterCrc = {'U', 0};
  test::PutLe32(H.AfterCrc, 1262304000);
  test::PutLe16(H.AfterCrc, 0100755);
  test::PutLe16(H.AfterCrc, 501);
  test::PutLe16(H.AfterCrc, 20);
  H.HeaderSizeDelta = 12;
  const std::vector<uint8_t> Bytes = test::RawHeaderBytes(H);
  const TReadResult R = ReadExtended(test::Concat({Bytes, {'d', 'a', 't', 'a'}}));
  EXPECT_EQ(R.Name, "a.sh");
  EXPECT_EQ(R.End, static_cast<int64_t>(Bytes.size()));
  EXPECT_EQ(R.Header.Ext.OsId, 'U');
  EXPECT_EQ(R.Header.Ext.UnixTime, 1262304000);
  EXPECT_EQ(R.Header.Ext.UnixMode, 0100755);
  EXPECT_EQ(R.Header.Ext.Uid, 501u);
  EXPECT_EQ(R.Header.Ext.Gid, 20u);
  // The MS-DOS time of a level-0 header is the one it stores.
  EXPECT_EQ(R.Header.FileDate, H.FileDate);
  EXPECT_EQ(R.Header.FileTime, H.FileTime);
}

// A stored level-2 entry with its data.
std::vector<uint8_t> Level2Entry(const std::string& Name, const std::string& Data) {
  test::TRawLevel2Header H;
  H.PackedSize = static_cast<uint32_t>(Data.size());
  H.OriginalSize = static_cast<uint32_t>(Data.size());
  H.Crc = test::Crc16Of(Data);
  // The 0x7E extension and the owner's name are useful to the delete test: a header rebuilt from
  // parsed fields could easily lose or reorder them.
  H.Extensions = {{0x01, Text(Name), std::nullopt},
                  {0x50, {0xED, 0x81}, std::nullopt},
                  {0x53, Text("alice"), std::nullopt},
                  {0x7E, Text("kept as it is"), std::nullopt}};
  return test::Concat({test::RawLevel2HeaderBytes(H), Text(Data)});
}

TEST(ExtendedHeaderRewrite, DeleteKeepsTheOtherLevelTwoEntriesByteForByte) {
  test::TempDir Dir;
  const std::vector<uint8_t> Kept = Level2Entry("KEEP.TXT", "kept data");
  const std::vector<uint8_t> Gone = Level2Entry("GONE.TXT", "deleted data");
  const std::vector<uint8_t> Last = Level2Entry("LAST.TXT", "last");
  const std::string Archive = Dir / "arc.lzh";
  for (const bool Extended : {false, true}) {
    SCOPED_TRACE(Extended);
    // Written anew for each reading, since a successful delete changes the file. The final zero
    // byte ends the archive.
    test::WriteFileBytes(Archive, test::Concat({Kept, Gone, Last, {0}}));
    TZarnel Z;
    Z.SetExtendedFormats(Extended);
    Z.SetArchiveName(Archive);
    Z.SetFilesToProcess({"GONE.TXT"});
    // The strict reading cannot follow level 2, so the delete must throw and leave the file on
    // disk as it was.
    if (!Extended) {
      EXPECT_THROW(Z.Delete(), EZarnelInvalidHeaderLevel);
      EXPECT_EQ(test::ReadFileBytes(Archive), test::Concat({Kept, Gone, Last, {0}}));
      continue;
    }
    Z.Delete();
    EXPECT_EQ(test::ReadFileBytes(Archive), test::Concat({Kept, Last, {0}}));
    ASSERT_TRUE(Z.Scan());
    EXPECT_EQ(Z.FileNames(), (std::vector<std::string>{"KEEP.TXT", "LAST.TXT"}));
  }
}

// The hand-made level-2 and level-3 layouts are the ones a peer reads: lhasa
// tests each entry as the component verifies it.
TEST(ExtendedHeaderPeer, HandMadeLevelTwoAndThreeEntriesPassLhasasTestAndVerify) {
  if (!test::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  test::TempDir Dir;
  for (const uint8_t Level : {uint8_t{2}, uint8_t{3}}) {
    SCOPED_TRACE(int{Level});
    const std::string Data = "hello from a level " + std::to_string(Level) + " header\n";
    test::TRawLevel2Header H;
    H.Level = Level;
    H.PackedSize = static_cast<uint32_t>(Data.size());
    H.OriginalSize = static_cast<uint32_t>(Data.size());
    H.Crc = test::Crc16Of(Data);
    H.Extensions = {{0x02, Text("docs\xFF"), std::nullopt},
                    {0x01, Text("note.txt"), std::nullopt},
                    {0x50, {0xA4, 0x81}, std::nullopt}};
    const std::string Archive = Dir / ("level" + std::to_string(Level) + ".lzh");
    test::WriteFileBytes(Archive, test::Concat({test::RawLevel2HeaderBytes(H), Text(Data), {0}}));

    std::string Output;
    EXPECT_EQ(test::RunCommand("lhasa t " + test::ShellQuote(Archive), &Output, true), 0) << Output;
    EXPECT_NE(Output.find("docs/note.txt"), std::string::npos) << Output;

    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Archive);
    ASSERT_TRUE(Z.Scan());
    EXPECT_EQ(Z.FileNames(), std::vector<std::string>{"docs\\note.txt"});
    EXPECT_EQ(Z.FileInformation()[0]->HeaderLevel, Level);
    Z.SetTargetPath(Dir.Path());
    Z.SetVerifyWithoutFiles(true);
    Z.Verify();
    EXPECT_EQ(Z.ProcessedFiles().size(), 1u);
  }
}

// Self-extractors that are not MS-DOS stubs: the first header that reads in
// the first MiB (lhasa looks through 64 KiB only); further in, none is
// looked for.
TEST(ExtendedHeaderSelfExtractor, TheArchiveIsFoundWithinTheFirstMiB) {
  test::TempDir Dir;
  const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath("lha213/lh5.lzh"));
  const std::vector<uint8_t> MzProgram = test::ReadFileBytes(test::FixturePath("lha213/sfx.exe"));
  const std::string Refused = "EZarnelInvalidHeaderLevel: Unsupported header level in archive: 120";
  // Each position is the length of the bytes in front plus the header of the archive: 5000 filler
  // bytes, 35 of text and a 32-byte header give 5067. The pairs around 65536 and 1048576 test the
  // last start inside a bound and the first past it; only the second bound matters. The strict
  // refusal names level 120 because that is the code of the 'x' found where the level byte should
  // be.
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    int64_t ExtendedDataPosition;  // 0: refused as without the extended reading
    std::string StrictRefusal;
  } Cases[] = {
      // "-lh5-" in the program's text is not taken for a header.
      {"program text then archive",
       test::Concat({std::vector<uint8_t>(5000, 'x'), Text("xx-lh5-xxxxxxxxxxxxxxxxxxxxxxxxxxxx"), Archive}),
       5000 + 35 + 32, Refused},
      {"archive just inside 64 KiB", test::Concat({std::vector<uint8_t>(65535, 'x'), Archive}), 65535 + 32, Refused},
      {"archive past 64 KiB", test::Concat({std::vector<uint8_t>(65536, 'x'), Archive}), 65536 + 32, Refused},
      {"archive just inside 1 MiB", test::Concat({std::vector<uint8_t>(1048575, 'x'), Archive}), 1048575 + 32, Refused},
      {"archive past 1 MiB", test::Concat({std::vector<uint8_t>(1048576, 'x'), Archive}), 0, Refused},
      // An MZ stub in a file whose name does not end in .EXE.
      {"MZ stub, other name", MzProgram, 1636 + 29, "EZarnelBadChecksum: Bad checksum in LHARC archive header: 65"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Path = Dir / "program.bin";
    test::WriteFileBytes(Path, C.Bytes);
    for (const bool Extended : {false, true}) {
      TZarnel Z;
      Z.SetExtendedFormats(Extended);
      Z.SetArchiveName(Path);
      if (Extended && C.ExtendedDataPosition != 0) {
        ASSERT_TRUE(Z.Scan());
        ASSERT_EQ(Z.FileNames(), std::vector<std::string>{"GPL-2"});
        EXPECT_EQ(Z.FileInformation()[0]->DataPosition, C.ExtendedDataPosition);
        continue;
      }
      if (Extended) {
        // Nothing reads: the walk stops at the file's first bytes and says why.
        ASSERT_TRUE(Z.Scan());
        EXPECT_TRUE(Z.FileNames().empty());
        ASSERT_EQ(Z.Damage().size(), 1u);
        EXPECT_EQ(Z.Damage()[0].Offset, 0);
        // Damage holds the message alone, so the class name and the ": " behind it are cut off the
        // expected text.
        EXPECT_EQ(Z.Damage()[0].Reason, C.StrictRefusal.substr(C.StrictRefusal.find(": ") + 2));
        continue;
      }
      try {
        Z.Scan();
        ADD_FAILURE() << "read, Extended " << Extended;
      } catch (const std::exception& E) {
        EXPECT_EQ(test::ZarnelExceptionClass(E) + ": " + E.what(), C.StrictRefusal) << Extended;
      }
    }
  }
}

}  // namespace
}  // namespace zarnel
