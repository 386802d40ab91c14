// The window never loses a user's file: an expansion replaces an existing file
// only by a complete, checked one and asks before it does; the abort button and
// a close during work stop the work at its next block and leave the archive as
// it was; entries get their folders, full paths are stored relative; disk files
// go to the desktop's Trash and a drop of entries on the trash can is asked
// about once.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStorageInfo>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "GuiSupport.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// Files of the folder other than the ones named (temporary files left behind).
std::vector<std::string> OtherFiles(const std::string& Folder, const std::vector<std::string>& Known) {
  std::vector<std::string> Others;
  // Only the folder's own level is read: a subfolder counts under its name and has to be in Known,
  // while its contents go unseen. Directory order is unspecified, so callers compare the result
  // with an empty list.
  for (const fs::directory_entry& E : fs::directory_iterator(Folder)) {
    const std::string Name = E.path().filename().string();
    if (std::find(Known.begin(), Known.end(), Name) == Known.end()) Others.push_back(Name);
  }
  return Others;
}

// Presses and lets go of the abort button, as input queued for the window.
void PostAbortClick(TForm1& Form) {
  QToolButton* Button = Form.AbortButton;
  const QPointF Centre = QRectF(Button->rect()).center();
  const QPointF Global = Button->mapToGlobal(Centre);
  // Posting instead of sending lets this be called from inside a progress report: the button sees
  // the click when the window next processes its events. The event queue takes ownership of both
  // events.
  QCoreApplication::postEvent(Button, new QMouseEvent(QEvent::MouseButtonPress, Centre, Global, Qt::LeftButton,
                                                      Qt::LeftButton, Qt::NoModifier));
  // For a release Qt expects the buttons still held after it, so the state is NoButton while the
  // button that caused it is the left one.
  QCoreApplication::postEvent(Button, new QMouseEvent(QEvent::MouseButtonRelease, Centre, Global, Qt::LeftButton,
                                                      Qt::NoButton, Qt::NoModifier));
}

// The progress reports of the operations that follow: what the window
// answered to each. Act runs before the window sees report number Index (from
// 0) and may queue input for it.
struct TProgressLog {
  // The size is also the number of the next report. Compressions report from the worker, so tests
  // read this after the worker has ended.
  std::vector<int32_t> Answers;
};
void WatchProgress(TForm1& Form, TProgressLog& Log, const std::function<void(size_t Index, int32_t)>& Act) {
  // The window's own handler is kept and called from the new one, so the window still decides each
  // answer. A second call wraps the first.
  const TZarnelShowProgressEvent Original = Form.Zarnel1->OnShowProgress;
  // Log is held by reference and must outlive every operation that reports through this handler;
  // Act and Original are copies.
  Form.Zarnel1->OnShowProgress = [&Log, Act, Original](int32_t& Percent) {
    Act(Log.Answers.size(), Percent);
    Original(Percent);
    // Original may overwrite Percent, so what is stored is the answer, not the report: a report of
    // 40 that the window cancels is stored as -1.
    Log.Answers.push_back(Percent);
  };
}

// Clicks the abort button during the first report past 0, report number ClickedAt.
void ClickAbortAtFirstBlock(TForm1& Form, TProgressLog& Log, size_t& ClickedAt) {
  WatchProgress(Form, Log, [&Form, &ClickedAt](size_t Index, int32_t Percent) {
    // Here 0 also means "not clicked yet". That works because a report of 0 percent comes first,
    // giving the first one past 0 a number of at least 1; the callers check this with ASSERT_GT.
    if (Percent > 0 && ClickedAt == 0) {
      ClickedAt = Index;
      PostAbortClick(Form);
    }
  });
}

// ----- Expanding over existing files ----------------------------------------

