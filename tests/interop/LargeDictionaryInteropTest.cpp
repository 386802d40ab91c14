// Interop of the -lh6- and -lh7- entries zarnel writes: lhasa, jlha, unar,
// bsdtar and 7zz (every one that is installed: all of them read both methods)
// extract them byte-equal, with files around both dictionary sizes, matches
// far back, long runs (also at the end of a file), corpus files and data
// that is stored.
//
// unar fails ("Attempted to read more data than was available") on some
// entries whose data ends in a long run of one byte, -lh5- entries as much as
// -lh6- and -lh7- ones, while the other peers and zarnel read them; with one
// byte appended to the packed data it reads them, but libarchive then refuses
// them. Those files go to an archive of their own, which unar is not asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "interop/PeerCommands.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::ShellQuote;
using zarnel::test::TempDir;
namespace fs = std::filesystem;

namespace {

std::string Q(const std::string& S) {
  return ShellQuote(S);
}

struct TPeer {
  const char* Tool;
  // Extracts archive A into folder D.
  std::string (*Command)(const std::string& A, const std::string& D);
  bool RunsAtTheEnd = true;  // reads entries whose data ends in a long run
};

const TPeer Peers[] = {
    {"lhasa", test::peer::Lhasa},   {"jlha", test::peer::Jlha},    {"unar", test::peer::Unar, false},
    {"bsdtar", test::peer::Bsdtar}, {"7zz", test::peer::SevenZip},
};

// Whether the data ends in a run of 256 or more equal bytes.
bool EndsInLongRun(const std::vector<uint8_t>& B) {
  return B.size() >= 256 && std::all_of(B.end() - 256, B.end(), [&B](uint8_t C) { return C == B.back(); });
}

// The files to pack, by name.
std::map<std::string, std::vector<uint8_t>> Sources() {
  std::map<std::string, std::vector<uint8_t>> Files;
  for (size_t Size : {size_t{32767}, size_t{32769}, size_t{65535}, size_t{65537}}) {
    Files["text" + std::to_string(Size) + ".txt"] = test::CorpusBytes(Size);
  }
  // A random block again 60,000 and 30,000 bytes on, across text.
  auto Far = test::RandomBytes(5000, 3);
  const std::vector<uint8_t> Block(Far);
  for (size_t Gap : {size_t{55000}, size_t{25000}}) {
    const auto T = test::CorpusBytes(Gap);
    Far.insert(Far.end(), T.begin(), T.end());
    Far.insert(Far.end(), Block.begin(), Block.end());
  }
  Files["far.bin"] = Far;
  auto Runs = test::CorpusBytes(100000);
  Runs.insert(Runs.begin() + 50000, 70000, 'x');
  Runs.insert(Runs.end(), 40000, 0);  // a run up to the end
  Files["runs.bin"] = Runs;
  Files["random.bin"] = test::RandomBytes(20000, 4);  // stored
  Files["empty.txt"] = {};
  for (const auto& Name : test::CorpusFiles()) {
    const std::string Base = fs::path(Name).filename().string();
    if (Base == "alice29.txt" || Base == "kennedy.xls" || Base == "ptt5" || Base == "obj2") {
      Files[Base] = test::ReadFileBytes(Name);
    }
  }
  return Files;
}

}  // namespace

TEST(LargeDictionaryInterop, PeersExtractLh6AndLh7ByteEqual) {
  TempDir Src;
  const auto Files = Sources();
  for (const auto& [Name, Bytes] : Files) test::WriteFileBytes(Src / Name, Bytes);
  for (const char* Method : {"lh6", "lh7"}) {
    for (const char* Level : {"0", "1"}) {
      // One archive of the files that end in a long run, one of the others.
      for (bool Runs : {false, true}) {
        SCOPED_TRACE(std::string(Method) + " level " + Level + (Runs ? ", runs at the end" : ""));
        std::map<std::string, std::vector<uint8_t>> Packed;
        std::string Args;
        for (const auto& [Name, Bytes] : Files) {
          if (EndsInLongRun(Bytes) != Runs) continue;
          Packed[Name] = Bytes;
          Args += " " + Q(Name);
        }
        ASSERT_FALSE(Packed.empty());
        TempDir Work;
        const std::string Archive = Work / "out.lzh";
        std::string Out;
        ASSERT_EQ(test::RunCommand("cd " + Q(Src.Path()) + " && " + Q(test::BinDir() + "/zarnel") + " a -q -m " +
                                       Method + " --level " + Level + " " + Q(Archive) + Args,
                                   &Out, true),
                  0)
            << Out;
        // The entries are of the method asked for (random.bin is stored).
        ASSERT_EQ(test::RunCommand(Q(test::BinDir() + "/zarnel") + " l " + Q(Archive), &Out, true), 0) << Out;
        EXPECT_NE(Out.find(std::string("-") + Method + "-"), std::string::npos) << Out;
        for (const TPeer& Peer : Peers) {
          if (!test::HaveTool(Peer.Tool) || (Runs && !Peer.RunsAtTheEnd)) continue;
          SCOPED_TRACE(Peer.Tool);
          const std::string Dest = Work / (std::string("by-") + Peer.Tool);
          fs::create_directories(Dest);
          std::string Log;
          EXPECT_EQ(test::RunCommand(Peer.Command(Archive, Dest) + " </dev/null", &Log, true), 0) << Log;
          std::map<std::string, std::string> Got;
          for (auto& E : fs::recursive_directory_iterator(Dest)) {
            if (E.is_regular_file()) Got[LowerCase(E.path().filename().string())] = E.path().string();
          }
          for (const auto& [Name, Bytes] : Packed) {
            auto It = Got.find(LowerCase(Name));
            if (It == Got.end()) {
              ADD_FAILURE() << Name << " missing; " << Log;
              continue;
            }
            EXPECT_EQ(test::ReadFileBytes(It->second), Bytes) << Name;
          }
        }
      }
    }
  }
}
