// The LHA header writer: byte layouts of level-0 and level-1 headers, the
// extension chain, large sizes, placeholders, names too long for a header,
// agreement with the reader, and archives that lhasa accepts.
#include <gtest/gtest.h>

#include <limits>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using test::Le16;
using test::Le32;

// Checks the header writer in three ways: by reading bytes at fixed offsets, by giving the bytes
// back to ReadLhaHeader, and by running lhasa on a finished archive. Record builds a header and
// Written puts it into a memory stream; tests then look at the bytes and also at the header, since
// WriteHeader changes the one it gets. Refusals have to come before the first byte, so the stream
// must stay empty. G2 is 2^31, the first size that the 31 bits used in the fixed size fields
// cannot hold.
constexpr int64_t G2 = int64_t{1} << 31;

TLHAHeader Record(uint8_t Level, uint8_t Attribute, int64_t PackedSize, int64_t OriginalSize) {
  TLHAHeader H;
  H.MethodId = MethodIds[colh5];
  H.PackedSize = PackedSize;
  H.OriginalSize = OriginalSize;
  H.FileTime = 0x6123;
  H.FileDate = 0x5A21;
  H.Attribute = Attribute;
  H.Level = Level;
  return H;
}

// H is taken by reference because WriteHeader fills in HeaderSize, HeaderChecksum and NameLength
// and may raise Level. PackedSize and Attribute keep the caller's values even where the written
// bytes differ.
std::vector<uint8_t> Written(TLHAHeader& H, const std::string& Name, uint16_t Crc = 0xBEEF) {
  TMemoryStream S;
  WriteHeader(S, H, Crc, Name);
  EXPECT_EQ(S.Position(), S.Size()) << "the stream stands right after the header";
  return S.Data();
}

// Adds the bytes from From up to but not including To and keeps the low 8 bits. Callers start at 2
// because the size byte and the checksum itself are not summed.
uint8_t Sum(const std::vector<uint8_t>& B, size_t From, size_t To) {
  uint8_t S = 0;
  for (size_t I = From; I < To; ++I) S = static_cast<uint8_t>(S + B[I]);
  return S;
}

std::string Text(const std::vector<uint8_t>& B, size_t At, size_t N) {
  return std::string(B.begin() + static_cast<long>(At), B.begin() + static_cast<long>(At + N));
}

// A level-0 header is 22 fixed bytes, the name and a 2-byte CRC. The size byte leaves out itself
// and the checksum, so a name of 10 letters gives 22 + 10 = 32 in a header of 34 bytes.
TEST(HeaderWriterTest, Level0ReadmeHasHeaderSize32AndItsDataRightAfterTheCrc) {
  TLHAHeader H = Record(0, 0x01, 1000, 2000);
  const std::vector<uint8_t> B = Written(H, "README.TXT");
  ASSERT_EQ(B.size(), 34u);
  EXPECT_EQ(B[0], 32);
  EXPECT_EQ(B[1], Sum(B, 2, 34));
  EXPECT_EQ(Text(B, 2, 5), "-lh5-");
  EXPECT_EQ(Le32(B, 7), 1000u);
  EXPECT_EQ(Le32(B, 11), 2000u);
  EXPECT_EQ(Le16(B, 15), 0x6123);
  EXPECT_EQ(Le16(B, 17), 0x5A21);
  // The archive bit 0x20 is added only in the written byte: 0x01 goes out as 0x21, while
  // H.Attribute stays 0x01.
  EXPECT_EQ(B[19], 0x21);
  EXPECT_EQ(B[20], 0);
  EXPECT_EQ(B[21], 10);
  EXPECT_EQ(Text(B, 22, 10), "README.TXT");
  EXPECT_EQ(Le16(B, 32), 0xBEEF);
  EXPECT_EQ(H.HeaderSize, 32);
  EXPECT_EQ(H.HeaderChecksum, B[1]);
  EXPECT_EQ(H.NameLength, 10);
  EXPECT_EQ(H.Attribute, 0x01);
  EXPECT_EQ(H.PackedSize, 1000);
}

