// `zarnel x` over existing files: asked on a terminal, replaced with -f, kept
// (reported, exit 1) without either; a replaced file is only ever replaced by a
// complete, checked one; MS-DOS upper-case names come out in lower case; an
// entry that fails is reported by name and the others are still extracted.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/OperationsTestSupport.h"
#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;
namespace fs = std::filesystem;

namespace {

// An archive of one.txt, two.txt and three.txt ("new one", ...) in Dir, and the
// same names on disk in Dir/out with the text "old".
std::string ArchiveOverOldFiles(const TempDir& Dir, const std::string& Env = "") {
  fs::create_directories(Dir / "in");
  fs::create_directories(Dir / "out");
  // Each file holds "new " plus its full name, so one.txt reads "new one.txt" in Dir/in and "old"
  // in Dir/out. The text alone tells a caller whether an entry replaced the file.
  for (const char* N : {"one.txt", "two.txt", "three.txt"}) {
    WriteFileText(Dir / ("in/" + std::string(N)), std::string("new ") + N);
    WriteFileText(Dir / ("out/" + std::string(N)), "old");
  }
  const std::string Archive = Dir / "a.lzh";
  // Run from Dir/in, so the entries carry bare names that land right on the old files when a test
  // extracts in Dir/out. Env reaches this run alone; a ZARNEL_PASSWORD in it makes the entries
  // encrypted.
  EXPECT_EQ(RunZarnel("a -q " + Q(Archive) + " one.txt two.txt three.txt", Dir / "in", "", Env).Status, 0);
  return Archive;
}

std::string Text(const std::string& Path) {
  auto B = ReadFileBytes(Path);
  return std::string(B.begin(), B.end());
}

}  // namespace

TEST(ZarnelExtract, WithoutATerminalExistingFilesAreKeptReportedAndExitOne) {
  for (const char* Command : {"x", "e"}) {
    SCOPED_TRACE(Command);
    TempDir Dir;
    const std::string Archive = ArchiveOverOldFiles(Dir);
    // With two.txt gone, one entry has nothing in its way. It must still come out between the two
    // kept files, although the run ends with 1.
    fs::remove(Dir / "out/two.txt");
    TRun X = RunZarnel(std::string(Command) + " -q " + Q(Archive), Dir / "out");
    EXPECT_EQ(X.Status, 1);
    // The whole of standard error is compared, so two.txt must not be mentioned and each kept file
    // is reported once.
    EXPECT_EQ(X.Err,
              "zarnel: one.txt exists, not replaced (-f replaces it)\n"
              "zarnel: three.txt exists, not replaced (-f replaces it)\n");
    EXPECT_EQ(Text(Dir / "out/one.txt"), "old");
    EXPECT_EQ(Text(Dir / "out/two.txt"), "new two.txt");
    EXPECT_EQ(Text(Dir / "out/three.txt"), "old");
  }
}

TEST(ZarnelExtract, ForceReplacesWithoutAsking) {
  for (const char* Flag : {"-f", "--force"}) {
    TempDir Dir;
    const std::string Archive = ArchiveOverOldFiles(Dir);
    TRun X = RunZarnel(std::string("x -q ") + Flag + " " + Q(Archive), Dir / "out");
    EXPECT_EQ(X.Status, 0) << X.Err;
    for (const char* N : {"one.txt", "two.txt", "three.txt"})
      EXPECT_EQ(Text(Dir / ("out/" + std::string(N))), std::string("new ") + N);
  }
}

