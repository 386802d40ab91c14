// The LHA header reader on hand-made headers: fields, names, extensions, where
// the data starts, where the walk ends, and every refusal with its class and text.
#include <gtest/gtest.h>

#include <limits>

#include "archive/LhaHeader.h"
#include "support/HeaderBytes.h"
#include "tests/archive/ZarnelExceptionClass.h"

namespace zarnel {
namespace {

using test::Concat;
using test::RawChecksum;
using test::RawHeaderBytes;
using test::TRawExtension;
using test::TRawHeader;

// N filler bytes to stand behind a header. The default differs from 0 because a zero where a
// header would begin reads as the end marker.
std::vector<uint8_t> Data(size_t N, uint8_t Fill = 0xAA) {
  return std::vector<uint8_t>(N, Fill);
}

// Sets H.Extensions in the caller's object and also returns the finished bytes; a caller may want
// only the first effect. The 0xFF after DOCS stands for the path separator. On disk each extension
// takes its contents plus 3 bytes, here 5 and 8.
std::vector<uint8_t> DocsExtensions(TRawHeader& H) {
  H.Extensions = {{0x40, {0x21, 0x00}, {}}, {0x02, {'D', 'O', 'C', 'S', 0xFF}, {}}};
  return RawHeaderBytes(H);
}

// Everything one call of ReadLhaHeader hands back, together with the stream position it leaves.
struct TRead {
  bool Result = false;
  TLHAHeader Header;
  uint16_t Crc = 0;
  std::string Name;
  int64_t Position = 0;
};

// Reads a single header from the start of Bytes. Exceptions pass through, so tests that need the
// stream position after a refusal call ReadLhaHeader on a stream of their own.
TRead Read(const std::vector<uint8_t>& Bytes) {
  TMemoryStream S(Bytes);
  TRead R;
  R.Result = ReadLhaHeader(S, R.Header, R.Crc, R.Name);
  R.Position = S.Position();
  return R;
}

TEST(HeaderReaderTest, EmptyStreamOrEndMarkerOrShortFixedPartEndsTheWalk) {
  // The fixed part is 22 bytes long, so the 21 zeros fall one byte short of it.
  for (const std::vector<uint8_t>& Bytes : {std::vector<uint8_t>{}, std::vector<uint8_t>{0}, Data(21, 0)}) {
    EXPECT_FALSE(Read(Bytes).Result) << Bytes.size() << " bytes";
  }
}

TEST(HeaderReaderTest, HeaderCutShortAnywhereBeforeItsDataIsRefusedNotTakenForTheEnd) {
  // Ending the walk quietly at a cut header would drop that entry, and every
  // entry a rewrite would have copied behind it.
  for (uint8_t Level : {0, 1}) {
    TRawHeader H;
    H.Level = Level;
    const std::vector<uint8_t> Full = RawHeaderBytes(H);
    // From the first byte through the fixed part, the name and the CRC (level 1:
    // also the OS id and the first extension size).
    for (size_t Cut = 1; Cut < Full.size(); ++Cut) {
      // Cut starts at 1 because an empty stream is a normal end. The whole header is 34 bytes at
      // level 0 and 37 at level 1, and every shorter length is tried.
      const std::vector<uint8_t> Bytes(Full.begin(), Full.begin() + static_cast<long>(Cut));
      TMemoryStream S(Bytes);
      TLHAHeader Header;
      uint16_t Crc;
      std::string Name;
      try {
        ReadLhaHeader(S, Header, Crc, Name);
        ADD_FAILURE() << "level " << int(Level) << " cut at " << Cut << ": no exception";
      } catch (const EZarnelInvalidHeader& E) {
        // The name and CRC end at byte 34. Only level 1 goes on from there, with the OS id and the
        // first extension size, so cuts at 34, 35 and 36 get the message about the extended
        // section.
        const std::string Expected = Cut < 22 + 10 + 2 ? "Unexpected end of header in archive"
                                                       : "Unexpected end of extended header section in archive";
        EXPECT_EQ(std::string(E.what()), Expected) << "level " << int(Level) << " cut at " << Cut;
      }
    }
  }
}

TEST(HeaderReaderTest, EndMarkerWithFewerBytesBehindItThanAHeaderEndsTheWalk) {
  std::vector<uint8_t> LevelZeroName = Data(22, 0);
  LevelZeroName[21] = 5;  // a name length the rest of the file cannot hold
  const std::pair<const char*, std::vector<uint8_t>> Cases[] = {
      {"end marker alone", {0}},
      {"end marker and a Ctrl-Z", {0, 0x1A}},
      {"end marker and 20 bytes", Concat({{0}, Data(20, 0x55)})},
      {"23 zero bytes: fixed part but no CRC", Data(23, 0)},
      {"zero header size, name cut", Concat({LevelZeroName, Data(3, 'a')})},
  };
  for (const auto& [What, Bytes] : Cases) {
    const TRead R = Read(Bytes);
    EXPECT_FALSE(R.Result) << What;
    // The walk's end leaves the stream at the end of the file, not just behind the marker: at 21
    // for the marker with 20 bytes, at 25 for the cut name.
    EXPECT_EQ(R.Position, static_cast<int64_t>(Bytes.size())) << What;
  }
}

TEST(HeaderReaderTest, ReaderRefusesOtherLevelsBeforeReadingTheirName) {
  // A level-2 header keeps its level byte at offset 20 like levels 0 and 1; the
  // rest of its layout differs. Whatever its name-length byte says, the refusal
  // comes from the level byte, also when the file ends right after it.
  for (const uint8_t Level : {0x02, 0x03, 0x82, 0x42, 0x3F}) {
    for (const size_t After : {size_t{0}, size_t{5}, size_t{400}}) {
      // 2 + 5 + 13 bytes make 20, which puts the level byte at offset 20 and the name length at
      // 21.
      std::vector<uint8_t> B = Concat({{0x30, 0x00}, {'-', 'l', 'h', '5', '-'}, Data(13, 0x11)});
      B.push_back(Level);
      B.push_back(0xF0);  // name length: far past the end of the shorter cases
      const std::vector<uint8_t> Bytes = Concat({B, Data(After, 0x44)});
      TMemoryStream S(Bytes);
      TLHAHeader Header;
      uint16_t Crc;
      std::string Name;
      try {
        ReadLhaHeader(S, Header, Crc, Name);
        ADD_FAILURE() << "level byte " << int(Level) << ": no exception";
      } catch (const EZarnelInvalidHeaderLevel& E) {
        // The message gives the whole byte in decimal, flag bits included: 0x82 reads as 130.
        EXPECT_EQ(std::string(E.what()), "Unsupported header level in archive: " + std::to_string(Level));
        // Exactly the fixed part has been consumed and nothing of the name, however many bytes
        // follow.
        EXPECT_EQ(S.Position(), 22) << "level byte " << int(Level);
      }
    }
  }
}

TEST(HeaderReaderTest, Level0HeaderGivesItsFieldsAndLeavesTheStreamAtTheData) {
  TRawHeader H;
  H.Method = "-lh5-";
  H.PackedSize = 0x80000010u;  // bit 31 set: taken as unsigned
  H.OriginalSize = 0xFFFFFFF0u;
  H.FileTime = 0x6123;
  H.FileDate = 0x5A21;
  H.Attribute = 0x21;
  H.Crc = 0xBEEF;
  // Only 40 bytes follow although the header announces over 2 GiB: reading a header does not
  // depend on its data being there.
  const TRead R = Read(Concat({RawHeaderBytes(H), Data(40)}));
  ASSERT_TRUE(R.Result);
  // The size byte and the checksum byte do not count themselves: 22 + 10 + 2 = 34 bytes of header
  // give 32.
  EXPECT_EQ(R.Header.HeaderSize, 32);
  EXPECT_EQ(R.Header.HeaderChecksum, RawChecksum(H));
  EXPECT_EQ(MethodIdText(R.Header.MethodId), "-lh5-");
  EXPECT_EQ(R.Header.PackedSize, 0x80000010LL);
  EXPECT_EQ(R.Header.OriginalSize, 0xFFFFFFF0LL);
  EXPECT_EQ(R.Header.FileTime, 0x6123);
  EXPECT_EQ(R.Header.FileDate, 0x5A21);
  EXPECT_EQ(R.Header.Attribute, 0x21);
  EXPECT_EQ(R.Header.Level, 0);
  EXPECT_EQ(R.Header.NameLength, 10);
  EXPECT_EQ(R.Name, "README.TXT");
  EXPECT_EQ(R.Crc, 0xBEEF);
  EXPECT_EQ(R.Position, 34);
}

TEST(HeaderReaderTest, Level0HeaderSizeLargerThanUsualMovesTheDataStart) {
  TRawHeader H;
  // The size byte now says 36, and the data starts 2 bytes after that count ends, at 38. The four
  // bytes behind the CRC belong to the header and are passed over.
  H.HeaderSizeDelta = 4;
  H.AfterCrc = {'U', 1, 2, 3};
  const TRead R = Read(Concat({RawHeaderBytes(H), Data(10)}));
  ASSERT_TRUE(R.Result);
  EXPECT_EQ(R.Position, 34 + 4);
  EXPECT_EQ(R.Name, "README.TXT");
}

// At level 0 the folder is part of the name field itself. Both kinds of separator and a leading
// one must come back unchanged, since no conversion takes place while reading.
TEST(HeaderReaderTest, Level0NameKeepsItsFolderPartAndSeparatorsAsStored) {
  for (const std::string Name : {"DOCS\\README.TXT", "subdir/subdir2/hello.txt", "\\tmp\\abs.txt"}) {
    TRawHeader H;
    H.Name = Name;
    const TRead R = Read(RawHeaderBytes(H));
    ASSERT_TRUE(R.Result);
    EXPECT_EQ(R.Name, Name);
  }
}

TEST(HeaderReaderTest, Level1ExtensionsGiveFolderAttributeAndPackedSizeWithoutThem) {
  TRawHeader H;
  H.Level = 1;
  H.PackedSize = 500;
  H.Extensions = {
      {0x40, {0x23, 0x00}, {}}, {0x02, {'D', 'O', 'C', 'S', 0xFF}, {}}, {0x41, std::vector<uint8_t>(24, 0x55), {}}};
  const std::vector<uint8_t> Header = RawHeaderBytes(H);
  // After name and CRC come 3 bytes for the OS id and the first extension size, then the three
  // extensions with 5, 8 and 27 bytes: 77 in all.
  ASSERT_EQ(Header.size(), 22u + 10 + 2 + 3 + 5 + 8 + 27);
  const TRead R = Read(Concat({Header, Data(500)}));
  ASSERT_TRUE(R.Result);
  EXPECT_EQ(R.Name, "DOCS\\README.TXT");
  // Still the length of the stored name field; the folder put in front of R.Name does not count.
  EXPECT_EQ(R.Header.NameLength, 10);
  EXPECT_EQ(R.Header.Attribute, 0x23);
  // On disk the field also counts the extensions, 500 + 5 + 8 + 27 = 540. The reader takes them
  // off again, so a caller can skip the data by this value.
  EXPECT_EQ(R.Header.PackedSize, 500);
  EXPECT_EQ(R.Header.Level, 1);
  // Covers the basic header only, 37 bytes less the first two; the extensions lie outside it.
  EXPECT_EQ(R.Header.HeaderSize, 35);
  EXPECT_EQ(R.Position, static_cast<int64_t>(Header.size()));
}

TEST(HeaderReaderTest, Level1WithoutAttributeExtensionKeepsTheFixedField) {
  TRawHeader H;
  H.Level = 1;
  H.Attribute = 0x20;
  const TRead R = Read(RawHeaderBytes(H));
  ASSERT_TRUE(R.Result);
  EXPECT_EQ(R.Header.Attribute, 0x20);
  EXPECT_EQ(R.Name, "README.TXT");
  // The last 3 bytes are the OS id and an extension size of 0, which ends the chain at once.
  EXPECT_EQ(R.Position, 22 + 10 + 2 + 3);
}

TEST(HeaderReaderTest, Level1FolderExtensionsArePutInFrontOneAfterAnother) {
  TRawHeader H;
  H.Level = 1;
  // Stored as B, then A. The first gives "B\README.TXT", the second goes in front of that, so the
  // last one stored becomes the outermost folder.
  H.Extensions = {{0x02, {'B', 0xFF}, {}}, {0x02, {'A', 0xFF}, {}}};
  const TRead R = Read(RawHeaderBytes(H));
  ASSERT_TRUE(R.Result);
  EXPECT_EQ(R.Name, "A\\B\\README.TXT");
}

TEST(HeaderReaderTest, ManyFolderExtensionsJoinInOrderIntoANameOfExactlyTheirBytes) {
  struct TCase {
    const char* What;
    size_t Count;
    size_t FolderLength;  // bytes per extension, its 0xFF included
  };
  // Both chains stay below the header limit of 1 MiB: 100000 * 5 = 500000 bytes and 8 * 65535 =
  // 524280. Contents of 65532 bytes plus 3 make 65535, the most a two-byte size can say.
  const TCase Cases[] = {
      {"100000 one-letter folders", 100000, 2},
      {"eight folders of the largest size", 8, 65532},
  };
  for (const TCase& C : Cases) {
    TRawHeader H;
    H.Level = 1;
    H.PackedSize = 3;
    std::string Expected;
    for (size_t I = 0; I < C.Count; ++I) {
      // Folder I: its index letter repeated, then 0xFF; each goes in front.
      std::vector<uint8_t> Folder(C.FolderLength - 1, static_cast<uint8_t>('a' + I % 26));
      Folder.push_back(0xFF);
      H.Extensions.push_back({0x02, Folder, {}});
    }
    for (size_t I = C.Count; I-- > 0;) {
      Expected += std::string(C.FolderLength - 1, static_cast<char>('a' + I % 26)) + "\\";
    }
    const std::vector<uint8_t> Header = RawHeaderBytes(H);
    const TRead R = Read(Concat({Header, {'x', 'y', 'z'}}));
    ASSERT_TRUE(R.Result) << C.What;
    // Each 0xFF turns into one backslash, so the folders keep their length: 200000 + 10 and 524256
    // + 10 characters.
    EXPECT_EQ(R.Name.size(), C.Count * C.FolderLength + 10) << C.What;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two names of up to half a
    // megabyte.
    EXPECT_TRUE(R.Name == Expected + "README.TXT") << C.What;
    EXPECT_EQ(R.Header.PackedSize, 3) << C.What;
    EXPECT_EQ(R.Position, static_cast<int64_t>(Header.size())) << C.What;
  }
}

TEST(HeaderReaderTest, LargestSizesStayPositiveAndKeepTheDataEndAPosition) {
  // The largest fields and high parts describe more than 2^63 bytes: the
  // original size is held at the largest value, the packed size so that the
  // data's end is still a position.
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  TRawHeader H;
  H.Level = 0x41;
  // PackedField writes the fixed field as given, whereas PackedSize has the length of the
  // extensions added to it.
  H.PackedField = 0xFFFFFFFFu;
  H.OriginalSize = 0xFFFFFFFFu;
  H.Extensions = {{0x3F, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}}};
  const std::vector<uint8_t> Header = RawHeaderBytes(H);
  const TRead R = Read(Header);
  ASSERT_TRUE(R.Result);
  // 0xFFFFFFFF * 2^31 + 0xFFFFFFFF is 2^63 + 2^31 - 1, beyond int64_t, and so it is held at Max.
  EXPECT_EQ(R.Header.OriginalSize, Max);
  // The header is 48 bytes long, so position plus packed size comes to exactly Max and a seek past
  // the data cannot overflow.
  EXPECT_EQ(R.Header.PackedSize, Max - static_cast<int64_t>(Header.size()));
  EXPECT_EQ(R.Position, static_cast<int64_t>(Header.size()));