TEST(HeaderWriterTest, Level0KeepsTheWholeNameWithItsFolderInTheNameField) {
  TLHAHeader H = Record(0, 0x20, 0, 0);
  const std::vector<uint8_t> B = Written(H, "DOCS\\README.TXT");
  EXPECT_EQ(B[0], 22 + 15);
  EXPECT_EQ(Text(B, 22, 15), "DOCS\\README.TXT");
  EXPECT_EQ(B.size(), 24u + 15);
}

// Level 1 puts an 'M' and the 2-byte size of the first extension after the CRC, so the size byte
// is 25 + 10 = 35 and the chain starts at offset 37. An extension's size counts its type byte, its
// data and the 2-byte size of the next one: 1 + 2 + 2 = 5 for the attribute, 1 + 5 + 2 = 8 for
// DOCS with its 0xFF. A size of 0 ends the chain.
TEST(HeaderWriterTest, Level1DocsReadmeCarriesAttributeAndFolderExtensions) {
  TLHAHeader H = Record(1, 0x21, 100, 300);
  const std::vector<uint8_t> B = Written(H, "DOCS\\README.TXT");
  ASSERT_EQ(B.size(), 50u);
  EXPECT_EQ(B[0], 35);
  EXPECT_EQ(B[1], Sum(B, 2, 37));
  EXPECT_EQ(Le32(B, 7), 113u);  // 13 larger than the data: the two extensions
  EXPECT_EQ(B[19], 0x20);
  EXPECT_EQ(B[20], 1);
  EXPECT_EQ(B[21], 10);
  EXPECT_EQ(Text(B, 22, 10), "README.TXT");
  EXPECT_EQ(B[34], 'M');
  EXPECT_EQ(Le16(B, 35), 5);
  EXPECT_EQ(B[37], 0x40);
  EXPECT_EQ(Le16(B, 38), 0x0021);
  EXPECT_EQ(Le16(B, 40), 8);
  EXPECT_EQ(B[42], 0x02);
  EXPECT_EQ(Text(B, 43, 5), "DOCS\xFF");
  EXPECT_EQ(Le16(B, 48), 0);
  EXPECT_EQ(H.PackedSize, 100);
  EXPECT_EQ(H.Attribute, 0x21);
  EXPECT_EQ(H.HeaderSize, 35);
}

TEST(HeaderWriterTest, Level1WithAttributeZeroWritesNoAttributeExtension) {
  TLHAHeader H = Record(1, 0, 100, 300);
  const std::vector<uint8_t> B = Written(H, "DOCS\\README.TXT");
  ASSERT_EQ(B.size(), 45u);
  EXPECT_EQ(Le32(B, 7), 108u);
  EXPECT_EQ(Le16(B, 35), 8);
  EXPECT_EQ(B[37], 0x02);

  TMemoryStream S(B);
  TLHAHeader R;
  uint16_t Crc;
  std::string Name;
  ASSERT_TRUE(ReadLhaHeader(S, R, Crc, Name));
  // Attribute 0 does not come back as 0: there is no extension to say so, and the result is the
  // plain 0x20.
  EXPECT_EQ(R.Attribute, 0x20);
  EXPECT_EQ(Name, "DOCS\\README.TXT");
}

