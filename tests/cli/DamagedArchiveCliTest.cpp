// zarnel on damaged archives: l, t, x and p work on the entries in front of a
// header that cannot be read and report it ("zarnel: ARCHIVE: REASON at offset
// N", exit 1); an entry of an unknown method is listed and reported alone;
// --salvage reports each range it skips; --keep-damaged keeps NAME.damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/CliSupport.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;
namespace fs = std::filesystem;

namespace {

// Three files packed by zarnel; Damaged has the second header's checksum off.
struct TArchives {
  TempDir Dir;
  std::string Sound, Damaged;
  int64_t Second = 0, Third = 0;
};

void Make(TArchives& A) {
  for (const char* Name : {"one.txt", "two.txt", "three.txt"}) {
    std::string Text;
    for (int I = 0; I < 400; ++I) Text += std::string(Name) + " line " + std::to_string(I) + "\n";
    WriteFileText(A.Dir / Name, Text);
  }
  A.Sound = A.Dir / "sound.lzh";
  ASSERT_EQ(RunZarnel("a -q sound.lzh one.txt two.txt three.txt", A.Dir.Path()).Status, 0);
  TRun J = RunZarnel("l --json sound.lzh", A.Dir.Path());
  // Each header starts behind the data of the one before.
  const size_t P = J.Out.find("\"data_position\": ");
  const size_t C = J.Out.find("\"compressed_size\": ");
  ASSERT_NE(P, std::string::npos);
  A.Second = std::stoll(J.Out.substr(P + 17)) + std::stoll(J.Out.substr(C + 19));
  std::vector<uint8_t> B = ReadFileBytes(A.Sound);
  B[static_cast<size_t>(A.Second) + 1] ^= 0x55;
  A.Damaged = A.Dir / "damaged.lzh";
  WriteFileBytes(A.Damaged, B);
}

TEST(DamagedArchiveCli, EachCommandWorksOnTheEntriesBeforeTheDamageAndReportsIt) {
  TArchives A;
  Make(A);
  const std::string Where = " at offset " + std::to_string(A.Second) + "\n";
  TRun L = RunZarnel("l -q " + Q(A.Damaged));
  EXPECT_EQ(L.Status, 1);
  EXPECT_NE(L.Out.find("one.txt"), std::string::npos);
  EXPECT_EQ(L.Out.find("two.txt"), std::string::npos);
  EXPECT_EQ(L.Err.rfind("zarnel: " + A.Damaged + ": Bad checksum in LHA archive header: ", 0), 0u) << L.Err;
  EXPECT_NE(L.Err.find(Where), std::string::npos) << L.Err;

  TRun T = RunZarnel("t -q " + Q(A.Damaged));
  EXPECT_EQ(T.Status, 1);
  EXPECT_NE(T.Err.find(Where), std::string::npos) << T.Err;

  TRun X = RunZarnel("x -q -C out " + Q(A.Damaged), A.Dir.Path());
  EXPECT_EQ(X.Status, 1);
  EXPECT_NE(X.Err.find(Where), std::string::npos) << X.Err;
  EXPECT_TRUE(fs::exists(A.Dir / "out/one.txt"));
  EXPECT_FALSE(fs::exists(A.Dir / "out/two.txt"));

  TRun P = RunZarnel("p " + Q(A.Damaged));
  EXPECT_EQ(P.Status, 1);
  const std::vector<uint8_t> One = ReadFileBytes(A.Dir / "one.txt");
  EXPECT_EQ(P.Out, std::string(One.begin(), One.end()));
  EXPECT_NE(P.Err.find(Where), std::string::npos) << P.Err;

  // --strict refuses the archive as it always did.
  TRun S = RunZarnel("l --strict " + Q(A.Damaged));
  EXPECT_EQ(S.Status, 1);
  EXPECT_EQ(S.Out, "");
}

TEST(DamagedArchiveCli, SalvageReportsTheSkippedRangeAndBringsBackTheRest) {
  TArchives A;
  Make(A);
  TRun L = RunZarnel("l -q --salvage " + Q(A.Damaged));
  EXPECT_EQ(L.Status, 1);
  EXPECT_NE(L.Out.find("three.txt"), std::string::npos);
  EXPECT_NE(L.Err.find("zarnel: " + A.Damaged + ": skipped "), std::string::npos) << L.Err;
  EXPECT_NE(L.Err.find(" bytes at offset " + std::to_string(A.Second) + "\n"), std::string::npos) << L.Err;

  TRun X = RunZarnel("x -q --salvage -C out " + Q(A.Damaged), A.Dir.Path());
  EXPECT_EQ(X.Status, 1);
  EXPECT_EQ(ReadFileBytes(A.Dir / "out/one.txt"), ReadFileBytes(A.Dir / "one.txt"));
  EXPECT_EQ(ReadFileBytes(A.Dir / "out/three.txt"), ReadFileBytes(A.Dir / "three.txt"));
  EXPECT_FALSE(fs::exists(A.Dir / "out/two.txt"));

  // A sound archive salvaged is the archive: nothing skipped, exit 0.
  EXPECT_EQ(RunZarnel("t -q --salvage " + Q(A.Sound)).Status, 0);
}

TEST(DamagedArchiveCli, AnEntryWhoseDataFailsIsKeptOnlyAsNameDotDamaged) {
  TArchives A;
  Make(A);
  std::vector<uint8_t> B = ReadFileBytes(A.Sound);
  B[static_cast<size_t>(A.Second) - 40] ^= 0xFF;  // inside one.txt's data
  WriteFileBytes(A.Dir / "data.lzh", B);
  for (const bool Keep : {false, true}) {
    SCOPED_TRACE(Keep);
    fs::remove_all(A.Dir / "out");
    TRun X = RunZarnel(std::string("x -q ") + (Keep ? "--keep-damaged " : "") + "-C out data.lzh", A.Dir.Path());
    EXPECT_EQ(X.Status, 1);
    EXPECT_NE(X.Err.find("zarnel: one.txt: "), std::string::npos) << X.Err;
    EXPECT_FALSE(fs::exists(A.Dir / "out/one.txt"));
    EXPECT_EQ(fs::exists(A.Dir / "out/one.txt.damaged"), Keep);
    EXPECT_EQ(ReadFileBytes(A.Dir / "out/three.txt"), ReadFileBytes(A.Dir / "three.txt"));
  }
}

TEST(DamagedArchiveCli, AnEntryOfAnUnknownMethodIsListedAndReportedAlone) {
  TArchives A;
  Make(A);
  std::vector<uint8_t> B = ReadFileBytes(A.Sound);
  // The second entry's method becomes -lh9-, which no tool knows; its checksum is set right again.
  const size_t H = static_cast<size_t>(A.Second);
  B[H + 5] = '9';
  uint8_t Sum = 0;
  for (size_t I = H + 2; I < H + 2 + B[H]; ++I) Sum = static_cast<uint8_t>(Sum + B[I]);
  B[H + 1] = Sum;
  WriteFileBytes(A.Dir / "odd.lzh", B);
  TRun L = RunZarnel("l -q odd.lzh", A.Dir.Path());
  EXPECT_EQ(L.Status, 0) << L.Err;
  EXPECT_NE(L.Out.find("-lh9-"), std::string::npos) << L.Out;
  EXPECT_NE(L.Out.find("two.txt"), std::string::npos);
  const std::string Message = "zarnel: two.txt: Unrecognized compression method: \"-lh9-\" in header\n";
  TRun T = RunZarnel("t -q odd.lzh", A.Dir.Path());
  EXPECT_EQ(T.Status, 1);
  EXPECT_EQ(T.Err, Message);
  TRun X = RunZarnel("x -q -C out odd.lzh", A.Dir.Path());
  EXPECT_EQ(X.Status, 1);
  EXPECT_EQ(X.Err, Message);
  EXPECT_TRUE(fs::exists(A.Dir / "out/one.txt"));
  EXPECT_TRUE(fs::exists(A.Dir / "out/three.txt"));
  TRun P = RunZarnel("p odd.lzh", A.Dir.Path());
  EXPECT_EQ(P.Status, 1);
  EXPECT_EQ(P.Err, Message);
}

}  // namespace
