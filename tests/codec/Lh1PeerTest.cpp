// -lh1- against other LHA tools: entries packed by LHarc and LHA decode to what
// lhasa extracts, and entries packed here are extracted byte-equal by lhasa,
// unar and jlha.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "codec/Lh1TestSupport.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// The regular files below Dir, by name relative to it.
std::vector<std::pair<std::string, std::vector<uint8_t>>> FilesBelow(const std::string& Dir) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Out;
  for (auto& E : fs::recursive_directory_iterator(Dir)) {
    if (E.is_regular_file()) Out.emplace_back(fs::relative(E.path(), Dir).string(), ReadFileBytes(E.path().string()));
  }
  std::sort(Out.begin(), Out.end());
  return Out;
}

class Lh1PeerFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(Lh1PeerFixtureTest, EntryDecodesToWhatLhasaExtracts) {
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  auto Archive = ReadFileBytes(FixturePath(GetParam()));
  TRawEntry Entry = FirstEntry(Archive);
  ASSERT_EQ(Entry.Method, "-lh1-");

  TempDir Dir;
  ASSERT_EQ(
      RunCommand("lhasa xw=" + ShellQuote(Dir.Path()) + " " + ShellQuote(FixturePath(GetParam())) + " >/dev/null 2>&1"),
      0);
  auto Extracted = FilesBelow(Dir.Path());
  ASSERT_EQ(Extracted.size(), 1u);
  ASSERT_EQ(static_cast<int64_t>(Extracted[0].second.size()), Entry.OriginalSize);

  uint16_t Crc = 0;
  auto Out = UnpackLh1(Entry.Packed, Entry.OriginalSize, &Crc);
  EXPECT_TRUE(Out == Extracted[0].second) << Out.size() << " bytes";
  EXPECT_EQ(Crc, Entry.Crc);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Lh1PeerFixtureTest,
                         ::testing::Values("lharc113/lh1.lzh", "lharc113/long.lzh", "lengths/lh1-0.lzh"),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           std::string Name = Info.param;
                           for (auto& C : Name) {
                             if (!isalnum(static_cast<unsigned char>(C))) C = '_';
                           }
                           return Name;
                         });

struct TPeerEntry {
  std::string Name;
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Packed;
  bool CopiesInitialWindow = false;  // some match reaches back before the first byte
};

bool CopiesInitialWindow(const std::vector<uint8_t>& Packed, int64_t Count) {
  int64_t Done = 0;
  for (const auto& S : Lh1Symbols(Packed, Count)) {
    if (S.Match && S.Position + 1 > Done) return true;
    Done += S.Match ? S.Value : 1;
  }
  return false;
}

// Entries that reach the corners of the format: empty and one-byte files, a
// 9-bit code padded, matches into the initial spaces, long runs, codes longer
// than 16 bits, rebuilds of the model, and data larger when packed.
std::vector<TPeerEntry> MakePeerEntries() {
  std::vector<TPeerEntry> Out;
  auto Add = [&](const std::string& Name, std::vector<uint8_t> Data) {
    auto Packed = PackLh1Bare(Data);
    bool Initial = CopiesInitialWindow(Packed, static_cast<int64_t>(Data.size()));
    Out.push_back({Name, std::move(Data), std::move(Packed), Initial});
  };
  Add("empty.txt", {});
  Add("z.txt", {'z'});
  Add("a.txt", {'A'});
  Add("spaces.txt", Bytes(std::string(100, ' ') + "hello, spaces\n" + std::string(200, ' ')));
  Add("run.bin", std::vector<uint8_t>(10000, 'a'));
  Add("random.bin", RandomBytes(5000, 77));
  for (const auto& F : CorpusFiles()) {
    std::string Name = fs::path(F).filename().string();
    if (Name == "paper1" || Name == "kennedy.xls" || Name == "obj2") Add(Name, ReadFileBytes(F));
  }

  // Literals only, with counts in a Fibonacci ratio: the rare bytes at the end
  // have codes of 17 and 18 bits.
  const int Counts[] = {314, 314, 628, 942, 1570, 2512, 4082, 6594, 10676};
  std::vector<uint8_t> Deep;
  for (int I = 0; I < 9; ++I) Deep.insert(Deep.end(), static_cast<size_t>(Counts[I]), static_cast<uint8_t>(200 + I));
  std::shuffle(Deep.begin(), Deep.end(), std::mt19937(5));
  const uint8_t Rare[] = {20, 0, 150, 255, '!'};
  Deep.insert(Deep.end(), std::begin(Rare), std::end(Rare));
  TLh1StreamWriter Writer;
  for (uint8_t B : Deep) Writer.Literal(B);
  Out.push_back({"deep.bin", Deep, Writer.Finish(), false});
  return Out;
}

