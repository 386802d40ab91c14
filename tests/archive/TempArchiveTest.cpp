// Where the temporary archive of a rebuild lives and who can reach it: it has
// no name while it is built, beside the archive or in TempArchivePath (copied
// beside the archive when that is another file system); where the file system
// makes no unnamed files, a TempArchivePath another user could write is
// refused; another user working in TempArchivePath meanwhile reaches nothing.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/OperationsTestSupport.h"
#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/UnnamedFiles.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

using builder::TTestEntry;
using builder::WriteArchive;
namespace fs = std::filesystem;

const std::vector<TTestEntry> OldEntries = {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}};
const std::vector<std::string> Rebuilt = {"NEW.TXT", "A.TXT", "B.TXT"};

// Named temporary files for the length of a test.
struct TWithoutUnnamedFiles {
  TWithoutUnnamedFiles() { SetUnnamedFilesAllowed(false); }
  ~TWithoutUnnamedFiles() { SetUnnamedFilesAllowed(true); }
};

struct TScene {
  TempDir Dir;
  TempDir Temps;
  std::string Archive = Dir / "arc.lzh";
  std::string NewFile = Dir / "new.txt";
  TScene() {
    WriteFileText(NewFile, "the new file");
    WriteArchive(Archive, OldEntries);
  }
  void Rebuild(const std::string& TempPath) const {
    TZarnel Z;
    Z.SetArchiveName(Archive);
    Z.SetTempArchivePath(TempPath);
    Z.SetFilesToProcess({NewFile});
    Z.Compress();
  }
};

uid_t SomeOtherUser() {
  const struct passwd* Nobody = ::getpwnam("nobody");
  return Nobody ? Nobody->pw_uid : 65534;
}

TEST(TempArchive, WithoutUnnamedFilesATempDirAnotherUserCanWriteIsRefused) {
  struct TCase {
    const char* Case;
    mode_t Mode;
    bool OtherOwner;  // needs root
    bool Refused;
  };
  const TCase Cases[] = {
      {"private", 0700, false, false},
      {"readable by all", 0755, false, false},
      {"writable by all, sticky", 01777, false, false},
      {"writable by all", 0777, false, true},
      {"writable by the group", 0770, false, true},
      {"owned by another user", 0755, true, true},
      {"owned by another user, sticky", 01777, true, false},
  };
  for (bool Unnamed : {true, false}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Case) + (Unnamed ? ", unnamed" : ", named"));
      if (C.OtherOwner && ::geteuid() != 0) continue;
      SetUnnamedFilesAllowed(Unnamed);
      TScene S;
      const std::string Temps = S.Temps / "t";
      fs::create_directory(Temps);
      ::chmod(Temps.c_str(), C.Mode);
      if (C.OtherOwner) {
        ASSERT_EQ(::chown(Temps.c_str(), SomeOtherUser(), static_cast<gid_t>(-1)), 0);
      }
      const auto Before = ReadFileBytes(S.Archive);
      const std::string Message = MessageOf([&] { S.Rebuild(Temps); });
      SetUnnamedFilesAllowed(true);
      if (C.Refused && !Unnamed) {
        EXPECT_EQ(Message, "Unsafe temporary folder: " + Temps + "/");
        EXPECT_EQ(ReadFileBytes(S.Archive), Before);
      } else {
        EXPECT_EQ(Message, "");
        EXPECT_EQ(EntryNames(S.Archive), Rebuilt);
      }
      EXPECT_TRUE(PathsBelow(Temps).empty());
      EXPECT_EQ(PathsBelow(S.Dir.Path()).size(), 2u);  // the archive and new.txt
    }
  }
}

TEST(TempArchive, ATempDirOnAnotherFileSystemIsCopiedBesideTheArchiveWithoutAName) {
  struct stat Here, Shm;
  TScene S;
  if (::stat(S.Dir.Path().c_str(), &Here) != 0 || ::stat("/dev/shm", &Shm) != 0 || Here.st_dev == Shm.st_dev)
    GTEST_SKIP() << "needs /dev/shm on another file system than the temporary folder";
  char Pattern[] = "/dev/shm/zarnel-temp-XXXXXX";
  ASSERT_NE(::mkdtemp(Pattern), nullptr);
  const std::string Temps = Pattern;
  ::chmod(S.Archive.c_str(), 0644);
  std::vector<size_t> SeenInTemps, SeenBeside;
  TZarnel Z;
  Z.SetArchiveName(S.Archive);
  Z.SetTempArchivePath(Temps);
  Z.SetFilesToProcess({S.NewFile});
  Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
    SeenInTemps.push_back(UnnamedFilesOpenIn(Temps).size());
    SeenBeside.push_back(PathsBelow(S.Dir.Path()).size());
  };
  Z.Compress();
  EXPECT_EQ(SeenInTemps, std::vector<size_t>{1u});
  EXPECT_EQ(SeenBeside, std::vector<size_t>{2u});
  EXPECT_EQ(EntryNames(S.Archive), Rebuilt);
  struct stat St;
  ASSERT_EQ(::stat(S.Archive.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0644u);
  EXPECT_TRUE(PathsBelow(Temps).empty());
  EXPECT_EQ(PathsBelow(S.Dir.Path()).size(), 2u);
  fs::remove_all(Temps);
}

