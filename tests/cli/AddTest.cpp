// `zarnel a` as LHA users run it: folders bring their trees (with folder
// entries, and links as links; --strict: the files alone), missing operands
// are reported (and the rest is still added), names may come from standard
// input, -C works in another folder, and stored names never leave the target
// folder when they are extracted again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;
namespace fs = std::filesystem;

namespace {

// src/ with a tree: top.txt, tree/a.txt, tree/.hidden, tree/sub/b.txt, tree/sub/.dot/c.txt
void MakeTree(const TempDir& Dir) {
  fs::create_directories(Dir / "src/tree/sub/.dot");
  WriteFileText(Dir / "src/top.txt", "top");
  WriteFileText(Dir / "src/tree/a.txt", "a");
  WriteFileText(Dir / "src/tree/.hidden", "hidden");
  WriteFileText(Dir / "src/tree/sub/b.txt", "b");
  WriteFileText(Dir / "src/tree/sub/.dot/c.txt", "c");
}

// Works on a copy and is applied to both sides of a comparison, so the order of entries plays no
// part there.
std::vector<std::string> Sorted(std::vector<std::string> V) {
  std::sort(V.begin(), V.end());
  return V;
}

}  // namespace

TEST(ZarnelAdd, FoldersBringTheirWholeTreeWithPathsHiddenFilesIncluded) {
  const std::vector<std::string> Tree{"tree\\.hidden", "tree\\a.txt", "tree\\sub\\.dot\\c.txt", "tree\\sub\\b.txt"};
  const std::vector<std::string> TreeFolders{"tree\\", "tree\\sub\\", "tree\\sub\\.dot\\"};
  const std::vector<std::string> SubFolders{"tree\\sub\\", "tree\\sub\\.dot\\"};
  struct {
    const char* Args;
    std::vector<std::string> Stored;
    std::vector<std::string> Folders;  // the folder entries besides (none with --strict)
  } Cases[] = {
      {"tree", Tree, TreeFolders},
      {"tree/", Tree, TreeFolders},
      {"-r tree", Tree, TreeFolders},
      // A file operand is stored under the path given, as LHa and tar store it; --no-paths keeps its name only.
      {"tree/a.txt tree/sub", {"tree\\a.txt", "tree\\sub\\.dot\\c.txt", "tree\\sub\\b.txt"}, SubFolders},
      {"--no-paths tree/a.txt tree/sub", {"a.txt", "tree\\sub\\.dot\\c.txt", "tree\\sub\\b.txt"}, SubFolders},
      {"--full-path top.txt tree/sub", {"top.txt", "tree\\sub\\.dot\\c.txt", "tree\\sub\\b.txt"}, SubFolders},
      {". ", {"top.txt", "tree\\.hidden", "tree\\a.txt", "tree\\sub\\.dot\\c.txt", "tree\\sub\\b.txt"}, TreeFolders},
  };
  for (const auto& C : Cases) {
    for (const bool Strict : {false, true}) {
      SCOPED_TRACE(std::string(C.Args) + (Strict ? " --strict" : ""));
      TempDir Dir;
      MakeTree(Dir);
      const std::string Archive = Dir / "out.lzh";
      TRun Add = RunZarnel(std::string(Strict ? "--strict " : "") + "a -q " + Q(Archive) + " " + C.Args, Dir / "src");
      ASSERT_EQ(Add.Status, 0) << Add.Err;
      EXPECT_EQ(Add.Err, "");
      std::vector<std::string> Listed = C.Stored;
      if (!Strict) Listed.insert(Listed.end(), C.Folders.begin(), C.Folders.end());
      EXPECT_EQ(Sorted(StoredNames(Archive)), Sorted(Listed));
      // What a writes, x extracts where it came from.
      TRun X = RunZarnel("x -q -C " + Q(Dir / "back") + " " + Q(Archive));
      ASSERT_EQ(X.Status, 0) << X.Err;
      for (std::string Name : C.Stored) {
        std::replace(Name.begin(), Name.end(), '\\', '/');
        const std::string From = FileExists(Dir / ("src/" + Name)) ? Dir / ("src/" + Name) : Dir / ("src/tree/" + Name);
        EXPECT_EQ(ReadFileBytes(Dir / ("back/" + Name)), ReadFileBytes(From)) << Name;
      }
    }
  }
}

