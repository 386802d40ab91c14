// Interop of the extended writing: `zarnel a` of a small tree (files with and
// without execute bits, an empty folder, a relative symbolic link) at header
// levels 0, 1 and 2 is extracted by each peer with the same bytes, and with the
// modes, times and links that the peer keeps (the table below says which).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "interop/PeerCommands.h"
#include "platform/FileSystem.h"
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

// What a peer keeps of what the Unix form carries.
struct TPeerKeeps {
  const char* Tool;
  std::string (*Command)(const std::string& A, const std::string& D);
  bool ModesAtLevel0;  // the permissions of LHa for UNIX's level-0 Unix area
  bool Modes;          // the permissions of extension 0x50 (levels 1 and 2)
  bool Times;          // modification times: to the second from the Unix time...
  bool TimesAtLevel0;  // ...also at level 0 (else there the MS-DOS time, in 2-second steps)
  bool Links;          // name|target entries become symbolic links
};

// lhasa and bsdtar keep everything; unar keeps permissions and times where
// they are extensions and reads level 0's MS-DOS time; 7-Zip keeps the times
// the same way and no permissions; jlha (jLHA) keeps neither. Only lhasa and
// bsdtar make links: the others make a folder named "name|target" (jlha at
// level 0 only, it skips them at levels 1 and 2).
const TPeerKeeps Peers[] = {
    {"lhasa", test::peer::Lhasa, true, true, true, true, true},
    {"jlha", test::peer::Jlha, false, false, false, false, false},
    {"bsdtar", test::peer::Bsdtar, true, true, true, true, true},
    {"7zz", test::peer::SevenZip, false, false, true, false, false},
    {"unar", test::peer::Unar, false, true, true, false, false},
};

using zarnel::test::Utc;

struct TNode {
  std::string Name;  // below the source folder, '/' between folders
  unsigned Mode;
  int64_t Time;  // odd seconds, so that a 2-second MS-DOS time shows
  std::string Content;
  bool Folder;
  std::string Link;
};

const std::vector<TNode>& Tree() {
  static const std::vector<TNode> Nodes{
      {"tree", 0755, Utc(2016, 1, 2, 3, 4, 7), "", true, ""},
      {"tree/bin", 0750, Utc(2016, 1, 2, 3, 4, 9), "", true, ""},
      {"tree/bin/tool", 0755, Utc(2015, 1, 2, 3, 4, 5), "#!/bin/sh\necho tool\n", false, ""},
      {"tree/data.txt", 0640, Utc(2016, 1, 2, 3, 4, 11), std::string(3000, 'd') + "data\n", false, ""},
      {"tree/empty", 0700, Utc(2017, 8, 9, 10, 11, 13), "", true, ""},
      {"tree/run", 0777, Utc(2019, 5, 6, 7, 8, 9), "", false, "bin/tool"},
  };
  return Nodes;
}

void MakeTree(const std::string& Root) {
  for (const TNode& N : Tree()) {
    const std::string Path = Root + "/" + N.Name;
    if (N.Folder) fs::create_directories(Path);
    else if (!N.Link.empty()) fs::create_symlink(N.Link, Path);
    else test::WriteFileText(Path, N.Content);
    if (N.Link.empty()) {
      ASSERT_EQ(::chmod(Path.c_str(), N.Mode), 0);
    }
  }
  for (auto It = Tree().rbegin(); It != Tree().rend(); ++It) {
    const struct timespec Times[2] = {{static_cast<time_t>(It->Time), 0}, {static_cast<time_t>(It->Time), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (Root + "/" + It->Name).c_str(), Times, AT_SYMLINK_NOFOLLOW), 0);
  }
}

// Everything below Root by relative path in lower case (level-0 names are
// stored in upper case, and peers differ in how they case them).
std::map<std::string, std::string> PathsBelow(const std::string& Root) {
  std::map<std::string, std::string> Paths;
  if (!fs::exists(Root)) return Paths;
  for (auto& E : fs::recursive_directory_iterator(Root))
    Paths[LowerCase(E.path().lexically_relative(Root).string())] = E.path().string();  // links not resolved
  return Paths;
}

}  // namespace

