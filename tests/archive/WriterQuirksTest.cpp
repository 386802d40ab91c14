// What real writers put into their headers besides the forms the reader was
// made for, read with the extended reading: OS-9's attribute words and
// level-2 header size, LHA 1.22 for the Amiga's folders, and level-0 headers
// without room for their CRC. The modes and times expected are what lhasa
// makes of the same archives; the level-0 entries are read as LHa for UNIX
// reads them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"
#include "support/HeaderBytes.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

unsigned ModeOf(const std::string& Path) {
  struct stat St {};
  return ::lstat(Path.c_str(), &St) == 0 ? static_cast<unsigned>(St.st_mode & 07777) : 0u;
}

int64_t MtimeOf(const std::string& Path) {
  struct stat St {};
  return ::lstat(Path.c_str(), &St) == 0 ? static_cast<int64_t>(St.st_mtime) : -1;
}

unsigned CurrentUmask() {
  const mode_t Old = ::umask(0);
  ::umask(Old);
  return Old;
}

TZarnel& Extended(TZarnel& Z, const std::string& Archive, const std::string& Out) {
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Archive);
  Z.SetTargetPath(Out);
  Z.SetMakeDirectories(true);
  return Z;
}

// OS-9's attribute word: owner read, write, execute in bits 0-2, public ones
// in bits 3-5 (group and others alike). lhasa makes 0x27 0711 and the folders'
// 0xBF 0777, and takes the Unix time of every level, level 0's area included.
TEST(WriterQuirks, Os9EntriesGetTheModesAndTimesLhasaGivesThem) {
  const int64_t Time = 1262325600;  // 2010-01-01 06:00 UTC
  const unsigned Umask = CurrentUmask();
  const struct {
    const char* Fixture;
    std::vector<std::pair<std::string, unsigned>> Modes;
  } Cases[] = {
      {"lha_osk_201/h0_lh5.lzh", {{"gpl-2", 0711}}},
      {"lha_osk_201/h1_lh5.lzh", {{"gpl-2", 0711}}},
      {"lha_osk_201/h2_lh5.lzh", {{"gpl-2", 0711}}},
      {"lha_osk_201/h1_subdir.lzh", {{"subdir", 0777}, {"subdir/subdir2", 0777}, {"subdir/subdir2/hello.txt", 0711}}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Fixture);
    TempDir Dir;
    TZarnel Z;
    Extended(Z, FixturePath(C.Fixture), Dir / "out");
    Z.Expand();
    for (const auto& [Name, Mode] : C.Modes) {
      EXPECT_EQ(ModeOf(Dir / ("out/" + Name)), Mode & ~Umask) << Name;
    }
    EXPECT_EQ(MtimeOf(Dir / ("out/" + C.Modes.back().first)), Time);
    Z.SetVerifyWithoutFiles(true);
    Z.Verify();
    EXPECT_EQ(Z.ProcessedFiles().size(), C.Modes.size());
  }
}

// LHA 1.22 for the Amiga ends its folder extension without a separator
// ("subdir<FF>subdir2" + "hello.txt"): lhasa, 7-Zip and unar read
// subdir/subdir2/hello.txt.
TEST(WriterQuirks, AnAmigaFolderExtensionWithoutClosingSeparatorStillEndsAFolder) {
  TempDir Dir;
  TZarnel Z;
  Extended(Z, FixturePath("lha_amiga_122/level1.lzh"), Dir / "out");
  ASSERT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileNames(), std::vector<std::string>{"subdir\\subdir2\\hello.txt"});
  Z.Expand();
  EXPECT_EQ(ReadFileBytes(Dir / "out/subdir/subdir2/hello.txt"), Bytes("hello world\n"));
}

// LHA 1.22 for the Amiga stores folders as empty -lh0- entries named with a
// closing separator: they become folders, at levels 0 and 1.
TEST(WriterQuirks, EmptyStoredEntriesNamedAsFoldersAreFolders) {
  for (const uint8_t Level : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(Level));
    TempDir Dir;
    CraftArchive(Dir / "arc.lzh",
                 {{"docs\\", {}, "-lh0-", -1, -1, Level}, {"docs\\a.txt", Bytes("inside"), "-lh0-", -1, -1, Level}});
    TZarnel Z;
    Extended(Z, Dir / "arc.lzh", Dir / "out");
    ASSERT_TRUE(Z.Scan());
    EXPECT_TRUE(Z.FileInformation()[0]->Extended.IsFolder);
    EXPECT_FALSE(Z.FileInformation()[1]->Extended.IsFolder);
    size_t Failed = 0;
    Z.OnEntryFailed = [&](const std::string&, const Exception&) { ++Failed; };
    Z.SetSafeMode(true);
    Z.Expand();
    EXPECT_EQ(Failed, 0u);
    EXPECT_TRUE(fs::is_directory(Dir / "out/docs"));
    EXPECT_EQ(ReadFileBytes(Dir / "out/docs/a.txt"), Bytes("inside"));
  }
}

// A level-0 header whose size byte is 20 + the name's length: LHa for UNIX
// reads no CRC field, takes the data right behind the name and checks none.
std::vector<uint8_t> Level0WithoutCrc(const std::string& Name, const std::string& Data) {
  TRawHeader H;
  H.Name = Name;
  H.PackedSize = H.OriginalSize = static_cast<uint32_t>(Data.size());
  H.NoCrcField = true;
  return Concat({RawHeaderBytes(H), test::Bytes(Data)});
}

TEST(WriterQuirks, Level0HeadersWithoutRoomForTheCrcAreReadAsLhaForUnixReadsThem) {
  TempDir Dir;
  std::vector<uint8_t> Bytes = Level0WithoutCrc("a.txt", "hello world\n");
  const std::vector<uint8_t> Second = Level0WithoutCrc("b.txt", "second file\n");
  Bytes.insert(Bytes.end(), Second.begin(), Second.end());
  Bytes.push_back(0);
  WriteFileBytes(Dir / "arc.lzh", Bytes);
  TZarnel Z;
  Extended(Z, Dir / "arc.lzh", Dir / "out");
  ASSERT_TRUE(Z.Scan());
  ASSERT_EQ(Z.FileNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(Z.FileInformation()[0]->Extended.NoCrc);
  EXPECT_EQ(Z.FileInformation()[0]->DataPosition, 22 + 5);
  Z.Expand();
  EXPECT_EQ(ReadFileBytes(Dir / "out/a.txt"), test::Bytes("hello world\n"));
  EXPECT_EQ(ReadFileBytes(Dir / "out/b.txt"), test::Bytes("second file\n"));

  // Only a CRC that is there is checked: a header of the usual size still is.
  TZarnel Strict;
  Strict.SetArchiveName(Dir / "arc.lzh");
  Strict.SetTargetPath(Dir / "strict");
  Strict.SetMakeDirectories(true);
  EXPECT_THROW(Strict.Expand(), EZarnelBadCRC);
}

}  // namespace
}  // namespace zarnel::test
