// l's table (ratio, labelled totals that never overflow, -q), l --json as a
// stream, t going on after a failure, p printing checked entries, and the help
// and version texts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "archive/LhaHeader.h"
#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;
namespace fs = std::filesystem;

namespace {

struct TEntry {
  std::string Name;
  int64_t Packed;    // bytes of data actually written
  int64_t Original;  // the size the header claims
};

// An archive of level-1 headers with the given sizes (data bytes zero, CRC 0):
// what a listing shows needs no real contents.
void WriteArchive(const std::string& Path, const std::vector<TEntry>& Entries) {
  TFileStream Out(Path, TFileMode::fmCreate);
  for (const TEntry& E : Entries) {
    TLHAHeader H;
    H.PackedSize = E.Packed;
    H.OriginalSize = E.Original;
    H.Level = 1;
    H.FileDate = static_cast<uint16_t>((44 << 9) | (1 << 5) | 2);
    WriteHeader(Out, H, 0, E.Name);
    std::vector<uint8_t> Data(static_cast<size_t>(E.Packed), 0);
    if (!Data.empty()) Out.Write(Data.data(), static_cast<int64_t>(Data.size()));
  }
  WriteEndMarker(Out);
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> L;
  std::istringstream In(Text);
  std::string Line;
  while (std::getline(In, Line)) L.push_back(Line);
  return L;
}

// Runs zarnel with Args, standard output into OutFile; returns its peak resident
// set (KiB) from the kernel's accounting of waited-for children.
long PeakMemoryKiB(const std::vector<std::string>& Args, const std::string& OutFile) {
  std::vector<std::string> Argv{"zarnel"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  std::vector<char*> CArgs;
  for (std::string& A : Argv) CArgs.push_back(A.data());
  CArgs.push_back(nullptr);
  const std::string Program = Zarnel();
  pid_t Child = fork();
  if (Child < 0) return -1;
  if (Child == 0) {
    if (!freopen(OutFile.c_str(), "w", stdout)) _exit(120);
    // AddressSanitizer's quarantine keeps freed memory on purpose; without it
    // the peak shows what the program itself holds.
    const char* Asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(Asan ? Asan : "") + ":quarantine_size_mb=0").c_str(), 1);
    execv(Program.c_str(), CArgs.data());
    _exit(121);
  }
  int Status = 0;
  rusage Usage{};
  if (wait4(Child, &Status, 0, &Usage) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) return -1;
  return Usage.ru_maxrss;
}

}  // namespace

TEST(ZarnelList, RatioHasOneDecimalAndTotalsNeverOverflow) {
  TempDir Dir;
  const std::string Archive = Dir / "sizes.lzh";
  const int64_t Huge = int64_t{1} << 62;
  WriteArchive(
      Archive,
      {{"grew.bin", 3, 1}, {"third.txt", 1, 3}, {"empty", 0, 0}, {"h1", 1, Huge}, {"h2", 1, Huge}, {"h3", 1, Huge}});
  TRun R = RunZarnel("l " + Q(Archive));
  ASSERT_EQ(R.Status, 0) << R.Err;
  auto L = Lines(R.Out);
  ASSERT_EQ(L.size(), 10u) << R.Out;
  struct {
    size_t Line;
    const char* Packed;
    const char* Original;
    const char* Ratio;
  } Cases[] = {
      {2, "3", "1", "300.0%"},
      {3, "1", "3", "33.3%"},
      {4, "0", "0", "-"},
      {5, "1", "4611686018427387904", "0.0%"},
  };
  for (const auto& C : Cases) {
    std::istringstream Row(L[C.Line]);
    std::string Method, Packed, Original, Ratio;
    Row >> Method >> Packed >> Original >> Ratio;
    EXPECT_EQ(Packed, C.Packed) << L[C.Line];
    EXPECT_EQ(Original, C.Original) << L[C.Line];
    EXPECT_EQ(Ratio, C.Ratio) << L[C.Line];
  }
  // Three entries of 2^62 bytes add up to more than a signed total holds: the
  // unsigned total has room (3 * 2^62 + 4 bytes), and the ratio stays sound.
  std::istringstream Total(L[9]);
  std::string Label, Packed, Original, Ratio, Count, Files;
  Total >> Label >> Packed >> Original >> Ratio >> Count >> Files;
  EXPECT_EQ(Label, "Total");
  EXPECT_EQ(Packed, "7");
  EXPECT_EQ(Original, "13835058055282163716");
  EXPECT_EQ(Ratio, "0.0%");
  EXPECT_EQ(Count + " " + Files, "6 files");

  // -q: the entry lines alone.
  TRun Q1 = RunZarnel("l -q " + Q(Archive));
  ASSERT_EQ(Q1.Status, 0) << Q1.Err;
  auto QL = Lines(Q1.Out);
  ASSERT_EQ(QL.size(), 6u) << Q1.Out;
  EXPECT_EQ(QL[0], L[2]);
}

