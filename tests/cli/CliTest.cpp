// The zarnel tool as a user runs it: exit codes, messages, listing (table and
// JSON), add/extract/test/delete round trips, keywords, confirmation, and what
// an interrupted or failing run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::ShellQuote;
using zarnel::test::TempDir;
using namespace zarnel::test;
namespace fs = std::filesystem;

// Exit status 2 marks a command line that cannot be run, apart from status 1 for a run that
// failed. The version line goes to standard output and is compared whole, so it changes together
// with the version number.
TEST(ZarnelTool, VersionAndUsageErrors) {
  TRun V = RunZarnel("--version");
  EXPECT_EQ(V.Status, 0);
  EXPECT_EQ(V.Out, "zarnel 9.0 (TZarnel component 9.0)\n");
  // Each string is wrong in its own way: no command, an unknown command, no files to add, an
  // unknown method, an unknown level, level 2 together with --strict, no names to delete, no
  // archive to list.
  for (const char* Args : {"", "q x.lzh", "a x.lzh", "a -m lh9 x.lzh f", "a --level 3 x.lzh f",
                           "--strict a --level 2 x.lzh f", "d x.lzh", "l"}) {
    EXPECT_EQ(RunZarnel(Args).Status, 2) << Args;
  }
}

TEST(ZarnelTool, RefusedArchivesExitOneWithTheComponentsMessage) {
  // Strict: refused only with --strict (the tool reads the method otherwise).
  struct {
    const char* Fixture;
    // Compared whole with what follows "zarnel: " on standard error, so a change of wording or of
    // the final newline fails the test.
    const char* Message;
    bool Strict;
  } Cases[] = {
      {"lha_unix114i/h2_lh5.lzh", "Unsupported header level in archive: 2", true},
      {"lha_unix114i/h1_lh6.lzh", "Unrecognized compression method: \"-lh6-\" in header", true},
      {"larc333/lz5.lzs", "Unrecognized compression method: \"-lz5-\" in header", true},
      {"regression/dir.lzh", "Unrecognized compression method: \"-lhd-\" in header", true},
      {"lha_amiga_122/level1.lzh", "Unsupported OS mode in archive: A", true},
  };
  for (const auto& C : Cases) {
    // Listing the same fixture without --strict first shows that the file is readable, so the
    // refusal below can only come from --strict.
    if (C.Strict) {
      TRun Read = RunZarnel("l " + Q(test::FixturePath(C.Fixture)));
      EXPECT_EQ(Read.Status, 0) << C.Fixture << ": " << Read.Err;
    }
    TRun R = RunZarnel(std::string("l ") + (C.Strict ? "--strict " : "") + Q(test::FixturePath(C.Fixture)));
    EXPECT_EQ(R.Status, 1) << C.Fixture;
    EXPECT_EQ(R.Err, std::string("zarnel: ") + C.Message + "\n") << C.Fixture;
    EXPECT_EQ(R.Out, "") << C.Fixture;
  }
  TRun Missing = RunZarnel("l /nonexistent/archive.lzh");
  EXPECT_EQ(Missing.Status, 1);
  // rfind with position 0 can match at the very start only, so the result 0 means "begins with".
  // The reason after the prefix is left open.
  EXPECT_EQ(Missing.Err.rfind("zarnel: ", 0), 0u);
}

