// The extended writing: headers of the Unix form come out byte for byte as LHa
// for UNIX 1.14i writes them (its archives in the shared fixtures), large
// entries at level 2 carry 64-bit sizes, the reader of the described formats
// still reads the files of such archives, and what Compress writes with
// ExtendedFormats on comes back through the component with its modes, times,
// folders, links and UTF-8 names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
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
  // Goes into both the packed and the original size, since the entries of the table are either
  // stored as they are (-lh0-) or carry no data (-lhd-).
  uint32_t Size;
  uint16_t Crc;
  // Holds the file type bits besides the permissions: 0100600 is a regular file, 040700 a folder
  // and 0120777 a link.
  uint16_t Mode;
  // Date in the upper 16 bits, time in the lower 16. 0x3C210000 is 2010-01-01 00:00:00: 0x3C21
  // holds 30 years after 1980, month 1 and day 1.
  uint32_t DosDateTime;
  // Kept apart from the DOS value because neither follows from the other. For h1_subdir.lzh this
  // is 19:31:19 UTC, while the DOS field says 20:31:18, an hour ahead and rounded down to an even
  // second.
  uint32_t UnixTime;
  bool Folder;
  // Null for whatever is not a link; UnixRecord sets IsLink from that.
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

// Builds the record that WriteHeader should turn into the fixture's bytes. What the table does not
// list (attribute, uid, gid, OS id) is the same for each row, so a new fixture must share those
// values or get a column for them.
TLHAHeader UnixRecord(const TFixtureHeader& F) {
  TLHAHeader H;
  // Takes the five characters of the id without the terminating zero.
  std::copy(F.Method, F.Method + 5, H.MethodId.begin());
  H.PackedSize = F.Size;
  H.OriginalSize = F.Size;
  // The cast keeps the low half: 0x4098A3E9 gives the time 0xA3E9 here and the date 0x4098 below.
  H.FileTime = static_cast<uint16_t>(F.DosDateTime);
  H.FileDate = static_cast<uint16_t>(F.DosDateTime >> 16);
  // The same for folders and links, as the byte comparison with the fixtures demands.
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

// Cuts the first header out of each real archive, writes a header from the matching record and
// compares the two byte by byte. A mismatch in field order, padding, checksum or extension order
// therefore shows up here.
TEST(ExtendedWrite, UnixHeadersAreTheBytesLhaForUnixWrites) {
  for (const TFixtureHeader& F : FixtureHeaders) {
    SCOPED_TRACE(F.File);
    const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath(std::string("lha_unix114i/") + F.File));
    // Has to stop the test, since the copy below would otherwise run past the end of a short file.
    ASSERT_GE(Archive.size(), F.Length);
    const std::vector<uint8_t> Expected(Archive.begin(), Archive.begin() + static_cast<std::ptrdiff_t>(F.Length));

    TLHAHeader H = UnixRecord(F);
    // Makes sure the record selects the Unix layout before its bytes are compared, so that a wrong
    // choice of form is told apart from a wrong byte.
    ASSERT_TRUE(UsesUnixHeaderForm(H));
    TMemoryStream S;
    WriteHeader(S, H, F.Crc, F.Name);
    EXPECT_EQ(S.Data(), Expected);
    // At level 1 the size field on disk also counts the extensions, and that sum must not leak
    // back into the caller's record.
    EXPECT_EQ(H.PackedSize, F.Size) << "the record keeps the data size";
    EXPECT_EQ(H.Level, F.Level);
  }
}

