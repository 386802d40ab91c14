// The zarnel tool against other writers and signals: two runs on one archive,
// an archive another program holds, a run killed while another waits, a killed
// append, an interrupted delete, and the messages of refused rewrites.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string Zarnel() {
  return test::BinDir() + "/zarnel";
}

// One zarnel process started in Dir, with standard output and error going to
// files and standard input from a pipe the test holds.
class TChild {
public:
  TChild(const std::string& Dir, const std::vector<std::string>& Args)
      : FOut(FScratch / "out"), FErr(FScratch / "err") {
    // In[0] becomes the child's standard input; In[1] stays with the test, which can keep a prompt
    // waiting for as long as it leaves that end open.
    int In[2];
    EXPECT_EQ(::pipe(In), 0);
    FPid = ::fork();
    // The child closes both pipe descriptors once In[0] is its standard input. With its own copy
    // of the write end open, it could never see the end of its input.
    if (FPid == 0) {
      ::dup2(In[0], 0);
      ::close(In[0]);
      ::close(In[1]);
      // Files instead of pipes: the child cannot block on a full pipe that nobody reads, and Err
      // can look at the text while the child is still running.
      const int Out = ::open(FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int Err = ::open(FErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(Out, 1);
      ::dup2(Err, 2);
      // _exit skips the exit handlers and buffers copied from the test process. The codes 120 (no
      // such folder) and 121 (exec failed) differ from the 0 and 1 the tests expect, so a failed
      // start is not taken for a result.
      if (::chdir(Dir.c_str()) != 0) ::_exit(120);
      std::vector<char*> Argv;
      std::string Program = Zarnel();
      Argv.push_back(Program.data());
      // execv wants pointers to non-const characters, hence the copy of Args. Copy and Program
      // must both live until the call, as Argv only points into them.
      std::vector<std::string> Copy = Args;
      for (std::string& A : Copy) Argv.push_back(A.data());
      Argv.push_back(nullptr);
      ::execv(Program.c_str(), Argv.data());
      ::_exit(121);
    }
    ::close(In[0]);
    FIn = In[1];
  }
  // Covers a test that leaves early through a failed ASSERT: the child is killed and reaped before
  // FScratch, which holds its output files, is destroyed. The check on FPid matters because kill
  // with -1 would signal every process the user may signal.
  ~TChild() {
    CloseInput();
    if (FPid > 0 && !FWaited) {
      ::kill(FPid, SIGKILL);
      Wait();
    }
  }
  // A copy would own the same process and pipe end, and both destructors would close and kill
  // them.
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;

  pid_t Pid() const { return FPid; }
  void CloseInput() {
    // May be called repeatedly: FIn is set to -1, so a later call cannot close an unrelated
    // descriptor that has been given the same number.
    if (FIn >= 0) ::close(FIn);
    FIn = -1;
  }
  // The wait status.
  int Wait() {
    // A process can be reaped only once. The status is kept, so that ExitCode, a second Wait and
    // the destructor can all ask for it.
    if (!FWaited) {
      ::waitpid(FPid, &FStatus, 0);
      FWaited = true;
    }
    return FStatus;
  }
  int ExitCode() {
    const int Status = Wait();
    // -1 means that the process did not exit by itself, for example because a signal ended it.
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }
  std::string Err() const { return Text(FErr); }
  // Waits (without a time limit: the process blocks there) until standard
  // error holds Text.
  bool WaitForErr(const std::string& Wanted) {
    // Must be called before Wait. Once the child has been reaped, waitpid no longer returns FPid,
    // and a text that never came would be waited for without end.
    for (;;) {
      if (Err().find(Wanted) != std::string::npos) return true;
      int Status = 0;
      if (::waitpid(FPid, &Status, WNOHANG) == FPid) {
        // The child has just been reaped here, so its status is recorded for Wait, which must not
        // call waitpid again.
        FStatus = Status;
        FWaited = true;
        // Looks once more, because the child may have written the text between the first look and
        // its end.
        return Err().find(Wanted) != std::string::npos;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

private:
  static std::string Text(const std::string& Path) {
    if (!fs::exists(Path)) return "";  // the child has not opened it yet
    std::vector<uint8_t> B = test::ReadFileBytes(Path);
    return std::string(B.begin(), B.end());
  }
  // Declared before FOut and FErr, since members are initialised in this order and both paths are
  // built from the folder.
  TempDir FScratch;
  std::string FOut;
  std::string FErr;
  pid_t FPid = -1;
  int FIn = -1;
  int FStatus = 0;
  bool FWaited = false;
};

int RunToEnd(const std::string& Dir, const std::vector<std::string>& Args, std::string* Err = nullptr) {
  TChild C(Dir, Args);
  // With the input closed at once, a command that asks something meets the end of its input and
  // does not wait for an answer.
  C.CloseInput();
  const int Code = C.ExitCode();
  if (Err) *Err = C.Err();
  return Code;
}

// The entry names the tool lists.
std::vector<std::string> Listed(const std::string& Dir, const std::string& Archive) {
  // Names come back in the order of the archive, which some callers check; those that cannot know
  // the order sort them first.
  std::string Json;
  const int Status = test::RunCommand(
      "cd " + test::ShellQuote(Dir) + " && " + test::ShellQuote(Zarnel()) + " l --json " + test::ShellQuote(Archive),
      &Json);
  EXPECT_EQ(Status, 0);
  std::vector<std::string> Names;
  // A failed run need not have printed valid JSON, and parse would throw on it.
  if (Status != 0) return Names;
  const nlohmann::json Doc = nlohmann::json::parse(Json);
  for (const auto& E : Doc["entries"]) Names.push_back(E["name"]);
  return Names;
}

std::vector<std::string> TemporaryFiles(const std::string& Dir) {
  std::vector<std::string> Out;
  for (const auto& E : fs::directory_iterator(Dir)) {
    const std::string Name = E.path().filename().string();
    // The rewrite of keep.lzh goes through keep.$$$, so this pattern finds the temporary archives,
    // whatever the archive's own extension was.
    if (Name.find(".$$$") != std::string::npos) Out.push_back(Name);
  }
  return Out;
}

// The size of the largest unnamed file the process Pid has open in Dir (the
// temporary archive it builds).
long long LargestUnnamedFile(const std::string& Dir, pid_t Pid) {
  long long Most = 0;
  for (const auto& F : test::UnnamedFilesOpenIn(Dir, Pid)) Most = std::max(Most, F.Size);
  return Most;
}

const std::string InUse = "Archive is in use by another program: ";

}  // namespace

TEST(ZarnelToolWriters, TwoWritersOnOneArchiveLoseNothing) {
  // Each round starts two runs at once; each either adds its file or says the
  // archive is in use, and what one added is never lost by the other.
  struct TCase {
    const char* What;
    bool Existing;
    std::vector<std::string> Options;
    std::string SecondArchive;  // empty: the same archive
  };
  const TCase Cases[] = {
      {"rebuild", true, {}, ""},
      {"new archive", false, {}, ""},
      {"append", true, {"--duplicates"}, ""},
      {"x.lzh and x.lha share x.$$$", true, {}, "x.lha"},
  };
  for (const TCase& C : Cases) {
    // Which run gets the archive first depends on timing, so each case is repeated to meet more
    // than one order of events.
    for (int Round = 0; Round < 8; ++Round) {
      SCOPED_TRACE(std::string(C.What) + ", round " + std::to_string(Round));
      TempDir Dir;
      test::WriteFileText(Dir / "old.txt", "old");
      test::WriteFileText(Dir / "one.txt", std::string(200000, 'a'));
      test::WriteFileText(Dir / "two.txt", std::string(200000, 'b'));
      const std::string First = "x.lzh";
      const std::string Second = C.SecondArchive.empty() ? First : C.SecondArchive;
      if (C.Existing) {
        ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", First, "old.txt"}), 0);
        if (Second != First) {
          ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", Second, "old.txt"}), 0);
        }
      }
      std::vector<std::string> A = {"a", "-q"}, B = {"a", "-q"};
      A.insert(A.end(), C.Options.begin(), C.Options.end());
      B.insert(B.end(), C.Options.begin(), C.Options.end());
      A.insert(A.end(), {First, "one.txt"});
      B.insert(B.end(), {Second, "two.txt"});
      // Both runs are started before either is waited for, so that they can overlap.
      TChild RunA(Dir.Path(), A);
      TChild RunB(Dir.Path(), B);
      RunA.CloseInput();
      RunB.CloseInput();
      const int CodeA = RunA.ExitCode();
      const int CodeB = RunB.ExitCode();
      for (auto [Code, Child, Archive] : {std::tuple{CodeA, &RunA, First}, std::tuple{CodeB, &RunB, Second}}) {
        // A run may fail for one reason only, the archive being in use. Any other message or exit
        // code is an error.
        if (Code != 0) {
          EXPECT_EQ(Code, 1);
          EXPECT_EQ(Child->Err(), "zarnel: " + InUse + Archive + "\n");
        }
      }
      // The expected entries follow from the exit codes. If the first run succeeds and the second
      // is turned away from an existing archive, x.lzh must hold old.txt and one.txt, and nothing
      // of two.txt.
      std::vector<std::string> Wanted1, Wanted2;
      if (C.Existing) Wanted1.push_back("old.txt");
      if (CodeA == 0) Wanted1.push_back("one.txt");
      if (Second == First) {
        if (CodeB == 0) Wanted1.push_back("two.txt");
      } else {
        if (C.Existing) Wanted2.push_back("old.txt");
        if (CodeB == 0) Wanted2.push_back("two.txt");
      }
      std::vector<std::string> Got1 = Listed(Dir.Path(), First);
      std::sort(Got1.begin(), Got1.end());
      std::sort(Wanted1.begin(), Wanted1.end());
      EXPECT_EQ(Got1, Wanted1);
      if (Second != First) {
        std::vector<std::string> Got2 = Listed(Dir.Path(), Second);
        std::sort(Got2.begin(), Got2.end());
        EXPECT_EQ(Got2, Wanted2);
        EXPECT_EQ(CodeA, 0);  // separate archives never wait for each other
        EXPECT_EQ(CodeB, 0);
      }
      // Being turned away is right only if the other run got the archive, so two refusals in one
      // round are a failure too.
      EXPECT_TRUE(CodeA == 0 || CodeB == 0);
      EXPECT_TRUE(TemporaryFiles(Dir.Path()).empty());
    }
  }
}

TEST(ZarnelToolWriters, AnArchiveAnotherProgramHoldsIsReportedAndLeftAsItWas) {
  TempDir Dir;
  test::WriteFileText(Dir / "old.txt", "old");
  test::WriteFileText(Dir / "new.txt", "new");
  ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "held.lzh", "old.txt"}), 0);
  const std::vector<uint8_t> Before = test::ReadFileBytes(Dir / "held.lzh");
  const int Fd = ::open((Dir / "held.lzh").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(Fd, LOCK_EX | LOCK_NB), 0);
  for (const std::vector<std::string>& Args :
       std::vector<std::vector<std::string>>{{"a", "-q", "held.lzh", "new.txt"},
                                             {"a", "-q", "--duplicates", "held.lzh", "new.txt"},
                                             {"d", "-q", "held.lzh", "old.txt"}}) {
    SCOPED_TRACE(Args[0] + " " + Args[2]);
    std::string Err;
    EXPECT_EQ(RunToEnd(Dir.Path(), Args, &Err), 1);
    EXPECT_EQ(Err, "zarnel: " + InUse + "held.lzh\n");
    EXPECT_EQ(test::ReadFileBytes(Dir / "held.lzh"), Before);
    EXPECT_TRUE(TemporaryFiles(Dir.Path()).empty());
  }
  ::close(Fd);
  EXPECT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "held.lzh", "new.txt"}), 0);
  EXPECT_EQ(Listed(Dir.Path(), "held.lzh"), (std::vector<std::string>{"old.txt", "new.txt"}));
}

