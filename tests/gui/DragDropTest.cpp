// Drag and drop between the window's controls: which targets take which
// sources, compressing on the worker, expanding, deleting entries and disk
// files, cancelling, and refusing drops while an operation runs.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "GuiSupport.h"

namespace zarnel::test {
namespace {

// Each test sets up files or an archive in the test folder, selects rows, drops one control on
// another with Drop, and then checks the lists, the disk and the messages the window recorded.
// Compression runs on a worker, so those tests wait until WorkerRunning() is false before they
// look at any result. Expansion and deletion are over when Drop returns, so their results are
// checked straight after it. Errors accumulate in the window, so an unchanged count after a second
// operation means that it added none.
TEST_F(WindowTest, DropTargetsTakeTheSourcesOfTheAcceptTable) {
  TForm1& F = *Form;
  // ArchiveLabel appears in no Refused list below, so every target has to take it.
  QWidget* const Sources[] = {F.FL, F.ListBox1, F.ArchiveGroup, F.ArchiveLabel, F.Trashcan};
  struct TCase {
    QWidget* Target;
    std::vector<QWidget*> Refused;
  };
  // Only refusals are listed, and a source missing from a row must be accepted. Seven targets
  // times five sources make 35 checks, 11 of them refusals. The empty list of the Trashcan means
  // that it takes all five, itself included.
  const TCase Cases[] = {
      {F.DL, {F.FL, F.Trashcan}},
      {F.FL, {F.Trashcan}},
      {F.DCB, {F.Trashcan}},
      {F.ArchiveGroup, {F.ListBox1, F.Trashcan}},
      {F.archivefile, {F.ArchiveGroup, F.ListBox1, F.Trashcan}},
      {F.ListBox1, {F.ArchiveGroup, F.Trashcan}},
      {F.Trashcan, {}},
  };
  for (const TCase& C : Cases) {
    for (QWidget* Source : Sources) {
      // Names the pair in a failure message, since all 35 checks share one line.
      SCOPED_TRACE(C.Target->objectName().toStdString() + " <- " + Source->objectName().toStdString());
      const bool Refused = std::find(C.Refused.begin(), C.Refused.end(), Source) != C.Refused.end();
      EXPECT_EQ(DragAccepted(F, Source, C.Target), !Refused);
    }
  }
  // A drag from anywhere else names no control of this window.
  QMimeData Foreign;
  Foreign.setText(QStringLiteral("text"));
  EXPECT_EQ(F.DragSourceOf(&Foreign), nullptr);
  // A second window has an FL of its own, so the drag data must identify the control itself and
  // not just its name or role. Otherwise this drag would be mistaken for one from the first
  // window's FL.
  TForm1 Other;
  // No QDrag takes over the data here, so the test has to delete it itself.
  std::unique_ptr<QMimeData> FromOther(Other.NewDragData(Other.FL));
  EXPECT_EQ(F.DragSourceOf(FromOther.get()), nullptr);
  // The way back: data made for a control of this window must lead to exactly that control again.
  for (QWidget* Source : Sources) {
    std::unique_ptr<QMimeData> Data(F.NewDragData(Source));
    EXPECT_EQ(F.DragSourceOf(Data.get()), Source);
  }
}

TEST_F(WindowTest, PressingAndMovingOnSelectedLinesStartsTheWindowsDrag) {
  // On a real display the drag would wait for the real mouse button to be let go.
  if (QGuiApplication::platformName() != "offscreen") GTEST_SKIP() << "needs the offscreen platform";
  MakeFile("a.txt", "a");
  SelectRows(Form->FL, {0});
  // The spy counts over the whole test, so the second check of 1 below means that the second
  // gesture added nothing.
  QSignalSpy Requested(Form->FL, &TNameListBox::DragRequested);
  const QPoint Start = Form->FL->visualItemRect(Form->FL->item(0)).center();
  const auto PressAndMove = [&] {
    // Item views receive their mouse events on the viewport, so events sent to the list itself
    // would not act as a press on the row.
    QWidget* Viewport = Form->FL->viewport();
    QTest::mousePress(Viewport, Qt::LeftButton, Qt::NoModifier, Start);
    // The first move makes the view ready to drag, a move beyond the drag
    // distance starts the drag.
    const QPoint Away = Start + QPoint(0, 30);
    QTest::mouseMove(Viewport, Start + QPoint(0, 2));
    QTest::mouseMove(Viewport, Away);
    QTest::mouseRelease(Viewport, Qt::LeftButton, Qt::NoModifier, Away);
  };
  PressAndMove();
  EXPECT_EQ(Requested.count(), 1);
  // With dragging switched off the list starts none.
  Form->disableDragMode();
  EXPECT_FALSE(Form->DragModeOn(Form->FL));
  EXPECT_FALSE(Form->DragModeOn(Form->ListBox1));
  EXPECT_FALSE(Form->DragModeOn(Form->ArchiveGroup));
  // The Trashcan keeps its drag mode: disableDragMode switches off only the controls whose
  // contents can be dragged.
  EXPECT_TRUE(Form->DragModeOn(Form->Trashcan));
  // Selected again so that the missing signal is due to the drag mode and not to an empty
  // selection.
  SelectRows(Form->FL, {0});
  PressAndMove();
  EXPECT_EQ(Requested.count(), 1);
  Form->enableDragMode();
}

TEST_F(WindowTest, DroppedDiskFilesAreCompressedOnTheWorkerAndListed) {
  MakeFile("alpha.txt", std::string(3000, 'a'));
  MakeFile("beta.txt", "the beta file, the beta file, the beta file");
  MakeFile("gamma.txt", "not selected");
  // Rows are looked up by name because the list shows other files as well, and gamma.txt must stay
  // unselected.
  SelectRows(Form->FL, {RowOf(Form->FL, "alpha.txt"), RowOf(Form->FL, "beta.txt")});

  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  // The worker needs the window's thread for its first step, so it is still running.
  EXPECT_TRUE(Form->WorkerRunning());
  // An idle window accepts both of these pairs by the accept table, so a refusal here can only
  // come from the running worker.
  EXPECT_FALSE(DragAccepted(*Form, Form->FL, Form->archivefile));
  EXPECT_FALSE(DragAccepted(*Form, Form->Trashcan, Form->Trashcan));
  // The wait must let the window's events run: the worker depends on this thread, and blocking it
  // would keep the worker from ending.
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));

  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"alpha.txt", "beta.txt"}));
  EXPECT_TRUE(Form->Percentage->text().endsWith("%"));
  EXPECT_TRUE(Form->Time->text().endsWith("secs"));
  // The end of the worker has to undo what its start changed: dragging works again on all three
  // sources and no wait cursor is left on the application's stack.
  EXPECT_TRUE(Form->DragModeOn(Form->FL));
  EXPECT_TRUE(Form->DragModeOn(Form->ListBox1));
  EXPECT_TRUE(Form->DragModeOn(Form->ArchiveGroup));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The window's method and header style were used.
  ASSERT_EQ(Form->Zarnel1->FileInformation().size(), 2u);
  EXPECT_EQ(Form->Zarnel1->FileInformation()[0]->Method, colh5);
  EXPECT_EQ(Form->Zarnel1->FileInformation()[0]->HeaderLevel, 1);

  // Expanding it again gives back the same bytes.
  std::filesystem::create_directory(Path("out"));
  // Changing the folder shown also changes where a drop on FL expands to, so the originals are not
  // overwritten and the comparison below reads new files.
  Form->SetDir(QString::fromStdString(Path("out")));
  SelectRows(Form->ListBox1, {0, 1});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  EXPECT_EQ(ReadText(Path("out/alpha.txt")), std::string(3000, 'a'));
  EXPECT_EQ(ReadText(Path("out/beta.txt")), "the beta file, the beta file, the beta file");
  // The file list is read again after the expansion without a further call from the test.
  EXPECT_EQ(Lines(Form->FL), QStringList({"alpha.txt", "beta.txt"}));
}