// The record of a regular file with Unix metadata, for the layouts below.
TLHAHeader FileRecord(uint8_t Level, int64_t Size) {
  // The values are picked to be recognizable in the bytes: uid and gid differ, so swapping them is
  // noticed, and both names are set so that their extensions appear.
  TLHAHeader H;
  H.MethodId = MethodIds[colh5];
  H.PackedSize = Size;
  H.OriginalSize = Size;
  H.FileTime = 0x6123;
  H.FileDate = 0x5A21;
  H.Attribute = 0x20;
  H.Level = Level;
  H.Ext.OsId = 'U';
  // Regular file with rwxr-xr-x, 0x81ED as a number, thus ED 81 in the header.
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
  // Each size counts its own two bytes, the type byte and the contents. A size of 5 at offset At
  // means the type at At + 2, contents at At + 3 and At + 4, and the next size field at At + 5.
  size_t At = SizeAt;
  // A size of zero ends the chain and adds no element.
  for (uint16_t Size = Le16(B, At); Size != 0; Size = Le16(B, At)) {
    Out.emplace_back(B.at(At + 2), std::vector<uint8_t>(B.begin() + static_cast<std::ptrdiff_t>(At + 3),
                                                        B.begin() + static_cast<std::ptrdiff_t>(At + Size)));
    At += Size;
  }
  return Out;
}

// Reads a level-1 header at its fixed offsets, then walks the extension chain. The order of the
// types is checked as well as their contents, because byte equality with LHa for UNIX depends on
// it.
TEST(ExtendedWrite, Level1CarriesModeOwnerNamesFolderAndTimeInLhaForUnixOrder) {
  TLHAHeader H = FileRecord(1, 100);
  TMemoryStream S;
  // The part before the backslash must move to extension 0x02, which leaves only the file name in
  // the base header.
  WriteHeader(S, H, 0x1234, "docs\\r\xC3\xA9sum\xC3\xA9.txt");
  const std::vector<uint8_t>& B = S.Data();
  // Attribute byte of the base header.
  EXPECT_EQ(B[19], 0x20);
  // Bytes, not characters: r, s, u and m take 4, the two accented letters 2 each and .txt 4.
  EXPECT_EQ(B[21], 12) << "the UTF-8 file name as it is";
  // The name starts at 22 and is followed by the two CRC bytes, so the OS id is at 22 + 12 + 2 =
  // 36 and the first extension size at 37.
  EXPECT_EQ(B[22 + 12 + 2], 'U');
  const auto X = Extensions(B, 22 + 12 + 3);
  std::vector<uint8_t> Types;
  for (const auto& E : X) Types.push_back(E.first);
  EXPECT_EQ(Types, (std::vector<uint8_t>{0x50, 0x51, 0x52, 0x53, 0x02, 0x54}));
  EXPECT_EQ(X[0].second, (std::vector<uint8_t>{0xED, 0x81}));
  // 1000 is 0x03E8, low byte first.
  EXPECT_EQ(X[1].second, (std::vector<uint8_t>{100, 0, 0xE8, 0x03})) << "gid, then uid";
  EXPECT_EQ(X[2].second, test::Bytes("users"));
  EXPECT_EQ(X[3].second, test::Bytes("ann"));
  // The folder separator is stored as the byte 0xFF, also after the last folder.
  EXPECT_EQ(X[4].second, test::Bytes("docs\xFF"));
  EXPECT_EQ(Le32(X[5].second, 0), 0x60000000u);
  // Three bytes of size and type plus the contents, in chain order: mode 2, gid and uid 4, "users"
  // 5, "ann" 3, folder 5, time 4. The sum is 41, so the size field below holds 141.
  const size_t ExtensionBytes = 5 + 7 + 8 + 6 + 8 + 7;
  EXPECT_EQ(Le32(B, 7), 100 + ExtensionBytes) << "the compressed-size field counts the extensions";
  // The first byte counts the base header without itself and the checksum byte after it, hence the
  // 2.
  EXPECT_EQ(B.size(), 2 + B[0] + ExtensionBytes);
}

