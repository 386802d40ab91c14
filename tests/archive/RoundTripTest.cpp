// Round trips through the compress and expand operations: every method, both
// header styles, with and without a keyword, folders, empty and incompressible
// files; the archives are also checked by lhasa as a black-box peer.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// Uppercases byte by byte. The cast to unsigned char is needed because std::toupper is undefined
// for negative values, which a plain char above 0x7F can be.
std::string Folded(std::string S) {
  for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  return S;
}

// Keys the snapshot by the uppercased path, so two trees compare equal when they differ only in
// letter case. Two paths that fold to the same key would collapse into one entry, so the trees
// under test must not contain such a pair.
std::map<std::string, std::vector<uint8_t>> FoldedSnapshot(const std::string& Root) {
  std::map<std::string, std::vector<uint8_t>> Out;
  for (auto& [Path, Data] : Snapshot(Root)) Out[Folded(Path)] = Data;
  return Out;
}

// The source tree every round trip packs: relative path -> contents.
std::map<std::string, std::vector<uint8_t>> SourceTree() {
  // Each file aims at one case: no data at all, a file too short to gain much, text that packs
  // well, random bytes that are expected to end up stored, a file two folders deep, and one long
  // run of a single byte.
  return {
      {"empty.txt", {}},
      {"small.txt", Bytes("seventeen bytes!\n")},
      {"text.txt", CompressibleBytes(120000, 3)},
      {"random.bin", RandomBytes(30000, 9)},
      {"sub/deeper/nested.txt", CompressibleBytes(9000, 4)},
      {"sub/runs.bin", std::vector<uint8_t>(20000, 0x94)},
  };
}

// Returns the full paths in the key order of the map. The parent folder is created before each
// write because the nested entries need folders that do not exist yet.
std::vector<std::string> WriteTree(const std::string& Root, const std::map<std::string, std::vector<uint8_t>>& Tree) {
  std::vector<std::string> Paths;
  for (const auto& [Rel, Data] : Tree) {
    const std::string Path = Root + "/" + Rel;
    fs::create_directories(fs::path(Path).parent_path());
    WriteFileBytes(Path, Data);
    Paths.push_back(Path);
  }
  return Paths;
}

using TRoundTripParam = std::tuple<TZarnelMethod, TZarnelArchiveType, std::string>;

class RoundTrip : public ::testing::TestWithParam<TRoundTripParam> {};