// A -lh5- archive of one file whose packed data is damaged in its middle.
void MakeDamagedArchive(const std::string& Archive, const std::string& Source) {
  MakeArchive(Archive, {Source}, {colh5, caLHA, "", false});
  TZarnel Z;
  Z.SetArchiveName(Archive);
  // The scan finds where the packed data lies, so the damage misses the headers and the entry can
  // still be listed and selected.
  Z.Scan();
  std::vector<uint8_t> Bytes = ReadFileBytes(Archive);
  const TZarnelFileInfo& Info = *Z.FileInformation()[0];
  // With 10000 packed bytes, offsets 5000 to 5063 of the data change. The xor with a nonzero value
  // alters each of these bytes, and 128 packed bytes or more keep the range inside the entry.
  for (int64_t I = 0; I < 64; ++I) Bytes[static_cast<size_t>(Info.DataPosition + Info.CompressedSize / 2 + I)] ^= 0x5A;
  WriteFileBytes(Archive, Bytes);
}

TEST_F(WindowTest, FailedExpansionsLeaveTheExistingFileAsItWas) {
  fs::create_directory(Path("src"));
  // The file on disk and the archived one have the same length but different seeds, so only the
  // contents tell whether the file was replaced.
  const std::string Good = Prose(48894, 11);
  WriteFileText(Path("src/notes.txt"), Prose(48894, 12));
  MakeArchive(Path("secret.lzh"), {Path("src/notes.txt")}, {colh5, caLHA, "right", false});
  MakeDamagedArchive(Path("damaged.lzh"), Path("src/notes.txt"));
  struct TCase {
    const char* Archive;
    const char* Keyword;
    const char* Error;
  };
  // The failures differ in kind: a wrong keyword, no keyword, and data that breaks while it is
  // being decoded or checked.
  const TCase Cases[] = {
      {"secret.lzh", "wrong", "Invalid password -- cannot decrypt file"},
      {"secret.lzh", "", "File is encrypted -- password required"},
      {"damaged.lzh", "", nullptr},  // the decoder's or the CRC's message
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Archive) + " keyword '" + C.Keyword + "'");
    // Each case starts from the intact file and an empty message record, so a failure in one case
    // cannot carry over into the next.
    WriteFileText(Path("notes.txt"), Good);
    Form->Messages.clear();
    UseArchive(C.Archive);
    Form->Edit1->setText(QString::fromLatin1(C.Keyword));
    SelectRows(Form->ListBox1, {0});
    // The drop is accepted although the expansion fails. The question about replacing notes.txt
    // gets the default Yes, so it is the failure that protects the file, not a refusal.
    ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
    ASSERT_EQ(Form->Errors().size(), 1u);
    // Damaged data may be noticed by either check, so for that case only the number of errors is
    // fixed.
    if (C.Error) {
      EXPECT_EQ(Form->Errors()[0], C.Error);
    }
    EXPECT_EQ(ReadText(Path("notes.txt")), Good);
    // A partly written temporary file left in the folder would show up here.
    EXPECT_EQ(OtherFiles(Dir.Path(), {"src", "notes.txt", "secret.lzh", "damaged.lzh"}), std::vector<std::string>());
  }
  // With the right keyword the file is replaced.
  Form->Edit1->setText(QStringLiteral("right"));
  UseArchive("secret.lzh");
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  // This shows that the same drop does replace the file when nothing fails, so the cases above did
  // not pass merely because nothing was written.
  EXPECT_EQ(ReadText(Path("notes.txt")), Prose(48894, 12));
}

