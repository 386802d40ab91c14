// How the compress operation leaves the archive when something fails: a full
// disk (RLIMIT_FSIZE in a child process), sources that cannot be opened
// (RLIMIT_NOFILE), cancellation, names too long for a header, a read-only
// archive; and that large files stream through bounded memory (RLIMIT_AS).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// These codes travel as the exit status of the forked child, so they must stay distinct and small;
// a child killed by a signal reports 128 or more and cannot be mistaken for one of them.
// Expectations recorded inside the child would be lost with it, which is why bodies return a code
// for the parent to check.
constexpr int ChildExpected = 0;
constexpr int ChildNoException = 1;
constexpr int ChildOtherException = 2;
constexpr int ChildWrongMessage = 3;

// Runs Body in a forked child and returns its exit status. Body answers with
// one of the Child* codes.
int RunInChild(const std::function<int()>& Body) {
  // Text still buffered at the fork would exist in both processes and could be printed twice.
  fflush(nullptr);
  pid_t Pid = fork();
  if (Pid == 0) {
    int Code = ChildOtherException;
    try {
      Code = Body();
    } catch (...) {
      // An exception that left this block would unwind into the child's copy of the test runner,
      // and two processes would go on running tests.
      Code = ChildOtherException;
    }
    // Leaves without unwinding or exit handlers, so the child does not run the destructors of the
    // caller's locals, such as the TempDir the parent still examines.
    _exit(Code);
  }
  int Status = 0;
  waitpid(Pid, &Status, 0);
  // Death by a signal is folded into the same number: signal 9 gives 137, which fails a comparison
  // with ChildExpected.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

// Runs Action and tells whether it raised E with exactly Message.
template <class E>
int Expect(const std::function<void()>& Action, const std::string& Message) {
  try {
    Action();
  } catch (const E& Error) {
    // Classes derived from E land here as well. The text must match to the letter, so a failure
    // raised at another stage with its own wording is told apart.
    return Error.Message() == Message ? ChildExpected : ChildWrongMessage;
  } catch (...) {
    return ChildOtherException;
  }
  return ChildNoException;
}

// Lowers both the soft and the hard limit for the whole process, which an unprivileged process
// cannot undo, so call it only inside RunInChild.
void LimitFileSize(rlim_t Bytes) {
  signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of ending the process
  struct rlimit Limit = {Bytes, Bytes};
  setrlimit(RLIMIT_FSIZE, &Limit);
}

// The ways an archive can exist before a failing compression.
enum TBefore { NoArchive, Rebuilt, Appended };
const char* BeforeName(TBefore B) {
  return B == NoArchive ? "new" : B == Rebuilt ? "rebuilt" : "appended";
}

// One test directory with the archive in the state Before names. Call Configure on the object
// ahead of Compress, and ExpectRestored once Compress has failed; the latter compares against Old,
// the bytes saved at construction. For NoArchive, Old stays empty and is not looked at.
struct TSetup {
  TempDir Dir;
  std::vector<uint8_t> Old;
  TBefore Before;
  explicit TSetup(TBefore B) : Before(B) {
    WriteFileText(Dir / "old.txt", "an older entry");
    if (B != NoArchive) {
      CompressFiles(Dir / "arc.lzh", {Dir / "old.txt"});
      Old = ReadFileBytes(Dir / "arc.lzh");
    }
  }
  std::string Archive() const { return Dir / "arc.lzh"; }
  void Configure(TZarnel& Z) const {
    Z.SetArchiveName(Archive());
    // This switch selects the path under test: with duplicates allowed the new entries go into the
    // existing file, otherwise the archive is rebuilt as arc.$$$ and then replaces the old one.
    Z.SetAllowDuplicates(Before == Appended);
  }
  // The archive as the failure must leave it: gone, unchanged, or cut back
  // before its end marker.
  void ExpectRestored() const {
    switch (Before) {
      case NoArchive: EXPECT_FALSE(fs::exists(Archive())); break;
      case Rebuilt: EXPECT_EQ(ReadFileBytes(Archive()), Old); break;
      case Appended: {
        // The end marker is a single byte, so an archive of 60 bytes must come back as its first
        // 59. Old cannot be empty here, because the constructor filled it for this case.
        std::vector<uint8_t> Cut(Old.begin(), Old.end() - 1);
        EXPECT_EQ(ReadFileBytes(Archive()), Cut);
        break;
      }
    }
    EXPECT_FALSE(fs::exists(Dir / "arc.$$$"));
  }
};

TEST(CompressFailure, FullDiskRestoresTheArchive) {
  for (TBefore Before : {NoArchive, Rebuilt, Appended}) {
    SCOPED_TRACE(BeforeName(Before));
    TSetup S(Before);
    WriteFileText(S.Dir / "first.txt", "fits easily");
    // Random data hardly shrinks, so the coded entry far exceeds the limit of 65536 bytes. The
    // small file goes first, so a finished entry has to be undone too.
    WriteFileBytes(S.Dir / "big.bin", RandomBytes(200000, 4));
    int Code = RunInChild([&] {
      LimitFileSize(64 * 1024);
      return Expect<EZarnelInsufficientDiskSpace>(
          [&] {
            TZarnel Z;
            S.Configure(Z);
            Z.SetCompressionMethod(colh5);
            Z.SetFilesToProcess({S.Dir / "first.txt", S.Dir / "big.bin"});
            Z.Compress();
          },
          "Disk protected or full during compression");
    });
    EXPECT_EQ(Code, ChildExpected);
    S.ExpectRestored();
  }
}

TEST(CompressFailure, FullDiskWhileCopyingOldEntriesKeepsTheOldArchive) {
  TempDir Dir;
  WriteFileBytes(Dir / "bulky.bin", RandomBytes(200000, 5));
  // Made in the parent, where no limit applies. In the child the new file needs only a few bytes,
  // so it is carrying over the bulky entry that hits the limit.
  CompressFiles(Dir / "arc.lzh", {Dir / "bulky.bin"});
  const auto Old = ReadFileBytes(Dir / "arc.lzh");
  WriteFileText(Dir / "new.txt", "small");
  int Code = RunInChild([&] {
    LimitFileSize(64 * 1024);
    return Expect<EZarnelInsufficientDiskSpace>([&] { CompressFiles(Dir / "arc.lzh", {Dir / "new.txt"}); },
                                                "Disk full or write error during compression");
  });
  EXPECT_EQ(Code, ChildExpected);
  EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), Old);
  EXPECT_FALSE(fs::exists(Dir / "arc.$$$"));
}