TEST_F(WindowTest, WorkerAsksItsConfirmationsOnTheWindowsThread) {
  MakeFile("keep.txt", "keep");
  MakeFile("skip.txt", "skip");
  Form->ConfirmOperations->click();
  Form->CMethod->Button(0)->click();
  // Both flags are set anew at each question, so the checks at the end see the state during the
  // last one, when the worker was still busy.
  bool DragWasOff = false;
  bool CursorWasSet = false;
  Form->Answer = [&](const TShownMessage& M) {
    DragWasOff = !Form->DragModeOn(Form->FL) && !Form->DragModeOn(Form->ListBox1);
    CursorWasSet = QApplication::overrideCursor() != nullptr;
    // No skips only the file it was asked about. The run goes on and ends without an error,
    // leaving keep.txt as the only entry.
    return M.Text.startsWith("Compress keep.txt") ? QMessageBox::Yes : QMessageBox::No;
  };
  SelectRows(Form->FL, {0, 1});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->archivefile));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));

  const std::vector<TShownMessage> Asked = Form->Questions();
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[0].Caption, "Please confirm");
  EXPECT_EQ(Asked[0].Text, "Compress keep.txt as keep.txt?");
  EXPECT_EQ(Asked[1].Text, "Compress skip.txt as skip.txt?");
  EXPECT_EQ(Asked[0].Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Widgets may be used only on the thread of the application, so the worker has to hand each
  // question over and wait for the answer.
  EXPECT_TRUE(Asked[0].OnWindowThread);
  EXPECT_TRUE(Asked[1].OnWindowThread);
  EXPECT_TRUE(DragWasOff);
  EXPECT_TRUE(CursorWasSet);
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"keep.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, SaveFullPathStoresTheFolderOfTheFiles) {
  MakeFile("full.txt", "full");
  Form->SaveFullPath->click();
  SelectRows(Form->FL, {0});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ArchiveGroup));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  ASSERT_EQ(Form->Zarnel1->FileNames().size(), 1u);
  const std::string Stored = Form->Zarnel1->FileNames()[0];
  EXPECT_NE(Stored, "full.txt");
  // The tail is 9 characters long, one backslash and the 8 of full.txt. The folder in front
  // depends on where the test runs, so only the separator and the name are compared.
  EXPECT_EQ(Stored.substr(Stored.size() - 9), "\\full.txt") << Stored;
}

