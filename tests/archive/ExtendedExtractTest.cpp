// Expanding with the extended reading: folder entries (made through the safe
// walk, their permissions and dates set last, deepest first), symbolic-link
// entries (made only when they stay inside the target folder, never written
// through), Unix permissions under the umask, Unix times, disk names cut at a
// NUL byte, and Verify making nothing for any of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"
#include "archive/Zarnel.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t ExtUnixMode = 0x50;
constexpr uint8_t ExtUnixTime = 0x54;
// These are the Unix type bits as they sit above the twelve permission bits, so a mode is built by
// OR: FileType | 0644 gives 0100644, FolderType | 0755 gives 040755.
constexpr uint16_t FolderType = 0040000;
constexpr uint16_t FileType = 0100000;
constexpr uint16_t LinkType = 0120000;
constexpr uint32_t SomeTime = 1500000000;  // 2017-07-14 02:40:00 UTC

// One entry of a level-1 Unix ('U') archive written byte by byte.
struct TUnixEntry {
  std::string Name;  // stored name; "name|target" for a link
  std::string Method = "-lh0-";
  std::string Data;
  std::optional<uint16_t> Mode;  // extension 0x50, type bits included
  std::optional<uint32_t> Time;  // extension 0x54
  // When set, WriteUnixArchive stores a CRC that does not match the data, so the entry expands to
  // a CRC failure.
  bool BadCrc = false;
  // MS-DOS attribute byte. The tests set 0x21 to add the read-only bit to the default 0x20, which
  // matters when an entry carries no Unix mode.
  uint8_t Attribute = 0x20;
};

// Passing std::nullopt for Mode or Time leaves the matching extension out of the header
// altogether, which is how the fallback to attributes and MS-DOS time is tested. BadCrc and
// Attribute keep their defaults and are changed on the returned entry.
TUnixEntry File(const std::string& Name, const std::string& Data, std::optional<uint16_t> Mode = FileType | 0644,
                std::optional<uint32_t> Time = SomeTime) {
  return {Name, "-lh0-", Data, Mode, Time};
}
TUnixEntry Folder(const std::string& Name, uint16_t Permissions = 0755, std::optional<uint32_t> Time = SomeTime) {
  return {Name, "-lhd-", "", static_cast<uint16_t>(FolderType | Permissions), Time};
}
// The target travels inside the stored name, so Link("up", "..") is stored as "up|.." and an empty
// target still leaves the bar, as in "none|". The link bits in the mode tell it from a folder
// entry, which uses the same method.
TUnixEntry Link(const std::string& Name, const std::string& Target, std::optional<uint32_t> Time = SomeTime) {
  return {Name + "|" + Target, "-lhd-", "", static_cast<uint16_t>(LinkType | 0777), Time};
}

std::vector<uint8_t> Le16Bytes(uint16_t V) {
  return {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8)};
}
std::vector<uint8_t> Le32Bytes(uint32_t V) {
  return {static_cast<uint8_t>(V), static_cast<uint8_t>(V >> 8), static_cast<uint8_t>(V >> 16),
          static_cast<uint8_t>(V >> 24)};
}

// Writes each entry as its header followed directly by its data. The data is stored as it is,
// without compression, so the packed and original sizes are equal and the tests can choose the
// contents freely.
void WriteUnixArchive(const std::string& Path, const std::vector<TUnixEntry>& Entries) {
  std::vector<uint8_t> Out;
  for (const TUnixEntry& E : Entries) {
    TRawHeader H;
    H.Method = E.Method;
    H.Level = 1;
    H.OsId = 'U';
    H.Name = E.Name;
    H.PackedSize = static_cast<uint32_t>(E.Data.size());
    H.OriginalSize = static_cast<uint32_t>(E.Data.size());
    // The XOR with a nonzero constant flips some bits of the CRC whatever its value, so a bad
    // entry cannot match by chance.
    H.Crc = static_cast<uint16_t>(Crc16Of(E.Data) ^ (E.BadCrc ? 0x5555 : 0));
    H.Attribute = E.Attribute;
    if (E.Mode) H.Extensions.push_back({ExtUnixMode, Le16Bytes(*E.Mode), {}});
    if (E.Time) H.Extensions.push_back({ExtUnixTime, Le32Bytes(*E.Time), {}});
    const std::vector<uint8_t> Header = RawHeaderBytes(H);
    Out.insert(Out.end(), Header.begin(), Header.end());
    Out.insert(Out.end(), E.Data.begin(), E.Data.end());
  }
  // A zero byte where the next header would start marks the end of the archive.
  Out.push_back(0);
  WriteFileBytes(Path, Out);
}

struct TStatus {
  bool Exists = false;
  mode_t Type = 0;
  unsigned Permissions = 0;
  time_t ModifiedAt = 0;
};