// Extension 0x40 is expected only when an attribute goes beyond what the Unix mode tells. The
// plain archive bit (0x20) and the folder bit (0x10) need none; read-only (0x21) and hidden (0x22)
// do.
TEST(ExtendedWrite, AttributesTheModeDoesNotSayGoToExtension40) {
  struct TCase {
    uint8_t Attribute;
    bool Folder;
    bool WithExtension;
  };
  for (const TCase& C :
       {TCase{0x20, false, false}, TCase{0x21, false, true}, TCase{0x22, false, true}, TCase{0x10, true, false}}) {
    SCOPED_TRACE(C.Attribute);
    for (uint8_t Level : {1, 2}) {
      TLHAHeader H = FileRecord(Level, 10);
      H.Attribute = C.Attribute;
      H.Ext.IsFolder = C.Folder;
      TMemoryStream S;
      WriteHeader(S, H, 0, "x");
      // At level 1 the chain starts after the name, whose length is byte 21, so for "x" at 22 + 1
      // + 3 = 26. A level-2 base header has no name and its chain starts at 24.
      const auto X = Extensions(S.Data(), Level == 1 ? 22 + S.Data()[21] + 3 : 24);
      bool Found = false;
      for (const auto& [Type, Contents] : X) {
        if (Type != 0x40) continue;
        Found = true;
        // Two bytes, low byte first, with the archive bit set.
        EXPECT_EQ(Contents, (std::vector<uint8_t>{static_cast<uint8_t>(C.Attribute | 0x20), 0}));
      }
      EXPECT_EQ(Found, C.WithExtension) << "level " << int(Level);
      // Whatever WriteHeader merges into the bytes, the record must keep the attribute it was
      // given.
      EXPECT_EQ(H.Attribute, C.Attribute);
    }
  }
}

// Only the header is written, so sizes of many gibibytes need no data. The sizes lie on both sides
// of 4 GiB, and each is asked for at all three levels.
TEST(ExtendedWrite, Level2SizesFromFourGibibytesOnGoToExtension42) {
  struct TCase {
    int64_t Size;
    bool Wide;
  };
  // The first case stays 1000 below this so that the level-1 field, size plus extensions, still
  // fits in 32 bits; with 4 GiB - 1 the sum would overflow.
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
      // Unlike the sizes, a raised level is written back into the record, so a caller can see
      // which level the header really has.
      EXPECT_EQ(H.Level, Expected);
      EXPECT_EQ(B[20], Expected);
      if (Expected != 2) {
        // Offset 11 is the original size, which is free of extension bytes at both levels; the
        // packed size at 7 is not.
        EXPECT_EQ(Le32(B, 11), static_cast<uint32_t>(C.Size));
        continue;
      }
      // A level-2 header starts with its total size in two bytes instead of a size byte and a
      // checksum.
      EXPECT_EQ(Le16(B, 0), B.size());
      EXPECT_NE(B.size() & 0xFF, 0u);
      // The cast keeps the low 32 bits: 5 * G4 + 7 leaves 7 here, and G4 leaves 0. The full value
      // is in extension 0x42.
      EXPECT_EQ(Le32(B, 7), static_cast<uint32_t>(C.Size)) << "level 2 counts data bytes only";
      bool Found = false;
      for (const auto& [Type, Contents] : Extensions(B, 24)) {
        if (Type != 0x42) continue;
        Found = true;
        // Two 64-bit numbers, low half first. The size check must end the test before the reads
        // below use those offsets.
        ASSERT_EQ(Contents.size(), 16u);
        // For 5 * G4 + 7 the low half is 7 and the high half 5. FileRecord makes both sizes equal,
        // so this does not tell which of the two comes first.
        EXPECT_EQ(Le32(Contents, 0) | (uint64_t{Le32(Contents, 4)} << 32), static_cast<uint64_t>(C.Size));
        EXPECT_EQ(Le32(Contents, 8) | (uint64_t{Le32(Contents, 12)} << 32), static_cast<uint64_t>(C.Size));
      }
      // Also holds the level-2 header of the smaller size to having no 0x42 extension.
      EXPECT_EQ(Found, C.Wide);
      // The header CRC covers the whole header with its own field as 0.
      std::vector<uint8_t> Zeroed = B;
      // The CRC is the first extension's contents: its size is at 24, its type at 26, its value at
      // 27 and 28.
      const uint16_t Stored = Le16(B, 27);
      Zeroed[27] = Zeroed[28] = 0;
      EXPECT_EQ(test::Crc16Of(Zeroed), Stored);
    }
  }
}