TEST(ZarnelToolWriters, AWriterKilledWhileAnotherWaitsLosesNothing) {
  TempDir Dir;
  test::WriteFileText(Dir / "old.txt", "the old entry, which must survive");
  test::WriteFileText(Dir / "small.txt", "small");
  ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "keep.lzh", "old.txt"}), 0);
  const std::vector<uint8_t> Before = test::ReadFileBytes(Dir / "keep.lzh");
  test::WriteFileBytes(Dir / "big.bin", test::RandomBytes(1u << 20, 3));

  // The first writer stopped half-way through the file's blocks, its new
  // archive growing.
  test::TStoppedRun Big({"a", "-q", "keep.lzh", "big.bin"}, Dir.Path(), 150);
  ASSERT_TRUE(Big.Stopped()) << "the run ended before its 150th event";
  EXPECT_GT(LargestUnnamedFile(Dir.Path(), Big.Pid()), 256 << 10);
  // The second writer is turned away at once while the first holds the archive.
  std::string Err;
  EXPECT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "keep.lzh", "small.txt"}, &Err), 1);
  EXPECT_EQ(Err, "zarnel: " + InUse + "keep.lzh\n");
  ASSERT_TRUE(Big.Kill());
  EXPECT_EQ(test::ReadFileBytes(Dir / "keep.lzh"), Before);
  EXPECT_TRUE(TemporaryFiles(Dir.Path()).empty());

  EXPECT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "keep.lzh", "small.txt"}), 0);
  EXPECT_EQ(Listed(Dir.Path(), "keep.lzh"), (std::vector<std::string>{"old.txt", "small.txt"}));
}

