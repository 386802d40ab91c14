// The window's controls, its settings and the handlers that change settings or
// refresh the archive list.
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTest>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>

#include "GuiSupport.h"
#include "platform/Paths.h"

namespace zarnel::test {
namespace {

// Each cast yields null unless the widget is of that class, so the first match supplies the text.
// No class in the chain derives from another one in it, so the order of the tests doesn't change
// the result. A widget of any other kind gives an empty string, which is what table rows for such
// controls expect.
QString Text(QWidget* W) {
  if (auto* Label = qobject_cast<QLabel*>(W)) return Label->text();
  if (auto* Box = qobject_cast<QGroupBox*>(W)) return Box->title();
  if (auto* Button = qobject_cast<QAbstractButton*>(W)) return Button->text();
  if (auto* Edit = qobject_cast<QLineEdit*>(W)) return Edit->text();
  if (auto* Memo = qobject_cast<QTextEdit*>(W)) return Memo->toPlainText();
  if (auto* Combo = qobject_cast<QComboBox*>(W)) return Combo->currentText();
  return {};
}

// Builds its own form instead of using the WindowTest fixture, so the controls are checked in
// their startup state, with the default archive name in the home folder. One table covers what the
// controls have in common: name, text, hint and fixed size. The checks after the loop take what
// differs by control or depends on the machine.
TEST(WindowControls, EveryControlHasItsNameTextHintAndSize) {
  TTestForm Form;
  struct TCase {
    const char* Name;
    QString Text;
    QString Hint;
    int Width;   // 0: not fixed
    int Height;  // 0: not fixed
  };
  // The names are Qt object names, looked up at run time, so renaming an object in the form breaks
  // its row here without any compile error.
  const TCase Cases[] = {
      {"GroupBox2", "Disk Files", "", 164, 0},
      {"Panel3", "", "", 0, 24},
      {"DL", "", "", 0, 79},
      {"FL", "", "", 0, 0},
      {"Memo3", "Drag these files to the\narchive or trashcan", "", 0, 33},
      {"Panel1", "", "", 160, 0},
      {"CMethod", "Compression", "Select the desired compression method", 160, 73},
      {"ArchiveHeader", "Archive Header", "Select the desired archive header", 160, 55},
      {"Panel4", "", "", 160, 121},
      {"Label7", "% Compressed", "", 0, 0},
      {"Percentage", "", "", 68, 0},
      {"TimeLabel", "Time:", "", 0, 0},
      {"Time", "", "", 121, 0},
      {"Trashcan", "", "Drag files here to delete them", 26, 29},
      {"Key", "", "", 0, 0},
      {"Edit1", "", "Encryption keyword (none if blank)", 49, 0},
      {"AbortButton", "", "Cancel current operation", 26, 29},
      {"SaveFullPath", "Save Full Path", "The full path of a file is stored", 0, 0},
      {"ConfirmOperations", "Confirmation", "Confirmation is requested before archive operations", 0, 0},
      {"AllowDuplicates", "Allow Duplicates", "Duplicate filenames are permitted in the archive", 0, 0},
      {"VerifyExpands", "Verify Only", "Expands are tested only -- into temporary files", 0, 0},
      {"HelpButton", "Help", "Help for this demonstration", 0, 0},
      {"AboutButton", "About", "About this demonstration", 0, 0},
      {"ArchiveGroup", "Archived Files", "Drag the entire archive too if you wish...", 0, 0},
      {"Panel2", "", "", 0, 71},
      {"ArchiveLabel", "Archive:", "", 0, 0},
      {"archivefile", QDir::homePath() + "/Brellin.LZH", "Edit archive name as required", 0, 0},
      {"Label2", "Contains:", "", 0, 0},
      {"Mask", "*.*", "Archive display mask", 55, 0},
      {"ListBox1", "", "Click filename for file compression information", 0, 0},
      {"Memo4", "Drag these files to the\nfile list or trashcan.", "", 0, 33},
      {"Status", "", "", 0, 19},
  };
  // Layouts settle the sizes and positions of child widgets when the window is shown, so the
  // width, height and geometry checks below are only meaningful after the window is exposed.
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    // findChild searches the whole widget tree, so a control may sit in any nested panel. The
    // assertion ends the test at the first missing name, before W->toolTip() could go through a
    // null pointer; SCOPED_TRACE puts the name of the failing row into the message.
    QWidget* W = Form.findChild<QWidget*>(QLatin1String(C.Name));
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(Text(W), C.Text);
    EXPECT_EQ(W->toolTip(), C.Hint);
    // A width of 0 switches the check off for controls whose size is left to the layout; the same
    // goes for the height below.
    if (C.Width) {
      EXPECT_EQ(W->width(), C.Width);
    }
    if (C.Height) {
      EXPECT_EQ(W->height(), C.Height);
    }
  }
  // The volume shown depends on where the test runs, so the expected value is computed from the
  // current folder rather than written into the table.
  EXPECT_EQ(Form.DCB->currentText(), QStorageInfo(QDir::currentPath()).rootPath());
  EXPECT_EQ(Form.windowTitle(), "TZarnel Demonstration");
  EXPECT_EQ(Form.size(), QSize(500, 436));
  EXPECT_EQ(Form.font().pixelSize(), 13);