// The lowest free descriptor: with the limit just above it, one more file can
// be opened (the archive) and the next one (the source) cannot.
int LowestFreeDescriptor() {
  // POSIX hands out the lowest unused number, so after the close the next open gets this same one.
  int Fd = ::open("/dev/null", O_RDONLY);
  ::close(Fd);
  return Fd;
}

TEST(CompressFailure, SourceThatCannotBeOpenedFailsOrIsDropped) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' type checks open files of their own and fail without descriptors.
  GTEST_SKIP() << "descriptor starvation is not testable under the sanitizers";
#endif
  for (bool Raise : {true, false}) {
    SCOPED_TRACE(Raise);
    TempDir Dir;
    WriteFileText(Dir / "a.txt", "a");
    int Code = RunInChild([&] {
      TZarnel Z;
      // The limit is one more than the highest number allowed. If 3 is the lowest free descriptor,
      // the limit becomes 4: the archive takes 3 and the source would need 4. Both calls give the
      // same number because each closes what it opened.
      struct rlimit Limit = {static_cast<rlim_t>(LowestFreeDescriptor() + 1),
                             static_cast<rlim_t>(LowestFreeDescriptor() + 1)};
      setrlimit(RLIMIT_NOFILE, &Limit);
      Z.SetArchiveName(Dir / "arc.lzh");
      Z.SetExceptionOnFileError(Raise);
      Z.SetFilesToProcess({Dir / "a.txt"});
      try {
        Z.Compress();
      } catch (const EFOpenError&) {
        return Raise ? ChildExpected : ChildOtherException;
      }
      // Without the exception the unreadable source must have vanished from both lists. When Raise
      // is set, arriving here at all is a failure.
      return !Raise && Z.FilesToProcess().empty() && Z.ProcessedFiles().empty() ? ChildExpected : ChildNoException;
    });
    EXPECT_EQ(Code, ChildExpected);
    if (Raise) {
      EXPECT_FALSE(fs::exists(Dir / "arc.lzh"));
    } else {
      // With its only source dropped, the archive consists of nothing but the zero end marker.
      EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), std::vector<uint8_t>{0});
    }
  }
}

