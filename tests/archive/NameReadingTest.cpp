// How the component reads the names of one archive: one character set for
// the names of one OS id (so folder entries and the folders of the names
// below them read alike), whether the archive was scanned or not; UTF-16
// names and code pages from the header; '/' between folders; and Delete and
// Expand choosing entries by those names.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> U8(const std::string& S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

struct TEntry {
  int Level;  // 1 or 2
  char OsId;
  std::string Method;  // "-lh0-" or "-lhd-"
  std::string Name;    // name field (level 1) or extension 0x01 (level 2)
  std::string Folder;  // extension 0x02, 0xFF after each folder
  std::vector<TRawExtension> More;
};

std::string WriteArchive(const TempDir& Dir, const std::vector<TEntry>& Entries) {
  std::vector<uint8_t> B;
  for (const TEntry& E : Entries) {
    const std::string Data = E.Method == "-lhd-" ? "" : "hi";
    std::vector<TRawExtension> Ext;
    if (!E.Folder.empty()) Ext.push_back({0x02, U8(E.Folder), std::nullopt});
    Ext.insert(Ext.end(), E.More.begin(), E.More.end());
    std::vector<uint8_t> H;
    if (E.Level == 2) {
      TRawLevel2Header L;
      L.Method = E.Method;
      L.PackedSize = L.OriginalSize = static_cast<uint32_t>(Data.size());
      L.Crc = Crc16Of(Data);
      L.OsId = E.OsId;
      L.Extensions.push_back({0x01, U8(E.Name), std::nullopt});
      L.Extensions.insert(L.Extensions.end(), Ext.begin(), Ext.end());
      H = RawLevel2HeaderBytes(L);
    } else {
      TRawHeader L;
      L.Method = E.Method;
      L.Level = 1;
      L.PackedSize = L.OriginalSize = static_cast<uint32_t>(Data.size());
      L.Crc = Crc16Of(Data);
      L.OsId = E.OsId;
      L.Name = E.Name;
      L.Extensions = Ext;
      H = RawHeaderBytes(L);
    }
    B.insert(B.end(), H.begin(), H.end());
    B.insert(B.end(), Data.begin(), Data.end());
  }
  B.push_back(0);
  const std::string Path = Dir / "names.lzh";
  WriteFileBytes(Path, B);
  return Path;
}

std::vector<std::string> ShownNames(TZarnel& Z) {
  std::vector<std::string> Out;
  for (size_t I = 0; I < Z.FileNames().size(); ++I)
    Out.push_back(Z.DiskName(Z.FileNames()[I], Z.FileNameObject(I)->Extended));
  return Out;
}

std::set<std::string> TreeOf(const std::string& Root) {
  std::set<std::string> Out;
  for (const auto& E : fs::recursive_directory_iterator(Root)) {
    Out.insert(fs::relative(E.path(), Root).string() + (E.is_directory() ? "/" : ""));
  }
  return Out;
}

std::vector<uint8_t> Utf16(const std::u16string& S) {
  std::vector<uint8_t> B;
  for (char16_t C : S) PutLe16(B, C);
  return B;
}