TEST_F(WindowTest, WorkerFailureIsShownAndTheWindowStaysUsable) {
  MakeFile("a.txt", "a");
  // The folder does not exist, so the archive cannot be created. The drop itself is still
  // accepted, and the failure shows only once the worker has run.
  UseArchive("no/such/folder/test.lzh");
  SelectRows(Form->FL, {0});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  ASSERT_EQ(Form->Errors().size(), 1u);
  // The wording is left open; what counts is that the user gets some text.
  EXPECT_FALSE(Form->Errors()[0].isEmpty());
  EXPECT_TRUE(Form->DragModeOn(Form->FL));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The same window then compresses into a usable path, which shows that the failed run left no
  // state behind that blocks the next one.
  UseArchive("test.lzh");
  SelectRows(Form->FL, {0});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt"}));
  EXPECT_EQ(Form->Errors().size(), 1u);
}

TEST_F(WindowTest, DropWithNothingSelectedEndsTheWorkerAtOnce) {
  MakeFile("a.txt", "a");
  // Acceptance depends on the source and the target, not on the selection, so the drop is taken
  // and the worker starts with nothing to do. It must end without creating an archive or showing a
  // message.
  Form->FL->clearSelection();
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_FALSE(std::filesystem::exists(Path("test.lzh")));
  EXPECT_TRUE(Form->Messages.empty());
  EXPECT_TRUE(Form->DragModeOn(Form->FL));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(WindowTest, DroppedEntriesAreExpandedIntoTheFolderShown) {
  std::filesystem::create_directory(Path("src"));
  WriteFileText(Path("src/a.txt"), "text a");
  WriteFileText(Path("src/b.htm"), "page b");
  MakeArchive(Path("test.lzh"), {Path("src/a.txt"), Path("src/b.htm")});
  Form->showfiles();
  std::filesystem::create_directory(Path("out"));
  Form->SetDir(QString::fromStdString(Path("out")));

  // Row 1 is b.htm, so a.txt must not appear in the folder.
  SelectRows(Form->ListBox1, {1});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->DL));
  EXPECT_EQ(ReadText(Path("out/b.htm")), "page b");
  EXPECT_FALSE(std::filesystem::exists(Path("out/a.txt")));
  EXPECT_EQ(Lines(Form->FL), QStringList({"b.htm"}));
  EXPECT_EQ(Form->SelectedEntry, -1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // The whole archive stands for the entries the mask shows.
  std::filesystem::remove(Path("out/b.htm"));
  Form->Mask->setEditText(QStringLiteral("*.txt"));
  // The drive box is the third way to expand into the folder shown, beside DL and FL.
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->DCB));
  EXPECT_EQ(ReadText(Path("out/a.txt")), "text a");
  EXPECT_FALSE(std::filesystem::exists(Path("out/b.htm")));
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, OnlyTheChosenOfTwoEntriesOfOneNameIsExpanded) {
  MakeFile("same.txt", "first version");
  MakeArchive(Path("test.lzh"), {Path("same.txt")});
  MakeFile("same.txt", "second version");
  // With the last option true the second run keeps the first entry and adds its own behind it, so
  // row 0 is the first version and row 1 the second.
  MakeArchive(Path("test.lzh"), {Path("same.txt")}, {colh0, caLHA, "", true});
  // Without the source file, whatever is read below must come from the archive.
  std::filesystem::remove(Path("same.txt"));
  Form->showfiles();
  ASSERT_EQ(Form->ListBox1->count(), 2);

  SelectRows(Form->ListBox1, {1});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  EXPECT_EQ(ReadText(Path("same.txt")), "second version");
  EXPECT_EQ(Form->Zarnel1->ProcessedFiles().size(), 1u);
  // The earlier entry is expanded over the file just written, so its text shows that the row
  // decides and not the order in the archive.
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  EXPECT_EQ(ReadText(Path("same.txt")), "first version");
  EXPECT_EQ(Form->Zarnel1->ProcessedFiles().size(), 1u);

  // With another mask a line's position says nothing: both are expanded.
  Form->Mask->setEditText(QStringLiteral("*.txt"));
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  EXPECT_EQ(Form->Zarnel1->ProcessedFiles().size(), 2u);
  // Both entries write to the same path in archive order, so the later one overwrites the earlier
  // and its text remains.
  EXPECT_EQ(ReadText(Path("same.txt")), "second version");
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, VerifyOnlyTestsTheEntriesWithoutWritingThem) {
  std::filesystem::create_directory(Path("src"));
  WriteFileText(Path("src/a.txt"), "text a");
  MakeArchive(Path("test.lzh"), {Path("src/a.txt")});
  Form->showfiles();
  Form->VerifyExpands->click();
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  EXPECT_FALSE(std::filesystem::exists(Path("a.txt")));
  // The entry counts as processed although no file was written, which tells a test run from one
  // that skipped it.
  EXPECT_EQ(Form->Zarnel1->ProcessedFiles(), std::vector<std::string>({"a.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_EQ(Form->FL->count(), 1);  // the archive itself, no temporary files left
}

TEST_F(WindowTest, ExpansionFailureIsShownAndTheWindowStaysUsable) {
  std::filesystem::create_directory(Path("src"));
  WriteFileText(Path("src/secret.txt"), "secret");
  // The third option scrambles the entry with a keyword, while the window's own keyword is still
  // empty.
  MakeArchive(Path("test.lzh"), {Path("src/secret.txt")}, {colh0, caLHA, "keyword", false});
  Form->showfiles();
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  ASSERT_EQ(Form->Errors().size(), 1u);
  EXPECT_EQ(Form->Errors()[0], "File is encrypted -- password required");
  // The failed expansion cleans up like a successful one: no entry is displayed, the cursor is
  // back and the operation is no longer marked as running. A flag left set would make the window
  // refuse later drops.
  EXPECT_EQ(Form->SelectedEntry, -1);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_FALSE(Form->OperationRunning());

  // Typing goes through the edit field's own signals, the way a user's keyword reaches the
  // component.
  QTest::keyClicks(Form->Edit1, "keyword");
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  EXPECT_EQ(ReadText(Path("secret.txt")), "secret");
  EXPECT_EQ(Form->Errors().size(), 1u);
}

TEST_F(WindowTest, TrashcanDeletesTheEntriesDroppedOnIt) {
  std::filesystem::create_directory(Path("src"));
  // Each file holds its own name as its text.
  for (const char* Name : {"a.txt", "b.txt", "c.htm", "d.txt"}) WriteFileText(Path("src/") + Name, Name);
  MakeArchive(Path("test.lzh"), {Path("src/a.txt"), Path("src/b.txt"), Path("src/c.htm"), Path("src/d.txt")});
  Form->showfiles();

  // Rows 0 and 2 are a.txt and c.htm. Rows that are not neighbours show that removing the first
  // does not shift the choice of the second.
  SelectRows(Form->ListBox1, {0, 2});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->Trashcan));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"b.txt", "d.txt"}));
  EXPECT_EQ(Form->SelectedEntry, -1);

  // The whole archive stands for what the mask shows.
  Form->Mask->setEditText(QStringLiteral("b*.*"));
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->Trashcan));
  // The wide mask brings back the entries hidden during the deletion: b.txt is gone, and d.txt has
  // survived because the mask did not show it.
  Form->Mask->setEditText(QStringLiteral("*.*"));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"d.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, TrashcanDeletesDiskFilesTheUserConfirms) {
  MakeFile("go.txt", "go");
  MakeFile("stay.txt", "stay");
  // The answer depends on the file named in the question, so one run covers both outcomes.
  Form->Answer = [](const TShownMessage& M) { return M.Text.endsWith("go.txt") ? QMessageBox::Yes : QMessageBox::No; };
  SelectRows(Form->FL, {0, 1});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->Trashcan));
  const std::vector<TShownMessage> Asked = Form->Questions();
  ASSERT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Asked[0].Text, QString::fromStdString("Delete " + Path("go.txt")));
  EXPECT_EQ(Asked[1].Text, QString::fromStdString("Delete " + Path("stay.txt")));
  // There is no Cancel here, unlike the question asked before compressing.
  EXPECT_EQ(Asked[0].Buttons, QMessageBox::Yes | QMessageBox::No);
  EXPECT_FALSE(std::filesystem::exists(Path("go.txt")));
  EXPECT_TRUE(std::filesystem::exists(Path("stay.txt")));
  EXPECT_EQ(Lines(Form->FL), QStringList({"stay.txt"}));
}

