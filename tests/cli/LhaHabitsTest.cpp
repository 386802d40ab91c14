// LHa's command line, as LHa for UNIX users type it: every case runs the same
// words with LHa for UNIX and with zarnel on two copies of one tree, and the
// archives (entry names in order, methods, sizes, levels where asked) and the
// trees left on disk must be the same. The letters zarnel refuses say so and
// name what to use instead.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;
namespace fs = std::filesystem;

namespace {

// Sets the access and the modification time alike. The ASSERT leaves only this helper when it
// fails, so a calling test is marked as failed but runs on.
void SetTime(const std::string& Path, time_t When) {
  struct utimbuf T {
    When, When
  };
  ASSERT_EQ(::utime(Path.c_str(), &T), 0) << Path;
}

// tree/ with run.sh (0755), .dot, sub/f.txt, sub/notes.txt; fa..fd, zz; big.txt
// (compressible); every file dated 2020-01-01 12:00.
void MakeWork(const std::string& Root) {
  // Creates Root as well when it does not exist yet, so callers can name a folder that is still to
  // be made.
  fs::create_directories(Root + "/tree/sub");
  WriteFileText(Root + "/tree/run.sh", "#!/bin/sh\necho hi\n");
  ::chmod((Root + "/tree/run.sh").c_str(), 0755);
  WriteFileText(Root + "/tree/.dot", "dot");
  WriteFileText(Root + "/tree/sub/f.txt", "f");
  WriteFileText(Root + "/tree/sub/notes.txt", "notes");
  for (const char* F : {"fa", "fb", "fc", "fd", "zz"}) WriteFileText(Root + "/" + F, std::string("file ") + F);
  // The numbers start again every 97 lines, so the same 766 bytes come round 41 times and a bit,
  // 31,580 bytes in all. That gives the packing methods long matches to find.
  std::string Big;
  for (int I = 0; I < 4000; ++I) Big += "line " + std::to_string(I % 97) + "\n";
  WriteFileText(Root + "/big.txt", Big);
  // The dates come last because creating a file also moves the date of the folder it is in, while
  // setting a date leaves the parent alone. The iterator does not visit Root itself, hence the
  // separate call after the loop. 1577880000 is noon UTC; with every date fixed, whether a file is
  // newer than its entry does not depend on when the test runs.
  for (auto& E : fs::recursive_directory_iterator(Root)) SetTime(E.path().string(), 1577880000);
  SetTime(Root, 1577880000);
}

// What a step may change before it runs (in the work folder).
enum class TPrep { None, NewerF, NewerRunSh, ChangeFa };

// Changes one copy of the work folder before a step; the caller applies the same change to both
// copies. Where a date matters it is set after the write, since writing moves the modification
// time to the present.
void Prepare(const std::string& Root, TPrep P) {
  switch (P) {
    case TPrep::None: break;
    // Against entries dated 2020, u has to take f.txt (2030) and pass over run.sh (2019), although
    // both have new contents. The replaced f.txt shows in the listing as 8 bytes where it had 1.
    case TPrep::NewerF:
      WriteFileText(Root + "/tree/sub/f.txt", "f, newer");
      SetTime(Root + "/tree/sub/f.txt", 1893456000);  // 2030
      WriteFileText(Root + "/tree/run.sh", "older, so kept out");
      SetTime(Root + "/tree/run.sh", 1546344000);  // 2019
      break;
    // Serves two opposite cases: adding must bring the new 5 bytes into the archive, and
    // extracting with f must put the archived 18 bytes back over a file that is newer than its
    // entry.
    case TPrep::NewerRunSh:
      WriteFileText(Root + "/tree/run.sh", "newer");
      SetTime(Root + "/tree/run.sh", 1893456000);
      break;
    // No date is set here, so the file carries the time of the run. The entry's size going from 7
    // to 10 bytes shows that it was replaced.
    case TPrep::ChangeFa: WriteFileText(Root + "/fa", "changed fa"); break;
  }
}

// One command of a case. Words goes into a shell line as it stands, so it may hold several
// arguments. A pattern such as -x=*.txt still reaches the program whole, because no file in the
// work folder begins with -x= and the shell leaves a pattern without a match unchanged.
struct TStep {
  TPrep Prep;
  std::string Words;  // after the program's name, quoted for the shell
};

// What two archives are compared by. The defaulted comparison takes in all four fields, so a field
// that a case does not ask about must hold the same value on both sides; Entries puts -1 in Level
// for that.
struct TEntry {
  std::string Name, Method;
  long long Size;
  int Level;
  bool operator==(const TEntry&) const = default;
};
// Lets GoogleTest print the entries readably when a comparison fails. A level that was not asked
// for appears as L-1.
std::ostream& operator<<(std::ostream& Out, const TEntry& E) {
  return Out << E.Name << " " << E.Method << " " << E.Size << " L" << E.Level;
}

// The entries as zarnel lists them (it reads LHa's archives as its own); the
// level only where the case asks for it.
std::vector<TEntry> Entries(const std::string& Archive, bool Levels, bool CaseBlind = false) {
  std::vector<TEntry> Out;
  // An archive that does not exist gives an empty list and no failure of its own; the caller
  // notices it by comparing the lists or the archive names.
  if (!FileExists(Archive)) return Out;
  TRun R = RunZarnel("l --json " + Q(Archive));
  // ASSERT_EQ cannot be used in a function that returns a value, so the failure is recorded here
  // and the next line returns before output that may not be JSON is parsed.
  EXPECT_EQ(R.Status, 0) << R.Err;
  if (R.Status != 0) return Out;
  const nlohmann::json Doc = nlohmann::json::parse(R.Out);
  // The array order is kept, so comparing two results also compares the order of the entries. With
  // CaseBlind both sides are put in upper case: big.txt and BIG.TXT both become BIG.TXT.
  for (const auto& E : Doc["entries"])
    Out.push_back({CaseBlind ? UpperCase(std::string(E["name"])) : std::string(E["name"]), E["method"],
                   E["original_size"], Levels ? int(E["header_level"]) : -1});
  return Out;
}

// Every path below Root with its contents ("" for folders).
std::map<std::string, std::string> Tree(const std::string& Root) {
  // The map sorts by path, which makes two trees comparable although the iterator visits folders
  // in no fixed order. Dates and permissions take no part.
  std::map<std::string, std::string> Out;
  for (auto& E : fs::recursive_directory_iterator(Root)) {
    // Paths are taken relative to Root, so that the same file below lha and below zarnel gets the
    // same key.
    const std::string Rel = E.path().lexically_relative(Root).string();
    // The length is tested first because for a name under four characters the subtraction would
    // wrap round and substr would throw.
    if (Rel.size() > 4 && Rel.substr(Rel.size() - 4) == ".lzh") continue;  // archives are compared as entries
    std::string Contents;
    if (E.is_regular_file()) {
      const std::vector<uint8_t> Bytes = ReadFileBytes(E.path().string());
      Contents.assign(Bytes.begin(), Bytes.end());
    }
    Out[Rel] = Contents;
  }
  return Out;
}

// Looks at the top folder alone and returns bare file names, sorted because the iterator's order
// is unspecified, so the lists of two work folders can be compared directly.
std::vector<std::string> Archives(const std::string& Root) {
  std::vector<std::string> Out;
  for (auto& E : fs::directory_iterator(Root))
    if (E.path().extension() == ".lzh") Out.push_back(E.path().filename().string());
  std::sort(Out.begin(), Out.end());
  return Out;
}

}  // namespace