TEST(HeaderWriterTest, EntryOf2To31BytesBecomesLevel1WithSizeHighParts) {
  // Level 0 has no room for high parts, so such an entry is raised to level 1 with the flag 0x40.
  // The 0x80 bit is carried over: 0x00 becomes 0x41 and 0x80 becomes 0xC1.
  for (uint8_t Level : {0x00, 0x80, 0x01, 0x81}) {
    TLHAHeader H = Record(Level, 0x20, 5, G2);
    const std::vector<uint8_t> B = Written(H, "BIG.DAT");
    const uint8_t Expected = (Level & 0x80) ? 0xC1 : 0x41;
    EXPECT_EQ(B[20], Expected) << int(Level);
    EXPECT_EQ(H.Level, Expected);
    EXPECT_EQ(B[0], 25 + 7);
    EXPECT_EQ(Le32(B, 11), 0u);  // the original size's low 31 bits
    // Attribute extension first, then the size high parts.
    EXPECT_EQ(Le16(B, 32), 5);
    EXPECT_EQ(B[34], 0x40);
    EXPECT_EQ(Le16(B, 37), 11);
    EXPECT_EQ(B[39], 0x3F);
    EXPECT_EQ(Le32(B, 40), 0u);  // packed size high part
    EXPECT_EQ(Le32(B, 44), 1u);  // original size high part
    EXPECT_EQ(Le16(B, 48), 0);
    EXPECT_EQ(Le32(B, 7), 5u + 16);
  }
}

// The original size splits into 7 in the fixed field and 4 in the extension. The packed size first
// gets the 11 bytes of the extension added, giving 9 + 11 = 20 with a high part of 3. With a
// one-letter name and no attribute extension, type 0x3F lands at 22 + 1 + 2 + 1 + 2 = 28.
TEST(HeaderWriterTest, SizesFieldsHoldOnlyTheLow31Bits) {
  TLHAHeader H = Record(1, 0, 3 * G2 + 9, 4 * G2 + 7);
  const std::vector<uint8_t> B = Written(H, "X");
  EXPECT_EQ(Le32(B, 7) & 0x80000000u, 0u);
  EXPECT_EQ(Le32(B, 11), 7u);
  EXPECT_EQ(Le32(B, 7), 9u + 11);
  EXPECT_EQ(B[28], 0x3F);
  EXPECT_EQ(Le32(B, 29), 3u);
  EXPECT_EQ(Le32(B, 33), 4u);
}

struct TRoundTrip {
  uint8_t Level;
  std::string Name;
  uint8_t Attribute;
  int64_t PackedSize;
  int64_t OriginalSize;
};

TEST(HeaderWriterTest, ReaderGivesBackWhatTheWriterWrote) {
  std::vector<TRoundTrip> Cases;
  for (uint8_t Level : {0x00, 0x01, 0x80, 0x81}) {
    for (const std::string Name : {"README.TXT", "DOCS\\README.TXT", "A\\B\\C\\D.E", "C:X.TXT", ""}) {
      for (uint8_t Attribute : {0x00, 0x01, 0x21, 0x27}) {
        // The pairs lie on both sides of 2^31. At G2 - 1 the sizes themselves still fit, but the
        // extensions of a level-1 header can push the packed field over; at {G2 - 10, G2} only the
        // original size is too large.
        for (auto [Packed, Original] : std::initializer_list<std::pair<int64_t, int64_t>>{
                 {0, 0}, {700, 1000}, {G2 - 1, G2 - 1}, {G2 - 10, G2}, {G2, G2 + 5}, {5 * G2 + 3, 8 * G2 + 7}}) {
          Cases.push_back({Level, Name, Attribute, Packed, Original});
        }
      }
    }
  }
  for (const TRoundTrip& C : Cases) {
    const std::string What = "level " + std::to_string(C.Level) + " " + C.Name + " attr " +
                             std::to_string(C.Attribute) + " sizes " + std::to_string(C.PackedSize) + "/" +
                             std::to_string(C.OriginalSize);
    TLHAHeader H = Record(C.Level, C.Attribute, C.PackedSize, C.OriginalSize);
    TMemoryStream S;
    WriteHeader(S, H, 0x4321, C.Name);
    const int64_t DataStart = S.Position();
    EXPECT_EQ(H.PackedSize, C.PackedSize) << What;
    EXPECT_EQ(H.Attribute, C.Attribute) << What;

    S.SetPosition(0);
    TLHAHeader R;
    uint16_t Crc = 0;
    std::string Name;
    ASSERT_TRUE(ReadLhaHeader(S, R, Crc, Name)) << What;
    EXPECT_EQ(S.Position(), DataStart) << What;
    EXPECT_EQ(Name, C.Name) << What;
    EXPECT_EQ(Crc, 0x4321) << What;
    EXPECT_EQ(R.MethodId, H.MethodId) << What;
    EXPECT_EQ(R.PackedSize, C.PackedSize) << What;
    EXPECT_EQ(R.OriginalSize, C.OriginalSize) << What;
    EXPECT_EQ(R.FileTime, 0x6123) << What;
    EXPECT_EQ(R.FileDate, 0x5A21) << What;
    EXPECT_EQ(R.Level, H.Level) << What;
    EXPECT_EQ(R.HeaderChecksum, H.HeaderChecksum) << What;
    EXPECT_EQ(R.HeaderSize, H.HeaderSize) << What;
    EXPECT_EQ(R.Attribute, C.Attribute | 0x20) << What;
    EXPECT_EQ(R.Level & 0x80, C.Level & 0x80) << What;
    if (C.OriginalSize >= G2) {
      EXPECT_EQ(R.Level & 0x41, 0x41) << What;
    }
    if (C.OriginalSize < G2 - 100 && C.PackedSize < G2) {
      EXPECT_EQ(R.Level, C.Level) << What;
    }
  }
}