  ASSERT_EQ(Form.CMethod->Count(), 3);
  EXPECT_EQ(Form.CMethod->Button(0)->text(), "None");
  EXPECT_EQ(Form.CMethod->Button(1)->text(), "colh1");
  EXPECT_EQ(Form.CMethod->Button(2)->text(), "colh5");
  // Index 2 is the colh5 button and, below, index 1 the LHA button. They must agree with the colh5
  // and caLHA that the next test expects in Zarnel1, or the window would show other settings than
  // the ones in use.
  EXPECT_EQ(Form.CMethod->ItemIndex(), 2);
  ASSERT_EQ(Form.ArchiveHeader->Count(), 2);
  EXPECT_EQ(Form.ArchiveHeader->Button(0)->text(), "LHArc");
  EXPECT_EQ(Form.ArchiveHeader->Button(1)->text(), "LHA");
  EXPECT_EQ(Form.ArchiveHeader->ItemIndex(), 1);
  for (QCheckBox* Box : {Form.SaveFullPath, Form.ConfirmOperations, Form.AllowDuplicates, Form.VerifyExpands}) {
    EXPECT_FALSE(Box->isChecked());
  }
  QStringList Masks;
  for (int I = 0; I < Form.Mask->count(); ++I) Masks << Form.Mask->itemText(I);
  EXPECT_EQ(Masks, QStringList({"*.*", "*.txt", "*.htm", "*.pas", "*.exe", "*.bmp"}));
  EXPECT_TRUE(Form.Mask->isEditable());
  EXPECT_TRUE(Form.Key->isHidden());
  EXPECT_EQ(Form.Edit1->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Form.ListBox1->HorizontalExtent(), 300);
  EXPECT_EQ(Form.FL->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(Form.ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);

  // Columns: disk on the left, options in the middle, archive on the right.
  EXPECT_LT(Form.GroupBox2->x(), Form.Panel1->x());
  EXPECT_LT(Form.Panel1->x(), Form.ArchiveGroup->x());
  // QRect's right() is left + width - 1, and bottom() works the same way. In the 500 by 436 window
  // the archive group must therefore end at x = 499 and the status line at y = 435 to touch the
  // edges.
  EXPECT_EQ(Form.ArchiveGroup->geometry().right(), Form.width() - 1);
  EXPECT_EQ(Form.Status->geometry().bottom(), Form.height() - 1);
  EXPECT_EQ(Form.Status->width(), Form.width());
  EXPECT_LT(Form.HelpButton->x(), Form.AboutButton->x());
  EXPECT_GT(Form.HelpButton->y(), Form.VerifyExpands->y());
  EXPECT_EQ(Form.archivefile->width(), Form.Panel2->width() - 3);
  EXPECT_EQ(Form.Mask->geometry().right(), Form.Panel2->width() - 1);
}

// The form is never shown and no control is touched, so these values come from its construction
// alone.
TEST(WindowControls, Zarnel1HasTheStoredSettings) {
  TTestForm Form;
  const TZarnel& Z = *Form.Zarnel1;
  EXPECT_EQ(Z.ArchiveType(), caLHA);
  EXPECT_EQ(Z.CompressionMethod(), colh5);
  EXPECT_FALSE(Z.MakeDirectories());
  EXPECT_FALSE(Z.SafeMode());
  EXPECT_FALSE(Z.VerifyMode());
  EXPECT_FALSE(Z.AllowDuplicates());
  EXPECT_FALSE(Z.StorePath());
  EXPECT_FALSE(Z.ForceUpperCase());
  EXPECT_FALSE(Z.Confirm());
  EXPECT_FALSE(Z.CheckSpaceBeforeExpand());
  EXPECT_TRUE(Z.ExceptionOnFileError());
  // QDir::tempPath() normally comes without a final slash, while the component holds its folder
  // with one, so the expected path is completed before comparing.
  EXPECT_EQ(Z.TempArchivePath(), WithTrailingSeparator(QDir::tempPath().toStdString()));
  EXPECT_EQ(Z.ConfirmMessages(),
            (std::vector<std::string>{"Please confirm", "Compress %s as %s?", "Expand %s to %s?",
                                      "Delete %s from the archive?", "Verify archive integrity of %s?"}));
  EXPECT_EQ(Z.ArchiveName(), (QDir::homePath() + "/Brellin.LZH").toStdString());
  // These three lines only check that a handler is attached; what the handlers do is tested
  // further down.
  EXPECT_TRUE(Z.OnCheckFile);
  EXPECT_TRUE(Z.OnAfterProcessed);
  EXPECT_TRUE(Z.OnShowProgress);
  EXPECT_EQ(Form.SavedMethod, -1);
  EXPECT_EQ(Form.SavedHeader, -1);
  // -1 means that no single entry is chosen. The check-file handler then lets files through,
  // whereas a chosen entry makes it veto the others, as the status text test shows.
  EXPECT_EQ(Form.SelectedEntry, -1);
  EXPECT_EQ(Form.HelpFile(), "qrc:/help/zarnel.html");
}

TEST_F(WindowTest, DiskColumnShowsVolumesFoldersAndFilesOfTheChosenFolder) {
  std::filesystem::create_directory(Path("sub"));
  // The dot names are there to be left out: neither the hidden folder nor the hidden file may
  // appear in the lists checked below. b.dat is made before a.txt, so the expected order a.txt,
  // b.dat does not simply follow creation.
  std::filesystem::create_directory(Path(".hiddenfolder"));
  WriteFileText(Path("sub/inner.txt"), "inner");
  WriteFileText(Path(".hidden"), "x");
  MakeFile("b.dat", "b");
  MakeFile("a.txt", "a");
  Form->SetDir(QString::fromStdString(Dir.Path()));

  EXPECT_GE(Form->DCB->findData(QStringLiteral("/")), 0);
  EXPECT_EQ(Form->DCB->Drive(), QStorageInfo(QString::fromStdString(Dir.Path())).rootPath());
  EXPECT_EQ(Form->DL->Directory(), QString::fromStdString(Dir.Path()));
  // GetDir ends in a separator so that a file name can be appended directly, while DL->Directory()
  // gives the same folder without one.
  EXPECT_EQ(Form->GetDir(), QString::fromStdString(Dir.Path() + "/"));
  EXPECT_EQ(Lines(Form->FL), QStringList({"a.txt", "b.dat"}));
  EXPECT_FALSE(Form->FL->item(0)->icon().isNull());

  // The folder shown is the last of the chain; its subfolders hang below it.
  QTreeWidgetItem* Current = Form->DL->currentItem();
  ASSERT_NE(Current, nullptr);
  ASSERT_EQ(Current->childCount(), 1);
  QTreeWidgetItem* Sub = Current->child(0);
  EXPECT_EQ(Sub->text(0), "sub");
  // Emitting the signal stands in for the user activating the row and runs the connected handlers
  // directly. The process's working folder, the tree and the file list must all move together.
  emit Form->DL->itemActivated(Sub, 0);
  EXPECT_EQ(QDir::currentPath(), QString::fromStdString(Path("sub")));
  EXPECT_EQ(Form->DL->Directory(), QString::fromStdString(Path("sub")));
  EXPECT_EQ(Lines(Form->FL), QStringList({"inner.txt"}));

  // A folder that cannot be entered leaves everything where it was.
  Form->SetDir(QString::fromStdString(Path("missing")));
  EXPECT_EQ(Form->DL->Directory(), QString::fromStdString(Path("sub")));
  EXPECT_EQ(QDir::currentPath(), QString::fromStdString(Path("sub")));

  // GetDir of a root adds no second separator.
  Form->SetDir(QStringLiteral("/"));
  EXPECT_EQ(Form->GetDir(), "/");
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, TypingAnArchiveNameRescansAfterEveryCharacter) {
  MakeFile("one.txt", "first file");
  MakeFile("two.txt", "second file");
  MakeArchive(Path("typed.lzh"), {Path("one.txt"), Path("two.txt")});

  // The name is one character short of the real archive, so the list stays empty until the typed h
  // completes typed.lzh. Backspace then leads back to typed.lz, which must empty both the list and
  // the component's FileNames, not leave the old entries standing.
  Form->archivefile->setText(QString::fromStdString(Path("typed.lz")));
  EXPECT_EQ(Form->ListBox1->count(), 0);
  QTest::keyClick(Form->archivefile, Qt::Key_End);
  QTest::keyClicks(Form->archivefile, "h");
  EXPECT_EQ(Form->Zarnel1->ArchiveName(), Path("typed.lzh"));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"one.txt", "two.txt"}));
  QTest::keyClick(Form->archivefile, Qt::Key_Backspace);
  EXPECT_EQ(Form->ListBox1->count(), 0);
  EXPECT_TRUE(Form->Zarnel1->FileNames().empty());
  QTest::keyClicks(Form->archivefile, "h");
  EXPECT_EQ(Form->ListBox1->count(), 2);
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, MaskFiltersTheListWithoutRescanning) {
  MakeFile("a.txt", "a");
  MakeFile("b.htm", "b");
  MakeFile("c.txt", "c");
  MakeArchive(Path("test.lzh"), {Path("a.txt"), Path("b.htm"), Path("c.txt")});
  Form->showfiles();
  ASSERT_EQ(Form->ListBox1->count(), 3);

  // A rescan would find nothing now.
  std::filesystem::remove(Path("test.lzh"));
  Form->Mask->setEditText(QStringLiteral("*.txt"));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt", "c.txt"}));
  // The mask narrows only what ListBox1 shows. With *.txt two rows are visible, yet the component
  // keeps all three names and their information, which is how *.* can bring back every row
  // although the archive is gone.
  EXPECT_EQ(Form->Zarnel1->FileNames().size(), 3u);
  EXPECT_EQ(Form->Zarnel1->FileInformation().size(), 3u);
  Form->Mask->setCurrentIndex(Form->Mask->findText(QStringLiteral("*.htm")));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"b.htm"}));
  Form->Mask->setEditText(QStringLiteral("*.*"));
  EXPECT_EQ(Form->ListBox1->count(), 3);
}

