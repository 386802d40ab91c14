// Verify with VerifyWithoutFiles: every entry is decoded and checked without a
// file or folder being made, and whatever the target folders are like.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// Runs Verify with the switch on and compares the disk before and after, for good, damaged and
// scrambled archives and for target folders that are missing or read-only. Each case makes its
// archive in a fresh folder, prepares the target, takes a snapshot, verifies, and then checks the
// message, the processed names and the snapshot in turn. The other two tests cover the switch's
// default, its lack of effect on Expand, and a verify cancelled from the progress event.
TEST(VerifyWithoutFiles, ChecksEveryEntryAndLeavesTheDiskAsItWas) {
  enum TOut { Missing, Plain, ReadOnly };
  struct TCase {
    const char* Title;
    std::vector<TCraftedEntry> Entries;  // empty: a.txt and sub\b.txt compressed with the keyword "key"
    std::string Password;
    // State of the target folder before Verify. ReadOnly still lets it be listed and entered.
    TOut Out;
    bool MakeDirectories;
    std::string Message;              // empty: no exception
    std::vector<std::string> Tested;  // ProcessedFiles, below the target folder
  } Cases[] = {
      {"normal", {{"a.txt", Bytes("aaa")}, {"sub\\b.txt", Bytes("bbb")}}, "", Plain, true, "", {"a.txt", "sub/b.txt"}},
      {"damaged entry",
       {{"a.txt", Bytes("aaa")}, {"bad.txt", Bytes("xyz"), "-lh0-", -1, 0x1234}, {"c.txt", Bytes("c")}},
       "",
       Plain,
       true,
       "Bad CRC during expansion -- data may be invalid",
       {"a.txt"}},
      {"scrambled, right keyword", {}, "key", Plain, true, "", {"A.TXT", "SUB/B.TXT"}},
      {"scrambled, no keyword", {}, "", Plain, true, "File is encrypted -- password required", {}},
      {"scrambled, wrong keyword", {}, "wrong", Plain, true, "Invalid password -- cannot decrypt file", {}},
      {"folder that does not exist, no folders made",
       {{"a.txt", Bytes("a")}, {"sub\\deep\\b.txt", Bytes("b")}},
       "",
       Plain,
       false,
       "",
       {"a.txt", "sub/deep/b.txt"}},
      {"target folder that does not exist", {{"sub\\b.txt", Bytes("b")}}, "", Missing, true, "", {"sub/b.txt"}},
      {"read-only target folder",
       {{"a.txt", Bytes("a")}, {"sub\\b.txt", Bytes("b")}},
       "",
       ReadOnly,
       true,
       "",
       {"a.txt", "sub/b.txt"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    TempDir Dir;
    fs::create_directory(Dir / "work");
    const std::string Archive = Dir / "work/arc.lzh";
    if (C.Entries.empty()) {
      fs::create_directories(Dir / "src/sub");
      WriteFileBytes(Dir / "src/a.txt", CompressibleBytes(20000, 1));
      WriteFileBytes(Dir / "src/sub/b.txt", CompressibleBytes(20000, 2));
      CompressFiles(Archive, {Dir / "src/a.txt", Dir / "src/sub/b.txt"}, [&](TZarnel& Z) {
        Z.SetPassword("key");
        Z.SetCompressionMethod(colh5);
        Z.SetTargetPath(Dir / "src");
        Z.SetStorePath(true);
      });
      // The sources go before the snapshot is taken, so the scrambled contents are left only in
      // the archive.
      fs::remove_all(Dir / "src");
    } else {
      CraftArchive(Archive, C.Entries);
    }
    const std::string Out = Dir / "out";
    if (C.Out != Missing) fs::create_directory(Out);
    // Without write permission, making a file or folder in here would fail, so a verify that tried
    // it would not end with the empty message expected.
    if (C.Out == ReadOnly) fs::permissions(Out, fs::perms::owner_read | fs::perms::owner_exec);
    // Taken once the archive and the target folder are ready, so that a difference can come only
    // from what follows.
    const auto Before = test::DiskState(Dir.Path());

    TZarnel Z;
    Z.SetArchiveName(Archive);
    Z.SetTargetPath(Out);
    Z.SetMakeDirectories(C.MakeDirectories);
    Z.SetCheckSpaceBeforeExpand(true);
    Z.SetPassword(C.Password);
    Z.SetVerifyWithoutFiles(true);
    std::vector<std::string> Events;
    Z.OnCheckFile = [&](const std::string& Name, std::string&, int32_t, TZarnelProcessMode) {
      Events.push_back("check " + Name);
    };
    Z.OnAfterProcessed = [&](const std::string& Name, const std::string&, int32_t, TZarnelProcessMode) {
      Events.push_back("done " + Name);
      EXPECT_TRUE(Z.VerifyMode());
    };
    EXPECT_EQ(MessageOf([&] { Z.Verify(); }), C.Message);

    std::vector<std::string> Expected;
    for (const std::string& T : C.Tested) Expected.push_back(Out + "/" + T);
    // The paths are those the entries would have below Out, though nothing is written there. In
    // the damaged case the CRC error at bad.txt ends the walk, so only a.txt is listed and c.txt
    // is not reached.
    EXPECT_EQ(Z.ProcessedFiles(), Expected);
    // Each tested entry was announced, then reported done.
    EXPECT_EQ(
        std::count_if(Events.begin(), Events.end(), [](const std::string& E) { return E.rfind("done ", 0) == 0; }),
        static_cast<long>(C.Tested.size()));
    EXPECT_EQ(test::DiskState(Dir.Path()), Before);
    // Write permission comes back only after the comparison, which has to see the folder as Verify
    // left it.
    if (C.Out == ReadOnly) fs::permissions(Out, fs::perms::owner_all);
  }
}

TEST(VerifyWithoutFiles, OffByDefaultAndExpandStillWritesWithIt) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("aaa")}});
  TZarnel Z;
  EXPECT_FALSE(Z.VerifyWithoutFiles());
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetTargetPath(Dir / "out");
  Z.SetMakeDirectories(true);
  Z.SetVerifyWithoutFiles(true);
  // The switch concerns Verify alone: although it is on, Expand must create the target folder and
  // write the file.
  Z.Expand();
  EXPECT_EQ(ReadFileBytes(Dir / "out/a.txt"), Bytes("aaa"));
}

TEST(VerifyWithoutFiles, CancellingEndsTheWalkQuietly) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"one.bin", RandomBytes(200000, 1)},
                                 {"two.bin", RandomBytes(200000, 2)},
                                 {"three.bin", RandomBytes(200000, 3)}});
  TZarnel Z;
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetTargetPath(Dir / "out");
  Z.SetVerifyWithoutFiles(true);
  // Percentage is passed by reference, and setting it to -1 asks for the end. Index 1 is two.bin,
  // so the stop falls inside the second entry, after one.bin is done.
  Z.OnShowProgress = [&](int32_t& Percentage) {
    if (Z.FileInformationIndex() == 1 && Percentage >= 50) Percentage = -1;
  };
  Z.Verify();
  // Verify has returned without an exception. The entry cut off midway does not count as
  // processed, and three.bin is not reached.
  EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/one.bin"});
  EXPECT_FALSE(fs::exists(Dir / "out"));
}

}  // namespace
}  // namespace zarnel::test
