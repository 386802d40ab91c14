// Expanding into a target folder that already holds symbolic links: folder
// links are never passed through, file links are replaced and never written
// through, links swapped in while an entry is expanded redirect nothing; deep
// folder paths are made without recursion and over-long ones are refused;
// packed sizes near 2^63 are handled without overflow.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"
#include "archive/ZarnelInternals.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/HeaderBytes.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

enum TRunMode { Normal, Safe, VerifyOnly };
const char* ModeName(TRunMode Mode) {
  return Mode == Normal ? "normal" : Mode == Safe ? "safe mode" : "verify";
}

bool IsLink(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode);
}

bool IsRegularFile(const std::string& Path) {
  struct stat St;
  return ::lstat(Path.c_str(), &St) == 0 && S_ISREG(St.st_mode);
}

// A target folder "out" and, beside it, an "outside" folder holding a victim
// file that no entry may reach.
struct TLinkScene {
  TempDir Dir;
  std::string Out = Dir / "out";
  std::string Outside = Dir / "outside";
  std::string Victim = Dir / "outside/victim";
  TLinkScene() {
    fs::create_directories(Out + "/inner");
    fs::create_directories(Outside);
    WriteFileText(Victim, "precious");
  }
  std::map<std::string, std::vector<uint8_t>> OutsideFiles() const { return Snapshot(Outside); }
  // A component set up to expand Dir/arc.lzh into Out.
  void Setup(TZarnel& Z, TRunMode Mode) const {
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetTargetPath(Out);
    Z.SetMakeDirectories(true);
    Z.SetExceptionOnFileError(true);
    Z.SetSafeMode(Mode == Safe);
  }
  static void Run(TZarnel& Z, TRunMode Mode) { Mode == VerifyOnly ? Z.Verify() : Z.Expand(); }
  bool TemporaryFilesLeft() const {
    for (const auto& P : PathsBelow(Out))
      if (fs::path(P).filename().string().rfind("LHA", 0) == 0) return true;
    return false;
  }
};

// ---------------------------------------------------------------------------
// Links planted in the target before the expansion.

struct TPlantedLink {
  const char* Case;
  const char* LinkName;  // below out/
  const char* PointsTo;  // relative to the scene's folder, or absolute when it starts with '/'
  const char* Entry;     // the entry's stored name
  bool Refused;          // the entry fails with "Unsafe path in archive: "
};

const TPlantedLink PlantedLinks[] = {
    {"folder link to outside", "sub", "outside", "sub\\evil.txt", true},
    {"folder link deeper down", "a/b", "outside", "a\\b\\c\\evil.txt", true},
    {"folder link to a folder inside the target", "sub", "out/inner", "sub\\a.txt", true},
    {"dangling folder link", "sub", "nowhere", "sub\\a.txt", true},
    {"file link to the outside victim", "x.txt", "outside/victim", "x.txt", false},
    {"dangling file link", "x.txt", "outside/new.txt", "x.txt", false},
    {"file link inside a real folder", "inner/x.txt", "outside/victim", "inner\\x.txt", false},
};

