// Running the zarnel tool from the CLI tests (see CliSupport.h).
#include "cli/CliSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "support/TestSupport.h"

namespace zarnel::test {

std::string Zarnel() {
  return BinDir() + "/zarnel";
}

std::string Q(const std::string& S) {
  return ShellQuote(S);
}

// Starts the stoppable build in Dir and returns once the child has either stopped itself or ended;
// FStopped and FEnded record which.
TStoppedRun::TStoppedRun(const std::vector<std::string>& Args, const std::string& Dir, long long Event,
                         const std::vector<std::string>& Env, const std::string& ErrFile) {
  const std::string Program = BinDir() + "/zarnel-stoppable";
  const std::string At = std::to_string(Event);
  // execv takes pointers to writable strings. CArgs points into Copy, so Copy must not change or
  // go away before the exec.
  std::vector<std::string> Copy = Args;
  std::vector<char*> CArgs{const_cast<char*>("zarnel")};
  for (std::string& A : Copy) CArgs.push_back(A.data());
  CArgs.push_back(nullptr);
  FPid = fork();
  if (FPid < 0) return;
  if (FPid == 0) {
    const int Null = open("/dev/null", O_RDWR);
    for (int Fd : {0, 1, 2}) dup2(Null, Fd);
    if (!ErrFile.empty()) {
      // Opened before the chdir, so a relative ErrFile is resolved against the test's own folder
      // and not against Dir.
      const int Err = open(ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (Err < 0) _exit(122);
      dup2(Err, 2);
    }
    if (chdir(Dir.c_str()) != 0) _exit(120);
    for (const std::string& Variable : Env) putenv(const_cast<char*>(Variable.c_str()));
    // Set after Env has been applied and with overwriting on, so Event wins over a value given
    // there.
    setenv("ZARNEL_STOP_AT_EVENT", At.c_str(), 1);
    execv(Program.c_str(), CArgs.data());
    // Reached only when execv fails. The codes 120, 121 and 122 tell a failed chdir, exec and
    // error file apart, and _exit keeps the child from running the test program's exit handlers.
    _exit(121);
  }
  int Status = 0;
  // WUNTRACED makes the wait return for a stopped child as well; without it a child that stops
  // would block the test here for good.
  if (waitpid(FPid, &Status, WUNTRACED) != FPid) return;
  FStopped = WIFSTOPPED(Status);
  FEnded = !FStopped;
}

TStoppedRun::~TStoppedRun() {
  if (FPid > 0 && !FEnded) Kill();
}

// Returns the raw wait status, to be taken apart with WIFEXITED and its relatives, or 0 without
// sending anything when there is no child left.
int TStoppedRun::SignalAndWait(int Signal) {
  int Status = 0;
  if (FPid <= 0 || FEnded) return Status;
  kill(FPid, Signal);
  // A stopped process does not act on an ordinary signal until it is continued, so SIGCONT follows
  // to let the pending one take effect.
  kill(FPid, SIGCONT);
  waitpid(FPid, &Status, 0);
  FEnded = true;
  return Status;
}

// SIGKILL needs no SIGCONT, since it ends a stopped process too. True means that the child died of
// that signal; a second call returns false, because FEnded keeps a reaped pid from being signalled
// again.
bool TStoppedRun::Kill() {
  if (FPid <= 0 || FEnded) return false;
  kill(FPid, SIGKILL);
  int Status = 0;
  waitpid(FPid, &Status, 0);
  FEnded = true;
  return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
}

// Args and Env go into the shell command as they are, so callers quote paths with Q and can use
// several arguments in one string. Standard error goes through a file to keep it apart from R.Out.
TRun RunZarnel(const std::string& Args, const std::string& Dir, const std::string& Input, const std::string& Env) {
  TempDir Scratch;
  std::string InFile = Scratch / "in";
  std::string ErrFile = Scratch / "err";
  WriteFileText(InFile, Input);
  TRun R;
  R.Status = RunCommand(
      "cd " + Q(Dir) + " && env " + Env + " " + Q(Zarnel()) + " " + Args + " <" + Q(InFile) + " 2>" + Q(ErrFile),
      &R.Out);
  std::vector<uint8_t> Err = ReadFileBytes(ErrFile);
  R.Err.assign(Err.begin(), Err.end());
  return R;
}

std::vector<std::string> ListedNames(const std::string& Archive) {
  TRun R = RunZarnel("l --json " + Q(Archive));
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::vector<std::string> Names;
  // Output of a failed run need not be JSON, and parse would throw on it.
  if (R.Status != 0) return Names;
  auto Doc = nlohmann::json::parse(R.Out);
  for (auto& E : Doc["entries"]) Names.push_back(E["name"]);
  return Names;
}

std::vector<std::string> StoredNames(const std::string& Archive) {
  TRun R = RunZarnel("l --json " + Q(Archive));
  EXPECT_EQ(R.Status, 0) << R.Err;
  std::vector<std::string> Names;
  if (R.Status != 0) return Names;
  const nlohmann::json Doc = nlohmann::json::parse(R.Out);
  for (const auto& E : Doc["entries"]) {
    const std::string Hex = E["name_hex"];
    std::string Name;
    // Two hex digits make one byte, so "615C" becomes 'a' and a backslash. This keeps the name's
    // bytes as they are, whatever their character set.
    for (size_t I = 0; I + 1 < Hex.size(); I += 2) Name += static_cast<char>(std::stoi(Hex.substr(I, 2), nullptr, 16));
    Names.push_back(Name);
  }
  return Names;
}

// Each step pairs a text to wait for with the reply to type once it shows up; the steps are
// answered strictly in order.
TTerminalRun RunOnTerminal(const std::vector<std::string>& Args, const std::string& Dir,
                           const std::vector<std::pair<std::string, std::string>>& Steps) {
  std::vector<std::string> Argv{"zarnel"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  std::vector<char*> CArgs;
  for (std::string& A : Argv) CArgs.push_back(A.data());
  CArgs.push_back(nullptr);
  const std::string Program = Zarnel();

  int Master = -1;
  winsize Size{};
  Size.ws_row = 24;
  Size.ws_col = 120;
  const pid_t Child = forkpty(&Master, nullptr, nullptr, &Size);
  if (Child < 0) {
    ADD_FAILURE() << "forkpty failed";
    return {-1, ""};
  }
  if (Child == 0) {
    if (chdir(Dir.c_str()) != 0) _exit(120);
    execv(Program.c_str(), CArgs.data());
    _exit(121);
  }
  TTerminalRun R{-1, ""};
  size_t Step = 0;
  size_t Seen = 0;  // the screen up to here has answered its step
  for (;;) {
    if (Step < Steps.size()) {
      // Searching from Seen keeps an answered question from matching again, so a question that is
      // asked twice needs two steps.
      const size_t At = R.Screen.find(Steps[Step].first, Seen);
      if (At != std::string::npos) {
        const std::string& Reply = Steps[Step].second;
        if (write(Master, Reply.data(), Reply.size()) != static_cast<ssize_t>(Reply.size())) break;
        Seen = At + Steps[Step].first.size();
        ++Step;
        continue;
      }
    }
    // A safety net against a tool that waits for an answer it will never get.
    pollfd P{Master, POLLIN, 0};
    // The limit is two minutes of silence, counted anew for each wait, not for the whole run.
    const int Ready = poll(&P, 1, 120000);
    if (Ready <= 0) {
      ADD_FAILURE() << "the terminal stayed silent; it showed:\n" << R.Screen;
      // Without the kill, the waitpid below could wait forever for a tool that is still expecting
      // input.
      kill(Child, SIGKILL);
      break;
    }
    char Buf[4096];
    const ssize_t N = read(Master, Buf, sizeof Buf);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;  // EIO: the tool has ended and the terminal is closed
    R.Screen.append(Buf, static_cast<size_t>(N));
  }
  close(Master);
  int Status = 0;
  waitpid(Child, &Status, 0);
  // A tool ended by a signal has no exit code and is reported as -1.
  R.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  EXPECT_EQ(Step, Steps.size()) << "not every question was asked; the terminal showed:\n" << R.Screen;
  return R;
}

}  // namespace zarnel::test