TEST(CompressFailure, CancellationRestoresTheArchive) {
  enum TCancel { AtOpeningReport, AtSecondFile };
  for (TCancel How : {AtOpeningReport, AtSecondFile}) {
    for (TBefore Before : {NoArchive, Rebuilt, Appended}) {
      SCOPED_TRACE(std::string(BeforeName(Before)) + (How == AtOpeningReport ? " progress" : " abort"));
      TSetup S(Before);
      WriteFileBytes(S.Dir / "one.txt", CompressibleBytes(30000));
      WriteFileBytes(S.Dir / "two.txt", CompressibleBytes(30000, 2));
      TZarnel Z;
      S.Configure(Z);
      if (How == AtOpeningReport)
        Z.OnShowProgress = [](int32_t& Percent) {
          // The percentage is passed by reference, and writing a negative value back asks for
          // cancellation. Reacting at 0 stops the run before a file is finished.
          if (Percent == 0) Percent = -1;
        };
      else
        Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
          Z.AbortRequested = true;
        };
      // If this stale request survived into the call, the abort variant would stop too early and
      // list no processed file instead of one.
      Z.AbortRequested = true;  // cleared when the call starts
      Z.SetFilesToProcess({S.Dir / "one.txt", S.Dir / "two.txt"});
      EXPECT_EQ(MessageOf([&] { Z.Compress(); }), "Operation cancelled");
      S.ExpectRestored();
      // The first file stays listed in the abort variant although its entry has been taken out of
      // the archive again.
      EXPECT_EQ(Z.ProcessedFiles().size(), How == AtOpeningReport ? 0u : 1u);
    }
  }
}

TEST(CompressFailure, NameTooLongForTheHeaderIsRefusedAndTheArchiveRestored) {
  struct TCase {
    TZarnelArchiveType Type;
    // Length counts the whole file name with its extension and is the first one refused. For 234
    // the name is 230 letters plus ".txt"; the fitting name below has 229 letters, 233 characters
    // in all.
    size_t Length;
  } Cases[] = {{caLHARC, 234}, {caLHA, 231}};
  for (const auto& C : Cases) {
    for (TBefore Before : {NoArchive, Rebuilt, Appended}) {
      SCOPED_TRACE(std::string(BeforeName(Before)) + " level " + std::to_string(C.Type));
      TSetup S(Before);
      const std::string Long = S.Dir / (std::string(C.Length - 4, 'n') + ".txt");
      WriteFileText(S.Dir / "fine.txt", "fine");
      WriteFileText(Long, "too long a name");
      TZarnel Z;
      S.Configure(Z);
      Z.SetArchiveType(C.Type);
      Z.SetFilesToProcess({S.Dir / "fine.txt", Long});
      EXPECT_THROW(Z.Compress(), EZarnelInvalidHeader);
      S.ExpectRestored();
    }
    // One character less fits.
    TempDir Dir;
    const std::string Fits = Dir / (std::string(C.Length - 5, 'n') + ".txt");
    WriteFileText(Fits, "fits");
    CompressFiles(Dir / "arc.lzh", {Fits}, [&](TZarnel& Z) { Z.SetArchiveType(C.Type); });
    // Must stop the test on failure, since the next line indexes the first name.
    ASSERT_EQ(EntryNames(Dir / "arc.lzh").size(), 1u);
    EXPECT_EQ(EntryNames(Dir / "arc.lzh")[0].size(), C.Length - 1);
  }
}

TEST(CompressFailure, ReadOnlyArchiveIsLeftAsItWas) {
  for (bool Allow : {false, true}) {
    SCOPED_TRACE(Allow);
    TempDir Dir;
    WriteFileText(Dir / "old.txt", "old");
    WriteFileText(Dir / "new.txt", "new");
    CompressFiles(Dir / "arc.lzh", {Dir / "old.txt"});
    const auto Old = ReadFileBytes(Dir / "arc.lzh");
    ASSERT_TRUE(FileSetAttr(Dir / "arc.lzh", faReadOnly));
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetAllowDuplicates(Allow);
    Z.SetFilesToProcess({Dir / "new.txt"});
    // Appending has to open the archive itself for writing and fails there. A rebuild only reads
    // it, so the refusal comes at the final replacement, when arc.$$$ already exists.
    if (Allow) {
      EXPECT_THROW(Z.Compress(), EFOpenError);
    } else {
      EXPECT_EQ(MessageOf([&] { Z.Compress(); }),
                "Could not replace " + Dir / "arc.lzh" + " with " + Dir / "arc.$$$" + ". Permission denied");
      // What the run made goes with it.
      EXPECT_FALSE(fs::exists(Dir / "arc.$$$"));
    }
    EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), Old);
  }
}

TEST(CompressFailure, ArchiveInAMissingFolderNeedsMakeDirectories) {
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "a");
  EXPECT_THROW(CompressFiles(Dir / "no/such/arc.lzh", {Dir / "a.txt"}), EFCreateError);
  // The failed attempt must not leave part of the folder path behind.
  EXPECT_FALSE(fs::exists(Dir / "no"));
  CompressFiles(Dir / "no/such/arc.lzh", {Dir / "a.txt"}, [](TZarnel& Z) { Z.SetMakeDirectories(true); });
  EXPECT_EQ(EntryNames(Dir / "no/such/arc.lzh"), std::vector<std::string>{"A.TXT"});
}

