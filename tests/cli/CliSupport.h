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

// The tool built to stop itself at a known moment (cli/StopPoint.h), for the
// tests that kill or signal it there: zarnel-stoppable started with Args in
// Dir (standard input and output on /dev/null, standard error too or into
// ErrFile; Env's "NAME=value" added to the environment), waited for until it
// stops at its Event-th event (1 for the first: an entry begun, a block
// coded, an entry finished), or ends before that. Killed on destruction, if
// still there.
class TStoppedRun {
public:
  TStoppedRun(const std::vector<std::string>& Args, const std::string& Dir, long long Event,
              const std::vector<std::string>& Env = {}, const std::string& ErrFile = "");
  ~TStoppedRun();
  TStoppedRun(const TStoppedRun&) = delete;
  TStoppedRun& operator=(const TStoppedRun&) = delete;

  // It stopped at the event (false: it ended by itself first, or could not start).
  bool Stopped() const { return FStopped; }
  int Pid() const { return FPid; }
  // Kills it with SIGKILL and waits for its end; true when the signal ended it.
  bool Kill();
  // Sends Signal, lets it go on (SIGCONT), and returns its wait status once
  // it has ended.
  int SignalAndWait(int Signal);

private:
  int FPid = -1;
  bool FStopped = false;
  bool FEnded = false;
};

std::string Q(const std::string& S);  // quoted for the shell
// The entry names of an archive, as `l --json` reports them.
std::vector<std::string> ListedNames(const std::string& Archive);
// The stored names of an archive's entries (the bytes of `l --json`'s name_hex).
std::vector<std::string> StoredNames(const std::string& Archive);

}  // namespace zarnel::test