TEST(ExtendedWriteInterop, PeersExtractTheTreeWithTheMetadataTheyKeep) {
  TempDir Work;
  MakeTree(Work / "src");
  const unsigned Umask = ProcessUmask();
  for (const int Level : {0, 1, 2}) {
    const std::string Archive = Work / ("level" + std::to_string(Level) + ".lzh");
    ASSERT_EQ(test::RunCommand(Q(test::BinDir() + "/zarnel") + " a -q --level " + std::to_string(Level) + " " +
                               Q(Archive) + " -C " + Q(Work / "src") + " tree"),
              0);
    for (const TPeerKeeps& P : Peers) {
      if (!test::HaveTool(P.Tool)) continue;
      SCOPED_TRACE(std::string(P.Tool) + " level " + std::to_string(Level));
      const std::string Out = Work / ("out-" + std::string(P.Tool) + std::to_string(Level));
      fs::create_directories(Out);
      std::string Said;
      ASSERT_EQ(test::RunCommand(P.Command(Archive, Out), &Said, true), 0) << Said;
      const std::map<std::string, std::string> Got = PathsBelow(Out);
      const bool KeepsModes = Level == 0 ? P.ModesAtLevel0 : P.Modes;
      for (const TNode& N : Tree()) {
        SCOPED_TRACE(N.Name);
        if (!N.Link.empty()) {
          if (!P.Links) continue;
          ASSERT_TRUE(Got.count(N.Name)) << Said;
          const std::string Path = Got.at(N.Name);
          ASSERT_TRUE(fs::is_symlink(Path));
          EXPECT_EQ(fs::read_symlink(Path).string(), N.Link);
          continue;
        }
        ASSERT_TRUE(Got.count(N.Name)) << "missing";
        const std::string Path = Got.at(N.Name);
        struct stat St {};
        ASSERT_EQ(::lstat(Path.c_str(), &St), 0);
        EXPECT_EQ(S_ISDIR(St.st_mode), N.Folder);
        if (!N.Folder) {
          EXPECT_EQ(test::ReadFileBytes(Path), test::Bytes(N.Content));
        }
        if (KeepsModes) {
          EXPECT_EQ(St.st_mode & 0777, N.Mode & ~Umask);
        }
        if (P.Times) {
          // The MS-DOS time has 2-second steps (rounded down).
          const bool Exact = Level != 0 || P.TimesAtLevel0;
          EXPECT_EQ(St.st_mtim.tv_sec, Exact ? N.Time : N.Time - N.Time % 2);
        }
      }
    }
  }
}

TEST(ExtendedWriteInterop, FollowLinksStoresTheFileForEveryPeer) {
  TempDir Work;
  MakeTree(Work / "src");
  const std::string Archive = Work / "followed.lzh";
  ASSERT_EQ(test::RunCommand(Q(test::BinDir() + "/zarnel") + " a -q --follow-links " + Q(Archive) + " -C " +
                             Q(Work / "src") + " tree"),
            0);
  for (const TPeerKeeps& P : Peers) {
    if (!test::HaveTool(P.Tool)) continue;
    SCOPED_TRACE(P.Tool);
    const std::string Out = Work / ("out-" + std::string(P.Tool));
    fs::create_directories(Out);
    ASSERT_EQ(test::RunCommand(P.Command(Archive, Out)), 0);
    const std::map<std::string, std::string> Got = PathsBelow(Out);
    ASSERT_TRUE(Got.count("tree/run"));
    EXPECT_FALSE(fs::is_symlink(Got.at("tree/run")));
    EXPECT_EQ(test::ReadFileBytes(Got.at("tree/run")), test::Bytes("#!/bin/sh\necho tool\n"));
  }
}