// Each case runs its steps in order in the same pair of folders, so a later step works on the
// archive an earlier one made. Nothing is compared between steps; archives and trees are compared
// once, after the last.
TEST(LhaHabits, EachLetterDoesWhatItDoesInLhaForUnix) {
  const std::string Lha = LhaUnixPath();
  if (Lha.empty()) GTEST_SKIP() << "LHa for UNIX could not be built";
  struct TCase {
    const char* Habit;
    std::vector<TStep> Steps;
    bool Levels = false;     // compare the header levels too
    bool CaseBlind = false;  // level 0: zarnel stores names in upper case, LHa as given
  };
  // The common first step of the cases that need an archive to refresh, extract from or delete
  // from.
  const TStep AddTree{TPrep::None, "aq t.lzh tree"};
  const TCase Cases[] = {
      {"a file operand keeps its folder", {{TPrep::None, "aq t.lzh tree/run.sh tree/sub/f.txt"}}},
      {"refreshing one file of a tree replaces its entry", {AddTree, {TPrep::NewerRunSh, "aq t.lzh tree/run.sh"}}},
      {"new entries follow the kept ones",
       {{TPrep::None, "aq o.lzh fa fb"}, {TPrep::None, "aq o.lzh fc"}, {TPrep::None, "aq o.lzh fd"}}},
      {"a replaced entry keeps its place", {{TPrep::None, "aq o.lzh fa fb fc"}, {TPrep::ChangeFa, "aq o.lzh fd fa"}}},
      // (LHa merges a new name into the sorted names, zarnel puts it behind: zz sorts last.)
      {"u adds only newer files, and files without an entry",
       {AddTree, {TPrep::NewerF, "uq t.lzh tree/run.sh tree/sub/f.txt zz"}}},
      {"m moves the files into the archive", {{TPrep::None, "mq m.lzh fa fb"}}},
      {"m moves a folder with its tree", {{TPrep::None, "mq m.lzh tree"}}},
      {"the d option deletes the files after adding", {{TPrep::None, "adq m.lzh fc"}}},
      {"-d as an option word", {{TPrep::None, "a -d -q m.lzh fd"}}},
      {"c makes a new archive in place", {{TPrep::None, "aq c.lzh fa fb"}, {TPrep::None, "cq c.lzh fc"}}},
      {"x=PATTERN leaves files out", {{TPrep::None, "aq -x=*.txt t.lzh tree"}}},
      {"x=PATTERN leaves a folder out with its tree", {{TPrep::None, "aq -x=sub t.lzh tree"}}},
      {"n writes nothing", {{TPrep::None, "an n.lzh tree"}}},
      {"z stores", {{TPrep::None, "azq z.lzh big.txt"}}},
      {"o5 packs with -lh5-", {{TPrep::None, "ao5q z.lzh big.txt"}}},
      {"-o6 packs with -lh6-", {{TPrep::None, "aq -o6 z.lzh big.txt"}}},
      {"o7 packs with -lh7-", {{TPrep::None, "ao7q z.lzh big.txt"}}},
      {"-0 writes level 0", {{TPrep::None, "a -q -0 h.lzh big.txt"}}, true, true},
      {"1 writes level 1", {{TPrep::None, "a1q h.lzh big.txt"}}, true},
      {"-2 writes level 2", {{TPrep::None, "a -2 -q h.lzh fa"}}, true},
      {"a leading dash before the command", {{TPrep::None, "-aq h.lzh fa"}}},
      {"w=DIR extracts into DIR", {AddTree, {TPrep::None, "xqw=out t.lzh"}}},
      {"-w=DIR as an option word", {AddTree, {TPrep::None, "x -q -w=out t.lzh"}}},
      {"i extracts without folders", {AddTree, {TPrep::None, "xiq -w=flat t.lzh"}}},
      {"e extracts as x does", {AddTree, {TPrep::None, "eq -w=out t.lzh tree/sub/f.txt"}}},
      {"f replaces existing files", {AddTree, {TPrep::NewerRunSh, "xfq t.lzh"}}},
      {"d deletes entries", {AddTree, {TPrep::None, "dq t.lzh tree/run.sh"}}},
      {"deleting the last entry removes the archive", {{TPrep::None, "aq d.lzh fa"}, {TPrep::None, "dq d.lzh fa"}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Habit);
    // New folders for each case, since the steps add, move and delete files that the next case
    // expects to find.
    TempDir Dir;
    MakeWork(Dir / "lha");
    MakeWork(Dir / "zarnel");
    for (const TStep& S : C.Steps) {
      SCOPED_TRACE(S.Words);
      Prepare(Dir / "lha", S.Prep);
      Prepare(Dir / "zarnel", S.Prep);
      std::string Said;
      // LHa must succeed too: if it turned a command down, both folders could be left untouched
      // and the comparisons below would pass without testing anything.
      const int LhaStatus = RunCommand("cd " + Q(Dir / "lha") + " && " + Q(Lha) + " " + S.Words, &Said, true);
      TRun Z = RunZarnel(S.Words, Dir / "zarnel");
      EXPECT_EQ(LhaStatus, 0) << Said;
      EXPECT_EQ(Z.Status, 0) << Z.Err;
    }
    // Compared before the entries because the loop below goes by LHa's archives alone, so an extra
    // archive made by zarnel would not be noticed there. For n, and after the last entry is
    // deleted, both lists are empty.
    EXPECT_EQ(Archives(Dir / "zarnel"), Archives(Dir / "lha"));
    for (const std::string& A : Archives(Dir / "lha"))
      EXPECT_EQ(Entries(Dir / ("zarnel/" + A), C.Levels, C.CaseBlind),
                Entries(Dir / ("lha/" + A), C.Levels, C.CaseBlind))
          << A;
    // This is where moved or deleted sources, extracted files and replaced contents show, as the
    // archives themselves are left out of Tree.
    EXPECT_EQ(Tree(Dir / "zarnel"), Tree(Dir / "lha"));
  }
}

TEST(LhaHabits, ListingsAndTestAcceptLhasLetters) {
  TempDir Dir;
  MakeWork(Dir.Path());
  ASSERT_EQ(RunZarnel("aq t.lzh tree", Dir.Path()).Status, 0);
  TRun L = RunZarnel("l t.lzh", Dir.Path());
  TRun Lq = RunZarnel("lq t.lzh", Dir.Path());
  EXPECT_EQ(Lq.Status, 0);
  EXPECT_LT(Lq.Out.size(), L.Out.size()) << "lq leaves out the heading and the total";
  // v (and lv, vv) is the verbose listing: a second line per entry with the permissions.
  for (const char* Words : {"v t.lzh", "lv t.lzh", "vv t.lzh", "-v t.lzh"}) {
    SCOPED_TRACE(Words);
    TRun V = RunZarnel(Words, Dir.Path());
    EXPECT_EQ(V.Status, 0) << V.Err;
    // The full permissions can be expected for run.sh, which MakeWork sets to 0755. The folders
    // get theirs from the umask of the run, so the next check asks for no more than the owner's
    // part.
    EXPECT_NE(V.Out.find("    -rwxr-xr-x "), std::string::npos) << V.Out;
    EXPECT_NE(V.Out.find("    drwx"), std::string::npos) << V.Out;
  }
  // A dot-file is hidden by its name: no MS-DOS hidden attribute made up for it.
  EXPECT_EQ(L.Out.find("a-h-"), std::string::npos) << L.Out;
  for (const char* Words : {"t t.lzh", "tq t.lzh", "-t t.lzh", "p t.lzh tree/sub/f.txt", "pq t.lzh tree/sub/f.txt"}) {
    SCOPED_TRACE(Words);
    EXPECT_EQ(RunZarnel(Words, Dir.Path()).Status, 0);
  }
  // The whole output is compared: with q nothing but the entry's single byte may appear.
  EXPECT_EQ(RunZarnel("pq t.lzh tree/sub/f.txt", Dir.Path()).Out, "f");
}

TEST(LhaHabits, LettersZarnelDoesNotOfferAreRefusedNamingWhatToUse) {
  TempDir Dir;
  MakeWork(Dir.Path());
  // A real archive, so that the commands reading t.lzh are refused for their letters and not for
  // want of a file.
  ASSERT_EQ(RunZarnel("aq t.lzh tree", Dir.Path()).Status, 0);
  struct {
    const char* Words;
    const char* Said;  // part of the message
    bool Usage;        // the short usage follows
  } Cases[] = {
      {"at n.lzh fa", "option t (text files", false},
      {"a -e n.lzh fa", "--names EUC-JP", false},
      {"aw=out n.lzh fa", "a -C DIR", false},
      {"x -x=*.txt t.lzh", "x=<pattern> leaves files out of a, u, m and c", false},
      {"ak n.lzh fa", "unknown option k", true},
      {"k t.lzh", "unknown command k", true},
      {"-k t.lzh", "unknown command -k", true},
      {"f t.lzh", "unknown command f", true},
      {"x t.lzh --bogus --bad", "not expected here: --bogus --bad", true},
      {"--system-kanji-code=utf8 l t.lzh", "--names ENCODING", false},
      {"l --archive-kanji-code=sjis t.lzh", "--names ENCODING", false},
      {"ax n.lzh fa", "option x takes a value", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Words);
    TRun R = RunZarnel(C.Words, Dir.Path());
    // 2 is the status of a usage error; an operation that fails gives 1.
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find(C.Said), std::string::npos) << R.Err;
    // Checks both ways: the usage text has to follow where Usage is true and must be absent where
    // the message already names the replacement.
    EXPECT_EQ(R.Err.find("usage: zarnel [-]<command>") != std::string::npos, C.Usage) << R.Err;
    // The refusal has to come before any work: neither the archive to be made nor the folder named
    // by w=out may exist.
    EXPECT_FALSE(FileExists(Dir / "n.lzh"));
    EXPECT_FALSE(FileExists(Dir / "out"));
  }
}