// Reads the entry itself and not what a link points to, so a link's own type and date can be
// checked. If lstat fails, the result keeps its defaults with Exists false, and a missing path
// then shows up as permissions 0 and date 0.
TStatus StatusOf(const std::string& Path) {
  struct stat St;
  if (::lstat(Path.c_str(), &St) != 0) return {};
  // The mask 07777 keeps set-user-id, set-group-id and sticky along with the nine permission bits,
  // so a special bit left on a file makes a comparison with 0755 fail. Dates are cut to whole
  // seconds, the precision the archive stores.
  return {true, St.st_mode & S_IFMT, static_cast<unsigned>(St.st_mode & 07777), St.st_mtim.tv_sec};
}

// What one path below the target folder holds: "F:" and the contents, "L:" and
// the link's target, or "D" for a folder.
std::map<std::string, std::string> TreeBelow(const std::string& Root) {
  std::map<std::string, std::string> Tree;
  if (!fs::exists(Root)) return Tree;
  // The iterator does not enter folders through symbolic links by default, so a link to a folder
  // gives one "L:" item and the contents behind it are not listed.
  for (auto& E : fs::recursive_directory_iterator(Root)) {
    const std::string Rel = E.path().lexically_relative(Root).string();  // links not resolved
    // The link test has to come first: is_directory follows links, so a link to a folder would
    // otherwise be recorded as "D" and a wrongly made folder could not be told from a link.
    if (E.is_symlink()) Tree[Rel] = "L:" + fs::read_symlink(E.path()).string();
    else if (E.is_directory()) Tree[Rel] = "D";
    else {
      const auto Data = ReadFileBytes(E.path().string());
      Tree[Rel] = "F:" + std::string(Data.begin(), Data.end());
    }
  }
  return Tree;
}

// A target folder "out" and beside it "outside" with a file no entry may reach.
struct TScene {
  TempDir Dir;
  std::string Archive = Dir / "arc.lzh";
  std::string Out = Dir / "out";
  std::string Outside = Dir / "outside";
  TScene() {
    fs::create_directories(Out);
    fs::create_directories(Outside);
    WriteFileText(Outside + "/victim", "precious");
  }
  // Folders a test left without write permission are opened up again, so that
  // the temporary folder can go.
  ~TScene() {
    std::error_code Ignored;
    for (auto& E : fs::recursive_directory_iterator(Dir.Path(), Ignored)) {
      if (E.is_directory() && !E.is_symlink()) ::chmod(E.path().c_str(), 0755);
    }
  }
  // Expands (or verifies) Archive into Out with the extended reading; every
  // failed entry is collected with its message, the walk goes on.
  std::map<std::string, std::string> Run(bool Verify = false, const std::string& Archive_ = {}) {
    TZarnel Z;
    Configure(Z, Archive_.empty() ? Archive : Archive_);
    std::map<std::string, std::string> Failed;
    Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) { Failed[Name] = E.what(); };
    Verify ? Z.Verify() : Z.Expand();
    return Failed;
  }
  // The extended reading into Out, folders made, file errors raised.
  void Configure(TZarnel& Z, const std::string& Archive_) const {
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Archive_);
    Z.SetTargetPath(Out);
    Z.SetMakeDirectories(true);
    Z.SetExceptionOnFileError(true);
  }
};

// The umask of the test, put back afterwards.
class TUmask {
public:
  // The umask belongs to the whole process, and umask() returns the previous value while setting
  // the new one, so the constructor can save and replace it in a single call.
  explicit TUmask(mode_t Mask) : FOld(::umask(Mask)) {}
  ~TUmask() { ::umask(FOld); }

private:
  mode_t FOld;
};

std::map<std::string, std::string> WithoutFolders(std::map<std::string, std::string> Tree) {
  std::erase_if(Tree, [](const auto& Item) { return Item.second == "D"; });
  return Tree;
}

const std::string Unsafe = "Unsafe path in archive: ";

// ---------------------------------------------------------------------------
// Symbolic links.

struct THostileCase {
  const char* Case;
  std::vector<TUnixEntry> Entries;
  std::map<std::string, std::string> Refused;       // name -> message
  std::map<std::string, std::string> Tree;          // what out/ holds afterwards
  std::vector<TUnixEntry> FirstRun = {};            // expanded before, into the same folder
  std::map<std::string, std::string> Planted = {};  // links put below out/ before: name -> target
};