TEST(LinkSafety, ExpandNeverPassesThroughLinksInTheTarget) {
  for (const TPlantedLink& L : PlantedLinks) {
    for (TRunMode Mode : {Normal, Safe, VerifyOnly}) {
      SCOPED_TRACE(std::string(L.Case) + ", " + ModeName(Mode));
      TLinkScene S;
      const std::string LinkPath = S.Out + "/" + L.LinkName;
      fs::create_directories(fs::path(LinkPath).parent_path());
      const std::string Pointee = L.PointsTo[0] == '/' ? L.PointsTo : S.Dir / L.PointsTo;
      fs::create_symlink(Pointee, LinkPath);
      // Read-only, so that a write through the link would also take the victim's write bit.
      CraftArchive(S.Dir / "arc.lzh", {{L.Entry, Bytes("from the archive"), "-lh0-", -1, -1, 0, 0x21}});
      const auto Before = S.OutsideFiles();
      const bool VictimWritable = OwnerWritable(S.Victim);

      TZarnelInternals Z;
      S.Setup(Z, Mode);
      const std::string Message = MessageOf([&] { TLinkScene::Run(Z, Mode); });

      EXPECT_EQ(S.OutsideFiles(), Before);
      EXPECT_EQ(OwnerWritable(S.Victim), VictimWritable);
      EXPECT_FALSE(fs::exists(S.Dir / "nowhere"));
      EXPECT_TRUE(fs::is_empty(S.Out + "/inner") || std::string(L.LinkName).rfind("inner/", 0) == 0);
      EXPECT_FALSE(S.TemporaryFilesLeft());
      const std::string Target = S.Out + "/" + ToDiskSeparators(L.Entry);
      if (L.Refused) {
        EXPECT_EQ(Message, std::string("Unsafe path in archive: ") + L.Entry);
        EXPECT_TRUE(Z.ProcessedFiles().empty());
        EXPECT_TRUE(IsLink(LinkPath));
      } else {
        EXPECT_EQ(Message, "");
        EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{Target});
        if (Mode == VerifyOnly) {
          EXPECT_TRUE(IsLink(LinkPath)) << "verify changes nothing";
        } else {
          // The link itself was replaced by the expanded file.
          EXPECT_TRUE(IsRegularFile(Target));
          EXPECT_EQ(ReadFileBytes(Target), Bytes("from the archive"));
          EXPECT_FALSE(OwnerWritable(Target));
        }
      }
    }
  }
}

TEST(LinkSafety, AllowUnsafePathsFollowsPlantedLinksLiterally) {
  TLinkScene S;
  fs::create_symlink(S.Outside, S.Out + "/sub");
  fs::create_symlink(S.Victim, S.Out + "/x.txt");
  CraftArchive(S.Dir / "arc.lzh", {{"sub\\evil.txt", Bytes("evil")}, {"x.txt", Bytes("through")}});
  TZarnelInternals Z;
  S.Setup(Z, Normal);
  Z.SetAllowUnsafePaths(true);
  Z.Expand();
  EXPECT_EQ(ReadFileBytes(S.Outside + "/evil.txt"), Bytes("evil"));
  EXPECT_EQ(ReadFileBytes(S.Victim), Bytes("through"));
  EXPECT_TRUE(IsLink(S.Out + "/x.txt"));
}

TEST(LinkSafety, TargetPathThatIsALinkIsFollowed) {
  TLinkScene S;
  fs::create_directories(S.Dir / "real");
  fs::create_symlink(S.Dir / "real", S.Dir / "chosen");
  CraftArchive(S.Dir / "arc.lzh", {{"sub\\a.txt", Bytes("a")}});
  for (TRunMode Mode : {Normal, Safe}) {
    TZarnelInternals Z;
    S.Setup(Z, Mode);
    Z.SetTargetPath(S.Dir / "chosen");
    Z.Expand();
    EXPECT_EQ(ReadFileBytes(S.Dir / "real/sub/a.txt"), Bytes("a")) << ModeName(Mode);
  }
}

TEST(LinkSafety, OwnerMayMoveATargetBehindAFolderLinkButNotOntoAFileLink) {
  TLinkScene S;
  fs::create_symlink(S.Outside, S.Dir / "elsewhere");
  CraftArchive(S.Dir / "arc.lzh", {{"a.txt", Bytes("moved")}, {"b.txt", Bytes("moved too")}});
  TZarnelInternals Z;
  S.Setup(Z, Normal);
  // The owner's own choice of folder is taken as given; a link where the file
  // goes is still replaced rather than followed.
  fs::create_symlink(S.Victim, S.Outside + "/b-link.txt");
  Z.OnCheckFile = [&](const std::string& Name, std::string& Target, int32_t, TZarnelProcessMode) {
    Target = S.Dir / (Name == "a.txt" ? "elsewhere/a.txt" : "elsewhere/b-link.txt");
  };
  Z.Expand();
  EXPECT_EQ(ReadFileBytes(S.Outside + "/a.txt"), Bytes("moved"));
  EXPECT_TRUE(IsRegularFile(S.Outside + "/b-link.txt"));
  EXPECT_EQ(ReadFileBytes(S.Victim), Bytes("precious"));
}

// ---------------------------------------------------------------------------
// Links swapped in while the expansion runs.

