// The manual page and the bash completion: installed where man and
// bash-completion look, and the manual names every command and option the
// tool's own help lists.
#include <gtest/gtest.h>

#include <regex>
#include <set>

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
  EXPECT_TRUE(FileExists(Prefix / "share/man/man1/zarnel.1"));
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
  const std::regex Option("(^|[ ,])(--?[a-z][-a-z]*)");
  for (const char* Command : {"l", "a", "x", "t", "p", "d"}) {
    TRun Help = RunZarnel(std::string(Command) + " --help");
    std::set<std::string> Options;
    for (std::sregex_iterator It(Help.Out.begin(), Help.Out.end(), Option), End; It != End; ++It)
      Options.insert((*It)[2]);
    EXPECT_GT(Options.size(), 3u) << Command;
    for (const auto& O : Options) EXPECT_NE(Manual.find(O), std::string::npos) << Command << " " << O;
  }
}