TEST(ExtendedExtract, HostileLinksAreRefusedAndNothingIsWrittenThroughALink) {
  const std::vector<THostileCase> Cases = {
      {"a link to ..", {Link("up", "..")}, {{"up", Unsafe + "up"}}, {}},
      {"a link climbing out from a folder",
       {Folder("sub"), Link("sub\\up", "../../outside")},
       {{"sub/up", Unsafe + "sub/up"}},
       {{"sub", "D"}}},
      {"an absolute link", {Link("abs", "/etc/passwd")}, {{"abs", Unsafe + "abs"}}, {}},
      {"an empty link target", {Link("none", "")}, {{"none", Unsafe + "none"}}, {}},
      {"a link inside that climbs and comes back",
       {Folder("a"), Link("a\\back", "../b/../a")},
       {},
       {{"a", "D"}, {"a/back", "L:../b/../a"}}},
      {"a link followed by a file through it",
       {Link("here", "."), File("here\\evil.txt", "through the link")},
       {{"here/evil.txt", Unsafe + "here/evil.txt"}},
       {{"here", "L:."}}},
      {"a link to a folder, then a file inside it",
       {Folder("real"), Link("alias", "real"), File("alias\\evil.txt", "through the link")},
       {{"alias/evil.txt", Unsafe + "alias/evil.txt"}},
       {{"real", "D"}, {"alias", "L:real"}}},
      {"a link to outside, then a file through it",
       {Link("esc", "../outside"), File("esc\\victim", "overwritten")},
       {{"esc", Unsafe + "esc"}},
       {{"esc", "D"}, {"esc/victim", "F:overwritten"}}},
      {"a link replaced by a file of the same name",
       {File("target.txt", "original"), Link("x", "target.txt"), File("x", "new file")},
       {},
       {{"target.txt", "F:original"}, {"x", "F:new file"}}},
      {"a file replaced by a link of the same name",
       {File("target.txt", "original"), File("x", "old file"), Link("x", "target.txt")},
       {},
       {{"target.txt", "F:original"}, {"x", "L:target.txt"}}},
      {"a link replaced by a link, never followed",
       {File("t1", "one"), Link("x", "t1"), Link("x", "t2")},
       {},
       {{"t1", "F:one"}, {"x", "L:t2"}}},
      {"a folder entry where a link stands",
       {Folder("real"), Link("alias", "real"), Folder("alias", 0700)},
       {{"alias", Unsafe + "alias"}},
       {{"real", "D"}, {"alias", "L:real"}}},
      {"a link made by a previous run",
       {File("prev\\evil.txt", "through the old link")},
       {{"prev/evil.txt", Unsafe + "prev/evil.txt"}},
       {{"real", "D"}, {"prev", "L:real"}},
       {Folder("real"), Link("prev", "real")}},
      {"a link entry where a link to outside stands",
       {Link("x", "t")},
       {},
       {{"x", "L:t"}},
       {},
       {{"x", "../outside/victim"}}},
      {"a file entry where a link to outside stands",
       {File("x", "new file")},
       {},
       {{"x", "F:new file"}},
       {},
       {{"x", "../outside/victim"}}},
      {"a folder link planted on disk, then a link entry inside it",
       {Link("sub\\l", "x")},
       {{"sub/l", Unsafe + "sub/l"}},
       {{"sub", "L:../outside"}},
       {},
       {{"sub", "../outside"}}},
  };
  for (const THostileCase& C : Cases) {
    for (bool Verify : {false, true}) {
      SCOPED_TRACE(std::string(C.Case) + (Verify ? ", verify" : ", expand"));
      TScene S;
      if (!C.FirstRun.empty()) {
        WriteUnixArchive(S.Dir / "first.lzh", C.FirstRun);
        ASSERT_TRUE(S.Run(false, S.Dir / "first.lzh").empty());
      }
      for (const auto& [Name, Target] : C.Planted) fs::create_symlink(Target, S.Out + "/" + Name);
      WriteUnixArchive(S.Archive, C.Entries);
      const auto Before = TreeBelow(S.Out);
      EXPECT_EQ(S.Run(Verify), C.Refused);
      EXPECT_EQ(TreeBelow(S.Outside), (std::map<std::string, std::string>{{"victim", "F:precious"}}));
      if (Verify) {
        // Testing makes the folders of file entries for its temporary files
        // (MakeDirectories), never a file or a link.
        EXPECT_EQ(WithoutFolders(TreeBelow(S.Out)), WithoutFolders(Before));
      } else {
        EXPECT_EQ(TreeBelow(S.Out), C.Tree);
      }
    }
  }
}

// Link targets resolved as the kernel resolves them: through the links the
// archive made before and the links found in the target folder.
struct TChainCase {
  const char* Case;
  std::vector<TUnixEntry> Entries;
  std::set<std::string> Refused;                        // names refused as unsafe
  std::map<std::string, std::string> Planted = {};      // links below out/ before: name -> target
  std::set<std::string> RefusedByTheArchiveAlone = {};  // when testing without files, with Planted
};

std::vector<TUnixEntry> ClimbingChain() {
  // u -> ., e1 -> u/.., e2 -> e1/.., ..., e20 -> e19/.., passwd -> e20/etc/passwd
  std::vector<TUnixEntry> Entries = {Link("u", ".")};
  std::string Previous = "u";
  for (int I = 1; I <= 20; ++I) {
    const std::string Name = "e" + std::to_string(I);
    Entries.push_back(Link(Name, Previous + "/.."));
    Previous = Name;
  }
  Entries.push_back(Link("passwd", Previous + "/etc/passwd"));
  return Entries;
}