TEST(LhaHabits, TwoFilesUnderOneStoredNameAreRefusedBeforeAnythingIsWritten) {
  TempDir Dir;
  fs::create_directories(Dir / "a");
  fs::create_directories(Dir / "b");
  WriteFileText(Dir / "a/same.txt", "a");
  WriteFileText(Dir / "b/same.txt", "b");
  WriteFileText(Dir / "other.txt", "other");
  // With the paths given there is no clash; without them there is.
  TRun Paths = RunZarnel("a -q c.lzh a/same.txt b/same.txt", Dir.Path());
  ASSERT_EQ(Paths.Status, 0) << Paths.Err;
  EXPECT_EQ(ListedNames(Dir / "c.lzh"), (std::vector<std::string>{"a/same.txt", "b/same.txt"}));
  // Every refused run below is held against these bytes, including those that name new.lzh.
  const auto Before = ReadFileBytes(Dir / "c.lzh");
  // The clash is tried on an existing archive, on a new one, with names read from standard input,
  // and between names that differ only in case. In the first case other.txt comes ahead of the
  // clash, so adding files one by one until it is met would already change the archive.
  struct {
    const char* Words;
    const char* Input;
  } Cases[] = {
      {"a -q --no-paths c.lzh other.txt a/same.txt b/same.txt", ""},
      {"a -q --no-paths new.lzh a/same.txt b/same.txt", ""},
      {"a -q --no-paths c.lzh -", "a/same.txt\nb/same.txt\n"},
      {"a -q --strict --level 0 new.lzh a/SAME.txt a/same.txt", ""},  // the strict level 0 stores both as A\SAME.TXT
  };
  // Written after c.lzh was made, and before the loop because its last case needs it. It has to be
  // a second file beside same.txt, which takes a file system that tells upper from lower case.
  WriteFileText(Dir / "a/SAME.txt", "upper");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Words);
    TRun R = RunZarnel(C.Words, Dir.Path(), C.Input);
    // 1 and not 2: the command line is well formed, it is the operation that cannot be done.
    EXPECT_EQ(R.Status, 1);
    EXPECT_NE(R.Err.find(" would both be stored as "), std::string::npos) << R.Err;
    EXPECT_EQ(ReadFileBytes(Dir / "c.lzh"), Before);
    EXPECT_FALSE(FileExists(Dir / "new.lzh"));
  }
  // The loop looks for a part of the message; here the full text is fixed, both source paths, the
  // stored name and the archive's name included.
  TRun R = RunZarnel("a -q --no-paths n2.lzh a/same.txt b/same.txt", Dir.Path());
  EXPECT_EQ(R.Err,
            "zarnel: a/same.txt and b/same.txt would both be stored as same.txt\n"
            "zarnel: nothing was added; n2.lzh is left as it was\n");
  // The same file named twice is added once.
  TRun Twice = RunZarnel("a -q twice.lzh a a/same.txt", Dir.Path());
  EXPECT_EQ(Twice.Status, 0) << Twice.Err;
  // The folder brings in three entries by itself, and naming a/same.txt again adds no fourth.
  EXPECT_EQ(ListedNames(Dir / "twice.lzh"), (std::vector<std::string>{"a/", "a/SAME.txt", "a/same.txt"}));
  // The extended level 0 keeps the case, as LHa for UNIX's does: no clash.
  TRun Level0 = RunZarnel("a -q --level 0 l0.lzh a/SAME.txt a/same.txt", Dir.Path());
  EXPECT_EQ(Level0.Status, 0) << Level0.Err;
  EXPECT_EQ(ListedNames(Dir / "l0.lzh"), (std::vector<std::string>{"a/SAME.txt", "a/same.txt"}));
}