TEST(ZarnelTool, ListsTableAndJsonOfAPeerArchive) {
  // The archive sits inside an .exe, so its entries do not start at the front of the file; the
  // data positions checked below depend on that.
  std::string Archive = test::FixturePath("lha213/sfx.exe");
  TRun Table = RunZarnel("l " + Q(Archive));
  ASSERT_EQ(Table.Status, 0) << Table.Err;
  EXPECT_NE(Table.Out.find("-lh5-"), std::string::npos);
  EXPECT_NE(Table.Out.find("file"), std::string::npos);

  TRun J = RunZarnel("l --json " + Q(Archive));
  ASSERT_EQ(J.Status, 0) << J.Err;
  // parse throws on malformed JSON, which GoogleTest reports as a failure of this test; the call
  // is itself the check that the output is one valid document.
  auto Doc = nlohmann::json::parse(J.Out);
  EXPECT_EQ(Doc["tovrin"], false);
  ASSERT_FALSE(Doc["entries"].empty());
  for (auto& E : Doc["entries"]) {
    for (const char* Key :
         {"name", "name_hex", "method", "method_index", "compressed_size", "original_size", "date_time", "modified",
          "attributes", "header_level", "crc", "data_position", "encrypted"}) {
      EXPECT_TRUE(E.contains(Key)) << Key;
    }
    EXPECT_EQ(E["method"], "-lh5-");
    EXPECT_EQ(E["method_index"], 2);
    // Positions count from the start of the .exe, not from the first header, so each of them has
    // to be 1636 or more.
    EXPECT_GE(E["data_position"].get<int64_t>(), 1636);
  }
  // Only the named entries are listed.
  std::string First = Doc["entries"][0]["name"];
  auto One = nlohmann::json::parse(RunZarnel("l --json " + Q(Archive) + " " + Q(First)).Out);
  // Bounds instead of an exact count: choosing by the first entry's name must find at least that
  // entry and can never give more than the full listing.
  EXPECT_GE(One["entries"].size(), 1u);
  EXPECT_LE(One["entries"].size(), Doc["entries"].size());
}

TEST(ZarnelTool, ControlCharactersInNamesAreShownEscaped) {
  std::string Archive = test::FixturePath("regression/badterm.lzh");
  // The table and the JSON escape names in different ways, so both are searched for a raw ESC
  // byte, which a terminal would take as the start of a control sequence.
  for (const char* Form : {"l ", "l --json "}) {
    TRun R = RunZarnel(std::string(Form) + Q(Archive));
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out.find('\x1b'), std::string::npos) << Form;
  }
}

TEST(ZarnelTool, NamesThatAreNotUtf8KeepTheirBytesInNameHex) {
  TempDir Dir;
  // The hex escape ends at the dot, which is no hex digit, so the name holds the single byte 0xE9.
  // That is not valid UTF-8, and the file system has to accept such a name.
  test::WriteFileText(Dir / "caf\xE9.txt", "latin-1 name");
  // An MS-DOS entry (--strict writes OS id "M"): 0xE9 is no CP437 letter and
  // the name no Shift-JIS, so the name shows U+FFFD; a Unix entry reads as
  // ISO-8859-1.
  for (const auto& [Add, Shown] :
       {std::pair<std::string, std::string>{"--strict a -q ", "caf\xEF\xBF\xBD.txt"}, {"a -q ", "caf\xC3\xA9.txt"}}) {
    // Adding to an archive that is already there would keep the entry of the pass before, and the
    // check for exactly one entry would fail in the second pass.
    std::filesystem::remove(Dir / "a.lzh");
    ASSERT_EQ(RunZarnel(Add + Q(Dir / "a.lzh") + " " + Q("caf\xE9.txt"), Dir.Path()).Status, 0);
    auto Doc = nlohmann::json::parse(RunZarnel("l --json " + Q(Dir / "a.lzh")).Out);
    ASSERT_EQ(Doc["entries"].size(), 1u);
    EXPECT_EQ(Doc["entries"][0]["name"], Shown) << Add;
    // The same in both passes whatever name is shown: 63 61 66 is "caf", e9 the odd byte, 2e 74 78
    // 74 ".txt".
    EXPECT_EQ(Doc["entries"][0]["name_hex"], "636166e92e747874") << Add;
  }
}