TEST(ZarnelToolWriters, AKilledAppendLeavesTheOldEntriesListableAndALaterAppendReachable) {
  TempDir Dir;
  test::WriteFileText(Dir / "old.txt", "the old entry, which must survive");
  test::WriteFileText(Dir / "new.txt", "appended later");
  ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "dup.lzh", "old.txt"}), 0);
  const std::vector<uint8_t> Before = test::ReadFileBytes(Dir / "dup.lzh");
  test::WriteFileBytes(Dir / "big.bin", test::RandomBytes(1u << 20, 4));

  // Killed half-way through the file's blocks, part of its entry appended.
  {
    test::TStoppedRun Big({"a", "-q", "--duplicates", "dup.lzh", "big.bin"}, Dir.Path(), 150);
    ASSERT_TRUE(Big.Stopped()) << "the run ended before its 150th event";
    ASSERT_TRUE(Big.Kill());
  }
  const std::vector<uint8_t> After = test::ReadFileBytes(Dir / "dup.lzh");
  ASSERT_GT(After.size(), Before.size() + (256u << 10));
  // The old entries as they were; where the end marker was, the unfinished
  // entry's header begins with the same 0.
  EXPECT_TRUE(std::equal(Before.begin(), Before.end(), After.begin()));
  EXPECT_EQ(Listed(Dir.Path(), "dup.lzh"), (std::vector<std::string>{"old.txt"}));

  EXPECT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "--duplicates", "dup.lzh", "new.txt"}), 0);
  EXPECT_EQ(Listed(Dir.Path(), "dup.lzh"), (std::vector<std::string>{"old.txt", "new.txt"}));
  std::string Err;
  EXPECT_EQ(RunToEnd(Dir.Path(), {"t", "-q", "dup.lzh"}, &Err), 0) << Err;
}