TEST(ZarnelList, JsonOfAHundredThousandEntriesIsStreamedInFlatMemory) {
  TempDir Dir;
  const std::string Archive = Dir / "many.lzh";
  std::vector<TEntry> Entries;
  for (int I = 0; I < 100000; ++I) Entries.push_back({"dir\\file" + std::to_string(I) + ".txt", 0, 0});
  WriteArchive(Archive, Entries);
  const std::string Out = Dir / "out.json";
  // The memory of the JSON listing against that of the table, which holds only
  // the scan: the document adds next to nothing, however many entries it has.
  const long Json = PeakMemoryKiB({"l", "--json", Archive}, Out);
  const long Table = PeakMemoryKiB({"l", Archive}, Dir / "table.txt");
  ASSERT_GT(Json, 0);
  ASSERT_GT(Table, 0);
  EXPECT_LT(Json, Table + 8 * 1024) << "peak resident set in KiB: JSON " << Json << ", table " << Table;
  auto Bytes = ReadFileBytes(Out);
  auto Doc = nlohmann::json::parse(Bytes.begin(), Bytes.end());
  ASSERT_EQ(Doc["entries"].size(), 100000u);
  EXPECT_EQ(Doc["entries"][99999]["name"], "dir/file99999.txt");
  // The same document nlohmann lays out as a whole.
  EXPECT_EQ(std::string(Bytes.begin(), Bytes.end()), Doc.dump(2) + "\n");
}

TEST(ZarnelTest, EveryEntryIsTestedAndEachFailureNamed) {
  TempDir Dir;
  std::vector<std::string> Names{"one.txt", "two.txt", "three.txt", "four.txt"};
  for (const auto& N : Names) {
    std::string Text;
    for (int I = 0; I < 300; ++I) Text += N + " line " + std::to_string(I) + "\n";
    WriteFileText(Dir / N, Text);
  }
  const std::string Archive = Dir / "t.lzh";
  ASSERT_EQ(RunZarnel("a -q -m lh0 " + Q(Archive) + " one.txt two.txt three.txt four.txt", Dir.Path()).Status, 0);
  // Spoil a data byte of the first and of the third entry.
  auto Doc = nlohmann::json::parse(RunZarnel("l --json " + Q(Archive)).Out);
  auto Bytes = ReadFileBytes(Archive);
  for (int I : {0, 2}) Bytes[Doc["entries"][I]["data_position"].get<size_t>() + 10] ^= 0x01;
  WriteFileBytes(Archive, Bytes);

  TRun T = RunZarnel("t " + Q(Archive));
  EXPECT_EQ(T.Status, 1);
  EXPECT_EQ(T.Err,
            "zarnel: one.txt: Bad CRC during expansion -- data may be invalid\n"
            "zarnel: three.txt: Bad CRC during expansion -- data may be invalid\n");
  EXPECT_EQ(T.Out, "4 entries tested, 2 failed\n");
  TRun Good = RunZarnel("t " + Q(Archive) + " two.txt four.txt");
  EXPECT_EQ(Good.Status, 0) << Good.Err;
  EXPECT_EQ(Good.Out, "2 entries tested, no errors\n");
}

TEST(ZarnelTest, WritesNoFileAnywhereEvenWithReadOnlyFolders) {
  TempDir Dir;
  fs::create_directories(Dir / "src/sub");
  WriteFileBytes(Dir / "src/a.txt", RandomBytes(300000, 1));
  WriteFileBytes(Dir / "src/sub/b.txt", RandomBytes(1000, 2));
  WriteFileBytes(Dir / "src/c.txt", RandomBytes(1000, 3));
  fs::create_directories(Dir / "work");
  fs::create_directories(Dir / "tmp");
  const std::string Archive = Dir / "work/t.lzh";
  ASSERT_EQ(RunZarnel("a -q " + Q(Archive) + " a.txt sub/b.txt c.txt", Dir / "src").Status, 0);
  // Spoil a data byte of c.txt.
  auto Doc = nlohmann::json::parse(RunZarnel("l --json " + Q(Archive)).Out);
  auto Bytes = ReadFileBytes(Archive);
  Bytes[Doc["entries"][2]["data_position"].get<size_t>() + 10] ^= 0x01;
  WriteFileBytes(Archive, Bytes);
  const auto ReadOnly = fs::perms::owner_read | fs::perms::owner_exec;
  fs::permissions(Dir / "work", ReadOnly);
  fs::permissions(Dir / "tmp", ReadOnly);
  const auto Before = test::DiskState(Dir.Path());

  // Run in the archive's folder, where the entries' targets would be.
  TRun T = RunZarnel("t t.lzh", Dir / "work", "", "TMPDIR=" + Q(Dir / "tmp"));
  EXPECT_EQ(T.Status, 1);
  EXPECT_EQ(T.Err, "zarnel: c.txt: Bad CRC during expansion -- data may be invalid\n");
  EXPECT_EQ(T.Out, "3 entries tested, 1 failed\n");
  EXPECT_EQ(test::DiskState(Dir.Path()), Before);

  fs::permissions(Dir / "work", fs::perms::owner_all);
  fs::permissions(Dir / "tmp", fs::perms::owner_all);
}

