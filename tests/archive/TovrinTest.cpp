// The Tovrin reader: recognising the archive header, the entry headers with
// their high size parts, and the refusals (wrong kind, locked entries, custom
// and unknown methods), alone and through Scan.
#include <gtest/gtest.h>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"
#include "tests/archive/ZarnelExceptionClass.h"

namespace zarnel {
namespace {

using test::Concat;
using test::PutLe16;
using test::PutLe32;

// Builds small Tovrin archives byte by byte and checks what DetectTovrinStream, ReadTovrinHeader
// and TZarnel::Scan make of them. ArchiveHeader and EntryBytes write the two kinds of header, and
// the tests vary the defaults set here. The first tests work on a memory stream: detection must
// leave it at the first entry, where ReadTovrinHeader takes over and stops at the packed data. The
// TovrinScanTest cases write the same bytes to a file and scan it, so data positions there count
// from the start of the file.
struct TTovrinEntry {
  std::string Name = "NOTES.TXT";
  std::string Data = "some notes";
  uint32_t DateTime = 0x5A216123;  // date high, time low
  uint16_t Attribute = 0xAB21;
  uint8_t Method = 0;
  uint32_t CheckValue = 0x12345678;
  // 0x80 says that the two high parts follow; the tests use 0x01, 0x02 and 0x40 to mark an entry
  // as locked.
  uint32_t Flags = 0;
  uint32_t OriginalHigh = 0;
  uint32_t PackedHigh = 0;
  // Overrides just the length field, for a length that disagrees with Name; the bytes of the name
  // are written in full either way.
  std::optional<int16_t> NameLength;
};

// Gives 21 bytes without the optional part: 12 of signature and filler, the kind at offset 12 and
// two 32-bit words, the second being the flags.
std::vector<uint8_t> ArchiveHeader(uint8_t Kind = 1, uint32_t Flags = 0) {
  std::vector<uint8_t> B = {'K', 'V', 'R', 'N', 0x1A, 9, 9, 9, 9, 9, 9, 9};
  B.push_back(Kind);
  PutLe32(B, 0x77777777);
  PutLe32(B, Flags);
  // Read as the name length of an entry, 0xEEEE would be negative, so a reader that did not skip
  // these 8 bytes would not find the first entry.
  if (Flags & 0x7F) B.insert(B.end(), 8, 0xEE);
  return B;
}

// The fixed part takes 25 bytes, or 33 with the high parts; the name and the data follow. Both
// size fields get Data.size(), so a difference between the two sizes can come only from the high
// parts.
std::vector<uint8_t> EntryBytes(const TTovrinEntry& E) {
  std::vector<uint8_t> B;
  PutLe16(B, static_cast<uint16_t>(E.NameLength.value_or(static_cast<int16_t>(E.Name.size()))));
  PutLe32(B, E.DateTime);
  PutLe16(B, E.Attribute);
  PutLe32(B, static_cast<uint32_t>(E.Data.size()));
  PutLe32(B, static_cast<uint32_t>(E.Data.size()));
  B.push_back(E.Method);
  PutLe32(B, E.CheckValue);
  PutLe32(B, E.Flags);
  if (E.Flags & 0x80) {
    PutLe32(B, E.OriginalHigh);
    PutLe32(B, E.PackedHigh);
  }
  B.insert(B.end(), E.Name.begin(), E.Name.end());
  B.insert(B.end(), E.Data.begin(), E.Data.end());
  return B;
}

struct TEntryRead {
  bool Result;
  TLHAHeader Header;
  uint16_t Crc = 0;
  std::string Name;
  int64_t Position;
};

// Position is where the reader stopped, for a complete entry the first byte of its data.
// Exceptions from ReadTovrinHeader pass through to the caller.
TEntryRead ReadEntry(const std::vector<uint8_t>& Bytes) {
  TMemoryStream S(Bytes);
  TEntryRead R;
  // Non-zero marks, so that the zeros expected later prove that the reader writes these fields
  // itself.
  R.Header.Level = 0x55;
  R.Header.HeaderSize = 0x55;
  R.Header.HeaderChecksum = 0x55;
  R.Result = ReadTovrinHeader(S, R.Header, R.Crc, R.Name);
  R.Position = S.Position();
  return R;
}

TEST(TovrinTest, StreamsShorterThan25BytesAreNeverTovrin) {
  std::vector<uint8_t> B = ArchiveHeader();
  B.resize(24, 0);
  TMemoryStream Short(B);
  EXPECT_FALSE(DetectTovrinStream(Short));
  EXPECT_EQ(Short.Position(), 0);
  B.resize(25, 0);
  TMemoryStream Enough(B);
  EXPECT_TRUE(DetectTovrinStream(Enough));
  EXPECT_EQ(Enough.Position(), 21);
}

TEST(TovrinTest, OtherSignaturesAreNotTovrinAndLeaveTheStreamInPlace) {
  for (const std::string& Sig : {std::string("KVRN\x1B", 5), std::string("KVR\0\x1A", 5), std::string("kvrn\x1A", 5)}) {
    std::vector<uint8_t> B = ArchiveHeader();
    std::copy(Sig.begin(), Sig.end(), B.begin());
    // Long enough that the refusal must come from the signature and not from the minimum of 25
    // bytes.
    B.resize(40, 0);
    B = Concat({{1, 2, 3}, B});
    TMemoryStream S(B);
    S.SetPosition(3);
    EXPECT_FALSE(DetectTovrinStream(S));
    EXPECT_EQ(S.Position(), 3);
  }
}

TEST(TovrinTest, ArchiveFlagBits0To6PutTheFirstEntryAt29) {
  const std::pair<uint32_t, int64_t> Cases[] = {{0, 21}, {0x01, 29}, {0x40, 29}, {0x80, 21}, {0x100, 21}};
  for (auto [Flags, First] : Cases) {
    std::vector<uint8_t> B = Concat({{0xAA, 0xBB}, ArchiveHeader(1, Flags), EntryBytes({})});
    TMemoryStream S(B);
    S.SetPosition(2);
    ASSERT_TRUE(DetectTovrinStream(S)) << Flags;
    EXPECT_EQ(S.Position(), 2 + First) << Flags;
    TLHAHeader H;
    uint16_t Crc;
    std::string Name;
    ASSERT_TRUE(ReadTovrinHeader(S, H, Crc, Name)) << Flags;
    EXPECT_EQ(Name, "NOTES.TXT") << Flags;
  }
}

// The signature matches here, so a wrong kind raises an exception; a plain false would let Scan go
// on and read the file as an LHA archive.
TEST(TovrinTest, ArchiveKindOtherThanMultiFileIsRefused) {
  for (uint8_t Kind : {0, 2, 255}) {
    std::vector<uint8_t> B = Concat({ArchiveHeader(Kind), EntryBytes({})});
    TMemoryStream S(B);
    try {
      DetectTovrinStream(S);
      ADD_FAILURE() << int(Kind);
    } catch (const EZarnelInvalidHeader& E) {
      EXPECT_EQ(std::string(E.what()), "Tovrin archive type must be multi-file");
    }
  }
}

TEST(TovrinTest, EntryHeaderFillsTheRecordLikeALevel0Header) {
  TTovrinEntry E;
  const TEntryRead R = ReadEntry(Concat({EntryBytes(E), {0xCC}}));
  ASSERT_TRUE(R.Result);
  EXPECT_EQ(R.Name, "NOTES.TXT");
  EXPECT_EQ(R.Header.HeaderSize, 0);
  EXPECT_EQ(R.Header.HeaderChecksum, 0);
  EXPECT_EQ(R.Header.Level, 0);
  EXPECT_EQ(R.Header.NameLength, 9);
  EXPECT_EQ(R.Header.FileTime, 0x6123);
  EXPECT_EQ(R.Header.FileDate, 0x5A21);
  EXPECT_EQ(R.Header.Attribute, 0x21);
  EXPECT_EQ(R.Header.OriginalSize, 10);
  EXPECT_EQ(R.Header.PackedSize, 10);
  EXPECT_EQ(R.Crc, 0x5678);
  EXPECT_EQ(R.Position, 25 + 9);
}

TEST(TovrinTest, MethodCodesMapToTheirIds) {
  // Code 3 is left out because reading such an entry already raises an exception; codes above 4
  // have a test of their own.
  const std::pair<uint8_t, TZarnelMethod> Cases[] = {{0, colh0}, {1, coRLE}, {2, colh1}, {4, colh5}};
  for (auto [Code, Method] : Cases) {
    TTovrinEntry E;
    E.Method = Code;
    const TEntryRead R = ReadEntry(EntryBytes(E));
    ASSERT_TRUE(R.Result);
    EXPECT_EQ(MethodIndex(R.Header.MethodId), Method) << int(Code);
  }
}

TEST(TovrinTest, HighPartsCountUnitsOf2To31) {
  TTovrinEntry E;
  E.Flags = 0x80;
  E.OriginalHigh = 1;
  E.PackedHigh = 0;
  TEntryRead R = ReadEntry(EntryBytes(E));
  ASSERT_TRUE(R.Result);
  // The unit is 2^31, not 2^32: 10 + 2147483648 = 2147483658. The 64-bit operand is needed because
  // 2^31 does not fit a 32-bit int.
  EXPECT_EQ(R.Header.OriginalSize, 10 + (int64_t{1} << 31));
  EXPECT_EQ(R.Header.PackedSize, 10);
  EXPECT_EQ(R.Position, 33 + 9);

  E.OriginalHigh = 0;
  E.PackedHigh = 3;
  R = ReadEntry(EntryBytes(E));
  EXPECT_EQ(R.Header.PackedSize, 10 + 3 * (int64_t{1} << 31));
}

TEST(TovrinTest, EntryCutShortIsRefusedAndTheEndOfTheFileEndsTheWalk) {
  TTovrinEntry Plain;
  TTovrinEntry WithHigh;
  WithHigh.Flags = 0x80;
  for (const TTovrinEntry& E : {Plain, WithHigh}) {
    const std::vector<uint8_t> Full = EntryBytes(E);
    const size_t Fixed = (E.Flags & 0x80) ? 33 : 25;
    // No byte at all is the regular end of the walk; from one byte on, an incomplete header is an
    // error.
    EXPECT_FALSE(ReadEntry({}).Result);
    // The last cut is one byte short of the whole name: 33 for the plain entry, 41 with high
    // parts. Beyond that the header is complete.
    for (size_t Cut = 1; Cut < Fixed + E.Name.size(); ++Cut) {
      try {
        ReadEntry(std::vector<uint8_t>(Full.begin(), Full.begin() + static_cast<long>(Cut)));
        ADD_FAILURE() << "cut at " << Cut << ": no exception";
      } catch (const EZarnelInvalidHeader& Error) {
        EXPECT_EQ(std::string(Error.what()), "Unexpected end of header in archive") << "cut at " << Cut;
      }
    }
  }
  // A negative name length ends the walk as the end of the file does, without an exception,
  // although the entry's bytes are all there.
  TTovrinEntry Negative;
  Negative.NameLength = -1;
  EXPECT_FALSE(ReadEntry(EntryBytes(Negative)).Result);
}

struct TEntryRefusal {
  const char* What;
  TTovrinEntry Entry;
  std::string Message;
};

TEST(TovrinTest, LockedEntriesAndCustomMethodAreRefused) {
  TTovrinEntry Locked;
  Locked.Flags = 0x01;
  TTovrinEntry LockedWithHighParts;
  // 0x80 for the high parts together with 0x40 as a lock bit: the 8 extra bytes must not hide the
  // lock.
  LockedWithHighParts.Flags = 0xC0;
  TTovrinEntry Custom;
  Custom.Method = 3;
  const TEntryRefusal Cases[] = {
      {"locked", Locked, "Sorry - can't handle locked Tovrin archives"},
      {"locked, high parts", LockedWithHighParts, "Sorry - can't handle locked Tovrin archives"},
      {"custom method", Custom, "Sorry - can't handle custom Tovrin compression method"},
  };
  for (const TEntryRefusal& C : Cases) {
    try {
      ReadEntry(EntryBytes(C.Entry));
      ADD_FAILURE() << C.What;
    } catch (const EZarnelUnrecognizedCompressionMethod& E) {
      EXPECT_EQ(std::string(E.what()), C.Message) << C.What;
    }
  }
}

// Reading the header succeeds and carries the code along in MethodId. The refusal comes when
// MethodIndex looks it up, and names the code in decimal, such as "17".
TEST(TovrinTest, MethodCodesAbove4AreRefusedAsUnrecognizedMethods) {
  for (uint8_t Code : {5, 17, 255}) {
    TTovrinEntry E;
    E.Method = Code;
    const TEntryRead R = ReadEntry(EntryBytes(E));
    ASSERT_TRUE(R.Result);
    try {
      MethodIndex(R.Header.MethodId);
      ADD_FAILURE() << int(Code);
    } catch (const EZarnelUnrecognizedCompressionMethod& Ex) {
      EXPECT_EQ(std::string(Ex.what()), "Unrecognized compression method: \"" + std::to_string(Code) + "\" in header");
    }
  }
}

// ----- Through Scan -----------------------------------------------------------

class TovrinScanTest : public ::testing::Test {
protected:
  test::TempDir Dir;
  TZarnel Zarnel;