std::set<std::string> OddLinksOfTheChain() {
  // Each odd link would climb from the target folder itself; the even ones
  // then resolve through a name that is no link and stay inside.
  std::set<std::string> Names;
  for (int I = 1; I <= 20; I += 2) Names.insert("e" + std::to_string(I));
  return Names;
}

std::vector<TUnixEntry> ChainOfLinks(int Count) {
  // l0 -> f, l1 -> l0, ..., each one more link to follow
  std::vector<TUnixEntry> Entries = {File("f", "end"), Link("l0", "f")};
  for (int I = 1; I < Count; ++I) Entries.push_back(Link("l" + std::to_string(I), "l" + std::to_string(I - 1)));
  return Entries;
}

// Where a path leads with every link resolved (the kernel's view), or "" when
// it cannot be resolved.
std::string Resolved(const std::string& Path) {
  std::error_code Error;
  const fs::path P = fs::weakly_canonical(Path, Error);
  return Error ? std::string() : P.string();
}

TEST(ExtendedExtract, LinkTargetsAreResolvedThroughEveryLinkAndMustStayInside) {
  const std::vector<TChainCase> Cases = {
      {"a chain of links climbing one folder each", ClimbingChain(), OddLinksOfTheChain()},
      {"a link through a planted link to ..", {Link("y", "x/../..")}, {"y"}, {{"x", ".."}}, {"y"}},
      {"a link that climbs out only through a planted link", {Link("y", "x/..")}, {"y"}, {{"x", ".."}}},
      {"a link through a planted link inside", {Link("y", "x/../sub")}, {}, {{"x", "inner"}}},
      {"a link whose way a later link turns outward", {Link("y", "a/.."), Link("a", ".")}, {"a"}},
      {"a later link that turns an earlier one outward from a folder",
       {Folder("s"), Link("s\\y", "../a/.."), Link("a", ".")},
       {"a"}},
      {"a link replaced by one that turns a third outward",
       {Folder("d"), Link("x", "d"), Link("y", "x/.."), Link("x", ".")},
       {"x"}},
      {"a link to itself", {Link("self", "self")}, {"self"}},
      {"two links leading to each other", {Link("a", "b"), Link("b", "a")}, {"b"}},
      // l39 takes 40 links to resolve, as many as the kernel follows; the later
      // ones point to l40, which is not made, and lead nowhere.
      {"more links in a row than the system follows", ChainOfLinks(45), {"l40"}},
      // What must still be made.
      {"a link into a folder whose link comes later",
       {Link("a", "b/c"), Folder("b"), Link("b\\c", "../d"), File("d", "data")},
       {}},
      {"links to links inside the tree", {File("f", "data"), Link("l1", "f"), Link("l2", "l1")}, {}},
      {"a link to a folder made later in the archive", {Link("l", "sub"), Folder("sub"), File("sub\\x", "data")}, {}},
      {"a link down and back up", {Folder("a"), Folder("a\\b"), Link("a\\b\\up", "../../a/b")}, {}},
  };
  for (const TChainCase& C : Cases) {
    enum TRun { Expand, VerifyWithFiles, VerifyWithoutFiles };
    for (TRun Run : {Expand, VerifyWithFiles, VerifyWithoutFiles}) {
      SCOPED_TRACE(std::string(C.Case) + (Run == Expand            ? ", expand"
                                          : Run == VerifyWithFiles ? ", verify"
                                                                   : ", verify without files"));
      TScene S;
      fs::create_directories(S.Out + "/inner");
      for (const auto& [Name, Target] : C.Planted) fs::create_symlink(Target, S.Out + "/" + Name);
      WriteUnixArchive(S.Archive, C.Entries);
      TZarnel Z;
      S.Configure(Z, S.Archive);
      Z.SetVerifyWithoutFiles(Run == VerifyWithoutFiles);
      std::set<std::string> Refused;
      Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) {
        EXPECT_EQ(E.what(), Unsafe + Name);
        Refused.insert(Name);
      };
      Run == Expand ? Z.Expand() : Z.Verify();
      // Testing without files knows nothing of the links on disk.
      EXPECT_EQ(Refused, Run == VerifyWithoutFiles && !C.Planted.empty() ? C.RefusedByTheArchiveAlone : C.Refused);
      if (Run != Expand) continue;
      const std::string Top = Resolved(S.Out);
      for (const auto& [Path, What] : TreeBelow(S.Out)) {
        if (What.rfind("L:", 0) != 0 || C.Planted.count(Path)) continue;
        const std::string Leads = Resolved(S.Out + "/" + Path);
        EXPECT_TRUE(Leads == Top || Leads.rfind(Top + "/", 0) == 0) << Path << " leads to " << Leads;
      }
      for (const TUnixEntry& E : C.Entries) {
        const std::string Name = E.Name.substr(0, E.Name.find('|'));
        std::string Disk = Name;
        std::replace(Disk.begin(), Disk.end(), '\\', '/');
        if (!C.Refused.count(Name)) {
          EXPECT_TRUE(fs::symlink_status(S.Out + "/" + Disk).type() != fs::file_type::not_found) << Name;
        }
      }
    }
  }
}

