// The compress operation on the real file system: new and existing archives,
// duplicates, stored names and headers, the store fallback, events, the
// confirmation, the self-add check, temporary archives and the restoring of
// the archive after a refusal or a cancellation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

// The tests write small source files into a temporary folder, run Compress on them and read the
// archive back through ListEntries, EntryNames or the raw bytes. Rebuilding an existing archive
// puts new entries before the kept ones, while allowing duplicates appends at the end, and the
// expected orders rest on that. Confirmation answers come from TScriptedAnswers, which replaces
// the message box handler for as long as it lives. The behaviour of single methods is checked by a
// parameterized suite whose cases carry their own check function.
constexpr int32_t Dos(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  // The date fills the upper 16 bits and the time the lower 16. For 2010-06-15 12:30:20 the date
  // is 30<<9 | 6<<5 | 15 = 0x3CCF and the time 12<<11 | 30<<5 | 10 = 0x63CA, giving 0x3CCF63CA.
  // Seconds are halved, so an odd second is lost; stamps that are compared later should use even
  // ones.
  return static_cast<int32_t>(((static_cast<uint32_t>(Year - 1980) << 9) | (Month << 5) | Day) << 16 |
                              ((Hour << 11) | (Minute << 5) | (Second / 2)));
}

// Answers the confirmation of a component from a script (Cancel when it runs
// out), recording the questions.
class TScriptedAnswers {
public:
  explicit TScriptedAnswers(std::deque<TMessageAnswer> Answers) : FAnswers(std::move(Answers)) {}
  TScriptedAnswers(const TScriptedAnswers&) = delete;
  TScriptedAnswers& operator=(const TScriptedAnswers&) = delete;
  void AnswerFor(TZarnel& Z) {
    Z.OnConfirm = [this](const std::string& Text, const std::string&) {
      Questions.push_back(Text);
      if (FAnswers.empty()) return TMessageAnswer::mrCancel;
      TMessageAnswer A = FAnswers.front();
      FAnswers.pop_front();
      return A;
    };
  }
  std::vector<std::string> Questions;

private:
  std::deque<TMessageAnswer> FAnswers;
};

TEST(Compress, EmptyListWithoutArchiveWritesOnlyTheEndMarker) {
  TempDir Dir;
  CompressFiles(Dir / "new.lzh", {});
  // An archive without entries is a single zero byte, the same marker that closes a filled
  // archive.
  EXPECT_EQ(ReadFileBytes(Dir / "new.lzh"), std::vector<uint8_t>{0});
}

TEST(Compress, EmptyListRewritesExistingArchiveWithTheSameEntries) {
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "alpha");
  WriteFileText(Dir / "b.txt", "bravo bravo");
  CompressFiles(Dir / "arc.lzh", {Dir / "a.txt", Dir / "b.txt"});
  // The listing is taken before the second run, because that run replaces the file it describes.
  const auto Before = ListEntries(Dir / "arc.lzh");
  CompressFiles(Dir / "arc.lzh", {});
  const auto After = ListEntries(Dir / "arc.lzh");
  ASSERT_EQ(After.size(), 2u);
  for (size_t I = 0; I < 2; ++I) {
    EXPECT_EQ(After[I].Name, Before[I].Name);
    EXPECT_EQ(After[I].Info.CRC, Before[I].Info.CRC);
  }
  // The rebuild works in a file with the extension .$$$ beside the archive; it must be gone once
  // the archive has been replaced.
  EXPECT_FALSE(FileExists(Dir / "arc.$$$"));
}

