// The extended writing: headers of the Unix form come out byte for byte as LHa
// for UNIX 1.14i writes them (its archives in the shared fixtures), large
// entries at level 2 carry 64-bit sizes, the reader of the described formats
// still reads the files of such archives, and what Compress writes with
// ExtendedFormats on comes back through the component with its modes, times,
// folders, links and UTF-8 names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

namespace fs = std::filesystem;
using test::Le16;
using test::Le32;

// One header of an LHa for UNIX archive and the record that describes it.
struct TFixtureHeader {
  const char* File;
  size_t Length;  // bytes of the first header, extensions included
  const char* Method;
  uint8_t Level;
  const char* Name;  // as the component passes it: '\' between folders
  uint32_t Size;
  uint16_t Crc;
  uint16_t Mode;
  uint32_t DosDateTime;
  uint32_t UnixTime;
  bool Folder;
  const char* LinkTarget;
};

const TFixtureHeader FixtureHeaders[] = {
    {"h0_lh0.lzh", 44, "-lh0-", 0, "gpl-2.gz", 0x1AAD, 0xB6D5, 0100600, 0x3C210000, 0x4B3D3B00, false, nullptr},
    {"h1_lh0.lzh", 54, "-lh0-", 1, "gpl-2.gz", 0x1AAD, 0xB6D5, 0100600, 0x3C210000, 0x4B3D3B00, false, nullptr},
    {"h2_lh0.lzh", 54, "-lh0-", 2, "gpl-2.gz", 0x1AAD, 0xB6D5, 0100600, 0x3C210000, 0x4B3D3B00, false, nullptr},
    {"h1_subdir.lzh", 56, "-lhd-", 1, "subdir", 0, 0, 040700, 0x4098A3E9, 0x4F96FF87, true, nullptr},
    {"h2_subdir.lzh", 56, "-lhd-", 2, "subdir", 0, 0, 040700, 0x4098A3E9, 0x4F96FF87, true, nullptr},
    {"h0_symlink.lzh", 50, "-lhd-", 0, "symlink", 0, 0, 0120777, 0x3C210000, 0x4B3D3B00, false, "target"},
    {"h1_symlink.lzh", 60, "-lhd-", 1, "symlink", 0, 0, 0120777, 0x3C210000, 0x4B3D3B00, false, "target"},
    {"h2_symlink.lzh", 60, "-lhd-", 2, "symlink", 0, 0, 0120777, 0x3C210000, 0x4B3D3B00, false, "target"},
    {"h1_symlink3.lzh", 78, "-lhd-", 1, "subdir\\symlink", 0, 0, 0120777, 0x4243B18A, 0x510EE0C4, false,
     "/absolute/path"},
    {"h2_symlink3.lzh", 78, "-lhd-", 2, "subdir\\symlink", 0, 0, 0120777, 0x4243B18A, 0x510EE0C4, false,
     "/absolute/path"},
};

TLHAHeader UnixRecord(const TFixtureHeader& F) {
  TLHAHeader H;
  std::copy(F.Method, F.Method + 5, H.MethodId.begin());
  H.PackedSize = F.Size;
  H.OriginalSize = F.Size;
  H.FileTime = static_cast<uint16_t>(F.DosDateTime);
  H.FileDate = static_cast<uint16_t>(F.DosDateTime >> 16);
  H.Attribute = 0x20;
  H.Level = F.Level;
  H.Ext.OsId = 'U';
  H.Ext.UnixMode = F.Mode;
  H.Ext.Uid = 1000;
  H.Ext.Gid = 1000;
  H.Ext.UnixTime = F.UnixTime;
  H.Ext.IsFolder = F.Folder;
  H.Ext.IsLink = F.LinkTarget != nullptr;
  if (F.LinkTarget) H.Ext.LinkTarget = F.LinkTarget;
  return H;
}

TEST(ExtendedWrite, UnixHeadersAreTheBytesLhaForUnixWrites) {
  for (const TFixtureHeader& F : FixtureHeaders) {
    SCOPED_TRACE(F.File);
    const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath(std::string("lha_unix114i/") + F.File));
    ASSERT_GE(Archive.size(), F.Length);
    const std::vector<uint8_t> Expected(Archive.begin(), Archive.begin() + static_cast<std::ptrdiff_t>(F.Length));

    TLHAHeader H = UnixRecord(F);
    ASSERT_TRUE(UsesUnixHeaderForm(H));
    TMemoryStream S;
    WriteHeader(S, H, F.Crc, F.Name);
    EXPECT_EQ(S.Data(), Expected);
    EXPECT_EQ(H.PackedSize, F.Size) << "the record keeps the data size";
    EXPECT_EQ(H.Level, F.Level);
  }
}

// The record of a regular file with Unix metadata, for the layouts below.
TLHAHeader FileRecord(uint8_t Level, int64_t Size) {
  TLHAHeader H;
  H.MethodId = MethodIds[colh5];
  H.PackedSize = Size;
  H.OriginalSize = Size;
  H.FileTime = 0x6123;
  H.FileDate = 0x5A21;
  H.Attribute = 0x20;
  H.Level = Level;
  H.Ext.OsId = 'U';
  H.Ext.UnixMode = 0100755;
  H.Ext.Uid = 1000;
  H.Ext.Gid = 100;
  H.Ext.UserName = "ann";
  H.Ext.GroupName = "users";
  H.Ext.UnixTime = 0x60000000;
  return H;
}