// Testing with temporary files meets the disk as expanding would; testing
// without files judges the archive alone, for links as for files.
TEST(ExtendedExtract, TestingWithoutFilesIgnoresLinksOnDisk) {
  for (bool WithoutFiles : {false, true}) {
    SCOPED_TRACE(WithoutFiles ? "without files" : "with temporary files");
    TScene S;
    fs::create_symlink("../outside", S.Out + "/sub");
    WriteUnixArchive(S.Archive, {Link("sub\\l", "x"), Folder("sub\\f")});
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(S.Archive);
    Z.SetTargetPath(S.Out);
    Z.SetVerifyWithoutFiles(WithoutFiles);
    std::map<std::string, std::string> Failed;
    Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) { Failed[Name] = E.what(); };
    Z.Verify();
    const std::map<std::string, std::string> Refused = {{"sub/l", Unsafe + "sub/l"}, {"sub/f", Unsafe + "sub/f"}};
    if (WithoutFiles) EXPECT_TRUE(Failed.empty());
    else EXPECT_EQ(Failed, Refused);
    EXPECT_EQ(TreeBelow(S.Outside), (std::map<std::string, std::string>{{"victim", "F:precious"}}));
  }
}

TEST(ExtendedExtract, AllowUnsafePathsMakesEveryLinkAsStored) {
  TScene S;
  WriteUnixArchive(S.Archive, {Link("abs", "/etc/passwd"), Link("up", "../outside")});
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetAllowUnsafePaths(true);
  Z.SetArchiveName(S.Archive);
  Z.SetTargetPath(S.Out);
  Z.Expand();
  // TreeBelow reads the link's text without opening its target, so the absolute link is compared
  // as stored.
  EXPECT_EQ(TreeBelow(S.Out), (std::map<std::string, std::string>{{"abs", "L:/etc/passwd"}, {"up", "L:../outside"}}));
}

TEST(ExtendedExtract, LinksGetTheirTimeThemselvesAndDanglingLinksInsideAreMade) {
  TScene S;
  WriteUnixArchive(S.Archive, {Link("later", "not-yet-there", SomeTime)});
  EXPECT_TRUE(S.Run().empty());
  // The target does not exist, so setting the date through the link could not work; the stored
  // date has to be found on the link itself.
  const TStatus L = StatusOf(S.Out + "/later");
  EXPECT_EQ(L.Type, static_cast<mode_t>(S_IFLNK));
  EXPECT_EQ(L.ModifiedAt, static_cast<time_t>(SomeTime));
  EXPECT_EQ(fs::read_symlink(S.Out + "/later").string(), "not-yet-there");
}

// ---------------------------------------------------------------------------
// Folders.

TEST(ExtendedExtract, FolderPermissionsAndDatesAreSetLastDeepestFirst) {
  // The mask 022 takes nothing away from 0555, 0500, 0700 or 0444, so the checks can expect the
  // stored values unchanged.
  TUmask Mask(022);
  for (bool LaterEntryFails : {false, true}) {
    SCOPED_TRACE(LaterEntryFails ? "a later entry fails" : "every entry expands");
    TScene S;
    // The dates are a minute apart, so a date put on the wrong folder or left from another entry
    // shows up.
    std::vector<TUnixEntry> Entries = {Folder("ro", 0555, SomeTime), Folder("ro\\inner", 0500, SomeTime + 60),
                                       File("ro\\inner\\f.txt", "inside", FileType | 0444, SomeTime + 120),
                                       File("ro\\g.txt", "beside", FileType | 0644, SomeTime + 180),
                                       Folder("empty", 0700, SomeTime + 240)};
    if (LaterEntryFails) {
      TUnixEntry Bad = File("ro\\bad.txt", "damaged");
      Bad.BadCrc = true;
      // The damaged entry goes last, so all the others have been expanded when the failure comes
      // and the same checks hold for both rounds.
      Entries.push_back(Bad);
    }
    WriteUnixArchive(S.Archive, Entries);
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(S.Archive);
    Z.SetTargetPath(S.Out);
    Z.SetMakeDirectories(true);
    if (LaterEntryFails) {
      // No OnEntryFailed: the failure ends the call, the folders are still finished.
      EXPECT_EQ(MessageOf([&] { Z.Expand(); }), "Bad CRC during expansion -- data may be invalid");
    } else {
      Z.Expand();
    }
    EXPECT_EQ(ReadFileBytes(S.Out + "/ro/inner/f.txt"), Bytes("inside"));
    EXPECT_EQ(ReadFileBytes(S.Out + "/ro/g.txt"), Bytes("beside"));
    // Under root a folder without write bits takes files anyway; its date,
    // which every file made inside it would move, shows that it was set last.
    const TStatus Ro = StatusOf(S.Out + "/ro"), Inner = StatusOf(S.Out + "/ro/inner"),
                  Empty = StatusOf(S.Out + "/empty");
    EXPECT_EQ(Ro.Permissions, 0555u);
    EXPECT_EQ(Ro.ModifiedAt, static_cast<time_t>(SomeTime));
    EXPECT_EQ(Inner.Permissions, 0500u);
    EXPECT_EQ(Inner.ModifiedAt, static_cast<time_t>(SomeTime + 60));
    EXPECT_EQ(Empty.Type, static_cast<mode_t>(S_IFDIR));
    EXPECT_EQ(Empty.Permissions, 0700u);
    EXPECT_EQ(Empty.ModifiedAt, static_cast<time_t>(SomeTime + 240));
    EXPECT_EQ(StatusOf(S.Out + "/ro/inner/f.txt").Permissions, 0444u);
  }
}

