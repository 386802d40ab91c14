// Damaged archives against the peers: each kind of damage (tests/support/
// DamageCases.h) made from archives that zarnel and LHa for UNIX write of a
// generated tree, extracted by lhasa, LHa for UNIX, `zarnel x` and `zarnel x
// --salvage`. The table printed compares the entries each brings back
// byte-equal. zarnel never leaves a damaged file under an entry's name, brings
// back at least what lhasa does, and with --salvage every entry whose own
// bytes are intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "interop/PeerCommands.h"
#include "support/DamageCases.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::ShellQuote;
using zarnel::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string ZarnelTool() {
  return ShellQuote(test::BinDir() + "/zarnel");
}

// Files of several sizes, partly repetitive text (so -lh5- packs them) and
// partly random bytes, each longer than 1,000 bytes packed.
std::map<std::string, std::vector<uint8_t>> MakeTree(const std::string& Dir, const std::string& Prefix, int Count,
                                                     uint32_t Seed) {
  std::map<std::string, std::vector<uint8_t>> Files;
  for (int I = 0; I < Count; ++I) {
    std::vector<uint8_t> B = test::RandomBytes(1500 + 700 * I, Seed + I);
    std::string Text;
    for (int K = 0; K < 300 + 50 * I; ++K)
      Text += "line " + std::to_string(K * (I + 3)) + " of file " + std::to_string(I) + "\n";
    B.insert(B.begin() + static_cast<std::ptrdiff_t>(B.size() / 2), Text.begin(), Text.end());
    const std::string Name = Prefix + std::to_string(I) + ".bin";
    test::WriteFileBytes(Dir + "/" + Name, B);
    Files[Name] = B;
  }
  return Files;
}

std::string Join(const std::map<std::string, std::vector<uint8_t>>& Files) {
  std::string S;
  for (const auto& [Name, Bytes] : Files) S += " " + ShellQuote(Name);
  return S;
}

// The entry spans of an archive, from `zarnel l --json`.
std::vector<test::TEntrySpan> Spans(const std::string& Archive) {
  std::string Out;
  EXPECT_EQ(test::RunCommand(ZarnelTool() + " l --json " + ShellQuote(Archive), &Out), 0);
  const nlohmann::json J = nlohmann::json::parse(Out);
  std::vector<std::string> Names;
  std::vector<int64_t> Data, Packed;
  for (const auto& E : J["entries"]) {
    Names.push_back(E["name"].get<std::string>());
    Data.push_back(E["data_position"].get<int64_t>());
    Packed.push_back(E["compressed_size"].get<int64_t>());
  }
  return test::SpansOf(Names, Data, Packed);
}

struct TOutcome {
  std::set<std::string> Equal;  // written byte-equal under the entry's name
  std::set<std::string> Wrong;  // written under an entry's name with other bytes
};

TOutcome Extracted(const std::string& Dir, const std::map<std::string, std::vector<uint8_t>>& Originals) {
  TOutcome O;
  if (!fs::exists(Dir)) return O;
  for (const auto& Entry : fs::recursive_directory_iterator(Dir)) {
    if (!Entry.is_regular_file()) continue;
    const std::string Name = Entry.path().filename().string();
    auto It = Originals.find(Name);
    if (It == Originals.end()) continue;  // NAME.damaged and the like
    (test::ReadFileBytes(Entry.path().string()) == It->second ? O.Equal : O.Wrong).insert(Name);
  }
  return O;
}

struct TWriter {
  const char* Name;
  std::string (*Add)(const std::string& Archive, const std::string& Files);
};

const TWriter Writers[] = {
    {"zarnel", [](const std::string& A, const std::string& F) { return ZarnelTool() + " a -q " + ShellQuote(A) + F; }},
    {"LHa for UNIX", [](const std::string& A,
                        const std::string& F) { return ShellQuote(test::LhaUnixPath()) + " aq " + ShellQuote(A) + F; }},
};