TEST_F(WindowTest, ActivatingTheWindowRescansTheArchive) {
  MakeFile("a.txt", "a");
  ASSERT_EQ(Form->ListBox1->count(), 0);
  MakeArchive(Path("test.lzh"), {Path("a.txt")});
  QEvent Activate(QEvent::WindowActivate);
  // sendEvent delivers the event before it returns and does not take ownership, so an event on the
  // stack is fine and the list can be checked at once.
  QCoreApplication::sendEvent(Form.get(), &Activate);
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt"}));
}

TEST_F(WindowTest, DamagedArchiveIsReportedOnceAndTheWindowStaysUsable) {
  MakeFile("a.txt", "some text");
  MakeArchive(Path("good.lzh"), {Path("a.txt")});
  std::vector<uint8_t> Bytes = ReadFileBytes(Path("good.lzh"));
  // XOR with a nonzero value always changes the byte, so the stored checksum is sure to differ
  // from the one that was valid.
  Bytes[1] ^= 0x55;  // the header checksum
  WriteFileBytes(Path("bad.lzh"), Bytes);

  UseArchive("bad.lzh");
  ASSERT_EQ(Form->Errors().size(), 1u);
  EXPECT_TRUE(Form->Errors()[0].startsWith("Bad checksum in LHA archive header: ")) << Form->Errors()[0].toStdString();
  EXPECT_EQ(Form->ListBox1->count(), 0);
  // Coming back from the error box finds the same fault: it is not shown again.
  QEvent Activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(Form.get(), &Activate);
  EXPECT_EQ(Form->Errors().size(), 1u);

  // Switching to an intact archive must fill the list again. The error count stays at 1 because
  // Errors() keeps what was reported earlier.
  UseArchive("good.lzh");
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt"}));
  EXPECT_EQ(Form->Errors().size(), 1u);
}