TEST(ExtendedExtract, AFolderSwappedForALinkBeforeTheEndKeepsItsModeAndDateToItself) {
  // Another program puts a link to an outside folder where a folder entry was
  // made, before the folder's mode and date are set at the end: the link is
  // not followed, the outside folder keeps its mode and date.
  TUmask Mask(022);
  TScene S;
  ::chmod(S.Outside.c_str(), 0755);
  // The outside folder has mode 0755 and a current date, while the entry for "d" stores 0700 and
  // SomeTime, so following the link would change both values compared below.
  const TStatus Before = StatusOf(S.Outside);
  WriteUnixArchive(S.Archive, {Folder("d", 0700, SomeTime), File("d\\f.txt", "inside"), File("g.txt", "later")});
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(S.Archive);
  Z.SetTargetPath(S.Out);
  Z.SetMakeDirectories(true);
  Z.OnAfterProcessed = [&](const std::string& Name, const std::string&, int32_t, TZarnelProcessMode) {
    // "g.txt" is the last entry, so the swap happens after d/f.txt has been written but before the
    // folders are finished at the end of Expand.
    if (Name != "g.txt") return;
    // The real folder is moved aside and not deleted, so its file can still be checked after the
    // call.
    fs::rename(S.Out + "/d", S.Out + "/d.moved");
    fs::create_symlink(S.Outside, S.Out + "/d");
  };
  Z.Expand();
  const TStatus After = StatusOf(S.Outside);
  EXPECT_EQ(After.Permissions, Before.Permissions);
  EXPECT_EQ(After.ModifiedAt, Before.ModifiedAt);
  EXPECT_TRUE(fs::is_symlink(S.Out + "/d"));
  EXPECT_EQ(ReadFileBytes(S.Out + "/d.moved/f.txt"), Bytes("inside"));
}

TEST(ExtendedExtract, FolderWithoutWritePermissionStillGetsItsFileFromTheUnixFixture) {
  TScene S;
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(FixturePath("lha_unix114i/h2_subdir.lzh"));
  Z.SetTargetPath(S.Out);
  Z.SetMakeDirectories(true);
  Z.Expand();
  EXPECT_EQ(ReadFileBytes(S.Out + "/subdir/subdir2/hello.txt"), Bytes("hello world\n"));
  // No write bit is left for anyone, yet the file above is in the folder, so the mode was not
  // allowed to stop the file from being made.
  EXPECT_EQ(StatusOf(S.Out + "/subdir/subdir2").Permissions & 0222u, 0u);
  EXPECT_EQ(StatusOf(S.Out + "/subdir/subdir2").ModifiedAt, StatusOf(S.Out + "/subdir").ModifiedAt);
}

// ---------------------------------------------------------------------------
// Permissions and times of files.

TEST(ExtendedExtract, UnixPermissionsAreAppliedUnderTheUmaskWithoutSpecialBits) {
  struct TCase {
    uint16_t Stored;
    mode_t Umask;
    unsigned Expected;
  };
  const TCase Cases[] = {
      {FileType | 0777, 022, 0755},  {FileType | 04755, 022, 0755}, {FileType | 06777, 022, 0755},
      {FileType | 01777, 022, 0755}, {FileType | 0640, 022, 0640},  {FileType | 0777, 027, 0750},
      {FileType | 0400, 022, 0400},
  };
  for (const TCase& C : Cases) {
    for (bool Safe : {false, true}) {
      SCOPED_TRACE(std::to_string(C.Stored & 07777) + " under " + std::to_string(C.Umask) +
                   (Safe ? ", safe mode" : ""));
      TUmask Mask(C.Umask);
      TScene S;
      WriteUnixArchive(S.Archive, {File("f", "data", C.Stored)});
      TZarnel Z;
      Z.SetExtendedFormats(true);
      Z.SetArchiveName(S.Archive);
      Z.SetTargetPath(S.Out);
      Z.SetSafeMode(Safe);
      Z.Expand();
      EXPECT_EQ(StatusOf(S.Out + "/f").Permissions, C.Expected);
    }
  }
}

