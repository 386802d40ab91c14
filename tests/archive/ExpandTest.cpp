// The expand and verify operations on the real file system: selection, dates
// and attributes, safe extraction of entry names, safe mode, verification
// without traces, keywords, cancellation, the free-space check, file errors,
// and the peer archives compared with what lhasa extracts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/LhaFileStream.h"
#include "archive/OperationsTestSupport.h"
#include "archive/ZarnelInternals.h"
#include "platform/Paths.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// A component set up to expand Archive into Target.
struct TExpander {
  TZarnelInternals Z;
  // The target folder need not exist, because directory making is switched on. Tests that depend
  // on a missing folder switch it off again before running.
  TExpander(const std::string& Archive, const std::string& Target) {
    Z.SetArchiveName(Archive);
    Z.SetTargetPath(Target);
    Z.SetMakeDirectories(true);
  }
};

// Three stored entries of the given sizes, named one.bin, two.bin, three.bin.
void WriteThreeEntries(const std::string& Archive, size_t Size) {
  // The order matters to callers: the cancel and abort tests stop during or after an early entry
  // and expect one.bin to be the file that remains.
  CraftArchive(
      Archive,
      {{"one.bin", RandomBytes(Size, 1)}, {"two.bin", RandomBytes(Size, 2)}, {"three.bin", RandomBytes(Size, 3)}});
}

// Both slashes separate components, and leading separators and a drive prefix are dropped before
// the rest is joined to the target. "C:\autoexec.bat" loses "C:" and then "\", giving
// /data/out/autoexec.bat. Dots are special only as a component that is exactly "..", so "a..b",
// "..." and "c.." pass unchanged.
TEST(TargetOfEntry, KeepsEveryNameInsideTheTargetFolder) {
  TZarnelInternals Z;
  Z.SetTargetPath("/data/out");
  struct TCase {
    std::string Name;
    std::string Target;
  } Cases[] = {
      {"a.txt", "/data/out/a.txt"},
      {"dir\\sub\\a.txt", "/data/out/dir/sub/a.txt"},
      {"dir/sub/a.txt", "/data/out/dir/sub/a.txt"},
      {"\\tmp\\absolute_path.txt", "/data/out/tmp/absolute_path.txt"},
      {"/etc/passwd", "/data/out/etc/passwd"},
      {"\\\\server\\share\\x", "/data/out/server/share/x"},
      {"C:\\autoexec.bat", "/data/out/autoexec.bat"},
      {"c:relative.txt", "/data/out/relative.txt"},
      {"a..b\\...\\c..", "/data/out/a..b/.../c.."},
      {".hidden\\.\\x", "/data/out/.hidden/./x"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(Z.TargetOfEntry(C.Name), C.Target) << C.Name;
  }
}

// A ".." component is refused wherever it stands, even in "a/../b", which would stay inside the
// target, and also after a drive prefix. A name with an embedded NUL is refused the same way.
TEST(TargetOfEntry, RefusesNamesWithADotDotComponent) {
  TZarnelInternals Z;
  Z.SetTargetPath("/data/out");
  // The last name needs the constructor with a length; built from the bare literal it would end at
  // the NUL and become the harmless "a".
  const std::vector<std::string> Names = {
      "..\\evil1.txt", "foo\\..\\..\\evil2.txt", "a/../b", "..", "x\\..", "\\..\\up", "C:..\\x",
      "d:\\..\\x",     std::string("a\0b", 3)};
  for (const std::string& Name : Names) {
    try {
      Z.TargetOfEntry(Name);
      ADD_FAILURE() << Name << " was accepted";
    } catch (const EZarnelUnsafePath& E) {
      // The message carries the escaped name. A raw NUL would cut off the text read through
      // what().
      EXPECT_EQ(std::string(E.what()), "Unsafe path in archive: " + EscapeControlCharacters(Name));
    }
  }
}

// With the option on, a leading separator makes the path absolute and the target folder is
// ignored, and ".." is kept. Backslashes are still turned into slashes.
TEST(TargetOfEntry, AllowUnsafePathsRestoresTheLiteralNames) {
  TZarnelInternals Z;
  Z.SetTargetPath("/data/out");
  Z.SetAllowUnsafePaths(true);
  EXPECT_EQ(Z.TargetOfEntry("\\tmp\\x.txt"), "/tmp/x.txt");
  EXPECT_EQ(Z.TargetOfEntry("..\\x.txt"), "/data/out/../x.txt");
  EXPECT_EQ(Z.TargetOfEntry("sub\\x.txt"), "/data/out/sub/x.txt");
}

TEST(Expand, EmptyListExpandsEveryEntryAndStarDotStarOnlyThoseWithoutFolder) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"top.txt", Bytes("top")}, {"work\\in.txt", Bytes("inner")}});
  {
    TExpander E(Dir / "arc.lzh", Dir / "all");
    E.Z.Expand();
    // An empty list stays empty after the run, although two files were expanded; the results are
    // found in ProcessedFiles.
    EXPECT_TRUE(E.Z.FilesToProcess().empty());
    EXPECT_EQ(E.Z.ProcessedFiles(), (std::vector<std::string>{Dir / "all/top.txt", Dir / "all/work/in.txt"}));
    EXPECT_EQ(ReadFileBytes(Dir / "all/work/in.txt"), Bytes("inner"));
  }
  {
    TExpander E(Dir / "arc.lzh", Dir / "some");
    E.Z.SetFilesToProcess({"*.*"});
    E.Z.Expand();
    // A list that was given is replaced on success by the paths written, so the pattern "*.*" is
    // gone and a second run would need it set again.
    EXPECT_EQ(E.Z.FilesToProcess(), std::vector<std::string>{Dir / "some/top.txt"});
    EXPECT_EQ(PathsBelow(Dir / "some"), std::vector<std::string>{"top.txt"});
  }
}

