// The manual page and the bash completion: installed where man and
// bash-completion look, and the manual names every command and option the
// tool's own help lists.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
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

// The completion as bash runs it without the bash-completion package: no
// "_init_completion: command not found", entry names from the archive for the
// commands that select entries (LHa's letter forms too), each option once, and
// for the archive the names of every kind zarnel reads (LArc's .lzs and
// PMarc's .pma too), not other files.
TEST(ZarnelInstall, CompletionWorksWithoutBashCompletionAndCompletesEntryNames) {
  TempDir Dir;
  test::WriteFileText(Dir / "a.txt", "a");
  std::filesystem::create_directories(Dir.Path() + "/docs");
  test::WriteFileText(Dir / "docs/read me.txt", "b");
  ASSERT_EQ(RunZarnel("a -q t.lzh a.txt docs", Dir.Path()).Status, 0);
  for (const char* Name : {"old.lzs", "old.pma", "OLD.PMA", "old.txt"}) test::WriteFileText(Dir / Name, "");
  const std::string Script = Dir / "complete.sh";
  test::WriteFileText(Script, "source " + Q(SourceDir() + "/cli/zarnel.bash-completion") +
                                  "\n"
                                  "complete_words() { COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                                  "COMPREPLY=(); _zarnel; printf '%s|' \"${COMPREPLY[@]}\"; echo; }\n"
                                  "complete_words zarnel x t.lzh ''\n"
                                  "complete_words zarnel d t.lzh 'docs/'\n"
                                  "complete_words zarnel xvf t.lzh 'a'\n"
                                  "complete_words zarnel a --na\n"
                                  "complete_words zarnel a t.lzh 'a.'\n"
                                  "complete_words zarnel x 't.'\n"
                                  "complete_words zarnel l 'o'\n"
                                  "complete_words zarnel x 'O'\n");
  std::string Out;
  ASSERT_EQ(
      RunCommand("cd " + Q(Dir.Path()) + " && PATH=" + Q(BinDir()) + ":\"$PATH\" bash --norc --noprofile " + Q(Script),
                 &Out, true),
      0)
      << Out;
  EXPECT_EQ(Out,
            "a.txt|docs|docs/read me.txt|\n"
            "docs/read me.txt|\n"
            "a.txt|\n"
            "--names|\n"
            "a.txt|\n"
            "t.lzh|\n"
            "old.lzs|old.pma|\n"
            "OLD.PMA|\n");
}