TEST(DamagedArchiveInterop, EveryIntactEntryComesBackAndNoDamagedFileTakesItsName) {
  if (!test::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const bool HaveLha = !test::LhaUnixPath().empty();
  std::ostringstream Table;
  Table << "| writer | damage | intact | lhasa | LHa for UNIX | zarnel x | zarnel x --salvage |\n";
  for (const TWriter& W : Writers) {
    if (std::string(W.Name) == "LHa for UNIX" && !HaveLha) continue;
    SCOPED_TRACE(W.Name);
    TempDir Dir;
    const std::string Src = Dir / "src";
    fs::create_directories(Src);
    auto Files = MakeTree(Src, "f", 6, 11);
    auto Others = MakeTree(Src, "g", 2, 90);
    ASSERT_EQ(test::RunCommand("cd " + ShellQuote(Src) + " && " + W.Add(Dir / "sound.lzh", Join(Files))), 0);
    ASSERT_EQ(test::RunCommand("cd " + ShellQuote(Src) + " && " + W.Add(Dir / "other.lzh", Join(Others))), 0);
    const std::vector<test::TEntrySpan> E = Spans(Dir / "sound.lzh");
    ASSERT_EQ(E.size(), 6u);
    ASSERT_GT(E[0].End, 1000);
    std::map<std::string, std::vector<uint8_t>> All = Files;
    All.insert(Others.begin(), Others.end());

    for (const test::TDamageCase& C : test::DamageCases(test::ReadFileBytes(Dir / "sound.lzh"), E,
                                                        test::ReadFileBytes(Dir / "other.lzh"), {"g0.bin", "g1.bin"})) {
      SCOPED_TRACE(C.What);
      const std::string Case = Dir / "case";
      fs::remove_all(Case);
      fs::create_directories(Case);
      const std::string A = Case + "/damaged.lzh";
      test::WriteFileBytes(A, C.Bytes);
      auto Run = [&](const std::string& Sub, const std::string& Command) {
        fs::create_directories(Case + "/" + Sub);
        test::RunCommand(Command + " >/dev/null 2>&1");
        return Extracted(Case + "/" + Sub, All);
      };
      const TOutcome Lhasa = Run("lhasa", test::peer::Lhasa(A, Case + "/lhasa"));
      const TOutcome Lha = HaveLha ? Run("lha", test::peer::LhaUnix(A, Case + "/lha")) : TOutcome{};
      const TOutcome Plain =
          Run("zarnel", ZarnelTool() + " x -q -C " + ShellQuote(Case + "/zarnel") + " " + ShellQuote(A));
      const TOutcome Salvaged =
          Run("salvage", ZarnelTool() + " x -q --salvage -C " + ShellQuote(Case + "/salvage") + " " + ShellQuote(A));

      EXPECT_TRUE(Plain.Wrong.empty()) << *Plain.Wrong.begin();
      EXPECT_TRUE(Salvaged.Wrong.empty()) << *Salvaged.Wrong.begin();
      for (const std::string& N : Lhasa.Equal) EXPECT_TRUE(Plain.Equal.count(N)) << "lhasa brings back " << N;
      for (const std::string& N : C.Intact) EXPECT_TRUE(Salvaged.Equal.count(N)) << "--salvage misses " << N;
      Table << "| " << W.Name << " | " << C.What << " | " << C.Intact.size() << " | " << Lhasa.Equal.size() << " | "
            << (HaveLha ? std::to_string(Lha.Equal.size()) : std::string("-")) << " | " << Plain.Equal.size() << " | "
            << Salvaged.Equal.size() << " |\n";
    }
  }
  std::cout << Table.str();
}

}  // namespace

