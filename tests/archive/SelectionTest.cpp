// File selection: the wildcard rule, matching against a list, the folder search
// behind wildcard items (on the real file system) and the stored-name rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using test::TempDir;
using test::WriteFileText;
using Names = std::vector<std::string>;

// Checks how TZarnelInternals picks files and names their entries, mostly from tables of inputs
// with the expected answer beside them. The tables for NameMatches and ListMatches are pure string
// work, first one name against one pattern, then a name against a list whose items carry folders.
// FindFiles and ExpandWildcard run against a small tree that the fixture writes to disk, and whole
// lists are compared, so order counts as well as content. The StoredName cases cover the last
// step, turning a source path into the name kept in the archive. Every test works on its own
// TZarnelInternals, so settings made in one do not reach another.
struct TMatchCase {
  const char* Name;
  const char* Pattern;
  bool Expected;
};

// Base and extension are compared separately, ignoring case, with the split at the last dot. A
// pattern without a dot leaves the extension open, so notes selects notes.txt. In a base, the
// first * ends the comparison: no*zz against notes compares only "no". With ?bc against ab, the ?
// takes a and b meets b, but c finds no character left, so the row is false.
const TMatchCase MatchCases[] = {
    {"README.TXT", "readme.txt", true},
    {"notes.txt", "*.txt", true},
    {"notes.txt", "*.*", true},
    {"notes.txt", "*", true},
    {"notes.txt", "n?tes.t?t", true},
    {"notes.txt", "no*", true},
    {"notes.txt", "notes", true},
    {"notes", "*.txt", false},
    {"notes", "*.", true},
    {"notes.html", "*.htm", false},
    {"xnotes.txt", "*notes.txt", false},
    {"ab.txt", "?bc.txt", false},
    // Further consequences of the rule.
    {"notes.txt", "*.", false},  // *. selects only names without an extension
    {"notes.txt", "?otes.txt", true},
    {"notes.txt", "?otes", true},
    {"nots.txt", "n?tes.txt", false},    // ? stands for exactly one character
    {"notes.txt", "no*zz.txt", true},    // everything after the first * is ignored
    {"notes.txt", "*notes.txt", false},  // a leading * before other characters is literal
    {"*notes.txt", "*notes.txt", true},
    {"notes.txt", "*.t*", true},
    {"notes.txt", "*.x*", false},
    {"read.me.txt", "read.me.*", true},  // the base is everything in front of the last dot
    {"read.me.txt", "read.*", false},    // the base read.me is not the base read
    {"read.me.txt", "read.txt", false},
    {".profile", ".profile", true},  // empty base on both sides
    {".profile", "*.profile", true},
    {"a.profile", ".profile", false},
    {"name.", "name.", true},  // an extension of just the dot
    {"name.", "*.", true},
    {"WORK\\A.TXT", "work\\*.txt", true},  // the folder part belongs to the base
    {"other\\a.txt", "work\\*.txt", false},
    {"work\\a.txt", "*.txt", true},  // NameMatches alone does not look at folders
    {"dir.d\\file", "*.d", false},   // a dot in the folder part is no extension
    {"", "*", true},
    {"", "*.*", true},
    {"a", "", false},
};

// GoogleTest finds this overload through the namespace of TMatchCase and uses it to show a failing
// parameter; without it the struct would be printed as raw bytes.
void PrintTo(const TMatchCase& C, std::ostream* Out) {
  *Out << C.Name << " against " << C.Pattern;
}

class NameMatchesTest : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(NameMatchesTest, FollowsTheWildcardRule) {
  const TMatchCase& C = GetParam();
  TZarnelInternals Z;
  EXPECT_EQ(Z.NameMatches(C.Name, C.Pattern), C.Expected) << C.Name << " against " << C.Pattern;
}

// Makes one test per row, named by the row's index, so inserting a row in the middle shifts the
// names of those after it. Append new rows if test filters rely on the numbers.
INSTANTIATE_TEST_SUITE_P(Table, NameMatchesTest, ::testing::ValuesIn(MatchCases));

struct TListCase {
  Names List;
  const char* Name;
  bool Expected;
};