// A zero first byte is how an archive's end is marked, so a level-2 header of 256 or 512 bytes
// would end the listing early. The writer must pad such a header by a byte.
TEST(ExtendedWrite, Level2HeaderNeverHasASizeWithLowByteZero) {
  // Names of every length from 1 to 300 meet a header size that is a multiple of 256.
  bool MetPadding = false;
  // Each further letter makes the header one byte longer, and among 256 sizes in a row one is a
  // multiple of 256.
  for (size_t N = 1; N <= 300; ++N) {
    TLHAHeader H = FileRecord(2, 10);
    TMemoryStream S;
    WriteHeader(S, H, 0, std::string(N, 'n'));
    const std::vector<uint8_t>& B = S.Data();
    ASSERT_EQ(Le16(B, 0), B.size());
    ASSERT_NE(B[0], 0) << N;
    // The size field that ends the chain gives two zero bytes; a third one at the end is taken as
    // the padding.
    if (B.back() == 0 && B[B.size() - 2] == 0 && B[B.size() - 3] == 0) MetPadding = true;
  }
  // Without this the test would pass even if no name length had ever led to a size that needs
  // padding.
  EXPECT_TRUE(MetPadding);
}

// ---------------------------------------------------------------------------
// Round trips through the component: Compress with ExtendedFormats on, then
// Scan and Expand.

using test::Utc;

void SetTimes(const std::string& Path, int64_t Time) {
  // Access and modification time, with no nanoseconds, so that whole seconds can be compared
  // afterwards.
  const struct timespec Times[2] = {{static_cast<time_t>(Time), 0}, {static_cast<time_t>(Time), 0}};
  // AT_SYMLINK_NOFOLLOW gives a link its own time. Following it would change the target, and
  // /etc/hostname is not the test's to touch.
  ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, AT_SYMLINK_NOFOLLOW), 0) << Path;
}

// Looks at the link itself, not its target. A failure is recorded without stopping, and the caller
// then gets a zeroed struct.
struct stat LinkStat(const std::string& Path) {
  struct stat St {};
  EXPECT_EQ(::lstat(Path.c_str(), &St), 0) << Path;
  return St;
}

// One thing on disk: a file (Content), a folder (Folder) or a link (Link).
struct TItem {
  std::string Name;  // relative, '/' between folders
  // For links the value is not used: MakeItems does not apply it, and the checks read the mode
  // from disk.
  unsigned Mode;     // permission bits (files and folders)
  int64_t Time;
  std::string Content;
  bool Folder = false;
  // Target text of the link; empty means the item is not a link.
  std::string Link;
};

// A folder must come before what is in it, because MakeItems creates the items in this order. The
// times cover what DOS fields cannot hold: odd seconds, years before 1980, and 2106-02-07
// 06:28:15, which is 2^32 - 1 seconds.
std::vector<TItem> Items() {
  return {
      {"bin", 0755, Utc(2001, 2, 3, 4, 5, 7), "", true, ""},
      {"bin/tool", 0755, Utc(2020, 5, 6, 7, 8, 9), "#!/bin/sh\necho tool\n", false, ""},
      {"bin/setuid", 04755, Utc(2010, 1, 1, 0, 0, 1), "setuid\n", false, ""},
      {"notes.txt", 0644, Utc(1975, 6, 1, 12, 34, 57), "before 1980\n", false, ""},
      {"secret", 0600, Utc(2040, 2, 29, 12, 0, 3), "after 2038\n", false, ""},
      {"late", 0644, Utc(2106, 2, 7, 6, 28, 15), "the last second 32 bits hold\n", false, ""},
      {"empty", 0700, Utc(1999, 12, 31, 23, 59, 59), "", true, ""},
      {"r\xC3\xA9sum\xC3\xA9.txt", 0644, Utc(2015, 7, 8, 9, 10, 11), "UTF-8 name\n", false, ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC", 0755, Utc(2016, 1, 2, 3, 4, 5), "", true, ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC/\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB.txt", 0640, Utc(2016, 1, 2, 3, 4, 6),
       "in a UTF-8 folder\n", false, ""},
      {"bin/relative", 0777, Utc(2012, 3, 4, 5, 6, 7), "", false, "tool"},
      {"up", 0777, Utc(2012, 3, 4, 5, 6, 9), "", false, "bin/tool"},
      {"absolute", 0777, Utc(2013, 4, 5, 6, 7, 8), "", false, "/etc/hostname"},
  };
}