// The component "a:b.txt" looks like a drive prefix, but a drive is recognised only at the start
// of the whole name, so the colon must survive. Safe mode is included because there the file first
// exists under a temporary name.
TEST(Expand, ColonInAnEntryNameIsAnOrdinaryCharacterOnDisk) {
  for (bool SafeMode : {false, true}) {
    TempDir Dir;
    CraftArchive(Dir / "arc.lzh", {{"dir\\a:b.txt", Bytes("colon")}});
    TExpander E(Dir / "arc.lzh", Dir / "out");
    E.Z.SetSafeMode(SafeMode);
    E.Z.Expand();
    EXPECT_EQ(PathsBelow(Dir / "out"), (std::vector<std::string>{"dir", "dir/a:b.txt"}));
  }
}

TEST(Expand, RestoresDateAndReadOnlyAttribute) {
  TempDir Dir;
  // In the MS-DOS format the high half 0x3C21 holds year 30 counted from 1980, month 1 and day 1;
  // the low half 0x6000 is 12 shifted left by 11, the hour.
  const int32_t Stamp = 0x3C21'6000;  // 2010-01-01 12:00:00
  // Attribute 0x21 has the read-only bit 0x01 set, while 0x20 and 0x00 do not. The last entry also
  // has date 0, meaning no date to restore.
  CraftArchive(Dir / "arc.lzh", {{"ro.txt", Bytes("read only"), "-lh0-", -1, -1, 0, 0x21, Stamp},
                                 {"rw.txt", Bytes("writable"), "-lh0-", -1, -1, 1, 0x20, Stamp},
                                 {"zero.txt", Bytes("no date"), "-lh0-", -1, -1, 0, 0x00, 0}});
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.Expand();
  EXPECT_EQ(FileAge(Dir / "out/ro.txt"), Stamp);
  EXPECT_EQ(FileAge(Dir / "out/rw.txt"), Stamp);
  EXPECT_FALSE(OwnerWritable(Dir / "out/ro.txt"));
  EXPECT_TRUE(OwnerWritable(Dir / "out/rw.txt"));
  EXPECT_TRUE(OwnerWritable(Dir / "out/zero.txt"));
  // A stored date of 0 keeps the time of the expansion.
  EXPECT_GT(FileAge(Dir / "out/zero.txt"), DateTimeToDos(std::time(nullptr) - 3600));
}

// Expand overrides VerifyMode for the length of the call and puts the owner's value back
// afterwards. Without the override this call would check the entry and write nothing.
TEST(Expand, ExpandWritesFilesEvenWhenTheOwnerSetVerifyMode) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("a")}});
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.SetVerifyMode(true);
  // Starts as true, so the check below also fails if the handler is not called.
  bool VerifyDuring = true;
  E.Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
    VerifyDuring = E.Z.VerifyMode();
  };
  E.Z.Expand();
  EXPECT_FALSE(VerifyDuring);
  EXPECT_TRUE(E.Z.VerifyMode());
  EXPECT_EQ(ReadFileBytes(Dir / "out/a.txt"), Bytes("a"));
}

TEST(Expand, DuplicateEntriesAreBothExpandedTheLaterLast) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"dup.txt", Bytes("first")}, {"dup.txt", Bytes("second")}});
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.Expand();
  // ProcessedFiles counts entries, not distinct files: the same path appears twice although one
  // file is left on disk.
  EXPECT_EQ(E.Z.ProcessedFiles().size(), 2u);
  EXPECT_EQ(ReadFileBytes(Dir / "out/dup.txt"), Bytes("second"));
}

TEST(Expand, CheckFileCanSkipRenameOrStop) {
  TempDir Dir;
  WriteThreeEntries(Dir / "arc.lzh", 100);
  TExpander E(Dir / "arc.lzh", Dir / "out");
  std::vector<std::string> After;
  // The handler steers the run through New: another path redirects the entry, an empty string
  // skips it, and "*" ends the walk. Name stays the name stored in the archive.
  E.Z.OnCheckFile = [&](const std::string& Name, std::string& New, int32_t, TZarnelProcessMode Mode) {
    EXPECT_EQ(Mode, cmLHAExpand);
    if (Name == "one.bin") New = Dir / "out/renamed.bin";
    if (Name == "two.bin") New.clear();
    if (Name == "three.bin") New = "*";
  };
  E.Z.OnAfterProcessed = [&](const std::string& Name, const std::string& New, int32_t, TZarnelProcessMode) {
    After.push_back(Name + " " + New);
  };
  // A list is set so that the test can see it rewritten. Stopping with "*" counts as a normal end,
  // so the list is replaced by the one path written.
  E.Z.SetFilesToProcess({"*.bin"});
  E.Z.Expand();
  EXPECT_EQ(After, std::vector<std::string>{"one.bin " + Dir / "out/renamed.bin"});
  EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"renamed.bin"});
  EXPECT_EQ(E.Z.FilesToProcess(), std::vector<std::string>{Dir / "out/renamed.bin"});
}