// click() acts like a user's click, so the handlers run and each setting can be read from Zarnel1
// straight afterwards. The method starts at colh5, so both method clicks are real changes;
// AllowDuplicates is clicked twice to see it go on and off again.
TEST_F(WindowTest, OptionControlsWriteIntoZarnel1) {
  Form->CMethod->Button(0)->click();
  EXPECT_EQ(Form->Zarnel1->CompressionMethod(), colh0);
  Form->CMethod->Button(1)->click();
  EXPECT_EQ(Form->Zarnel1->CompressionMethod(), colh1);
  Form->ArchiveHeader->Button(0)->click();
  EXPECT_EQ(Form->Zarnel1->ArchiveType(), caLHARC);
  Form->SaveFullPath->click();
  EXPECT_TRUE(Form->Zarnel1->StorePath());
  Form->ConfirmOperations->click();
  EXPECT_TRUE(Form->Zarnel1->Confirm());
  Form->AllowDuplicates->click();
  EXPECT_TRUE(Form->Zarnel1->AllowDuplicates());
  Form->AllowDuplicates->click();
  EXPECT_FALSE(Form->Zarnel1->AllowDuplicates());
}

TEST_F(WindowTest, KeywordShowsTheKeyAndIsNeverShownInTheClear) {
  QTest::keyClicks(Form->Edit1, "secret");
  EXPECT_EQ(Form->Zarnel1->Password(), "secret");
  EXPECT_FALSE(Form->Key->isHidden());
  // displayText() is what the field paints, with the echo mode applied, whereas text() would
  // return the keyword itself.
  EXPECT_FALSE(Form->Edit1->displayText().contains("secret"));
  Form->Edit1->clear();
  EXPECT_EQ(Form->Zarnel1->Password(), "");
  EXPECT_TRUE(Form->Key->isHidden());
}