  // High parts just below the limit add up exactly.
  H.PackedField = 0x7FFFFFFFu;
  H.OriginalSize = 0x7FFFFFFFu;
  H.Extensions = {{0x3F, {0xFE, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF}, {}}};
  const TRead Below = Read(RawHeaderBytes(H));
  ASSERT_TRUE(Below.Result);
  // This sum is 2^63 - 2^31 - 1 and still fits, so nothing is held back; the packed size loses
  // just the 11 bytes of the extension.
  EXPECT_EQ(Below.Header.OriginalSize, int64_t{0xFFFFFFFE} * (int64_t{1} << 31) + 0x7FFFFFFF);
  EXPECT_EQ(Below.Header.PackedSize, int64_t{0xFFFFFFFE} * (int64_t{1} << 31) + 0x7FFFFFFF - 11);
}

TEST(HeaderReaderTest, Level1SizeHighPartsAddUnitsOf2To31) {
  TRawHeader H;
  H.Level = 0x41;
  H.PackedSize = 7;
  H.OriginalSize = 5;
  // The first four bytes are the packed size's high part, the next four the original size's, low
  // byte first. In units of 2^31 that gives 3 * 2147483648 + 7 = 6442450951 and 2 * 2147483648 + 5
  // = 4294967301.
  H.Extensions = {{0x3F, {3, 0, 0, 0, 2, 0, 0, 0}, {}}};
  const TRead R = Read(RawHeaderBytes(H));
  ASSERT_TRUE(R.Result);
  // The fixed field held 7 + 11 (the extension): the extension is removed again.
  EXPECT_EQ(R.Header.PackedSize, 3 * (int64_t{1} << 31) + 7);
  EXPECT_EQ(R.Header.OriginalSize, 2 * (int64_t{1} << 31) + 5);
  EXPECT_EQ(R.Header.Level, 0x41);
}

TEST(HeaderReaderTest, Level1UnsignedSizesWithoutHighPartReadAsLargePositiveNumbers) {
  TRawHeader H;
  H.Level = 1;
  // Read as signed 32-bit numbers, these two fields would be -2147483648 and -1.
  H.PackedField = 0x80000000u;
  H.OriginalSize = 0xFFFFFFFFu;
  const TRead R = Read(RawHeaderBytes(H));
  ASSERT_TRUE(R.Result);
  EXPECT_EQ(R.Header.PackedSize, 0x80000000LL);
  EXPECT_EQ(R.Header.OriginalSize, 0xFFFFFFFFLL);
}

TEST(HeaderReaderTest, OsIdUIsAcceptedLikeM) {
  TRawHeader H;
  H.Level = 1;
  H.OsId = 'U';
  EXPECT_TRUE(Read(RawHeaderBytes(H)).Result);
}

TEST(HeaderReaderTest, ScrambledFlagIsKeptInTheLevelByte) {
  for (uint8_t Level : {0x80, 0x81, 0xC1}) {
    TRawHeader H;
    H.Level = Level;
    const TRead R = Read(RawHeaderBytes(H));
    ASSERT_TRUE(R.Result);
    EXPECT_EQ(R.Header.Level, Level);
  }
}

// One refusal: the bytes to read, and the class name and complete text of the exception they must
// raise.
struct TRefusal {
  std::string What;
  std::vector<uint8_t> Bytes;
  std::string Class;
  std::string Message;
};

std::vector<TRefusal> RefusalCases() {
  const std::string End = msg::UnexpectedEndOfExtendedHeader;
  std::vector<TRefusal> Cases;
  // Turns H into bytes at once, so a block may change H and call Add again without touching
  // earlier cases. DropAtEnd shortens the header first; After is then appended behind the cut.
  auto Add = [&](std::string What, const TRawHeader& H, size_t DropAtEnd, std::vector<uint8_t> After, std::string Class,
                 std::string Message) {
    std::vector<uint8_t> B = RawHeaderBytes(H);
    B.erase(B.end() - static_cast<std::ptrdiff_t>(DropAtEnd), B.end());
    Cases.push_back({std::move(What), Concat({B, After}), std::move(Class), std::move(Message)});
  };
  TRawHeader L1;
  L1.Level = 1;
  TRawHeader L0;
  {
    TRawHeader H = L1;
    H.ChecksumDelta = 1;
    // The text names LHA for level 1 and LHARC for level 0, so it also shows which level's
    // checksum test refused the header.
    Add("level-1 checksum off by one", H, 0, Data(10), "EZarnelBadChecksum",
        "Bad checksum in LHA archive header: " + std::to_string(RawChecksum(H)));
  }
  {
    TRawHeader H = L0;
    H.ChecksumDelta = -1;
    Add("level-0 checksum off by one", H, 0, Data(10), "EZarnelBadChecksum",
        "Bad checksum in LHARC archive header: " + std::to_string(RawChecksum(H)));
  }
  {
    TRawHeader H = L1;
    H.OsId = 'W';
    Add("OS id W", H, 0, Data(10), "EZarnelInvalidHeader", "Unsupported OS mode in archive: W");
    // A printable id such as W appears as it is; a blank, a control character or a byte above 0x7F
    // appears as a hex escape.
    H.OsId = ' ';
    Add("OS id space", H, 0, Data(10), "EZarnelInvalidHeader", "Unsupported OS mode in archive: \\x20");
    H.OsId = '\x1B';
    Add("OS id ESC", H, 0, Data(10), "EZarnelInvalidHeader", "Unsupported OS mode in archive: \\x1B");
    H.OsId = static_cast<char>(0x9B);
    Add("OS id 0x9B", H, 0, Data(10), "EZarnelInvalidHeader", "Unsupported OS mode in archive: \\x9B");
  }
  {
    TRawHeader H = L0;
    H.Level = 0x82;
    Add("level byte 0x82", H, 0, Data(10), "EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 130");
  }
  {
    TRawHeader H = L0;
    H.Level = 2;
    Add("level 2", H, 0, Data(10), "EZarnelInvalidHeaderLevel", "Unsupported header level in archive: 2");
  }
  // A level-1 header without extensions ends with the OS id and a two-byte size. Dropping 3 bytes
  // removes both; dropping 1 leaves half of the size.
  Add("OS id cut off", L1, 3, {}, "EZarnelInvalidHeader", End);
  Add("first extension size cut off", L1, 1, {}, "EZarnelInvalidHeader", End);
  {
    TRawHeader H = L1;
    H.Extensions = {{0x02, {'D', 'O', 'C', 'S', 0xFF}, {}}};
    // Behind the first size stand the type, 5 bytes of contents and the next size, 8 bytes
    // together. Dropping 4 cuts into the contents; dropping all 8 removes the type as well.
    Add("extension contents cut off", H, 4, {}, "EZarnelInvalidHeader", End);
    Add("extension type cut off", H, 8, {}, "EZarnelInvalidHeader", End);
    // The extension takes 8 bytes of this field, so taking it off 3 would give a data size of -5.
    H.PackedField = 3;
    Add("compressed-size field smaller than the extensions", H, 0, Data(10), "EZarnelInvalidHeader", End);
  }
  {
    TRawHeader H = L1;
    H.Extensions = {{0x40, {0x20, 0}, {}}};
    // The missing byte is half of the size that would have ended the chain.
    Add("following extension size cut off", H, 1, {}, "EZarnelInvalidHeader", End);
  }
  {
    TRawHeader H = L1;
    // Two 32-bit high parts need 8 bytes, and this extension holds 6.
    H.Extensions = {{0x3F, {0, 0, 0, 0, 0, 0}, {}}};
    Add("size high parts cut off", H, 0, {}, "EZarnelInvalidHeader", End);
  }
  {
    TRawHeader H = L1;
    // The third member replaces the size that is written. The smallest possible one is 3: the type
    // byte and the two bytes of the next size.
    H.Extensions = {{0x41, {}, 1}};
    Add("extension size 1", H, 0, Data(10), "EZarnelInvalidHeader", End);
    // A valid extension goes first, so the bad size is met in the middle of the chain and not at
    // its start.
    H.Extensions = {{0x40, {0x20, 0}, {}}, {0x41, {}, 2}};
    Add("extension size 2", H, 0, Data(10), "EZarnelInvalidHeader", End);
  }
  {
    TRawHeader H = L0;
    // The size byte grows from 32 to 52, so the checksum covers bytes up to 54, but the file ends
    // at 34 + 5 = 39.
    H.HeaderSizeDelta = 20;
    Add("level-0 checksum range cut short by the file", H, 0, Data(5), "EZarnelInvalidHeader", End);
  }
  return Cases;
}

TEST(HeaderReaderTest, DamagedOrUnsupportedHeadersAreRefusedWithClassAndMessage) {
  for (const TRefusal& C : RefusalCases()) {
    TMemoryStream S(C.Bytes);
    TLHAHeader Header;
    uint16_t Crc;
    std::string Name;
    try {
      ReadLhaHeader(S, Header, Crc, Name);
      ADD_FAILURE() << C.What << ": no exception";
    } catch (const std::exception& E) {
      EXPECT_EQ(test::ZarnelExceptionClass(E), C.Class) << C.What;
      EXPECT_EQ(std::string(E.what()), C.Message) << C.What;
    }
  }
}

TEST(HeaderReaderTest, ExtensionSizeBelowThreeNeverMovesBackwards) {
  // An extension size of 1 or 2 would mean contents of negative length; the
  // refusal comes before anything is read for it.
  TRawHeader H;
  H.Level = 1;
  H.Extensions = {{0x41, {}, 2}};
  const std::vector<uint8_t> Bytes = RawHeaderBytes(H);
  TMemoryStream S(Bytes);
  TLHAHeader Header;
  uint16_t Crc;
  std::string Name;
  EXPECT_THROW(ReadLhaHeader(S, Header, Crc, Name), EZarnelInvalidHeader);
  // 37 is the position right after the first extension size. A seek by the negative length would
  // have left the stream before it.
  EXPECT_GE(S.Position(), 22 + 10 + 2 + 3);
}

TEST(HeaderReaderTest, SumHeaderBytesAddsTheRangeAndLeavesTheStreamAtItsEnd) {
  TMemoryStream S(std::vector<uint8_t>{1, 2, 3, 250, 10, 7});
  // The end comes first, then the start, and the end is not included: bytes 1 to 4 add up to 265,
  // which is 9 in the eight bits kept.
  EXPECT_EQ(SumHeaderBytes(S, 5, 1), static_cast<uint8_t>(2 + 3 + 250 + 10));
  EXPECT_EQ(S.Position(), 5);
  // An empty range sums to 0. The call before left the stream at 5, so the start is sought anew
  // and does not depend on the current position.
  EXPECT_EQ(SumHeaderBytes(S, 3, 3), 0);
  // The range ends at 9 in a stream of 6 bytes: a short range is refused, not summed as far as it
  // goes.
  EXPECT_THROW(SumHeaderBytes(S, 9, 2), EZarnelInvalidHeader);
}

TEST(HeaderReaderTest, MethodIndexMatchesExactlyAndCaseSensitively) {
  const std::pair<std::array<char, 5>, TZarnelMethod> Known[] = {
      {{{'-', 'l', 'h', '0', '-'}}, colh0},
      {{{'-', 'l', 'h', '1', '-'}}, colh1},
      {{{'-', 'l', 'h', '5', '-'}}, colh5},
      {{{'-', 'r', 'l', 'e', '-'}}, coRLE},
  };
  for (const auto& [Id, Method] : Known) EXPECT_EQ(MethodIndex(Id), Method) << MethodIdText(Id);

  // The text stops at the first zero byte, so an id that begins with one is shown as empty. The
  // comparison still uses all five bytes, and "-lh5" with a zero at its end is not taken for
  // "-lh5-".
  const std::pair<std::array<char, 5>, std::string> Unknown[] = {
      {{{'-', 'L', 'H', '5', '-'}}, "-LH5-"},
      {{{'-', 'l', 'h', '6', '-'}}, "-lh6-"},
      {{{'-', 'l', 'h', 'd', '-'}}, "-lhd-"},
      {{{'-', 'l', 'h', '5', '\0'}}, "-lh5"},
      {{{'\0', 'l', 'h', '5', '-'}}, ""},
      // Bytes from the archive appear escaped, never raw.
      {{{'\x03', '\xF3', 'a', '\x1B', '-'}}, "\\x03\\xF3a\\x1B-"},
  };
  for (const auto& [Id, Text] : Unknown) {
    try {
      MethodIndex(Id);
      ADD_FAILURE() << Text << " was accepted";
    } catch (const EZarnelUnrecognizedCompressionMethod& E) {
      EXPECT_EQ(std::string(E.what()), "Unrecognized compression method: \"" + Text + "\" in header");
    }
  }
}

// The read-only ids only with the extended reading; the basic four either way.
TEST(HeaderReaderTest, MethodIndexKnowsTheReadOnlyIdsOnlyWhenExtended) {
  const std::pair<std::array<char, 5>, TZarnelMethod> ReadOnly[] = {
      {{{'-', 'l', 'z', '4', '-'}}, colz4}, {{{'-', 'l', 'z', '5', '-'}}, colz5}, {{{'-', 'l', 'z', 's', '-'}}, colzs},
      {{{'-', 'l', 'h', '4', '-'}}, colh4}, {{{'-', 'l', 'h', '6', '-'}}, colh6}, {{{'-', 'l', 'h', '7', '-'}}, colh7},
      {{{'-', 'l', 'h', 'd', '-'}}, colhd}, {{{'-', 'l', 'h', '2', '-'}}, colh2}, {{{'-', 'l', 'h', '3', '-'}}, colh3},
      {{{'-', 'l', 'h', 'x', '-'}}, colhx}, {{{'-', 'p', 'm', '0', '-'}}, copm0}, {{{'-', 'p', 'm', '1', '-'}}, copm1},
      {{{'-', 'p', 'm', '2', '-'}}, copm2},
  };
  for (const auto& [Id, Method] : ReadOnly) {
    const std::string Text = MethodIdText(Id);
    EXPECT_EQ(MethodIndex(Id, true), Method) << Text;
    // The enum value is also the index into MethodIds, so a method added to one without the other,
    // or in another order, fails here.
    EXPECT_EQ(MethodIdText(MethodIds[Method]), Text);
    try {
      MethodIndex(Id, false);
      ADD_FAILURE() << Text << " was accepted";
    } catch (const EZarnelUnrecognizedCompressionMethod& E) {
      EXPECT_EQ(std::string(E.what()), "Unrecognized compression method: \"" + Text + "\" in header");
    }
  }
  EXPECT_EQ(MethodIndex(MethodIds[colh5], true), colh5);
  // The extended reading adds known ids only; one that merely has the right form is still refused.
  EXPECT_THROW(MethodIndex({{'-', 'l', 'h', '9', '-'}}, true), EZarnelUnrecognizedCompressionMethod);
}

TEST(HeaderReaderTest, HeaderDateTimePutsTheDateInTheHighHalf) {
  TLHAHeader H;
  H.FileDate = 0x5A21;
  H.FileTime = 0x6123;
  EXPECT_EQ(HeaderDateTime(H), 0x5A216123);
  H.FileDate = 0xF021;  // a year after 2099: the value is negative as a signed 32-bit number
  // Compared as unsigned because bit 15 of the date becomes bit 31 of the result. The top seven
  // bits of an MS-DOS date count years from 1980: 0xF021 holds 120, the year 2100.
  EXPECT_EQ(static_cast<uint32_t>(HeaderDateTime(H)), 0xF0216123u);
}

TEST(HeaderReaderTest, ConsecutiveHeadersAreReadByTheirPackedSizes) {
  TRawHeader A;
  A.Name = "A.TXT";
  A.PackedSize = 3;
  TRawHeader B;
  B.Level = 1;
  B.Name = "B.TXT";
  B.PackedSize = 4;
  // Called only to set B.Extensions; the returned bytes are not used, as the header is built again
  // below.
  DocsExtensions(B);
  const std::vector<uint8_t> Bytes =
      Concat({RawHeaderBytes(A), {'a', 'a', 'a'}, RawHeaderBytes(B), {'b', 'b', 'b', 'b'}, {0}});
  TMemoryStream S(Bytes);
  TLHAHeader H;
  uint16_t Crc;
  std::string Name;
  std::vector<std::string> Names;
  // Each successful read leaves the stream at the entry's data, and the caller has to skip that
  // data before the next read. The final zero byte ends the loop.
  while (ReadLhaHeader(S, H, Crc, Name)) {
    Names.push_back(Name);
    // For B the field on disk is 4 + 5 + 8 = 17, but the reader has already passed the extensions.
    // PackedSize is therefore 4, which leads exactly to the end marker.
    S.Seek(H.PackedSize, TSeekOrigin::soCurrent);
  }
  EXPECT_EQ(Names, (std::vector<std::string>{"A.TXT", "DOCS\\B.TXT"}));
}

}  // namespace
}  // namespace zarnel