TEST(Expand, AbsoluteNamesLandUnderTheTarget) {
  TempDir Dir;
  // Precondition for the last check: a file already there would make its absence afterwards
  // meaningless.
  ASSERT_FALSE(FileExists("/tmp/absolute_path.txt"));
  TExpander E(FixturePath("regression/abspath.lzh"), Dir / "out");
  E.Z.Expand();
  EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/tmp/absolute_path.txt"});
  EXPECT_TRUE(FileExists(Dir / "out/tmp/absolute_path.txt"));
  EXPECT_FALSE(FileExists("/tmp/absolute_path.txt"));
}

TEST(Expand, DotDotNamesAreRefusedAndNothingIsWritten) {
  for (bool Verify : {false, true}) {
    TempDir Dir;
    fs::create_directory(Dir / "out");
    // The target lies one level below an existing folder, so an escaping "..\evil1.txt" would land
    // in out/ and show up in the listing. The listing also proves that out/inner was not made,
    // although directory making is on.
    TExpander E(FixturePath("regression/dotdot.lzh"), Dir / "out/inner");
    std::string Message = MessageOf([&] { Verify ? E.Z.Verify() : E.Z.Expand(); });
    EXPECT_EQ(Message, "Unsafe path in archive: ..\\evil1.txt");
    EXPECT_EQ(PathsBelow(Dir.Path()), std::vector<std::string>{"out"});
    EXPECT_TRUE(E.Z.ProcessedFiles().empty());
  }
}

TEST(Expand, UnsafeEntryEndsTheWalkAfterTheEntriesBeforeIt) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh",
               {{"good.txt", Bytes("good")}, {"..\\evil.txt", Bytes("evil")}, {"after.txt", Bytes("after")}});
  TExpander E(Dir / "arc.lzh", Dir / "out");
  // The second pattern is needed to select the unsafe entry, since "*.*" matches names without a
  // folder.
  E.Z.SetFilesToProcess({"*.*", "..\\*.*"});
  EXPECT_THROW(E.Z.Expand(), EZarnelUnsafePath);
  // Entries finished before the exception stay on disk and in ProcessedFiles, but the caller's
  // list keeps its patterns, unlike after a normal end.
  EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/good.txt"});
  EXPECT_EQ(E.Z.FilesToProcess(), (std::vector<std::string>{"*.*", "..\\*.*"}));
  EXPECT_EQ(PathsBelow(Dir.Path()), (std::vector<std::string>{"arc.lzh", "out", "out/good.txt"}));

  // An unsafe entry that is not selected does not stand in the way.
  TExpander Only(Dir / "arc.lzh", Dir / "out2");
  Only.Z.SetFilesToProcess({"after.txt"});
  Only.Z.Expand();
  EXPECT_EQ(ReadFileBytes(Dir / "out2/after.txt"), Bytes("after"));
}

// Safe mode expands into a temporary file and replaces the target only once the CRC matches, so
// "precious" survives. In normal mode the target is written directly, and the damaged data stays
// in it.
TEST(Expand, SafeModeKeepsAnExistingTargetWhenTheCrcFails) {
  for (bool SafeMode : {true, false}) {
    SCOPED_TRACE(SafeMode);
    TempDir Dir;
    CraftArchive(Dir / "arc.lzh", {{"t.txt", Bytes("damaged data"), "-lh0-", -1, 0x1234}});
    fs::create_directory(Dir / "out");
    WriteFileText(Dir / "out/t.txt", "precious");
    TExpander E(Dir / "arc.lzh", Dir / "out");
    E.Z.SetSafeMode(SafeMode);
    EXPECT_EQ(MessageOf([&] { E.Z.Expand(); }), "Bad CRC during expansion -- data may be invalid");
    EXPECT_EQ(ReadFileBytes(Dir / "out/t.txt"), SafeMode ? Bytes("precious") : Bytes("damaged data"));
    // No temporary file may remain after the failure.
    EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"t.txt"});
    EXPECT_TRUE(E.Z.ProcessedFiles().empty());
  }
}

TEST(Expand, SafeModeReplacesTheTargetWithTheCheckedFile) {
  TempDir Dir;
  // The read-only attribute 0x21 must end up on the final file without keeping the temporary file
  // from taking its place.
  CraftArchive(Dir / "arc.lzh", {{"t.txt", Bytes("fresh"), "-lh0-", -1, -1, 0, 0x21}});
  fs::create_directory(Dir / "out");
  WriteFileText(Dir / "out/t.txt", "stale");
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.SetSafeMode(true);
  E.Z.Expand();
  EXPECT_EQ(ReadFileBytes(Dir / "out/t.txt"), Bytes("fresh"));
  EXPECT_FALSE(OwnerWritable(Dir / "out/t.txt"));
  // No date is passed for this entry; this is the stamp CraftArchive then stores, 2010-01-01 at
  // midnight.
  EXPECT_EQ(FileAge(Dir / "out/t.txt"), 0x3C210000);
  EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"t.txt"});
}