TEST_F(WindowTest, ExpandingOverExistingFilesAsksReplaceSkipReplaceAllOrCancel) {
  fs::create_directory(Path("src"));
  for (const char* Name : {"a.txt", "b.txt", "c.txt"}) WriteFileText(Path("src/") + Name, std::string("new ") + Name);
  MakeArchive(Path("test.lzh"), {Path("src/a.txt"), Path("src/b.txt"), Path("src/c.txt")});
  // Brings ListBox1 up to date with the archive just made; the selections below pick its entries
  // by row.
  Form->showfiles();
  struct TCase {
    const char* Name;
    bool Confirmation;
    std::vector<QMessageBox::StandardButton> Answers;  // to the questions in turn
    size_t Questions;
    const char* A;
    const char* B;
    const char* C;
  };
  // The number of questions shows how far each answer reaches: YesToAll silences the two that
  // would follow, and Cancel at b.txt means c.txt is never asked about. With confirmation, three
  // files with two questions each make 6.
  const TCase Cases[] = {
      {"replace each", false, {QMessageBox::Yes}, 3, "new a.txt", "new b.txt", "new c.txt"},
      {"skip the second",
       false,
       {QMessageBox::Yes, QMessageBox::No, QMessageBox::Yes},
       3,
       "new a.txt",
       "old",
       "new c.txt"},
      {"replace all", false, {QMessageBox::YesToAll}, 1, "new a.txt", "new b.txt", "new c.txt"},
      {"cancel at the second", false, {QMessageBox::Yes, QMessageBox::Cancel}, 2, "new a.txt", "old", "old"},
      // Confirmation asks its own question after the window's.
      {"with confirmation", true, {QMessageBox::Yes}, 6, "new a.txt", "new b.txt", "new c.txt"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    for (const char* Name : {"a.txt", "b.txt", "c.txt"}) WriteFileText(Path(Name), "old");
    // A click toggles the box and its state lasts from case to case, so it is clicked only when it
    // differs from what the case needs.
    if (Form->ConfirmOperations->isChecked() != C.Confirmation) Form->ConfirmOperations->click();
    Form->Messages.clear();
    size_t Asked = 0;
    // The last answer repeats when the questions outnumber the answers: a single Yes answers
    // questions 0, 1 and 2 alike. The function refers to this round's Asked, so it is good for
    // this round only.
    Form->Answer = [&](const TShownMessage&) { return C.Answers[std::min(Asked++, C.Answers.size() - 1)]; };
    SelectRows(Form->ListBox1, {0, 1, 2});
    ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
    EXPECT_EQ(Form->Questions().size(), C.Questions);
    EXPECT_EQ(ReadText(Path("a.txt")), C.A);
    EXPECT_EQ(ReadText(Path("b.txt")), C.B);
    EXPECT_EQ(ReadText(Path("c.txt")), C.C);
    EXPECT_TRUE(Form->Errors().empty());
  }
  // Messages still holds the last case, the one with confirmation, where the window's own question
  // comes first. A copy is taken because Questions returns a temporary.
  const TShownMessage First = Form->Questions()[0];
  EXPECT_EQ(First.Caption, "File exists");
  EXPECT_EQ(First.Text, "A file named a.txt already exists. Replace it?");
  EXPECT_EQ(First.Buttons, TForm1::ReplaceButtons);
  EXPECT_EQ(TForm1::ReplaceButtonCaption(QMessageBox::Yes), "Replace");
  EXPECT_EQ(TForm1::ReplaceButtonCaption(QMessageBox::No), "Skip");
  EXPECT_EQ(TForm1::ReplaceButtonCaption(QMessageBox::YesToAll), "Replace all");
  EXPECT_EQ(TForm1::ReplaceButtonCaption(QMessageBox::Cancel), "Cancel");

  // A new file, and a test, ask nothing.
  Form->ConfirmOperations->click();
  fs::remove(Path("a.txt"));
  Form->Messages.clear();
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  // From here expansions only test the entries. The b.txt in the folder would otherwise raise the
  // question, and the check below covers both drops.
  Form->VerifyExpands->click();
  SelectRows(Form->ListBox1, {1});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  EXPECT_TRUE(Form->Messages.empty());
  EXPECT_EQ(ReadText(Path("a.txt")), "new a.txt");
}

TEST_F(WindowTest, ReplaceQuestionOffersReplaceSkipReplaceAllAndCancel) {
  fs::create_directory(Path("src"));
  WriteFileText(Path("src/a.txt"), "new");
  MakeArchive(Path("test.lzh"), {Path("src/a.txt")});
  Form->showfiles();
  WriteFileText(Path("a.txt"), "old");
  // The box as the user sees it: its buttons, then a click on "Skip".
  QStringList Captions;
  bool Clicked = false;
  // The real box runs its own event loop inside Drop, which does not return until the box is
  // closed. Only something driven by events, such as this timer, can press a button in it.
  QTimer Poll;
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Early ticks may find no box yet, and ticks after the click must not collect the captions a
    // second time.
    if (!Box || Clicked) return;
    for (QAbstractButton* Button : Box->buttons()) Captions << Button->text();
    for (QAbstractButton* Button : Box->buttons()) {
      if (Button->text() == "Skip") {
        Clicked = true;
        Button->click();
      }
    }
  });
  Poll.start(20);
  Form->RealBoxes = true;
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  Form->RealBoxes = false;
  EXPECT_TRUE(Clicked);
  // The order of the buttons depends on the platform's style, so only the set of captions is
  // compared.
  Captions.sort();
  EXPECT_EQ(Captions, QStringList({"Cancel", "Replace", "Replace all", "Skip"}));
  EXPECT_EQ(ReadText(Path("a.txt")), "old");
  // Real boxes are recorded too.
  EXPECT_EQ(Form->Questions().size(), 1u);
}