// Makes the items below Root; the folders' times last, since making what is
// in them changes them.
void MakeItems(const std::string& Root, const std::vector<TItem>& List) {
  for (const TItem& I : List) {
    const std::string Path = Root + "/" + I.Name;
    if (I.Folder) {
      fs::create_directories(Path);
    } else if (!I.Link.empty()) {
      fs::create_symlink(I.Link, Path);
    } else {
      test::WriteFileText(Path, I.Content);
    }
    if (I.Link.empty()) {
      // An explicit chmod, since the umask would cut the mode at creation and set-user-id has to
      // be added. Links are left out because chmod would act on their target.
      ASSERT_EQ(::chmod(Path.c_str(), I.Mode), 0);
    }
  }
  // A second pass, begun when everything exists: creating bin/tool changes the time of bin, so a
  // time set during the first pass would be lost.
  for (auto It = List.rbegin(); It != List.rend(); ++It) SetTimes(Root + "/" + It->Name, It->Time);
}

TEST(ExtendedWrite, ModesTimesFoldersLinksAndUtf8NamesComeBackAtEveryLevel) {
  const std::vector<TItem> List = Items();
  // Read once, because expanding applies it to the stored modes and the expectation below must do
  // the same.
  const unsigned Umask = ProcessUmask();
  for (const int Level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    test::TempDir Dir;
    const std::string Src = Dir / "src";
    fs::create_directories(Src);
    MakeItems(Src, List);
    const std::string Archive = Dir / "a.lzh";

    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetHeaderLevel(Level);
    Z.SetArchiveName(Archive);
    Z.SetStorePath(true);
    Z.SetTargetPath(Src);
    Z.SetCompressionMethod(colh5);
    // Folders and links are named one by one. The archive must then hold exactly one entry per
    // item in the same order, which lets the checks below go by index.
    for (const TItem& I : List) Z.FilesToProcess().push_back(Src + "/" + I.Name);
    Z.Compress();

    ASSERT_TRUE(Z.Scan());
    ASSERT_EQ(Z.FileNames().size(), List.size());
    for (size_t K = 0; K < List.size(); ++K) {
      const TItem& I = List[K];
      SCOPED_TRACE(I.Name);
      const TZarnelFileInfo& F = *Z.FileNameObject(K);
      // Every level keeps the case, level 0 as LHa for UNIX's does.
      const std::string Stored = ToStoredSeparators(I.Name);
      // The trailing backslash is what marks a folder in the list of names.
      EXPECT_EQ(Z.FileNames()[K], I.Folder ? Stored + "\\" : Stored);
      EXPECT_EQ(F.HeaderLevel, Level);
      EXPECT_EQ(F.Extended.OsId, 'U');
      EXPECT_EQ(F.Extended.IsLink, !I.Link.empty());
      EXPECT_EQ(F.Extended.LinkTarget, I.Link);
      ASSERT_TRUE(F.Extended.UnixMode.has_value());
      const unsigned Type = I.Folder ? S_IFDIR : (I.Link.empty() ? S_IFREG : S_IFLNK);
      // Type and permission bits together, so bin/setuid must give 0104755. The permissions of a
      // link differ between systems, so they are taken from the link on disk.
      EXPECT_EQ(*F.Extended.UnixMode, Type | (I.Link.empty() ? I.Mode : LinkStat(Src + "/" + I.Name).st_mode & 07777));
      EXPECT_EQ(F.Extended.Uid, LinkStat(Src + "/" + I.Name).st_uid);
      EXPECT_EQ(F.Extended.UnixTime, I.Time) << "to the second";
      EXPECT_EQ(F.OriginalSize, static_cast<int64_t>(I.Content.size()));
    }

    // Expanded with the links as they are (the absolute one included).
    const std::string Out = Dir / "out";
    fs::create_directories(Out);
    TZarnel X;
    X.SetExtendedFormats(true);
    X.SetArchiveName(Archive);
    X.SetTargetPath(Out);
    X.SetMakeDirectories(true);
    X.SetAllowUnsafePaths(true);
    X.Expand();
    for (const TItem& I : List) {
      SCOPED_TRACE(I.Name);
      const std::string Path = Out + "/" + I.Name;
      const struct stat St = LinkStat(Path);
      // LinkStat does not follow links, so this also checks the time of each link itself.
      EXPECT_EQ(St.st_mtim.tv_sec, I.Time);
      if (!I.Link.empty()) {
        ASSERT_TRUE(S_ISLNK(St.st_mode));
        EXPECT_EQ(fs::read_symlink(Path).string(), I.Link);
        // A link's permissions are not compared, and reading its content would go to the target.
        continue;
      }
      EXPECT_EQ(S_ISDIR(St.st_mode), I.Folder);
      // Expanding never sets set-user-id, set-group-id or sticky bits.
      EXPECT_EQ(St.st_mode & 07777, I.Mode & 0777 & ~Umask);
      if (!I.Folder) {
        EXPECT_EQ(test::ReadFileBytes(Path), test::Bytes(I.Content));
      }
    }
  }
}