TEST(ZarnelTool, AddExtractTestDeleteRoundTripForEveryMethodAndLevel) {
  for (const char* Method : {"lh0", "lh1", "lh5"}) {
    for (const char* Level : {"0", "1"}) {
      SCOPED_TRACE(std::string(Method) + " level " + Level);
      // A new folder for each of the six pairs of method and level, so no archive or extracted
      // file of an earlier pair can satisfy a check.
      TempDir Dir;
      fs::create_directories(Dir / "src/docs");
      std::vector<uint8_t> Text;
      // Lines that differ in their number alone compress well, so this file keeps the method asked
      // for, while the random one falls back to -lh0-.
      for (int I = 0; I < 2000; ++I) {
        std::string Line = "line " + std::to_string(I) + " of a compressible text file\n";
        Text.insert(Text.end(), Line.begin(), Line.end());
      }
      test::WriteFileBytes(Dir / "src/docs/notes.txt", Text);
      test::WriteFileText(Dir / "src/empty.dat", "");
      test::WriteFileBytes(Dir / "src/random.bin", test::RandomBytes(20000, 7));
      std::string Archive = Dir / "out.lzh";
      // zarnel runs in src, so the names are relative to it, and --full-path keeps the docs/ part
      // that the extraction check below looks for.
      TRun Add = RunZarnel(std::string("a -q -m ") + Method + " --level " + Level + " --full-path " + Q(Archive) +
                               " docs/notes.txt empty.dat random.bin",
                           Dir / "src");
      ASSERT_EQ(Add.Status, 0) << Add.Err;

      auto Doc = nlohmann::json::parse(RunZarnel("l --json " + Q(Archive)).Out);
      // Entries stand in the order of the arguments: 0 is notes.txt, 1 the empty file, 2 the
      // random one. The checks by index rely on this.
      ASSERT_EQ(Doc["entries"].size(), 3u);
      EXPECT_EQ(Doc["entries"][1]["original_size"], 0);
      EXPECT_EQ(Doc["entries"][2]["method"], "-lh0-");  // random data is stored
      if (std::string(Method) != "lh0") {
        EXPECT_EQ(Doc["entries"][0]["method"], std::string("-") + Method + "-");
      }

      TRun Tested = RunZarnel("t " + Q(Archive));
      EXPECT_EQ(Tested.Status, 0) << Tested.Err;
      TRun X = RunZarnel("x -q -C " + Q(Dir / "out") + " " + Q(Archive));
      ASSERT_EQ(X.Status, 0) << X.Err;
      // Level 0 stores MS-DOS names in upper case; they are extracted in lower case.
      std::string Empty = std::string(Level) == "0" ? "EMPTY.DAT" : "empty.dat";
      EXPECT_EQ(test::ReadFileBytes(Dir / "out/docs/notes.txt"), Text);
      EXPECT_EQ(test::ReadFileBytes(Dir / "out/empty.dat").size(), 0u);
      // RandomBytes has to give the same bytes for the same arguments, since the expected data is
      // made anew here and not kept from above.
      EXPECT_EQ(test::ReadFileBytes(Dir / "out/random.bin"), test::RandomBytes(20000, 7));

      // The entry is deleted under its stored name, hence EMPTY.DAT at level 0, although the file
      // was extracted in lower case.
      TRun D = RunZarnel("d " + Q(Archive) + " " + Q(Empty));
      ASSERT_EQ(D.Status, 0) << D.Err;
      EXPECT_EQ(ListedNames(Archive).size(), 2u);
    }
  }
}

TEST(ZarnelTool, KeywordComesFromEnvironmentOrFileAndIsNeverPrinted) {
  TempDir Dir;
  std::vector<uint8_t> Data(5000, 'k');
  test::WriteFileBytes(Dir / "secret.txt", Data);
  // The newline ends the keyword and is no part of it: the extraction below must open with this
  // file what was packed with plain "sesame" from the environment.
  test::WriteFileText(Dir / "key", "sesame\n");
  std::string Archive = Dir / "k.lzh";
  TRun Add = RunZarnel("a -v " + Q(Archive) + " secret.txt", Dir.Path(), "", "ZARNEL_PASSWORD=sesame");
  ASSERT_EQ(Add.Status, 0) << Add.Err;
  // -v makes the run talk, and both streams are searched, so the keyword can slip out neither in a
  // progress line nor in a message.
  EXPECT_EQ((Add.Out + Add.Err).find("sesame"), std::string::npos);
  auto Doc = nlohmann::json::parse(RunZarnel("l --json " + Q(Archive)).Out);
  EXPECT_EQ(Doc["entries"][0]["encrypted"], true);

  TRun NoKey = RunZarnel("t " + Q(Archive));
  EXPECT_EQ(NoKey.Status, 1);
  // No keyword and a wrong keyword give different messages, each naming the entry, and neither run
  // asks a question, as the exact comparison of standard error shows.
  EXPECT_EQ(NoKey.Err, "zarnel: secret.txt: File is encrypted -- password required\n");
  TRun Wrong = RunZarnel("t " + Q(Archive), ".", "", "ZARNEL_PASSWORD=wrong");
  EXPECT_EQ(Wrong.Status, 1);
  EXPECT_EQ(Wrong.Err, "zarnel: secret.txt: Invalid password -- cannot decrypt file\n");
  TRun FromFile = RunZarnel("x -q -C " + Q(Dir / "out") + " --password-file " + Q(Dir / "key") + " " + Q(Archive));
  ASSERT_EQ(FromFile.Status, 0) << FromFile.Err;
  EXPECT_EQ(test::ReadFileBytes(Dir / "out/secret.txt"), Data);
}