// Packs the tree, checks the listing, verifies, expands and compares with the source. Paths are
// stored relative to the source folder, which is why the target path is set for compressing as
// well as for expanding.
TEST_P(RoundTrip, ExpandsToTheSourceBytesAndVerifies) {
  const TZarnelMethod Method = std::get<0>(GetParam());
  const TZarnelArchiveType Type = std::get<1>(GetParam());
  const std::string Password = std::get<2>(GetParam());
  TempDir Dir;
  const auto Tree = SourceTree();
  const auto Sources = WriteTree(Dir / "src", Tree);
  CompressFiles(Dir / "arc.lzh", Sources, [&](TZarnel& Z) {
    Z.SetCompressionMethod(Method);
    Z.SetArchiveType(Type);
    Z.SetPassword(Password);
    Z.SetStorePath(true);
    Z.SetTargetPath(Dir / "src");
  });

  // The text file is expected to be listed as stored when run-length coding was asked for, and
  // under the requested method in the other cases.
  const TZarnelMethod Packed = Method == coRLE ? colh0 : Method;
  const auto Entries = ListEntries(Dir / "arc.lzh");
  ASSERT_EQ(Entries.size(), Tree.size());
  for (const auto& E : Entries) {
    SCOPED_TRACE(E.Name);
    // The numeric value of the archive type doubles as the expected header level, so the enum
    // values must stay equal to the levels.
    EXPECT_EQ(E.Info.HeaderLevel, static_cast<uint8_t>(Type));
    EXPECT_EQ(E.Info.Encrypted, !Password.empty());
    if (Folded(E.Name) == "RANDOM.BIN") {
      EXPECT_EQ(E.Info.Method, colh0);
    }
    if (Folded(E.Name) == "TEXT.TXT") {
      EXPECT_EQ(E.Info.Method, Packed);
    }
    // A stored entry keeps its length with a keyword too, so encryption must not add bytes to the
    // data.
    if (E.Info.Method == colh0) {
      EXPECT_EQ(E.Info.CompressedSize, E.Info.OriginalSize);
    }
  }

  TZarnel X;
  X.SetArchiveName(Dir / "arc.lzh");
  X.SetTargetPath(Dir / "out");
  X.SetMakeDirectories(true);
  X.SetPassword(Password);
  // Verify runs before Expand on purpose: the output folder must still be empty afterwards, which
  // shows that verifying reads every entry but writes no file.
  X.Verify();
  EXPECT_EQ(X.ProcessedFiles().size(), Tree.size());
  EXPECT_TRUE(Snapshot(Dir / "out").empty());
  X.Expand();
  EXPECT_EQ(FoldedSnapshot(Dir / "out"), FoldedSnapshot(Dir / "src"));

  // The peer check runs only without a keyword and is skipped where the tool is not installed.
  if (Password.empty() && HaveTool("lhasa")) {
    EXPECT_EQ(RunCommand("lhasa t " + ShellQuote(Dir / "arc.lzh") + " >/dev/null 2>&1"), 0);
    // Fatal on failure, because comparing a folder that was not fully extracted would only add
    // noise.
    ASSERT_EQ(
        RunCommand("lhasa xw=" + ShellQuote(Dir / "peer") + " " + ShellQuote(Dir / "arc.lzh") + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(FoldedSnapshot(Dir / "peer"), FoldedSnapshot(Dir / "src"));
  }
}

std::string ParamName(const ::testing::TestParamInfo<TRoundTripParam>& Info) {
  // Indexed by the numeric value of the method, so the order here has to follow the enum. The
  // resulting names, such as lh5_level1_keyword, use only letters, digits and underscores, as
  // GoogleTest requires, and must be unique within the suite.
  static const char* Methods[] = {"lh0", "lh1", "lh5", "rle"};
  return std::string(Methods[std::get<0>(Info.param)]) + (std::get<1>(Info.param) == caLHARC ? "_level0" : "_level1") +
         (std::get<2>(Info.param).empty() ? "" : "_keyword");
}

// Four methods, two header styles and two keywords give 16 tests.
INSTANTIATE_TEST_SUITE_P(MethodsLevelsKeywords, RoundTrip,
                         ::testing::Combine(::testing::Values(colh0, colh1, colh5, coRLE),
                                            ::testing::Values(caLHARC, caLHA),
                                            ::testing::Values(std::string(), std::string("Keyword"))),
                         ParamName);

// Adds the same file to one archive twice. Without duplicates the second version replaces the
// first and one entry remains; with them both stay, both are expanded to the same path, and the
// later one overwrites the earlier.
TEST(RoundTripDuplicates, LaterEntryWinsOnlyWhenDuplicatesAreKept) {
  for (bool Allow : {false, true}) {
    SCOPED_TRACE(Allow);
    TempDir Dir;
    WriteFileText(Dir / "d.txt", "version one");
    CompressFiles(Dir / "arc.lzh", {Dir / "d.txt"}, [](TZarnel& Z) { Z.SetCompressionMethod(colh5); });
    WriteFileText(Dir / "d.txt", "version two, longer");
    CompressFiles(Dir / "arc.lzh", {Dir / "d.txt"}, [&](TZarnel& Z) {
      Z.SetCompressionMethod(colh5);
      Z.SetAllowDuplicates(Allow);
    });
    EXPECT_EQ(ListEntries(Dir / "arc.lzh").size(), Allow ? 2u : 1u);
    TZarnel X;
    X.SetArchiveName(Dir / "arc.lzh");
    X.SetTargetPath(Dir / "out");
    X.SetMakeDirectories(true);
    X.Expand();
    EXPECT_EQ(X.ProcessedFiles().size(), Allow ? 2u : 1u);
    // The name comes out in capitals here because no option about names was set; the round trip
    // above folds case for the same reason.
    EXPECT_EQ(ReadFileBytes(Dir / "out/D.TXT"), Bytes("version two, longer"));
  }
}

TEST(RoundTripCorpus, CorpusFilesSurviveEveryCoderAndLhasaAgrees) {
  const auto Files = CorpusFiles();
  // An empty corpus would leave the loops below with nothing to check.
  ASSERT_FALSE(Files.empty());
  for (TZarnelMethod Method : {colh1, colh5}) {
    SCOPED_TRACE(static_cast<int>(Method));
    TempDir Dir;
    // The smaller half of the corpora keeps the test short.
    std::vector<std::string> Chosen;
    for (const auto& F : Files)
      if (FileSize(F) <= 160000) Chosen.push_back(F);
    CompressFiles(Dir / "arc.lzh", Chosen, [&](TZarnel& Z) {
      Z.SetCompressionMethod(Method);
      Z.SetArchiveType(caLHA);
    });
    const auto Entries = ListEntries(Dir / "arc.lzh");
    ASSERT_EQ(Entries.size(), Chosen.size());
    int64_t Original = 0, Compressed = 0;
    for (const auto& E : Entries) {
      Original += E.Info.OriginalSize;
      Compressed += E.Info.CompressedSize;
    }
    // Judges the total over the chosen files, so a single file that packs badly does not fail the
    // test.
    EXPECT_LT(Compressed, Original / 2);

    TZarnel X;
    X.SetArchiveName(Dir / "arc.lzh");
    X.SetTargetPath(Dir / "out");
    X.SetMakeDirectories(true);
    X.Expand();
    // Must be fatal: the loop below uses the same index in both lists. It also relies on entries
    // being expanded in the order in which they were added.
    ASSERT_EQ(X.ProcessedFiles().size(), Chosen.size());
    for (size_t I = 0; I < Chosen.size(); ++I)
      EXPECT_TRUE(ReadFileBytes(X.ProcessedFiles()[I]) == ReadFileBytes(Chosen[I])) << Chosen[I];
    if (HaveTool("lhasa")) {
      EXPECT_EQ(RunCommand("lhasa t " + ShellQuote(Dir / "arc.lzh") + " >/dev/null 2>&1"), 0);
    }
  }
}

}  // namespace
}  // namespace zarnel::test
