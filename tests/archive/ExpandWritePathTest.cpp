// How safe mode writes an entry: a file that did not exist is written in place
// under its own name and removed again when its entry fails; an existing file,
// or anything that takes the name between the look and the create (a file, a
// link), is replaced only by a complete, checked file through a temporary
// name; SyncFiles changes when data reaches the disk, not what is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"
#include "platform/FileSystem.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

bool IsLink(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode);
}

bool TemporaryFilesIn(const std::string& Folder) {
  for (const auto& P : PathsBelow(Folder))
    if (fs::path(P).filename().string().rfind("LHA", 0) == 0) return true;
  return false;
}

struct TScene {
  TempDir Dir;
  std::string Out = Dir / "out";
  std::string Victim = Dir / "victim";
  TScene() {
    fs::create_directories(Out);
    WriteFileText(Victim, "precious");
  }
  void Setup(TZarnel& Z, bool Sync = false) const {
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetTargetPath(Out);
    Z.SetMakeDirectories(true);
    Z.SetExceptionOnFileError(true);
    Z.SetSafeMode(true);
    Z.SetSyncFiles(Sync);
  }
};

const std::vector<uint8_t> Data = RandomBytes(300000, 29);

TEST(ExpandWritePath, NewFileIsWrittenUnderItsOwnNameWithoutATemporaryFile) {
  for (bool Sync : {false, true}) {
    SCOPED_TRACE(Sync ? "SyncFiles" : "default");
    TScene S;
    CraftArchive(S.Dir / "arc.lzh", {{"sub\\new.bin", Data, "-lh0-", -1, -1, 0, 0x21}, {"b.txt", Bytes("b")}});
    TZarnel Z;
    S.Setup(Z, Sync);
    std::vector<std::string> SeenWhileDecoding;
    Z.OnShowProgress = [&](int32_t&) {
      if (SeenWhileDecoding.empty()) SeenWhileDecoding = PathsBelow(S.Out);
    };
    Z.Expand();
    EXPECT_EQ(SeenWhileDecoding, (std::vector<std::string>{"sub", "sub/new.bin"}));
    EXPECT_EQ(ReadFileBytes(S.Out + "/sub/new.bin"), Data);
    EXPECT_FALSE(OwnerWritable(S.Out + "/sub/new.bin"));
    EXPECT_EQ(FileAge(S.Out + "/sub/new.bin"), 0x3C210000);
    EXPECT_EQ(ReadFileBytes(S.Out + "/b.txt"), Bytes("b"));
    EXPECT_FALSE(TemporaryFilesIn(S.Out));
  }
}

// What stands at the target's name when the entry's output is opened (put
// there by OnCheckFile, after any look the owner took), and whether the entry
// is damaged: nothing is ever written through a link, a file is replaced only
// by a checked one, and a failed new file leaves nothing.
TEST(ExpandWritePath, WhatTakesTheNameBeforeTheCreateIsReplacedOnlyByACheckedFile) {
  enum TPlant { Nothing, File, Link, DanglingLink };
  struct TCase {
    const char* Title;
    TPlant Plant;
    bool Damaged;
  } Cases[] = {
      {"new file, good", Nothing, false},           {"new file, bad CRC", Nothing, true},
      {"file planted, good", File, false},          {"file planted, bad CRC", File, true},
      {"link planted, good", Link, false},          {"link planted, bad CRC", Link, true},
      {"dangling link, good", DanglingLink, false}, {"dangling link, bad CRC", DanglingLink, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Title);
    TScene S;
    CraftArchive(S.Dir / "arc.lzh", {{"x.txt", Data, "-lh0-", -1, C.Damaged ? 0x1234 : -1}});
    const std::string Target = S.Out + "/x.txt";
    TZarnel Z;
    S.Setup(Z);
    Z.OnCheckFile = [&](const std::string&, std::string&, int32_t, TZarnelProcessMode) {
      if (C.Plant == File) WriteFileText(Target, "planted");
      if (C.Plant == Link) fs::create_symlink(S.Victim, Target);
      if (C.Plant == DanglingLink) fs::create_symlink(S.Dir / "nowhere", Target);
    };
    const std::string Message = MessageOf([&] { Z.Expand(); });
    EXPECT_EQ(ReadFileBytes(S.Victim), Bytes("precious"));
    EXPECT_FALSE(fs::exists(S.Dir / "nowhere"));
    EXPECT_FALSE(TemporaryFilesIn(S.Out));
    if (C.Damaged) {
      EXPECT_EQ(Message, "Bad CRC during expansion -- data may be invalid");
      if (C.Plant == Nothing) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(Target)));
      } else if (C.Plant == File) {
        EXPECT_EQ(ReadFileBytes(Target), Bytes("planted"));
      } else {
        EXPECT_TRUE(IsLink(Target));
      }
    } else {
      EXPECT_EQ(Message, "");
      EXPECT_FALSE(IsLink(Target));
      EXPECT_EQ(ReadFileBytes(Target), Data);
    }
  }
}