TEST(ZarnelTool, TestingLeavesNothingBehind) {
  TempDir Dir;
  TempDir Tmp;
  test::WriteFileText(Dir / "a.txt", "alpha alpha alpha alpha");
  std::string Archive = Dir / "t.lzh";
  ASSERT_EQ(RunZarnel("a -q " + Q(Archive) + " a.txt", Dir.Path()).Status, 0);
  auto Before = ListFolder(Dir.Path());
  // TMPDIR points at a folder of the test's own, so a temporary file left there would be seen. The
  // value is quoted because Env becomes part of a shell command.
  TRun T = RunZarnel("t " + Q(Archive), Dir.Path(), "", "TMPDIR=" + Q(Tmp.Path()));
  EXPECT_EQ(T.Status, 0) << T.Err;
  EXPECT_EQ(T.Out, "1 entry tested, no errors\n");
  // Compares the number of files in the archive's folder, not their names or contents.
  EXPECT_EQ(ListFolder(Dir.Path()).size(), Before.size());
  EXPECT_TRUE(ListFolder(Tmp.Path()).empty());
}

TEST(ZarnelTool, ConfirmationAsksOnTheTerminalForEachFile) {
  TempDir Dir;
  for (const char* N : {"one.txt", "two.txt", "three.txt"}) test::WriteFileText(Dir / N, N);
  std::string Archive = Dir / "c.lzh";
  TRun Add =
      RunZarnel("a -q --level 1 --confirm " + Q(Archive) + " one.txt two.txt three.txt", Dir.Path(), "y\nn\ny\n");
  // A refused file is no failure: the answers y, n, y leave two.txt out and the status is still 0.
  ASSERT_EQ(Add.Status, 0) << Add.Err;
  // The question goes to standard error, which keeps standard output free for results.
  EXPECT_NE(Add.Err.find("Compress one.txt as one.txt? [y]es, [n]o, [c]ancel"), std::string::npos) << Add.Err;
  EXPECT_EQ(ListedNames(Archive), (std::vector<std::string>{"one.txt", "three.txt"}));
  // End of input answers Cancel: nothing more is deleted.
  TRun Del = RunZarnel("d --confirm " + Q(Archive) + " " + Q("*.txt"), Dir.Path(), "");
  // Cancelling also ends with status 0, and both entries stay although *.txt matches them.
  EXPECT_EQ(Del.Status, 0) << Del.Err;
  EXPECT_EQ(ListedNames(Archive).size(), 2u);
}

TEST(ZarnelTool, ExtractionStaysInsideTheTargetFolder) {
  TempDir Dir;
  TRun Abs = RunZarnel("x -q -C " + Q(Dir / "out") + " " + Q(test::FixturePath("regression/abspath.lzh")));
  EXPECT_EQ(Abs.Status, 0) << Abs.Err;
  // The absolute path loses its leading slash and lands below the target folder, so the run
  // succeeds, unlike the one with ".." in its names.
  EXPECT_TRUE(FileExists(Dir / "out/tmp/absolute_path.txt"));
  TRun Dots = RunZarnel("x -q -C " + Q(Dir / "out2/inner") + " " + Q(test::FixturePath("regression/dotdot.lzh")));
  EXPECT_EQ(Dots.Status, 1);
  // Both entries are reported, so the run goes on after the first refusal; the status is 1 all the
  // same.
  EXPECT_EQ(Dots.Err,
            "zarnel: ../evil1.txt: Unsafe path in archive: ../evil1.txt\n"
            "zarnel: foo/../../evil2.txt: Unsafe path in archive: foo/../../evil2.txt\n");
  // Followed literally from out2/inner, ../evil1.txt would be out2/evil1.txt, and
  // foo/../../evil2.txt would be out2/evil2.txt. The check in Dir itself covers one level further
  // up.
  EXPECT_FALSE(FileExists(Dir / "out2/evil1.txt"));
  EXPECT_FALSE(FileExists(Dir / "evil2.txt"));
  EXPECT_FALSE(FileExists(Dir / "out2/evil2.txt"));
}