// A header written with packed size 0 can be replaced in place only by one of equal length; a
// longer one would run into the data and a shorter one would leave a gap. The choice of high parts
// therefore must not hang on the packed size alone: with an original size of 2^31 - 1, packed
// sizes of 0 and 2^31 - 1 must give the same length.
TEST(HeaderWriterTest, PlaceholderAndFinalHeaderHaveTheSameLength) {
  for (uint8_t Level : {0, 1}) {
    for (const std::string Name : {"README.TXT", "DOCS\\SUB\\README.TXT"}) {
      for (uint8_t Attribute : {0x00, 0x21}) {
        for (int64_t Original : {int64_t{0}, int64_t{12345}, G2 - 30, G2 - 1, G2, 3 * G2}) {
          TLHAHeader Placeholder = Record(Level, Attribute, 0, Original);
          Placeholder.MethodId = MethodIds[colh0];
          const size_t PlaceholderLength = Written(Placeholder, Name, 0).size();
          // The final header: the packed size is at most the original size
          // (compressing falls back to storing), the method and CRC are known.
          for (int64_t Packed : {int64_t{0}, Original / 2, Original}) {
            TLHAHeader Final = Record(Level | 0x80, Attribute, Packed, Original);
            EXPECT_EQ(Written(Final, Name, 0x7777).size(), PlaceholderLength)
                << int(Level) << " " << Name << " " << int(Attribute) << " " << Original << " " << Packed;
          }
        }
      }
    }
  }
}

TEST(HeaderWriterTest, Level1EntryJustBelow2To31GetsHighPartsSoTheFieldDoesNotOverflow) {
  // The compressed-size field of a level-1 header counts the extensions: for a
  // stored file a few bytes short of 2^31 it no longer fits in 31 bits.
  TLHAHeader H = Record(1, 0x21, G2 - 5, G2 - 5);
  // The attribute takes 5 bytes and the folder 8, so the field would reach 2^31 - 5 + 13 = 2^31 +
  // 8. With the 11 bytes of high parts it becomes 2^31 + 19, and the reader takes off all 24 to
  // get back to 2^31 - 5.
  const std::vector<uint8_t> B = Written(H, "DOCS\\BIG.DAT");
  EXPECT_EQ(B[20], 0x41);
  TMemoryStream S(B);
  TLHAHeader R;
  uint16_t Crc;
  std::string Name;
  ASSERT_TRUE(ReadLhaHeader(S, R, Crc, Name));
  EXPECT_EQ(R.PackedSize, G2 - 5);
  EXPECT_EQ(R.OriginalSize, G2 - 5);
}