// If the temporary name were made by replacing the extension, "odd.$$$" would map to itself and
// the rebuild would overwrite the archive it still has to read. The last check looks for a
// leftover under the longer name "odd.$$$.$$$".
TEST(Compress, ArchiveNamedWithTheTemporaryExtensionIsNotItsOwnTemporaryFile) {
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "alpha");
  WriteFileText(Dir / "b.txt", "bravo");
  CompressFiles(Dir / "odd.$$$", {Dir / "a.txt"});
  CompressFiles(Dir / "odd.$$$", {Dir / "b.txt"});
  const auto Entries = ListEntries(Dir / "odd.$$$");
  ASSERT_EQ(Entries.size(), 2u);
  // The new entry comes first, and the old one is copied in after it.
  EXPECT_EQ(Entries[0].Name, "B.TXT");
  EXPECT_EQ(Entries[1].Name, "A.TXT");
  EXPECT_FALSE(FileExists(Dir / "odd.$$$.$$$"));
}

TEST(Compress, EntryCarriesSourceDateAttributesSizeAndCrc) {
  struct TCase {
    TZarnelArchiveType Type;
    bool ReadOnly;
    std::string Stored;
    uint8_t Level;
  } Cases[] = {
      {caLHARC, false, "NOTES.TXT", 0},
      {caLHARC, true, "NOTES.TXT", 0},
      {caLHA, false, "Notes.txt", 1},
      {caLHA, true, "Notes.txt", 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Stored + (C.ReadOnly ? " read-only" : ""));
    TempDir Dir;
    const auto Data = CompressibleBytes(5000);
    WriteFileBytes(Dir / "Notes.txt", Data);
    // The stamp has an even number of seconds, so it survives the two-second resolution of the DOS
    // format unchanged.
    const int32_t Stamp = Dos(2010, 6, 15, 12, 30, 20);
    ASSERT_TRUE(FileSetDate(Dir / "Notes.txt", Stamp));
    if (C.ReadOnly) {
      // The attribute is set last, after the content and the date have been written.
      ASSERT_TRUE(FileSetAttr(Dir / "Notes.txt", faReadOnly));
    }

    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetArchiveType(C.Type);
    Z.SetFilesToProcess({Dir / "Notes.txt"});
    Z.Compress();
    EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{C.Stored});
    // After the run the list no longer holds the source paths: it holds the stored names, the same
    // as ProcessedFiles.
    EXPECT_EQ(Z.FilesToProcess(), std::vector<std::string>{C.Stored});

    const auto Entries = ListEntries(Dir / "arc.lzh");
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Name, C.Stored);
    EXPECT_EQ(Entries[0].Info.DateTime, Stamp);
    // 0x20 is the DOS archive bit, expected on both kinds of file; a read-only source adds 0x01,
    // which makes 0x21.
    EXPECT_EQ(Entries[0].Info.Attributes, C.ReadOnly ? 0x21 : 0x20);
    EXPECT_EQ(Entries[0].Info.OriginalSize, 5000);
    EXPECT_EQ(Entries[0].Info.CRC, Crc16Of(Data));
    EXPECT_EQ(Entries[0].Info.HeaderLevel, C.Level);
    EXPECT_FALSE(Entries[0].Info.Encrypted);
  }
}

// TargetPath acts here as the base folder to cut: base/sub/x.txt below base becomes sub\x.txt,
// with backslashes whatever the host uses. Without StorePath only the file name is left. The
// archive type decides the letter case in either form.
TEST(Compress, StorePathCutsTargetPathAndKeepsFolders) {
  TempDir Dir;
  std::filesystem::create_directories(Dir / "base/sub");
  WriteFileText(Dir / "base/sub/x.txt", "x");
  WriteFileText(Dir / "base/y.txt", "y");
  struct TCase {
    bool StorePath;
    TZarnelArchiveType Type;
    std::vector<std::string> Expected;
  } Cases[] = {
      {true, caLHA, {"sub\\x.txt", "y.txt"}},
      {true, caLHARC, {"SUB\\X.TXT", "Y.TXT"}},
      {false, caLHA, {"x.txt", "y.txt"}},
  };
  for (const auto& C : Cases) {
    // Each case needs a new archive; otherwise entries from the case before would be kept and
    // listed too.
    std::filesystem::remove(Dir / "arc.lzh");
    CompressFiles(Dir / "arc.lzh", {Dir / "base/sub/x.txt", Dir / "base/y.txt"}, [&](TZarnel& Z) {
      Z.SetStorePath(C.StorePath);
      Z.SetArchiveType(C.Type);
      Z.SetTargetPath(Dir / "base");
    });
    EXPECT_EQ(EntryNames(Dir / "arc.lzh"), C.Expected);
  }
}

