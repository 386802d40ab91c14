// The delete operation on real archives: which entries go, the events and
// confirmations around each, the rebuilt archive, and what a failure leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using namespace test::builder;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;
using test::WriteFileText;
using ByteVector = std::vector<uint8_t>;
using Names = std::vector<std::string>;

// Positions in this list matter: Without() takes them as indexes, and the events are expected to
// report them as the entry's place in the archive. The names are mixed on purpose. Index 2 has a
// folder part, so "*.txt" must pass over it, and index 4 is in lower case, so matching has to
// ignore case.
const std::vector<TTestEntry> Entries = {
    {"A.TXT", "alpha"},
    {"B.DOC", "bravo"},
    {"DOCS\\C.TXT", "charlie, under a folder", 1},
    {"D.TXT", "delta"},
    {"e.txt", "echo in lower case", 1},
};
// The date both events must hand over. The entries above set none of their own, so this has to
// agree with the stamp the archive builder writes.
const int32_t EntryDateTime = 0x5A216000;

// Builds the expected archive from scratch out of the entries whose indexes are not listed.
// Without({0, 3, 4}) packs B.DOC and DOCS\C.TXT, and Without({}) gives the full archive. Comparing
// bytes with it also proves that Delete copies the kept entries unchanged and in their old order.
ByteVector Without(std::initializer_list<size_t> Removed) {
  std::vector<TTestEntry> Kept;
  for (size_t I = 0; I < Entries.size(); ++I) {
    if (std::find(Removed.begin(), Removed.end(), I) == Removed.end()) Kept.push_back(Entries[I]);
  }
  return ArchiveBytes(Kept);
}

// Each test gets its own folder with a fresh arc.lzh and one component pointed at it. The handlers
// log into Asked and Events and take scripted replies from Answers and CheckAnswers, so a test
// fills the queues, calls Delete() and compares the logs. The logs are not cleared between calls
// within a test.
class DeleteTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteArchive(Archive, Entries);
    Z.SetArchiveName(Archive);
    Z.OnConfirm = [this](const std::string& Text, const std::string&) {
      Asked.push_back(Text);
      // An empty queue means yes, so a test has to queue answers only where it wants something
      // else.
      if (Answers.empty()) return TMessageAnswer::mrYes;
      TMessageAnswer A = Answers.front();
      Answers.pop_front();
      return A;
    };
  }

  // Records both events; OnCheckFile answers from CheckAnswers (unchanged when
  // it runs out).
  void RecordEvents() {
    // NewName arrives equal to Original and carries the handler's decision back: another name
    // changes what is reported, an empty one keeps the entry, and "*" ends the selection.
    Z.OnCheckFile = [this](const std::string& Original, std::string& NewName, int32_t DateTime,
                           TZarnelProcessMode Mode) {
      EXPECT_EQ(NewName, Original);
      EXPECT_EQ(DateTime, EntryDateTime);
      EXPECT_EQ(Mode, cmLHADelete);
      Events.push_back("check " + Original + " @" + std::to_string(Z.FileInformationIndex()));
      if (!CheckAnswers.empty()) {
        NewName = CheckAnswers.front();
        CheckAnswers.pop_front();
      }
    };
    // Both names are equal here even after a rename, because the name chosen in OnCheckFile is
    // then passed as Original too: A.TXT answered with RENAMED is logged as "after RENAMED @0".
    Z.OnAfterProcessed = [this](const std::string& Original, const std::string& NewName, int32_t DateTime,
                                TZarnelProcessMode Mode) {
      EXPECT_EQ(NewName, Original);
      EXPECT_EQ(DateTime, EntryDateTime);
      EXPECT_EQ(Mode, cmLHADelete);
      Events.push_back("after " + Original + " @" + std::to_string(Z.FileInformationIndex()));
    };
  }

  void Delete(const Names& List) {
    Z.SetFilesToProcess(List);
    Z.Delete();
  }

  // Tmp has to stay ahead of the two paths, which are initialised from it in declaration order.
  TempDir Tmp;
  const std::string Archive = Tmp / "arc.lzh";
  // The name Delete first tries for the archive it is building: the archive's own name with its
  // extension replaced. Tests check it for leftovers or occupy it beforehand.
  const std::string Temp = Tmp / "arc.$$$";
  TZarnel Z;
  Names Asked;
  std::deque<TMessageAnswer> Answers;
  std::deque<std::string> CheckAnswers;
  Names Events;
};