// A new file that fails is removed only while its name still holds it: what
// was put in its place during the entry stays.
TEST(ExpandWritePath, FailedNewFileRemovesNothingPutInItsPlace) {
  for (bool PutFile : {true, false}) {
    SCOPED_TRACE(PutFile ? "a file put in its place" : "a link put in its place");
    TScene S;
    CraftArchive(S.Dir / "arc.lzh", {{"x.txt", Data, "-lh0-", -1, 0x1234}});
    const std::string Target = S.Out + "/x.txt";
    TZarnel Z;
    S.Setup(Z);
    bool Swapped = false;
    Z.OnShowProgress = [&](int32_t&) {
      if (Swapped) return;
      Swapped = true;
      fs::rename(Target, S.Out + "/moved");
      if (PutFile) WriteFileText(Target, "someone else's");
      else fs::create_symlink(S.Victim, Target);
    };
    EXPECT_EQ(MessageOf([&] { Z.Expand(); }), "Bad CRC during expansion -- data may be invalid");
    ASSERT_TRUE(Swapped);
    if (PutFile) {
      EXPECT_EQ(ReadFileBytes(Target), Bytes("someone else's"));
    } else {
      EXPECT_TRUE(IsLink(Target));
    }
    EXPECT_EQ(ReadFileBytes(S.Victim), Bytes("precious"));
  }
}

TEST(ExpandWritePath, CancelledNewFileLeavesNothing) {
  TScene S;
  CraftArchive(S.Dir / "arc.lzh", {{"a.txt", Bytes("a")}, {"x.bin", Data}, {"c.txt", Bytes("c")}});
  TZarnel Z;
  S.Setup(Z);
  // Seen when x.bin's decoding starts, after its file was made.
  Z.OnAfterProcessed = [&](const std::string& Name, const std::string&, int32_t, TZarnelProcessMode) {
    if (Name == "a.txt") Z.AbortRequested = true;
  };
  Z.Expand();
  EXPECT_EQ(PathsBelow(S.Out), std::vector<std::string>{"a.txt"});
}

// The folders of one entry are kept open for the next, but only while their
// names still hold them: a folder moved away and made anew between two
// entries, or the target folder itself, receives the second entry; a link put
// there refuses it.
TEST(ExpandWritePath, FoldersChangedBetweenEntriesAreWalkedAgain) {
  enum TChange { NewFolder, NewTarget, Link };
  for (TChange Change : {NewFolder, NewTarget, Link}) {
    SCOPED_TRACE(Change == NewFolder ? "folder made anew" : Change == NewTarget ? "target made anew" : "link");
    TScene S;
    CraftArchive(S.Dir / "arc.lzh", {{"sub\\a.txt", Bytes("a")}, {"sub\\b.txt", Bytes("b")}});
    TZarnel Z;
    S.Setup(Z);
    int Calls = 0;
    Z.OnCheckFile = [&](const std::string&, std::string&, int32_t, TZarnelProcessMode) {
      if (++Calls != 2) return;  // before the second entry
      if (Change == NewTarget) {
        fs::rename(S.Out, S.Dir / "moved");
        fs::create_directories(S.Out + "/sub");
      } else {
        fs::rename(S.Out + "/sub", S.Out + "/moved");
        if (Change == NewFolder) fs::create_directories(S.Out + "/sub");
        else fs::create_symlink(S.Dir.Path(), S.Out + "/sub");
      }
    };
    const std::string Message = MessageOf([&] { Z.Expand(); });
    const std::string Moved = Change == NewTarget ? S.Dir / "moved/sub" : S.Out + "/moved";
    EXPECT_EQ(PathsBelow(Moved), std::vector<std::string>{"a.txt"});
    if (Change == Link) {
      EXPECT_EQ(Message, "Unsafe path in archive: sub\\b.txt");
      EXPECT_FALSE(fs::exists(S.Dir / "b.txt"));
    } else {
      EXPECT_EQ(Message, "");
      EXPECT_EQ(PathsBelow(S.Out + "/sub"), std::vector<std::string>{"b.txt"});
    }
  }
}

}  // namespace
}  // namespace zarnel::test