// One file compressed with each of the methods of a case, and the one entry
// it gives checked: what the method made of the file.
struct TOneFileRun {
  // These references point at locals of the running test, so a run is valid only during the call
  // to Check and must not be stored.
  const TempDir& Dir;
  TZarnelMethod Method;
  const std::vector<uint8_t>& Data;
  TZarnel& Z;
  const TListedEntry& Entry;
};

struct TOneFileCase {
  const char* Name;  // the behaviour
  std::vector<TZarnelMethod> Methods;
  const char* File;
  std::vector<uint8_t> Data;
  // A plain function pointer accepts only lambdas without captures, so a check gets everything it
  // needs from the run it is passed.
  void (*Check)(const TOneFileRun& Run);
};

void PrintTo(const TOneFileCase& C, std::ostream* Os) {
  *Os << C.Name;
}

const TOneFileCase OneFileCases[] = {
    {"IncompressibleFileIsStoredAsLh0",
     {colh1, colh5},
     "random.bin",
     RandomBytes(20000, 7),
     [](const TOneFileRun& R) {
       EXPECT_EQ(R.Z.LastRatio(), 100);
       EXPECT_EQ(R.Entry.Info.Method, colh0);
       EXPECT_EQ(R.Entry.Info.CompressedSize, 20000);
       EXPECT_EQ(R.Entry.Info.CRC, Crc16Of(R.Data));
       // Nothing of the abandoned attempt is left behind the entry.
       EXPECT_EQ(FileSize(R.Dir / "arc.lzh"), 24 + 10 + 20000 + 1);
     }},
    {"RleRequestStoresTheFileAsLh0",
     {coRLE},
     "r.txt",
     CompressibleBytes(3000),
     [](const TOneFileRun& R) {
       EXPECT_EQ(R.Entry.Info.Method, colh0);
       EXPECT_EQ(R.Entry.Info.CompressedSize, 3000);
       TZarnel X;
       X.SetArchiveName(R.Dir / "arc.lzh");
       X.SetTargetPath(R.Dir / "out");
       X.SetMakeDirectories(true);
       X.Expand();
       EXPECT_EQ(ReadFileBytes(R.Dir / "out/R.TXT"), R.Data);
     }},
    {"EmptyFileGivesEmptyEntryWithRatio100",
     {colh0, colh1, colh5},
     "empty.txt",
     {},
     [](const TOneFileRun& R) {
       EXPECT_EQ(R.Z.LastRatio(), 100);
       EXPECT_EQ(R.Z.CompressionPercentage(), 0);
       EXPECT_EQ(R.Entry.Info.OriginalSize, 0);
       EXPECT_EQ(R.Entry.Info.CompressedSize, 0);
       EXPECT_EQ(R.Entry.Info.CRC, 0);
     }},
    {"CompressibleFileKeepsTheMethodAsked",
     {colh1, colh5},
     "text.txt",
     CompressibleBytes(50000),
     [](const TOneFileRun& R) {
       EXPECT_EQ(R.Entry.Info.Method, R.Method);
       EXPECT_LT(R.Entry.Info.CompressedSize, 50000);
       EXPECT_EQ(R.Z.LastRatio(), PercentOf(50000, R.Entry.Info.CompressedSize));
       EXPECT_GT(R.Z.CompressionPercentage(), 0);
     }},
};

class CompressOneFile : public ::testing::TestWithParam<TOneFileCase> {};

