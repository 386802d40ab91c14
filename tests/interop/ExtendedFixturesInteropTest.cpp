// The archives of other LHA tools that need the extended reading, extracted by
// `zarnel x` and by `lhasa x` into fresh folders: the two trees must hold the
// same names (ignoring case), bytes, folders, modification times to the
// second, link targets and, where the archive carries Unix permissions, the
// same permission bits under umask 022. Every archive where they differ is in
// the table below with the reason.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::ShellQuote;
using zarnel::test::TempDir;
namespace fs = std::filesystem;

namespace {

// The folders of the extended section of the fixtures' README, OS-9's and
// LHA 1.22's for the Amiga, and the one hand-made archive it names there.
const char* const FixtureFolders[] = {"lha_unix114i", "lha_amiga_212", "maclha_224",  "lhmelt_16536", "explzh_723",
                                      "larc333",      "lha_x68k_213",  "lha_osk_201", "lha_amiga_122"};
const char* const SingleFixtures[] = {"regression/unixsep.lzh"};

// An archive whose two trees differ, and why.
struct TKnownDifference {
  const char* Path;
  int ZarnelStatus;                  // exit status of zarnel x (lhasa's is 0)
  std::set<std::string> OnlyLhasa;   // paths (lower case) only lhasa makes
  std::set<std::string> OnlyZarnel;  // paths only zarnel makes
  const char* Reason;
  std::set<std::string> OwnDate = {};  // folders zarnel dates from their entry, lhasa leaves at their making
  std::set<std::string> OwnMode = {};  // paths whose mode zarnel takes the umask off, lhasa does not
};

const TKnownDifference KnownDifferences[] = {
    {"lha_unix114i/h0_subdir.lzh",
     0,
     {},
     {"hello.txt"},
     "LHa for UNIX writes level-0 folder entries with empty names; lhasa stops at the first of them and "
     "extracts nothing, zarnel makes nothing for them and extracts the file behind them"},
    {"lha_unix114i/h1_symlink3.lzh",
     1,
     {"subdir", "subdir/symlink"},
     {},
     "the link points to the absolute path /absolute/path: zarnel refuses it (\"Unsafe path in archive: "
     "subdir\\symlink\") before anything is made for it; lhasa makes its folder and the link"},
    {"lha_unix114i/h2_symlink3.lzh", 1, {"subdir", "subdir/symlink"}, {}, "as h1_symlink3.lzh, at level 2"},
    {"lhmelt_16536/h0_subdir.lzh",
     0,
     {},
     {},
     "LHMelt puts the folder entry after the file inside it; zarnel gives the folder the entry's date, "
     "lhasa leaves it at the time of its making (the trees are the same otherwise)",
     {"subdir/subdir2"}},
    {"lhmelt_16536/h1_subdir.lzh", 0, {}, {}, "as h0_subdir.lzh, at level 1", {"subdir/subdir2"}},
    {"lhmelt_16536/h2_subdir.lzh", 0, {}, {}, "as h0_subdir.lzh, at level 2", {"subdir/subdir2"}},
    {"explzh_723/declha_sfx_ansi.exe",
     0,
     {},
     {"gpl-2"},
     "lhasa does not find the archive inside this self-extractor (it extracts nothing and exits 0)"},
    {"lha_osk_201/h1_subdir.lzh",
     0,
     {},
     {},
     "OS-9's folder attributes 0xBF give 0777; lhasa makes the folders so, zarnel takes the umask off "
     "(0755 under 022), as for every mode",
     {},
     {"subdir", "subdir/subdir2"}},
    {"explzh_723/declha_sfx_unicode.exe",
     0,
     {},
     {"gpl-2"},
     "the archive starts at 66,532, past the 64 KiB lhasa searches (it extracts nothing and exits 0); zarnel "
     "searches the first MiB"},
};

// What lies at one path of an extracted tree.
struct TNode {
  char Kind = '?';           // 'F' file, 'D' folder, 'L' link
  std::string Contents;      // a file's bytes or a link's target
  long long ModifiedAt = 0;  // seconds; not compared for links (lhasa leaves their time at their making)
  unsigned Permissions = 0;
  bool operator==(const TNode&) const = default;
};

std::ostream& operator<<(std::ostream& Os, const TNode& N) {
  Os << N.Kind << " mtime " << N.ModifiedAt << " mode " << std::oct << N.Permissions << std::dec;
  if (N.Kind == 'L') Os << " -> " << N.Contents;
  if (N.Kind == 'F') Os << " " << N.Contents.size() << " bytes";
  return Os;
}

// Every path below Root by its lower-case relative name (lhasa lower-cases
// MS-DOS names, zarnel keeps them as stored unless they are all upper case).
std::map<std::string, TNode> TreeOf(const std::string& Root, bool WithPermissions) {
  std::map<std::string, TNode> Tree;
  for (auto& E : fs::recursive_directory_iterator(Root)) {
    struct stat St;
    if (::lstat(E.path().c_str(), &St) != 0) continue;
    TNode N;
    if (S_ISLNK(St.st_mode)) {
      N.Kind = 'L';
      N.Contents = fs::read_symlink(E.path()).string();
    } else {
      N.Kind = S_ISDIR(St.st_mode) ? 'D' : 'F';
      N.ModifiedAt = St.st_mtim.tv_sec;
      if (WithPermissions) N.Permissions = St.st_mode & 07777;
      if (N.Kind == 'F') {
        const auto Bytes = test::ReadFileBytes(E.path().string());
        N.Contents.assign(Bytes.begin(), Bytes.end());
      }
    }
    Tree[LowerCase(E.path().lexically_relative(Root).string())] = N;
  }
  return Tree;
}

// Files without Unix permissions get zarnel's own rule (0666 less the umask,
// the read-only attribute taking the write bits) where lhasa makes them 0600,
// so permissions are compared only for archives that carry Unix modes.
bool CarriesUnixModes(const std::string& Archive) {
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Archive);
  if (!Z.Scan()) return false;
  for (const auto& Info : Z.FileInformation())
    if (Info->Extended.UnixMode) return true;
  return false;
}