TEST(HeaderWriterTest, FolderNameByteFFReadsBackAsBackslash) {
  TLHAHeader H = Record(1, 0, 1, 1);
  // 0xFF separates folders inside the folder extension, so one that belongs to a name cannot be
  // told apart on reading. The literal is in two pieces because the hex escape would otherwise
  // swallow the letters CD.
  const std::vector<uint8_t> B = Written(H,
                                         "AB\xFF"
                                         "CD\\FILE.TXT");
  TMemoryStream S(B);
  TLHAHeader R;
  uint16_t Crc;
  std::string Name;
  ASSERT_TRUE(ReadLhaHeader(S, R, Crc, Name));
  EXPECT_EQ(Name, "AB\\CD\\FILE.TXT");
}

TEST(HeaderWriterTest, Level1SplitsTheNameAtTheLastSeparatorOrColon) {
  const std::pair<std::string, std::string> Cases[] = {
      {"DOCS\\SUB\\README.TXT", "README.TXT"},
      {"C:README.TXT", "README.TXT"},
      {"C:\\DOCS\\README.TXT", "README.TXT"},
      {"README.TXT", "README.TXT"},
      {"DOCS\\", ""},
  };
  for (const auto& [Stored, NameField] : Cases) {
    TLHAHeader H = Record(1, 0, 0, 0);
    const std::vector<uint8_t> B = Written(H, Stored);
    EXPECT_EQ(B[21], NameField.size()) << Stored;
    EXPECT_EQ(Text(B, 22, NameField.size()), NameField) << Stored;
  }
}

struct TNameCase {
  uint8_t Level;
  int64_t OriginalSize;
  std::string Name;
  bool Fits;
};

// The limits come from the one-byte header size: 22 + 233 = 255 at level 0 and 25 + 230 = 255 at
// level 1. At level 0 the folder counts too, so 100 + 1 + 133 = 234 is too long. At level 1 only
// the part after the last separator counts there, and the folder is bound by the size of its
// extension.
TEST(HeaderWriterTest, NamesTooLongForTheHeaderAreRefusedBeforeAnythingIsWritten) {
  // The longest folder that fits: 1 + 65532 + 2 = 65535 is the most a 2-byte extension size can
  // hold, so one more letter is refused.
  const std::string Folder65532 = std::string(65531, 'D') + "\\";
  const TNameCase Cases[] = {
      {0, 0, std::string(233, 'N'), true},
      {0, 0, std::string(234, 'N'), false},
      {0, 0, std::string(100, 'D') + "\\" + std::string(132, 'N'), true},
      {0, 0, std::string(100, 'D') + "\\" + std::string(133, 'N'), false},
      {1, 0, std::string(230, 'N'), true},
      {1, 0, std::string(231, 'N'), false},
      {1, 0, std::string(300, 'D') + "\\" + std::string(230, 'N'), true},
      {1, 0, Folder65532 + "N", true},
      {1, 0, "X" + Folder65532 + "N", false},
      {0, G2, std::string(231, 'N'), false},  // a large entry gets a level-1 header
      {0, G2, std::string(100, 'D') + "\\" + std::string(200, 'N'), true},
  };
  for (const TNameCase& C : Cases) {
    const std::string What = "level " + std::to_string(C.Level) + " length " + std::to_string(C.Name.size());
    TLHAHeader H = Record(C.Level, 0x20, 0, C.OriginalSize);
    TMemoryStream S;
    if (C.Fits) {
      EXPECT_NO_THROW(CheckStoredNameFits(C.Name, C.Level, C.OriginalSize)) << What;
      WriteHeader(S, H, 0, C.Name);
      S.SetPosition(0);
      TLHAHeader R;
      uint16_t Crc;
      std::string Name;
      ASSERT_TRUE(ReadLhaHeader(S, R, Crc, Name)) << What;
      EXPECT_EQ(Name, C.Name) << What;
      continue;
    }
    for (int Call = 0; Call < 2; ++Call) {
      try {
        if (Call == 0) CheckStoredNameFits(C.Name, C.Level, C.OriginalSize);
        else WriteHeader(S, H, 0, C.Name);
        ADD_FAILURE() << What << ": accepted";
      } catch (const EZarnelInvalidHeader& E) {
        EXPECT_EQ(std::string(E.what()), "Name too long for the archive header: " + C.Name) << What;
      }
    }
    EXPECT_EQ(S.Size(), 0) << What;
    // A refused header must not be left half changed: the large entry keeps level 0, although a
    // successful write would have raised it.
    EXPECT_EQ(H.Level, C.Level) << What;
  }
}

