// On a real terminal (a pseudo-terminal): the progress line is redrawn at most
// ten times a second, a, x and t end with one summary line, -q silences both,
// and without a terminal neither appears.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;

namespace {

size_t Count(const std::string& Text, const std::string& What) {
  size_t N = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + What.size())) ++N;
  return N;
}

// 24 MB of text that packs slowly enough for many progress reports (3,000 blocks).
void WriteBigFile(const std::string& Path) {
  std::string Text;
  Text.reserve(24u << 20);
  for (uint32_t I = 0; Text.size() < (24u << 20); ++I) Text += "line " + std::to_string(I * 2654435761u) + "\n";
  WriteFileText(Path, Text);
}

// The summary line "VERB 1 file, 24.0 MiB in, 3.1 MiB out, ratio R%, T s, 80.0 MiB/s"
// on the screen; sizes in bytes, as far as one decimal of the unit tells them.
struct TSummary {
  bool Found = false;
  double In = 0, Out = 0;
  double Ratio = -1, Seconds = -1;
  std::string Line;
};
double UnitBytes(const std::string& Unit) {
  const char* const Units[] = {"KiB", "MiB", "GiB", "TiB"};
  double Factor = 1;
  for (const char* U : Units) {
    Factor *= 1024;
    if (Unit == U) return Factor;
  }
  return Unit == "bytes" || Unit == "byte" ? 1 : -1;
}
TSummary FindSummary(const std::string& Screen, const std::string& Verb) {
  TSummary S;
  const size_t At = Screen.find(Verb + " 1 file, ");
  if (At == std::string::npos) return S;
  S.Line = Screen.substr(At, Screen.find("\r\n", At) - At);
  char InUnit[16] = {}, OutUnit[16] = {};
  char Tail = 0;
  S.Found = std::sscanf(S.Line.c_str() + Verb.size(), " 1 file, %lf %15[^ ,] in, %lf %15[^ ,] out, ratio %lf%%, %lf %c",
                        &S.In, InUnit, &S.Out, OutUnit, &S.Ratio, &S.Seconds, &Tail) == 7 &&
            Tail == 's' && UnitBytes(InUnit) > 0 && UnitBytes(OutUnit) > 0;
  S.In *= UnitBytes(InUnit);
  S.Out *= UnitBytes(OutUnit);
  return S;
}

}  // namespace

TEST(ZarnelTerminal, ProgressIsRedrawnAtMostTenTimesASecondAndEachRunEndsWithASummary) {
  TempDir Dir;
  WriteBigFile(Dir / "big.txt");
  const std::string Archive = Dir / "big.lzh";
  const unsigned long long Size = FileSize(Dir / "big.txt");
  struct {
    std::vector<std::string> Args;
    const char* Verb;
    bool Packing;  // bytes in are the file's (a), or bytes out are (x, t)
  } Cases[] = {
      {{"a", Archive, "big.txt"}, "added", true},
      {{"t", Archive}, "tested", false},
      {{"x", "-C", Dir / "out", Archive}, "extracted", false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args[0]);
    const auto Start = std::chrono::steady_clock::now();
    TTerminalRun R = RunOnTerminal(C.Args, Dir.Path());
    const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    ASSERT_EQ(R.Status, 0) << R.Screen;
    const size_t Draws = Count(R.Screen, "% (");
    EXPECT_GE(Draws, 1u) << R.Screen;
    // The first drawing, then at most one per tenth of a second.
    EXPECT_LE(static_cast<double>(Draws), 1 + Seconds * 10) << Draws << " drawings in " << Seconds << " s";
    const TSummary S = FindSummary(R.Screen, C.Verb);
    ASSERT_TRUE(S.Found) << R.Screen;
    // One decimal of MiB: within 0.05 MiB.
    EXPECT_NEAR(C.Packing ? S.In : S.Out, static_cast<double>(Size), 0.05 * 1024 * 1024) << S.Line;
    const double Packed = C.Packing ? S.Out : S.In;
    EXPECT_GT(Packed, 0);
    EXPECT_NEAR(S.Ratio, 100.0 * Packed / static_cast<double>(Size), 0.6);
    EXPECT_GE(S.Seconds, 0);
    // One summary, with the rate; t's result is part of it, not a second line.
    EXPECT_EQ(Count(R.Screen, std::string(C.Verb) + " 1 file, "), 1u);
    EXPECT_NE(S.Line.find("/s"), std::string::npos) << S.Line;
    EXPECT_EQ(R.Screen.find("entry tested"), std::string::npos) << R.Screen;
    // The file being coded is counted: "(file 1 of 1)", never "(0 of 1)".
    EXPECT_NE(R.Screen.find("% (file 1 of 1)"), std::string::npos) << R.Screen;
  }
  // -q: neither line nor summary.
  TTerminalRun Quiet = RunOnTerminal({"t", "-q", Archive}, Dir.Path());
  EXPECT_EQ(Quiet.Status, 0);
  EXPECT_EQ(Quiet.Screen, "");
  // Without a terminal: only t's own result line.
  TRun Plain = RunZarnel("t " + Q(Archive));
  EXPECT_EQ(Plain.Status, 0);
  EXPECT_EQ(Plain.Err, "");
  EXPECT_EQ(Plain.Out, "1 entry tested, no errors\n");
}
