// The manual page and the bash completion: installed where man and
// bash-completion look, and the manual names every command and option the
// tool's own help lists.
#include <gtest/gtest.h>

#include <cctype>

#include <set>
#include <sstream>

#include "cli/CliSupport.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;

TEST(ZarnelInstall, ManualPageAndCompletionAreInstalledInTheUsualPlaces) {
  TempDir Prefix;
  std::string Out;
  ASSERT_EQ(RunCommand("cmake --install " + Q(BinDir() + "/..") + " --prefix " + Q(Prefix.Path()), &Out, true), 0)
      << Out;
  // Compressed, as man finds it and Debian keeps it.
  EXPECT_TRUE(FileExists(Prefix / "share/man/man1/zarnel.1.gz"));
  EXPECT_TRUE(FileExists(Prefix / "share/doc/zarnel/copyright"));
  const std::string Completion = Prefix / "share/bash-completion/completions/zarnel";
  ASSERT_TRUE(FileExists(Completion));
  EXPECT_EQ(RunCommand("bash -n " + Q(Completion), &Out, true), 0) << Out;
  EXPECT_TRUE(FileExists(Prefix / "bin/zarnel"));
}

TEST(ZarnelInstall, TheManualNamesEveryCommandAndOption) {
  const std::string Page = SourceDir() + "/cli/zarnel.1";
  std::string Manual;
  ASSERT_EQ(RunCommand("MANWIDTH=200 man -l " + Q(Page) + " 2>&1", &Manual), 0);
  for (const char* Section : {"COMMANDS", "OPTIONS", "ENVIRONMENT", "EXIT STATUS", "SAFETY", "ZARNEL_PASSWORD"})
    EXPECT_NE(Manual.find(Section), std::string::npos) << Section;
  for (const char* Command : {"l", "a", "x", "t", "p", "d"}) {
    TRun Help = RunZarnel(std::string(Command) + " --help");
    std::set<std::string> Options;
    // Every word of the help that is an option: "-m", "--full-path", and "-f,--force" as two.
    std::string Text = Help.Out;
    for (char& C : Text)
      if (C == ',' || C == '=' || C == ':') C = ' ';
    std::istringstream Words(Text);
    std::string W;
    while (Words >> W) {
      if (W.size() < 2 || W[0] != '-' || !(std::isalpha(static_cast<unsigned char>(W.back())))) continue;
      const size_t Start = W.find_first_not_of('-');
      if (Start > 2 || !std::islower(static_cast<unsigned char>(W[Start]))) continue;
      if (W.find_first_not_of("-abcdefghijklmnopqrstuvwxyz") == std::string::npos) Options.insert(W);
    }
    EXPECT_GT(Options.size(), 3u) << Command;
    for (const auto& O : Options) EXPECT_NE(Manual.find(O), std::string::npos) << Command << " " << O;
  }
}