TEST(ExtendedWrite, FollowLinksStoresWhatALinkLeadsTo) {
  test::TempDir Dir;
  test::WriteFileText(Dir / "file.txt", "the file\n");
  fs::create_directories(Dir / "folder");
  fs::create_symlink("file.txt", Dir / "to-file");
  fs::create_symlink("folder", Dir / "to-folder");
  // Each link is packed once as itself and once followed. Size is the expected original size: 9
  // for "the file" with its line end, 0 for links and folders.
  for (const auto& [Follow, Name, Link, Folder, Size] :
       {std::tuple{false, "to-file", true, false, 0}, std::tuple{true, "to-file", false, false, 9},
        std::tuple{false, "to-folder", true, false, 0}, std::tuple{true, "to-folder", false, true, 0}}) {
    SCOPED_TRACE(std::string(Name) + (Follow ? " followed" : ""));
    const std::string Archive = Dir / "a.lzh";
    // Each case starts without the archive of the one before; removing a missing file is no error.
    fs::remove(Archive);
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetFollowLinks(Follow);
    Z.SetHeaderLevel(1);  // also ArchiveType caLHA: names as they are
    Z.SetArchiveName(Archive);
    Z.FilesToProcess().push_back(Dir / Name);
    Z.Compress();
    ASSERT_TRUE(Z.Scan());
    ASSERT_EQ(Z.FileNames().size(), 1u);
    const TZarnelFileInfo& F = *Z.FileNameObject(0);
    EXPECT_EQ(Z.FileNames()[0], Folder ? std::string(Name) + "\\" : std::string(Name));
    EXPECT_EQ(F.Extended.IsLink, Link);
    // The target is kept as the text the link holds, not as a resolved path, and is empty once the
    // link was followed.
    EXPECT_EQ(F.Extended.LinkTarget, Link ? std::string(Name) == "to-file" ? "file.txt" : "folder" : "");
    EXPECT_EQ(F.Method, Link || Folder ? colhd : colh0);
    EXPECT_EQ(F.OriginalSize, Size);
  }
}

