// Archive rewriting on the real file system: appending over the end marker and
// cutting back, creating output files and their folders, copying entries while
// leaving some out, replacing a file by a finished temporary one, and where the
// temporary archive may be built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using namespace test::builder;
using test::Bytes;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using test::WriteFileText;
using ByteVector = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// The tests pick these by index. The third has a folder in its stored name, which keeps it out of
// reach of the pattern "*.txt" in the delete test below.
const std::vector<TTestEntry> ThreeEntries = {
    {"A.TXT", "first entry"},
    {"B.DOC", "second"},
    {"DOCS\\C.TXT", "third, stored under a folder"},
};

// Returns a std::string so that EXPECT_EQ compares the text and not two char pointers.
std::string MessageOf(const std::exception& E) {
  return E.what();
}

// GoogleTest builds a new fixture for each test, so settings made on Z in one test do not reach
// the next.
class RewriteTest : public ::testing::Test {
protected:
  // Declared before Z and therefore destroyed after it, so the folder outlasts the object working
  // in it.
  TempDir Tmp;
  TZarnelInternals Z;
};

// ---------------------------------------------------------------------------
// Appending and cutting back.

TEST_F(RewriteTest, AppendStartsOverAFinalEndMarkerOnly) {
  // The two differ by the marker, one zero byte, which is why the first case below starts at the
  // size less one and the second at the full size.
  const ByteVector WithMarker = ArchiveBytes(ThreeEntries);
  const ByteVector WithoutMarker = ArchiveBytes(ThreeEntries, false);
  struct TCase {
    const char* Why;
    ByteVector Content;
    // Where the old entries end. It is expected both as the reported length and as the position of
    // the stream.
    int64_t StartLength;
  };
  const TCase Cases[] = {
      {"end marker", WithMarker, static_cast<int64_t>(WithMarker.size()) - 1},
      {"no end marker", WithoutMarker, static_cast<int64_t>(WithoutMarker.size())},
      {"empty file", {}, 0},
      {"only the end marker", {0}, 0},
      {"end marker and zero padding", {0, 0, 0, 0}, 0},
  };
  for (const TCase& C : Cases) {
    const std::string Path = Tmp / "append.lzh";
    WriteFileBytes(Path, C.Content);
    // No case expects -1, so a call that leaves the variable unset is noticed.
    int64_t StartLength = -1;
    {
      // The block closes the stream before the file is read back.
      auto Out = Z.OpenArchiveForAppend(Path, StartLength);
      EXPECT_EQ(StartLength, C.StartLength) << C.Why;
      EXPECT_EQ(Out->Position(), C.StartLength) << C.Why;
      Out->Write("XY", 2);
    }
    // Old bytes up to the start, then the two new ones and nothing more. With four zeros the start
    // is 0 and the file must be just "XY"; overwriting without cutting would leave two of the
    // zeros behind.
    ByteVector Expected(C.Content.begin(), C.Content.begin() + C.StartLength);
    Expected.push_back('X');
    Expected.push_back('Y');
    EXPECT_EQ(ReadFileBytes(Path), Expected) << C.Why;
  }
}

TEST_F(RewriteTest, AppendedEntriesFollowTheOldOnes) {
  const std::string Path = Tmp / "a.lzh";
  WriteArchive(Path, ThreeEntries);
  int64_t StartLength = 0;
  {
    auto Out = Z.OpenArchiveForAppend(Path, StartLength);
    const ByteVector Entry = EntryBytes({"NEW.TXT", "appended"});
    Out->Write(Entry.data(), static_cast<int64_t>(Entry.size()));
    // Appending starts on top of the old end marker, so the writer has to put a new one behind its
    // last entry.
    WriteEndMarker(*Out);
  }
  EXPECT_EQ(EntryNames(Path), (Names{"A.TXT", "B.DOC", "DOCS\\C.TXT", "NEW.TXT"}));
}