TEST_F(DeleteTest, EmptyListTouchesNothing) {
  // An old date makes a rewrite visible, since a newly written file would carry the present time.
  // The inode catches replacement by another file with the same content.
  ASSERT_TRUE(FileSetDate(Archive, 0x4A210000));  // 2017-01-01
  const ino_t Inode = InodeOf(Archive);
  const int32_t Age = FileAge(Archive);
  RecordEvents();
  Delete({});
  EXPECT_EQ(InodeOf(Archive), Inode);
  EXPECT_EQ(FileAge(Archive), Age);
  EXPECT_EQ(ReadFileBytes(Archive), ArchiveBytes(Entries));
  EXPECT_FALSE(PathExists(Temp));
  EXPECT_TRUE(Events.empty());

  // With nothing to delete the archive is not even opened, so a missing one raises no error.
  Z.SetArchiveName(Tmp / "missing.lzh");
  EXPECT_NO_THROW(Delete({}));
}

TEST_F(DeleteTest, ANameTheArchiveDoesNotHoldStillRewritesIt) {
  const ino_t Inode = InodeOf(Archive);
  RecordEvents();
  Delete({"MISSING.TXT"});
  // The bytes are the same but the inode differs: the archive was rebuilt and swapped in although
  // no entry matched.
  EXPECT_NE(InodeOf(Archive), Inode);
  EXPECT_EQ(ReadFileBytes(Archive), ArchiveBytes(Entries));
  EXPECT_TRUE(Z.ProcessedFiles().empty());
  EXPECT_TRUE(Events.empty());
  EXPECT_FALSE(PathExists(Temp));
}

TEST_F(DeleteTest, PatternRemovesEntriesWithoutFolderPartOneByOne) {
  RecordEvents();
  Delete({"*.txt"});
  EXPECT_EQ(ReadFileBytes(Archive), Without({0, 3, 4}));
  // The index after @ is the place in the old archive and does not shift as entries go: D.TXT is
  // still 3 after A.TXT was removed.
  EXPECT_EQ(Events, (Names{"check A.TXT @0", "after A.TXT @0", "check D.TXT @3", "after D.TXT @3", "check e.txt @4",
                           "after e.txt @4"}));
  EXPECT_EQ(Z.ProcessedFiles(), (Names{"A.TXT", "D.TXT", "e.txt"}));
  // The list keeps the pattern as given and is not replaced by the names it matched.
  EXPECT_EQ(Z.FilesToProcess(), Names{"*.txt"});
  EXPECT_EQ(Z.FileInformationIndex(), 4);
  EXPECT_FALSE(Z.IsTovrinArchive());
  EXPECT_FALSE(PathExists(Temp));
}

TEST_F(DeleteTest, SelectsByFolderAndExactNames) {
  // A pattern without a folder matches entries without one, so "*.*" leaves DOCS\C.TXT in place
  // and "c.txt" finds nothing.
  struct TCase {
    Names List;
    ByteVector Expected;
  };
  const TCase Cases[] = {
      {{"docs\\*.*"}, Without({2})},         {{"docs/c.txt"}, Without({2})},  // '/' typed for '\'
      {{"b.doc", "E.TXT"}, Without({1, 4})}, {{"?.txt"}, Without({0, 3, 4})},
      {{"*.*"}, Without({0, 1, 3, 4})},      {{"c.txt"}, Without({})},
  };
  for (const TCase& C : Cases) {
    // The case before has changed the archive, so it is written anew.
    WriteArchive(Archive, Entries);
    Delete(C.List);
    EXPECT_EQ(ReadFileBytes(Archive), C.Expected) << C.List[0];
  }
}