TEST(ZarnelAdd, MissingOrUnreadableOperandsAreReportedAndTheOthersStillAdded) {
  struct {
    const char* Args;
    const char* Message;
    std::vector<std::string> Stored;
  } Cases[] = {
      {"does-not-exist.txt top.txt",
       "zarnel: cannot read does-not-exist.txt: No such file or directory\n",
       {"top.txt"}},
      {"top.txt '*.nothing'", "zarnel: cannot read *.nothing: no file matches\n", {"top.txt"}},
      {"fifo top.txt", "zarnel: cannot read fifo: not a regular file\n", {"top.txt"}},
      // --strict follows links, so a dangling one cannot be read; the
      // extended walk stores it as a link (below).
      {"--strict linked", "zarnel: cannot read linked/dangling: No such file or directory\n", {"linked\\a.txt"}},
      {"--follow-links linked",
       "zarnel: cannot read linked/dangling: No such file or directory\n",
       {"linked\\", "linked\\a.txt"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args);
    TempDir Dir;
    MakeTree(Dir);
    ASSERT_EQ(mkfifo((Dir / "src/fifo").c_str(), 0600), 0);
    fs::create_directories(Dir / "src/linked");
    WriteFileText(Dir / "src/linked/a.txt", "a");
    fs::create_symlink(Dir / "nowhere", Dir / "src/linked/dangling");
    const std::string Archive = Dir / "out.lzh";
    TRun Add = RunZarnel(std::string("a -q ") + Q(Archive) + " " + C.Args, Dir / "src");
    EXPECT_EQ(Add.Status, 1);
    EXPECT_EQ(Add.Err, C.Message);
    EXPECT_EQ(StoredNames(Archive), C.Stored);
  }
  // Without --follow-links the dangling link is a link entry like any other.
  TempDir Dir;
  fs::create_directories(Dir / "src/linked");
  WriteFileText(Dir / "src/linked/a.txt", "a");
  fs::create_symlink(Dir / "nowhere", Dir / "src/linked/dangling");
  TRun Add = RunZarnel("a -q " + Q(Dir / "out.lzh") + " linked", Dir / "src");
  EXPECT_EQ(Add.Status, 0) << Add.Err;
  EXPECT_EQ(StoredNames(Dir / "out.lzh"), (std::vector<std::string>{"linked\\", "linked\\a.txt", "linked\\dangling"}));
}

TEST(ZarnelAdd, AnUnreadableFileIsReportedWhenPermissionsBind) {
  if (geteuid() == 0) GTEST_SKIP() << "permission bits do not bind root";
  TempDir Dir;
  MakeTree(Dir);
  fs::permissions(Dir / "src/tree/a.txt", fs::perms::none);
  TRun Add = RunZarnel("a -q " + Q(Dir / "out.lzh") + " tree", Dir / "src");
  EXPECT_EQ(Add.Status, 1);
  EXPECT_EQ(Add.Err, "zarnel: cannot read tree/a.txt: Permission denied\n");
  EXPECT_EQ(StoredNames(Dir / "out.lzh").size(), 3u + 3u) << "three files and three folder entries";
}

// When no operand can be read there is nothing to store, and not even an empty archive may be
// left. The status is 1, as for other unreadable operands, and not the 2 of a usage error.
TEST(ZarnelAdd, NothingToAddLeavesNoArchiveAndExitsOne) {
  TempDir Dir;
  TRun Add = RunZarnel("a -q " + Q(Dir / "x.lzh") + " does-not-exist.txt", Dir.Path());
  EXPECT_EQ(Add.Status, 1);
  EXPECT_NE(Add.Err.find("cannot read does-not-exist.txt"), std::string::npos) << Add.Err;
  EXPECT_FALSE(FileExists(Dir / "x.lzh"));
}

TEST(ZarnelAdd, DashReadsTheNamesFromStandardInput) {
  TempDir Dir;
  MakeTree(Dir);
  TRun Add = RunZarnel("a -q " + Q(Dir / "out.lzh") + " -", Dir / "src", "top.txt\ntree/sub\r\n\n");
  ASSERT_EQ(Add.Status, 0) << Add.Err;
  EXPECT_EQ(StoredNames(Dir / "out.lzh"), (std::vector<std::string>{"top.txt", "tree\\sub\\", "tree\\sub\\.dot\\",
                                                                    "tree\\sub\\.dot\\c.txt", "tree\\sub\\b.txt"}));
}

TEST(ZarnelAdd, DashCWorksInsideTheFolderAndStoresNamesWithoutIt) {
  TempDir Dir;
  MakeTree(Dir);
  // The archive stays relative to the current folder; the names are taken in src.
  TRun Add = RunZarnel("a -q -C src out.lzh top.txt tree/sub", Dir.Path());
  ASSERT_EQ(Add.Status, 0) << Add.Err;
  EXPECT_EQ(StoredNames(Dir / "out.lzh"), (std::vector<std::string>{"top.txt", "tree\\sub\\", "tree\\sub\\.dot\\",
                                                                    "tree\\sub\\.dot\\c.txt", "tree\\sub\\b.txt"}));
  TRun Full = RunZarnel("a -q --full-path -C src full.lzh tree/a.txt " + Q(Dir / "src/top.txt"), Dir.Path());
  ASSERT_EQ(Full.Status, 0) << Full.Err;
  EXPECT_EQ(StoredNames(Dir / "full.lzh"), (std::vector<std::string>{"tree\\a.txt", "top.txt"}));
}

TEST(ZarnelAdd, StoredNamesLoseLeadingSlashesAndDotDotWithAWarningUnlessQuiet) {
  TempDir Dir;
  MakeTree(Dir);
  fs::create_directories(Dir / "work");
  struct {
    std::string Operand;
    const char* Stored;
  } Cases[] = {
      {"../src/top.txt", "src\\top.txt"},
      {Dir / "src/tree/a.txt", ""},  // absolute: everything but the leading '/'
      {"./../src/tree/../tree/sub/b.txt", "tree\\sub\\b.txt"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Operand);
    const std::string Archive = Dir / "cut.lzh";
    fs::remove(Archive);
    TRun Add = RunZarnel("a --full-path " + Q(Archive) + " " + Q(C.Operand), Dir / "work");
    ASSERT_EQ(Add.Status, 0) << Add.Err;
    std::string Expected = C.Stored;
    if (Expected.empty()) {
      Expected = (Dir / "src/tree/a.txt").substr(1);
      std::replace(Expected.begin(), Expected.end(), '/', '\\');
    }
    EXPECT_EQ(StoredNames(Archive), std::vector<std::string>{Expected});
    EXPECT_NE(Add.Err.find("is stored as"), std::string::npos) << Add.Err;
    // Quiet: the same archive, no word per file.
    fs::remove(Archive);
    TRun Quiet = RunZarnel("a -q --full-path " + Q(Archive) + " " + Q(C.Operand), Dir / "work");
    ASSERT_EQ(Quiet.Status, 0) << Quiet.Err;
    EXPECT_EQ(Quiet.Err, "");
    EXPECT_EQ(StoredNames(Archive), std::vector<std::string>{Expected});
    // Extraction takes it as it is: no refusal, nothing outside the target.
    TRun X = RunZarnel("x -q -C " + Q(Dir / "back") + " " + Q(Archive));
    EXPECT_EQ(X.Status, 0) << X.Err;
    std::string Disk = Expected;
    std::replace(Disk.begin(), Disk.end(), '\\', '/');
    EXPECT_TRUE(FileExists(Dir / ("back/" + Disk))) << Disk;
    fs::remove_all(Dir / "back");
  }
}

TEST(ZarnelAdd, TheArchiveIsNeverAddedToItself) {
  TempDir Dir;
  MakeTree(Dir);
  ASSERT_EQ(RunZarnel("a -q tree/self.lzh tree", Dir / "src").Status, 0);
  TRun Again = RunZarnel("a -q tree/self.lzh tree", Dir / "src");
  ASSERT_EQ(Again.Status, 0) << Again.Err;
  auto Names = StoredNames(Dir / "src/tree/self.lzh");
  EXPECT_EQ(std::count(Names.begin(), Names.end(), "tree\\self.lzh"), 0);
  // Four files and three folder entries, each once: adding again replaces them.
  EXPECT_EQ(Names.size(), 4u + 3u);
}

// The stored bytes of each entry, from `l --json`'s name_hex.
std::vector<std::string> StoredBytes(const std::string& Archive) {
  const TRun L = RunZarnel("l --json " + Q(Archive));
  EXPECT_EQ(L.Status, 0) << L.Err;
  std::vector<std::string> Names;
  const nlohmann::json Doc = nlohmann::json::parse(L.Out);
  for (const auto& E : Doc["entries"]) {
    const std::string Hex = E["name_hex"];
    std::string Bytes;
    for (size_t I = 0; I + 1 < Hex.size(); I += 2) Bytes += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
    Names.push_back(Bytes);
  }
  return Names;
}

TEST(ZarnelAdd, NamesWritesStoredNamesInTheCharacterSetAndLeavesOutWhatItCannotHold) {
  const std::string Cafe = "caf\xC3\xA9.txt";                // é
  const std::string Nihon = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // 日本
  struct {
    const char* Charset;
    std::vector<std::string> Stored;  // in the order added: names sorted by their UTF-8 bytes
    std::vector<std::string> Refused;
  } Cases[] = {
      {"CP437", {"d\\", "d\\caf\x82.txt", "d\\plain.txt"}, {Nihon}},
      {"SHIFT_JIS", {"d\\", "d\\plain.txt", "d\\\x93\xFA\x96\x7B.txt"}, {Cafe}},
      {"UTF-8", {"d\\", "d\\" + Cafe, "d\\plain.txt", "d\\" + Nihon}, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Charset);
    TempDir Dir;
    fs::create_directories(Dir / "src/d");
    for (const std::string& Name : {Cafe, Nihon, std::string("plain.txt")})
      WriteFileText(Dir / ("src/d/" + Name), Name);
    const std::string Archive = Dir / "out.lzh";
    TRun Add = RunZarnel("a -q --names " + std::string(C.Charset) + " " + Q(Archive) + " d", Dir / "src");
    EXPECT_EQ(Add.Status, C.Refused.empty() ? 0 : 1) << Add.Err;
    for (const std::string& Name : C.Refused) {
      EXPECT_NE(Add.Err.find("zarnel: d/" + Name + ": Name cannot be written in " + C.Charset + ": d\\" + Name),
                std::string::npos)
          << Add.Err;
    }
    EXPECT_EQ(StoredBytes(Archive), C.Stored);
  }
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "a");
  TRun Unknown = RunZarnel("a -q --names NO-SUCH-SET out.lzh a.txt", Dir.Path());
  EXPECT_EQ(Unknown.Status, 2);
  EXPECT_NE(Unknown.Err.find("unknown character set"), std::string::npos) << Unknown.Err;
  EXPECT_FALSE(FileExists(Dir / "out.lzh"));
}