TEST_F(WindowTest, DropsOnThemselvesOrFromIdleSourcesDoNothing) {
  std::filesystem::create_directory(Path("src"));
  WriteFileText(Path("src/a.txt"), "a");
  MakeArchive(Path("test.lzh"), {Path("src/a.txt")});
  Form->showfiles();
  // Both lists have a selection, so nothing happening below is not just the effect of having
  // nothing to work on.
  SelectRows(Form->ListBox1, {0});
  MakeFile("disk.txt", "disk");
  SelectRows(Form->FL, {RowOf(Form->FL, "disk.txt")});

  // These four drops are accepted, so Drop returns true, but the target has no action for them.
  // Acceptance and action are decided separately.
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->FL));
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->ListBox1));
  ASSERT_TRUE(Drop(*Form, Form->ArchiveLabel, Form->Trashcan));
  ASSERT_TRUE(Drop(*Form, Form->Trashcan, Form->Trashcan));
  EXPECT_FALSE(Form->WorkerRunning());
  EXPECT_FALSE(std::filesystem::exists(Path("a.txt")));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt"}));
  EXPECT_TRUE(Form->Messages.empty());

  // FL onto the drive box only re-reads the folder.
  WriteFileText(Path("late.txt"), "late");
  // The file was written after the list was last read, so it can be found only if the drop reads
  // the folder again.
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->DCB));
  EXPECT_GE(RowOf(Form->FL, "late.txt"), 0);
  EXPECT_FALSE(Form->WorkerRunning());
}

