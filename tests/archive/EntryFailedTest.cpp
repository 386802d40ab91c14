// Expand and Verify with OnEntryFailed assigned: each entry that fails is
// handed to the event with its reason, its output is removed, and the walk
// goes on; a damaged header still ends the call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

TEST(EntryFailed, EveryFailedEntryIsReportedAndTheOthersAreDone) {
  const std::vector<TCraftedEntry> Entries = {
      {"a.txt", Bytes("a")},          {"bad.txt", Bytes("bad"), "-lh0-", -1, 0x1234},
      {"..\\up.txt", Bytes("up")},    {"odd.txt", Bytes("odd"), "-lhz-"},
      {"blocked\\f.txt", Bytes("f")},  // a file named blocked is where its folder goes
      {"c.txt", Bytes("c")},
  };
  const std::vector<std::string> AllFailures = {
      "bad.txt: Bad CRC during expansion -- data may be invalid",
      "..\\up.txt: Unsafe path in archive: ..\\up.txt",
      "odd.txt: Unrecognized compression method: \"-lhz-\" in header",
      "blocked\\f.txt: Cannot create file",
  };
  enum TMode { Normal, Safe, Verify, VerifyWithoutFiles };
  for (TMode Mode : {Normal, Safe, Verify, VerifyWithoutFiles}) {
    SCOPED_TRACE(Mode);
    TempDir Dir;
    CraftArchive(Dir / "arc.lzh", Entries);
    fs::create_directory(Dir / "out");
    WriteFileText(Dir / "out/blocked", "a file");
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetTargetPath(Dir / "out");
    Z.SetMakeDirectories(true);
    Z.SetExceptionOnFileError(true);
    Z.SetSafeMode(Mode == Safe);
    Z.SetVerifyWithoutFiles(Mode == VerifyWithoutFiles);
    std::vector<std::string> Reported;
    Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) {
      Reported.push_back(Name + ": " + E.Message());
    };
    // Without files no folder is looked at, so the blocked entry is tested.
    std::vector<std::string> Failures = AllFailures;
    std::vector<std::string> Done = {Dir / "out/a.txt", Dir / "out/c.txt"};
    if (Mode == VerifyWithoutFiles) {
      Failures.pop_back();
      Done.insert(Done.begin() + 1, Dir / "out/blocked/f.txt");
    }
    std::vector<std::string> Names;
    for (const auto& E : Entries) Names.push_back(E.Name);
    Z.SetFilesToProcess(Names);
    if (Mode == Verify || Mode == VerifyWithoutFiles) {
      Z.Verify();
    } else {
      Z.Expand();
    }
    // The output's message names its folder; only its start is fixed.
    ASSERT_EQ(Reported.size(), Failures.size());
    for (size_t I = 0; I < Failures.size(); ++I) EXPECT_EQ(Reported[I].rfind(Failures[I], 0), 0u) << Reported[I];
    EXPECT_EQ(Z.ProcessedFiles(), Done);
    EXPECT_EQ(Z.FilesToProcess(), Done);
    const bool Writes = Mode == Normal || Mode == Safe;
    // A failed entry leaves nothing; in normal mode the damaged entry's target
    // holds what was decoded, as without the event.
    std::vector<std::string> Left = {"blocked"};
    if (Writes) Left = {"a.txt", "blocked", "c.txt"};
    if (Mode == Normal) Left.insert(Left.begin() + 1, "bad.txt");
    EXPECT_EQ(PathsBelow(Dir / "out"), Left);
  }
}

TEST(EntryFailed, ADamagedHeaderStillEndsTheCall) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("first")}, {"b.txt", Bytes("second")}});
  auto Raw = ReadFileBytes(Dir / "arc.lzh");
  Raw[24 + 5 + 5 + 1] ^= 0x55;  // the second header's checksum byte
  WriteFileBytes(Dir / "arc.lzh", Raw);
  TZarnel Z;
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetTargetPath(Dir / "out");
  Z.SetMakeDirectories(true);
  size_t Reported = 0;
  Z.OnEntryFailed = [&](const std::string&, const Exception&) { ++Reported; };
  EXPECT_THROW(Z.Expand(), EZarnelBadChecksum);
  EXPECT_EQ(Reported, 0u);
  EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{Dir / "out/a.txt"});
}

TEST(EntryFailed, CancellingStillEndsTheWalkQuietly) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"bad.bin", RandomBytes(1000, 1), "-lh0-", -1, 0x1234},
                                 {"two.bin", RandomBytes(200000, 2)},
                                 {"three.bin", RandomBytes(200000, 3)}});
  TZarnel Z;
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetTargetPath(Dir / "out");
  Z.SetMakeDirectories(true);
  std::vector<std::string> Reported;
  Z.OnEntryFailed = [&](const std::string& Name, const Exception&) { Reported.push_back(Name); };
  Z.OnShowProgress = [&](int32_t& Percentage) {
    if (Z.FileInformationIndex() == 1 && Percentage >= 50) Percentage = -1;
  };
  Z.Expand();
  EXPECT_EQ(Reported, std::vector<std::string>{"bad.bin"});
  EXPECT_TRUE(Z.ProcessedFiles().empty());
  EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{"bad.bin"});
}

}  // namespace
}  // namespace zarnel::test