// -m lh6 and -m lh7 write entries of those methods, which x brings back;
// with --strict they are refused as a usage error and nothing is written.
TEST(ZarnelAdd, LargerDictionaryMethodsAreWrittenAndRefusedWithStrict) {
  TempDir Dir;
  fs::create_directories(Dir / "src");
  std::string Text;
  // The text grows past 65536 bytes, the window of lh7, and so past the 32768 of lh6 as well. The
  // changing number keeps the lines from being all alike.
  while (Text.size() < 70000) {
    Text += "the window of a larger dictionary reaches further back " + std::to_string(Text.size() % 97) + "\n";
  }
  WriteFileText(Dir / "src/t.txt", Text);
  for (const char* Method : {"lh6", "lh7"}) {
    SCOPED_TRACE(Method);
    const std::string Archive = Dir / (std::string(Method) + ".lzh");
    TRun Add = RunZarnel(std::string("a -q -m ") + Method + " " + Q(Archive) + " t.txt", Dir / "src");
    ASSERT_EQ(Add.Status, 0) << Add.Err;
    TRun L = RunZarnel("l " + Q(Archive));
    EXPECT_NE(L.Out.find(std::string("-") + Method + "-"), std::string::npos) << L.Out;
    const std::string Back = Dir / (std::string("back-") + Method);
    ASSERT_EQ(RunZarnel("x -q -C " + Q(Back) + " " + Q(Archive)).Status, 0);
    EXPECT_EQ(ReadFileBytes(Back + "/t.txt"), std::vector<uint8_t>(Text.begin(), Text.end()));

    // A name of its own, as the archive written above would otherwise be found by the check that
    // nothing was made.
    const std::string Strict = Dir / (std::string("strict-") + Method + ".lzh");
    TRun Refused = RunZarnel(std::string("a -q --strict -m ") + Method + " " + Q(Strict) + " t.txt", Dir / "src");
    EXPECT_EQ(Refused.Status, 2);
    EXPECT_NE(Refused.Err.find("strict"), std::string::npos) << Refused.Err;
    EXPECT_FALSE(fs::exists(Strict));
  }
}