TEST_F(RewriteTest, AFailedAppendIsCutBackToTheOldLengthLessTheMarker) {
  const std::string Path = Tmp / "a.lzh";
  WriteArchive(Path, ThreeEntries);
  const ByteVector Old = ReadFileBytes(Path);
  int64_t StartLength = 0;
  {
    auto Out = Z.OpenArchiveForAppend(Path, StartLength);
    const ByteVector Entry = EntryBytes({"NEW.TXT", "half written"});
    // Leaves out the last three bytes, as a write that fails inside the data of the entry would.
    Out->Write(Entry.data(), static_cast<int64_t>(Entry.size()) - 3);
  }
  // StartLength comes from OpenArchiveForAppend and has to be kept until the append has succeeded,
  // since it is the length to go back to.
  Z.TruncateArchive(Path, StartLength);
  // The marker was given up when the append began and is not restored, so the file is one byte
  // shorter than before. The listing below shows that the end of the file serves as the end of the
  // entries.
  EXPECT_EQ(ReadFileBytes(Path), ByteVector(Old.begin(), Old.end() - 1));
  EXPECT_EQ(EntryNames(Path), (Names{"A.TXT", "B.DOC", "DOCS\\C.TXT"}));
}

TEST_F(RewriteTest, AppendRefusesMissingReadOnlyAndTovrinArchives) {
  int64_t StartLength = 0;
  EXPECT_THROW(Z.OpenArchiveForAppend(Tmp / "missing.lzh", StartLength), EFOpenError);

  const std::string ReadOnly = Tmp / "ro.lzh";
  WriteArchive(ReadOnly, ThreeEntries);
  ::chmod(ReadOnly.c_str(), 0444);
  EXPECT_THROW(Z.OpenArchiveForAppend(ReadOnly, StartLength), EFOpenError);

  const std::string Tovrin = Tmp / "t.lzh";
  // This local hides the helper Bytes() for the rest of the test.
  const ByteVector Bytes = TovrinBytes("A.TXT", "tovrin data");
  WriteFileBytes(Tovrin, Bytes);
  try {
    Z.OpenArchiveForAppend(Tovrin, StartLength);
    ADD_FAILURE() << "a Tovrin archive was opened for appending";
  } catch (const EZarnelInvalidHeader& E) {
    EXPECT_EQ(MessageOf(E), "Cannot alter Tovrin archives!");
  }
  // The refusal has to come before the file is cut or written to.
  EXPECT_EQ(ReadFileBytes(Tovrin), Bytes);
}

TEST_F(RewriteTest, TruncateReportsFilesItCannotCutAsInOutError) {
  EXPECT_THROW(Z.TruncateArchive(Tmp / "missing.lzh", 0), EInOutError);
  const std::string ReadOnly = Tmp / "ro.lzh";
  WriteArchive(ReadOnly, ThreeEntries);
  ::chmod(ReadOnly.c_str(), 0444);
  // A length of 1 would destroy nearly everything, so the comparison below shows clearly whether
  // the cut was made.
  EXPECT_THROW(Z.TruncateArchive(ReadOnly, 1), EInOutError);
  EXPECT_EQ(ReadFileBytes(ReadOnly), ArchiveBytes(ThreeEntries));
}

// ---------------------------------------------------------------------------
// Creating files and folders.

TEST_F(RewriteTest, CreatePathDirectoriesMakesEveryMissingFolder) {
  // The last part is made as a folder even without a closing slash, so a caller must not pass the
  // path of a file here.
  Z.CreatePathDirectories(Tmp / "a/b/c");
  EXPECT_TRUE(DirectoryExists(Tmp / "a/b/c"));
  Z.CreatePathDirectories(Tmp / "x/y/");
  EXPECT_TRUE(DirectoryExists(Tmp / "x/y"));
  Z.CreatePathDirectories(Tmp / "a/b/c/d");  // below folders that exist
  EXPECT_TRUE(DirectoryExists(Tmp / "a/b/c/d"));
  Z.CreatePathDirectories(Tmp / "p//");
  EXPECT_TRUE(DirectoryExists(Tmp / "p"));

  const auto Old = std::filesystem::current_path();
  // The working directory belongs to the whole process. It is set back before the check, which
  // uses the full path, and before the temporary folder is removed.
  std::filesystem::current_path(Tmp.Path());
  Z.CreatePathDirectories("r/s/");  // relative, single-letter folders
  std::filesystem::current_path(Old);
  EXPECT_TRUE(DirectoryExists(Tmp / "r/s"));
}