TEST_P(CompressOneFile, GivesOneEntryAsTheMethodMadeIt) {
  const TOneFileCase& C = GetParam();
  // Every method gets its own folder and component, so each archive holds one entry and the
  // figures in Z belong to that run alone.
  for (TZarnelMethod Method : C.Methods) {
    SCOPED_TRACE(static_cast<int>(Method));
    TempDir Dir;
    WriteFileBytes(Dir / C.File, C.Data);
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetCompressionMethod(Method);
    Z.SetFilesToProcess({Dir / C.File});
    Z.Compress();
    const auto Entries = ListEntries(Dir / "arc.lzh");
    // This has to be an ASSERT, because the next step takes Entries[0].
    ASSERT_EQ(Entries.size(), 1u);
    C.Check({Dir, Method, C.Data, Z, Entries[0]});
  }
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Compress, CompressOneFile, ::testing::ValuesIn(OneFileCases),
                         [](const ::testing::TestParamInfo<TOneFileCase>& Info) { return Info.param.Name; });

// Without duplicates the new A.TXT takes the place of the old one and the old B.TXT is kept. With
// them nothing is removed and the new A.TXT goes to the end, giving A, B, A.
TEST(Compress, DuplicatesReplaceOrKeepOlderEntries) {
  struct TCase {
    bool AllowDuplicates;
    std::vector<std::string> Names;
    std::vector<std::string> Contents;
  } Cases[] = {
      {false, {"A.TXT", "B.TXT"}, {"new a", "old b"}},
      {true, {"A.TXT", "B.TXT", "A.TXT"}, {"old a", "old b", "new a"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.AllowDuplicates);
    TempDir Dir;
    WriteFileText(Dir / "a.txt", "old a");
    WriteFileText(Dir / "b.txt", "old b");
    CompressFiles(Dir / "arc.lzh", {Dir / "a.txt", Dir / "b.txt"});
    WriteFileText(Dir / "a.txt", "new a");
    CompressFiles(Dir / "arc.lzh", {Dir / "a.txt"}, [&](TZarnel& Z) { Z.SetAllowDuplicates(C.AllowDuplicates); });
    const auto Entries = ListEntries(Dir / "arc.lzh");
    ASSERT_EQ(Entries.size(), C.Names.size());
    for (size_t I = 0; I < Entries.size(); ++I) {
      EXPECT_EQ(Entries[I].Name, C.Names[I]);
      // Two entries may share a name, so the checksum tells whether the old or the new content is
      // at this position.
      EXPECT_EQ(Entries[I].Info.CRC, Crc16Of(Bytes(C.Contents[I])));
    }
    EXPECT_FALSE(FileExists(Dir / "arc.$$$"));
  }
}

// README and README.TXT are different names. If the comparison treated a missing extension as "any
// extension", adding readme would delete README.TXT from the archive.
TEST(Compress, NameWithoutExtensionKeepsEntriesOfTheSameBaseWithExtension) {
  TempDir Dir;
  WriteFileText(Dir / "readme.txt", "with extension");
  CompressFiles(Dir / "arc.lzh", {Dir / "readme.txt"});
  WriteFileText(Dir / "readme", "without");
  CompressFiles(Dir / "arc.lzh", {Dir / "readme"});
  EXPECT_EQ(EntryNames(Dir / "arc.lzh"), (std::vector<std::string>{"README", "README.TXT"}));
}

TEST(Compress, MissingSourcesAndFoldersAreDroppedSilently) {
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "a");
  std::filesystem::create_directory(Dir / "folder");
  TZarnel Z;
  std::vector<std::string> Checked;
  // The handler records which sources get as far as being offered; the missing file and the folder
  // must be dropped before that.
  Z.OnCheckFile = [&](const std::string& Src, std::string&, int32_t, TZarnelProcessMode) { Checked.push_back(Src); };
  Z.SetArchiveName(Dir / "arc.lzh");
  // Even with exceptions on file errors requested, sources that can't be added raise none.
  Z.SetExceptionOnFileError(true);
  Z.SetFilesToProcess({Dir / "missing.txt", Dir / "a.txt", Dir / "folder"});
  Z.Compress();
  EXPECT_EQ(Checked, std::vector<std::string>{Dir / "a.txt"});
  EXPECT_EQ(Z.FilesToProcess(), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(EntryNames(Dir / "arc.lzh"), std::vector<std::string>{"A.TXT"});
}

TEST(Compress, EventsCarrySourceStoredNameAndDate) {
  TempDir Dir;
  WriteFileText(Dir / "e.txt", "event");
  const int32_t Stamp = Dos(2001, 2, 3, 4, 5, 6);
  ASSERT_TRUE(FileSetDate(Dir / "e.txt", Stamp));
  TZarnel Z;
  std::vector<std::string> Log;
  Z.OnCheckFile = [&](const std::string& Src, std::string& New, int32_t Date, TZarnelProcessMode Mode) {
    Log.push_back("check " + Src + " " + New + " " + std::to_string(Date == Stamp) + std::to_string(Mode));
  };
  Z.OnAfterProcessed = [&](const std::string& Src, const std::string& New, int32_t Date, TZarnelProcessMode Mode) {
    Log.push_back("after " + Src + " " + New + " " + std::to_string(Date == Stamp) + std::to_string(Mode));
  };
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetFilesToProcess({Dir / "e.txt"});
  Z.Compress();
  EXPECT_EQ(Log,
            (std::vector<std::string>{"check " + Dir / "e.txt" + " E.TXT 10", "after " + Dir / "e.txt" + " E.TXT 10"}));
  EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{"E.TXT"});
}

