// The Brellin demonstration window, Form1 of class TForm1: the disk's volumes,
// folders and files on the left, the options and the progress display in the
// middle, the entries of the current archive on the right, and the drag and drop
// between them that compresses, expands, verifies and deletes with the archive
// component Zarnel1. Compressions run on a worker thread with a component of
// their own; everything the worker does to the window runs on the window's
// thread while the worker waits.
//
// TForm1's member functions are defined by concern: LHAmain.cpp (the form, its
// controls and the handlers of its settings), LHAdisplay.cpp (the entry
// information, the status line and the progress), LHAdragdrop.cpp (the drag
// protocol, the drop rules and the operations drops start on Zarnel1),
// LHAworker.cpp (the compression worker and its calls on the window's thread)
// and LHAcommands.cpp (what the window does besides: context menus, keys, the
// replace question, the Trash, the reports of tests and failures).
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QListWidget>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QWidget>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/Zarnel.h"
#include "demo/LHAcontrols.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QMimeData;
class QPushButton;
class QTextEdit;
class QToolButton;

class TForm1 : public QWidget {
  Q_OBJECT
public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // ----- Controls ------------------------------------------------------------
  QGroupBox* GroupBox2;
  QFrame* Panel3;
  TDriveComboBox* DCB;
  TDirectoryListBox* DL;
  TFileListBox* FL;
  QTextEdit* Memo3;
  QFrame* Panel1;
  TRadioGroup* CMethod;
  TRadioGroup* ArchiveHeader;
  QFrame* Panel4;
  QLabel* Label7;
  QLabel* Percentage;
  QLabel* TimeLabel;
  QLabel* Time;
  QFrame* Bevel1;
  QLabel* Trashcan;
  QLabel* Key;
  QLineEdit* Edit1;
  QToolButton* AbortButton;
  QCheckBox* SaveFullPath;
  QCheckBox* ConfirmOperations;
  QCheckBox* AllowDuplicates;
  QCheckBox* VerifyExpands;
  QPushButton* HelpButton;
  QPushButton* AboutButton;
  QGroupBox* ArchiveGroup;
  QFrame* Panel2;
  QLabel* ArchiveLabel;
  QLineEdit* archivefile;
  QLabel* Label2;
  QComboBox* Mask;
  TEntryListBox* ListBox1;
  QTextEdit* Memo4;
  QLabel* Status;

  std::unique_ptr<zarnel::TZarnel> Zarnel1;

  // Entry display and expansion state; -1 when unset.
  int SavedMethod = -1;
  int SavedHeader = -1;
  int SelectedEntry = -1;

  // ----- Handlers (LHAmain.cpp) ---------------------------------------------
  void FormCreate();
  void FormActivate();
  void showfiles();
  void FillFileList();
  // The name entry Index of the last scan shows: its disk name (UTF-8).
  std::string EntryDisplayName(size_t Index) const;
  void archivefileChange();
  void MaskChange();
  void Panel2Resize();
  void CMethodClick();
  void ArchiveHeaderClick();
  void SaveFullPathClick();
  void ConfirmOperationsClick();
  void AllowDuplicatesClick();
  void CMethodEnter();
  void FLClick();
  void Edit1Change();
  void AbortButtonClick();
  void HelpButtonClick();
  void AboutButtonClick();
  void SetDir(const QString& Folder);
  QString GetDir() const;

  // ----- Entry display and progress (LHAdisplay.cpp) ------------------------
  void showInfo(zarnel::TZarnel& Component);
  void ResetFileInfo();

  void Zarnel1CheckFile(const std::string& originalFilePath, std::string& newFilePath, int32_t dateTime,
                        zarnel::TZarnelProcessMode mode);
  void Zarnel1AfterProcessed(const std::string& originalFilePath, const std::string& newFilePath, int32_t dateTime,
                             zarnel::TZarnelProcessMode mode);
  void Zarnel1ShowProgress(int32_t& PercentageDone);
  void ListBox1Click();

