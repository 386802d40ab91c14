// The window without a mouse, and what it says: context menus and keys of
// both lists and of the trash can, accessible names, an entry display that
// leaves the next operation's settings alone, the methods shown, a locked
// archive, the result of a test, the time while working and the reason a file
// could not be made.
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "GuiSupport.h"
#include "archive/ArchiveBuilder.h"
#include "platform/Streams.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// Takes its list by value, so the caller's copy keeps its order. The tests use it where entries
// were added again or removed and their place in the archive is not the point.
QStringList Sorted(QStringList Texts) {
  Texts.sort();
  return Texts;
}

// Separators are left out, but disabled actions are kept: the result says what a menu offers, not
// what can be used at the moment.
QStringList ActionTexts(QMenu& Menu) {
  QStringList Texts;
  for (QAction* Action : Menu.actions()) {
    if (!Action->isSeparator()) Texts << Action->text();
  }
  return Texts;
}

// Builds a new menu on each call, so that its actions fit the rows selected now, and keeps it
// alive until the action has run. The enabled check matters because QAction::trigger() does
// nothing on a disabled action. A failed ASSERT or FAIL leaves just this helper: the calling test
// goes on and is marked as failed.
void Trigger(TForm1& Form, QWidget* List, const QString& Text) {
  std::unique_ptr<QMenu> Menu(Form.NewContextMenu(List));
  for (QAction* Action : Menu->actions()) {
    if (Action->text() == Text) {
      ASSERT_TRUE(Action->isEnabled()) << Text.toStdString();
      Action->trigger();
      return;
    }
  }
  FAIL() << "no action " << Text.toStdString();
}

// An archive of a.txt, b.txt and c.txt in the test's folder, listed.
void ThreeEntries(TForm1& Form, const TempDir& Dir) {
  // The sources lie in a folder of their own, so a test that expands into "out" starts there with
  // an empty list. Each file holds "text " and its own name, which lets a test tell from the
  // contents which entry it got.
  fs::create_directory(Dir / "src");
  for (const char* Name : {"a.txt", "b.txt", "c.txt"}) WriteFileText(Dir / "src/" + Name, std::string("text ") + Name);
  MakeArchive(Dir / "test.lzh", {Dir / "src/a.txt", Dir / "src/b.txt", Dir / "src/c.txt"});
  Form.showfiles();
}