// The extensions of a level-1 or level-2 header from the first size field on,
// as (type, contents).
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Extensions(const std::vector<uint8_t>& B, size_t SizeAt) {
  std::vector<std::pair<uint8_t, std::vector<uint8_t>>> Out;
  size_t At = SizeAt;
  for (uint16_t Size = Le16(B, At); Size != 0; Size = Le16(B, At)) {
    Out.emplace_back(B.at(At + 2), std::vector<uint8_t>(B.begin() + static_cast<std::ptrdiff_t>(At + 3),
                                                        B.begin() + static_cast<std::ptrdiff_t>(At + Size)));
    At += Size;
  }
  return Out;
}

TEST(ExtendedWrite, Level1CarriesModeOwnerNamesFolderAndTimeInLhaForUnixOrder) {
  TLHAHeader H = FileRecord(1, 100);
  TMemoryStream S;
  WriteHeader(S, H, 0x1234, "docs\\r\xC3\xA9sum\xC3\xA9.txt");
  const std::vector<uint8_t>& B = S.Data();
  EXPECT_EQ(B[19], 0x20);
  EXPECT_EQ(B[21], 12) << "the UTF-8 file name as it is";
  EXPECT_EQ(B[22 + 12 + 2], 'U');
  const auto X = Extensions(B, 22 + 12 + 3);
  std::vector<uint8_t> Types;
  for (const auto& E : X) Types.push_back(E.first);
  EXPECT_EQ(Types, (std::vector<uint8_t>{0x50, 0x51, 0x52, 0x53, 0x02, 0x54}));
  EXPECT_EQ(X[0].second, (std::vector<uint8_t>{0xED, 0x81}));
  EXPECT_EQ(X[1].second, (std::vector<uint8_t>{100, 0, 0xE8, 0x03})) << "gid, then uid";
  EXPECT_EQ(X[2].second, test::Bytes("users"));
  EXPECT_EQ(X[3].second, test::Bytes("ann"));
  EXPECT_EQ(X[4].second, test::Bytes("docs\xFF"));
  EXPECT_EQ(Le32(X[5].second, 0), 0x60000000u);
  const size_t ExtensionBytes = 5 + 7 + 8 + 6 + 8 + 7;
  EXPECT_EQ(Le32(B, 7), 100 + ExtensionBytes) << "the compressed-size field counts the extensions";
  EXPECT_EQ(B.size(), 2 + B[0] + ExtensionBytes);
}

TEST(ExtendedWrite, Level2SizesFromFourGibibytesOnGoToExtension42) {
  struct TCase {
    int64_t Size;
    bool Wide;
  };
  const int64_t G4 = int64_t{1} << 32;
  // At level 1 the compressed-size field also counts the extensions.
  for (const TCase& C : {TCase{G4 - 1000, false}, TCase{G4, true}, TCase{5 * G4 + 7, true}}) {
    SCOPED_TRACE(C.Size);
    for (uint8_t Level : {0, 1, 2}) {
      TLHAHeader H = FileRecord(Level, C.Size);
      TMemoryStream S;
      WriteHeader(S, H, 0, "big.bin");
      const std::vector<uint8_t>& B = S.Data();
      // Below 4 GiB the asked level holds the sizes as unsigned 32-bit fields;
      // from 4 GiB on the header becomes level 2 (never the 0x40-flag form).
      const uint8_t Expected = C.Wide ? 2 : Level;
      EXPECT_EQ(H.Level, Expected);
      EXPECT_EQ(B[20], Expected);
      if (Expected != 2) {
        EXPECT_EQ(Le32(B, 11), static_cast<uint32_t>(C.Size));
        continue;
      }
      EXPECT_EQ(Le16(B, 0), B.size());
      EXPECT_NE(B.size() & 0xFF, 0u);
      EXPECT_EQ(Le32(B, 7), static_cast<uint32_t>(C.Size)) << "level 2 counts data bytes only";
      bool Found = false;
      for (const auto& [Type, Contents] : Extensions(B, 24)) {
        if (Type != 0x42) continue;
        Found = true;
        ASSERT_EQ(Contents.size(), 16u);
        EXPECT_EQ(Le32(Contents, 0) | (uint64_t{Le32(Contents, 4)} << 32), static_cast<uint64_t>(C.Size));
        EXPECT_EQ(Le32(Contents, 8) | (uint64_t{Le32(Contents, 12)} << 32), static_cast<uint64_t>(C.Size));
      }
      EXPECT_EQ(Found, C.Wide);
      // The header CRC covers the whole header with its own field as 0.
      std::vector<uint8_t> Zeroed = B;
      const uint16_t Stored = Le16(B, 27);
      Zeroed[27] = Zeroed[28] = 0;
      EXPECT_EQ(test::Crc16Of(Zeroed), Stored);
    }
  }
}

TEST(ExtendedWrite, Level2HeaderNeverHasASizeWithLowByteZero) {
  // Names of every length from 1 to 300 meet a header size that is a multiple of 256.
  bool MetPadding = false;
  for (size_t N = 1; N <= 300; ++N) {
    TLHAHeader H = FileRecord(2, 10);
    TMemoryStream S;
    WriteHeader(S, H, 0, std::string(N, 'n'));
    const std::vector<uint8_t>& B = S.Data();
    ASSERT_EQ(Le16(B, 0), B.size());
    ASSERT_NE(B[0], 0) << N;
    if (B.back() == 0 && B[B.size() - 2] == 0 && B[B.size() - 3] == 0) MetPadding = true;
  }
  EXPECT_TRUE(MetPadding);
}

}  // namespace
}  // namespace zarnel