  // One Zarnel serves all calls within a test, so what an earlier scan left is still there when
  // the next one begins.
  bool ScanBytes(const std::vector<uint8_t>& Bytes, const std::string& Name = "multi.tvr") {
    const std::string Path = Dir / Name;
    test::WriteFileBytes(Path, Bytes);
    Zarnel.SetArchiveName(Path);
    return Zarnel.Scan();
  }

  void ExpectScanRaises(const std::vector<uint8_t>& Bytes, const std::string& Class, const std::string& Message) {
    try {
      ScanBytes(Bytes);
      ADD_FAILURE() << "no exception, expected " << Message;
    } catch (const std::exception& E) {
      EXPECT_EQ(test::ZarnelExceptionClass(E), Class);
      EXPECT_EQ(std::string(E.what()), Message);
    }
    EXPECT_TRUE(Zarnel.FileNames().empty());
    EXPECT_TRUE(Zarnel.FileInformation().empty());
  }
};

TEST_F(TovrinScanTest, ListsEveryEntryWithLevel0AndNotEncrypted) {
  TTovrinEntry A;
  A.Name = "FIRST.TXT";
  A.Method = 4;
  TTovrinEntry B;
  B.Name = "sub\\second.dat";
  B.Data = std::string(300, 'x');
  B.Method = 2;
  B.Flags = 0x80;
  B.OriginalHigh = 1;
  B.CheckValue = 0xFFFF0042;
  const std::vector<uint8_t> Archive = Concat({ArchiveHeader(1, 0x01), EntryBytes(A), EntryBytes(B)});
  ASSERT_TRUE(ScanBytes(Archive));
  EXPECT_TRUE(Zarnel.IsTovrinArchive());
  ASSERT_EQ(Zarnel.FileNames(), (std::vector<std::string>{"FIRST.TXT", "sub\\second.dat"}));
  const TZarnelFileInfo& I0 = *Zarnel.FileInformation()[0];
  const TZarnelFileInfo& I1 = *Zarnel.FileInformation()[1];
  for (const TZarnelFileInfo* I : {&I0, &I1}) {
    EXPECT_EQ(I->HeaderLevel, 0);
    EXPECT_FALSE(I->Encrypted);
    EXPECT_EQ(I->DateTime, 0x5A216123);
    EXPECT_EQ(I->Attributes, 0x21);
  }
  EXPECT_EQ(I0.Method, colh5);
  EXPECT_EQ(I0.CRC, 0x5678);
  EXPECT_EQ(I0.DataPosition, 29 + 25 + 9);
  EXPECT_EQ(I0.CompressedSize, 10);
  EXPECT_EQ(I1.Method, colh1);
  EXPECT_EQ(I1.CRC, 0x0042);
  EXPECT_EQ(I1.OriginalSize, 300 + (int64_t{1} << 31));
  EXPECT_EQ(I1.CompressedSize, 300);
  // From 29 + 25 + 9 = 63 over 10 data bytes, a 33-byte fixed part and a 14-byte name to 120. The
  // walk has to step by the packed size, as the original size of an entry can be far larger.
  EXPECT_EQ(I1.DataPosition, I0.DataPosition + 10 + 33 + 14);
}

TEST_F(TovrinScanTest, ShortFileWithTheSignatureIsReadAsAnLhaArchive) {
  std::vector<uint8_t> B = ArchiveHeader();
  // Below the 25 bytes that detection asks for, so the signature does not count and Scan takes the
  // LHA path, which succeeds with an empty list.
  B.resize(21);
  ASSERT_TRUE(ScanBytes(B));  // shorter than 22 bytes: no entries
  EXPECT_FALSE(Zarnel.IsTovrinArchive());
  EXPECT_TRUE(Zarnel.FileNames().empty());
}

TEST_F(TovrinScanTest, ArchiveBehindASelfExtractorStubIsDetectedAtTheArchiveStart) {
  std::vector<uint8_t> Stub(700, 0x90);
  Stub[0] = 'M';
  Stub[1] = 'Z';
  // An MZ header gives the program's length in pages of 512 bytes, the last one partly filled: (2
  // - 1) * 512 + 188 = 700, which is where the archive starts.
  Stub[2] = 700 - 512;  // bytes in the last page
  Stub[3] = 0;
  Stub[4] = 2;  // pages
  Stub[5] = 0;
  ASSERT_TRUE(ScanBytes(Concat({Stub, ArchiveHeader(), EntryBytes({})}), "MULTI.EXE"));
  EXPECT_TRUE(Zarnel.IsTovrinArchive());
  ASSERT_EQ(Zarnel.FileNames().size(), 1u);
  EXPECT_EQ(Zarnel.FileInformation()[0]->DataPosition, 700 + 21 + 25 + 9);
}

TEST_F(TovrinScanTest, RefusalsReachTheCallerAndLeaveTheListsEmpty) {
  TTovrinEntry Locked;
  Locked.Flags = 0x02;
  TTovrinEntry Custom;
  Custom.Method = 3;
  TTovrinEntry Unknown;
  Unknown.Method = 5;
  ExpectScanRaises(Concat({ArchiveHeader(2), EntryBytes({})}), "EZarnelInvalidHeader",
                   "Tovrin archive type must be multi-file");
  // A good entry comes first, so the lists would hold one name if Scan kept what it had read
  // before the refusal.
  ExpectScanRaises(Concat({ArchiveHeader(), EntryBytes({}), EntryBytes(Locked)}),
                   "EZarnelUnrecognizedCompressionMethod", "Sorry - can't handle locked Tovrin archives");
  ExpectScanRaises(Concat({ArchiveHeader(), EntryBytes({}), EntryBytes(Custom)}),
                   "EZarnelUnrecognizedCompressionMethod", "Sorry - can't handle custom Tovrin compression method");
  // Scan looks the method up while listing, so code 5 already fails here and not first at
  // expansion.
  ExpectScanRaises(Concat({ArchiveHeader(), EntryBytes(Unknown)}), "EZarnelUnrecognizedCompressionMethod",
                   "Unrecognized compression method: \"5\" in header");
}

TEST_F(TovrinScanTest, ScanningAnLhaArchiveAfterwardsClearsTheTovrinMark) {
  ASSERT_TRUE(ScanBytes(Concat({ArchiveHeader(), EntryBytes({})})));
  EXPECT_TRUE(Zarnel.IsTovrinArchive());
  // A missing archive gives false rather than an exception, and the mark changes only when a later
  // scan finds a file to read.
  Zarnel.SetArchiveName(Dir / "missing.lzh");
  EXPECT_FALSE(Zarnel.Scan());
  EXPECT_TRUE(Zarnel.IsTovrinArchive()) << "a missing archive leaves the mark as it was";
  test::TRawHeader H;
  ASSERT_TRUE(ScanBytes(Concat({test::RawHeaderBytes(H), {0}}), "plain.lzh"));
  EXPECT_FALSE(Zarnel.IsTovrinArchive());
  EXPECT_EQ(Zarnel.FileNames(), std::vector<std::string>{"README.TXT"});
}

}  // namespace
}  // namespace zarnel