// The folder of an item must equal the whole folder of the name, with case and the kind of
// separator ignored. So *.* does not reach into work, and work\*.* does not reach into work\sub.
// An empty list selects nothing, not even the empty name that the pattern * would match.
TEST(ListMatchesTest, SelectsOnlyNamesInTheItemsFolder) {
  const TListCase Cases[] = {
      {{"*.*"}, "work\\a.txt", false},
      {{"WORK\\*.TXT"}, "work\\a.txt", true},
      {{}, "a.txt", false},
      {{}, "", false},
      {{"*.*"}, "a.txt", true},
      {{"notes.txt"}, "work\\notes.txt", false},
      {{"work\\*.*"}, "work\\sub\\a.txt", false},
      {{"a.doc", "work\\*.txt"}, "work\\b.txt", true},  // any item may match
      {{"a.doc", "work\\*.txt"}, "work\\b.doc", false},
      {{"work/*.txt"}, "work\\a.txt", true},  // '/' typed for '\'
      {{"Work\\Sub/*.txt"}, "work/sub\\a.txt", true},
      {{"/home/u/*.*"}, "/home/u/a.$$$", true},  // disk paths
      {{"/home/u/*.*"}, "/home/v/a.$$$", false},
  };
  TZarnelInternals Z;
  for (const TListCase& C : Cases) {
    EXPECT_EQ(Z.ListMatches(C.List, C.Name), C.Expected) << C.Name;
  }
}

// Runs a test body with the current folder switched to Dir.
class TCurrentFolder {
public:
  // FOld is initialised before the body runs, so it holds the folder from before the switch. The
  // current folder belongs to the whole process, hence the restore in the destructor even when an
  // assertion leaves the test early.
  explicit TCurrentFolder(const std::string& Dir) : FOld(std::filesystem::current_path()) {
    std::filesystem::current_path(Dir);
  }
  ~TCurrentFolder() { std::filesystem::current_path(FOld); }

private:
  std::filesystem::path FOld;
};

class FindFilesTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture object for each test, so every test gets a fresh tree. It
  // holds traps: a folder whose name matches *.txt, a hidden file, a hidden folder with a matching
  // file inside, an upper case extension and a read-only file.
  void SetUp() override {
    const std::string D = Tmp / "dir";
    for (const char* Sub : {"", "/m", "/m/deep", "/sub2", "/sub2/n", "/.dotdir", "/folder.txt"})
      std::filesystem::create_directories(D + Sub);
    for (const char* F : {"/a.txt", "/b.doc", "/z.txt", "/.hidden.txt", "/.dotdir/c.txt", "/m/d.txt", "/m/e.doc",
                          "/m/deep/g.TXT", "/sub2/n/f.txt", "/folder.txt/h.txt", "/ro.txt"})
      WriteFileText(D + F, "x");
    ::chmod((D + "/ro.txt").c_str(), 0444);
  }
  std::string Dir() const { return Tmp / "dir"; }

  TempDir Tmp;
  TZarnelInternals Z;
};

// Files and folders are sorted together, and a folder's files appear at the folder's own place:
// folder.txt/h.txt comes between a.txt and m/d.txt. The folder folder.txt is searched but not
// listed itself, and .dotdir is not entered. The entry "left over" must vanish, as the search
// replaces the list.
TEST_F(FindFilesTest, RecursiveSearchListsSubfolderFilesWhereTheSubfolderWasMet) {
  Names List = {"left over"};
  Z.FindFiles(List, Dir(), "*.txt/S");
  const std::string D = Dir() + "/";
  EXPECT_EQ(List, (Names{D + "a.txt", D + "folder.txt/h.txt", D + "m/d.txt", D + "m/deep/g.TXT", D + "ro.txt",
                         D + "sub2/n/f.txt", D + "z.txt"}));
}

TEST_F(FindFilesTest, RecursiveSearchDoesNotFollowLinkedFolders) {
  // The target "." is relative to the link's own folder, so loop leads back to m. Following it
  // would list m/d.txt again as m/loop/d.txt, and so on ever deeper.
  std::filesystem::create_directory_symlink(".", Dir() + "/m/loop");
  Names List;
  Z.FindFiles(List, Dir(), "*.txt/S");
  const std::string D = Dir() + "/";
  EXPECT_EQ(List, (Names{D + "a.txt", D + "folder.txt/h.txt", D + "m/d.txt", D + "m/deep/g.TXT", D + "ro.txt",
                         D + "sub2/n/f.txt", D + "z.txt"}));
}