TEST_F(RewriteTest, CreatePathDirectoriesLeavesEmptyRootAndExistingPathsAlone) {
  // None of these leaves a folder to create: no name at all, the root, and a folder that exists,
  // with and without its closing slash.
  for (const std::string& Path : {std::string(), std::string("/"), Tmp.Path(), Tmp.Path() + "/"}) {
    EXPECT_NO_THROW(Z.CreatePathDirectories(Path)) << Path;
  }
  EXPECT_TRUE(std::filesystem::is_empty(Tmp.Path()));
  // A path through a file cannot be made; that is not reported here.
  WriteFileText(Tmp / "file", "x");
  // The call gives no sign of failure, so a caller learns of it only by looking for the folder or
  // when opening a file in it fails.
  EXPECT_NO_THROW(Z.CreatePathDirectories(Tmp / "file/sub/"));
  EXPECT_FALSE(DirectoryExists(Tmp / "file/sub"));
}

// An existing file is emptied, not refused, so whoever calls this must already know that the old
// content may go.
TEST_F(RewriteTest, CreateArchiveFileEmptiesAnOldFileAndMakesFoldersOnlyWhenAsked) {
  const std::string Old = Tmp / "old.$$$";
  WriteFileText(Old, "left over from an earlier run");
  {
    auto Out = Z.CreateArchiveFile(Old);
    EXPECT_EQ(Out->Size(), 0);
    EXPECT_EQ(Out->Position(), 0);
  }
  EXPECT_TRUE(ReadFileBytes(Old).empty());

  const std::string Deep = Tmp / "new/sub/a.lzh";
  // By default a missing folder is an error, and the failed call must not leave part of the path
  // behind.
  EXPECT_THROW(Z.CreateArchiveFile(Deep), EFCreateError);
  EXPECT_FALSE(DirectoryExists(Tmp / "new"));
  Z.SetMakeDirectories(true);
  // The returned stream is dropped at once, which closes the new file; only its existence matters
  // here.
  Z.CreateArchiveFile(Deep);
  EXPECT_TRUE(FileExists(Deep));
}

// ---------------------------------------------------------------------------
// Copying entries.

TEST_F(RewriteTest, CopyEntriesInDeleteModeLeavesOutMatchingEntriesAndKeepsTheRestByteForByte) {
  const std::string Source = Tmp / "src.lzh";
  const std::string Target = Tmp / "src.$$$";
  WriteArchive(Source, ThreeEntries);
  // The copy has to set this flag from its own source; a stale value would make an ordinary
  // archive look like one that cannot be altered.
  Z.SetIsTovrinArchive(true);  // what an earlier listing may have left
  // Patterns ignore case and are held against the stored name with its folder: "*.txt" takes out
  // A.TXT but not DOCS\C.TXT.
  Z.CopyEntries(Target, Source, TZarnelInternals::TCopyMode::Delete, {"*.txt"});
  EXPECT_EQ(ReadFileBytes(Target), ArchiveBytes({ThreeEntries[1], ThreeEntries[2]}));
  EXPECT_EQ(Z.FileInformationIndex(), 2);
  EXPECT_FALSE(Z.IsTovrinArchive());
  // In delete mode the list names the entries left out, not those copied.
  EXPECT_EQ(Z.ProcessedFiles(), Names{"A.TXT"});
}