TEST(ZarnelExtract, OnATerminalEachExistingFileIsAskedAbout) {
  const std::string Ask = "? [y]es, [n]o, [a]ll, [s]kip all: ";
  struct {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Steps;
    const char* One;
    const char* Two;
    const char* Three;
  } Cases[] = {
      {"yes, no, yes",
       {{"one.txt" + Ask, "y\r"}, {"two.txt" + Ask, "n\r"}, {"three.txt" + Ask, "y\r"}},
       "new",
       "old",
       "new"},
      {"no, then all", {{"one.txt" + Ask, "n\r"}, {"two.txt" + Ask, "a\r"}}, "old", "new", "new"},
      {"skip all", {{"one.txt" + Ask, "s\r"}}, "old", "old", "old"},
      {"a wrong answer asks again",
       {{"one.txt" + Ask, "q\r"}, {Ask, "y\r"}, {"two.txt" + Ask, "s\r"}},
       "new",
       "old",
       "old"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TempDir Dir;
    const std::string Archive = ArchiveOverOldFiles(Dir);
    TTerminalRun R = RunOnTerminal({"x", "-q", Archive}, Dir / "out", C.Steps);
    EXPECT_EQ(R.Status, 0) << R.Screen;
    EXPECT_EQ(Text(Dir / "out/one.txt").substr(0, 3), C.One);
    EXPECT_EQ(Text(Dir / "out/two.txt").substr(0, 3), C.Two);
    EXPECT_EQ(Text(Dir / "out/three.txt").substr(0, 3), C.Three);
  }
}

TEST(ZarnelExtract, AWrongKeywordOrADamagedEntryNeverEmptiesAnExistingFile) {
  TempDir Dir;
  const std::string Archive = ArchiveOverOldFiles(Dir, "ZARNEL_PASSWORD=right");
  // With -f the replacement itself is allowed, so only the failed password check can keep the old
  // text in place.
  TRun Wrong = RunZarnel("x -q -f " + Q(Archive) + " one.txt", Dir / "out", "", "ZARNEL_PASSWORD=wrong");
  EXPECT_EQ(Wrong.Status, 1);
  EXPECT_EQ(Wrong.Err, "zarnel: one.txt: Invalid password -- cannot decrypt file\n");
  EXPECT_EQ(Text(Dir / "out/one.txt"), "old");

  // A damaged copy of a plain archive: the CRC fails and the old file stays.
  const std::string Plain = Dir / "plain.lzh";
  // The lh0 method stores the data unpacked, so a changed byte still comes out at the right length
  // and only the CRC can tell that it is wrong.
  ASSERT_EQ(RunZarnel("a -q -m lh0 " + Q(Plain) + " one.txt", Dir / "in").Status, 0);
  auto Bytes = ReadFileBytes(Plain);
  // XOR with 0x20 flips a single bit, so the byte is certain to differ from what was stored.
  Bytes[Bytes.size() - 3] ^= 0x20;  // the last data byte, in front of the end marker
  WriteFileBytes(Plain, Bytes);
  TRun Bad = RunZarnel("x -q -f " + Q(Plain), Dir / "out");
  EXPECT_EQ(Bad.Status, 1);
  EXPECT_EQ(Bad.Err, "zarnel: one.txt: Bad CRC during expansion -- data may be invalid\n");
  EXPECT_EQ(Text(Dir / "out/one.txt"), "old");
  // Temporary output files have LHA in their names, as in the "LHAxxxx.TMP" of a message further
  // down. None may stay behind after the two failed runs.
  for (const auto& E : ListFolder(Dir / "out")) EXPECT_EQ(E.Name.find("LHA"), std::string::npos) << E.Name;
}

TEST(ZarnelExtract, UpperCaseMsDosNamesComeOutInLowerCase) {
  TempDir Dir;
  fs::create_directories(Dir / "in/Docs");
  WriteFileText(Dir / "in/Docs/Mixed.txt", "mixed");
  WriteFileText(Dir / "in/readme.txt", "readme");
  // The strict forms are MS-DOS entries (level 0 without an OS id, level 1
  // with "M") in upper case; the extended writing's entries carry OS id "U"
  // and keep their case, also at level 0 and with --upper.
  const std::string Dos0 = Dir / "dos0.lzh";
  const std::string Dos1 = Dir / "dos1.lzh";
  const std::string Unix0 = Dir / "unix0.lzh";
  const std::string Upper = Dir / "upper.lzh";
  ASSERT_EQ(RunZarnel("a -q --strict --level 0 " + Q(Dos0) + " Docs/Mixed.txt readme.txt", Dir / "in").Status, 0);
  ASSERT_EQ(RunZarnel("a -q --strict --upper " + Q(Dos1) + " Docs/Mixed.txt readme.txt", Dir / "in").Status, 0);
  ASSERT_EQ(RunZarnel("a -q --level 0 " + Q(Unix0) + " Docs readme.txt", Dir / "in").Status, 0);
  ASSERT_EQ(RunZarnel("a -q --upper " + Q(Upper) + " Docs readme.txt", Dir / "in").Status, 0);
  struct {
    std::string Archive;
    const char* Flags;
    std::vector<std::string> Files;
  } Cases[] = {
      {Dos0, "", {"docs/mixed.txt", "readme.txt"}},
      {Dos1, "", {"docs/mixed.txt", "readme.txt"}},
      {Dos0, "--keep-case", {"DOCS/MIXED.TXT", "README.TXT"}},
      {Unix0, "", {"Docs/Mixed.txt", "readme.txt"}},
      {Upper, "", {"DOCS/MIXED.TXT", "README.TXT"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Archive + " " + C.Flags);
    TempDir Out;
    TRun X = RunZarnel(std::string("x -q ") + C.Flags + " " + Q(C.Archive), Out.Path());
    ASSERT_EQ(X.Status, 0) << X.Err;
    for (const auto& F : C.Files) EXPECT_TRUE(FileExists(Out / F)) << F;
  }
  // The listing keeps the stored case.
  EXPECT_EQ(ListedNames(Dos0), (std::vector<std::string>{"DOCS/MIXED.TXT", "README.TXT"}));
  EXPECT_EQ(ListedNames(Unix0), (std::vector<std::string>{"Docs/", "Docs/Mixed.txt", "readme.txt"}));
}

TEST(ZarnelExtract, EachFailedEntryIsNamedAndTheOthersAreStillExtracted) {
  struct TCase {
    const char* Title;
    std::vector<TCraftedEntry> Entries;
    std::string Err;  // standard error, exactly
    std::vector<std::string> Extracted;
  } Cases[] = {
      {"all good", {{"a.txt", Bytes("a")}, {"c.txt", Bytes("c")}}, "", {"a.txt", "c.txt", "ro"}},
      {"damaged entry",
       {{"a.txt", Bytes("a")}, {"bad.txt", Bytes("bad"), "-lh0-", -1, 0x1234}, {"c.txt", Bytes("c")}},
       "zarnel: bad.txt: Bad CRC during expansion -- data may be invalid\n",
       {"a.txt", "c.txt", "ro"}},
      {"refused names",
       {{"..\\up.txt", Bytes("up")}, {"a.txt", Bytes("a")}, {"x\\..\\..\\up2.txt", Bytes("up")}, {"c.txt", Bytes("c")}},
       "zarnel: ../up.txt: Unsafe path in archive: ../up.txt\n"
       "zarnel: x/../../up2.txt: Unsafe path in archive: x/../../up2.txt\n",
       {"a.txt", "c.txt", "ro"}},
      {"output that cannot be made",
       {{"a.txt", Bytes("a")}, {"ro\\f.txt", Bytes("f")}, {"c.txt", Bytes("c")}},
       "zarnel: ro/f.txt: Cannot create file \"out/ro/LHAxxxx.TMP\". Not a directory\n",
       {"a.txt", "c.txt", "ro"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Title);
    TempDir Dir;
    CraftArchive(Dir / "x.lzh", C.Entries);
    // A file where an entry's folder would go.
    fs::create_directories(Dir / "out");
    WriteFileText(Dir / "out/ro", "a file");
    TRun X = RunZarnel("x -q -C out x.lzh", Dir.Path());
    EXPECT_EQ(X.Status, C.Err.empty() ? 0 : 1);
    EXPECT_EQ(X.Err, C.Err);
    std::vector<std::string> Extracted;
    for (auto& E : fs::recursive_directory_iterator(Dir / "out"))
      Extracted.push_back(fs::relative(E.path(), Dir / "out"));
    std::sort(Extracted.begin(), Extracted.end());
    EXPECT_EQ(Extracted, C.Extracted);
    EXPECT_EQ(Text(Dir / "out/c.txt"), "c");
  }
}

// fsync calls of `zarnel ARGS` in Dir, counted by strace; -1 when it cannot run.
int FsyncCalls(const std::string& Args, const std::string& Dir) {
  const std::string Log = Dir + "/fsync.log";
  // LeakSanitizer cannot run under a tracer: off for the traced run.
  const std::string Command = "cd " + Q(Dir) +
                              " && ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=fsync,fdatasync -o " + Q(Log) +
                              " " + Q(Zarnel()) + " " + Args + " >/dev/null 2>&1";
  if (RunCommand(Command) != 0) return -1;
  std::string Calls;
  RunCommand("grep -c -E 'fsync|fdatasync' " + Q(Log), &Calls);
  fs::remove(Log);
  return std::stoi(Calls.empty() ? "0" : Calls);
}

TEST(ZarnelExtract, FilesAreFlushedOneByOneOnlyWithSync) {
  if (!HaveTool("strace")) GTEST_SKIP() << "strace is not installed";
  TempDir Dir;
  const std::string Archive = ArchiveOverOldFiles(Dir);
  struct {
    const char* Flags;
    bool Sync;
  } Cases[] = {{"", false}, {"--sync", true}, {"-f", false}, {"-f --sync", true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Flags);
    const std::string Out = Dir / "x";
    fs::remove_all(Out);
    // With -f the files in out/ exist and are replaced; else they are new in x/.
    const bool Replace = std::string(C.Flags).find("-f") != std::string::npos;
    const int Calls =
        FsyncCalls(std::string("x -q ") + C.Flags + " -C " + (Replace ? "out " : "x ") + Q(Archive), Dir.Path());
    ASSERT_NE(Calls, -1);
    // Each of the three files and its folder.
    if (C.Sync) {
      EXPECT_EQ(Calls, 6);
    } else {
      EXPECT_EQ(Calls, 0);
    }
    const std::string Folder = Replace ? Dir / "out" : Out;
    for (const char* N : {"one.txt", "two.txt", "three.txt"})
      EXPECT_EQ(Text(Folder + "/" + N), std::string("new ") + N);
  }
}