TEST_F(WindowTest, AbortEndsAMultiEntryExpansionQuietlyAtTheNextEntry) {
  std::filesystem::create_directory(Path("src"));
  for (const char* Name : {"one.bin", "two.bin", "three.bin"}) {
    // The same length and seed give the same bytes, which lets the check below compare the
    // expanded file with a fresh call.
    WriteFileBytes(Path("src/") + Name, RandomBytes(40000, 7));
  }
  MakeArchive(Path("test.lzh"), {Path("src/one.bin"), Path("src/two.bin"), Path("src/three.bin")});
  Form->showfiles();

  // While the expansion runs the window takes no drop; after the first entry a
  // click on the abort button arrives as the user's input.
  std::vector<int32_t> Seen;
  bool DropRefused = true;
  bool Clicked = false;
  // The window's own handler is kept and called at the end of the replacement, so the display goes
  // on working as without the test.
  const TZarnelShowProgressEvent Original = Form->Zarnel1->OnShowProgress;
  Form->Zarnel1->OnShowProgress = [&](int32_t& Percent) {
    Seen.push_back(Percent);
    // Starts true and is combined at each step, so a single accepted drop makes the result false
    // for good.
    DropRefused = DropRefused && !DragAccepted(*Form, Form->ListBox1, Form->Trashcan);
    // The first 100 marks the end of one.bin. The flag keeps the later steps from posting a second
    // click.
    if (Percent == 100 && !Clicked) {
      Clicked = true;
      const QPointF Centre = QRectF(Form->AbortButton->rect()).center();
      // The events are posted, not sent, so they wait in the queue until the running expansion
      // lets the window process its input. The queue takes ownership of them and deletes them.
      QCoreApplication::postEvent(
          Form->AbortButton, new QMouseEvent(QEvent::MouseButtonPress, Centre, Form->AbortButton->mapToGlobal(Centre),
                                             Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
      // At the release no button is held any more, hence NoButton as the state, while the left one
      // is named as the cause.
      QCoreApplication::postEvent(
          Form->AbortButton, new QMouseEvent(QEvent::MouseButtonRelease, Centre, Form->AbortButton->mapToGlobal(Centre),
                                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }
    Original(Percent);
  };
  SelectRows(Form->ListBox1, {0, 1, 2});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));

  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_TRUE(std::filesystem::exists(Path("one.bin")));
  EXPECT_EQ(ReadFileBytes(Path("one.bin")), RandomBytes(40000, 7));
  EXPECT_FALSE(std::filesystem::exists(Path("two.bin")));
  EXPECT_FALSE(std::filesystem::exists(Path("three.bin")));
  ASSERT_GE(Seen.size(), 3u);
  EXPECT_EQ(Seen.front(), 0);
  // Only the stretch up to the first 100 has to rise, because the count is kept for each entry and
  // may start again at 0 for the next one.
  EXPECT_TRUE(std::is_sorted(Seen.begin(), std::find(Seen.begin(), Seen.end(), 100)));
  EXPECT_TRUE(DropRefused);
  EXPECT_FALSE(Form->OperationRunning());
  // Aborting an expansion leaves the archive alone, so all three entries are still listed.
  EXPECT_EQ(Lines(Form->ListBox1).size(), 3);
}

TEST_F(WindowTest, SettingsChangedDuringAnExpansionReachTheComponentAfterIt) {
  std::filesystem::create_directory(Path("src"));
  WriteFileBytes(Path("src/big.bin"), RandomBytes(30000, 3));
  MakeArchive(Path("test.lzh"), {Path("src/big.bin")});
  MakeArchive(Path("other.lzh"), {Path("src/big.bin")});
  Form->showfiles();
  const TZarnelShowProgressEvent Original = Form->Zarnel1->OnShowProgress;
  std::string NameDuring;
  Form->Zarnel1->OnShowProgress = [&](int32_t& Percent) {
    // The report of 0 comes while the operation is already under way, so both changes fall into
    // the middle of it.
    if (Percent == 0) {
      Form->archivefile->setText(QString::fromStdString(Path("other.lzh")));
      Form->Edit1->setText(QStringLiteral("late"));
      // Read right after the change: the component must still name the archive it is working on,
      // and takes the new name and keyword once the expansion is over.
      NameDuring = Form->Zarnel1->ArchiveName();
    }
    Original(Percent);
  };
  SelectRows(Form->ListBox1, {0});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  EXPECT_EQ(NameDuring, Path("test.lzh"));
  EXPECT_EQ(Form->Zarnel1->ArchiveName(), Path("other.lzh"));
  EXPECT_EQ(Form->Zarnel1->Password(), "late");
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, ClosingDuringACompressionStopsItAndClosesAfterIt) {
  MakeFile("a.txt", std::string(20000, 'a'));
  // The confirmation gives a moment at which the worker is sure to be busy while the window's
  // thread can run close().
  Form->ConfirmOperations->click();
  bool ClosedAtOnce = true;
  Form->Answer = [&](const TShownMessage&) {
    // close() returns false because the window stays open until the worker has ended, but the
    // request is remembered. It also outweighs the Yes that follows, so nothing is compressed.
    ClosedAtOnce = Form->close();
    return QMessageBox::Yes;
  };
  SelectRows(Form->FL, {0});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning() && !Form->isVisible(); }));
  EXPECT_FALSE(ClosedAtOnce);
  EXPECT_TRUE(Form->Errors().empty());
  // The cancelled compression left no archive behind.
  EXPECT_FALSE(std::filesystem::exists(Path("test.lzh")));
}

