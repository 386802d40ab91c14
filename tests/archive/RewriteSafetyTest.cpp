// What rewriting an archive must never do, on the real file system: work on an
// archive another program holds locked, open or remove a file it did not create
// (a planted link, a leftover, another archive's temporary file), hand the new
// archive to another owner or mode, drop bytes it cannot read, leave an
// unreadable archive behind an unfinished append, drop a self-extractor's
// program, or add its own output to itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/UnnamedFiles.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using namespace test::builder;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using test::WriteFileText;
using ByteVector = std::vector<uint8_t>;
using Names = std::vector<std::string>;
namespace fs = std::filesystem;

const std::vector<TTestEntry> OldEntries = {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}};

// The operations a rewrite safety rule binds, on the archive Path; each adds or
// removes something, so that a run that worked is seen in the archive.
enum class TOp { Rebuild, Append, Delete };
const char* NameOf(TOp Op) {
  return Op == TOp::Rebuild ? "rebuild" : Op == TOp::Append ? "append" : "delete";
}

void RunOp(TOp Op, const std::string& Path, const std::string& NewFile,
           const std::function<void(TZarnel&)>& Setup = {}) {
  TZarnel Z;
  Z.SetArchiveName(Path);
  if (Setup) Setup(Z);
  if (Op == TOp::Delete) {
    Z.SetFilesToProcess({"B.TXT"});
    Z.Delete();
  } else {
    Z.SetAllowDuplicates(Op == TOp::Append);
    Z.SetFilesToProcess({NewFile});
    Z.Compress();
  }
}

Names Expected(TOp Op) {
  if (Op == TOp::Delete) return {"A.TXT"};
  if (Op == TOp::Append) return {"A.TXT", "B.TXT", "NEW.TXT"};
  return {"NEW.TXT", "A.TXT", "B.TXT"};
}

std::vector<std::string> FolderNames(const std::string& Folder) {
  std::vector<std::string> Out;
  for (const auto& E : fs::directory_iterator(Folder)) Out.push_back(E.path().filename().string());
  std::sort(Out.begin(), Out.end());
  return Out;
}