TEST(Compress, WildcardItemsAreReplacedByTheFilesTheyMatch) {
  TempDir Dir;
  std::filesystem::create_directory(Dir / "src");
  WriteFileText(Dir / "src/one.txt", "1");
  WriteFileText(Dir / "src/two.txt", "2");
  WriteFileText(Dir / "src/skip.doc", "3");
  TZarnel Z;
  Z.SetArchiveName(Dir / "arc.lzh");
  // The pattern goes in as one item and two come out; skip.doc doesn't match and must not appear.
  Z.SetFilesToProcess({Dir.Path() + "/src/*.txt"});
  Z.Compress();
  EXPECT_EQ(Z.FilesToProcess(), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
  EXPECT_EQ(EntryNames(Dir / "arc.lzh"), (std::vector<std::string>{"ONE.TXT", "TWO.TXT"}));
}

TEST(Compress, CancelAtThirdOfFiveConfirmationsKeepsTheFirstTwo) {
  TempDir Dir;
  std::vector<std::string> Files;
  for (int I = 1; I <= 5; ++I) {
    Files.push_back(Dir / ("f" + std::to_string(I) + ".txt"));
    WriteFileText(Files.back(), "old " + std::to_string(I));
  }
  CompressFiles(Dir / "arc.lzh", {Files[3], Files[4]});
  for (int I = 1; I <= 5; ++I) WriteFileText(Files[I - 1], "new " + std::to_string(I));

  TScriptedAnswers Answers({TMessageAnswer::mrYes, TMessageAnswer::mrYes, TMessageAnswer::mrCancel});
  TZarnel Z;
  Answers.AnswerFor(Z);
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetConfirm(true);
  Z.SetFilesToProcess(Files);
  Z.Compress();
  EXPECT_EQ(Answers.Questions.size(), 3u);
  EXPECT_EQ(Answers.Questions[0], "Compress " + Files[0] + " as F1.TXT?");
  EXPECT_EQ(Z.FilesToProcess(), (std::vector<std::string>{"F1.TXT", "F2.TXT"}));
  const auto Entries = ListEntries(Dir / "arc.lzh");
  ASSERT_EQ(Entries.size(), 4u);
  EXPECT_EQ(Entries[0].Name, "F1.TXT");
  EXPECT_EQ(Entries[1].Name, "F2.TXT");
  EXPECT_EQ(Entries[2].Name, "F4.TXT");
  EXPECT_EQ(Entries[2].Info.CRC, Crc16Of(Bytes("old 4")));
  EXPECT_EQ(Entries[3].Name, "F5.TXT");
}

TEST(Compress, CheckFileStarOnFirstFileAddsNothing) {
  for (bool Existing : {false, true}) {
    SCOPED_TRACE(Existing);
    TempDir Dir;
    WriteFileText(Dir / "a.txt", "a");
    WriteFileText(Dir / "b.txt", "b");
    if (Existing) CompressFiles(Dir / "arc.lzh", {Dir / "b.txt"});
    TScriptedAnswers Answers({});
    TZarnel Z;
    Answers.AnswerFor(Z);
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetConfirm(true);
    Z.OnCheckFile = [](const std::string&, std::string& New, int32_t, TZarnelProcessMode) { New.assign(1, '*'); };
    Z.SetFilesToProcess({Dir / "a.txt", Dir / "b.txt"});
    Z.Compress();
    EXPECT_TRUE(Answers.Questions.empty());
    EXPECT_TRUE(Z.FilesToProcess().empty());
    if (Existing) {
      EXPECT_EQ(EntryNames(Dir / "arc.lzh"), std::vector<std::string>{"B.TXT"});
    } else {
      EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), std::vector<uint8_t>{0});
    }
  }
}