TEST(CompressFailure, DamagedOldArchiveIsLeftAsItWas) {
  struct TCase {
    const char* What;
    std::string Message;
  } Cases[] = {
      {"bad checksum", "Disk full or write error during compression"},
      {"cut extension", "Unexpected end of extended header section in archive"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    CraftArchive(Dir / "arc.lzh", {{"first.txt", Bytes("first"), "-lh0-", -1, -1, 1}});
    auto Old = ReadFileBytes(Dir / "arc.lzh");
    // What is a plain character pointer, so it is wrapped in a string to compare the text and not
    // the addresses.
    if (std::string(C.What) == "bad checksum") {
      Old[1] ^= 0x55;
    } else {
      // Adds up to 34 bytes: 22 fixed ones, 9 for "first.txt", 2 for the CRC and 1 for the OS id.
      Old.resize(22 + 9 + 2 + 1);  // the OS id is there, the first extension size is not
    }
    WriteFileBytes(Dir / "arc.lzh", Old);
    WriteFileText(Dir / "new.txt", "new");
    EXPECT_EQ(MessageOf([&] { CompressFiles(Dir / "arc.lzh", {Dir / "new.txt"}); }), C.Message);
    EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), Old);
    EXPECT_FALSE(fs::exists(Dir / "arc.$$$"));
  }
}

TEST(CompressFailure, TovrinArchivesAreNeverAltered) {
  for (bool Allow : {true, false}) {
    SCOPED_TRACE(Allow);
    TempDir Dir;
    WriteFileBytes(Dir / "arc.lzh", builder::TovrinBytes("T.TXT", "tovrin data"));
    const auto Old = ReadFileBytes(Dir / "arc.lzh");
    WriteFileText(Dir / "new.txt", "new");
    bool Coded = false;
    EXPECT_EQ(MessageOf([&] {
                CompressFiles(Dir / "arc.lzh", {Dir / "new.txt"}, [&](TZarnel& Z) {
                  Z.SetAllowDuplicates(Allow);
                  // Fires once a new file has been coded, which shows how far the run got before
                  // the refusal.
                  Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
                    Coded = true;
                  };
                });
              }),
              "Cannot alter Tovrin archives!");
    // Appending is refused at once; a rebuild finds out after coding the new files.
    EXPECT_EQ(Coded, !Allow);
    EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), Old);
    EXPECT_FALSE(fs::exists(Dir / "arc.$$$"));
  }
}

// Virtual memory of this process in bytes.
size_t VirtualMemorySize() {
  // The first field of statm is the total program size, counted in pages.
  std::ifstream Statm("/proc/self/statm");
  size_t Pages = 0;
  Statm >> Pages;
  return Pages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces sanitizers through macros, Clang through __has_feature. That test sits in a nested
// #if because a compiler without __has_feature could not parse it in a joint condition.
constexpr bool Sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

TEST(LargeFiles, CompressAndExpandStreamThroughBoundedMemory) {
  if (Sanitized) GTEST_SKIP() << "the sanitizers reserve address space of their own";
  TempDir Dir;
  // 48 MiB is twice the 24 MiB of headroom granted below, so holding the whole file in memory at
  // once would exceed the limit.
  constexpr int64_t Size = 48 << 20;
  {
    TFileStream Big(Dir / "big.bin", TFileMode::fmCreate);
    Big.SetSize(Size);  // sparse: zeros that take no room in the source
  }
  int Code = RunInChild([&] {
    const size_t Headroom = 24u << 20;
    // Measured once: a second reading may be larger (reading it maps memory),
    // and a soft limit above the hard one is refused.
    const size_t Allowed = VirtualMemorySize() + Headroom;
    struct rlimit Limit = {Allowed, Allowed};
    // Without the limit the test would prove nothing, so a refusal counts as a failure. An
    // allocation failure later on surfaces as an exception, which RunInChild turns into
    // ChildOtherException.
    if (setrlimit(RLIMIT_AS, &Limit) != 0) return ChildOtherException;
    CompressFiles(Dir / "arc.lzh", {Dir / "big.bin"});
    TZarnel X;
    X.SetArchiveName(Dir / "arc.lzh");
    X.SetTargetPath(Dir / "out");
    X.SetMakeDirectories(true);
    X.Expand();
    // The entry was stored under an upper-case name, so the expanded file is BIG.BIN. Its size is
    // compared, not its content.
    return X.ProcessedFiles().size() == 1 && FileSize(Dir / "out/BIG.BIN") == Size ? ChildExpected : ChildNoException;
  });
  EXPECT_EQ(Code, ChildExpected);
}

}  // namespace
}  // namespace zarnel::test