  // ----- Drag and drop (LHAdragdrop.cpp) -------------------------------------
  bool DLDragOver(QWidget* Sender, QWidget* Source) const;
  void DLDragDrop(QWidget* Sender, QWidget* Source);
  bool archivefileDragOver(QWidget* Sender, QWidget* Source) const;
  void archivefileDragDrop(QWidget* Sender, QWidget* Source);
  bool TrashcanDragOver(QWidget* Sender, QWidget* Source) const;
  void TrashcanDragDrop(QWidget* Sender, QWidget* Source);
  // Expands (or verifies) or deletes the selected entries, or every listed one.
  void ExpandDelete(zarnel::TZarnelProcessMode Mode, bool Whole);
  // As ExpandDelete; Test verifies instead of expanding.
  void RunEntryOperation(zarnel::TZarnelProcessMode Mode, bool Whole, bool Test);
  // Starts the compression worker for the files selected in FL (LHAworker.cpp).
  void CompressFiles();
  void disableDragMode();
  void enableDragMode();

  // ----- Menus, keys and reports (LHAcommands.cpp) ---------------------------
  // What the context menus and the keys of the two lists do: the selected
  // entries expanded to the folder shown (Enter), tested, deleted (Delete); the
  // selected disk files added to the archive (Enter) or moved to the Trash
  // (Delete). Space, Enter or Delete on the trash can deletes the selection of
  // the list that had the focus last.
  void ExpandSelectedEntries();
  void TestSelectedEntries();
  void DeleteSelectedEntries();
  void AddSelectedFiles();
  void TrashSelectedFiles();
  // The context menu of List (ListBox1 or FL); the caller owns it.
  QMenu* NewContextMenu(QWidget* List);

  // The drag data naming Source (the caller owns it), and the control a drag
  // came from (null for drags from elsewhere).
  QMimeData* NewDragData(QWidget* Source) const;
  QWidget* DragSourceOf(const QMimeData* Data) const;
  // Whether Target would take a drop from Source now; false while an operation
  // on Zarnel1 or a compression runs.
  bool AcceptsDrop(QWidget* Target, QWidget* Source) const;
  void DropOn(QWidget* Target, QWidget* Source);
  // Starts a drag from Source when its drag mode is on.
  void StartDrag(QWidget* Source);
  bool DragModeOn(QWidget* Source) const;

  bool OperationRunning() const { return FZarnelBusy; }
  bool WorkerRunning() const { return FWorkerRunning; }
  const QString& HelpFile() const { return FHelpFile; }
  QTextBrowser* HelpBrowser() const { return FHelpBrowser; }

  // Buttons of the question before an existing file is replaced, and the
  // captions the box gives them: Yes "Replace", No "Skip", YesToAll "Replace
  // all", Cancel "Cancel".
  static constexpr QMessageBox::StandardButtons ReplaceButtons =
      QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll | QMessageBox::Cancel;
  static QString ReplaceButtonCaption(QMessageBox::StandardButton Button);

  // Shows an exception's message in an error box; the window stays usable.
  void ReportError(const QString& Message);
  // One error box of several messages, a line each.
  void ReportErrorLines(const std::vector<std::string>& Messages);

protected:
  // Every message box of the window goes through here (tests answer them).
  virtual QMessageBox::StandardButton ShowMessage(QMessageBox::Icon Icon, const QString& Caption, const QString& Text,
                                                  QMessageBox::StandardButtons Buttons);
  // Shows the help file at Topic.
  virtual void ShowHelpTopic(const QString& Topic);