TEST(Verify, LeavesNothingBehindAndDoesNotTouchExistingTargets) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("archived a")}, {"sub\\b.txt", Bytes("archived b")}});
  fs::create_directory(Dir / "out");
  WriteFileText(Dir / "out/a.txt", "existing");
  // A date of 2001-01-01, different from the one in the archive, so that restoring the entry's
  // date by mistake would be noticed.
  ASSERT_TRUE(FileSetDate(Dir / "out/a.txt", 0x2A210000));
  TExpander E(Dir / "arc.lzh", Dir / "out");
  // Must be off here, or Verify would create sub/ and the second entry would not be skipped.
  E.Z.SetMakeDirectories(false);
  bool VerifyDuring = false;
  E.Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
    VerifyDuring = E.Z.VerifyMode();
  };
  E.Z.Verify();
  EXPECT_TRUE(VerifyDuring);
  EXPECT_FALSE(E.Z.VerifyMode());
  // sub/ does not exist and is not made: its entry is skipped.
  EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/a.txt"});
  EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(ReadFileBytes(Dir / "out/a.txt"), Bytes("existing"));
  EXPECT_EQ(FileAge(Dir / "out/a.txt"), 0x2A210000);
  EXPECT_TRUE(OwnerWritable(Dir / "out/a.txt"));
}

// Verify is not free of side effects when directory making is on: the entry's folders are created
// and remain. ProcessedFiles then names a target path at which no file exists.
TEST(Verify, MakeDirectoriesCreatesTheFoldersButNoFiles) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"sub\\deep\\b.txt", Bytes("b")}});
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.Verify();
  EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/sub/deep/b.txt"});
  EXPECT_EQ(PathsBelow(Dir / "out"), (std::vector<std::string>{"sub", "sub/deep"}));
}

TEST(Verify, AskSaysVerifyArchiveIntegrity) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("a")}});
  TExpander E(Dir / "arc.lzh", Dir / "out");
  std::vector<std::string> Questions;
  E.Z.OnConfirm = [&](const std::string& Text, const std::string& Caption) {
    Questions.push_back(Caption + ": " + Text);
    return TMessageAnswer::mrYes;
  };
  // The handler is consulted only with Confirm switched on. The question uses the entry's stored
  // name and Verify's own wording.
  E.Z.SetConfirm(true);
  E.Z.Verify();
  EXPECT_EQ(Questions, std::vector<std::string>{"Please confirm: Verify archive integrity of a.txt?"});
}

TEST(Verify, TruncatedEntryFailsItsCrc) {
  TempDir Dir;
  TExpander E(FixturePath("regression/truncated.lzh"), Dir / "out");
  // Data that ends early is reported as a bad CRC and not as a read error.
  EXPECT_EQ(MessageOf([&] { E.Z.Verify(); }), "Bad CRC during expansion -- data may be invalid");
  EXPECT_TRUE(PathsBelow(Dir / "out").empty());
}

// Runs twelve combinations: two obstacles, three modes, raising or not. Even Verify, which leaves
// the target alone, treats a target it could not write as a file error.
TEST(Expand, ReadOnlyOrLockedTargetFailsOrIsSkipped) {
  enum TBlock { ReadOnly, Locked };
  for (TBlock Block : {ReadOnly, Locked}) {
    for (int Mode = 0; Mode < 3; ++Mode) {  // normal, safe mode, verify
      for (bool Raise : {false, true}) {
        SCOPED_TRACE(std::to_string(Block) + " mode " + std::to_string(Mode) + " raise " + std::to_string(Raise));
        TempDir Dir;
        CraftArchive(Dir / "arc.lzh", {{"t.txt", Bytes("new")}, {"u.txt", Bytes("other")}});
        fs::create_directory(Dir / "out");
        WriteFileText(Dir / "out/t.txt", "old");
        // Holds the exclusive lock from before the run until the reset below; it stays empty in
        // the read-only case.
        std::unique_ptr<TFileStream> Lock;
        if (Block == ReadOnly) ASSERT_TRUE(FileSetAttr(Dir / "out/t.txt", faReadOnly));
        else
          Lock = std::make_unique<TFileStream>(Dir / "out/t.txt", TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
        TExpander E(Dir / "arc.lzh", Dir / "out");
        E.Z.SetSafeMode(Mode == 1);
        E.Z.SetExceptionOnFileError(Raise);
        auto Run = [&] { Mode == 2 ? E.Z.Verify() : E.Z.Expand(); };
        if (Raise) {
          // The obstacle is on the first entry, so raising ends the walk before u.txt and nothing
          // counts as processed. Without raising, t.txt is skipped and the walk goes on.
          EXPECT_THROW(Run(), EStreamError);
          EXPECT_TRUE(E.Z.ProcessedFiles().empty());
        } else {
          Run();
          EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/u.txt"});
        }
        Lock.reset();
        EXPECT_EQ(ReadFileBytes(Dir / "out/t.txt"), Bytes("old"));
        auto Left = PathsBelow(Dir / "out");
        // Temporary files are made in the target folder with names starting with "LHA"; rfind with
        // position 0 tests just that prefix.
        EXPECT_TRUE(
            std::none_of(Left.begin(), Left.end(), [](const std::string& P) { return P.rfind("LHA", 0) == 0; }));
      }
    }
  }
}

TEST(Expand, TargetThatCannotBeCreatedRaisesCannotCreateFile) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"name", Bytes("data")}, {"next", Bytes("next")}});
  fs::create_directories(Dir / "out/name");  // a folder where the file would go
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.SetExceptionOnFileError(true);
  try {
    E.Z.Expand();
    ADD_FAILURE() << "no exception";
  } catch (const EFCreateError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Cannot create file " + Dir / "out/name");
  }
  // The same obstacle without raising: "name" is passed over and "next" is still expanded.
  E.Z.SetExceptionOnFileError(false);
  E.Z.Expand();
  EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/next"});
}

