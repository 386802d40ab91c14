// On a real terminal (a pseudo-terminal): the progress line is redrawn at most
// ten times a second, a, x and t end with one summary line, -q silences both,
// and without a terminal neither appears.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "cli/CliSupport.h"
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

}  // namespace

TEST(ZarnelTerminal, ProgressIsRedrawnAtMostTenTimesASecondAndEachRunEndsWithASummary) {
  TempDir Dir;
  WriteBigFile(Dir / "big.txt");
  const std::string Archive = Dir / "big.lzh";
  struct {
    std::vector<std::string> Args;
    std::string Summary;  // the summary line, as a pattern
  } Cases[] = {
      {{"a", Archive, "big.txt"},
       "added 1 file, 25165[0-9]{3} bytes in, [0-9]+ bytes out, ratio [0-9]+\\.[0-9]%, [0-9]+\\.[0-9]{2} s\r\n"},
      {{"t", Archive}, "tested 1 file, [0-9]+ bytes in, 25165[0-9]{3} bytes out, ratio [0-9]+\\.[0-9]%, [0-9.]+ s\r\n"},
      {{"x", "-C", Dir / "out", Archive},
       "extracted 1 file, [0-9]+ bytes in, 25165[0-9]{3} bytes out, ratio [0-9]+\\.[0-9]%, [0-9.]+ s\r\n"},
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
    EXPECT_TRUE(std::regex_search(R.Screen, std::regex(C.Summary))) << R.Screen;
    EXPECT_EQ(Count(R.Screen, " bytes in, "), 1u);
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