TEST_F(WindowTest, ClosingDuringAnExpansionStopsItAndClosesAfterIt) {
  std::filesystem::create_directory(Path("src"));
  for (const char* Name : {"one.bin", "two.bin"}) WriteFileBytes(Path("src/") + Name, RandomBytes(20000, 5));
  MakeArchive(Path("test.lzh"), {Path("src/one.bin"), Path("src/two.bin")});
  Form->showfiles();
  const TZarnelShowProgressEvent Original = Form->Zarnel1->OnShowProgress;
  bool ClosedAtOnce = true;
  bool Asked = false;
  Form->Zarnel1->OnShowProgress = [&](int32_t& Percent) {
    // At the first 100 the data of one.bin is done, so that file stays on disk and the stop takes
    // effect before two.bin. The flag keeps close() from being called again at later steps.
    if (Percent == 100 && !Asked) {
      Asked = true;
      ClosedAtOnce = Form->close();
    }
    Original(Percent);
  };
  SelectRows(Form->ListBox1, {0, 1});
  ASSERT_TRUE(Drop(*Form, Form->ListBox1, Form->FL));
  ASSERT_TRUE(WaitFor([&] { return !Form->isVisible(); }));
  EXPECT_FALSE(ClosedAtOnce);
  EXPECT_TRUE(std::filesystem::exists(Path("one.bin")));
  EXPECT_FALSE(std::filesystem::exists(Path("two.bin")));
}

}  // namespace
}  // namespace zarnel::test