TEST(Expand, TemporaryFileThatCannotBeMadeCountsAsATargetThatCannotBeCreated) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"missing\\a.txt", Bytes("a")}, {"b.txt", Bytes("b")}});
  for (bool Raise : {false, true}) {
    TExpander E(Dir / "arc.lzh", Dir / "out");
    // With directory making off, out/missing does not exist, so safe mode cannot create its
    // temporary file there. The failure must be of the same class as for a target created
    // directly.
    E.Z.SetMakeDirectories(false);
    E.Z.SetSafeMode(true);
    E.Z.SetExceptionOnFileError(Raise);
    // The target folder itself has to be made by hand, since the component will not do it;
    // otherwise b.txt would fail as well.
    fs::create_directories(Dir / "out");
    if (Raise) {
      EXPECT_THROW(E.Z.Expand(), EFCreateError);
    } else {
      E.Z.Expand();
      EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/b.txt"});
    }
  }
}

TEST(Expand, LhaFileStreamLetsOthersReadWhileItWrites) {
  TempDir Dir;
  TLHAFileStream Out(Dir / "shared.bin", TFileMode::fmCreate);
  Out.Write("abc", 3);
  // The reader opens while Out is still open for writing, and the three bytes are already visible
  // to it. A second writer is refused at the same time.
  TFileStream Reader(Dir / "shared.bin", TFileMode::fmOpenRead, TShareMode::fmShareDenyWrite);
  char Buffer[3];
  EXPECT_EQ(Reader.Read(Buffer, 3), 3);
  EXPECT_THROW({ TFileStream Writer(Dir / "shared.bin", TFileMode::fmOpenReadWrite); }, EFOpenError);
}

TEST(Expand, PasswordRulesForScrambledEntries) {
  struct TCase {
    std::string Expand;
    std::string Message;  // empty: expands
  } Cases[] = {
      {"key", ""},
      {"", "File is encrypted -- password required"},
      {"wrong", "Invalid password -- cannot decrypt file"},
  };
  // Stored data and two different compression methods go through the same rules, so the password
  // check must not depend on the method.
  for (TZarnelMethod Method : {colh0, colh1, colh5}) {
    TempDir Dir;
    const auto Data = CompressibleBytes(30000, 5);
    WriteFileBytes(Dir / "s.txt", Data);
    CompressFiles(Dir / "arc.lzh", {Dir / "s.txt"}, [&](TZarnel& Z) {
      Z.SetPassword("key");
      Z.SetCompressionMethod(Method);
    });
    for (const auto& C : Cases) {
      for (bool SafeMode : {false, true}) {
        SCOPED_TRACE(std::to_string(Method) + " '" + C.Expand + "' safe " + std::to_string(SafeMode));
        fs::remove_all(Dir / "out");
        fs::create_directory(Dir / "out");
        // A file already stands at the target. Its name is in upper case because s.txt is stored
        // that way when compressed.
        WriteFileText(Dir / "out/S.TXT", "existing");
        TExpander E(Dir / "arc.lzh", Dir / "out");
        E.Z.SetPassword(C.Expand);
        E.Z.SetSafeMode(SafeMode);
        // MessageOf gives an empty string when nothing is raised, which is how the table marks
        // success.
        EXPECT_EQ(MessageOf([&] { E.Z.Expand(); }), C.Message);
        if (C.Message.empty()) {
          EXPECT_EQ(ReadFileBytes(Dir / "out/S.TXT"), Data);
        } else if (C.Expand.empty() || SafeMode) {
          // A missing password is noticed before the target is opened, so the old file survives in
          // both modes. For a wrong password that is promised only in safe mode, so the normal
          // mode is left unchecked.
          EXPECT_EQ(ReadFileBytes(Dir / "out/S.TXT"), Bytes("existing"));
        }
        EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"S.TXT"});
      }
    }
  }
}

TEST(Expand, UnknownMethodsAreRefusedBeforeAnythingIsCreated) {
  struct TCase {
    std::string Fixture;
    std::string Message;
  } Cases[] = {
      {"lha_unix114i/h1_lh6.lzh", "Unrecognized compression method: \"-lh6-\" in header"},
      {"regression/dir.lzh", "Unrecognized compression method: \"-lhd-\" in header"},
  };
  for (const auto& C : Cases) {
    TempDir Dir;
    TExpander E(FixturePath(C.Fixture), Dir / "out");
    EXPECT_EQ(MessageOf([&] { E.Z.Expand(); }), C.Message);
    // Not even the folder out exists, although directory making is on: the method is checked
    // before any folder is created.
    EXPECT_TRUE(PathsBelow(Dir.Path()).empty());
  }
}