  bool event(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  // LHAmain.cpp
  void CreateControls();
  // The columns CreateControls makes, left to right, and the middle column's
  // progress panel Panel4 with the trashcan, the keyword and the abort button.
  void CreateDiskColumn();
  void CreateOptionsColumn();
  void CreateProgressPanel();
  void CreateArchiveColumn();
  void ConnectHandlers();
  // The control whose events arrive at Surface: a list for its viewport, Mask
  // for its line edit, otherwise Surface itself.
  QWidget* ControlOf(QObject* Surface) const;
  // Runs a handler; an exception it raises is shown in an error box.
  void Guarded(const std::function<void()>& Handler);
  void WindowActivated();
  // Settings changed while an operation ran on Zarnel1 reach it afterwards;
  // true when the archive name changed.
  bool DeferredWhileBusy();
  bool ApplyDeferredSettings();

  // LHAdragdrop.cpp
  // Drag events, and the presses and moves that start a drag from the controls
  // that have no drag of their own; true when Event is taken.
  bool FilterDragEvent(QObject* Watched, QWidget* Control, QEvent* Event);
  bool IsDropTarget(const QWidget* Control) const;
  // Whether Point of Surface, where a drag is, lies on a drop target inside
  // Surface other than Control, the target Surface belongs to.
  bool DropMeantForChild(QWidget* Surface, const QWidget* Control, const QPoint& Point) const;

  // LHAcommands.cpp
  // The settings of Zarnel1 for one expansion, verification or deletion, with
  // the extended formats on: an existing file is replaced only by a complete,
  // checked one, an entry's folders are made, a test writes nothing.
  void PrepareEntryOperation(bool Test);
  // Asks before NewPath, an existing file, is replaced: empties NewPath to
  // skip the entry, sets it to "*" when the user cancels.
  void AskBeforeReplacing(std::string& NewPath);
  // One question for a whole drop of entries on the trash can when the
  // component asks nothing itself; true to go ahead.
  bool ConfirmEntryDeletion(const std::vector<std::string>& Names);
  // Moves the disk file Path to the desktop's Trash; the reason when it cannot.
  std::string MoveToTrash(const std::string& Path) const;
  // Shows the outcome of a test of the entries.
  void ReportTest();
  // The failure of an entry operation as the user reads it: a temporary
  // file that could not be made is reported under the entry's target.
  std::exception_ptr Explained(std::exception_ptr Failure) const;
  // Whether the user wants the running operation stopped (and the window closed).
  bool StopWhenClosing();
  // Tells the running operation to stop, at its next block with the extended
  // formats on, else when its next entry starts.
  void RequestAbort();
  // Time while an operation runs.
  void ShowWorkingTime();
  // The root of the file system that holds the folder shown, as DCB shows it.
  std::string DriveOfShownFolder() const;
  void CreateContextMenus();
  void SetAccessibleNames();
  bool TrashcanKey(QEvent* Event);

  // LHAworker.cpp
  // Runs Work on the window's thread, waiting for it when called from another
  // thread; an exception Work raises is raised again in the caller's thread.
  void OnWindowThread(const std::function<void()>& Work);
  // Queues Work for the window's thread and returns; RunHandedOver runs it there.
  void HandOver(std::function<void()> Work);
  Q_INVOKABLE void RunHandedOver();
  zarnel::TMessageAnswer Confirmation(const std::string& Text, const std::string& Caption);
  void CompressionWorker(unsigned Generation);
  void WorkerFinished(unsigned Generation);
  std::vector<std::string> SelectedDiskFiles(bool WithFolder) const;

  QString FHelpFile;
  QPointer<QDialog> FHelpViewer;
  QPointer<QTextBrowser> FHelpBrowser;

  bool FZarnelBusy = false;
  // Set by the abort button and a close while an operation runs, cleared when
  // one starts; the progress handler answers it with -1 (extended formats on).
  std::atomic<bool> FAbortPressed{false};
  bool FReplaceAll = false;                // "Replace all" answered during this expansion
  bool FAskingToStop = false;              // the question of a close during work is up
  std::string FCurrentTarget;              // the target of the entry being expanded
  std::vector<std::string> FTestFailures;  // entry name and message, of this test
  QElapsedTimer FWorkClock;                // since the running operation started
  QPointer<QWidget> FLastList;             // FL or ListBox1, whichever had the focus last
  bool FSettingsPending = false;
  bool FCloseRequested = false;
  std::atomic<bool> FClosing{false};  // set by the destructor, read by the worker
  bool FShownOnce = false;
  bool FArchiveGroupDrag = true;
  std::string FLastScanFailure;  // archive name and message of the last failed scan

  QMetaObject::Connection FFocusConnection;
  QPointer<QWidget> FPressSource;
  QPoint FPressPos;

  std::thread FWorker;
  unsigned FWorkerGeneration = 0;
  std::atomic<bool> FWorkerRunning{false};
  std::mutex FWorkerLock;
  zarnel::TZarnel* FWorkerZarnel = nullptr;  // guarded by FWorkerLock
  std::mutex FHandOverLock;
  std::deque<std::function<void()>> FHandedOver;  // guarded by FHandOverLock
};