// An open descriptor with a flock lock, as another program holds it.
class THeldLock {
public:
  THeldLock(const std::string& Path, int Kind) : FFd(::open(Path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(FFd, 0);
    EXPECT_EQ(::flock(FFd, Kind | LOCK_NB), 0);
  }
  ~THeldLock() { ::close(FFd); }
  THeldLock(const THeldLock&) = delete;
  THeldLock& operator=(const THeldLock&) = delete;

private:
  int FFd;
};

class RewriteSafety : public ::testing::Test {
protected:
  void SetUp() override {
    WriteFileText(NewFile, "the new file");
    WriteArchive(Archive, OldEntries);
  }
  TempDir Tmp;
  const std::string Archive = Tmp / "arc.lzh";
  const std::string NewFile = Tmp / "new.txt";
};

// ---------------------------------------------------------------------------
// Another writer.

TEST_F(RewriteSafety, AnArchiveAnotherProgramHoldsIsRefusedAndLeftAsItWas) {
  for (TOp Op : {TOp::Rebuild, TOp::Append, TOp::Delete}) {
    for (int Kind : {LOCK_EX, LOCK_SH}) {
      SCOPED_TRACE(std::string(NameOf(Op)) + (Kind == LOCK_EX ? ", exclusive" : ", shared"));
      WriteArchive(Archive, OldEntries);
      const Names Before = FolderNames(Tmp.Path());
      {
        THeldLock Held(Archive, Kind);
        try {
          RunOp(Op, Archive, NewFile);
          ADD_FAILURE() << "the archive was written while another program held it";
        } catch (const EFOpenError& E) {
          EXPECT_EQ(std::string(E.what()), "Archive is in use by another program: " + Archive);
        }
        EXPECT_EQ(ReadFileBytes(Archive), ArchiveBytes(OldEntries));
        EXPECT_EQ(FolderNames(Tmp.Path()), Before);
      }
      // Once it is let go, the same run works.
      RunOp(Op, Archive, NewFile);
      EXPECT_EQ(EntryNames(Archive), Expected(Op));
    }
  }
}

TEST_F(RewriteSafety, TheLockProbeSaysWhetherAnotherProgramHoldsTheArchive) {
  // ArchiveInUse is what the tool and the window ask before they name a
  // refused scan; it must not take a missing file or a free one for held.
  EXPECT_FALSE(TZarnel::ArchiveInUse(Archive));
  EXPECT_FALSE(TZarnel::ArchiveInUse(""));
  EXPECT_FALSE(TZarnel::ArchiveInUse(Tmp / "missing.lzh"));
  EXPECT_FALSE(TZarnel::ArchiveInUse(Tmp.Path()));
  for (int Kind : {LOCK_EX, LOCK_SH}) {
    SCOPED_TRACE(Kind == LOCK_EX ? "exclusive" : "shared");
    {
      THeldLock Held(Archive, Kind);
      EXPECT_TRUE(TZarnel::ArchiveInUse(Archive));
    }
    EXPECT_FALSE(TZarnel::ArchiveInUse(Archive));
  }
  // The probe itself leaves the archive free for a writer.
  RunOp(TOp::Append, Archive, NewFile);
  EXPECT_EQ(EntryNames(Archive), Expected(TOp::Append));
}

TEST_F(RewriteSafety, TheArchiveStaysLockedUntilItIsReplaced) {
  // While the new file is coded and while the old entries are copied, another
  // program cannot lock the archive.
  for (TOp Op : {TOp::Rebuild, TOp::Append, TOp::Delete}) {
    SCOPED_TRACE(NameOf(Op));
    WriteArchive(Archive, OldEntries);
    int Checks = 0;
    auto Probe = [&] {
      const int Fd = ::open(Archive.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(Fd, 0);
      EXPECT_NE(::flock(Fd, LOCK_SH | LOCK_NB), 0);
      ::close(Fd);
      ++Checks;
    };
    RunOp(Op, Archive, NewFile, [&](TZarnel& Z) {
      Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) { Probe(); };
    });
    EXPECT_EQ(Checks, 1);
    EXPECT_EQ(EntryNames(Archive), Expected(Op));
  }
}

TEST_F(RewriteSafety, ANewArchiveIsLockedFromItsCreationAndNeverMadeThroughALink) {
  // The new archive is made only where no file is, and locked at once, so that
  // another writer that finds it waits for this one's entries.
  const std::string Fresh = Tmp / "fresh.lzh";
  TZarnel Z;
  Z.SetArchiveName(Fresh);
  Z.SetFilesToProcess({NewFile});
  Z.OnCheckFile = [&](const std::string&, std::string&, int32_t, TZarnelProcessMode) {
    // The new archive exists and is locked by the run.
    ASSERT_TRUE(FileExists(Fresh));
    const int Fd = ::open(Fresh.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_NE(::flock(Fd, LOCK_EX | LOCK_NB), 0);
    ::close(Fd);
  };
  Z.Compress();
  EXPECT_EQ(EntryNames(Fresh), Names{"NEW.TXT"});

  // A name that is a link leading nowhere is not followed to create a file.
  TempDir Elsewhere;
  const std::string Dangling = Tmp / "dangling.lzh";
  fs::create_symlink(Elsewhere / "target.lzh", Dangling);
  TZarnel Y;
  Y.SetArchiveName(Dangling);
  Y.SetFilesToProcess({NewFile});
  EXPECT_THROW(Y.Compress(), EFCreateError);
  EXPECT_TRUE(fs::is_symlink(Dangling));
  EXPECT_FALSE(PathExists(Elsewhere / "target.lzh"));
}

// ---------------------------------------------------------------------------
// The temporary name.

TEST_F(RewriteSafety, ATakenTemporaryNameIsLeftAloneAndTheArchiveComesOutTheSame) {
  TempDir Outside;
  const std::string Victim = Outside / "victim";
  TempDir Shared;  // a --temp-dir that others may write to as well
  ::chmod(Shared.Path().c_str(), 01777);
  enum TPlant { Link, OwnFile, EmptyFile, InSharedTempDir };
  // Unnamed temporary archives meet a taken name only when they are named;
  // named ones (file systems without unnamed files) when they are made.
  for (bool Unnamed : {true, false})
    for (TOp Op : {TOp::Rebuild, TOp::Delete}) {
      SetUnnamedFilesAllowed(Unnamed);
      // The archive a run makes when nothing is in the way.
      WriteArchive(Archive, OldEntries);
      RunOp(Op, Archive, NewFile);
      const ByteVector Clean = ReadFileBytes(Archive);
      for (TPlant Plant : {Link, OwnFile, EmptyFile, InSharedTempDir}) {
        if (Plant == InSharedTempDir && Op == TOp::Delete) continue;  // Delete builds beside the archive
        SCOPED_TRACE(std::string(NameOf(Op)) + ", plant " + std::to_string(Plant));
        WriteArchive(Archive, OldEntries);
        WriteFileText(Victim, "must stay as it is");
        const std::string Taken = Plant == InSharedTempDir ? Shared / "arc.$$$" : Tmp / "arc.$$$";
        if (Plant == Link) {
          fs::create_symlink(Victim, Taken);
        } else {
          WriteArchive(Taken, {{"INJECTED.TXT", "someone else's"}});
          ::chmod(Taken.c_str(), 0666);
          if (Plant == EmptyFile) WriteFileText(Taken, "");
        }
        const ByteVector TakenBefore = ReadFileBytes(Taken);
        const Names Before = FolderNames(Tmp.Path());

        RunOp(Op, Archive, NewFile, [&](TZarnel& Z) {
          if (Plant == InSharedTempDir) Z.SetTempArchivePath(Shared.Path());
        });
        EXPECT_EQ(ReadFileBytes(Archive), Clean);
        EXPECT_FALSE(fs::is_symlink(Archive));
        EXPECT_EQ(ReadFileBytes(Victim), Bytes("must stay as it is"));
        if (Plant == Link) {
          EXPECT_TRUE(fs::is_symlink(Taken));
        }
        EXPECT_EQ(ReadFileBytes(Taken), TakenBefore);
        EXPECT_EQ(FolderNames(Tmp.Path()), Before);  // nothing else left behind
        fs::remove(Taken);
      }
    }
  SetUnnamedFilesAllowed(true);
}

TEST_F(RewriteSafety, TheTemporaryArchiveIsPrivateAndTheNewArchiveGetsTheOldMode) {
  for (TOp Op : {TOp::Rebuild, TOp::Delete}) {
    for (mode_t Mode : {0640u, 0604u, 0600u}) {
      SCOPED_TRACE(std::string(NameOf(Op)) + " " + std::to_string(Mode));
      WriteArchive(Archive, OldEntries);
      ::chmod(Archive.c_str(), Mode);
      std::vector<mode_t> TempModes;
      RunOp(Op, Archive, NewFile, [&](TZarnel& Z) {
        Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
          for (const auto& File : test::UnnamedFilesOpenIn(Tmp.Path())) TempModes.push_back(File.Mode);
          // Nothing of it has a name meanwhile.
          for (const std::string& Name : FolderNames(Tmp.Path())) EXPECT_EQ(Name.find(".$$$"), std::string::npos);
        };
      });
      EXPECT_EQ(TempModes, std::vector<mode_t>{0600u});
      struct stat St;
      ASSERT_EQ(::stat(Archive.c_str(), &St), 0);
      EXPECT_EQ(St.st_mode & 07777, Mode);
      EXPECT_EQ(EntryNames(Archive), Expected(Op));
    }
  }
}

TEST_F(RewriteSafety, ARunAsRootKeepsTheArchivesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file away";
  const uid_t Nobody = 65534;
  const gid_t NoGroup = 65534;
  for (TOp Op : {TOp::Rebuild, TOp::Delete}) {
    SCOPED_TRACE(NameOf(Op));
    WriteArchive(Archive, OldEntries);
    ASSERT_EQ(::chown(Archive.c_str(), Nobody, NoGroup), 0);
    ASSERT_EQ(::chmod(Archive.c_str(), 0640), 0);
    RunOp(Op, Archive, NewFile);
    struct stat St;
    ASSERT_EQ(::stat(Archive.c_str(), &St), 0);
    EXPECT_EQ(St.st_uid, Nobody);
    EXPECT_EQ(St.st_gid, NoGroup);
    EXPECT_EQ(St.st_mode & 07777, 0640u);
    EXPECT_EQ(EntryNames(Archive), Expected(Op));
  }
}

TEST_F(RewriteSafety, ALinkedArchiveStaysALinkAndTheFileItLeadsToIsReplaced) {
  TempDir Elsewhere;
  const std::string Real = Elsewhere / "real.lzh";
  const std::string Link = Tmp / "link.lzh";
  fs::create_symlink(Real, Link);
  for (TOp Op : {TOp::Rebuild, TOp::Append, TOp::Delete}) {
    SCOPED_TRACE(NameOf(Op));
    WriteArchive(Real, OldEntries);
    RunOp(Op, Link, NewFile);
    EXPECT_TRUE(fs::is_symlink(Link));
    EXPECT_EQ(fs::read_symlink(Link), Real);
    EXPECT_EQ(EntryNames(Real), Expected(Op));
    EXPECT_EQ(FolderNames(Elsewhere.Path()), Names{"real.lzh"});
  }
}

// ---------------------------------------------------------------------------
// What follows the last entry.

TEST_F(RewriteSafety, RewritesRefuseBytesAfterTheLastEntryThatAreNotTheEndMarker) {
  const ByteVector Entries = ArchiveBytes(OldEntries, false);
  ByteVector ThirdHeaderCut = EntryBytes({"C.TXT", "charlie"});
  ThirdHeaderCut.resize(12);
  const std::string Unreadable = "Unreadable data after the last entry in archive";
  struct TCase {
    const char* Tail;
    ByteVector Bytes;
    std::string Refusal;  // empty: the rewrite goes ahead
  };
  const TCase Cases[] = {
      {"nothing (no end marker)", {}, ""},
      {"the end marker", {0}, ""},
      {"the end marker and zero padding", ByteVector(300, 0), ""},
      // The reader refuses a header that the file cuts short.
      {"a header cut short", ThirdHeaderCut, "Unexpected end of header in archive"},
      // Read as a header: its level byte is refused (which the compress
      // operation reports as a failed copy, the delete operation as it is).
      {"text", Bytes("trailing garbage that is no header"), "Unsupported header level in archive: 116"},
      {"the end marker, then more", {0, 0, 0, 'x', 0}, Unreadable},
  };
  for (TOp Op : {TOp::Rebuild, TOp::Delete}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(NameOf(Op)) + ", " + C.Tail);
      ByteVector Content = Entries;
      Content.insert(Content.end(), C.Bytes.begin(), C.Bytes.end());
      WriteFileBytes(Archive, Content);
      const Names Before = FolderNames(Tmp.Path());
      if (!C.Refusal.empty()) {
        try {
          RunOp(Op, Archive, NewFile);
          ADD_FAILURE() << "the rewrite dropped what it could not read";
        } catch (const EZarnelInvalidHeader& E) {
          EXPECT_EQ(std::string(E.what()), C.Refusal);
        } catch (const EZarnelInvalidHeaderLevel& E) {
          EXPECT_EQ(std::string(E.what()), C.Refusal);
          EXPECT_EQ(Op, TOp::Delete);
        } catch (const EZarnelInsufficientDiskSpace& E) {
          EXPECT_EQ(std::string(E.what()), "Disk full or write error during compression");
          EXPECT_EQ(C.Refusal, "Unsupported header level in archive: 116");
          EXPECT_NE(Op, TOp::Delete);
        }
        EXPECT_EQ(ReadFileBytes(Archive), Content);
        EXPECT_EQ(FolderNames(Tmp.Path()), Before);
      } else {
        RunOp(Op, Archive, NewFile);
        EXPECT_EQ(EntryNames(Archive), Expected(Op));
      }
    }
  }
}