// Only the drive is cut, so d:\x.txt keeps its leading backslash. Folders in the handler's answer
// are stored even though StorePath is off, and the archive type still decides the letter case.
TEST(Compress, NameFromCheckFileLosesItsDriveAndUsesBackslashes) {
  struct TCase {
    std::string Answer;
    TZarnelArchiveType Type;
    std::string Stored;
  } Cases[] = {
      {"d:\\x.txt", caLHARC, "\\X.TXT"},
      {"d:\\x.txt", caLHA, "\\x.txt"},
      {"sub/deeper/y.txt", caLHA, "sub\\deeper\\y.txt"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Answer);
    TempDir Dir;
    WriteFileText(Dir / "a.txt", "a");
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetArchiveType(C.Type);
    Z.OnCheckFile = [&](const std::string&, std::string& New, int32_t, TZarnelProcessMode) { New = C.Answer; };
    Z.SetFilesToProcess({Dir / "a.txt"});
    Z.Compress();
    EXPECT_EQ(EntryNames(Dir / "arc.lzh"), std::vector<std::string>{C.Stored});
    EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{C.Stored});
  }
}

TEST(Compress, AddingTheOutputToItselfIsRefusedBeforeAnythingIsCreated) {
  struct TCase {
    const char* What;
    bool Existing;
    bool AllowDuplicates;
    std::string Work;  // relative to the folder
  } Cases[] = {
      {"new archive", false, false, "arc.lzh"},
      {"append", true, true, "arc.lzh"},
      // The temporary archive has no name a search could find; the archive has.
      {"rebuild", true, false, "arc.lzh"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    WriteFileText(Dir / "a.txt", "a");
    if (C.Existing) CompressFiles(Dir / "arc.lzh", {Dir / "a.txt"});
    const auto Before = PathsBelow(Dir.Path());
    const auto Old = C.Existing ? ReadFileBytes(Dir / "arc.lzh") : std::vector<uint8_t>{};
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetAllowDuplicates(C.AllowDuplicates);
    Z.SetFilesToProcess({Dir.Path() + "/*.*"});
    try {
      Z.Compress();
      ADD_FAILURE() << "no exception";
    } catch (const EWriteError& E) {
      EXPECT_EQ(std::string(E.what()), "Cannot add " + Dir / C.Work + " to itself!");
    }
    EXPECT_EQ(PathsBelow(Dir.Path()), Before);
    if (C.Existing) {
      EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), Old);
    }
  }
}