std::vector<std::string> ExtendedFixtures() {
  std::vector<std::string> Paths;
  for (const char* Folder : FixtureFolders) {
    std::vector<std::string> InFolder;
    for (auto& E : fs::directory_iterator(test::FixturePath(Folder)))
      if (E.is_regular_file()) InFolder.push_back(std::string(Folder) + "/" + E.path().filename().string());
    std::sort(InFolder.begin(), InFolder.end());
    Paths.insert(Paths.end(), InFolder.begin(), InFolder.end());
  }
  Paths.insert(Paths.end(), std::begin(SingleFixtures), std::end(SingleFixtures));
  return Paths;
}

// The umask the comparison runs under (both tools inherit it).
class TUmask {
public:
  explicit TUmask(mode_t Mask) : FOld(::umask(Mask)) {}
  ~TUmask() { ::umask(FOld); }

private:
  mode_t FOld;
};

}  // namespace

TEST(ExtendedFixturesInterop, ZarnelExtractsWhatLhasaExtracts) {
  if (!test::HaveTool("lhasa")) GTEST_SKIP() << "lhasa missing";
  TUmask Mask(022);
  const std::vector<std::string> Fixtures = ExtendedFixtures();
  for (const TKnownDifference& K : KnownDifferences) {
    EXPECT_NE(std::find(Fixtures.begin(), Fixtures.end(), K.Path), Fixtures.end()) << K.Path << " is no fixture";
  }
  size_t Matching = 0;
  for (const std::string& Fixture : Fixtures) {
    SCOPED_TRACE(Fixture);
    const std::string Archive = test::FixturePath(Fixture);
    const TKnownDifference* Known = nullptr;
    for (const TKnownDifference& K : KnownDifferences)
      if (Fixture == K.Path) Known = &K;
    SCOPED_TRACE(Known ? Known->Reason : "expected to match");

    // A folder that neither tool dates (one made for the files in it, or one
    // whose folder entry a tool passes over) keeps the time of its making,
    // which the two runs need not share to the second: such times are not
    // compared.
    const long long Started = static_cast<long long>(std::time(nullptr)) - 1;
    TempDir Work;
    const std::string ByZarnel = Work / "zarnel", ByLhasa = Work / "lhasa";
    fs::create_directories(ByZarnel);
    fs::create_directories(ByLhasa);
    std::string ZarnelLog, LhasaLog;
    const int ZarnelStatus = test::RunCommand(ShellQuote(test::BinDir() + "/zarnel") + " x -q -C " +
                                                  ShellQuote(ByZarnel) + " " + ShellQuote(Archive) + " </dev/null",
                                              &ZarnelLog, true);
    const int LhasaStatus = test::RunCommand(
        "cd " + ShellQuote(ByLhasa) + " && lhasa xq " + ShellQuote(Archive) + " </dev/null", &LhasaLog, true);
    EXPECT_EQ(LhasaStatus, 0) << LhasaLog;
    EXPECT_EQ(ZarnelStatus, Known ? Known->ZarnelStatus : 0) << ZarnelLog;

    const bool Permissions = CarriesUnixModes(Archive);
    std::map<std::string, TNode> Zarnel = TreeOf(ByZarnel, Permissions), Lhasa = TreeOf(ByLhasa, Permissions);
    std::set<std::string> OnlyLhasa, OnlyZarnel;
    bool Same = ZarnelStatus == 0 && LhasaStatus == 0;
    for (const auto& [Path, Node] : Lhasa) {
      auto It = Zarnel.find(Path);
      if (It == Zarnel.end()) {
        OnlyLhasa.insert(Path);
        continue;
      }
      TNode Mine = It->second, Theirs = Node;
      // A folder that neither tool dates keeps the time of its making.
      if (Mine.Kind == 'D' && Mine.ModifiedAt >= Started && Theirs.ModifiedAt >= Started)
        Mine.ModifiedAt = Theirs.ModifiedAt = 0;
      if (Known && Known->OwnDate.count(Path)) {
        EXPECT_NE(It->second.ModifiedAt, Node.ModifiedAt) << Path << " should have its entry's date";
        Mine.ModifiedAt = Theirs.ModifiedAt;
      }
      if (Known && Known->OwnMode.count(Path)) {
        // As root the stored bits are restored whole, as lhasa does.
        EXPECT_EQ(It->second.Permissions, geteuid() == 0 ? Node.Permissions : Node.Permissions & ~0022u) << Path;
        Mine.Permissions = Theirs.Permissions;
      }
      EXPECT_EQ(Mine, Theirs) << Path;
      Same = Same && Mine == Theirs && !(Known && (Known->OwnDate.count(Path) || Known->OwnMode.count(Path)));
    }
    for (const auto& [Path, Node] : Zarnel)
      if (!Lhasa.count(Path)) OnlyZarnel.insert(Path);
    EXPECT_EQ(OnlyLhasa, Known ? Known->OnlyLhasa : std::set<std::string>{});
    EXPECT_EQ(OnlyZarnel, Known ? Known->OnlyZarnel : std::set<std::string>{});
    if (Same && OnlyLhasa.empty() && OnlyZarnel.empty()) ++Matching;
  }
  std::cout << Matching << " of " << Fixtures.size() << " extended fixtures extract exactly as lhasa extracts them; "
            << std::size(KnownDifferences) << " differ as the table says\n";
  EXPECT_EQ(Matching + std::size(KnownDifferences), Fixtures.size());
}
