// Names and patterns of x, t, p, d and l: shell-style globs as lhasa's users
// write them (checked against lhasa itself where it is installed), the MS-DOS
// rule with --dos-patterns, and a name that selects nothing reported with exit 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> Stored{"a.txt",        "README.md",       "README",           "x.Debian.gz",
                                      "docs/b.txt",   "docs/README.txt", "docs/y.Debian.gz", "docs/sub/c.txt",
                                      "notes.txt.bak"};

// An archive (level 1, names as given) of the files above, in Dir.
std::string PatternArchive(const TempDir& Dir) {
  for (const auto& N : Stored) {
    fs::create_directories(fs::path(Dir / ("src/" + N)).parent_path());
    WriteFileText(Dir / ("src/" + N), "contents of " + N);
  }
  std::string Names;
  for (const auto& N : Stored) Names += " " + Q(N);
  const std::string Archive = Dir / "p.lzh";
  EXPECT_EQ(RunZarnel("a -q --full-path " + Q(Archive) + Names, Dir / "src").Status, 0);
  return Archive;
}

// The entries `l --json` selects; Flags go in front of the archive, Patterns (quoted) behind it.
std::vector<std::string> Selected(const std::string& Archive, const std::string& Patterns,
                                  const std::string& Flags = "") {
  TRun R = RunZarnel("l --json " + Flags + " " + Q(Archive) + " " + Patterns);
  EXPECT_LE(R.Status, 1) << R.Err;
  std::vector<std::string> Names;
  if (R.Out.empty()) return Names;
  const auto Doc = nlohmann::json::parse(R.Out);
  for (const auto& E : Doc["entries"]) {
    std::string N = E["name"];
    std::replace(N.begin(), N.end(), '\\', '/');
    Names.push_back(N);
  }
  return Names;
}

// What lhasa lists for the pattern, in archive order.
std::vector<std::string> LhasaSelects(const std::string& Archive, const std::string& Pattern) {
  std::string Out;
  RunCommand("lhasa l " + Q(Archive) + " " + Q(Pattern), &Out);
  std::vector<std::string> Names;
  std::istringstream In(Out);
  std::string Line;
  while (std::getline(In, Line)) {
    // Entries with Unix permissions show them ("-rw-r--r--") where others show their OS.
    const bool UnixEntry = Line.size() > 10 && Line[0] == '-' && Line[1] != '-';
    if (Line.rfind("[generic]", 0) != 0 && Line.rfind("[MS-DOS]", 0) != 0 && !UnixEntry) continue;
    Names.push_back(Line.substr(Line.rfind(' ') + 1));
  }
  return Names;
}

}  // namespace

TEST(ZarnelSelection, PatternsAreShellGlobsAsLhasaUsersKnowThem) {
  TempDir Dir;
  const std::string Archive = PatternArchive(Dir);
  // lhasa shows (and matches) the all-upper-case README as readme, and knows no
  // [...] sets: those cases are not compared with it.
  struct {
    const char* Pattern;
    std::vector<std::string> Expected;
    bool AsLhasa;
  } Cases[] = {
      {"*.txt", {"a.txt", "docs/b.txt", "docs/README.txt", "docs/sub/c.txt"}, true},  // also below folders
      {"README.*", {"README.md"}, true},
      {"*.Debian.gz", {"x.Debian.gz", "docs/y.Debian.gz"}, true},
      {"docs/*", {"docs/b.txt", "docs/README.txt", "docs/y.Debian.gz", "docs/sub/c.txt"}, true},
      {"docs/*.txt", {"docs/b.txt", "docs/README.txt", "docs/sub/c.txt"}, true},
      {"README", {"README"}, false},
      {"?.txt", {"a.txt"}, true},
      {"[ab].txt", {"a.txt"}, false},
      {"notes.txt", {}, true},
      {"*", Stored, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Pattern);
    std::vector<std::string> Expected = C.Expected;
    std::vector<std::string> InOrder;
    for (const auto& N : Stored)
      if (std::find(Expected.begin(), Expected.end(), N) != Expected.end()) InOrder.push_back(N);
    EXPECT_EQ(Selected(Archive, Q(C.Pattern)), InOrder);
    if (C.AsLhasa && HaveTool("lhasa")) {
      EXPECT_EQ(LhasaSelects(Archive, C.Pattern), InOrder) << "lhasa differs";
    }
  }
  // Beyond lhasa: case is ignored, '\' counts as '/', a folder name selects what lies below it.
  EXPECT_EQ(Selected(Archive, "'DOCS/B.TXT'"), std::vector<std::string>{"docs/b.txt"});
  EXPECT_EQ(Selected(Archive, "'docs\\sub\\*'"), std::vector<std::string>{"docs/sub/c.txt"});
  EXPECT_EQ(Selected(Archive, "docs/sub"), std::vector<std::string>{"docs/sub/c.txt"});
}

