// What the Brellin window does besides its drops: the context menus and keys of
// its lists and trash can, the accessible names of its controls, the question
// before an existing file is replaced, the settings that keep a user's files
// safe during an expansion, stopping a running operation, and the reports of
// a test and of a failure.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTextEdit>
#include <QToolButton>
#include <filesystem>
#include <system_error>

#include "demo/LHAcommon.h"
#include "demo/LHAmain.h"

using brellin::DiskName;
using brellin::Shown;

namespace {

// Explained looks for this text in a failure's message and keeps only what follows it. The closing
// quote, full stop and space belong to it, so that the rest starts with the reason itself. A
// message that lacks exactly this text is passed on unchanged.
constexpr const char* TempFileMark = "LHAxxxx.TMP\". ";

}  // namespace

// Any button but the first three reads Cancel, in step with AskBeforeReplacing, which takes any
// other answer as a cancellation.
QString TForm1::ReplaceButtonCaption(QMessageBox::StandardButton Button) {
  switch (Button) {
    case QMessageBox::Yes: return QStringLiteral("Replace");
    case QMessageBox::No: return QStringLiteral("Skip");
    case QMessageBox::YesToAll: return QStringLiteral("Replace all");
    default: return QStringLiteral("Cancel");
  }
}

// ----- One operation on Zarnel1 ---------------------------------------------

void TForm1::PrepareEntryOperation(bool Test) {
  // What the last operation left is cleared first, before the early return below, so that it
  // happens for every kind of archive setting. A FReplaceAll still set would replace files in this
  // operation without a question.
  FAbortPressed = false;
  FReplaceAll = false;
  FCurrentTarget.clear();
  FTestFailures.clear();
  FWorkClock.start();
  if (!Zarnel1->ExtendedFormats()) return;
  // The stored settings keep these off; RunEntryOperation turns them off again.
  Zarnel1->SetSafeMode(!Test);
  Zarnel1->SetMakeDirectories(!Test);
  Zarnel1->SetVerifyWithoutFiles(Test);
  if (Test) {
    // Each failed entry becomes one line, its name and the error's message, which ReportTest
    // counts and lists.
    Zarnel1->OnEntryFailed = [this](const std::string& Name, const zarnel::Exception& Error) {
      FTestFailures.push_back(Name + ": " + Error.what());
    };
  }
}

// The answer goes back in NewPath: unchanged to replace the file, empty to skip this entry, "*" to
// cancel. A path that comes in empty or as "*" is already decided and raises no question, nor does
// any path after "Replace all".
void TForm1::AskBeforeReplacing(std::string& NewPath) {
  if (FReplaceAll || NewPath.empty() || NewPath == "*") return;
  std::error_code Error;
  // The link itself is looked at, not its target, so a link that leads nowhere or to a folder
  // still counts as an existing file and is asked about. A path that cannot be examined is left as
  // it is, without a question.
  const std::filesystem::file_status Found = std::filesystem::symlink_status(NewPath, Error);
  if (Error || !std::filesystem::exists(Found) || std::filesystem::is_directory(Found)) return;
  const QMessageBox::StandardButton Answer =
      ShowMessage(QMessageBox::Question, QStringLiteral("File exists"),
                  QStringLiteral("A file named %1 already exists. Replace it?").arg(Shown(NewPath)), ReplaceButtons);
  if (Answer == QMessageBox::YesToAll) {
    FReplaceAll = true;
  } else if (Answer == QMessageBox::No) {
    NewPath.clear();
  } else if (Answer != QMessageBox::Yes) {
    NewPath = "*";
  }
}

// True means go on. An empty list also gives true, since there is nothing to ask about.
bool TForm1::ConfirmEntryDeletion(const std::vector<std::string>& Names) {
  // With Confirmation the component asks about each entry itself.
  if (Zarnel1->Confirm() || Names.empty()) return true;
  const QString What = Names.size() == 1 ? Shown(Names.front()) : QStringLiteral("%1 entries").arg(Names.size());
  return ShowMessage(QMessageBox::Question, QStringLiteral("Delete"),
                     QStringLiteral("Delete %1 from the archive? This cannot be undone.").arg(What),
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Returns an empty string on success and the reason otherwise, so a caller tells failure by a text
// that is not empty.
std::string TForm1::MoveToTrash(const std::string& Path) const {
  // Qt needs the data folder that holds the Trash to be there already.
  std::error_code Error;
  // A folder that is already there is no error here; only one that cannot be made ends the move
  // before Qt is asked.
  std::filesystem::create_directories(DiskName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)),
                                      Error);
  if (Error) return Error.message();
  QFile File(QFile::decodeName(QByteArray::fromStdString(Path)));
  if (!File.moveToTrash()) return File.errorString().toStdString();
  return {};
}