TEST_F(RewriteSafety, AppendStartsBehindTheLastReadableEntryAndRefusesBytesNoReaderReaches) {
  const ByteVector Entries = ArchiveBytes(OldEntries, false);
  // What a killed append leaves: a header that begins with 0, part of its data.
  ByteVector Unfinished = EntryBytes({"HALF.TXT", "the data of an entry that was never finished"});
  Unfinished[0] = 0;
  Unfinished.resize(Unfinished.size() - 10);
  struct TCase {
    const char* Tail;
    ByteVector Bytes;
    bool Refused;
  };
  const TCase Cases[] = {
      {"the end marker and zero padding", ByteVector(40, 0), false},
      {"an unfinished append", Unfinished, false},
      {"one other byte", {7}, true},
      {"a header cut short", {30, 1, '-', 'l', 'h'}, true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Tail);
    ByteVector Content = Entries;
    Content.insert(Content.end(), C.Bytes.begin(), C.Bytes.end());
    WriteFileBytes(Archive, Content);
    if (C.Refused) {
      EXPECT_THROW(RunOp(TOp::Append, Archive, NewFile), EZarnelInvalidHeader);
      EXPECT_EQ(ReadFileBytes(Archive), Content);
      continue;
    }
    EXPECT_EQ(EntryNames(Archive), (Names{"A.TXT", "B.TXT"}));
    RunOp(TOp::Append, Archive, NewFile);
    EXPECT_EQ(EntryNames(Archive), Expected(TOp::Append));
    TZarnel Z;
    Z.SetArchiveName(Archive);
    EXPECT_NO_THROW(Z.Verify());
    EXPECT_EQ(Z.ProcessedFiles().size(), 3u);
  }
}