TEST(ExtendedWrite, AFileSwappedAfterItWasLookedAtIsNotReadThroughNorWaitedOn) {
  // Between the look at a file and its opening, another program puts a link to
  // a secret, or a FIFO, in its place (here from OnCheckFile, which runs in
  // between): the secret never reaches the archive, and nothing waits for a
  // writer to the FIFO, at one thread and at several. The described writing,
  // which looks through links, is not waiting on the FIFO either.
  test::TempDir Dir;
  test::WriteFileText(Dir / "secret", "not for the archive\n");
  struct TSwap {
    std::string What;
    bool Extended;
    std::function<void(const std::string&)> Swap;
  };
  const auto MakeFifo = [](const std::string& Path) { ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0); };
  const std::vector<TSwap> Swaps = {
      {"link to a secret", true, [&](const std::string& Path) { fs::create_symlink(Dir / "secret", Path); }},
      {"FIFO", true, MakeFifo},
      {"FIFO, described writing", false, MakeFifo},
  };
  for (const auto& [What, Extended, Swap] : Swaps) {
    for (int32_t Threads : {1, 4}) {
      SCOPED_TRACE(What + ", threads " + std::to_string(Threads));
      // Written anew each round, because the previous one replaced b.txt and then removed it.
      for (const char* Name : {"a.txt", "b.txt", "c.txt"}) test::WriteFileText(Dir / Name, "plain\n");
      const std::string Archive = Dir / "a.lzh";
      fs::remove(Archive);
      // Should a packer open the FIFO and wait, this writer lets it go on (with
      // an empty b.txt, which the checks below catch) instead of hanging the test.
      std::atomic<bool> Done{false};
      std::thread Unblock([&] {
        while (!Done) {
          // O_NONBLOCK makes this open fail at once when nobody reads the FIFO, so the helper
          // never hangs itself. If a reader waits, opening and closing gives it an end of file.
          // Without O_TRUNC a regular b.txt is left unchanged.
          const int Fd = ::open((Dir / "b.txt").c_str(), O_WRONLY | O_NONBLOCK);
          if (Fd >= 0) ::close(Fd);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      });
      TZarnel Z;
      Z.SetExtendedFormats(Extended);
      Z.SetThreads(Threads);
      Z.SetHeaderLevel(1);
      Z.SetArchiveName(Archive);
      Z.SetFilesToProcess({Dir / "a.txt", Dir / "b.txt", Dir / "c.txt"});
      Z.OnCheckFile = [&](const std::string& Src, std::string&, int32_t, TZarnelProcessMode) {
        if (Src != Dir / "b.txt") return;
        // Both mkfifo and create_symlink fail if the path exists, so the original must go first.
        fs::remove(Src);
        Swap(Src);
      };
      Z.Compress();
      // Must be set before the join, or the helper would loop forever.
      Done = true;
      Unblock.join();
      ASSERT_TRUE(Z.Scan());
      // The swapped file is left out without failing the call, and the file after it is still
      // packed.
      EXPECT_EQ(Z.FileNames(), (std::vector<std::string>{"a.txt", "c.txt"}));
      const std::vector<uint8_t> Bytes = test::ReadFileBytes(Archive);
      // The - 1 drops the terminating zero of the literal, so seven characters are searched for.
      EXPECT_EQ(std::search(Bytes.begin(), Bytes.end(), std::begin("not for"), std::end("not for") - 1), Bytes.end());
      // A leftover link would lead the next round's write into the secret, and a leftover FIFO
      // would block it.
      fs::remove(Dir / "b.txt");
    }
  }
}