TEST_F(RewriteTest, CopyEntriesInCompressModeAppendsTheOldEntriesNotReplaced) {
  const std::string Source = Tmp / "src.lzh";
  const std::string Target = Tmp / "src.$$$";
  WriteArchive(Source, {{"A.TXT", "old a"}, {"A.TXT.BAK", "old backup"}, {"B.DOC", "old b"}, {"C", "old c"}});
  // The new entries, as the compress operation leaves them before copying.
  WriteArchive(Target, {{"a.txt", "new a"}, {"c", "new c"}});
  // Here the list holds names, not patterns. "a.txt" drops A.TXT whatever the case but spares
  // A.TXT.BAK, and "*.doc" drops nothing, so B.DOC is kept. The old entries go behind the new ones
  // already in the target, replacing its end marker.
  Z.CopyEntries(Target, Source, TZarnelInternals::TCopyMode::Compress, {"a.txt", "c", "*.doc"});
  EXPECT_EQ(ReadFileBytes(Target),
            ArchiveBytes({{"a.txt", "new a"}, {"c", "new c"}, {"A.TXT.BAK", "old backup"}, {"B.DOC", "old b"}}));
  // Replaced entries are not reported, in contrast to the entries left out in delete mode.
  EXPECT_TRUE(Z.ProcessedFiles().empty());

  // Without a file of the target's name the output is made.
  const std::string Fresh = Tmp / "fresh.$$$";
  Z.CopyEntries(Fresh, Source, TZarnelInternals::TCopyMode::Compress, {"B.DOC"});
  EXPECT_EQ(EntryNames(Fresh), (Names{"A.TXT", "A.TXT.BAK", "C"}));
}

TEST_F(RewriteTest, CopyEntriesFromASourceOf22BytesOrLessWritesOnlyTheEndMarker) {
  // One byte of name and one of data make the smallest useful entry. Cut to 22 bytes it no longer
  // holds a whole header, yet the copy must treat it as an empty archive and not as damage.
  ByteVector Almost = ArchiveBytes({{"A", "x"}}, false);  // 26 bytes, cut to 22
  Almost.resize(22);
  const ByteVector Sources[] = {{}, {0}, Almost};
  for (const TZarnelInternals::TCopyMode Mode :
       {TZarnelInternals::TCopyMode::Delete, TZarnelInternals::TCopyMode::Compress}) {
    for (const ByteVector& Content : Sources) {
      const std::string Source = Tmp / "short.lzh";
      const std::string Target = Tmp / "short.$$$";
      WriteFileBytes(Source, Content);
      // Compress mode continues a target that exists, so the output of the previous round is
      // removed first. Removing a file that is not there is no error.
      std::filesystem::remove(Target);
      Z.CopyEntries(Target, Source, Mode, {"*.*"});
      // The end marker is written even when no entry was, so the result is an empty archive and
      // not an empty file.
      EXPECT_EQ(ReadFileBytes(Target), ByteVector{0}) << Content.size() << " bytes";
    }
  }
}

// Delete mode starts the target anew, while compress mode adds to what it finds; mixing up the
// modes would carry STALE.TXT into the archive.
TEST_F(RewriteTest, CopyEntriesInDeleteModeIgnoresALeftoverTarget) {
  const std::string Source = Tmp / "src.lzh";
  const std::string Target = Tmp / "src.$$$";
  WriteArchive(Source, ThreeEntries);
  WriteArchive(Target, {{"STALE.TXT", "from a run that failed"}});
  Z.CopyEntries(Target, Source, TZarnelInternals::TCopyMode::Delete, {"B.DOC"});
  EXPECT_EQ(ReadFileBytes(Target), ArchiveBytes({ThreeEntries[0], ThreeEntries[2]}));
}

// A level-1 header with an extension the reader skips (0x41) in front of the
// attribute extension.
ByteVector Level1WithUnknownExtension(const std::string& Name, const std::string& Data) {
  test::TRawHeader H;
  // Both sizes are the length of the data because the data follows the header as it is, without
  // coding.
  H.PackedSize = static_cast<uint32_t>(Data.size());
  H.OriginalSize = static_cast<uint32_t>(Data.size());
  H.Level = 1;
  H.Name = Name;
  H.Crc = test::Crc16Of(Data);
  // The attribute bytes are 0x21, 0x00 with the low byte first, the value 0x21 that the copied
  // entry is expected to have. Placing it second shows that the reader gets past the extension it
  // skips.
  H.Extensions = {{0x41, {0xEF, 0xBE, 0xAD, 0xDE}, {}}, {0x40, {0x21, 0x00}, {}}};
  return test::Concat({test::RawHeaderBytes(H), Bytes(Data)});
}