TEST(Compress, SelfAddCheckConcernsTheTemporaryArchiveInTempArchivePath) {
  TempDir Dir;
  TempDir Temp;
  WriteFileText(Dir / "a.txt", "a");
  CompressFiles(Dir / "arc.lzh", {Dir / "a.txt"});
  TZarnel Z;
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetTempArchivePath(Temp.Path());
  Z.SetFilesToProcess({Dir.Path() + "/*.txt"});
  EXPECT_NO_THROW(Z.Compress());
  // One entry is left, not two: the new A.TXT replaced the old one in the rebuild.
  EXPECT_EQ(EntryNames(Dir / "arc.lzh"), std::vector<std::string>{"A.TXT"});
  EXPECT_TRUE(PathsBelow(Temp.Path()).empty());
}

TEST(Compress, TemporaryArchiveIsBuiltInTempArchivePathOnlyWhenUsable) {
  enum TState { Usable, ReadOnly, Missing };
  for (TState State : {Usable, ReadOnly, Missing}) {
    SCOPED_TRACE(static_cast<int>(State));
    TempDir Dir;
    TempDir Temp;
    WriteFileText(Dir / "a.txt", "a");
    WriteFileText(Dir / "b.txt", "b");
    CompressFiles(Dir / "arc.lzh", {Dir / "a.txt"});
    std::string TempPath = State == Missing ? Temp / "absent" : Temp.Path();
    if (State == ReadOnly) ::chmod(Temp.Path().c_str(), 0555);
    bool InTemp = false, Beside = false;
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetTempArchivePath(TempPath);
    Z.OnAfterProcessed = [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
      InTemp = !UnnamedFilesOpenIn(Temp.Path()).empty();
      Beside = !UnnamedFilesOpenIn(Dir.Path()).empty();
    };
    Z.SetFilesToProcess({Dir / "b.txt"});
    Z.Compress();
    ::chmod(Temp.Path().c_str(), 0755);
    EXPECT_EQ(InTemp, State == Usable);
    EXPECT_EQ(Beside, State != Usable);
    EXPECT_EQ(EntryNames(Dir / "arc.lzh"), (std::vector<std::string>{"B.TXT", "A.TXT"}));
    EXPECT_TRUE(PathsBelow(Temp.Path()).empty());
    EXPECT_EQ(PathsBelow(Dir.Path()).size(), 3u);  // a.txt, b.txt, arc.lzh
    EXPECT_TRUE(UnnamedFilesOpenIn(Temp.Path()).empty());
    EXPECT_TRUE(UnnamedFilesOpenIn(Dir.Path()).empty());
  }
}

TEST(Compress, ScrambledEntriesAreMarkedInTheirHeaders) {
  for (TZarnelArchiveType Type : {caLHARC, caLHA}) {
    TempDir Dir;
    WriteFileText(Dir / "s.txt", "secret text");
    CompressFiles(Dir / "arc.lzh", {Dir / "s.txt"}, [&](TZarnel& Z) {
      Z.SetPassword("key");
      Z.SetArchiveType(Type);
    });
    const auto Entries = ListEntries(Dir / "arc.lzh");
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_TRUE(Entries[0].Info.Encrypted);
    // The archive type's number is also the header level: 0 for caLHARC and 1 for caLHA.
    EXPECT_EQ(Entries[0].Info.HeaderLevel, static_cast<uint8_t>(Type));
    // The checksum covers the plain text, so it is the same with and without a password.
    EXPECT_EQ(Entries[0].Info.CRC, Crc16Of(Bytes("secret text")));
    // The data itself is scrambled.
    const auto Raw = ReadFileBytes(Dir / "arc.lzh");
    const std::string Text(Raw.begin(), Raw.end());
    EXPECT_EQ(Text.find("secret text"), std::string::npos);
  }
}

}  // namespace
}  // namespace zarnel::test