// Writes with the extended formats on and reads with them off. Levels 0 and 1 must stay readable,
// while level 2 must be refused with its exact message.
TEST(ExtendedWrite, TheDescribedReaderStillReadsTheFilesOfTheUnixForm) {
  test::TempDir Dir;
  test::WriteFileText(Dir / "a.txt", "alpha alpha alpha alpha\n");
  fs::create_directories(Dir / "docs");
  test::WriteFileText(Dir / "docs/b.txt", "beta\n");
  for (const int Level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    const std::string Archive = Dir / ("l" + std::to_string(Level) + ".lzh");
    TZarnel W;
    W.SetExtendedFormats(true);
    W.SetHeaderLevel(Level);
    W.SetArchiveName(Archive);
    W.SetStorePath(true);
    W.SetTargetPath(Dir.Path());
    W.SetCompressionMethod(colh5);
    W.FilesToProcess() = {Dir / "a.txt", Dir / "docs/b.txt"};
    W.Compress();

    TZarnel R;  // ExtendedFormats off: the component's default
    R.SetArchiveName(Archive);
    if (Level == 2) {
      try {
        R.Scan();
        // Reached only if Scan does not throw; EXPECT_THROW could not check the message as well.
        ADD_FAILURE() << "level 2 is refused";
      } catch (const EZarnelInvalidHeaderLevel& E) {
        EXPECT_EQ(E.Message(), "Unsupported header level in archive: 2");
      }
      continue;
    }
    ASSERT_TRUE(R.Scan());
    EXPECT_EQ(R.FileNames(), (std::vector<std::string>{"a.txt", "docs\\b.txt"}));
    // Four times five letters, three spaces and the line end.
    EXPECT_EQ(R.FileNameObject(0)->OriginalSize, 24);
    EXPECT_EQ(R.FileNameObject(0)->Method, colh5);
    EXPECT_EQ(R.FileNameObject(0)->DateTime, FileAge(Dir / "a.txt"));
    R.SetVerifyWithoutFiles(true);
    R.Verify();
    EXPECT_EQ(R.ProcessedFiles().size(), 2u);
  }
}

// CP437 has no kanji, so the second name cannot be stored. Without a handler the exception ends
// the call; with one, the entry is reported and skipped.
TEST(ExtendedWrite, ANameTheCharacterSetCannotHoldFailsTheCallWithoutOnEntryFailed) {
  test::TempDir Dir;
  test::WriteFileText(Dir / "plain.txt", "plain");
  test::WriteFileText(Dir / "\xE6\x97\xA5.txt", "nihon");
  for (const bool Handler : {false, true}) {
    SCOPED_TRACE(Handler ? "with OnEntryFailed" : "without");
    const std::string Archive = Dir / "a.lzh";
    fs::remove(Archive);
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetHeaderLevel(2);
    Z.SetNameEncoding("CP437");
    Z.SetArchiveName(Archive);
    // The good file comes first, so the failure arrives after an entry that could be written; this
    // is what makes the check for a leftover archive meaningful.
    Z.FilesToProcess() = {Dir / "plain.txt", Dir / "\xE6\x97\xA5.txt"};
    std::vector<std::string> Failed;
    if (Handler) {
      Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) {
        Failed.push_back(Name + " " + E.Message());
      };
    }
    if (!Handler) {
      EXPECT_THROW(Z.Compress(), EZarnelInvalidHeader);
      EXPECT_FALSE(fs::exists(Archive)) << "nothing is left of the call";
      continue;
    }
    Z.Compress();
    const std::string Refused = Dir / "\xE6\x97\xA5.txt";
    // The handler gets the full source path, while the message names the entry as it would be
    // stored.
    EXPECT_EQ(Failed, std::vector<std::string>{Refused + " Name cannot be written in CP437: \xE6\x97\xA5.txt"});
    EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{"plain.txt"});
    ASSERT_TRUE(Z.Scan());
    EXPECT_EQ(Z.FileNames(), std::vector<std::string>{"plain.txt"});
  }
}

}  // namespace
}  // namespace zarnel