TEST(LinkSafety, FolderLinkPlantedFromCheckFileIsRefused) {
  for (TRunMode Mode : {Normal, Safe, VerifyOnly}) {
    SCOPED_TRACE(ModeName(Mode));
    TLinkScene S;
    CraftArchive(S.Dir / "arc.lzh", {{"sub\\evil.txt", Bytes("evil")}});
    const auto Before = S.OutsideFiles();
    TZarnelInternals Z;
    S.Setup(Z, Mode);
    Z.OnCheckFile = [&](const std::string&, std::string&, int32_t, TZarnelProcessMode) {
      fs::create_symlink(S.Outside, S.Out + "/sub");
    };
    EXPECT_EQ(MessageOf([&] { TLinkScene::Run(Z, Mode); }), "Unsafe path in archive: sub\\evil.txt");
    EXPECT_EQ(S.OutsideFiles(), Before);
  }
}

TEST(LinkSafety, FolderSwappedForALinkDuringAnEntryRedirectsNothing) {
  for (TRunMode Mode : {Normal, Safe, VerifyOnly}) {
    SCOPED_TRACE(ModeName(Mode));
    TLinkScene S;
    const std::vector<uint8_t> Data = RandomBytes(200000, 7);
    CraftArchive(S.Dir / "arc.lzh", {{"sub\\a.txt", Data, "-lh0-", -1, -1, 0, 0x21}, {"sub\\b.txt", Bytes("second")}});
    const auto Before = S.OutsideFiles();
    TZarnelInternals Z;
    S.Setup(Z, Mode);
    bool Swapped = false;
    // Called when the entry's data starts, after its folder and output file were opened.
    Z.OnShowProgress = [&](int32_t&) {
      if (Swapped) return;
      Swapped = true;
      fs::rename(S.Out + "/sub", S.Out + "/moved");
      fs::create_symlink(S.Outside, S.Out + "/sub");
    };
    const std::string Message = MessageOf([&] { TLinkScene::Run(Z, Mode); });
    EXPECT_TRUE(Swapped);
    // The first entry finished in the folder it began in; the second meets the link.
    EXPECT_EQ(Message, "Unsafe path in archive: sub\\b.txt");
    EXPECT_EQ(Z.ProcessedFiles(), std::vector<std::string>{S.Out + "/sub/a.txt"});
    EXPECT_EQ(S.OutsideFiles(), Before);
    if (Mode == VerifyOnly) {
      EXPECT_TRUE(fs::is_empty(S.Out + "/moved"));
    } else {
      EXPECT_EQ(PathsBelow(S.Out + "/moved"), std::vector<std::string>{"a.txt"});
      EXPECT_EQ(ReadFileBytes(S.Out + "/moved/a.txt"), Data);
      EXPECT_FALSE(OwnerWritable(S.Out + "/moved/a.txt"));
      EXPECT_EQ(FileAge(S.Out + "/moved/a.txt"), 0x3C210000);
    }
  }
}

TEST(LinkSafety, FileSwappedForALinkDuringAnEntryIsReplacedNotFollowed) {
  for (TRunMode Mode : {Normal, Safe}) {
    SCOPED_TRACE(ModeName(Mode));
    TLinkScene S;
    CraftArchive(S.Dir / "arc.lzh", {{"x.txt", RandomBytes(100000, 3), "-lh0-", -1, -1, 0, 0x21}});
    WriteFileText(S.Out + "/x.txt", "old");
    TZarnelInternals Z;
    S.Setup(Z, Mode);
    bool Swapped = false;
    Z.OnShowProgress = [&](int32_t&) {
      if (Swapped) return;
      Swapped = true;
      fs::remove(S.Out + "/x.txt");
      fs::create_symlink(S.Victim, S.Out + "/x.txt");
    };
    Z.Expand();
    EXPECT_EQ(ReadFileBytes(S.Victim), Bytes("precious"));
    EXPECT_TRUE(OwnerWritable(S.Victim));
    if (Mode == Safe) {
      // The rename put the checked file in the link's place.
      EXPECT_TRUE(IsRegularFile(S.Out + "/x.txt"));
      EXPECT_EQ(ReadFileBytes(S.Out + "/x.txt"), RandomBytes(100000, 3));
    }
  }
}

// ---------------------------------------------------------------------------
// Deep and over-long folder paths.