TEST(LhaHabits, DryRunsSayWhatWouldBeDoneAndChangeNothing) {
  TempDir Dir;
  MakeWork(Dir.Path());
  ASSERT_EQ(RunZarnel("aq t.lzh tree/run.sh fa", Dir.Path()).Status, 0);
  const auto Before = Tree(Dir.Path());
  // Tree skips .lzh files, so the archive's bytes are kept separately to show that it did not
  // change either.
  const auto Archive = ReadFileBytes(Dir / "t.lzh");
  // The expected output has one line per entry, the command's letter before the name. For un, fa
  // is absent because its date equals that of its entry, so it is not newer, while fb has no entry
  // yet.
  struct {
    const char* Words;
    const char* Out;
  } Cases[] = {
      {"an t.lzh fb tree/sub", "a fb\na tree/sub\na tree/sub/f.txt\na tree/sub/notes.txt\n"},
      {"un t.lzh fa fb", "a fb\n"},
      {"xn t.lzh", "x tree/run.sh\nx fa\n"},
      {"dn t.lzh fa", "d fa\n"},
      {"a --dry-run t.lzh fc", "a fc\n"},
  };
  // The cases share one folder without resetting it, which works because each must leave it
  // exactly as it was.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Words);
    TRun R = RunZarnel(C.Words, Dir.Path());
    EXPECT_EQ(R.Status, 0) << R.Err;
    EXPECT_EQ(R.Out, C.Out);
    EXPECT_EQ(Tree(Dir.Path()), Before);
    EXPECT_EQ(ReadFileBytes(Dir / "t.lzh"), Archive);
  }
}