const std::vector<TPeerEntry>& PeerEntries() {
  static const std::vector<TPeerEntry> Entries = MakePeerEntries();
  return Entries;
}

struct TPeerTool {
  const char* Program;
  const char* Extract;  // command with %d for the target folder and %a for the archive
  // jlha starts the -lh1- window with zero bytes where LHarc, lhasa and unar
  // (and this decoder) have spaces, so it expands matches into the initial
  // window differently; such entries are not compared for it.
  bool SpaceFilledWindow;
};

std::string Expand(std::string Command, const std::string& Dir, const std::string& Archive) {
  Command.replace(Command.find("%d"), 2, ShellQuote(Dir));
  Command.replace(Command.find("%a"), 2, ShellQuote(Archive));
  return Command;
}

class Lh1PeerExtractTest : public ::testing::TestWithParam<std::tuple<TPeerTool, int>> {};

TEST_P(Lh1PeerExtractTest, PeerExtractsPackedEntriesByteEqual) {
  const auto& [Tool, Level] = GetParam();
  if (!HaveTool(Tool.Program)) GTEST_SKIP() << Tool.Program << " is not installed";
  const auto& Entries = PeerEntries();
  std::vector<uint8_t> Archive;
  for (const auto& E : Entries) {
    auto Bytes = Lh1ArchiveEntry(E.Name, E.Data, E.Packed, Level);
    Archive.insert(Archive.end(), Bytes.begin(), Bytes.end());
  }
  Archive.push_back(0);

  TempDir Dir;
  std::string ArchivePath = Dir / "peer.lzh";
  WriteFileBytes(ArchivePath, Archive);
  std::string Target = Dir / "out";
  fs::create_directories(Target);
  std::string Output;
  int Status = RunCommand(Expand(Tool.Extract, Target, ArchivePath), &Output, true);
  EXPECT_EQ(Status, 0) << Output;
  int Compared = 0;
  for (const auto& E : Entries) {
    if (E.CopiesInitialWindow && !Tool.SpaceFilledWindow) continue;
    ++Compared;
    std::string Path = Target + "/" + E.Name;
    ASSERT_TRUE(fs::exists(Path)) << Tool.Program << " did not extract " << E.Name << "\n" << Output;
    EXPECT_TRUE(ReadFileBytes(Path) == E.Data) << Tool.Program << " extracted " << E.Name << " differently";
  }
  EXPECT_GE(Compared, 8);
}

const TPeerTool PeerTools[] = {
    {"lhasa", "lhasa xw=%d %a", true},
    {"unar", "unar -q -D -o %d %a", true},
    {"jlha", "jlha xw=%d %a", false},
};

INSTANTIATE_TEST_SUITE_P(Peers, Lh1PeerExtractTest,
                         ::testing::Combine(::testing::ValuesIn(PeerTools), ::testing::Values(0, 1)),
                         [](const ::testing::TestParamInfo<std::tuple<TPeerTool, int>>& Info) {
                           return std::string(std::get<0>(Info.param).Program) + "_level" +
                                  std::to_string(std::get<1>(Info.param));
                         });

}  // namespace
}  // namespace zarnel::test