TEST_F(FindFilesTest, PlainSearchStaysInTheFolderAndSkipsFoldersAndDotFiles) {
  Names List;
  // The folder is given with a trailing slash here and without one below; both must give names
  // with a single separator.
  Z.FindFiles(List, Dir() + "/", "*.txt");
  const std::string D = Dir() + "/";
  EXPECT_EQ(List, (Names{D + "a.txt", D + "ro.txt", D + "z.txt"}));
  // Reuses the filled list on purpose: the result must hold four names, not the three from before
  // plus four.
  Z.FindFiles(List, Dir(), "*");
  EXPECT_EQ(List, (Names{D + "a.txt", D + "b.doc", D + "ro.txt", D + "z.txt"}));
}

TEST_F(FindFilesTest, RecursionMarkIgnoresCaseButNeedsAPattern) {
  Names Lower, Upper;
  Z.FindFiles(Lower, Dir(), "*.doc/s");
  Z.FindFiles(Upper, Dir(), "*.doc/S");
  EXPECT_EQ(Lower, (Names{Dir() + "/b.doc", Dir() + "/m/e.doc"}));
  EXPECT_EQ(Lower, Upper);

  Names Alone = {"left over"};
  // The mark is taken off only when a pattern remains in front of it. Here "/S" is itself the
  // pattern, matches no file, and still clears the list.
  Z.FindFiles(Alone, Dir(), "/S");  // two characters: a pattern, not a mark
  EXPECT_TRUE(Alone.empty());
}

TEST_F(FindFilesTest, EmptyFolderMeansTheCurrentFolderWithoutFolderPart) {
  // Being local to the test body, Here is destroyed before the fixture's Tmp, so the process has
  // left the folder by the time Tmp is cleaned up.
  TCurrentFolder Here(Dir());
  Names List;
  Z.FindFiles(List, "", "*.txt");
  EXPECT_EQ(List, (Names{"a.txt", "ro.txt", "z.txt"}));
}

TEST_F(FindFilesTest, MissingFolderListsNothing) {
  Names List = {"left over"};
  // A folder that does not exist is no error: the call returns normally with the old content
  // removed.
  Z.FindFiles(List, Tmp / "missing", "*.*/S");
  EXPECT_TRUE(List.empty());
}

TEST_F(FindFilesTest, ExpandWildcardSplitsTheItemAfterTakingOffTheMark) {
  const std::string D = Dir() + "/";
  struct TCase {
    std::string Item;
    Names Expected;
  };
  const TCase Cases[] = {
      {D + "*.txt/S",
       {D + "a.txt", D + "folder.txt/h.txt", D + "m/d.txt", D + "m/deep/g.TXT", D + "ro.txt", D + "sub2/n/f.txt",
        D + "z.txt"}},
      {D + "m/*.*/s", {D + "m/d.txt", D + "m/deep/g.TXT", D + "m/e.doc"}},
      {D + "m/*.doc", {D + "m/e.doc"}},
      {D + "?.txt", {D + "a.txt", D + "z.txt"}},
      {D + "m/deep/*", {D + "m/deep/g.TXT"}},
      {D + "nothing*", {}},
  };
  for (const TCase& C : Cases) {
    // Seeded so that each item, even nothing* which finds no file, proves that the old content is
    // replaced.
    Names List = {"left over"};
    Z.ExpandWildcard(List, C.Item);
    EXPECT_EQ(List, C.Expected) << C.Item;
  }

  // From here on items are relative, and the names found stay relative too, keeping just the
  // folder part that was typed.
  TCurrentFolder Here(Dir());
  Names Relative;
  Z.ExpandWildcard(Relative, "m/*.txt/S");
  EXPECT_EQ(Relative, (Names{"m/d.txt", "m/deep/g.TXT"}));
  Z.ExpandWildcard(Relative, "*.doc/S");
  EXPECT_EQ(Relative, (Names{"b.doc", "m/e.doc"}));
}

// The exception to replacing the list: an empty item returns with the content untouched.
TEST_F(FindFilesTest, ExpandWildcardOfAnEmptyItemLeavesTheList) {
  Names List = {"kept"};
  Z.ExpandWildcard(List, "");
  EXPECT_EQ(List, Names{"kept"});
}

struct TStoredCase {
  TZarnelArchiveType Type;
  bool ForceUpperCase;
  const char* Name;
  const char* Expected;
};