TEST(ZarnelSelection, DosPatternsKeepTheComponentsRule) {
  TempDir Dir;
  const std::string Archive = PatternArchive(Dir);
  EXPECT_EQ(Selected(Archive, "'*.*'", "--dos-patterns"),
            (std::vector<std::string>{"a.txt", "README.md", "README", "x.Debian.gz", "notes.txt.bak"}));
  EXPECT_EQ(Selected(Archive, "'docs\\*.txt'", "--dos-patterns"),
            (std::vector<std::string>{"docs/b.txt", "docs/README.txt"}));
  EXPECT_EQ(Selected(Archive, "readme", "--dos-patterns"), (std::vector<std::string>{"README.md", "README"}));
}

TEST(ZarnelSelection, EveryCommandSelectsByTheSamePatterns) {
  TempDir Dir;
  const std::string Archive = PatternArchive(Dir);
  TRun X = RunZarnel("x -q -C out " + Q(Archive) + " 'docs/*.txt'", Dir.Path());
  ASSERT_EQ(X.Status, 0) << X.Err;
  EXPECT_TRUE(FileExists(Dir / "out/docs/sub/c.txt"));
  EXPECT_FALSE(FileExists(Dir / "out/a.txt"));
  TRun T = RunZarnel("t " + Q(Archive) + " '*.txt'");
  EXPECT_EQ(T.Status, 0) << T.Err;
  EXPECT_EQ(T.Out, "4 entries tested, no errors\n");
  TRun P = RunZarnel("p " + Q(Archive) + " '*/b.txt' README");
  EXPECT_EQ(P.Status, 0) << P.Err;
  EXPECT_EQ(P.Out, "contents of READMEcontents of docs/b.txt");
  TRun D = RunZarnel("d -q " + Q(Archive) + " '*.txt'");
  EXPECT_EQ(D.Status, 0) << D.Err;
  EXPECT_EQ(Selected(Archive, ""),
            (std::vector<std::string>{"README.md", "README", "x.Debian.gz", "docs/y.Debian.gz", "notes.txt.bak"}));
}

TEST(ZarnelSelection, ANameThatSelectsNothingIsReportedAndExitsOne) {
  struct {
    const char* Command;
    const char* Out;  // what the name that does select gives on standard output
  } Cases[] = {
      {"x -q -f -C out", ""},
      {"e -q -f -C out", ""},
      {"t", "1 entry tested, no errors\n"},
      {"p", "contents of README.md"},
      {"d -q", ""},
      {"l -q", nullptr},
      {"v", nullptr},
      {"l --json", nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Command);
    TempDir Dir;
    const std::string Archive = PatternArchive(Dir);
    TRun R = RunZarnel(std::string(C.Command) + " " + Q(Archive) + " nothing.here README.md", Dir.Path());
    EXPECT_EQ(R.Status, 1);
    EXPECT_EQ(R.Err, "zarnel: nothing.here: no such entry in " + Archive + "\n");
    // The names that do select are still handled.
    if (C.Out) {
      EXPECT_EQ(R.Out, C.Out);
    } else {
      EXPECT_NE(R.Out.find("README.md"), std::string::npos) << R.Out;
    }
    const char Verb = C.Command[0];
    if (Verb == 'x' || Verb == 'e') {
      EXPECT_TRUE(FileExists(Dir / "out/README.md"));
    }
    if (Verb == 'd') {
      EXPECT_EQ(ListedNames(Archive).size(), Stored.size() - 1);
    }
  }
}