TEST(ZarnelPrint, EntriesGoToStandardOutputCheckedAgainstTheirCrc) {
  TempDir Dir;
  WriteFileBytes(Dir / "r.bin", RandomBytes(50000, 11));
  std::string Text;
  for (int I = 0; I < 5000; ++I) Text += "printable line " + std::to_string(I) + "\n";
  WriteFileText(Dir / "t.txt", Text);
  const std::string Archive = Dir / "p.lzh";
  ASSERT_EQ(RunZarnel("a -q " + Q(Archive) + " t.txt r.bin", Dir.Path(), "", "ZARNEL_PASSWORD=k").Status, 0);
  TRun P = RunZarnel("p -q " + Q(Archive) + " t.txt", ".", "", "ZARNEL_PASSWORD=k");
  ASSERT_EQ(P.Status, 0) << P.Err;
  EXPECT_EQ(P.Out, Text);
  TRun All = RunZarnel("p -v " + Q(Archive), ".", "", "ZARNEL_PASSWORD=k");
  ASSERT_EQ(All.Status, 0) << All.Err;
  auto R = RandomBytes(50000, 11);
  EXPECT_EQ(All.Out, Text + std::string(R.begin(), R.end()));

  struct {
    const char* Env;
    const char* Err;
  } Cases[] = {
      {"", "zarnel: t.txt: File is encrypted -- password required\n"},
      {"ZARNEL_PASSWORD=wrong", "zarnel: t.txt: Invalid password -- cannot decrypt file\n"},
  };
  for (const auto& C : Cases) {
    TRun Bad = RunZarnel("p " + Q(Archive) + " t.txt", ".", "", C.Env);
    EXPECT_EQ(Bad.Status, 1) << C.Env;
    EXPECT_EQ(Bad.Err, C.Err);
  }
  // A damaged stored entry: the bytes go out, the CRC failure exits 1.
  const std::string Stored = Dir / "s.lzh";
  ASSERT_EQ(RunZarnel("a -q -m lh0 " + Q(Stored) + " t.txt", Dir.Path()).Status, 0);
  auto Bytes = ReadFileBytes(Stored);
  Bytes[Bytes.size() - 5] ^= 0x01;
  WriteFileBytes(Stored, Bytes);
  TRun Damaged = RunZarnel("p " + Q(Stored));
  EXPECT_EQ(Damaged.Status, 1);
  EXPECT_EQ(Damaged.Err, "zarnel: t.txt: Bad CRC during expansion -- data may be invalid\n");
  EXPECT_EQ(Damaged.Out.size(), Text.size());
}

TEST(ZarnelHelp, VersionAndEveryCommandsHelpSayWhatAUserNeeds) {
  TRun V = RunZarnel("--version");
  EXPECT_EQ(V.Status, 0);
  EXPECT_EQ(V.Out, "zarnel 9.0 (TZarnel component 9.0)\n");
  for (const char* Command : {"a", "x", "e", "t", "p", "l", "v", "d"}) {
    SCOPED_TRACE(Command);
    TRun H = RunZarnel(std::string(Command) + " --help");
    EXPECT_EQ(H.Status, 0);
    for (const char* Text :
         {"-q", "-v", "Exit status: 0 success; 1", "2 a usage error", "ZARNEL_PASSWORD", "--password-file"})
      EXPECT_NE(H.Out.find(Text), std::string::npos) << Text << "\n" << H.Out;
  }
  TRun A = RunZarnel("a --help");
  EXPECT_NE(A.Out.find("=lh5"), std::string::npos) << A.Out;  // the defaults are shown
  EXPECT_NE(A.Out.find("INT:{0,1,2}=1"), std::string::npos) << A.Out;
  TRun L = RunZarnel("l --help");
  EXPECT_NE(L.Out.find("Columns: Method"), std::string::npos) << L.Out;
  // --strict stays a global flag that may follow the command.
  EXPECT_EQ(RunZarnel("l --strict " + Q(FixturePath("lha213/lh5.lzh"))).Status, 0);
}