TEST_F(RewriteTest, CopiedHeadersAreWrittenAfreshWithoutUnknownExtensions) {
  const std::string Source = Tmp / "src.lzh";
  const std::string Target = Tmp / "src.$$$";
  ByteVector Content = Level1WithUnknownExtension("A.TXT", "hello");
  // The end marker, which the raw header helper does not add.
  Content.push_back(0);
  WriteFileBytes(Source, Content);
  // No entry has this name, so everything is copied and only the rewriting of the header shows.
  Z.CopyEntries(Target, Source, TZarnelInternals::TCopyMode::Delete, {"nothing"});
  TTestEntry Expected{"A.TXT", "hello", 1, 0x21};
  EXPECT_EQ(ReadFileBytes(Target), ArchiveBytes({Expected}));
  // A copied entry can be shorter than its source, so offsets taken from the old archive do not
  // hold in the new one.
  EXPECT_LT(ReadFileBytes(Target).size(), Content.size());
}

// The data is carried over without being decoded: the second entry holds text that is no lh6 code
// and must still come out unchanged.
TEST_F(RewriteTest, CopyKeepsEntriesOfUnknownMethodsUntouched) {
  const std::string Source = Tmp / "src.lzh";
  const std::string Target = Tmp / "src.$$$";
  TTestEntry Folder{"SUBDIR", ""};
  // The method that marks a folder, an entry that has a header but no data.
  Folder.MethodId = {'-', 'l', 'h', 'd', '-'};
  TTestEntry Lh6{"X.BIN", "\x01\x02\x03 not really lh6 data"};
  Lh6.MethodId = {'-', 'l', 'h', '6', '-'};
  // Gives the source entries of level 0 and level 1 together, so each has to keep its own level.
  Lh6.Level = 1;
  WriteArchive(Source, {Folder, Lh6, {"GO.TXT", "goes"}});
  Z.CopyEntries(Target, Source, TZarnelInternals::TCopyMode::Delete, {"GO.TXT"});
  EXPECT_EQ(ReadFileBytes(Target), ArchiveBytes({Folder, Lh6}));
}

// The target begins directly with the first entry. A caller that wants to keep the program in
// front has to write it separately.
TEST_F(RewriteTest, CopyLeavesASelfExtractorStubBehind) {
  const std::string Source = Tmp / "sfx.exe";
  const std::string Target = Tmp / "sfx.$$$";
  ByteVector Content = StubBytes(300);
  const ByteVector Archive = ArchiveBytes(ThreeEntries);
  Content.insert(Content.end(), Archive.begin(), Archive.end());
  WriteFileBytes(Source, Content);
  Z.CopyEntries(Target, Source, TZarnelInternals::TCopyMode::Delete, {"nothing"});
  EXPECT_EQ(ReadFileBytes(Target), Archive);
}

TEST_F(RewriteTest, CopyRefusesTovrinMissingAndDamagedSources) {
  const std::string Target = Tmp / "out.$$$";
  const std::string Tovrin = Tmp / "t.lzh";
  WriteFileBytes(Tovrin, TovrinBytes("A.TXT", "tovrin data"));
  try {
    Z.CopyEntries(Target, Tovrin, TZarnelInternals::TCopyMode::Delete, {"A.TXT"});
    ADD_FAILURE() << "a Tovrin archive was copied";
  } catch (const EZarnelInvalidHeader& E) {
    EXPECT_EQ(MessageOf(E), "Cannot alter Tovrin archives!");
  }
  // The source is judged before the target is created, so a refused copy leaves no file to clear
  // away. The missing source below follows the same rule.
  EXPECT_FALSE(test::builder::PathExists(Target));

  EXPECT_THROW(Z.CopyEntries(Target, Tmp / "missing.lzh", TZarnelInternals::TCopyMode::Delete, {"A.TXT"}), EFOpenError);
  EXPECT_FALSE(test::builder::PathExists(Target));

  const std::string Damaged = Tmp / "bad.lzh";
  ByteVector Bad = ArchiveBytes(ThreeEntries);
  // The size of the first entry is the offset of the second header, and the checksum is the second
  // byte of that header. Flipping one bit is enough to make it disagree.
  Bad[EntryBytes(ThreeEntries[0]).size() + 1] ^= 1;  // checksum of the second header
  WriteFileBytes(Damaged, Bad);
  // The first entry reads well, so the error comes while the copy is under way. The caller must
  // not put the target in place of the source after such an exception.
  EXPECT_THROW(Z.CopyEntries(Target, Damaged, TZarnelInternals::TCopyMode::Delete, {"A.TXT"}), EZarnelBadChecksum);
}