void TForm1::ReportTest() {
  // The total is a sum, so an entry must stand in just one of the two lists: 8 processed and 2
  // failed give "10 entries tested, 2 failed".
  const size_t Tested = Zarnel1->ProcessedFiles().size() + FTestFailures.size();
  if (FTestFailures.empty()) {
    Status->setText(QStringLiteral("%1 entries tested, no errors").arg(Tested));
    return;
  }
  Status->setText(QStringLiteral("%1 entries tested, %2 failed").arg(Tested).arg(FTestFailures.size()));
  ReportErrorLines(FTestFailures);
}

// Failure must not be null, because it is rethrown to find its type. Anything but a file creation
// error that names the temporary file comes back as the same exception.
std::exception_ptr TForm1::Explained(std::exception_ptr Failure) const {
  try {
    std::rethrow_exception(Failure);
  } catch (const zarnel::EFCreateError& E) {
    // The temporary file of a safe expansion is no name the user knows.
    const std::string Text = E.what();
    const size_t Mark = Text.find(TempFileMark);
    if (Mark == std::string::npos || FCurrentTarget.empty()) return Failure;
    // The type stays EFCreateError, so handlers that choose by type still match. With the target
    // /tmp/a.txt, a message ending in the mark and "Permission denied" becomes "Cannot create file
    // /tmp/a.txt. Permission denied".
    return std::make_exception_ptr(
        zarnel::EFCreateError("Cannot create file " + FCurrentTarget + ". " +
                              Text.substr(Mark + std::char_traits<char>::length(TempFileMark))));
  } catch (...) {
    return Failure;
  }
}

bool TForm1::StopWhenClosing() {
  // The message box handles events while it is open, so a second request to close can arrive
  // before the first is answered. It gets false and opens no second box.
  if (FAskingToStop) return false;
  FAskingToStop = true;
  const bool Stop = ShowMessage(QMessageBox::Question, QLatin1String(brellin::ApplicationTitle),
                                QStringLiteral("An operation is running. Stop it and close the window?"),
                                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  FAskingToStop = false;
  return Stop;
}

void TForm1::RequestAbort() {
  FAbortPressed = true;
  Zarnel1->AbortRequested = true;
  // The lock covers both the test and the use of the pointer, so code that changes it under the
  // same lock cannot do so in between. The pointer may be null.
  std::lock_guard<std::mutex> Guard(FWorkerLock);
  if (FWorkerZarnel) FWorkerZarnel->AbortRequested = true;
}

void TForm1::ShowWorkingTime() {
  // The clock is invalid until the first operation starts it, and no time is shown before then.
  // The number is padded to five characters: 12345 ms gives "12.3 secs".
  if (FWorkClock.isValid())
    Time->setText(QString::asprintf("%-5.1fsecs", static_cast<double>(FWorkClock.elapsed()) / 1000.0));
}

std::string TForm1::DriveOfShownFolder() const {
  QString Root = QStorageInfo(DL->Directory()).rootPath();
  // A folder on no known volume has an empty root; the file system's root stands in for it.
  if (Root.isEmpty()) Root = QStringLiteral("/");
  return DiskName(Root);
}

// ----- Commands of the menus and keys ----------------------------------------

void TForm1::ExpandSelectedEntries() {
  // The command calls the drop handler with the same target and source as a drag from the archive
  // list to the disk list, so both take one path.
  DLDragDrop(FL, ListBox1);
}

void TForm1::TestSelectedEntries() {
  RunEntryOperation(zarnel::cmLHAExpand, false, true);
}

void TForm1::DeleteSelectedEntries() {
  TrashcanDragDrop(Trashcan, ListBox1);
}

void TForm1::AddSelectedFiles() {
  // The keys reach this without passing the menu, whose disabled items would stop it, so the same
  // conditions are tested again here.
  if (!FZarnelBusy && !FWorkerRunning && !FL->SelectedRows().empty()) archivefileDragDrop(ListBox1, FL);
}

void TForm1::TrashSelectedFiles() {
  TrashcanDragDrop(Trashcan, FL);
}

// The caller deletes the menu. Its items are enabled by the state at this moment, so a menu must
// be made anew for each request rather than kept.
QMenu* TForm1::NewContextMenu(QWidget* List) {
  auto* Menu = new QMenu(this);
  const bool Idle = !FZarnelBusy && !FWorkerRunning;
  const auto Add = [&](const QString& Text, const QKeySequence& Keys, void (TForm1::*Command)(), bool Enabled) {
    // Command is captured by value because the action fires after this function has returned, when
    // Add and its parameters are gone.
    QAction* Action = Menu->addAction(Text, this, [this, Command] { Guarded([&] { (this->*Command)(); }); });
    Action->setShortcut(Keys);
    Action->setEnabled(Enabled);
  };
  if (List == ListBox1) {
    const bool Chosen = Idle && !ListBox1->SelectedRows().empty();
    Add(QStringLiteral("Expand to the shown folder"), QKeySequence(Qt::Key_Return), &TForm1::ExpandSelectedEntries,
        Chosen);
    Add(QStringLiteral("Test"), QKeySequence(), &TForm1::TestSelectedEntries, Chosen);
    Add(QStringLiteral("Delete"), QKeySequence(QKeySequence::Delete), &TForm1::DeleteSelectedEntries, Chosen);
  } else {
    const bool Chosen = Idle && !FL->SelectedRows().empty();
    Add(QStringLiteral("Add to the archive"), QKeySequence(Qt::Key_Return), &TForm1::AddSelectedFiles, Chosen);
    Add(QStringLiteral("Move to Trash"), QKeySequence(QKeySequence::Delete), &TForm1::TrashSelectedFiles, Chosen);
  }
  Menu->addSeparator();
  // The cast is unchecked: List must be one of the two list boxes.
  auto* Names = static_cast<QListWidget*>(List);
  QAction* All = Menu->addAction(QStringLiteral("Select All"), Names, &QListWidget::selectAll);
  All->setShortcut(QKeySequence::SelectAll);
  return Menu;
}

void TForm1::CreateContextMenus() {
  for (TNameListBox* List : {static_cast<TNameListBox*>(FL), static_cast<TNameListBox*>(ListBox1)}) {
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List, &QWidget::customContextMenuRequested, this, [this, List](const QPoint& Where) {
      std::unique_ptr<QMenu> Menu(NewContextMenu(List));
      // The position arrives in the coordinates of the list's viewport, not of its frame. exec
      // returns once the menu is closed, and only then is the menu deleted.
      Menu->exec(List->viewport()->mapToGlobal(Where));
    });
  }
  connect(ListBox1, &TNameListBox::OpenRequested, this, [this] { Guarded([this] { ExpandSelectedEntries(); }); });
  connect(ListBox1, &TNameListBox::DeleteRequested, this, [this] { Guarded([this] { DeleteSelectedEntries(); }); });
  connect(FL, &TNameListBox::OpenRequested, this, [this] { Guarded([this] { AddSelectedFiles(); }); });
  connect(FL, &TNameListBox::DeleteRequested, this, [this] { Guarded([this] { TrashSelectedFiles(); }); });
  // Escape stops the running operation, as the abort button does.
  auto* Escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  connect(Escape, &QShortcut::activated, this, [this] {
    if (FZarnelBusy || FWorkerRunning) AbortButtonClick();
  });
  // Without a focus policy the trash can would take no keyboard focus, and TrashcanKey would see
  // no key presses.
  Trashcan->setFocusPolicy(Qt::StrongFocus);
}