TEST_F(WindowTest, ShowInfoGivesTimeAndSavingOfAComponent) {
  struct TCase {
    int32_t ElapsedTime;
    const char* Time;
  };
  // The time is given in milliseconds and shown in seconds with one decimal, left-aligned in five
  // characters before "secs". 1234 gives "1.2" and two spaces; 123456 is 123.456, rounded to
  // "123.5", which fills the field and leaves no space.
  const TCase Cases[] = {{0, "0.0  secs"}, {1234, "1.2  secs"}, {12345, "12.3 secs"}, {123456, "123.5secs"}};
  TZarnel Component;
  for (const TCase& C : Cases) {
    Component.ElapsedTime = C.ElapsedTime;
    Form->showInfo(Component);
    EXPECT_EQ(Form->Time->text(), C.Time);
    EXPECT_EQ(Form->Percentage->text(), "100%");  // nothing compressed yet: LastRatio 0
  }
}

TEST_F(WindowTest, AboutShowsTheDemonstrationNote) {
  QTest::mouseClick(Form->AboutButton, Qt::LeftButton);
  ASSERT_EQ(Form->Messages.size(), 1u);
  EXPECT_EQ(Form->Messages[0].Icon, QMessageBox::Information);
  EXPECT_EQ(Form->Messages[0].Text, "Drag & Drop at will: compression/expansion\nis automatic.");
}