// A level-1 entry "f.txt" whose folders come from folder extensions, each
// holding Folders (0xFF-separated, ending with 0xFF).
std::vector<uint8_t> FolderExtensionArchive(const std::vector<std::string>& Folders, const std::string& Data) {
  TRawHeader H;
  H.Level = 1;
  H.Name = "f.txt";
  H.PackedSize = static_cast<uint32_t>(Data.size());
  H.OriginalSize = static_cast<uint32_t>(Data.size());
  uint16_t Crc = 0;
  for (unsigned char C : Data) Crc = Crc16Update(Crc, C);
  H.Crc = Crc;
  for (const std::string& F : Folders) H.Extensions.push_back({0x02, std::vector<uint8_t>(F.begin(), F.end()), {}});
  return Concat({RawHeaderBytes(H), std::vector<uint8_t>(Data.begin(), Data.end()), {0}});
}

// Count folders of the name Part, each followed by the LHA folder separator.
std::string FolderChain(const std::string& Part, size_t Count) {
  std::string Out;
  Out.reserve(Count * (Part.size() + 1));
  for (size_t I = 0; I < Count; ++I) Out += Part + "\xFF";
  return Out;
}

// Runs Action in a child process on a thread with a stack of StackBytes; the
// child's exit status (0 when Action returned true), or -1 when it died.
int RunOnSmallStack(size_t StackBytes, const std::function<bool()>& Action) {
  const pid_t Child = ::fork();
  if (Child == 0) {
    pthread_attr_t Attr;
    pthread_attr_init(&Attr);
    pthread_attr_setstacksize(&Attr, StackBytes);
    pthread_t Thread;
    bool Ok = false;
    struct TCall {
      const std::function<bool()>* Action;
      bool* Ok;
    } Call{&Action, &Ok};
    auto Body = [](void* P) -> void* {
      auto* C = static_cast<TCall*>(P);
      try {
        *C->Ok = (*C->Action)();
      } catch (...) {
        *C->Ok = false;
      }
      return nullptr;
    };
    if (pthread_create(&Thread, &Attr, Body, &Call) != 0) ::_exit(3);
    pthread_join(Thread, nullptr);
    ::_exit(Ok ? 0 : 1);
  }
  int Status = 0;
  if (Child < 0 || ::waitpid(Child, &Status, 0) != Child) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

// So many folders that one stack frame per folder cannot fit a 128 KiB stack,
// yet the whole target stays below the system's path limit.
constexpr size_t DeepFolders = 1900;
constexpr size_t SmallStack = 128 * 1024;

TEST(DeepPaths, ExpandAndVerifyMakeADeepFolderPathWithoutRecursion) {
  TempDir Dir;
  WriteFileBytes(Dir / "deep.lzh", FolderExtensionArchive({FolderChain("d", DeepFolders)}, "deep data"));
  std::string Expected = Dir / "out";
  for (size_t I = 0; I < DeepFolders; ++I) Expected += "/d";
  Expected += "/f.txt";
  ASSERT_LT(Expected.size(), size_t{4096});
  for (TRunMode Mode : {VerifyOnly, Safe, Normal}) {
    SCOPED_TRACE(ModeName(Mode));
    const int Status = RunOnSmallStack(SmallStack, [&] {
      TZarnelInternals Z;
      Z.SetArchiveName(Dir / "deep.lzh");
      Z.SetTargetPath(Dir / "out");
      Z.SetMakeDirectories(true);
      Z.SetExceptionOnFileError(true);
      Z.SetSafeMode(Mode == Safe);
      TLinkScene::Run(Z, Mode);
      return Z.ProcessedFiles() == std::vector<std::string>{Expected};
    });
    EXPECT_EQ(Status, 0);
    if (Mode == VerifyOnly) {
      EXPECT_TRUE(fs::is_directory(fs::path(Expected).parent_path()));
      EXPECT_FALSE(fs::exists(Expected));
    } else {
      EXPECT_EQ(ReadFileBytes(Expected), Bytes("deep data"));
    }
  }
}

TEST(DeepPaths, CreatePathDirectoriesMakesADeepPathOnASmallStack) {
  TempDir Dir;
  std::string Path = Dir.Path();
  for (size_t I = 0; I < DeepFolders; ++I) Path += "/d";
  const int Status = RunOnSmallStack(SmallStack, [&] {
    TZarnelInternals Z;
    Z.CreatePathDirectories(Path + "/");
    return DirectoryExists(Path);
  });
  EXPECT_EQ(Status, 0);
  EXPECT_TRUE(DirectoryExists(Path));
}

TEST(DeepPaths, TargetsTheSystemCannotNameAreRefusedBeforeAnythingIsMade) {
  struct TCase {
    const char* Case;
    std::vector<std::string> Folders;
    std::string Shown;  // the start of the name the message shows
  };
  const std::vector<TCase> Cases = {
      // What made the old walk take gigabytes: eight folder extensions of 64 KiB.
      {"eight 64 KiB folder extensions", std::vector<std::string>(8, FolderChain("a", 65532 / 2)), "a\\a\\a\\"},
      {"path just over the limit", {FolderChain("dd", 1400)}, "dd\\dd\\"},
      {"one folder name over the name limit", {std::string(256, 'n') + "\xFF"}, std::string(200, 'n')},
  };
  for (const TCase& C : Cases) {
    for (TRunMode Mode : {Normal, Safe, VerifyOnly}) {
      SCOPED_TRACE(std::string(C.Case) + ", " + ModeName(Mode));
      TempDir Dir;
      fs::create_directories(Dir / "out");
      WriteFileBytes(Dir / "long.lzh", FolderExtensionArchive(C.Folders, "x"));
      const int Status = RunOnSmallStack(SmallStack, [&] {
        TZarnelInternals Z;
        Z.SetArchiveName(Dir / "long.lzh");
        Z.SetTargetPath(Dir / "out");
        Z.SetMakeDirectories(true);
        Z.SetSafeMode(Mode == Safe);
        try {
          TLinkScene::Run(Z, Mode);
        } catch (const EZarnelUnsafePath& E) {
          const std::string Message = E.what();
          const std::string Prefix = "Path too long in archive: " + C.Shown;
          return Message.compare(0, Prefix.size(), Prefix) == 0 && Message.size() < 400;
        }
        return false;
      });
      EXPECT_EQ(Status, 0);
      EXPECT_TRUE(fs::is_empty(Dir / "out"));
    }
  }
}

// ---------------------------------------------------------------------------
// Sizes near the end of the 64-bit range.

TEST(HugeSizes, PackedSizeNearTwoToThe63IsRefusedOrSkippedWithoutOverflow) {
  // A level-1 entry whose size extension raises both sizes to (nearly) the largest value.
  TRawHeader H;
  H.Level = 1;
  H.Name = "huge.bin";
  H.PackedField = 0xFFFFFFFF;  // with the high parts: both sizes saturate at 2^63 - 1
  H.OriginalSize = 0xFFFFFFFF;
  H.Extensions.push_back({0x3F, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}});
  TempDir Dir;
  WriteFileBytes(Dir / "huge.lzh", Concat({RawHeaderBytes(H), Bytes("data"), {0}}));
  for (TRunMode Mode : {Normal, Safe, VerifyOnly}) {
    for (bool CheckSpace : {true, false}) {
      SCOPED_TRACE(std::string(ModeName(Mode)) + (CheckSpace ? ", space checked" : ""));
      TZarnelInternals Z;
      Z.SetArchiveName(Dir / "huge.lzh");
      Z.SetTargetPath(Dir / "out");
      Z.SetMakeDirectories(true);
      Z.SetSafeMode(Mode == Safe);
      Z.SetCheckSpaceBeforeExpand(CheckSpace);
      Z.FilesToProcess() = {"nothing.*"};  // the walk skips the entry's data
      EXPECT_NO_THROW(TLinkScene::Run(Z, Mode));
      Z.FilesToProcess().clear();
      const std::string Message = MessageOf([&] { TLinkScene::Run(Z, Mode); });
      if (CheckSpace) EXPECT_EQ(Message, "Not enough disk space to expand " + Dir / "out/huge.bin");
      else EXPECT_EQ(Message, "Bad CRC during expansion -- data may be invalid");  // the data ends early
      EXPECT_TRUE(Z.ProcessedFiles().empty());
    }
  }
}

}  // namespace
}  // namespace zarnel::test