TEST_F(RewriteTest, CopyRefusesDataCutShortInsteadOfWritingAShortEntry) {
  const std::string Source = Tmp / "cut.lzh";
  ByteVector Content = ArchiveBytes(ThreeEntries, false);
  // There is no end marker, so the five bytes come off the data of the last entry, 23 of 28
  // remaining. All headers are still whole, and only copying the data can discover the loss.
  Content.resize(Content.size() - 5);
  WriteFileBytes(Source, Content);
  EXPECT_THROW(Z.CopyEntries(Tmp / "cut.$$$", Source, TZarnelInternals::TCopyMode::Delete, {"A.TXT"}), EReadError);
}

// ---------------------------------------------------------------------------
// Replacing a file.

TEST_F(RewriteTest, ReplaceFilePutsTheSourceInTheTargetsPlace) {
  const std::string Target = Tmp / "a.lzh";
  const std::string Source = Tmp / "a.$$$";
  WriteFileText(Target, "old");
  WriteFileText(Source, "new");
  // The source is moved, not copied: afterwards its name is gone and only the target is left.
  Z.ReplaceFile(Target, Source);
  EXPECT_EQ(ReadFileBytes(Target), Bytes("new"));
  EXPECT_FALSE(test::builder::PathExists(Source));

  WriteFileText(Source, "newer");
  std::filesystem::remove(Target);
  // A missing target is no error, so the same call also puts a first archive in place.
  Z.ReplaceFile(Target, Source);  // no target yet
  EXPECT_EQ(ReadFileBytes(Target), Bytes("newer"));
}