TEST(ZarnelToolWriters, AnInterruptedDeleteEndsAtOnceAndLeavesTheArchiveAsItWas) {
  for (int Signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(Signal);
    TempDir Dir;
    for (const char* N : {"a.txt", "b.txt", "c.txt"}) test::WriteFileText(Dir / N, std::string(5000, N[0]));
    ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "del.lzh", "a.txt", "b.txt", "c.txt"}), 0);
    const std::vector<uint8_t> Before = test::ReadFileBytes(Dir / "del.lzh");
    // The confirmation holds the delete half-way, its temporary archive made.
    TChild Del(Dir.Path(), {"d", "--confirm", "del.lzh", "b.txt"});
    ASSERT_TRUE(Del.WaitForErr("[c]ancel: ")) << Del.Err();
    // Made without a name.
    EXPECT_EQ(test::UnnamedFilesOpenIn(Dir.Path(), Del.Pid()).size(), 1u);
    EXPECT_TRUE(TemporaryFiles(Dir.Path()).empty());
    ::kill(Del.Pid(), Signal);
    Del.CloseInput();  // were the signal ignored, the delete would now go on
    const int Status = Del.Wait();
    ASSERT_TRUE(WIFSIGNALED(Status)) << "exit code " << WEXITSTATUS(Status);
    EXPECT_EQ(WTERMSIG(Status), Signal);
    EXPECT_EQ(test::ReadFileBytes(Dir / "del.lzh"), Before);
    EXPECT_TRUE(TemporaryFiles(Dir.Path()).empty());
  }
}

TEST(ZarnelToolWriters, RefusedRewritesSayWhyAndLeaveNothingBehind) {
  TempDir Dir;
  test::WriteFileText(Dir / "one", "a file called one");
  test::WriteFileText(Dir / "new.txt", "new");
  ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "one.lzh", "new.txt"}), 0);
  // A file whose name the archive's matches is no reason to refuse.
  std::string Err;
  EXPECT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "one.lzh", "one"}, &Err), 0) << Err;
  // New entries follow the kept ones.
  EXPECT_EQ(Listed(Dir.Path(), "one.lzh"), (std::vector<std::string>{"new.txt", "one"}));
  // What a shell makes of "*": the archive itself among the files is passed
  // over (the component refuses to add an archive to itself), the rest added.
  EXPECT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "one.lzh", "new.txt", "one", "one.lzh"}, &Err), 0);
  EXPECT_EQ(Err, "zarnel: one.lzh is the archive itself, not added\n");
  EXPECT_EQ(Listed(Dir.Path(), "one.lzh"), (std::vector<std::string>{"new.txt", "one"}));
  const std::vector<uint8_t> Before = test::ReadFileBytes(Dir / "one.lzh");

  ASSERT_EQ(::chmod((Dir / "one.lzh").c_str(), 0444), 0);
  for (const std::vector<std::string>& Args :
       std::vector<std::vector<std::string>>{{"a", "-q", "one.lzh", "new.txt"}, {"d", "-q", "one.lzh", "one"}}) {
    SCOPED_TRACE(Args[0]);
    EXPECT_EQ(RunToEnd(Dir.Path(), Args, &Err), 1);
    // The new archive never had a name to show.
    EXPECT_EQ(Err, "zarnel: Could not replace one.lzh with the new archive. Permission denied\n");
    EXPECT_EQ(test::ReadFileBytes(Dir / "one.lzh"), Before);
    EXPECT_TRUE(TemporaryFiles(Dir.Path()).empty());
  }
}