namespace {

// A stored entry with a level-0 header; without the CRC field its header is
// 20 + name length bytes: the data right behind the name (as LHa for UNIX
// reads it).
std::vector<uint8_t> Level0Entry(const std::string& Name, const std::string& Data, bool WithCrc) {
  test::TRawHeader H;
  H.Name = Name;
  H.PackedSize = H.OriginalSize = static_cast<uint32_t>(Data.size());
  H.Crc = test::Crc16Of(Data);
  H.NoCrcField = !WithCrc;
  return test::Concat({test::RawHeaderBytes(H), std::vector<uint8_t>(Data.begin(), Data.end())});
}

std::vector<uint8_t> ArchiveOf(const std::vector<std::vector<uint8_t>>& Entries) {
  std::vector<uint8_t> Out;
  for (const auto& E : Entries) Out.insert(Out.end(), E.begin(), E.end());
  Out.push_back(0);
  return Out;
}

// What a tool made below Dir: "path" for a folder ("/" at its end), "path=bytes" for a file.
std::set<std::string> TreeText(const std::string& Dir) {
  std::set<std::string> Out;
  if (!fs::exists(Dir)) return Out;
  for (const auto& E : fs::recursive_directory_iterator(Dir)) {
    const std::string Rel = E.path().lexically_relative(Dir).string();
    if (E.is_directory()) {
      Out.insert(Rel + "/");
    } else if (E.is_regular_file()) {
      const auto B = test::ReadFileBytes(E.path().string());
      Out.insert(Rel + "=" + std::string(B.begin(), B.end()));
    }
  }
  return Out;
}

std::string Shown(const std::set<std::string>& S) {
  std::string Out;
  for (const std::string& E : S) Out += (Out.empty() ? "" : ", ") + E.substr(0, E.find('='));
  return Out.empty() ? "nothing" : Out;
}

// Writers' quirks that the fixtures do not hold: each archive extracted by
// lhasa, LHa for UNIX and zarnel; zarnel makes what the named peer makes.
TEST(WriterQuirksInterop, ZarnelReadsTheQuirksAsThePeerThatReadsThem) {
  if (!test::HaveTool("lhasa") || test::LhaUnixPath().empty()) GTEST_SKIP() << "lhasa or LHa for UNIX missing";
  TempDir Dir;
  const std::vector<uint8_t> NoCrc =
      ArchiveOf({Level0Entry("a.txt", "hello world\n", false), Level0Entry("b.txt", "second file\n", false)});
  const std::vector<uint8_t> StoredFolders =
      ArchiveOf({Level0Entry("docs\\", "", true), Level0Entry("docs\\a.txt", "inside\n", true),
                 Level0Entry("docs\\empty\\", "", true)});
  const struct {
    const char* What;
    std::vector<uint8_t> Bytes;
    const char* Like;  // the peer zarnel matches
  } Cases[] = {
      {"level-0 headers without room for the CRC", NoCrc, "LHa for UNIX"},
      {"folders as empty -lh0- entries named with a closing separator", StoredFolders, "LHa for UNIX"},
      {"OS-9/68k, level 2", test::ReadFileBytes(test::FixturePath("lha_osk_201/h2_lh5.lzh")), "lhasa"},
      {"OS-9/68k, level 1 with folders", test::ReadFileBytes(test::FixturePath("lha_osk_201/h1_subdir.lzh")), "lhasa"},
      {"LHA 1.22 (Amiga), folder extension without closing separator",
       test::ReadFileBytes(test::FixturePath("lha_amiga_122/level1.lzh")), "lhasa"},
  };
  std::ostringstream Table;
  Table << "| archive | lhasa | LHa for UNIX | zarnel |\n";
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Case = Dir / "case";
    fs::remove_all(Case);
    fs::create_directories(Case);
    const std::string A = Case + "/quirk.lzh";
    test::WriteFileBytes(A, C.Bytes);
    for (const char* Sub : {"lhasa", "lha", "zarnel"}) fs::create_directories(Case + "/" + Sub);
    test::RunCommand(test::peer::Lhasa(A, Case + "/lhasa") + " >/dev/null 2>&1");
    test::RunCommand(test::peer::LhaUnix(A, Case + "/lha") + " >/dev/null 2>&1");
    const int Status =
        test::RunCommand(ZarnelTool() + " x -q -C " + ShellQuote(Case + "/zarnel") + " " + ShellQuote(A) + " 2>&1");
    const auto Lhasa = TreeText(Case + "/lhasa"), Lha = TreeText(Case + "/lha"), Ours = TreeText(Case + "/zarnel");
    EXPECT_EQ(Status, 0);
    EXPECT_EQ(Ours, std::string(C.Like) == "lhasa" ? Lhasa : Lha);
    Table << "| " << C.What << " | " << Shown(Lhasa) << " | " << Shown(Lha) << " | " << Shown(Ours) << " |\n";
  }
  std::cout << Table.str();
}

}  // namespace