TEST(StoredNameTest, RemovesTheDriveTurnsSeparatorsAndAppliesTheCaseRule) {
  // The drive goes only when something follows it, so "c:" stays whole while "d:x.txt" becomes
  // x.txt. Upper case comes from caLHARC by itself, or from ForceUpperCase with caLHA.
  const TStoredCase Cases[] = {
      {caLHA, false, "c:\\a\\b.txt", "\\a\\b.txt"},
      {caLHA, false, "c:", "c:"},
      {caLHARC, false, "c:\\a\\b.txt", "\\A\\B.TXT"},
      {caLHA, true, "c:\\a\\b.txt", "\\A\\B.TXT"},
      {caLHA, false, "d:x.txt", "x.txt"},
      {caLHA, false, "/home/u/Notes.txt", "\\home\\u\\Notes.txt"},
      {caLHARC, false, "sub/x.txt", "SUB\\X.TXT"},
      {caLHA, false, "Mixed\\Case.Txt", "Mixed\\Case.Txt"},
      {caLHARC, false,
       "gr\xC3\xB6\xC3\x9F"
       "e.txt",
       "GR\xC3\xB6\xC3\x9F"
       "E.TXT"},  // ASCII letters only
      {caLHA, false, "", ""},
  };
  for (const TStoredCase& C : Cases) {
    TZarnelInternals Z;
    Z.SetArchiveType(C.Type);
    Z.SetForceUpperCase(C.ForceUpperCase);
    EXPECT_EQ(Z.StoredName(C.Name), C.Expected) << C.Name;
  }
}

TEST(StoredNameTest, ConstructorDefaultUpperCases) {
  TZarnelInternals Z;
  EXPECT_EQ(Z.StoredName("c:\\a\\b.txt"), "\\A\\B.TXT");
}

struct TSourceCase {
  bool StorePath;
  const char* TargetPath;
  const char* Source;
  const char* Expected;
};

// The base is compared ignoring case and up to its closing separator, which is why /tmp/base/ does
// not cut /tmp/basement/x.txt. Without StorePath only the part after the last separator is kept.
TEST(StoredNameTest, StorePathCutsTargetPathAsTheBaseFolder) {
  const TSourceCase Cases[] = {
      {true, "C:\\Base\\", "c:\\base\\sub\\x.txt", "sub\\x.txt"},
      {false, "C:\\Base\\", "c:\\base\\sub\\x.txt", "x.txt"},
      {true, "/tmp/Base", "/tmp/base/sub/x.txt", "sub\\x.txt"},  // the setter appends '/'
      {true, "/tmp/base/", "/tmp/base/x.txt", "x.txt"},
      {true, "/tmp/base/", "/tmp/basement/x.txt", "\\tmp\\basement\\x.txt"},
      {true, "/tmp/base/", "/home/u/x.txt", "\\home\\u\\x.txt"},  // outside: begins with '\'
      {true, "", "/home/u/x.txt", "\\home\\u\\x.txt"},
      {true, "", "sub/x.txt", "sub\\x.txt"},
      {true, "/tmp/base", "/tmp/base\\y.txt", "y.txt"},  // either separator
      {false, "", "/home/u/ab:c.txt", "ab:c.txt"},       // ':' does not split a disk path
      {false, "", "x.txt", "x.txt"},
  };
  for (const TSourceCase& C : Cases) {
    TZarnelInternals Z;
    // caLHA keeps the case of the source, so the expected names show exactly what the cut left.
    Z.SetArchiveType(caLHA);
    Z.SetStorePath(C.StorePath);
    Z.SetTargetPath(C.TargetPath);
    EXPECT_EQ(Z.StoredNameOfSource(C.Source), C.Expected) << C.Source << " under " << C.TargetPath;
  }
}

TEST(StoredNameTest, StoredNameOfSourceAppliesTheCaseRuleLast) {
  TZarnelInternals Z;  // caLHARC
  Z.SetStorePath(true);
  Z.SetTargetPath("/tmp/base/");
  // The base is found despite the different case, leaving sub/x.txt; the separator is then turned
  // and the letters raised, giving SUB\X.TXT.
  EXPECT_EQ(Z.StoredNameOfSource("/TMP/BASE/sub/x.txt"), "SUB\\X.TXT");
}

}  // namespace
}  // namespace zarnel