TEST(LhaHabits, MoveRemovesNothingWhenTheArchiveWasNotReplaced) {
  TempDir Dir;
  MakeWork(Dir.Path());
  // A folder where the archive should go: the add fails, the files stay.
  fs::create_directories(Dir / "busy.lzh");
  TRun R = RunZarnel("mq busy.lzh fa fb", Dir.Path());
  // The reason for the failure is left open; what counts is that m deletes no source file unless
  // the archive is in place.
  EXPECT_NE(R.Status, 0);
  EXPECT_TRUE(FileExists(Dir / "fa"));
  EXPECT_TRUE(FileExists(Dir / "fb"));
}

TEST(LhaHabits, KeywordIsAskedTwiceForNewScrambledEntries) {
  TempDir Dir;
  WriteFileText(Dir / "f.txt", "secret");
  // The answers differ in their last letter alone, abc and abd. The run must end with status 1 and
  // leave no archive.
  TTerminalRun Typo =
      RunOnTerminal({"a", "-p", "s.lzh", "f.txt"}, Dir.Path(), {{"Keyword: ", "abc\n"}, {"Keyword again: ", "abd\n"}});
  EXPECT_EQ(Typo.Status, 1) << Typo.Screen;
  EXPECT_NE(Typo.Screen.find("the keywords differ; nothing was added"), std::string::npos) << Typo.Screen;
  EXPECT_FALSE(FileExists(Dir / "s.lzh"));
  TTerminalRun Same = RunOnTerminal({"a", "-q", "-p", "s.lzh", "f.txt"}, Dir.Path(),
                                    {{"Keyword: ", "abc\n"}, {"Keyword again: ", "abc\n"}});
  ASSERT_EQ(Same.Status, 0) << Same.Screen;
  // Reading asks once.
  TTerminalRun Read = RunOnTerminal({"p", "-p", "s.lzh"}, Dir.Path(), {{"Keyword: ", "abc\n"}, {"secret", ""}});
  EXPECT_EQ(Read.Status, 0) << Read.Screen;
  // The second question contains the word again, so its absence shows that the keyword was asked
  // for once.
  EXPECT_EQ(Read.Screen.find("again"), std::string::npos) << Read.Screen;
  // From the environment: said once on standard error, for adding only.
  TRun Env = RunZarnel("a -q e.lzh f.txt", Dir.Path(), "", "ZARNEL_PASSWORD=abc");
  EXPECT_EQ(Env.Status, 0) << Env.Err;
  // Comparing the whole of standard error proves that the notice comes exactly once, and that -q
  // does not silence it.
  EXPECT_EQ(Env.Err, "zarnel: new entries are scrambled with the keyword in ZARNEL_PASSWORD\n");
  TRun EnvRead = RunZarnel("p e.lzh", Dir.Path(), "", "ZARNEL_PASSWORD=abc");
  EXPECT_EQ(EnvRead.Out, "secret");
  // This run has no -q, so the silence comes from reading, not from an option.
  EXPECT_EQ(EnvRead.Err, "");
}