// SIGKILL cannot be caught: at every moment the component reports (each entry
// begun, each block coded, each entry finished; the run stopped there, then
// killed), the archive is the old one or the complete new one, both pass
// zarnel's and lhasa's tests, and nothing of the killed run is left beside it
// (the temporary archive has no name until the moment it replaces the
// archive).
TEST(ZarnelToolWriters, KillsAtEveryEventLoseNothingAndLeaveNothingBeside) {
  TempDir Dir;
  test::WriteFileText(Dir / "old.txt", "the old entry, which must survive");
  std::vector<uint8_t> Mid = test::RandomBytes(64u << 10, 11);
  const std::string Text(256u << 10, 'x');
  Mid.insert(Mid.end(), Text.begin(), Text.end());
  test::WriteFileBytes(Dir / "mid.bin", Mid);
  std::vector<uint8_t> New = test::RandomBytes(64u << 10, 12);
  New.insert(New.end(), Text.begin(), Text.begin() + (64 << 10));
  test::WriteFileBytes(Dir / "new.bin", New);
  ASSERT_EQ(RunToEnd(Dir.Path(), {"a", "-q", "k.lzh", "old.txt", "mid.bin"}), 0);
  const std::vector<uint8_t> Before = test::ReadFileBytes(Dir / "k.lzh");
  const std::vector<std::string> Old = Listed(Dir.Path(), "k.lzh");
  const bool Lhasa = test::HaveTool("lhasa");

  struct TOp {
    std::vector<std::string> Args;
    std::vector<std::string> Done;  // the entries once the run has finished
  };
  const TOp Ops[] = {
      {{"a", "-q", "k.lzh", "new.bin"}, {}},
      {{"a", "-q", "--duplicates", "k.lzh", "new.bin"}, {}},
      {{"d", "-q", "k.lzh", "mid.bin"}, {}},
  };
  std::vector<TOp> Runs(std::begin(Ops), std::end(Ops));
  for (TOp& Op : Runs) {
    test::WriteFileBytes(Dir / "k.lzh", Before);
    ASSERT_EQ(RunToEnd(Dir.Path(), Op.Args), 0);
    Op.Done = Listed(Dir.Path(), "k.lzh");
  }
  const std::vector<std::string> Names = [&] {
    std::vector<std::string> N;
    for (const auto& E : fs::directory_iterator(Dir.Path())) N.push_back(E.path().filename());
    std::sort(N.begin(), N.end());
    return N;
  }();

  for (const TOp& Op : Runs) {
    long long Event = 1;
    for (;; ++Event) {
      SCOPED_TRACE(Op.Args[0] + (Op.Args.size() > 4 ? " --duplicates" : "") + ", killed at event " +
                   std::to_string(Event));
      test::WriteFileBytes(Dir / "k.lzh", Before);
      {
        test::TStoppedRun Run(Op.Args, Dir.Path(), Event);
        if (!Run.Stopped()) break;  // it has fewer events: every one is done
        ASSERT_TRUE(Run.Kill());
      }
      std::vector<std::string> Now;
      for (const auto& E : fs::directory_iterator(Dir.Path())) Now.push_back(E.path().filename());
      std::sort(Now.begin(), Now.end());
      EXPECT_EQ(Now, Names);
      const std::vector<std::string> Entries = Listed(Dir.Path(), "k.lzh");
      EXPECT_TRUE(Entries == Old || Entries == Op.Done) << ::testing::PrintToString(Entries);
      std::string Err;
      EXPECT_EQ(RunToEnd(Dir.Path(), {"t", "-q", "k.lzh"}, &Err), 0) << Err;
      if (Lhasa) {
        EXPECT_EQ(test::RunCommand("cd " + test::ShellQuote(Dir.Path()) + " && lhasa t k.lzh >/dev/null 2>&1"), 0);
      }
    }
    // An entry begun and finished at the least; an add also blocks between.
    EXPECT_GE(Event - 1, Op.Args[0] == "a" ? 3 : 2);
  }
}
