// Interop with the LHA tools users have: archives written by zarnel are
// extracted byte-equal by lhasa, jlha, unar, bsdtar and 7zz (each where it
// supports the method), and zarnel extracts what jlha writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "interop/PeerCommands.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::ShellQuote;
using zarnel::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string Zarnel() {
  return test::BinDir() + "/zarnel";
}
std::string Q(const std::string& S) {
  return ShellQuote(S);
}

struct TPeer {
  const char* Tool;
  // Extracts archive A into folder D.
  std::string (*Command)(const std::string& A, const std::string& D);
  bool Lh1;  // reads -lh1-
};

const TPeer Peers[] = {
    {"lhasa", test::peer::Lhasa, true},
    // jlha decodes -lh1- with a window of zeros instead of spaces, which garbles
    // LHarc's own -lh1- archives as well, so it is asked only for the other methods.
    {"jlha", test::peer::Jlha, false},
    {"unar", test::peer::Unar, true},
    {"bsdtar", test::peer::Bsdtar, false},
    {"7zz", test::peer::SevenZip, false},
};

// The regular files below Root, by relative path in lower case (peers differ in
// how they case DOS names).
std::map<std::string, std::string> FilesBelow(const std::string& Root) {
  std::map<std::string, std::string> Files;
  if (!fs::exists(Root)) return Files;
  for (auto& E : fs::recursive_directory_iterator(Root)) {
    if (E.is_regular_file()) Files[LowerCase(fs::relative(E.path(), Root).string())] = E.path().string();
  }
  return Files;
}

// Source tree: a few corpus files, an empty file, and a file in a folder.
struct TSource {
  TempDir Dir;
  std::vector<std::string> Relative;
  TSource() {
    auto Corpus = test::CorpusFiles();
    fs::create_directories(Dir / "docs");
    for (const char* Want : {"alice29.txt", "kennedy.xls", "obj2", "pic"}) {
      auto It = std::find_if(Corpus.begin(), Corpus.end(),
                             [&](const std::string& P) { return fs::path(P).filename() == Want; });
      if (It == Corpus.end()) continue;
      fs::copy_file(*It, Dir / Want);
      Relative.push_back(Want);
    }
    test::WriteFileText(Dir / "empty.txt", "");
    Relative.push_back("empty.txt");
    test::WriteFileText(Dir / "docs/readme.txt", "A file in a folder.\nA file in a folder.\n");
    Relative.push_back("docs/readme.txt");
  }
};

}  // namespace

TEST(Interop, PeersExtractWhatZarnelWritesByteEqual) {
  TSource Src;
  for (const char* Method : {"lh0", "lh1", "lh5"}) {
    for (const char* Level : {"0", "1"}) {
      for (bool WithFolders : {false, true}) {
        SCOPED_TRACE(std::string(Method) + " level " + Level + (WithFolders ? " with folders" : ""));
        TempDir Work;
        std::string Archive = Work / "out.lzh";
        std::string Args;
        for (const auto& R : Src.Relative) {
          if (!WithFolders && R.find('/') != std::string::npos) continue;
          Args += " " + Q(R);
        }
        std::string Out;
        ASSERT_EQ(test::RunCommand("cd " + Q(Src.Dir.Path()) + " && " + Q(Zarnel()) + " a -q -m " + Method +
                                       " --level " + Level + (WithFolders ? " --full-path " : " ") + Q(Archive) + Args,
                                   &Out, true),
                  0)
            << Out;
        for (const TPeer& Peer : Peers) {
          if (!test::HaveTool(Peer.Tool)) continue;
          if (std::string(Method) == "lh1" && !Peer.Lh1) continue;
          SCOPED_TRACE(Peer.Tool);
          std::string Dest = Work / (std::string("by-") + Peer.Tool);
          fs::create_directories(Dest);
          std::string Log;
          EXPECT_EQ(test::RunCommand(Peer.Command(Archive, Dest) + " </dev/null", &Log, true), 0) << Log;
          auto Got = FilesBelow(Dest);
          for (const auto& R : Src.Relative) {
            if (!WithFolders && R.find('/') != std::string::npos) continue;
            auto It = Got.find(LowerCase(R));
            if (It == Got.end()) {
              ADD_FAILURE() << R << " missing; " << Log;
              continue;
            }
            EXPECT_EQ(test::ReadFileBytes(It->second), test::ReadFileBytes(Src.Dir / R)) << R;
          }
        }
      }
    }
  }
}

TEST(Interop, ZarnelExtractsWhatJlhaWritesAtHeaderLevelZero) {
  if (!test::HaveTool("jlha")) GTEST_SKIP() << "jlha missing";
  TSource Src;
  for (const char* Options : {"a0qz", "a0q"}) {  // stored, then -lh5-
    SCOPED_TRACE(Options);
    TempDir Work;
    std::string Archive = Work / "jlha.lzh";
    std::string Files;
    for (const auto& R : Src.Relative) {
      if (R.find('/') == std::string::npos && R != "empty.txt") Files += " " + Q(R);
    }
    std::string Log;
    ASSERT_EQ(
        test::RunCommand("cd " + Q(Src.Dir.Path()) + " && jlha " + Options + " " + Q(Archive) + Files + " </dev/null",
                         &Log, true),
        0)
        << Log;
    ASSERT_EQ(test::RunCommand(Q(Zarnel()) + " t " + Q(Archive), &Log, true), 0) << Log;
    ASSERT_EQ(test::RunCommand(Q(Zarnel()) + " x -q -C " + Q(Work / "out") + " " + Q(Archive), &Log, true), 0) << Log;
    auto Got = FilesBelow(Work / "out");
    for (const auto& R : Src.Relative) {
      if (R.find('/') != std::string::npos || R == "empty.txt") continue;
      auto It = Got.find(LowerCase(R));
      ASSERT_NE(It, Got.end()) << R;
      EXPECT_EQ(test::ReadFileBytes(It->second), test::ReadFileBytes(Src.Dir / R)) << R;
    }
  }
}