TEST_F(DeleteTest, EveryEntryOfADuplicatedNameGoes) {
  WriteArchive(Archive, {{"README.TXT", "one"}, {"KEEP.DOC", "kept"}, {"README.TXT", "two"}});
  Delete({"readme.txt"});
  EXPECT_EQ(ReadFileBytes(Archive), ArchiveBytes({{"KEEP.DOC", "kept"}}));
  EXPECT_EQ(Z.ProcessedFiles(), (Names{"README.TXT", "README.TXT"}));
}

TEST_F(DeleteTest, OnCheckFileRenamesSkipsOrStops) {
  RecordEvents();
  Z.SetConfirm(true);
  // A.TXT reported as RENAMED, D.TXT kept without a question, e.txt removed.
  CheckAnswers = {"RENAMED", "", "e.txt"};
  Delete({"*.txt"});
  EXPECT_EQ(ReadFileBytes(Archive), Without({0, 4}));
  EXPECT_EQ(Asked, (Names{"Delete RENAMED from the archive?", "Delete e.txt from the archive?"}));
  EXPECT_EQ(Events,
            (Names{"check A.TXT @0", "after RENAMED @0", "check D.TXT @3", "check e.txt @4", "after e.txt @4"}));
  EXPECT_EQ(Z.ProcessedFiles(), (Names{"RENAMED", "e.txt"}));
}

TEST_F(DeleteTest, StopFromOnCheckFileCopiesThisAndEveryLaterEntryAsTheyAre) {
  RecordEvents();
  CheckAnswers = {"A.TXT", "*"};
  Delete({"*.txt"});
  // The rest of the old archive, its end marker included, then the new end marker.
  ByteVector Expected = Without({0});
  // On a stop the remainder is copied in one piece with its closing zero byte, and the rebuilt
  // archive then gets its own. Reading ends at the first, so the listing below is unaffected.
  Expected.push_back(0);
  EXPECT_EQ(ReadFileBytes(Archive), Expected);
  EXPECT_EQ(EntryNames(Archive), (Names{"B.DOC", "DOCS\\C.TXT", "D.TXT", "e.txt"}));
  EXPECT_EQ(Events, (Names{"check A.TXT @0", "after A.TXT @0", "check D.TXT @3"}));
  EXPECT_EQ(Z.ProcessedFiles(), Names{"A.TXT"});
}

TEST_F(DeleteTest, ConfirmYesCancelYesRemovesOnlyTheFirst) {
  Z.SetConfirm(true);
  // Cancel ends the selection, so e.txt is never asked about and the third answer stays unused.
  Answers = {TMessageAnswer::mrYes, TMessageAnswer::mrCancel, TMessageAnswer::mrYes};
  Delete({"*.txt"});
  EXPECT_EQ(Asked, (Names{"Delete A.TXT from the archive?", "Delete D.TXT from the archive?"}));
  EXPECT_EQ(EntryNames(Archive), (Names{"B.DOC", "DOCS\\C.TXT", "D.TXT", "e.txt"}));
  EXPECT_EQ(Z.ProcessedFiles(), Names{"A.TXT"});
}

TEST_F(DeleteTest, ConfirmNoForEveryEntryKeepsThemButRewritesTheFile) {
  Z.SetConfirm(true);
  Answers = {TMessageAnswer::mrNo, TMessageAnswer::mrNo, TMessageAnswer::mrNo};
  RecordEvents();
  const ino_t Inode = InodeOf(Archive);
  Delete({"*.txt"});
  EXPECT_EQ(Asked.size(), 3u);
  EXPECT_EQ(ReadFileBytes(Archive), ArchiveBytes(Entries));
  EXPECT_NE(InodeOf(Archive), Inode);
  EXPECT_TRUE(Z.ProcessedFiles().empty());
  // OnCheckFile runs before the question; a no then suppresses the after event.
  EXPECT_EQ(Events, (Names{"check A.TXT @0", "check D.TXT @3", "check e.txt @4"}));
}