// A new file is made with the permissions it ends with, so that no one may
// read it meanwhile who may not read it afterwards (only a superuser who keeps
// every bit may see fewer while it is written).
TEST(ExtendedExtract, NewFileHasItsFinalPermissionsWhileItIsWritten) {
  struct TCase {
    std::optional<uint16_t> Stored;
    uint8_t Attribute;
    mode_t Umask;
    unsigned Expected;
    bool KeepModes = false;
  };
  const TCase Cases[] = {
      {FileType | 0640, 0x20, 022, 0640},
      {FileType | 0600, 0x20, 022, 0600},
      {FileType | 0400, 0x20, 022, 0400},
      {FileType | 0777, 0x20, 027, 0750},
      {std::nullopt, 0x21, 022, 0444},
      {std::nullopt, 0x20, 077, 0600},
      {FileType | 0777, 0x20, 022, RunsAsSuperuser() ? 0777u : 0755u, true},
  };
  const std::string Data(300000, 'x');
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::to_string(C.Stored.value_or(0) & 07777) + " under " + std::to_string(C.Umask));
    TUmask Mask(C.Umask);
    TScene S;
    TUnixEntry Entry = File("f", Data, C.Stored);
    Entry.Attribute = C.Attribute;
    WriteUnixArchive(S.Archive, {Entry});
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(S.Archive);
    Z.SetTargetPath(S.Out);
    Z.SetSafeMode(true);
    Z.SetSuperuserKeepsModes(C.KeepModes);
    std::optional<unsigned> WhileWritten;
    Z.OnShowProgress = [&](int32_t&) {
      if (!WhileWritten && StatusOf(S.Out + "/f").Exists) WhileWritten = StatusOf(S.Out + "/f").Permissions;
    };
    Z.Expand();
    EXPECT_EQ(StatusOf(S.Out + "/f").Permissions, C.Expected);
    ASSERT_TRUE(WhileWritten.has_value());
    if (C.KeepModes) EXPECT_EQ(*WhileWritten & ~C.Expected, 0u);
    else EXPECT_EQ(*WhileWritten, C.Expected);
  }
}

TEST(ExtendedExtract, WithoutAUnixModeTheAttributesDecideAsBefore) {
  TUmask Mask(022);
  TScene S;
  TUnixEntry ReadOnly = File("ro.txt", "r", std::nullopt);
  ReadOnly.Attribute = 0x21;
  TUnixEntry ReadOnlyWithMode = File("rw.txt", "w", FileType | 0644);
  ReadOnlyWithMode.Attribute = 0x21;  // the Unix mode decides
  WriteUnixArchive(S.Archive, {File("plain.txt", "p", std::nullopt), ReadOnly, ReadOnlyWithMode});
  EXPECT_TRUE(S.Run().empty());
  // With no mode stored, an ordinary file gets 0666 less the umask 022, which is 0644, and the
  // read-only attribute removes the write bits, leaving 0444.
  EXPECT_EQ(StatusOf(S.Out + "/plain.txt").Permissions, 0644u);
  EXPECT_EQ(StatusOf(S.Out + "/ro.txt").Permissions, 0444u);
  EXPECT_EQ(StatusOf(S.Out + "/rw.txt").Permissions, 0644u);
}

TEST(ExtendedExtract, TheUnixTimeGivesTheModificationTimeElseTheDosTime) {
  TScene S;
  WriteUnixArchive(S.Archive, {File("unix.txt", "u", FileType | 0644, SomeTime + 1),
                               File("dos.txt", "d", FileType | 0644, std::nullopt)});
  // Both rounds use one scene, so the safe-mode round writes over the files of the first and has
  // to set their dates again.
  for (bool Safe : {false, true}) {
    SCOPED_TRACE(Safe ? "safe mode" : "normal");
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(S.Archive);
    Z.SetTargetPath(S.Out);
    Z.SetSafeMode(Safe);
    Z.Expand();
    // Odd seconds: the MS-DOS time could not hold them.
    EXPECT_EQ(StatusOf(S.Out + "/unix.txt").ModifiedAt, static_cast<time_t>(SomeTime + 1));
    // The header's MS-DOS date-time, 2025-01-01 12:00:00 local time.
    EXPECT_EQ(FileAge(S.Out + "/dos.txt"), 0x5A216000);
  }
}

