// The platform layer on the real file system: streams, share modes, the DOS
// attribute and date-time mapping, deleting, renaming, listing, temporary names,
// free space, the formatting routine, the message-box service and name rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Format.h"
#include "platform/Paths.h"
#include "platform/Streams.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::TempDir;

namespace {

// Runs the streams, file services, formatter and name rules against fixtures that each disk test
// builds in a TempDir of its own, so the tests need no order among themselves. Fixtures are mostly
// written and read back through the plain helpers in zarnel::test, which keeps a stream defect
// from hiding in its own check. ModeOf asks the kernel for the permission bits, so the attribute
// tests can compare the DOS flags with what is really stored. Within a test the order matters:
// later expectations build on the stream position, attributes or locks that earlier steps left.
mode_t ModeOf(const std::string& Path) {
  struct stat St;
  EXPECT_EQ(::stat(Path.c_str(), &St), 0);
  return St.st_mode & 07777;
}

}  // namespace

TEST(FileStream, ReadAheadServesSmallReadsAndSeesLaterWrites) {
  TempDir Dir;
  std::string Name = Dir / "data.bin";
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::vector<uint8_t> Data = test::RandomBytes(100000, 1);
  test::WriteFileBytes(Name, Data);

  TFileStream S(Name, TFileMode::fmOpenReadWrite);
  EXPECT_EQ(S.Size(), 100000);
  uint8_t B[3];
  S.SetPosition(40000);
  ASSERT_EQ(S.Read(B, 3), 3);
  EXPECT_EQ(0, std::memcmp(B, &Data[40000], 3));
  // A write inside the buffered range must be visible to the next read.
  const uint8_t New[3] = {1, 2, 3};
  // The write starts one byte into the range just read: 40000 keeps its old byte, 40001 to 40003
  // become 1, 2, 3, and 40004 is old again. The five-byte read checks both edges.
  S.SetPosition(40001);
  S.Write(New, 3);
  S.SetPosition(40000);
  uint8_t Back[5];
  ASSERT_EQ(S.Read(Back, 5), 5);
  EXPECT_EQ(Back[0], Data[40000]);
  EXPECT_EQ(Back[1], 1);
  EXPECT_EQ(Back[3], 3);
  EXPECT_EQ(Back[4], Data[40004]);
  // A large read straight past the end delivers what there is.
  std::vector<uint8_t> Big(200000);
  S.SetPosition(0);
  // Asking for twice the file's size gives a short count, not an error, and leaves the position at
  // the end, so the next read returns 0.
  EXPECT_EQ(S.Read(Big.data(), 200000), 100000);
  EXPECT_EQ(S.Read(Big.data(), 10), 0);
  // Bytes buffered before the cut must not be served afterwards: with size 10 and position 5, only
  // 5 remain.
  S.SetSize(10);
  EXPECT_EQ(S.Size(), 10);
  S.SetPosition(5);
  EXPECT_EQ(S.Read(Big.data(), 100), 5);
}

TEST(FileStream, OpenFailuresRaiseTheToolkitErrorsWithNameAndReason) {
  TempDir Dir;
  try {
    TFileStream S(Dir / "missing.lzh", TFileMode::fmOpenRead);
    // Reached only if the constructor does not throw; FAIL then leaves the whole test, not just
    // the try block.
    FAIL();
  } catch (const EFOpenError& E) {
    EXPECT_EQ(E.Message(), "Cannot open file \"" + (Dir / "missing.lzh") + "\". No such file or directory");
  }
  // Creating a file does not create its parent folders, and the failure has the create error's
  // type, not the open error's.
  EXPECT_THROW(TFileStream(Dir / "no/such/folder/x", TFileMode::fmCreate), EFCreateError);
  // Linux lets a folder be opened for reading, so the stream has to refuse it by itself.
  EXPECT_THROW(TFileStream(Dir.Path(), TFileMode::fmOpenRead), EFOpenError);
}