// ----- Stopping the work ------------------------------------------------------

TEST_F(WindowTest, AbortDuringALargeCompressionStopsAtTheNextBlockAndKeepsTheArchive) {
  MakeFile("small.txt", "already there");
  MakeArchive(Path("test.lzh"), {Path("small.txt")});
  // The whole archive is compared byte for byte later, so even a rewrite with equal entries would
  // be noticed.
  const std::vector<uint8_t> Before = ReadFileBytes(Path("test.lzh"));
  // Larger than what is packed ahead on other threads: coded block by block here.
  MakeFile("large.txt", Prose(6 << 20, 3));
  Form->showfiles();
  TProgressLog Log;
  size_t ClickedAt = 0;
  ClickAbortAtFirstBlock(*Form, Log, ClickedAt);
  SelectRows(Form->FL, {RowOf(Form->FL, "large.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  // The drop only starts the compression; the click is handled while this wait runs the event
  // loop.
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }, 30000));

  ASSERT_GT(ClickedAt, 0u);
  // The report during which the click arrived was answered with -1, and was the last.
  EXPECT_EQ(Log.Answers.size(), ClickedAt + 1);
  EXPECT_EQ(Log.Answers.back(), -1);
  EXPECT_EQ(ReadFileBytes(Path("test.lzh")), Before);
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"small.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_EQ(Form->Status->text(), "Operation cancelled");
  EXPECT_EQ(OtherFiles(Dir.Path(), {"small.txt", "large.txt", "test.lzh"}), std::vector<std::string>());
  // Dragging from the file list is possible again after a cancelled operation.
  EXPECT_TRUE(Form->DragModeOn(Form->FL));
}

TEST_F(WindowTest, AbortDuringALargeExpansionStopsAtTheNextBlockAndKeepsTheExistingFile) {
  fs::create_directory(Path("src"));
  WriteFileText(Path("src/large.txt"), Prose(6 << 20, 4));
  WriteFileText(Path("src/after.txt"), "after");
  MakeArchive(Path("test.lzh"), {Path("src/large.txt"), Path("src/after.txt")}, {colh5, caLHA, "", false});
  Form->showfiles();
  WriteFileText(Path("large.txt"), "the user's own file");
  TProgressLog Log;
  size_t ClickedAt = 0;
  ClickAbortAtFirstBlock(*Form, Log, ClickedAt);
  // Dragging the group stands for all entries, with large.txt first. Expansions are finished when
  // Drop returns, so no wait follows.
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  ASSERT_GT(ClickedAt, 0u);
  // With the click in report 1 there are exactly two answers, numbers 0 and 1; a third would mean
  // that work went on after the cancel.
  EXPECT_EQ(Log.Answers.size(), ClickedAt + 1);
  EXPECT_EQ(ReadText(Path("large.txt")), "the user's own file");
  // The cancel ends the whole operation and not just the current entry.
  EXPECT_FALSE(fs::exists(Path("after.txt")));
  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_EQ(Form->Status->text(), "Operation cancelled");
  EXPECT_EQ(OtherFiles(Dir.Path(), {"src", "large.txt", "test.lzh"}), std::vector<std::string>());
}