// True means the event is used up; false lets it take its normal course, as focus changes must.
bool TForm1::TrashcanKey(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      // The frame shows where the keyboard is.
      Bevel1->setLineWidth(Event->type() == QEvent::FocusIn ? 2 : 1);
      return false;
    case QEvent::KeyPress: {
      const int Pressed = static_cast<QKeyEvent*>(Event)->key();
      if (Pressed != Qt::Key_Space && Pressed != Qt::Key_Return && Pressed != Qt::Key_Enter &&
          Pressed != Qt::Key_Delete) {
        return false;
      }
      // The list used last decides what is deleted. When it is neither of the two, the key is used
      // up with no effect.
      if (FLastList == ListBox1) {
        Guarded([this] { DeleteSelectedEntries(); });
      } else if (FLastList == FL) {
        Guarded([this] { TrashSelectedFiles(); });
      }
      return true;
    }
    default: return false;
  }
}

void TForm1::SetAccessibleNames() {
  const std::pair<QWidget*, const char*> Names[] = {
      {DCB, "Drive"},
      {DL, "Folders"},
      {FL, "Disk files"},
      {CMethod, "Compression"},
      {ArchiveHeader, "Archive Header"},
      {Percentage, "Percent compressed"},
      {Time, "Time"},
      {Trashcan, "Trash can"},
      {Key, "Keyword set"},
      {Edit1, "Encryption keyword"},
      {AbortButton, "Cancel current operation"},
      {archivefile, "Archive"},
      {Mask, "Archive display mask"},
      {ListBox1, "Archived files"},
      {Status, "Status"},
  };
  for (const auto& [Control, Name] : Names) Control->setAccessibleName(QLatin1String(Name));
  for (QWidget* Control :
       std::initializer_list<QWidget*>{Trashcan, Edit1, AbortButton, archivefile, Mask, ListBox1, FL, DL, DCB}) {
    // The tool tip is copied as it stands now, so the tips must be set before this runs, and a
    // later change does not reach the description.
    Control->setAccessibleDescription(Control->toolTip());
  }
}