TEST_F(DeleteTest, TovrinArchivesAreNeverChanged) {
  const ByteVector Tovrin = TovrinBytes("A.TXT", "tovrin data");
  WriteFileBytes(Archive, Tovrin);
  try {
    Delete({"A.TXT"});
    // Without this the test would pass if Delete raised nothing at all.
    ADD_FAILURE() << "a Tovrin archive was changed";
  } catch (const EZarnelInvalidHeader& E) {
    EXPECT_STREQ(E.what(), "Cannot alter Tovrin archives!");
  }
  EXPECT_EQ(ReadFileBytes(Archive), Tovrin);
  EXPECT_FALSE(PathExists(Temp));
}

TEST_F(DeleteTest, DeletingFromASelfExtractorLeavesAPlainArchiveUnderTheSameName) {
  const std::string Exe = Tmp / "SFX.EXE";
  // The archive starts behind 200 bytes of program stub. The expected result has no stub, so the
  // file keeps its .EXE name but holds a plain archive.
  ByteVector Content = StubBytes(200);
  const ByteVector Plain = ArchiveBytes(Entries);
  Content.insert(Content.end(), Plain.begin(), Plain.end());
  WriteFileBytes(Exe, Content);
  Z.SetArchiveName(Exe);
  Delete({"B.DOC"});
  EXPECT_EQ(ReadFileBytes(Exe), Without({1}));
  EXPECT_FALSE(PathExists(Tmp / "SFX.$$$"));
}

// A file of the temporary name is not this run's: it is left as it is, and the
// new archive is built under another name beside it.
TEST_F(DeleteTest, ALeftoverTemporaryArchiveChangesNothingAndIsLeftAlone) {
  Delete({"B.DOC"});
  const ByteVector Clean = ReadFileBytes(Archive);

  WriteArchive(Archive, Entries);
  // The leftover is a readable archive with a B.DOC of its own, so reading from it or appending to
  // it would show in the result.
  WriteArchive(Temp, {{"STALE.TXT", "from a run that failed"}, {"B.DOC", "stale"}});
  const ByteVector Leftover = ReadFileBytes(Temp);
  Delete({"B.DOC"});
  EXPECT_EQ(ReadFileBytes(Archive), Clean);
  EXPECT_EQ(ReadFileBytes(Temp), Leftover);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Tmp.Path()), std::filesystem::directory_iterator()),
            2);  // arc.lzh and the leftover
}

TEST_F(DeleteTest, AFailedDeleteLeavesTheArchiveByteIdenticalAndNoTemporaryFile) {
  ByteVector Damaged = ArchiveBytes(Entries);
  // The third header begins where the first two entries end. Damage there lets A.TXT and B.DOC be
  // processed first, so the failure comes with the rebuild under way.
  const size_t Third = EntryBytes(Entries[0]).size() + EntryBytes(Entries[1]).size();
  Damaged[Third + 1] ^= 0x10;  // the third header's checksum
  for (bool Leftover : {false, true}) {
    WriteFileBytes(Archive, Damaged);
    if (Leftover) WriteFileText(Temp, "left over");
    EXPECT_THROW(Delete({"*.*"}), EZarnelBadChecksum);
    EXPECT_EQ(ReadFileBytes(Archive), Damaged);
    // Nothing of this run's is left; a leftover of another stays as it was.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Tmp.Path()), std::filesystem::directory_iterator()),
              Leftover ? 2 : 1);
    if (Leftover) {
      EXPECT_EQ(ReadFileBytes(Temp), test::Bytes("left over"));
    }
    // Clears the leftover for the end of the loop; when there is none, remove() just returns
    // false.
    std::filesystem::remove(Temp);
    // The names reported before the failure stay reported.
    EXPECT_EQ(Z.ProcessedFiles(), (Names{"A.TXT", "B.DOC"}));
  }
}

TEST_F(DeleteTest, AMissingArchiveRaisesOpenError) {
  Z.SetArchiveName(Tmp / "missing.lzh");
  WriteFileText(Tmp / "missing.$$$", "left over");
  EXPECT_THROW(Delete({"A.TXT"}), EFOpenError);
  EXPECT_FALSE(PathExists(Tmp / "missing.lzh"));
  EXPECT_EQ(ReadFileBytes(Tmp / "missing.$$$"), test::Bytes("left over"));  // not this run's
}