// A file that holds no archive is named as such by every command, and `a`
// leaves it as it was; --strict keeps the described rule (22 bytes or less is
// an empty archive) and the reader's and writer's own messages.
TEST(ZarnelAdd, AFileThatIsNoArchiveIsNamedAsSuchAndLeftUntouched) {
  TempDir Dir;
  WriteFileText(Dir / "f", "the file to add");
  const std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                                    0,    0,   1,   0,   0,    0,    1,    8,    6, 0, 0, 0,  0x1F, 0x15, 0xC4, 0x89};
  const std::string Long = "a text file that is longer than any empty archive would be\n";
  struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    const char* StrictAdd;  // what --strict a says ("" when it takes the file for an empty archive)
  } Cases[] = {
      {"short.txt", Bytes("short text\n"), ""},
      {"notarc.lzh", Bytes(Long), "zarnel: Disk full or write error during compression\n"},
      {"picture.png", Png, "zarnel: Unexpected end of extended header section in archive\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteFileBytes(Dir / C.Name, C.Bytes);
    for (const std::string& Command :
         {"a " + std::string(C.Name) + " f", "a --duplicates " + std::string(C.Name) + " f", "l " + std::string(C.Name),
          "t " + std::string(C.Name), "x -C out " + std::string(C.Name), "p " + std::string(C.Name),
          "d " + std::string(C.Name) + " f"}) {
      SCOPED_TRACE(Command);
      const TRun R = RunZarnel(Command, Dir.Path());
      EXPECT_EQ(R.Status, 1);
      EXPECT_EQ(R.Err, "zarnel: " + std::string(C.Name) + ": not an LHA archive\n");
      EXPECT_EQ(R.Out, "");
      EXPECT_EQ(ReadFileBytes(Dir / C.Name), C.Bytes);
    }
    EXPECT_FALSE(fs::exists(Dir / "out"));
    const TRun Strict = RunZarnel("--strict a " + std::string(C.Name) + " f", Dir.Path());
    EXPECT_EQ(Strict.Err, C.StrictAdd);
    if (std::string(C.StrictAdd).empty()) {
      EXPECT_EQ(Strict.Status, 0);
    } else {
      EXPECT_EQ(Strict.Status, 1);
      EXPECT_EQ(ReadFileBytes(Dir / C.Name), C.Bytes);
    }
  }
}