TEST(NameReading, TheNamesOfOneOsIdReadInOneSetFolderEntriesAndFoldersAlike) {
  struct {
    const char* What;
    std::vector<TEntry> Entries;
    std::vector<std::string> Shown;
    std::set<std::string> Tree;
  } Cases[] = {
      // zarnel a --names CP437: the folder entry alone reads as Shift-JIS
      // (屍ger), the file below it as nothing at all.
      {"CP437 under Unix",
       {{1, 'U', "-lhd-", "", "\x8Erger\xFF", {}}, {1, 'U', "-lh0-", "\x9A.txt", "\x8Erger\xFF", {}}},
       {"Ärger/", "Ärger/Ü.txt"},
       {"Ärger/", "Ärger/Ü.txt"}},
      // An EUC-JP folder entry 表\ (0xC9 0xBD) is well-formed UTF-8 (ɽ).
      {"EUC-JP folder entry that looks like UTF-8",
       {{2, 'U', "-lhd-", "", "\xC9\xBD\xFF", {}}, {2, 'U', "-lh0-", "\xBD\xBD.txt", "\xC9\xBD\xFF", {}}},
       {"表/", "表/十.txt"},
       {"表/", "表/十.txt"}},
      // Shift-JIS: the folder entry of one kanji (亜, 0x88 0x9F) alone reads
      // as CP437 (êƒ); beside the katakana below it, it is Japanese.
      {"Shift-JIS folder of one kanji",
       {{1, 'M', "-lhd-", "", "\x88\x9F\xFF", {}},
        {1, 'M', "-lh0-", "\x83\x65\x83\x58\x83\x67.txt", "\x88\x9F\xFF", {}}},
       {"亜/", "亜/テスト.txt"},
       {"亜/", "亜/テスト.txt"}},
      // LHa for UNIX in a UTF-8 locale: the names it cannot convert stay UTF-8.
      {"UTF-8 names beside Shift-JIS ones",
       {{2, 'U', "-lh0-", "caf\xC3\xA9.txt", "", {}}, {2, 'U', "-lh0-", "\x8F\x5C.txt", "\x95\x5C\xFF", {}}},
       {"café.txt", "表/十.txt"},
       {"café.txt", "表/", "表/十.txt"}},
      // Each OS id is decided on its own names.
      {"two OS ids, two sets",
       {{1, 'M', "-lh0-", "M\x81ller.txt", "", {}}, {1, 'U', "-lh0-", "\xC6\xFC\xCB\xDC.txt", "", {}}},
       {"Müller.txt", "日本.txt"},
       {"Müller.txt", "日本.txt"}},
      // UTF-16 names win over the 8-bit ones, each for its part.
      {"UTF-16 file and folder names",
       {{2,
         'w',
         "-lh0-",
         "____.txt",
         "___\xFF",
         {{0x44, Utf16(u"Über.txt"), std::nullopt}, {0x45, Utf16(u"Ärger\xFFFF"), std::nullopt}}},
        {2, 'w', "-lh0-", "___.txt", "___\xFF", {{0x45, Utf16(u"日本\xFFFF"), std::nullopt}}}},
       {"Ärger/Über.txt", "日本/___.txt"},
       {"Ärger/", "Ärger/Über.txt", "日本/", "日本/___.txt"}},
      // A code page reads its entry's names, whatever the others hold.
      {"code pages 1252 and 932 side by side",
       {{2, 'w', "-lh0-", "caf\xE9.txt", "", {{0x46, {0xE4, 0x04, 0, 0}, std::nullopt}}},
        {2, 'w', "-lh0-", "\x95\x5C.txt", "", {{0x46, {0xA4, 0x03, 0, 0}, std::nullopt}}}},
       {"café.txt", "表.txt"},
       {"café.txt", "表.txt"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    const std::string Archive = WriteArchive(Dir, C.Entries);
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Archive);
    ASSERT_TRUE(Z.Scan());
    EXPECT_EQ(ShownNames(Z), C.Shown);

    // Expand decides the same without a Scan of its own component.
    TZarnel X;
    X.SetExtendedFormats(true);
    X.SetArchiveName(Archive);
    X.SetTargetPath(Dir / "out");
    X.SetMakeDirectories(true);
    std::vector<std::string> Seen;
    X.OnCheckFile = [&](const std::string& Name, std::string&, int32_t, TZarnelProcessMode) { Seen.push_back(Name); };
    X.Expand();
    EXPECT_EQ(Seen, C.Shown);
    EXPECT_EQ(TreeOf(Dir / "out"), C.Tree);
  }
}

TEST(NameReading, DeleteAndExpandChooseEntriesByTheNamesTheyReadAs) {
  TempDir Dir;
  const std::string Archive =
      WriteArchive(Dir, {{2, 'w', "-lh0-", "____.txt", "", {{0x44, Utf16(u"Über.txt"), std::nullopt}}},
                         {1, 'U', "-lh0-", "\x9A.txt", "\x8Erger\xFF", {}},
                         {1, 'U', "-lh0-", "keep.txt", "", {}}});
  TZarnel X;
  X.SetExtendedFormats(true);
  X.SetArchiveName(Archive);
  X.SetTargetPath(Dir / "out");
  X.SetMakeDirectories(true);
  X.SetShellPatterns(true);
  X.FilesToProcess() = {"Über.txt", "Ärger/Ü.txt"};
  X.Expand();
  EXPECT_EQ(TreeOf(Dir / "out"), (std::set<std::string>{"Über.txt", "Ärger/", "Ärger/Ü.txt"}));

  TZarnel D;
  D.SetExtendedFormats(true);
  D.SetArchiveName(Archive);
  D.SetShellPatterns(true);
  D.FilesToProcess() = {"Ärger"};
  D.Delete();
  ASSERT_TRUE(D.Scan());
  EXPECT_EQ(ShownNames(D), (std::vector<std::string>{"Über.txt", "keep.txt"}));
}

TEST(NameReading, TheDescribedReadingKeepsTheStoredBytesAndBackslashes) {
  TempDir Dir;
  const std::string Stored = "\x95\x5C\\\x8F\x5C.txt";
  TRawHeader H;
  H.Level = 0;
  H.Name = Stored;
  H.PackedSize = H.OriginalSize = 2;
  H.Crc = Crc16Of(std::string("hi"));
  std::vector<uint8_t> B = RawHeaderBytes(H);
  for (char C : std::string("hi")) B.push_back(static_cast<uint8_t>(C));
  B.push_back(0);
  WriteFileBytes(Dir / "a.lzh", B);
  TZarnel Z;  // ExtendedFormats off
  Z.SetArchiveName(Dir / "a.lzh");
  ASSERT_TRUE(Z.Scan());
  ASSERT_EQ(Z.FileNames().size(), 1u);
  EXPECT_EQ(Z.FileNames()[0], Stored);
  EXPECT_EQ(Z.DiskName(Z.FileNames()[0], Z.FileNameObject(0)->Extended), Stored);
  Z.SetExtendedFormats(true);
  ASSERT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileNames()[0], Stored);
  EXPECT_EQ(Z.DiskName(Z.FileNames()[0], Z.FileNameObject(0)->Extended), "表/十.txt");
}

}  // namespace
}  // namespace zarnel::test