// MacLHA's entries hold MacBinary (header, data fork, resource fork); the data
// fork is what lands on disk, the same bytes as the non-MacBinary ("nm")
// archive of the same file. Level 0 has no OS id: its entries stay as stored.
TEST(ExtendedExtract, MacLhaEntriesExpandToTheirDataFork) {
  auto Expanded = [](const std::string& Fixture, const std::string& File, bool Verify = false) {
    TScene S;
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(FixturePath(Fixture));
    Z.SetTargetPath(S.Out);
    Z.SetMakeDirectories(true);
    Z.SetExceptionOnFileError(true);
    Verify ? Z.Verify() : Z.Expand();
    return Verify ? std::vector<uint8_t>{} : ReadFileBytes(S.Out + "/" + File);
  };
  const std::vector<uint8_t> Plain = Expanded("maclha_224/l1_nm_lh5.lzh", "gpl-2");
  ASSERT_EQ(Plain.size(), 18092u);
  for (const char* Fixture :
       {"maclha_224/l1_lh5.lzh", "maclha_224/l2_lh5.lzh", "maclha_224/l1_lh1.lzh", "maclha_224/l2_lh0.lzh"}) {
    SCOPED_TRACE(Fixture);
    const std::string Name = std::string(Fixture).find("lh0") != std::string::npos ? "gpl-2.gz" : "gpl-2";
    if (Name == "gpl-2") EXPECT_EQ(Expanded(Fixture, Name), Plain);
    else EXPECT_EQ(Expanded(Fixture, Name), Expanded("lhmelt_16536/h1_lh0.lzh", "gpl-2.gz"));
    EXPECT_NO_THROW(Expanded(Fixture, Name, true));  // the CRC covers the whole MacBinary stream
  }
  EXPECT_EQ(Expanded("maclha_224/l1_subdir.lzh", "subdir/subdir2/hello.txt"), Bytes("hello world"));
  EXPECT_EQ(Expanded("maclha_224/l0_lh5.lzh", "gpl-2").size(), 18304u);
}

// ---------------------------------------------------------------------------
// Names and testing.

TEST(ExtendedExtract, ALevelZeroNameWithACommentBehindANulByteExpandsUnderItsName) {
  for (bool Extended : {false, true}) {
    SCOPED_TRACE(Extended ? "extended" : "strict");
    TScene S;
    TRawHeader H;
    // The length is given because a plain C string would end at the first NUL. It counts 12
    // characters of name, the NUL, 30 of comment and the literal's own closing NUL, 44 in all.
    H.Name = std::string("metadata.txt\0This is a comment on the file.", 44);
    H.PackedSize = H.OriginalSize = 5;
    H.Crc = Crc16Of(std::string("hello"));
    WriteFileBytes(S.Archive, Concat({RawHeaderBytes(H), Bytes("hello"), {0}}));
    TZarnel Z;
    Z.SetExtendedFormats(Extended);
    Z.SetArchiveName(S.Archive);
    Z.SetTargetPath(S.Out);
    std::vector<std::string> Reported;
    Z.OnAfterProcessed = [&](const std::string& Name, const std::string&, int32_t, TZarnelProcessMode) {
      Reported.push_back(Name);
    };
    Z.Expand();
    EXPECT_EQ(TreeBelow(S.Out), (std::map<std::string, std::string>{{"metadata.txt", "F:hello"}}));
    // The callback's name and the processed path are cut at the NUL too, so callers see the same
    // name as the disk, in both readings.
    EXPECT_EQ(Reported, std::vector<std::string>{"metadata.txt"});
    EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{S.Out + "/metadata.txt"});
  }
}

TEST(ExtendedExtract, VerifyMakesNoFolderLinkOrFile) {
  const std::vector<TUnixEntry> FoldersAndLinks = {Folder("ro", 0555), Folder("ro\\deep", 0700), Link("ro\\l", "deep"),
                                                   Folder("empty")};
  std::vector<TUnixEntry> WithAFile = FoldersAndLinks;
  WithAFile.insert(WithAFile.begin() + 2, File("ro\\deep\\f.txt", "f"));
  // With temporary files only folders and links: a file's temporary file
  // would change its folder's date.
  for (bool WithoutFiles : {false, true}) {
    SCOPED_TRACE(WithoutFiles ? "without files" : "with temporary files");
    TScene S;
    WriteUnixArchive(S.Archive, WithoutFiles ? WithAFile : FoldersAndLinks);
    const auto Before = DiskState(S.Dir.Path());
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(S.Archive);
    Z.SetTargetPath(S.Out);
    Z.SetMakeDirectories(true);
    Z.SetVerifyWithoutFiles(WithoutFiles);
    Z.Verify();
    EXPECT_EQ(DiskState(S.Dir.Path()), Before);
    std::vector<std::string> Expected = {S.Out + "/ro", S.Out + "/ro/deep", S.Out + "/ro/l", S.Out + "/empty"};
    if (WithoutFiles) Expected.insert(Expected.begin() + 2, S.Out + "/ro/deep/f.txt");
    EXPECT_EQ(Z.ProcessedFiles(), Expected);
  }
}

}  // namespace
}  // namespace zarnel::test