TEST_F(WindowTest, WithoutTheExtendedFormatsAbortIsTakenWhenTheNextEntryStarts) {
  fs::create_directory(Path("src"));
  WriteFileText(Path("src/large.txt"), Prose(1 << 20, 5));
  WriteFileText(Path("src/after.txt"), "after");
  MakeArchive(Path("test.lzh"), {Path("src/large.txt"), Path("src/after.txt")}, {colh5, caLHA, "", false});
  Form->Zarnel1->SetExtendedFormats(false);
  Form->showfiles();
  TProgressLog Log;
  // A flag of its own is used instead of ClickAbortAtFirstBlock because the second half of the
  // test has to set off another click.
  bool Clicked = false;
  WatchProgress(*Form, Log, [&](size_t, int32_t Percent) {
    if (Percent > 0 && !Clicked) {
      Clicked = true;
      PostAbortClick(*Form);
    }
  });
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  // The entry under way is finished, the next one is not started.
  EXPECT_EQ(ReadText(Path("large.txt")), Prose(1 << 20, 5));
  EXPECT_FALSE(fs::exists(Path("after.txt")));
  // The window never answers -1 here, although the click came during the first entry.
  EXPECT_EQ(std::count(Log.Answers.begin(), Log.Answers.end(), -1), 0);

  // A compression started by dragging runs to its end.
  MakeFile("more.txt", Prose(1 << 20, 6));
  // The installed watcher refers to this variable, so clearing it makes the next operation click
  // once more.
  Clicked = false;
  SelectRows(Form->FL, {RowOf(Form->FL, "more.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }, 30000));
  // Without this check the entry could have arrived simply because no click was ever made.
  EXPECT_TRUE(Clicked);
  EXPECT_GE(RowOf(Form->ListBox1, "more.txt"), 0);
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, ClosingDuringWorkAsksWhetherToStopIt) {
  MakeFile("large.txt", Prose(6 << 20, 7));
  // Going on comes first because the other round closes the window.
  for (const bool Stop : {false, true}) {
    SCOPED_TRACE(Stop ? "stop" : "go on");
    // Removing a missing file is no error, so this also works in the first round. Each round
    // starts without an archive.
    fs::remove(Path("test.lzh"));
    Form->Messages.clear();
    Form->Answer = [&](const TShownMessage& M) {
      EXPECT_EQ(M.Text, "An operation is running. Stop it and close the window?");
      return Stop ? QMessageBox::Yes : QMessageBox::No;
    };
    TProgressLog Log;
    bool Closed = false;
    // Kept so that this round's watcher can be taken out again: it refers to Log and Closed, which
    // end with the round, and the next watcher would otherwise call it.
    const TZarnelShowProgressEvent Original = Form->Zarnel1->OnShowProgress;
    WatchProgress(*Form, Log, [&](size_t, int32_t Percent) {
      if (Percent > 0 && !Closed) {
        Closed = true;
        // Queued, the close runs from the window's event loop and not inside the progress report.
        QMetaObject::invokeMethod(Form.get(), "close", Qt::QueuedConnection);
      }
    });
    SelectRows(Form->FL, {RowOf(Form->FL, "large.txt")});
    ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
    ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }, 30000));
    // Gives events still queued when the worker ended, such as a postponed close, time to be
    // handled.
    QTest::qWait(20);
    Form->Zarnel1->OnShowProgress = Original;
    EXPECT_EQ(Form->Questions().size(), 1u);
    EXPECT_TRUE(Form->Errors().empty());
    if (Stop) {
      EXPECT_FALSE(Form->isVisible());
      // There was no archive before the compression, so stopping it must not leave one.
      EXPECT_FALSE(fs::exists(Path("test.lzh")));
    } else {
      EXPECT_TRUE(Form->isVisible());
      EXPECT_EQ(Lines(Form->ListBox1), QStringList({"large.txt"}));
    }
  }
}

// ----- Folders and paths ---------------------------------------------------------