// The steps build on each other and cannot be reordered: expanding puts a.txt and b.txt into
// "out", the trash then takes b.txt, and the a.txt left over is what goes into the new archive.
TEST_F(WindowTest, ContextMenusOfferTheCommandsOfTheirList) {
  ThreeEntries(*Form, Dir);
  fs::create_directory(Path("out"));
  Form->SetDir(QString::fromStdString(Path("out")));
  std::unique_ptr<QMenu> Entries(Form->NewContextMenu(Form->ListBox1));
  EXPECT_EQ(ActionTexts(*Entries), QStringList({"Expand to the shown folder", "Test", "Delete", "Select All"}));
  std::unique_ptr<QMenu> Files(Form->NewContextMenu(Form->FL));
  EXPECT_EQ(ActionTexts(*Files), QStringList({"Add to the archive", "Move to Trash", "Select All"}));
  // Nothing chosen: nothing to do.
  Form->ListBox1->clearSelection();
  // A menu made after the selection was cleared; the one above was made before. Index 0 is the
  // expand command, the first text in the list compared above.
  std::unique_ptr<QMenu> Idle(Form->NewContextMenu(Form->ListBox1));
  EXPECT_FALSE(Idle->actions()[0]->isEnabled());

  SelectRows(Form->ListBox1, {0, 1});
  Trigger(*Form, Form->ListBox1, "Expand to the shown folder");
  EXPECT_EQ(ReadText(Path("out/a.txt")), "text a.txt");
  EXPECT_EQ(ReadText(Path("out/b.txt")), "text b.txt");
  EXPECT_FALSE(fs::exists(Path("out/c.txt")));
  // Nothing here asks the file list to read the folder again, so the two names also show that
  // expanding refreshes it.
  EXPECT_EQ(Lines(Form->FL), QStringList({"a.txt", "b.txt"}));

  SelectRows(Form->ListBox1, {0, 1, 2});
  Trigger(*Form, Form->ListBox1, "Test");
  EXPECT_EQ(Form->Status->text(), "3 entries tested, no errors");
  // c.txt is the telling one: it was among the three entries tested but never expanded, so it
  // would appear here if testing wrote files. a.txt and b.txt exist already and could not show
  // that.
  EXPECT_FALSE(fs::exists(Path("out/c.txt")));

  SelectRows(Form->ListBox1, {2});
  Trigger(*Form, Form->ListBox1, "Delete");
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt", "b.txt"}));

  SelectRows(Form->FL, {RowOf(Form->FL, "b.txt")});
  Trigger(*Form, Form->FL, "Move to Trash");
  EXPECT_EQ(Lines(Form->FL), QStringList({"a.txt"}));
  // The file must turn up in the trash folder under the test's data home; its vanishing from the
  // list alone would also fit a plain deletion.
  EXPECT_TRUE(fs::exists(DataHome / "Trash/files/b.txt"));

  Form->archivefile->setText(QString::fromStdString(Path("new.lzh")));
  SelectRows(Form->FL, {0});
  Trigger(*Form, Form->FL, "Add to the archive");
  // Adding runs on a worker, so the list may be read once that has ended. ASSERT stops the test
  // here if it does not end in time.
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, KeysWorkTheListsAndTheTrashcan) {
  ThreeEntries(*Form, Dir);
  fs::create_directory(Path("out"));
  Form->SetDir(QString::fromStdString(Path("out")));

  // Ctrl+A selects every line, Enter expands them to the folder shown.
  Form->ListBox1->setFocus();
  Form->ListBox1->setCurrentRow(0);
  QTest::keyClick(Form->ListBox1, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(Form->ListBox1->SelectedRows(), std::vector<int>({0, 1, 2}));
  QTest::keyClick(Form->ListBox1, Qt::Key_Return);
  EXPECT_EQ(Lines(Form->FL), QStringList({"a.txt", "b.txt", "c.txt"}));

  // Delete removes the chosen entries, after the one question.
  SelectRows(Form->ListBox1, {1});
  QTest::keyClick(Form->ListBox1, Qt::Key_Delete);
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt", "c.txt"}));
  EXPECT_EQ(Form->Questions().size(), 1u);

  // In the file list: Enter adds to the archive, Delete moves to the Trash.
  Form->FL->setFocus();
  SelectRows(Form->FL, {RowOf(Form->FL, "b.txt")});
  // Key_Enter with the keypad modifier is the keypad's Enter, a different key code from the
  // Key_Return sent to the archive list above, so both Enter keys are covered.
  QTest::keyClick(Form->FL, Qt::Key_Enter, Qt::KeypadModifier);
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  // b.txt was deleted from the archive a few lines earlier and comes back from the disk copy.
  EXPECT_EQ(Sorted(Lines(Form->ListBox1)), QStringList({"a.txt", "b.txt", "c.txt"}));
  SelectRows(Form->FL, {RowOf(Form->FL, "c.txt")});
  QTest::keyClick(Form->FL, Qt::Key_Delete);
  EXPECT_EQ(Lines(Form->FL), QStringList({"a.txt", "b.txt"}));

  // Space on the trash can deletes what is chosen in the list used last.
  EXPECT_EQ(Form->Trashcan->focusPolicy(), Qt::StrongFocus);
  // The order of focus decides what the trash can deletes: first the list, then the can. With the
  // archive list before it, a.txt leaves the archive (a, b, c become b, c); the same keys after
  // the file list take a.txt from the disk folder.
  Form->ListBox1->setFocus();
  SelectRows(Form->ListBox1, {RowOf(Form->ListBox1, "a.txt")});
  Form->Trashcan->setFocus();
  QTest::keyClick(Form->Trashcan, Qt::Key_Space);
  EXPECT_EQ(Sorted(Lines(Form->ListBox1)), QStringList({"b.txt", "c.txt"}));
  Form->FL->setFocus();
  SelectRows(Form->FL, {RowOf(Form->FL, "a.txt")});
  Form->Trashcan->setFocus();
  QTest::keyClick(Form->Trashcan, Qt::Key_Space);
  EXPECT_EQ(Lines(Form->FL), QStringList({"b.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, ControlsHaveAccessibleNames) {
  TForm1& F = *Form;
  const std::pair<QWidget*, const char*> Cases[] = {
      {F.DCB, "Drive"},
      {F.DL, "Folders"},
      {F.FL, "Disk files"},
      {F.CMethod, "Compression"},
      {F.ArchiveHeader, "Archive Header"},
      {F.Trashcan, "Trash can"},
      {F.Edit1, "Encryption keyword"},
      {F.AbortButton, "Cancel current operation"},
      {F.archivefile, "Archive"},
      {F.Mask, "Archive display mask"},
      {F.ListBox1, "Archived files"},
      {F.Status, "Status"},
  };
  for (const auto& [Control, Name] : Cases) {
    // Names the control in a failure message, since each round of the loop fails at the same line.
    SCOPED_TRACE(Control->objectName().toStdString());
    EXPECT_EQ(Control->accessibleName(), Name);
  }
  // What assistive tools read (a combo box reads out its text instead).
  EXPECT_EQ(QAccessible::queryAccessibleInterface(F.ListBox1)->text(QAccessible::Name), "Archived files");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(F.Trashcan)->text(QAccessible::Description),
            "Drag files here to delete them");
}

// ----- The entry display -------------------------------------------------------

TEST_F(WindowTest, ShowingAnEntryLeavesTheNextCompressionsSettingsAlone) {
  MakeFile("stored.txt", "stored, stored, stored, stored, stored");
  // Stored, with the header type of button 0. The test then picks button 1 in both groups, so
  // showing this entry has to change both displays, and a setting overwritten by the display would
  // show up in the next file packed.
  MakeArchive(Path("test.lzh"), {Path("stored.txt")}, {colh0, caLHARC, "", false});
  Form->showfiles();
  // A run of 4000 equal bytes shrinks easily. A source that does not shrink is refused by the
  // encoder, and the entry could then not show which method was chosen.
  MakeFile("next.txt", std::string(4000, 'n'));
  MakeFile("later.txt", std::string(4000, 'l'));
  Form->CMethod->Button(1)->click();  // colh1
  Form->ArchiveHeader->Button(1)->click();

  ClickRow(Form->ListBox1, 0);
  EXPECT_EQ(Form->CMethod->ItemIndex(), 0);  // shows "None" for the stored entry
  EXPECT_EQ(Form->ArchiveHeader->ItemIndex(), 0);
  SelectRows(Form->FL, {RowOf(Form->FL, "next.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  // Finds the entry's position among the names and uses it for the information list, which must
  // therefore have the same order. For a name not found, At equals the size and coRLE is returned:
  // no expected value here is coRLE, so a missing entry fails the comparison instead of reading
  // past the end.
  const auto MethodOf = [&](const std::string& Name) {
    const auto& Names = Form->Zarnel1->FileNames();
    const size_t At = static_cast<size_t>(std::find(Names.begin(), Names.end(), Name) - Names.begin());
    return At < Names.size() ? Form->Zarnel1->FileInformation()[At]->Method : coRLE;
  };
  EXPECT_EQ(MethodOf("next.txt"), colh1);
  // Back from the 0 shown for the stored entry to the 1 chosen before it.
  EXPECT_EQ(Form->CMethod->ItemIndex(), 1);
  EXPECT_EQ(Form->ArchiveHeader->ItemIndex(), 1);

  // A choice made while an entry is shown is the one that stays.
  ClickRow(Form->ListBox1, RowOf(Form->ListBox1, "STORED.TXT"));
  Form->CMethod->Button(2)->click();
  Form->FLClick();
  EXPECT_EQ(Form->CMethod->ItemIndex(), 2);
  EXPECT_EQ(Form->Zarnel1->CompressionMethod(), colh5);
  SelectRows(Form->FL, {RowOf(Form->FL, "later.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_EQ(MethodOf("later.txt"), colh5);
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, EntriesShowTheButtonOfTheirMethod) {
  namespace b = builder;
  std::vector<b::TTestEntry> Entries(5);
  Entries[0] = {"stored.txt", "stored", 1};
  Entries[1] = {"larc.txt", "larc stored", 1};
  Entries[1].MethodId = MethodIds[colz4];
  Entries[2] = {"folder\\", "", 1};
  Entries[2].MethodId = MethodIds[colhd];
  // The data is empty although the id names a packing method. The test lists and clicks the
  // entries but never expands them, so the header's id is enough.
  Entries[3] = {"big.bin", "", 1};
  Entries[3].MethodId = MethodIds[colh7];
  Entries[4] = {"packed.txt", "", 1};
  Entries[4].MethodId = MethodIds[colh5];
  WriteFileBytes(Path("test.lzh"), b::ArchiveBytes(Entries));
  Form->showfiles();
  struct TCase {
    const char* Line;
    int Button;  // -1: none
    // The method name that must end the status text, or null where a button shows the method.
    const char* Named;
  };
  const TCase Cases[] = {
      {"stored.txt", 0, nullptr}, {"larc.txt", 0, nullptr},
      {"folder/", 0, nullptr},  // '/' between folders, as on disk
      {"big.bin", -1, "-lh7-"},   {"packed.txt", 2, nullptr},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Line);
    const int Row = RowOf(Form->ListBox1, QString::fromLatin1(C.Line));
    ASSERT_GE(Row, 0) << Lines(Form->ListBox1).join(' ').toStdString();
    ClickRow(Form->ListBox1, Row);
    EXPECT_EQ(Form->CMethod->ItemIndex(), C.Button);
    // One comparison covers both cases. For big.bin the status must end in two spaces and "-lh7-";
    // where Named is null the suffix is the two spaces alone, and the status must not end in them.
    EXPECT_EQ(Form->Status->text().endsWith(QStringLiteral("  ") + QLatin1String(C.Named ? C.Named : "")),
              C.Named != nullptr)
        << Form->Status->text().toStdString();
  }
  // Leaves the entry display. No method button was clicked in this test, so index 2 and colh5 are
  // the settings from before the first entry was shown.
  Form->FLClick();
  EXPECT_EQ(Form->CMethod->ItemIndex(), 2);
  EXPECT_EQ(Form->Zarnel1->CompressionMethod(), colh5);
}

// ----- What the window says ----------------------------------------------------

TEST_F(WindowTest, ArchiveHeldByAnotherProgramIsSaidToBeInUse) {
  MakeFile("a.txt", "a");
  MakeArchive(Path("held.lzh"), {Path("a.txt")});
  // Must be opened after the archive is made and before the window reads it. The object lives to
  // the end of the test, so the exclusive hold also covers the activation below.
  TFileStream Writer(Path("held.lzh"), TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
  UseArchive("held.lzh");
  EXPECT_EQ(Form->Status->text(), "Archive is in use by another program");
  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_EQ(Form->ListBox1->count(), 0);
  QEvent Activate(QEvent::WindowActivate);
  // sendEvent delivers the event before it returns, so the next line sees how the window reacted.
  // Coming back to the window must repeat the message in the status line, not raise an error.
  QCoreApplication::sendEvent(Form.get(), &Activate);
  EXPECT_EQ(Form->Status->text(), "Archive is in use by another program");
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, VerifyOnlyReportsTheEntriesTestedAndTheFailures) {
  fs::create_directory(Path("src"));
  for (const char* Name : {"a.txt", "b.txt", "c.txt"}) WriteFileText(Path("src/") + Name, std::string(3000, Name[0]));
  MakeArchive(Path("test.lzh"), {Path("src/a.txt"), Path("src/b.txt"), Path("src/c.txt")});
  Form->showfiles();
  Form->VerifyExpands->click();
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  EXPECT_EQ(Form->Status->text(), "3 entries tested, no errors");
  EXPECT_TRUE(Form->Errors().empty());

  // The stored data of b.txt damaged: its CRC fails, the others pass.
  std::vector<uint8_t> Bytes = ReadFileBytes(Path("test.lzh"));
  // XOR with 0xFF flips every bit, so the byte changes whatever it was. The file keeps its length,
  // so the positions already listed still fit and the archive need not be listed again.
  Bytes[static_cast<size_t>(Form->Zarnel1->FileInformation()[1]->DataPosition + 10)] ^= 0xFF;
  WriteFileBytes(Path("test.lzh"), Bytes);
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  EXPECT_EQ(Form->Status->text(), "3 entries tested, 1 failed");
  // ASSERT, because the next line reads element 0.
  ASSERT_EQ(Form->Errors().size(), 1u);
  EXPECT_EQ(Form->Errors()[0], "b.txt: Bad CRC during expansion -- data may be invalid");
  EXPECT_EQ(Form->FL->count(), 1);  // the archive alone
}

TEST_F(WindowTest, TimeFieldShowsThisRunsTimeWhileWorking) {
  fs::create_directory(Path("src"));
  WriteFileBytes(Path("src/a.bin"), RandomBytes(200000, 9));
  MakeArchive(Path("test.lzh"), {Path("src/a.bin")});
  Form->showfiles();
  // A leftover value from an earlier run, planted so that a field not updated during the work can
  // be recognised.
  Form->Time->setText(QStringLiteral("99.9 secs"));
  std::vector<QString> During;
  const TZarnelShowProgressEvent Original = Form->Zarnel1->OnShowProgress;
  // The window's own handler runs first, so the text recorded is the one it has just set. The
  // lambda refers to locals of this test, so no progress may be reported through it after the test
  // body ends.
  Form->Zarnel1->OnShowProgress = [&](int32_t& Percent) {
    Original(Percent);
    During.push_back(Form->Time->text());
  };
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  // Without a single report the loop below would check nothing and front() would have no element
  // to return.
  ASSERT_FALSE(During.empty());
  for (const QString& Text : During) {
    EXPECT_TRUE(Text.endsWith("secs")) << Text.toStdString();
    EXPECT_NE(Text, "99.9 secs");
  }
  EXPECT_TRUE(During.front().startsWith("0.")) << During.front().toStdString();
}

TEST_F(WindowTest, FileThatCannotBeCreatedIsReportedWithTheReason) {
  // A file where the entry's folder would go.
  fs::create_directory(Path("out"));
  WriteFileText(Path("out/sub"), "in the way");
  // Expanding this needs a folder "sub" in "out", where a file of that name already stands. The
  // entry's backslash appears as '/' in the message.
  const builder::TTestEntry Entry{"sub\\x.txt", "x", 1};
  WriteFileBytes(Path("test.lzh"), builder::ArchiveBytes({Entry}));
  Form->showfiles();
  Form->SetDir(QString::fromStdString(Path("out")));
  ASSERT_TRUE(Drop(*Form, Form->ArchiveGroup, Form->FL));
  ASSERT_EQ(Form->Errors().size(), 1u);
  EXPECT_TRUE(Form->Errors()[0].startsWith("Cannot create file sub/x.txt. ")) << Form->Errors()[0].toStdString();
  // The reason's wording depends on the system, so the test asks just that some text follows the
  // fixed beginning.
  EXPECT_GT(Form->Errors()[0].size(), QStringLiteral("Cannot create file sub/x.txt. ").size());
}

}  // namespace
}  // namespace zarnel::test