TEST(HeaderWriterTest, EndMarkerIsOneZeroByte) {
  TMemoryStream S;
  WriteEndMarker(S);
  // The 0 stands where the next header's size byte would be, which tells a reader that no entry
  // follows.
  EXPECT_EQ(S.Data(), std::vector<uint8_t>{0});
}

uint16_t Crc16(const std::string& Data) {
  uint16_t Crc = 0;
  for (unsigned char C : Data) Crc = Crc16Update(Crc, C);
  return Crc;
}

TEST(HeaderWriterTest, LhasaTestsAndListsAnArchiveOfWrittenHeaders) {
  if (!test::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  test::TempDir Dir;
  struct TEntry {
    uint8_t Level;
    std::string Name;
    uint8_t Attribute;
    std::string Data;
  };
  const TEntry Entries[] = {
      {0, "README.TXT", 0x01, "level zero\n"},
      {0, "DOCS\\LEVEL0.TXT", 0x20, "with a folder\n"},
      {1, "DOCS\\SUB\\LEVEL1.TXT", 0x21, "level one in a folder\n"},
      {1, "plain.txt", 0x00, "no attribute extension\n"},
  };
  TMemoryStream Archive;
  for (const TEntry& E : Entries) {
    TLHAHeader H =
        Record(E.Level, E.Attribute, static_cast<int64_t>(E.Data.size()), static_cast<int64_t>(E.Data.size()));
    H.MethodId = MethodIds[colh0];
    WriteHeader(Archive, H, Crc16(E.Data), E.Name);
    Archive.Write(E.Data.data(), static_cast<int64_t>(E.Data.size()));
  }
  WriteEndMarker(Archive);
  const std::string Path = Dir / "written.lzh";
  test::WriteFileBytes(Path, Archive.Data());

  std::string Output;
  EXPECT_EQ(test::RunCommand("lhasa t " + test::ShellQuote(Path), &Output, true), 0) << Output;
  Output.clear();
  ASSERT_EQ(test::RunCommand("lhasa l " + test::ShellQuote(Path), &Output, true), 0) << Output;
  // lhasa shows MS-DOS names in lower case with '/' between folders.
  for (const char* Shown : {"readme.txt", "docs/level0.txt", "docs/sub/level1.txt", "plain.txt"}) {
    EXPECT_NE(Output.find(Shown), std::string::npos) << Shown << " in\n" << Output;
  }
}

}  // namespace
}  // namespace zarnel

