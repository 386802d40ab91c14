// Finishing an expanded entry where the file system refuses its date or its
// permissions (an append-only file refuses both, to root too): with
// ExtendedFormats on the entry fails with the reason, through OnEntryFailed
// when it is assigned; with it off the file stays as it is, as it always did.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"
#include "archive/ZarnelInternals.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// Sets or clears the append-only flag of a file; false when the file system
// or the process cannot.
bool SetAppendOnly(const std::string& Path, bool On) {
  const int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) return false;
  int Flags = 0;
  bool Ok = ::ioctl(Fd, FS_IOC_GETFLAGS, &Flags) == 0;
  if (Ok) {
    Flags = On ? (Flags | FS_APPEND_FL) : (Flags & ~FS_APPEND_FL);
    Ok = ::ioctl(Fd, FS_IOC_SETFLAGS, &Flags) == 0;
  }
  ::close(Fd);
  return Ok;
}

bool AppendOnlyWorksIn(const std::string& Dir) {
  const std::string Probe = Dir + "/probe";
  { TFileStream Touch(Probe, TFileMode::fmCreate); }
  const bool Works = SetAppendOnly(Probe, true) && SetAppendOnly(Probe, false);
  fs::remove(Probe);
  return Works;
}

struct TRun {
  std::vector<std::string> Failed;  // name: message
  std::vector<std::string> Processed;
};

// Expands two entries; the first one's file turns append-only when its data
// is written, before its date and permissions are set.
TRun ExpandWithFirstFileAppendOnly(const std::string& Dir, bool Extended, bool Safe, bool UnixMode) {
  fs::remove_all(Dir + "/out");
  TZarnelInternals Z;
  Z.SetArchiveName(Dir + (UnixMode ? "/unix.lzh" : "/dos.lzh"));
  Z.SetTargetPath(Dir + "/out");
  Z.SetMakeDirectories(true);
  Z.SetExtendedFormats(Extended);
  Z.SetSafeMode(Safe);
  TRun Run;
  bool Marked = false;
  Z.OnShowProgress = [&](int32_t& Percentage) {
    if (Percentage == 100 && !Marked) Marked = SetAppendOnly(Dir + "/out/a.txt", true);
  };
  Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) {
    Run.Failed.push_back(Name + ": " + E.Message());
  };
  Z.Expand();
  EXPECT_TRUE(Marked);
  SetAppendOnly(Dir + "/out/a.txt", false);
  Run.Processed = Z.ProcessedFiles();
  return Run;
}

TEST(FinishingFailure, RefusedDateOrPermissionsFailTheEntryWithExtendedFormats) {
  TempDir Dir;
  if (!AppendOnlyWorksIn(Dir.Path())) GTEST_SKIP() << "no append-only files here";
  CraftArchive(Dir / "dos.lzh", {{"a.txt", Bytes("first")}, {"b.txt", Bytes("second")}});
  // Entries that carry a Unix mode and time, as LHa for UNIX writes them.
  fs::create_directories(Dir / "src");
  for (const char* Name : {"a.txt", "b.txt"}) {
    TFileStream F(Dir / "src/" + Name, TFileMode::fmCreate);
    F.Write(Name, 5);
  }
  CompressFiles(Dir / "unix.lzh", {Dir / "src/a.txt", Dir / "src/b.txt"},
                [](TZarnel& Z) { Z.SetExtendedFormats(true); });
  ASSERT_EQ(EntryNames(Dir / "unix.lzh"), (std::vector<std::string>{"a.txt", "b.txt"}));
  const std::string A = Dir / "out/a.txt", B = Dir / "out/b.txt";
  for (const bool UnixMode : {false, true}) {
    for (const bool Safe : {false, true}) {
      SCOPED_TRACE(std::string(UnixMode ? "unix" : "dos") + (Safe ? " safe" : " normal"));
      const TRun Off = ExpandWithFirstFileAppendOnly(Dir.Path(), false, Safe, UnixMode);
      EXPECT_EQ(Off.Failed, std::vector<std::string>{});
      EXPECT_EQ(Off.Processed, (std::vector<std::string>{A, B}));
      const TRun On = ExpandWithFirstFileAppendOnly(Dir.Path(), true, Safe, UnixMode);
      EXPECT_EQ(On.Failed,
                std::vector<std::string>{"a.txt: Cannot set the date of file \"" + A + "\". " + std::strerror(EPERM)});
      EXPECT_EQ(On.Processed, std::vector<std::string>{B});
    }
  }
}

}  // namespace
}  // namespace zarnel::test