TEST_F(WindowTest, EntriesInFoldersAreExpandedWithTheirFolders) {
  fs::create_directories(Path("tree/sub/deeper"));
  WriteFileText(Path("tree/top.txt"), "top");
  WriteFileText(Path("tree/sub/numbers.txt"), "1 2 3");
  WriteFileText(Path("tree/sub/deeper/x.txt"), "x");
  // The same tree archived by the component (stored paths) and by LHa for UNIX.
  {
    TZarnel Z;
    Z.SetArchiveName(Path("zarnel.lzh"));
    Z.SetArchiveType(caLHA);
    Z.SetStorePath(true);
    // Names are stored relative to this folder: the files come out below as top.txt,
    // sub/numbers.txt and sub/deeper/x.txt, without tree in front.
    Z.SetTargetPath(Path("tree"));
    Z.SetFilesToProcess({Path("tree/top.txt"), Path("tree/sub/numbers.txt"), Path("tree/sub/deeper/x.txt")});
    Z.Compress();
  }
  std::vector<std::string> Archives = {"zarnel.lzh"};
  // The path is empty where the tool is not available; then only the component's own archive is
  // checked.
  if (const std::string Lha = LhaUnixPath(); !Lha.empty()) {
    ASSERT_EQ(RunCommand("cd '" + Path("tree") + "' && '" + Lha + "' aq '" + Path("lha.lzh") + "' top.txt sub"), 0);
    Archives.push_back("lha.lzh");
  }
  for (const std::string& Archive : Archives) {
    SCOPED_TRACE(Archive);
    // Each archive gets a folder of its own, so files expanded from one cannot make the checks of
    // the other pass.
    const std::string Out = Path("out-" + Archive);
    fs::create_directory(Out);
    UseArchive(Archive);
    Form->SetDir(QString::fromStdString(Out));
    ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
    EXPECT_TRUE(Form->Errors().empty()) << (Form->Errors().empty() ? "" : Form->Errors()[0].toStdString());
    EXPECT_EQ(ReadText(Out + "/top.txt"), "top");
    EXPECT_EQ(ReadText(Out + "/sub/numbers.txt"), "1 2 3");
    EXPECT_EQ(ReadText(Out + "/sub/deeper/x.txt"), "x");
    Form->Messages.clear();
  }
  // A test of the entries makes no folder.
  fs::create_directory(Path("tested"));
  UseArchive("zarnel.lzh");
  Form->SetDir(QString::fromStdString(Path("tested")));
  // Switches from expanding to testing, so the same drop now has to leave the new folder empty,
  // without even the sub folders.
  Form->VerifyExpands->click();
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  EXPECT_TRUE(fs::is_empty(Path("tested")));
  EXPECT_EQ(Form->Status->text(), "3 entries tested, no errors");
}