TEST(Expand, ProgressCancelHalfwayThroughTheSecondEntryEndsQuietly) {
  for (int Mode = 0; Mode < 3; ++Mode) {  // normal, safe mode, verify
    SCOPED_TRACE(Mode);
    TempDir Dir;
    WriteThreeEntries(Dir / "arc.lzh", 40000);
    fs::create_directory(Dir / "out");
    TExpander E(Dir / "arc.lzh", Dir / "out");
    E.Z.SetSafeMode(Mode == 1);
    int Entry = 0;
    E.Z.OnShowProgress = [&](int32_t& Percent) {
      // A percentage of 0 marks the start of an entry, so Entry counts the entries begun.
      if (Percent == 0) ++Entry;
      // Writing -1 back through the reference cancels the run. The range leaves out 100, so the
      // cancel falls in the middle of the second entry.
      if (Entry == 2 && Percent >= 40 && Percent < 100) Percent = -1;
    };
    E.Z.SetFilesToProcess({"*.bin"});
    if (Mode == 2) E.Z.Verify();
    else E.Z.Expand();
    EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/one.bin"});
    // A cancel is a normal end: no exception is raised, and the list is rewritten to the files
    // finished so far.
    EXPECT_EQ(E.Z.FilesToProcess(), std::vector<std::string>{Dir / "out/one.bin"});
    // The partly written two.bin must be deleted in normal mode, and its temporary file in safe
    // mode. Verify leaves not even one.bin.
    EXPECT_EQ(PathsBelow(Dir / "out"), Mode == 2 ? std::vector<std::string>{} : std::vector<std::string>{"one.bin"});
  }
}

TEST(Expand, AbortRequestedDuringAnEntryTakesEffectAtTheNextOne) {
  TempDir Dir;
  WriteThreeEntries(Dir / "arc.lzh", 20000);
  fs::create_directory(Dir / "out");
  TExpander E(Dir / "arc.lzh", Dir / "out");
  // If the stale flag were not cleared, the run would stop before one.bin and the checks below
  // would fail.
  E.Z.AbortRequested = true;  // cleared when the call starts
  bool Requested = false;
  E.Z.OnShowProgress = [&](int32_t& Percent) {
    // Requests the abort once, strictly inside an entry. Unlike a percentage of -1, the flag lets
    // the current entry finish, so one.bin is kept and two.bin is not begun.
    if (Percent > 0 && Percent < 100 && !Requested) {
      E.Z.AbortRequested = true;
      Requested = true;
    }
  };
  E.Z.Expand();
  EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/one.bin"});
  EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"one.bin"});
}

TEST(Expand, NotEnoughDiskSpaceIsRefusedWithoutOutput) {
  TempDir Dir;
  // A stored entry that claims a petabyte.
  CraftArchive(Dir / "arc.lzh",
               {{"small.txt", Bytes("small")}, {"huge.bin", Bytes("tiny"), "-lh0-", int64_t{1} << 50}});
  for (int Mode = 0; Mode < 3; ++Mode) {
    SCOPED_TRACE(Mode);
    fs::remove_all(Dir / "out");
    TExpander E(Dir / "arc.lzh", Dir / "out");
    E.Z.SetCheckSpaceBeforeExpand(true);
    E.Z.SetSafeMode(Mode == 1);
    // Verify refuses the entry too, although it would leave no file. The check goes by the size in
    // the header, 2 to the power 50, and not by the four bytes actually stored.
    EXPECT_EQ(MessageOf([&] { Mode == 2 ? E.Z.Verify() : E.Z.Expand(); }),
              "Not enough disk space to expand " + Dir / "out/huge.bin");
    EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/small.txt"});
    EXPECT_EQ(PathsBelow(Dir / "out"), Mode == 2 ? std::vector<std::string>{} : std::vector<std::string>{"small.txt"});
  }
}

TEST(Expand, SpaceForFileCountsFreeSpacePlusTheFileReplaced) {
  TempDir Dir;
  TZarnelInternals Z;
  // With the check switched off the result is the largest int64_t, which no entry can exceed.
  EXPECT_EQ(Z.SpaceForFile(Dir / "x"), std::numeric_limits<int64_t>::max());
  Z.SetCheckSpaceBeforeExpand(true);
  const int64_t Free = Z.SpaceForFile(Dir / "x");
  EXPECT_GT(Free, 0);
  // A sparse file of a terabyte takes no room but counts in full.
  constexpr int64_t Tera = int64_t{1} << 40;
  {
    // The inner scope closes the stream before the space is measured.
    TFileStream Sparse(Dir / "x", TFileMode::fmCreate);
    Sparse.SetSize(Tera);
  }
  // x exists and would be replaced, so its size is added to the free space; y does not exist and
  // adds nothing.
  const int64_t WithFile = Z.SpaceForFile(Dir / "x");
  const int64_t Without = Z.SpaceForFile(Dir / "y");
  // The difference should be 2 to the power 40, about 1.1e12 bytes. The tolerance of 1e9 allows
  // for free space changing between the two calls.
  EXPECT_NEAR(static_cast<double>(WithFile - Without), static_cast<double>(Tera), 1e9);
}