TEST_F(RewriteSafety, AnAppendInProgressLeavesTheOldEntriesReadable) {
  // What the archive holds at every progress report of an append, as a copy a
  // kill at that moment would leave.
  WriteFileBytes(NewFile, test::RandomBytes(1 << 20, 7));
  std::vector<ByteVector> Moments;
  RunOp(TOp::Append, Archive, NewFile, [&](TZarnel& Z) {
    Z.SetCompressionMethod(colh5);
    Z.OnShowProgress = [&](int32_t&) { Moments.push_back(ReadFileBytes(Archive)); };
  });
  ASSERT_FALSE(Moments.empty());
  const std::string Copy = Tmp / "moment.lzh";
  for (const ByteVector& Moment : Moments) {
    ASSERT_GT(Moment.size(), ArchiveBytes(OldEntries).size());
    WriteFileBytes(Copy, Moment);
    EXPECT_EQ(EntryNames(Copy), (Names{"A.TXT", "B.TXT"}));
  }
  // A later append goes where every reader finds it.
  WriteFileBytes(Copy, Moments.back());
  WriteFileText(Tmp / "later.txt", "later");
  RunOp(TOp::Append, Copy, Tmp / "later.txt");
  EXPECT_EQ(EntryNames(Copy), (Names{"A.TXT", "B.TXT", "LATER.TXT"}));
}