namespace zarnel {
namespace {

// Sizes near 2^63 come from headers the reader held at its limit; the
// compressed-size field with the extensions must not pass the largest value.
TEST(HeaderWriterTest, SizesTheFieldsCannotHoldAreRefusedBeforeAnythingIsWritten) {
  constexpr int64_t Max = std::numeric_limits<int64_t>::max();
  // Level 1 with attribute 0x21 and folder DOCS\: extensions 5 + 11 + 8 bytes.
  constexpr int64_t Extensions = 5 + 11 + 8;
  // The 31 low bits and 32 high bits make 63, so the packed size with its extensions can be at
  // most 2^63 - 1. With 24 bytes of extensions the largest packed size is 2^63 - 25, and one byte
  // more is refused. Nothing is added to the original size, so it may be 2^63 - 1 itself.
  const struct {
    const char* What;
    int64_t Packed;
    int64_t Original;
    bool Written;
  } Cases[] = {
      {"largest packed size", Max, 10, false},
      {"packed size one byte too large for the extensions", Max - Extensions + 1, 10, false},
      {"negative packed size", -1, 10, false},
      {"negative original size", 10, -5, false},
      {"packed size that just fits", Max - Extensions, 10, true},
      {"largest original size", 10, Max, true},
  };
  for (const auto& C : Cases) {
    TLHAHeader H = Record(1, 0x21, C.Packed, C.Original);
    TMemoryStream S;
    if (!C.Written) {
      try {
        WriteHeader(S, H, 0xBEEF, "DOCS\\README.TXT");
        ADD_FAILURE() << C.What << ": no exception";
      } catch (const EZarnelInvalidHeader& E) {
        EXPECT_EQ(std::string(E.what()), "Size too large for the archive header: DOCS\\README.TXT") << C.What;
      }
      EXPECT_EQ(S.Size(), 0) << C.What;
      continue;
    }
    WriteHeader(S, H, 0xBEEF, "DOCS\\README.TXT");
    EXPECT_EQ(H.PackedSize, C.Packed) << C.What;
    const std::vector<uint8_t> B = S.Data();
    ASSERT_EQ(B.size(), 22u + 10 + 2 + 3 + Extensions) << C.What;
    EXPECT_EQ(B[20], 0x41) << C.What;
    // Fixed fields hold the low 31 bits, extension 0x3F the rest.
    const uint64_t PackedField = uint64_t{Le32(B, 7)} + (uint64_t{Le32(B, 22 + 10 + 2 + 3 + 5 + 1)} << 31);
    // The chain starts at 22 + 10 + 2 + 3 = 37. Past the 5-byte attribute extension and the type
    // byte, the packed high part lies at 43 and the original one at 47.
    const uint64_t OriginalField = uint64_t{Le32(B, 11)} + (uint64_t{Le32(B, 22 + 10 + 2 + 3 + 5 + 5)} << 31);
    EXPECT_EQ(PackedField, static_cast<uint64_t>(C.Packed + Extensions)) << C.What;
    EXPECT_EQ(OriginalField, static_cast<uint64_t>(C.Original)) << C.What;
  }
}

// The reader holds such sizes so that the data's end stays a position; a
// rewrite that copies the entry then meets the end of the file, not an overflow.
TEST(HeaderWriterTest, DeleteBesideAnEntryOfTheLargestSizesRefusesAndKeepsTheArchive) {
  test::TempDir Dir;
  test::TRawHeader Huge;
  Huge.Level = 0x41;
  Huge.Name = "HUGE.BIN";
  Huge.Attribute = 0x21;
  // All bits set here and in the high parts below raise both sizes to the reader's limit, while
  // only 64 bytes of data follow.
  Huge.PackedField = 0xFFFFFFFFu;
  Huge.OriginalSize = 0xFFFFFFFFu;
  Huge.Extensions = {{0x40, {0x21, 0}, {}}, {0x3F, std::vector<uint8_t>(8, 0xFF), {}}};
  const std::vector<uint8_t> Bytes = test::Concat({test::RawHeaderBytes(Huge), std::vector<uint8_t>(64, 0x5A), {0}});
  const std::string Path = Dir / "huge.lzh";
  test::WriteFileBytes(Path, Bytes);

  TZarnel Z;
  Z.SetArchiveName(Path);
  ASSERT_TRUE(Z.Scan());
  ASSERT_EQ(Z.FileNames(), std::vector<std::string>{"HUGE.BIN"});
  // The name matches no entry, so HUGE.BIN has to be kept, and keeping it means copying data that
  // the file does not hold.
  Z.FilesToProcess() = {"OTHER.TXT"};
  EXPECT_THROW(Z.Delete(), Exception);
  EXPECT_EQ(test::ReadFileBytes(Path), Bytes);
}

}  // namespace
}  // namespace zarnel