// A free space that cannot be told (statvfs meets a link that leads to itself)
// refuses every entry as described; with ExtendedFormats on it sets no limit,
// and what then happens to the entry is the write's to report.
TEST(Expand, FreeSpaceThatCannotBeToldRefusesTheEntryOnlyWithoutExtendedFormats) {
  TempDir Dir;
  fs::create_symlink("loop", Dir / "loop");
  TZarnelInternals Z;
  Z.SetCheckSpaceBeforeExpand(true);
  // -1 is below any entry size, so even an empty entry would be refused.
  EXPECT_EQ(Z.SpaceForFile(Dir / "loop/x"), -1);
  Z.SetExtendedFormats(true);
  EXPECT_EQ(Z.SpaceForFile(Dir / "loop/x"), std::numeric_limits<int64_t>::max());
  // The option changes only the case where the space cannot be told; an ordinary folder still
  // yields a real limit.
  EXPECT_LT(Z.SpaceForFile(Dir / "x"), std::numeric_limits<int64_t>::max());

  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("a")}});
  for (const bool Extended : {false, true}) {
    SCOPED_TRACE(Extended);
    TExpander E(Dir / "arc.lzh", Dir / "out");
    E.Z.SetMakeDirectories(false);
    E.Z.SetSafeMode(false);
    E.Z.SetCheckSpaceBeforeExpand(true);
    // Needed for the extended case: otherwise the failed creation would be skipped and Message
    // would be empty.
    E.Z.SetExceptionOnFileError(true);
    E.Z.SetExtendedFormats(Extended);
    // Redirecting the target here brings the looping path to the space check, while the configured
    // target folder stays an ordinary one.
    E.Z.OnCheckFile = [&](const std::string&, std::string& Target, int32_t, TZarnelProcessMode) {
      Target = Dir / "loop/a.txt";
    };
    const std::string Message = MessageOf([&] { E.Z.Expand(); });
    // With no limit set, the entry gets past the space check and fails when its file is created.
    // Only the start of the message is compared.
    if (Extended) EXPECT_EQ(Message.rfind("Cannot create file " + Dir / "loop/a.txt", 0), 0u) << Message;
    else EXPECT_EQ(Message, "Not enough disk space to expand " + Dir / "loop/a.txt");
  }
}

TEST(ExpandFailure, ArchiveThatCannotBeOpenedChangesNothing) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("a")}});
  // The exclusive lock makes the archive exist yet refuse to open; the second component covers an
  // archive that does not exist.
  TFileStream Holder(Dir / "arc.lzh", TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
  TExpander E(Dir / "arc.lzh", Dir / "out");
  EXPECT_THROW(E.Z.Expand(), EFOpenError);
  TExpander Missing(Dir / "none.lzh", Dir / "out");
  EXPECT_THROW(Missing.Z.Expand(), EFOpenError);
  // The archive is opened before the target folder is made, so a failed open leaves no folder
  // behind.
  EXPECT_FALSE(fs::exists(Dir / "out"));
}

TEST(ExpandFailure, DamagedHeaderKeepsTheEntriesBeforeIt) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("first")}, {"b.txt", Bytes("second")}});
  auto Raw = ReadFileBytes(Dir / "arc.lzh");
  // The first entry takes 24 + 5 + 5 = 34 bytes, the fives being the lengths of "a.txt" and
  // "first", so the second header starts at 34 and its checksum is at 35. XOR with a nonzero value
  // is certain to change the byte.
  Raw[24 + 5 + 5 + 1] ^= 0x55;  // the second header's checksum byte
  WriteFileBytes(Dir / "arc.lzh", Raw);
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.SetFilesToProcess({"*.txt"});
  // The damage is met only when the walk reaches the second header, so a.txt is already finished
  // and stays. The pattern list is left as it was.
  EXPECT_THROW(E.Z.Expand(), EZarnelBadChecksum);
  EXPECT_EQ(E.Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/a.txt"});
  EXPECT_EQ(E.Z.FilesToProcess(), std::vector<std::string>{"*.txt"});
  EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"a.txt"});
}

TEST(ExpandFailure, InconsistentLh5TablesFailLikeABadCrc) {
  for (bool SafeMode : {false, true}) {
    SCOPED_TRACE(SafeMode);
    TempDir Dir;
    // The 64 bytes of 0xFF are declared as -lh5- data expanding to 1000 bytes, but do not describe
    // a usable decode table, so decoding fails before any CRC comparison.
    CraftArchive(Dir / "arc.lzh", {{"t.bin", std::vector<uint8_t>(64, 0xFF), "-lh5-", 1000}});
    fs::create_directory(Dir / "out");
    WriteFileText(Dir / "out/t.bin", "kept");
    TExpander E(Dir / "arc.lzh", Dir / "out");
    E.Z.SetSafeMode(SafeMode);
    EXPECT_THROW(E.Z.Expand(), ELZHBadDecodeTable);
    if (SafeMode) {
      // Checked for safe mode alone, since normal mode opens the target itself before decoding. In
      // both modes t.bin remains, with no temporary file beside it.
      EXPECT_EQ(ReadFileBytes(Dir / "out/t.bin"), Bytes("kept"));
    }
    EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"t.bin"});
  }
}