TEST_F(DeleteTest, AnExceptionFromAHandlerLeavesTheArchive) {
  // The after event fires before the old archive is replaced, so a throwing handler leaves it
  // intact. The exception reaches the caller with its own type.
  Z.OnAfterProcessed = [](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
    throw std::runtime_error("handler failed");
  };
  EXPECT_THROW(Delete({"D.TXT"}), std::runtime_error);
  EXPECT_EQ(ReadFileBytes(Archive), ArchiveBytes(Entries));
  EXPECT_FALSE(PathExists(Temp));
}

TEST_F(DeleteTest, AReadOnlyArchiveIsNotReplacedAndNothingIsLeftBehind) {
  ::chmod(Archive.c_str(), 0444);
  try {
    Delete({"A.TXT"});
    ADD_FAILURE() << "a read-only archive was replaced";
  } catch (const EZarnelCouldNotRenameFile& E) {
    // On POSIX a rename depends on the folder's permissions, not the file's, so the refusal has to
    // come from the component honouring the read-only mode.
    EXPECT_EQ(std::string(E.what()), "Could not replace " + Archive + " with " + Temp + ". Permission denied");
  }
  EXPECT_EQ(ReadFileBytes(Archive), ArchiveBytes(Entries));
  EXPECT_FALSE(PathExists(Temp));
}

TEST_F(DeleteTest, AnArchiveNamedLikeItsTemporaryFileIsNotLost) {
  // Here the derived temporary name is the archive's own, so building under it would overwrite the
  // source while it is being read.
  const std::string Odd = Tmp / "odd.$$$";
  WriteArchive(Odd, Entries);
  Z.SetArchiveName(Odd);
  Delete({"A.TXT"});
  EXPECT_EQ(ReadFileBytes(Odd), Without({0}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Tmp.Path()), std::filesystem::directory_iterator()),
            2);  // arc.lzh and odd.$$$
}

// The rebuilt archive of a real peer's archive (level 1, OS "U", with Unix
// extensions that are dropped) is read back by lhasa with the same contents.
TEST_F(DeleteTest, PeerToolReadsTheRebuiltArchiveOfAPeerArchive) {
  if (!test::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const std::string Copy = Tmp / "multiple.lzh";
  std::filesystem::copy_file(test::FixturePath("regression/multiple.lzh"), Copy);
  // copy_file takes the permissions along, and a read-only copy would be refused as in the test
  // above.
  std::filesystem::permissions(Copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  Z.SetArchiveName(Copy);
  Delete({"file2-?.txt"});
  EXPECT_EQ(EntryNames(Copy), (Names{"file1.txt", "file3.txt", "file4.txt"}));

  std::string Listing;
  ASSERT_EQ(test::RunCommand("lhasa t " + test::ShellQuote(Copy), &Listing, true), 0) << Listing;
  const std::string Before = Tmp / "before";
  const std::string After = Tmp / "after";
  std::filesystem::create_directories(Before);
  std::filesystem::create_directories(After);
  // The untouched fixture and the rebuilt copy are both unpacked by lhasa, so the comparison does
  // not rely on the component's own reader.
  ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(Before) + " && lhasa xq " +
                             test::ShellQuote(test::FixturePath("regression/multiple.lzh"))),
            0);
  ASSERT_EQ(test::RunCommand("cd " + test::ShellQuote(After) + " && lhasa xq " + test::ShellQuote(Copy)), 0);
  for (const char* Name : {"file1.txt", "file3.txt", "file4.txt"}) {
    EXPECT_EQ(ReadFileBytes(After + "/" + Name), ReadFileBytes(Before + "/" + Name)) << Name;
  }
  EXPECT_FALSE(PathExists(After + "/file2-1.txt"));
  EXPECT_FALSE(PathExists(After + "/file2-2.txt"));
}

TEST_F(DeleteTest, AbortRequestedIsNeitherClearedNorConsulted) {
  // The flag is set before the call, and Delete neither stops because of it nor resets it.
  Z.AbortRequested = true;
  Delete({"A.TXT"});
  EXPECT_EQ(ReadFileBytes(Archive), Without({0}));
  EXPECT_TRUE(Z.AbortRequested.load());
}

}  // namespace
}  // namespace zarnel