TEST_F(WindowTest, HelpOpensTheHelpPageAtTopic1050) {
  QTest::mouseClick(Form->HelpButton, Qt::LeftButton);
  QTextBrowser* Browser = Form->HelpBrowser();
  ASSERT_NE(Browser, nullptr);
  EXPECT_TRUE(Browser->window()->isVisible());
  EXPECT_EQ(Browser->source().fragment(), "1050");
  EXPECT_EQ(Browser->source().adjusted(QUrl::RemoveFragment), QUrl(Form->HelpFile()));
  // The fragment in the address only shows which topic was asked for, so the page itself is also
  // searched for an anchor of that name.
  EXPECT_TRUE(Browser->document()->toHtml().contains("name=\"1050\""));
  EXPECT_TRUE(Browser->toPlainText().contains("Compressing"));
  Browser->window()->close();
}

TEST_F(WindowTest, StatusTextsNameTheFileWithoutControlCharacters) {
  struct TCase {
    TZarnelProcessMode Mode;
    bool After;
    const char* Expected;
  };
  const TCase Cases[] = {
      {cmLHACompress, false, "Compressing a\\x1B[1m.txt as b.txt"},
      {cmLHAExpand, false, "Expanding a\\x1B[1m.txt to b.txt"},
      {cmLHADelete, false, "Deleting a\\x1B[1m.txt"},
      {cmLHACompress, true, "Compressed a\\x1B[1m.txt as b.txt"},
      {cmLHAExpand, true, "Expanded a\\x1B[1m.txt as b.txt"},
      {cmLHADelete, true, "Deleted a\\x1B[1m.txt"},
  };
  for (const TCase& C : Cases) {
    std::string NewName = "b.txt";
    if (C.After) {
      // A hex escape in a C++ literal runs on through every hex digit that follows; here the
      // bracket ends it, leaving one escape byte. The expected text holds the four printable
      // characters \x1B in its place.
      Form->Zarnel1AfterProcessed("a\x1b[1m.txt", NewName, 0, C.Mode);
    } else {
      Form->Zarnel1CheckFile("a\x1b[1m.txt", NewName, 0, C.Mode);
    }
    EXPECT_EQ(Form->Status->text(), C.Expected);
    // NewName goes in by reference and the check-file handler can change it. An unchanged name
    // lets the operation go ahead, while an emptied one is the veto tested below.
    EXPECT_EQ(NewName, "b.txt");
  }
  // The check-file handler vetoes every entry but the one chosen.
  Form->SelectedEntry = 3;
  Form->Status->clear();
  std::string NewName = "b.txt";
  Form->Zarnel1CheckFile("a.txt", NewName, 0, cmLHAExpand);
  EXPECT_EQ(NewName, "");
  EXPECT_EQ(Form->Status->text(), "");
  Form->SelectedEntry = -1;
}

TEST_F(WindowTest, ConfirmationBoxIsAModalYesNoCancelQuestion) {
  const TZarnelConfirmEvent& Confirmation = Form->Zarnel1->OnConfirm;
  ASSERT_TRUE(Confirmation);
  // No answer has been set yet, so this also relies on the test form answering Yes by default. The
  // control character in the question must reach the box in its escaped form.
  const TMessageAnswer Answer = Confirmation("Expand a\x07.txt to b.txt?", "Please confirm");
  EXPECT_EQ(Answer, TMessageAnswer::mrYes);
  ASSERT_EQ(Form->Messages.size(), 1u);
  const TShownMessage& Shown = Form->Messages[0];
  EXPECT_EQ(Shown.Icon, QMessageBox::Question);
  EXPECT_EQ(Shown.Caption, "Please confirm");
  EXPECT_EQ(Shown.Text, "Expand a\\x07.txt to b.txt?");
  EXPECT_EQ(Shown.Buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  // Shown refers to an element of Messages, and the confirmations below can add to that container
  // and move its elements, so Shown must not be read after this point.
  Form->Answer = [](const TShownMessage&) { return QMessageBox::No; };
  EXPECT_EQ(Confirmation("q", "c"), TMessageAnswer::mrNo);
  Form->Answer = [](const TShownMessage&) { return QMessageBox::Cancel; };
  EXPECT_EQ(Confirmation("q", "c"), TMessageAnswer::mrCancel);
}

}  // namespace
}  // namespace zarnel::test
