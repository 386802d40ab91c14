// Running the zarnel tool from the CLI tests: as a script does (files for
// standard input, output and error), and on a real terminal (a pseudo-terminal),
// answering its questions.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zarnel::test {

std::string Zarnel();  // the built tool

struct TRun {
  int Status;
  std::string Out;  // standard output
  std::string Err;  // standard error
};

// Runs zarnel with the arguments (already quoted) in Dir, with standard input
// from Input, and keeps standard output and standard error apart.
TRun RunZarnel(const std::string& Args, const std::string& Dir = ".", const std::string& Input = "",
               const std::string& Env = "");

// Runs zarnel with Args in Dir on a new pseudo-terminal (standard input, output
// and error all on it). Each step waits until the terminal has shown its text,
// then types its reply. Returns the exit status and everything the terminal showed.
struct TTerminalRun {
  int Status;
  std::string Screen;
};
TTerminalRun RunOnTerminal(const std::vector<std::string>& Args, const std::string& Dir,
                           const std::vector<std::pair<std::string, std::string>>& Steps = {});

std::string Q(const std::string& S);  // quoted for the shell
// The entry names of an archive, as `l --json` reports them.
std::vector<std::string> ListedNames(const std::string& Archive);
// The stored names of an archive's entries (the bytes of `l --json`'s name_hex).
std::vector<std::string> StoredNames(const std::string& Archive);

}  // namespace zarnel::test