TEST_F(WindowTest, SaveFullPathStoresTheFolderRelativeToTheDriveShown) {
  fs::create_directories(Path("tree/sub"));
  WriteFileText(Path("tree/sub/readme.md"), "read me");
  Form->SetDir(QString::fromStdString(Path("tree/sub")));
  Form->SaveFullPath->click();
  SelectRows(Form->FL, {RowOf(Form->FL, "readme.md")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  ASSERT_EQ(Form->Zarnel1->FileNames().size(), 1u);
  // The folder below the root of its file system, with no separator in front.
  std::string Below = fs::relative(Path("tree/sub/readme.md"),
                                   QStorageInfo(QString::fromStdString(Dir.Path())).rootPath().toStdString())
                          .string();
  // The archive keeps names with backslashes. If the test's folder is /tmp/t on the root file
  // system, the name is tmp\t\tree\sub\readme.md; if /tmp is a file system of its own, it is
  // t\tree\sub\readme.md.
  std::replace(Below.begin(), Below.end(), '/', '\\');
  EXPECT_EQ(Form->Zarnel1->FileNames()[0], Below);

  // Expanded elsewhere it lands below the folder shown, with its folders.
  fs::create_directory(Path("elsewhere"));
  Form->SetDir(QString::fromStdString(Path("elsewhere")));
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  std::string Landed = Below;
  // Back to the separators of the disk: in the first example the file is expected at
  // elsewhere/tmp/t/tree/sub/readme.md.
  std::replace(Landed.begin(), Landed.end(), '\\', '/');
  EXPECT_EQ(ReadText(Path("elsewhere/") + Landed), "read me");
  EXPECT_TRUE(Form->Errors().empty());
}

// ----- Deleting -------------------------------------------------------------------

TEST_F(WindowTest, DiskFilesDroppedOnTheTrashcanGoToTheDesktopsTrash) {
  MakeFile("go.txt", "go");
  MakeFile("stay.txt", "stay");
  SelectRows(Form->FL, {RowOf(Form->FL, "go.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->Trashcan));
  EXPECT_FALSE(fs::exists(Path("go.txt")));
  // The desktop's Trash keeps the file itself under files and a record of where it came from under
  // info, with the same name plus .trashinfo.
  EXPECT_EQ(ReadText(DataHome / "Trash/files/go.txt"), "go");
  const std::string Info = ReadText(DataHome / "Trash/info/go.txt.trashinfo");
  // The Trash format percent-encodes this path, so the plain comparison needs a folder name with
  // nothing to encode.
  EXPECT_NE(Info.find("Path=" + Path("go.txt")), std::string::npos) << Info;
  EXPECT_EQ(Lines(Form->FL), QStringList({"stay.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, DiskFilesThatCannotGoToTheTrashAreReportedWithTheReason) {
  MakeFile("gone.txt", "gone");
  MakeFile("kept.txt", "kept");
  // Selected, then removed by someone else before the drop.
  SelectRows(Form->FL, {RowOf(Form->FL, "gone.txt")});
  // The list is not refreshed, so the selected row still names the file and the window tries to
  // move it.
  fs::remove(Path("gone.txt"));
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->Trashcan));
  ASSERT_EQ(Form->Errors().size(), 1u);
  // Only the start of the message is fixed, since the reason is worded by the system; the next
  // check makes sure that some reason follows.
  EXPECT_TRUE(
      Form->Errors()[0].startsWith(QString::fromStdString("Cannot move " + Path("gone.txt") + " to the Trash: ")))
      << Form->Errors()[0].toStdString();
  EXPECT_GT(Form->Errors()[0].size(),
            QString::fromStdString("Cannot move " + Path("gone.txt") + " to the Trash: ").size());

  // A desktop whose data folder cannot be made: the file stays where it is.
  WriteFileText(DataHome / "plain", "a file, not a folder");
  // A folder cannot be created below a plain file, which gives the "Not a directory" reason
  // expected below. TearDown clears the variable again.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(DataHome / "plain/data"));
  Form->Messages.clear();
  SelectRows(Form->FL, {RowOf(Form->FL, "kept.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->Trashcan));
  ASSERT_EQ(Form->Errors().size(), 1u);
  EXPECT_EQ(Form->Errors()[0],
            QString::fromStdString("Cannot move " + Path("kept.txt") + " to the Trash: Not a directory"));
  EXPECT_EQ(ReadText(Path("kept.txt")), "kept");
}

TEST_F(WindowTest, EntriesDroppedOnTheTrashcanAreAskedAboutOnce) {
  fs::create_directory(Path("src"));
  for (const char* Name : {"a.txt", "b.txt", "c.txt"}) WriteFileText(Path("src/") + Name, Name);
  MakeArchive(Path("test.lzh"), {Path("src/a.txt"), Path("src/b.txt"), Path("src/c.txt")});
  Form->showfiles();
  const std::vector<uint8_t> Before = ReadFileBytes(Path("test.lzh"));

  // Refusing first shows that the question comes before the archive is touched.
  Form->Answer = [](const TShownMessage&) { return QMessageBox::No; };
  SelectRows(Form->ListBox1, {0, 2});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->Trashcan));
  ASSERT_EQ(Form->Questions().size(), 1u);
  EXPECT_EQ(Form->Questions()[0].Text, "Delete 2 entries from the archive? This cannot be undone.");
  EXPECT_EQ(Form->Questions()[0].Buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(ReadFileBytes(Path("test.lzh")), Before);

  // Without a function the form goes back to its default answer, Yes.
  Form->Answer = nullptr;
  Form->Messages.clear();
  // A single entry is named in the question, where several are only counted.
  SelectRows(Form->ListBox1, {1});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->Trashcan));
  ASSERT_EQ(Form->Questions().size(), 1u);
  EXPECT_EQ(Form->Questions()[0].Text, "Delete b.txt from the archive? This cannot be undone.");
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt", "c.txt"}));

  // With Confirmation the component asks about each entry, and the window does not.
  Form->ConfirmOperations->click();
  Form->Messages.clear();
  // Only a.txt and c.txt are left by now, so dragging the whole archive brings two questions, both
  // answered Yes, and leaves the list empty.
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->Trashcan));
  ASSERT_EQ(Form->Questions().size(), 2u);
  EXPECT_EQ(Form->Questions()[0].Text, "Delete a.txt from the archive?");
  EXPECT_TRUE(Form->ListBox1->count() == 0);
}

}  // namespace
}  // namespace zarnel::test
