// The confirmation as an event: with OnConfirm unassigned every question is
// answered Cancel and the component never turns to a terminal, even when
// standard input and standard error are one and an answer has been typed;
// assigned, it gets each question, and what it raises ends the operation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"

namespace zarnel::test {
namespace {

// A pseudo terminal as standard input and standard error while it lives, "y"
// and a newline typed on it, echo off (what comes out of it is what a program
// wrote).
class TTerminalAsStandardStreams {
public:
  TTerminalAsStandardStreams() {
    FMaster = posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster < 0 || grantpt(FMaster) != 0 || unlockpt(FMaster) != 0) return;
    FSlave = open(ptsname(FMaster), O_RDWR | O_NOCTTY);
    if (FSlave < 0) return;
    termios Mode{};
    tcgetattr(FSlave, &Mode);
    Mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(FSlave, TCSANOW, &Mode);
    if (write(FMaster, "y\n", 2) != 2) return;
    FSavedIn = dup(STDIN_FILENO);
    FSavedErr = dup(STDERR_FILENO);
    dup2(FSlave, STDIN_FILENO);
    dup2(FSlave, STDERR_FILENO);
    FReady = isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
  }
  ~TTerminalAsStandardStreams() {
    Restore();
    for (int Fd : {FMaster, FSlave, FSavedIn, FSavedErr}) {
      if (Fd >= 0) close(Fd);
    }
  }
  TTerminalAsStandardStreams(const TTerminalAsStandardStreams&) = delete;
  TTerminalAsStandardStreams& operator=(const TTerminalAsStandardStreams&) = delete;

  bool Ready() const { return FReady; }
  void Restore() {
    if (FSavedIn >= 0) dup2(FSavedIn, STDIN_FILENO);
    if (FSavedErr >= 0) dup2(FSavedErr, STDERR_FILENO);
  }
  // What is still waiting to be read on the terminal (what was typed).
  std::string Unread() const { return Drain(FSlave); }
  // What was written to the terminal.
  std::string Shown() const { return Drain(FMaster); }

private:
  static std::string Drain(int Fd) {
    fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) | O_NONBLOCK);
    std::string Out;
    char Buffer[256];
    for (;;) {
      const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
      if (Got <= 0) break;
      Out.append(Buffer, static_cast<size_t>(Got));
    }
    return Out;
  }

  int FMaster = -1;
  int FSlave = -1;
  int FSavedIn = -1;
  int FSavedErr = -1;
  bool FReady = false;
};

TEST(ConfirmEvent, WithoutHandlerEveryOperationTakesCancelAndNeverAsksOnTheTerminal) {
  struct TCase {
    const char* Operation;
    std::function<void(TZarnel&)> Run;
    std::vector<std::string> EntriesAfter;
  };
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "aaa");
  WriteFileText(Dir / "b.txt", "bbb");
  const TCase Cases[] = {
      {"Compress",
       [&](TZarnel& Z) {
         Z.SetFilesToProcess({Dir / "b.txt"});
         Z.Compress();
       },
       {"A.TXT"}},
      {"Expand",
       [&](TZarnel& Z) {
         Z.SetTargetPath(Dir / "out");
         Z.Expand();
       },
       {"A.TXT"}},
      {"Verify", [&](TZarnel& Z) { Z.Verify(); }, {"A.TXT"}},
      {"Delete",
       [&](TZarnel& Z) {
         Z.SetFilesToProcess({"A.TXT"});
         Z.Delete();
       },
       {"A.TXT"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Operation);
    std::filesystem::remove_all(Dir / "out");
    std::filesystem::create_directory(Dir / "out");
    std::filesystem::remove(Dir / "arc.lzh");
    CompressFiles(Dir / "arc.lzh", {Dir / "a.txt"});
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetConfirm(true);
    std::vector<std::string> Done;
    Z.OnAfterProcessed = [&](const std::string&, const std::string& Name, int32_t, TZarnelProcessMode) {
      Done.push_back(Name);
    };
    TTerminalAsStandardStreams Terminal;
    if (!Terminal.Ready()) GTEST_SKIP() << "no pseudo terminal";
    C.Run(Z);
    Terminal.Restore();
    EXPECT_EQ(Terminal.Shown(), "");
    EXPECT_EQ(Terminal.Unread(), "y\n");
    EXPECT_TRUE(Done.empty());
    EXPECT_TRUE(Z.ProcessedFiles().empty());
    EXPECT_EQ(EntryNames(Dir / "arc.lzh"), C.EntriesAfter);
    EXPECT_EQ(PathsBelow(Dir / "out"), std::vector<std::string>{});
  }
}

TEST(ConfirmEvent, AssignedHandlerGetsTheQuestionAndCaption) {
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "aaa");
  TZarnel Z;
  Z.SetArchiveName(Dir / "arc.lzh");
  Z.SetConfirm(true);
  std::vector<std::string> Asked;
  Z.OnConfirm = [&](const std::string& Text, const std::string& Caption) {
    Asked.push_back(Caption + "|" + Text);
    return TMessageAnswer::mrYes;
  };
  Z.SetFilesToProcess({Dir / "a.txt"});
  Z.Compress();
  EXPECT_EQ(Asked, std::vector<std::string>{"Please confirm|Compress " + Dir / "a.txt" + " as A.TXT?"});
  EXPECT_EQ(EntryNames(Dir / "arc.lzh"), std::vector<std::string>{"A.TXT"});
}

TEST(ConfirmEvent, WhatTheHandlerRaisesEndsTheOperationAndLeavesTheArchive) {
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "aaa");
  WriteFileText(Dir / "b.txt", "bbb");
  CompressFiles(Dir / "arc.lzh", {Dir / "a.txt"});
  const std::vector<uint8_t> Before = ReadFileBytes(Dir / "arc.lzh");
  for (const bool Duplicates : {false, true}) {
    SCOPED_TRACE(Duplicates);
    WriteFileBytes(Dir / "arc.lzh", Before);
    TZarnel Z;
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetAllowDuplicates(Duplicates);
    Z.SetConfirm(true);
    Z.OnConfirm = [](const std::string&, const std::string&) -> TMessageAnswer { throw Exception("nobody to ask"); };
    Z.SetFilesToProcess({Dir / "b.txt"});
    EXPECT_EQ(MessageOf([&] { Z.Compress(); }), "nobody to ask");
    // A rebuild leaves the archive untouched; a failed append cuts it back to
    // its last entry, the end marker it had overwritten not written back.
    const std::vector<uint8_t> Expected(Before.begin(), Before.end() - (Duplicates ? 1 : 0));
    EXPECT_EQ(ReadFileBytes(Dir / "arc.lzh"), Expected);
    EXPECT_EQ(PathsBelow(Dir.Path()), (std::vector<std::string>{"a.txt", "arc.lzh", "b.txt"}));
  }
}

}  // namespace
}  // namespace zarnel::test