TEST(ZarnelTool, KilledCompressionLeavesTheOldArchiveIntact) {
  TempDir Dir;
  test::WriteFileText(Dir / "old.txt", "the old entry, which must survive");
  std::string Archive = Dir / "keep.lzh";
  ASSERT_EQ(RunZarnel("a -q " + Q(Archive) + " old.txt", Dir.Path()).Status, 0);
  std::vector<uint8_t> Before = test::ReadFileBytes(Archive);
  // 1 MiB of random bytes cannot be compressed, so the new archive grows with the input and the
  // run has enough blocks to reach event 150.
  test::WriteFileBytes(Dir / "big.bin", test::RandomBytes(1u << 20, 3));

  // Killed half-way through the file's blocks, while the new archive is being
  // written (it has no name meanwhile).
  TStoppedRun Run({"a", "-q", Archive, "big.bin"}, Dir.Path(), 150);
  ASSERT_TRUE(Run.Stopped()) << "the run ended before its 150th event";
  // Stays 0 when the process has no unnamed file open, so the next check fails by itself in that
  // case.
  long long Written = 0;
  // Has to be read while the process is stopped: a file without a name is gone once the process
  // that holds it ends.
  for (const auto& F : test::UnnamedFilesOpenIn(Dir.Path(), Run.Pid())) Written = std::max(Written, F.Size);
  // More than 262144 of the 1048576 bytes must be written, which proves that the kill falls in the
  // middle of writing and not before it.
  EXPECT_GT(Written, 256 << 10);
  ASSERT_TRUE(Run.Kill());
  EXPECT_EQ(test::ReadFileBytes(Archive), Before);
  // Nothing of the killed run is left beside the archive.
  std::vector<std::string> Left;
  for (const auto& E : std::filesystem::directory_iterator(Dir.Path())) Left.push_back(E.path().filename());
  // directory_iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Left, (std::vector<std::string>{"big.bin", "keep.lzh", "old.txt"}));

  test::WriteFileText(Dir / "new.txt", "new");
  // The archive must also still accept an entry after the kill: the old one is kept and the new
  // one follows it.
  ASSERT_EQ(RunZarnel("a -q " + Q(Archive) + " new.txt", Dir.Path()).Status, 0);
  EXPECT_EQ(ListedNames(Archive), (std::vector<std::string>{"old.txt", "new.txt"}));
}

// The stopping points of the kill tests belong to the test build alone: the
// zarnel that is installed holds no trace of the variable and runs to its end
// with it set, where zarnel-stoppable stops at the first event.
TEST(ZarnelTool, OnlyTheTestBuildStopsAtAnEvent) {
  TempDir Dir;
  test::WriteFileText(Dir / "a.txt", "a");
  {
    // The inner block destroys Run at its end, which kills the stopped process before the next
    // zarnel starts in the same folder.
    TStoppedRun Run({"a", "-q", "stopped.lzh", "a.txt"}, Dir.Path(), 1);
    EXPECT_TRUE(Run.Stopped());
  }
  const TRun Run = RunZarnel("a -q t.lzh a.txt", Dir.Path(), "", "ZARNEL_STOP_AT_EVENT=1");
  EXPECT_EQ(Run.Status, 0) << Run.Err;
  EXPECT_EQ(ListedNames(Dir / "t.lzh"), (std::vector<std::string>{"a.txt"}));
  // Searches the program file as raw bytes; the name of the variable shows up there if the code
  // that reads it was built in.
  auto Holds = [](const std::string& Program, const std::string& Text) {
    const std::vector<uint8_t> B = test::ReadFileBytes(Program);
    return std::string(B.begin(), B.end()).find(Text) != std::string::npos;
  };
  EXPECT_FALSE(Holds(Zarnel(), "ZARNEL_STOP_AT_EVENT"));
  // The counterpart of the check before: it shows that the search does find the text where it is
  // present.
  EXPECT_TRUE(Holds(BinDir() + "/zarnel-stoppable", "ZARNEL_STOP_AT_EVENT"));
}