TEST(LhaHabits, DeletingTheLastEntryRemovesTheArchiveWithAWarning) {
  TempDir Dir;
  MakeWork(Dir.Path());
  ASSERT_EQ(RunZarnel("aq d.lzh fa fb", Dir.Path()).Status, 0);
  // While an entry remains, deleting says nothing and the archive stays. fb is then the last one,
  // and removing the file counts as success with a warning, hence status 0 below.
  TRun One = RunZarnel("d d.lzh fa", Dir.Path());
  EXPECT_EQ(One.Err, "");
  EXPECT_TRUE(FileExists(Dir / "d.lzh"));
  TRun Last = RunZarnel("d d.lzh fb", Dir.Path());
  EXPECT_EQ(Last.Status, 0);
  EXPECT_EQ(Last.Err, "zarnel: warning: the archive file d.lzh was removed because it would be empty\n");
  EXPECT_FALSE(FileExists(Dir / "d.lzh"));
}

TEST(LhaHabits, BytesInOfATreeDoNotCountWhatLinksLeadTo) {
  TempDir Dir;
  fs::create_directories(Dir / "tree");
  WriteFileText(Dir / "tree/data", std::string(100000, 'x'));
  // The target is relative to the link's own folder, so it leads to tree/data.
  fs::create_symlink("data", Dir / "tree/link");
  // The three files of the summary are the folder tree, data and link.
  TTerminalRun R = RunOnTerminal({"a", "t.lzh", "tree"}, Dir.Path());
  ASSERT_EQ(R.Status, 0) << R.Screen;
  // 100000 bytes are 97.7 KiB; with the link's target counted it would be 195.3 KiB.
  EXPECT_NE(R.Screen.find("added 3 files, 97.7 KiB in, "), std::string::npos) << R.Screen;
}