TEST(FileStream, ReadOnlyFileCannotBeOpenedForWritingEvenByRoot) {
  TempDir Dir;
  std::string Name = Dir / "ro.txt";
  test::WriteFileText(Name, "keep");
  // Root passes the kernel's permission checks, so under root the refusals below cannot come from
  // a failing open call; the attribute itself has to be looked at.
  ASSERT_TRUE(FileSetAttr(Name, faReadOnly));
  EXPECT_THROW(TFileStream(Name, TFileMode::fmOpenReadWrite), EFOpenError);
  // A create normally empties the file, so the refusal must come before any truncation; the last
  // line checks that "keep" survived.
  EXPECT_THROW(TFileStream(Name, TFileMode::fmCreate), EFCreateError);
  EXPECT_NO_THROW(TFileStream(Name, TFileMode::fmOpenRead));
  EXPECT_EQ(test::ReadFileBytes(Name), test::Bytes("keep"));
}

// Two streams in one process can stand in for two programs because flock locks belong to the open
// file description, not to the process.
TEST(FileStream, ShareModesMapOntoFlock) {
  TempDir Dir;
  std::string Name = Dir / "a.lzh";
  test::WriteFileText(Name, "x");
  struct Case {
    TShareMode First, Second;
    bool SecondOpens;
  } Cases[] = {
      {TShareMode::fmShareExclusive, TShareMode::fmShareExclusive, false},
      {TShareMode::fmShareExclusive, TShareMode::fmShareDenyNone, true},
      {TShareMode::fmShareDenyWrite, TShareMode::fmShareDenyWrite, true},
      {TShareMode::fmShareDenyWrite, TShareMode::fmShareExclusive, false},
      {TShareMode::fmShareDenyNone, TShareMode::fmShareExclusive, true},
  };
  // First holds its lock for one pass and releases it at the end, so every case starts unlocked. A
  // conflict needs an exclusive side and a partner that also locks: fmShareDenyNone gets along
  // with fmShareExclusive in either order.
  for (const auto& C : Cases) {
    TFileStream First(Name, TFileMode::fmOpenRead, C.First);
    bool Opened = true;
    try {
      TFileStream Second(Name, TFileMode::fmOpenRead, C.Second);
    } catch (const EFOpenError&) {
      Opened = false;
    }
    EXPECT_EQ(Opened, C.SecondOpens) << static_cast<int>(C.First) << "/" << static_cast<int>(C.Second);
  }
  // A create that cannot have its lock leaves the file as it was.
  test::WriteFileText(Name, "content");
  {
    // Holder has to stay open during the attempt. The create must win its lock before it
    // truncates, or "content" would be gone although the constructor threw.
    TFileStream Holder(Name, TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
    EXPECT_THROW(TFileStream(Name, TFileMode::fmCreate), EFCreateError);
  }
  EXPECT_EQ(test::ReadFileBytes(Name), test::Bytes("content"));
}

TEST(MemoryStream, ReadsWritesSeeksAndGrows) {
  TMemoryStream M;
  M.Write("abc", 3);
  // Position 5 lies past the 3 bytes written. The next write fills offsets 3 and 4 with zeros and
  // puts "z" at 5, giving size 6.
  M.SetPosition(5);
  M.Write("z", 1);
  EXPECT_EQ(M.Size(), 6);
  EXPECT_EQ(M.Data()[3], 0);
  M.SetPosition(1);
  char B[10];
  // From position 1 of 6 there are 5 bytes left. Read reports the short count, while ReadBuffer
  // insists on the full count and throws.
  EXPECT_EQ(M.Read(B, 10), 5);
  EXPECT_THROW(M.ReadBuffer(B, 1), EReadError);
  EXPECT_EQ(M.Seek(-2, TSeekOrigin::soEnd), 4);
  // The seek left the position at 6 - 2 = 4; shrinking to 2 has to pull it back to the new end.
  M.SetSize(2);
  EXPECT_EQ(M.Position(), 2);
}

TEST(FileServices, AttributesFollowPermissionsNamesAndKinds) {
  TempDir Dir;
  std::string File = Dir / "plain.txt";
  std::string Hidden = Dir / ".profile";
  std::string Folder = Dir / "sub";
  test::WriteFileText(File, "1");
  test::WriteFileText(Hidden, "2");
  ASSERT_TRUE(CreateDir(Folder));
  EXPECT_EQ(FileGetAttr(File), faArchive);
  EXPECT_EQ(FileGetAttr(Hidden), faArchive | faHidden);
  EXPECT_EQ(FileGetAttr(Folder), faDirectory);
  EXPECT_EQ(FileGetAttr(Folder + "/"), faDirectory);
  // The value -1 has every bit set, so callers must compare with it before testing single flags.
  EXPECT_EQ(FileGetAttr(Dir / "missing"), -1);
  EXPECT_TRUE(FileExists(File));
  EXPECT_FALSE(FileExists(Folder));
  EXPECT_TRUE(DirectoryExists(Folder));

  ::chmod(File.c_str(), 0666);
  // Read-only removes all write bits (0666 to 0444), but clearing it gives back only the owner's
  // (0444 to 0644), so the round trip does not restore the first mode.
  ASSERT_TRUE(FileSetAttr(File, faReadOnly | faArchive));
  EXPECT_EQ(ModeOf(File), 0444u);
  EXPECT_EQ(FileGetAttr(File), faArchive | faReadOnly);
  ASSERT_TRUE(FileSetAttr(File, faArchive));
  EXPECT_EQ(ModeOf(File), 0644u);
  // faDirectory is not passed, yet it is reported afterwards: the kind comes from the disk and
  // only the permission follows the call.
  ASSERT_TRUE(FileSetAttr(Folder, faReadOnly));
  EXPECT_EQ(FileGetAttr(Folder), faDirectory | faReadOnly);
}

TEST(FileServices, DosDateTimeRoundTripsAndClamps) {
  struct tm Tm {};
  Tm.tm_year = 2021 - 1900;
  Tm.tm_mon = 6;
  Tm.tm_mday = 15;
  Tm.tm_hour = 13;
  Tm.tm_min = 45;
  Tm.tm_sec = 31;
  // A negative value makes mktime work out whether daylight saving time applies on that date.
  Tm.tm_isdst = -1;
  std::time_t T = std::mktime(&Tm);
  int32_t Dos = DateTimeToDos(T);
  uint32_t U = static_cast<uint32_t>(Dos);
  // Years count from 1980, so 2021 is stored as 41, above month 7 and day 15. The fields are local
  // time, matching what mktime was given.
  EXPECT_EQ(U >> 16, (41u << 9) | (7u << 5) | 15u);
  EXPECT_EQ(U & 0xFFFF, (13u << 11) | (45u << 5) | 15u);  // seconds halved, rounded down
  std::time_t Back;
  ASSERT_TRUE(DosToDateTime(Dos, Back));
  // Second 31 is stored as 15 and comes back as 30, one second early.
  EXPECT_EQ(Back, T - 1);

  // 1970 lies before the DOS range and is clamped to its first day, 1 January 1980: year 0, month
  // 1, day 1, midnight.
  EXPECT_EQ(static_cast<uint32_t>(DateTimeToDos(0)), ((0u << 9 | 1u << 5 | 1u) << 16));
  struct {
    uint32_t Value;
    bool Valid;
  } Cases[] = {
      {0, false},                                                    // month 0, day 0
      {((41u << 9) | (13u << 5) | 1u) << 16, false},                 // month 13
      {((41u << 9) | (2u << 5) | 30u) << 16, false},                 // 30 February
      {(((41u << 9) | (2u << 5) | 3u) << 16) | (24u << 11), false},  // hour 24
      {(((41u << 9) | (2u << 5) | 3u) << 16) | 30u, false},          // 60 seconds
      {((41u << 9) | (2u << 5) | 28u) << 16, true},
  };
  for (const auto& C : Cases) {
    std::time_t Ignored;
    EXPECT_EQ(DosToDateTime(static_cast<int32_t>(C.Value), Ignored), C.Valid) << std::hex << C.Value;
  }
}

TEST(FileServices, FileAgeAndSetDateAgree) {
  TempDir Dir;
  std::string File = Dir / "dated.txt";
  test::WriteFileText(File, "x");
  // Year 30 is 2010, so this is 4 March 2010, 05:06:14, with the seconds stored as 7.
  int32_t Dos = static_cast<int32_t>((((30u << 9) | (3u << 5) | 4u) << 16) | (5u << 11) | (6u << 5) | 7u);
  {
    // The block closes the stream before the age is read by name, so the test also shows that
    // closing leaves the new date alone.
    TFileStream S(File, TFileMode::fmOpenReadWrite);
    ASSERT_TRUE(FileSetDate(S, Dos));
  }
  EXPECT_EQ(FileAge(File), Dos);
  // Zero means month 0 and day 0, which is no date; the call must fail and keep the earlier stamp.
  EXPECT_FALSE(FileSetDate(File, 0));
  EXPECT_EQ(FileAge(File), Dos);
  EXPECT_EQ(FileAge(Dir.Path()), -1);
  EXPECT_EQ(FileAge(Dir / "missing"), -1);
}

TEST(FileServices, DeleteHonoursTheReadOnlyAttribute) {
  TempDir Dir;
  std::string File = Dir / "ro.txt";
  test::WriteFileText(File, "x");
  FileSetAttr(File, faReadOnly);
  // Unix asks for write permission on the folder, not on the file, so a bare unlink would succeed
  // here. The refusal has to come from the attribute.
  EXPECT_FALSE(DeleteFile(File));
  EXPECT_TRUE(FileExists(File));
  FileSetAttr(File, 0);
  EXPECT_TRUE(DeleteFile(File));
  EXPECT_FALSE(FileExists(File));
  EXPECT_FALSE(DeleteFile(File));
  EXPECT_FALSE(DeleteFile(Dir.Path()));
}

TEST(FileServices, RenameReplacesAtomicallyAndMovesAcrossFileSystems) {
  TempDir Dir;
  std::string From = Dir / "new.$$$";
  std::string To = Dir / "old.lzh";
  test::WriteFileText(From, "new");
  test::WriteFileText(To, "old");
  ASSERT_TRUE(RenameFile(From, To));
  EXPECT_EQ(test::ReadFileBytes(To), test::Bytes("new"));
  EXPECT_FALSE(FileExists(From));
  EXPECT_FALSE(RenameFile(Dir / "missing", To));

  // /dev/shm is a tmpfs on most machines; where it shares the file system with
  // the temporary folder the move is an ordinary rename.
  struct stat A, B;
  if (::stat("/dev/shm", &B) != 0 || ::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  ASSERT_EQ(::stat(Dir.Path().c_str(), &A), 0);
  // This file lies outside the TempDir, so the process id keeps parallel runs apart.
  std::string Other = "/dev/shm/zarnel-rename-" + std::to_string(getpid());
  test::WriteFileText(Other, "moved");
  // The system's rename refuses to cross file systems, so there the contents have to be copied and
  // the source removed.
  EXPECT_TRUE(RenameFile(Other, To));
  EXPECT_EQ(test::ReadFileBytes(To), test::Bytes("moved"));
  EXPECT_FALSE(FileExists(Other));
  ::unlink(Other.c_str());
  // The expectations above have already run; skipping here only records that no file system was
  // crossed.
  if (A.st_dev == B.st_dev) GTEST_SKIP() << "same file system";
}

TEST(FileServices, ListFolderIsSortedByByteOrder) {
  TempDir Dir;
  for (const char* N : {"b.txt", "B.txt", "a", ".hidden", "\xC3\xA9t\xC3\xA9"}) test::WriteFileText(Dir / N, "x");
  CreateDir(Dir / "sub");
  auto List = ListFolder(Dir.Path());
  std::vector<std::string> Names;
  for (auto& R : List) Names.push_back(R.Name);
  // Bytes compare as unsigned: "." (2E), "B" (42), "a" (61), then C3 last. A signed comparison
  // would put the accented name first.
  EXPECT_EQ(Names, (std::vector<std::string>{".hidden", "B.txt", "a", "b.txt", "sub", "\xC3\xA9t\xC3\xA9"}));
  EXPECT_EQ(List[0].Attr, faArchive | faHidden);
  EXPECT_EQ(List[4].Attr, faDirectory);
  // A missing folder gives the same empty list as an empty one, so callers who care must check for
  // it themselves.
  EXPECT_TRUE(ListFolder(Dir / "missing").empty());
}

TEST(FileServices, TempFileNamesAreNewFilesOrACreateError) {
  TempDir Dir;
  std::string A = MakeTempFileName(Dir.Path());
  std::string B = MakeTempFileName(Dir.Path() + "/");
  EXPECT_NE(A, B);
  // The name is reserved by creating an empty file, which the caller then has to remove or
  // replace.
  EXPECT_TRUE(FileExists(A));
  EXPECT_EQ(FileSize(A), 0);
  std::string File = FilePart(A);
  // Three letters "LHA", four varying characters and ".TMP" make 11.
  EXPECT_EQ(File.size(), 11u);
  EXPECT_EQ(File.substr(0, 3), "LHA");
  EXPECT_EQ(File.substr(7), ".TMP");
  EXPECT_EQ(FolderPart(A), Dir.Path() + "/");
  EXPECT_THROW(MakeTempFileName(Dir / "missing"), EFCreateError);
}

TEST(FileServices, FreeSpaceMeasuresTheNearestExistingFolder) {
  TempDir Dir;
  int64_t Here = DiskFreeSpace(Dir.Path());
  EXPECT_GT(Here, 0);
  // None of these folders exist, so the measure has to climb to the TempDir.
  EXPECT_GT(DiskFreeSpace(Dir / "not/yet/made/file.txt"), 0);
  EXPECT_GT(DiskFreeSpace("relative-missing/x"), 0);
}

TEST(FormatRoutine, TakesTextsInTurnAndRefusesOtherSpecifiers) {
  EXPECT_EQ(Format("Compress %s as %s?", {"a", "B"}), "Compress a as B?");
  // Surplus texts are ignored, whereas the loop below shows that a third %s with only two texts is
  // an error.
  EXPECT_EQ(Format("Verify archive integrity of %s?", {"x", "y"}), "Verify archive integrity of x?");
  EXPECT_EQ(Format("100%% sure", {}), "100% sure");
  EXPECT_EQ(Format("plain", {"a", "b"}), "plain");
  for (const char* Bad : {"%d", "%s %s %s", "trailing %", "%x %s"}) {
    EXPECT_THROW(Format(Bad, {"a", "b"}), EConvertError) << Bad;
  }
}

TEST(NameRules, SplitFolderFileBaseAndExtension) {
  struct {
    const char* Name;
    const char* Folder;
    const char* File;
    const char* Base;
    const char* Ext;
  } Cases[] = {
      {"read.me.txt", "", "read.me.txt", "read.me", ".txt"},
      {".profile", "", ".profile", "", ".profile"},
      {"name.", "", "name.", "name", "."},
      {"docs\\a.b\\readme", "docs\\a.b\\", "readme", "docs\\a.b\\readme", ""},
      {"/home/u/x.lzh", "/home/u/", "x.lzh", "/home/u/x", ".lzh"},
      {"c:file.txt", "c:", "file.txt", "c:file", ".txt"},
  };
  // In every row Folder + File and Base + Ext both give back Name. Only a dot in the file part
  // starts an extension, so "docs\a.b\readme" has none.
  for (const auto& C : Cases) {
    EXPECT_EQ(FolderPart(C.Name), C.Folder) << C.Name;
    EXPECT_EQ(FilePart(C.Name), C.File) << C.Name;
    EXPECT_EQ(BaseOf(C.Name), C.Base) << C.Name;
    EXPECT_EQ(ExtensionOf(C.Name), C.Ext) << C.Name;
  }
  EXPECT_EQ(ChangeExtension("/a/b.c/archive.lzh", ".$$$"), "/a/b.c/archive.$$$");
  EXPECT_EQ(ChangeExtension("/a/b.c/archive", ".$$$"), "/a/b.c/archive.$$$");
}

TEST(NameRules, SeparatorsCaseAndEscaping) {
  EXPECT_EQ(WithTrailingSeparator("/data"), "/data/");
  EXPECT_EQ(WithTrailingSeparator("/data/"), "/data/");
  EXPECT_EQ(WithTrailingSeparator("C:\\DATA\\"), "C:\\DATA\\");
  // An empty folder stays empty, because adding a separator would turn it into the root.
  EXPECT_EQ(WithTrailingSeparator(""), "");
  EXPECT_EQ(UpperCase("\xC3\xA9t\xC3\xA9.txt"), "\xC3\xA9T\xC3\xA9.TXT");  // UTF-8 bytes stay intact
  EXPECT_EQ(LowerCase("README.TXT"), "readme.txt");
  EXPECT_TRUE(SameText("Work\\A.TXT", "work\\a.txt"));
  // Only ASCII letters fold, so the two cases of an accented letter count as different.
  EXPECT_FALSE(SameText("\xC3\x89", "\xC3\xA9"));
  EXPECT_EQ(ToStoredSeparators("a/b/c.txt"), "a\\b\\c.txt");
  EXPECT_EQ(ToDiskSeparators("a\\b\\c.txt"), "a/b/c.txt");
  EXPECT_EQ(EscapeControlCharacters("ok\x1b[31mred\x7f\n"), "ok\\x1B[31mred\\x7F\\x0A");
}