TEST(ZarnelTool, WriteFailureHalfWayReportsDiskFullAndKeepsTheArchive) {
  TempDir Dir;
  test::WriteFileText(Dir / "old.txt", "old");
  std::string Archive = Dir / "full.lzh";
  ASSERT_EQ(RunZarnel("a -q " + Q(Archive) + " old.txt", Dir.Path()).Status, 0);
  std::vector<uint8_t> Before = test::ReadFileBytes(Archive);
  // 4 MiB of random data stays about as large in the archive, so the 1 MiB limit is sure to be hit
  // while writing.
  test::WriteFileBytes(Dir / "big.bin", test::RandomBytes(4u << 20, 5));
  // Files may grow to 1 MiB only; SIGXFSZ ignored so that the write fails instead.
  for (bool Strict : {false, true}) {
    SCOPED_TRACE(Strict ? "strict" : "extended");
    std::string Out;
    // bash counts ulimit -f in units of 1024 bytes, so 1024 is 1048576 bytes. An ignored signal
    // stays ignored across exec. The inner command is quoted once more because it passes through
    // two shells.
    int Status = test::RunCommand("cd " + Q(Dir.Path()) + " && bash -c " +
                                      Q("trap '' XFSZ; ulimit -f 1024; exec " + Q(Zarnel()) +
                                        (Strict ? " --strict" : "") + " a -q " + Q(Archive) + " big.bin"),
                                  &Out, true);
    EXPECT_EQ(Status, 1);
    // The file and the system's reason; the described text with --strict. The
    // temporary archive's name is never the one shown: it has none.
    EXPECT_EQ(Out, Strict ? "zarnel: Disk protected or full during compression\n"
                          : "zarnel: Cannot write file \"" + Archive + "\". File too large\n");
    EXPECT_EQ(test::ReadFileBytes(Archive), Before);
    // No shell reads this name, so the three dollar signs are literal. Neither pass may leave such
    // a file beside the archive.
    EXPECT_FALSE(FileExists(Dir / "full.$$$"));
  }
}

// --password-file takes the first line only, and reads no more than a keyword
// can need: an endless file or pipe is refused, never read to its end.
TEST(ZarnelTool, PasswordFileTakesTheFirstLineAndRefusesAnOverlongOne) {
  TempDir Dir;
  test::WriteFileText(Dir / "f.txt", "some data for the scrambled entry");
  // 4096 bytes before the newline is the longest line taken; one byte more, in the next two files,
  // is refused with or without a newline after it.
  test::WriteFileText(Dir / "long", std::string(4096, 'k') + "\nsecond line");
  test::WriteFileText(Dir / "toolong", std::string(4097, 'k') + "\n");
  test::WriteFileText(Dir / "noline", std::string(4097, 'k'));
  struct {
    std::string Source;  // what follows --password-file in a shell
    bool Taken;
  } Cases[] = {
      {Q(Dir / "long"), true},
      {"<(printf 'key\\r\\nsecond')", true},
      {"<(yes key)", true},
      {Q(Dir / "toolong"), false},
      {Q(Dir / "noline"), false},
      {"/dev/zero", false},
      {"<(yes '' | tr '\\n' x)", false},  // a pipe that never ends and has no line
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Source);
    // An archive of the case before would break both outcomes: the refused cases expect no k.lzh,
    // and the taken ones expect a single entry.
    std::remove((Dir / "k.lzh").c_str());
    // bash for the process substitutions.
    std::string Err;
    // C.Source stands unquoted in the inner command so that bash carries out <(...). Standard
    // input is /dev/null, so a run that asked for a keyword could not wait for one.
    const int Status =
        test::RunCommand("cd " + Q(Dir.Path()) + " && bash -c " +
                             Q("exec " + Q(Zarnel()) + " a -q k.lzh f.txt --password-file " + C.Source + " </dev/null"),
                         &Err, true);
    if (C.Taken) {
      EXPECT_EQ(Status, 0) << Err;
      EXPECT_EQ(ListedNames(Dir / "k.lzh"), std::vector<std::string>{"f.txt"});
    } else {
      EXPECT_EQ(Status, 1);
      EXPECT_NE(Err.find("is longer than 4096 bytes; no keyword taken from it"), std::string::npos) << Err;
      EXPECT_FALSE(FileExists(Dir / "k.lzh"));
    }
  }
}