TEST_F(RewriteTest, ReplaceFileKeepsThePermissionsOfTheReplacedFile) {
  const std::string Target = Tmp / "private.lzh";
  const std::string Source = Tmp / "private.$$$";
  WriteFileText(Target, "old");
  WriteFileText(Source, "new");
  ::chmod(Target.c_str(), 0600);
  ::chmod(Source.c_str(), 0644);
  Z.ReplaceFile(Target, Source);
  struct stat St;
  ASSERT_EQ(::stat(Target.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFileBytes(Target), Bytes("new"));
}

TEST_F(RewriteTest, ReplaceFileMovesAcrossFileSystems) {
  TempDir Other;
  const std::string Shm = "/dev/shm";
  struct stat A, B;
  // A rename cannot cross file systems, so the test needs two of them, told apart by their device
  // numbers. Without that it would only repeat the plain rename.
  if (::stat(Shm.c_str(), &A) != 0 || ::stat(Tmp.Path().c_str(), &B) != 0 || A.st_dev == B.st_dev)
    GTEST_SKIP() << "no second file system";
  // The folder is shared by the whole machine, so the process number keeps runs at the same time
  // off each other's file.
  const std::string Source = Shm + "/zarnel-replace-" + std::to_string(::getpid()) + ".$$$";
  const std::string Target = Tmp / "a.lzh";
  WriteFileText(Source, "moved");
  WriteFileText(Target, "old");
  Z.ReplaceFile(Target, Source);
  EXPECT_EQ(ReadFileBytes(Target), Bytes("moved"));
  // After a move by copying, the source has to be removed as a separate step.
  EXPECT_FALSE(test::builder::PathExists(Source));
}

// A rename asks for write permission on the folder, not on the file it replaces, so it would go
// through here. The refusal needs a check of the target itself before anything is moved.
TEST_F(RewriteTest, ReplaceFileOntoAReadOnlyTargetLeavesBothFiles) {
  const std::string Target = Tmp / "a.lzh";
  const std::string Source = Tmp / "a.$$$";
  WriteFileText(Target, "old");
  WriteFileText(Source, "new");
  ::chmod(Target.c_str(), 0444);
  try {
    Z.ReplaceFile(Target, Source);
    ADD_FAILURE() << "a read-only file was replaced";
  } catch (const EZarnelCouldNotRenameFile& E) {
    // The message names target and source in that order and ends with the system's text for the
    // error.
    EXPECT_EQ(MessageOf(E), "Could not replace " + Target + " with " + Source + ". Permission denied");
  }
  EXPECT_EQ(ReadFileBytes(Target), Bytes("old"));
  EXPECT_EQ(ReadFileBytes(Source), Bytes("new"));
}

TEST_F(RewriteTest, ReplaceFileReportsAMissingSourceAndKeepsTheTarget) {
  const std::string Target = Tmp / "a.lzh";
  WriteFileText(Target, "old");
  try {
    Z.ReplaceFile(Target, Tmp / "missing.$$$");
    ADD_FAILURE() << "a missing file replaced the target";
  } catch (const EZarnelCouldNotRenameFile& E) {
    EXPECT_EQ(MessageOf(E),
              "Could not replace " + Target + " with " + (Tmp / "missing.$$$") + ". No such file or directory");
  }
  // The target must not be removed ahead of the move, or a missing source would cost the user the
  // old archive.
  EXPECT_EQ(ReadFileBytes(Target), Bytes("old"));
}

// ---------------------------------------------------------------------------
// Where the temporary archive goes.

TEST_F(RewriteTest, TempDirUsableOnlyForAnotherExistingWritableFolder) {
  const std::string Archives = Tmp / "archives";
  const std::string Temps = Tmp / "temps";
  const std::string ReadOnly = Tmp / "readonly";
  for (const std::string& D : {Archives, Temps, ReadOnly}) std::filesystem::create_directory(D);
  ::chmod(ReadOnly.c_str(), 0555);
  const std::string Archive = Archives + "/a.lzh";
  // The archive's own folder in other letters is taken for the same folder.
  std::string Shouted = Archives;
  // Starts behind the temporary folder's own path, so only "/archives" changes, to "/ARCHIVES".
  for (size_t I = Tmp.Path().size(); I < Shouted.size(); ++I) Shouted[I] = UpperAscii(Shouted[I]);

  struct TCase {
    const char* Why;
    std::string TempArchivePath;
    bool AllowDuplicates;
    bool Expected;
  };
  // Each refusal has its own reason, and the answer is a plain false, never an exception. With
  // duplicates allowed even a good folder is turned down, since new entries are then appended to
  // the archive itself.
  const TCase Cases[] = {
      {"another folder", Temps, false, true},
      {"another folder, trailing separator", Temps + "/", false, true},
      {"duplicates allowed", Temps, true, false},
      {"no temporary folder", "", false, false},
      {"the archive's own folder", Archives, false, false},
      {"the archive's own folder in other letters", Shouted, false, false},
      {"a folder that does not exist", Tmp / "missing", false, false},
      {"a read-only folder", ReadOnly, false, false},
      {"a file, not a folder", Archive, false, false},
  };
  // The archive has to exist as a file for the last case, which passes its path as the folder.
  test::WriteFileText(Archive, "");
  for (const TCase& C : Cases) {
    // Z is the same object in each round, so both settings are made anew and no case inherits them
    // from the one before.
    Z.SetTempArchivePath(C.TempArchivePath);
    Z.SetAllowDuplicates(C.AllowDuplicates);
    EXPECT_EQ(Z.TempDirUsable(Archive), C.Expected) << C.Why;
  }
}

}  // namespace
}  // namespace zarnel