TEST(ExpandFailure, SafeModeTemporaryFileThatCannotReplaceTheTargetIsDeleted) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"name", Bytes("data")}});
  // The entry itself is sound, so expansion into the temporary file succeeds and the failure comes
  // at the final replacement.
  fs::create_directories(Dir / "out/name");  // a folder cannot be replaced by a file
  TExpander E(Dir / "arc.lzh", Dir / "out");
  E.Z.SetSafeMode(true);
  const std::string Message = MessageOf([&] { E.Z.Expand(); });
  // The temporary name varies after "LHA", so the comparison stops there. The / operator binds
  // tighter than +, so both paths are built before the strings are joined.
  const std::string Prefix = "Could not replace " + Dir / "out/name" + " with " + Dir / "out/LHA";
  EXPECT_EQ(Message.substr(0, Prefix.size()), Prefix);
  EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"name"});
}

TEST(Expand, StoredTovrinEntriesAreNotCrcChecked) {
  TempDir Dir;
  WriteFileBytes(Dir / "tov.lzh", builder::TovrinBytes("T.TXT", "tovrin data"));
  TExpander E(Dir / "tov.lzh", Dir / "out");
  E.Z.Expand();
  EXPECT_TRUE(E.Z.IsTovrinArchive());
  EXPECT_EQ(ReadFileBytes(Dir / "out/T.TXT"), Bytes("tovrin data"));
}

// ---------------------------------------------------------------------------
// The peer archives, expanded here and by lhasa.

std::string LowerPath(std::string S) {
  // The cast to unsigned char is required because tolower is undefined for negative values, which
  // a plain char can hold for bytes above 127.
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

TEST(ExpandPeerArchives, ExpandByteEqualToLhasaWithDateAndAttribute) {
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  // DosOnly: the headers carry nothing but the MS-DOS date and attribute, so
  // lhasa must restore the same ones. The others also carry Unix timestamps and
  // permissions, which lhasa applies and this component does not read.
  struct TFixture {
    const char* Path;
    bool DosOnly;
  } Fixtures[] = {
      {"lha213/lh0.lzh", true},           {"lha213/lh5.lzh", true},          {"lha213/lh5_long.lzh", true},
      {"lha213/subdir.lzh", true},        {"lha213/sfx.exe", true},          {"lharc113/lh0.lzh", true},
      {"lharc113/lh1.lzh", true},         {"lharc113/long.lzh", true},       {"lha_unix114i/h0_lh5.lzh", false},
      {"lha_unix114i/h1_lh5.lzh", false}, {"lengths/lh1-0.lzh", false},      {"regression/unixsep.lzh", true},
      {"regression/multiple.lzh", false}, {"regression/abspath.lzh", false},
  };
  for (const auto& F : Fixtures) {
    SCOPED_TRACE(F.Path);
    TempDir Dir;
    const std::string Archive = FixturePath(F.Path);
    const auto Entries = ListEntries(Archive);
    TExpander E(Archive, Dir / "ours");
    E.Z.Verify();
    EXPECT_EQ(E.Z.ProcessedFiles().size(), Entries.size());
    // Checked before Expand fills the same folder: Verify must have left no files in it.
    EXPECT_TRUE(Snapshot(Dir / "ours").empty());
    E.Z.Expand();
    ASSERT_EQ(RunCommand("lhasa xw=" + ShellQuote(Dir / "peer") + " " + ShellQuote(Archive) + " >/dev/null 2>&1"), 0);

    // lhasa shows MS-DOS names in lower case; the component keeps them as stored.
    std::map<std::string, std::string> OursByPeerName;
    std::map<std::string, std::vector<uint8_t>> Ours, Peer;
    for (auto& [Path, Data] : Snapshot(Dir / "ours")) {
      Ours[LowerPath(Path)] = Data;
      // Keeps the stored spelling for each lower-case key, since a case-sensitive file system
      // needs the real name to find the file again.
      OursByPeerName[LowerPath(Path)] = Path;
    }
    for (auto& [Path, Data] : Snapshot(Dir / "peer")) Peer[LowerPath(Path)] = Data;
    // Equal counts, together with finding each peer file among ours below, show that both sides
    // hold the same set of files.
    EXPECT_EQ(Ours.size(), Peer.size());
    for (auto& [Path, Data] : Snapshot(Dir / "peer")) {
      const std::string Key = LowerPath(Path);
      ASSERT_TRUE(Ours.count(Key)) << Path;
      EXPECT_TRUE(Ours[Key] == Data) << Path;
      if (F.DosOnly) {
        const std::string Mine = Dir / ("ours/" + OursByPeerName[Key]);
        const std::string Theirs = Dir / ("peer/" + Path);
        EXPECT_EQ(FileAge(Mine), FileAge(Theirs)) << Path;
        EXPECT_EQ(OwnerWritable(Mine), OwnerWritable(Theirs)) << Path;
      }
    }

    // Date and read-only attribute as the headers give them.
    ASSERT_EQ(Entries.size(), E.Z.ProcessedFiles().size());
    for (size_t I = 0; I < Entries.size(); ++I) {
      const std::string& Target = E.Z.ProcessedFiles()[I];
      // A stored date of 0 is not restored; such a file keeps the time of the expansion, so there
      // is nothing fixed to compare.
      if (Entries[I].Info.DateTime != 0) {
        EXPECT_EQ(FileAge(Target), Entries[I].Info.DateTime) << Target;
      }
      EXPECT_EQ(OwnerWritable(Target), (Entries[I].Info.Attributes & faReadOnly) == 0) << Target;
    }
  }
}

}  // namespace
}  // namespace zarnel::test