// ---------------------------------------------------------------------------
// Self-extractors and the self-add check.

TEST_F(RewriteSafety, ExtendedFormatsKeepsASelfExtractorsProgramInFront) {
  const std::string Exe = Tmp / "SFX.EXE";
  const ByteVector Stub = StubBytes(300);
  for (bool Extended : {true, false}) {
    for (TOp Op : {TOp::Rebuild, TOp::Delete}) {
      SCOPED_TRACE(std::string(NameOf(Op)) + (Extended ? ", extended" : ", strict"));
      ByteVector Content = Stub;
      const ByteVector Plain = ArchiveBytes(OldEntries);
      Content.insert(Content.end(), Plain.begin(), Plain.end());
      WriteFileBytes(Exe, Content);
      RunOp(Op, Exe, NewFile, [&](TZarnel& Z) { Z.SetExtendedFormats(Extended); });
      const ByteVector After = ReadFileBytes(Exe);
      const bool HasStub = After.size() > Stub.size() && std::equal(Stub.begin(), Stub.end(), After.begin());
      EXPECT_EQ(HasStub, Extended);
      // The extended writing puts new entries behind the kept ones, and keeps
      // the case of a level-0 name.
      const Names Order = Extended && Op == TOp::Rebuild ? Names{"A.TXT", "B.TXT", "new.txt"} : Expected(Op);
      EXPECT_EQ(EntryNames(Exe), Order);
    }
  }
}

TEST_F(RewriteSafety, SelfAddIsJudgedByTheFileNotByTheName) {
  const std::string One = Tmp / "one.lzh";
  WriteFileText(Tmp / "one", "a file called one");
  fs::create_symlink(One, Tmp / "alias");
  struct TCase {
    const char* What;
    std::string Item;
    bool AllowDuplicates;
    std::string Refused;  // the output named in the message; empty: added
  };
  const TCase Cases[] = {
      {"a file whose name the archive's matches", Tmp / "one", false, ""},
      {"the same, appending", Tmp / "one", true, ""},
      {"the archive by its name", One, false, One},
      {"the archive by its name, appending", One, true, One},
      {"the archive through a link", Tmp / "alias", false, One},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    WriteArchive(One, OldEntries);
    const Names Before = FolderNames(Tmp.Path());
    TZarnel Z;
    Z.SetArchiveName(One);
    Z.SetAllowDuplicates(C.AllowDuplicates);
    Z.SetFilesToProcess({C.Item});
    if (C.Refused.empty()) {
      Z.Compress();
      const Names Listed = EntryNames(One);
      EXPECT_EQ(std::count(Listed.begin(), Listed.end(), "ONE"), 1);
      EXPECT_EQ(Listed.size(), 3u);
    } else {
      try {
        Z.Compress();
        ADD_FAILURE() << "the archive went into itself";
      } catch (const EWriteError& E) {
        EXPECT_EQ(std::string(E.what()), "Cannot add " + C.Refused + " to itself!");
      }
      EXPECT_EQ(ReadFileBytes(One), ArchiveBytes(OldEntries));
      EXPECT_EQ(FolderNames(Tmp.Path()), Before);
    }
  }
}

}  // namespace
}  // namespace zarnel