// A user made for the test, removed with it.
class TOtherUser {
public:
  TOtherUser() {
    FName = "zarnel" + std::to_string(::getpid() % 100000);
    FMade = RunCommand("useradd -M -N -s /usr/sbin/nologin " + FName + " 2>/dev/null") == 0;
    const struct passwd* P = FMade ? ::getpwnam(FName.c_str()) : nullptr;
    if (P) FUid = P->pw_uid;
  }
  ~TOtherUser() {
    if (FMade) RunCommand("userdel " + FName + " 2>/dev/null");
  }
  bool Made() const { return FUid != static_cast<uid_t>(-1); }
  uid_t Uid() const { return FUid; }

private:
  std::string FName;
  bool FMade = false;
  uid_t FUid = static_cast<uid_t>(-1);
};

// Another user who owns TempArchivePath: while the rebuild runs, a process of
// theirs moves away every file it finds there and plants a link to a victim
// under its name. Nothing of the rebuild is ever there to take.
TEST(TempArchive, AnotherUserOwningTheTempDirCanNeitherTakeNorRedirectTheArchive) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a second user";
  TOtherUser Other;
  if (!Other.Made()) GTEST_SKIP() << "useradd failed";
  TScene S;
  const std::string Temps = S.Temps / "theirs";
  const std::string Victim = S.Temps / "victim";
  fs::create_directory(Temps);
  ASSERT_EQ(::chown(Temps.c_str(), Other.Uid(), static_cast<gid_t>(-1)), 0);
  ::chmod(S.Temps.Path().c_str(), 0755);
  WriteFileText(Victim, "must stay as it is");
  ::chmod(S.Archive.c_str(), 0600);
  WriteFileBytes(S.NewFile, RandomBytes(4u << 20, 7));  // long enough to be met at work

  const pid_t Thief = ::fork();
  ASSERT_GE(Thief, 0);
  if (Thief == 0) {
    if (::setuid(Other.Uid()) != 0) ::_exit(1);
    for (int Round = 0;; ++Round) {
      std::error_code Error;
      for (const auto& E : fs::directory_iterator(Temps, Error)) {
        const std::string Name = E.path().string();
        if (Name.find(".stolen") != std::string::npos || fs::is_symlink(E.path(), Error)) continue;
        fs::rename(Name, Name + ".stolen", Error);
        fs::create_symlink(Victim, Name, Error);
      }
    }
  }
  for (bool Unnamed : {true, false}) {
    SCOPED_TRACE(Unnamed ? "unnamed" : "named");
    SetUnnamedFilesAllowed(Unnamed);
    const auto Before = ReadFileBytes(S.Archive);
    const std::string Message = MessageOf([&] { S.Rebuild(Temps); });
    SetUnnamedFilesAllowed(true);
    if (Unnamed) {
      EXPECT_EQ(Message, "");
      EXPECT_EQ(EntryNames(S.Archive), Rebuilt);
    } else {
      // Named files there could be taken: the folder is refused.
      EXPECT_EQ(Message, "Unsafe temporary folder: " + Temps + "/");
      EXPECT_EQ(ReadFileBytes(S.Archive), Before);
    }
    EXPECT_FALSE(fs::is_symlink(S.Archive));
    struct stat St;
    ASSERT_EQ(::stat(S.Archive.c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, 0u);
    EXPECT_EQ(St.st_mode & 07777, 0600u);
    EXPECT_EQ(ReadFileBytes(Victim), Bytes("must stay as it is"));
    EXPECT_TRUE(PathsBelow(Temps).empty());
    WriteArchive(S.Archive, OldEntries);
  }
  ::kill(Thief, SIGKILL);
  ::waitpid(Thief, nullptr, 0);
}

}  // namespace
}  // namespace zarnel::test
