// The drag protocol of the Brellin window and its drop rules: which control
// takes a drag from which, and what a drop does (expand, verify or delete
// entries with Zarnel1, compress on the worker, delete disk files). Drags carry
// only the name of the control they come from, and only this window takes them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <exception>

#include "demo/LHAcommon.h"
#include "demo/LHAmain.h"

using brellin::DiskName;
using brellin::Shown;

namespace {

constexpr const char* DragMimeType = "application/x-brellin-drag-source";

}  // namespace

bool TForm1::IsDropTarget(const QWidget* Control) const {
  return Control == DL || Control == FL || Control == DCB || Control == ArchiveGroup || Control == ListBox1 ||
         Control == archivefile || Control == Trashcan;
}

// Climbs from the deepest widget under Point up to Surface and looks for a drop target other than
// Control. Point must be in Surface's own coordinates.
bool TForm1::DropMeantForChild(QWidget* Surface, const QWidget* Control, const QPoint& Point) const {
  // Qt hands a drag that a control refused on to its parent; here a refusal is
  // final, so a target does not take what one of its child targets refused.
  for (QWidget* Hit = Surface->childAt(Point); Hit && Hit != Surface; Hit = Hit->parentWidget()) {
    const QWidget* Inner = ControlOf(Hit);
    if (Inner != Control && IsDropTarget(Inner)) return true;
  }
  return false;
}

// Returns true when the event is dealt with here and must not reach the widget. Drop targets have
// their drag events handled here completely, refused ones included; ArchiveGroup, ArchiveLabel and
// Trashcan also get their drag start from the mouse events below, while the lists report theirs
// through DragRequested.
bool TForm1::FilterDragEvent(QObject* Watched, QWidget* Control, QEvent* Event) {
  const bool DropTarget = IsDropTarget(Control);
  const bool OwnDragSource = Control == ArchiveGroup || Control == ArchiveLabel || Control == Trashcan;
  const auto MeantForChild = [&](const QDropEvent* Drag) {
    return DropMeantForChild(static_cast<QWidget*>(Watched), Control, Drag->position().toPoint());
  };

  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
      if (DropTarget) {
        auto* Drag = static_cast<QDragMoveEvent*>(Event);
        if (!MeantForChild(Drag) && AcceptsDrop(Control, DragSourceOf(Drag->mimeData()))) {
          Drag->setDropAction(Qt::CopyAction);
          Drag->accept();
        } else {
          Drag->ignore();
        }
        return true;
      }
      break;
    case QEvent::DragLeave: return DropTarget;
    case QEvent::Drop:
      if (DropTarget) {
        auto* Drop = static_cast<QDropEvent*>(Event);
        QWidget* Source = DragSourceOf(Drop->mimeData());
        // Asked again at the drop, because an operation may have begun since the last move was
        // accepted.
        if (MeantForChild(Drop) || !AcceptsDrop(Control, Source)) {
          Drop->ignore();
          return true;
        }
        Drop->setDropAction(Qt::CopyAction);
        Drop->accept();
        // DropOn can throw, as RunEntryOperation passes its failures on, and an exception must not
        // travel through Qt's event dispatch.
        Guarded([&] { DropOn(Control, Source); });
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
      // Only a press on the control itself counts, not one on a child widget inside it. The press
      // merely records source and position; the drag waits for enough movement.
      if (OwnDragSource && Watched == Control) {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        if (Mouse->button() == Qt::LeftButton) {
          FPressSource = Control;
          FPressPos = Mouse->position().toPoint();
          return true;
        }
      }
      break;
    case QEvent::MouseMove:
      if (FPressSource && FPressSource == Control && Watched == Control) {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        // The distance is the sum of both directions: with a start distance of 10, a move of 6
        // across and 4 down begins the drag.
        if ((Mouse->buttons() & Qt::LeftButton) &&
            (Mouse->position().toPoint() - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
          // Cleared before StartDrag, whose exec runs until the drop, so the release that ends the
          // drag need not reach this filter.
          FPressSource = nullptr;
          StartDrag(Control);
          return true;
        }
      }
      break;
    case QEvent::MouseButtonRelease:
      if (FPressSource == Control) FPressSource = nullptr;
      break;
    default: break;
  }
  return false;
}

// The tag reads process id, window address, control name, for example "4321:9000:Name". The first
// two parts let DragSourceOf tell this window's drags from those of another window or process.
QMimeData* TForm1::NewDragData(QWidget* Source) const {
  auto* Data = new QMimeData;
  const QString Tag = QStringLiteral("%1:%2:%3")
                          .arg(QCoreApplication::applicationPid())
                          .arg(reinterpret_cast<quintptr>(this))
                          .arg(Source->objectName());
  Data->setData(QLatin1String(DragMimeType), Tag.toUtf8());
  return Data;
}

// Returns null for a foreign or malformed tag, and AcceptsDrop refuses a null source. The name is
// looked up among the five possible sources only, so no pointer is ever taken from the drag data.
QWidget* TForm1::DragSourceOf(const QMimeData* Data) const {
  if (!Data || !Data->hasFormat(QLatin1String(DragMimeType))) return nullptr;
  const QStringList Parts = QString::fromUtf8(Data->data(QLatin1String(DragMimeType))).split(QLatin1Char(':'));
  if (Parts.size() != 3 || Parts[0] != QString::number(QCoreApplication::applicationPid()) ||
      Parts[1] != QString::number(reinterpret_cast<quintptr>(this))) {
    return nullptr;  // a drag from another window or program
  }
  for (QWidget* Source :
       {static_cast<QWidget*>(FL), static_cast<QWidget*>(ListBox1), static_cast<QWidget*>(ArchiveGroup),
        static_cast<QWidget*>(ArchiveLabel), static_cast<QWidget*>(Trashcan)}) {
    if (Source->objectName() == Parts[2]) return Source;
  }
  return nullptr;
}

// ArchiveLabel and Trashcan can always be dragged; disableDragMode and enableDragMode switch only
// the two lists and ArchiveGroup.
bool TForm1::DragModeOn(QWidget* Source) const {
  if (Source == FL) return FL->dragEnabled();
  if (Source == ListBox1) return ListBox1->dragEnabled();
  if (Source == ArchiveGroup) return FArchiveGroupDrag;
  return Source == ArchiveLabel || Source == Trashcan;
}

void TForm1::StartDrag(QWidget* Source) {
  if (!DragModeOn(Source)) return;
  // exec returns after the drag has ended, and the QDrag may be gone by then. The QPointer turns
  // null in that case, so deleteLater is called only on a living object.
  QPointer<QDrag> Drag = new QDrag(Source);
  Drag->setMimeData(NewDragData(Source));
  Drag->exec(Qt::CopyAction, Qt::CopyAction);
  if (Drag) Drag->deleteLater();
}

void TForm1::disableDragMode() {
  FL->setDragEnabled(false);
  ListBox1->setDragEnabled(false);
  FArchiveGroupDrag = false;
}

void TForm1::enableDragMode() {
  FL->setDragEnabled(true);
  ListBox1->setDragEnabled(true);
  FArchiveGroupDrag = true;
}

bool TForm1::AcceptsDrop(QWidget* Target, QWidget* Source) const {
  // One operation at a time: nothing is taken while one runs.
  if (!Source || FZarnelBusy || FWorkerRunning) return false;
  if (Target == DL || Target == FL || Target == DCB) return DLDragOver(Target, Source);
  if (Target == ArchiveGroup || Target == ListBox1 || Target == archivefile) {
    return archivefileDragOver(Target, Source);
  }
  if (Target == Trashcan) return TrashcanDragOver(Target, Source);
  return false;
}

void TForm1::DropOn(QWidget* Target, QWidget* Source) {
  if (Target == DL || Target == FL || Target == DCB) {
    DLDragDrop(Target, Source);
  } else if (Target == ArchiveGroup || Target == ListBox1 || Target == archivefile) {
    archivefileDragDrop(Target, Source);
  } else if (Target == Trashcan) {
    TrashcanDragDrop(Target, Source);
  }
}

// DL refuses files from FL, while FL and DCB accept them. Accepting is not acting: DLDragDrop
// expands only for ListBox1 and ArchiveGroup.
bool TForm1::DLDragOver(QWidget* Sender, QWidget* Source) const {
  if (Source == Trashcan) return false;
  if (Sender == DL) return Source != FL;
  return true;
}

void TForm1::DLDragDrop(QWidget* Sender, QWidget* Source) {
  // FL accepts its own files in DLDragOver, so letting them go where they came from ends here.
  if (Source == Sender) return;
  try {
    if (Source == ListBox1) {
      ExpandDelete(zarnel::cmLHAExpand, false);
    } else if (Source == ArchiveGroup) {
      ExpandDelete(zarnel::cmLHAExpand, true);
    }
  } catch (...) {
    FL->Update();  // what was expanded before the failure shows too
    throw;
  }
  FL->Update();
}

// FL is taken by all three targets. Entries from ListBox1 are taken only by ListBox1 and the whole
// archive only by ArchiveGroup, where the drop then does nothing, since archivefileDragDrop acts
// on FL alone.
bool TForm1::archivefileDragOver(QWidget* Sender, QWidget* Source) const {
  if (Source == Trashcan) return false;
  if (Sender == ArchiveGroup) return Source != ListBox1;
  if (Sender == archivefile) return Source != ArchiveGroup && Source != ListBox1;
  return Source != ArchiveGroup;  // ListBox1
}

void TForm1::archivefileDragDrop(QWidget*, QWidget* Source) {
  if (Source == FL) CompressFiles();
}

bool TForm1::TrashcanDragOver(QWidget*, QWidget*) const {
  return true;
}

void TForm1::TrashcanDragDrop(QWidget*, QWidget* Source) {
  if (Source == ListBox1) {
    ExpandDelete(zarnel::cmLHADelete, false);
  } else if (Source == ArchiveGroup) {
    ExpandDelete(zarnel::cmLHADelete, true);
  } else if (Source == FL) {
    // The state is checked again here because this branch does not go through RunEntryOperation,
    // which has the same check.
    if (FZarnelBusy || FWorkerRunning) return;
    const std::string Folder = DiskName(GetDir());
    std::vector<std::string> Failures;
    // Each file is asked about separately, and No skips just that one. Failures are collected, so
    // one file that cannot be moved does not stop the rest. FL is re-read only after the loop,
    // because Update would change the rows still to be visited.
    for (const int Row : FL->SelectedRows()) {
      const std::string Path = Folder + FL->Name(Row);
      if (ShowMessage(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete ") + Shown(Path),
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        continue;
      }
      const std::string Reason = MoveToTrash(Path);
      if (!Reason.empty()) Failures.push_back("Cannot move " + Path + " to the Trash: " + Reason);
    }
    FL->Update();
    if (!Failures.empty()) ReportErrorLines(Failures);
  }
}

void TForm1::ExpandDelete(zarnel::TZarnelProcessMode Mode, bool Whole) {
  RunEntryOperation(Mode, Whole, VerifyExpands->isChecked());
}

// Runs one delete, test or expansion over the chosen lines, or over all lines when Whole is set. A
// failure of the operation is held in Failure until the component, the display and the cursor are
// restored, and is then thrown to the caller.
void TForm1::RunEntryOperation(zarnel::TZarnelProcessMode Mode, bool Whole, bool Test) {
  if (FZarnelBusy || FWorkerRunning) return;
  const std::vector<int> Selected = ListBox1->SelectedRows();
  if ((!Whole || ListBox1->count() == 0) && Selected.empty()) return;

  std::vector<std::string>& List = Zarnel1->FilesToProcess();
  List.clear();
  if (Whole) {
    for (int Row = 0; Row < ListBox1->count(); ++Row) List.push_back(ListBox1->Name(Row));
  } else {
    for (const int Row : Selected) List.push_back(ListBox1->Name(Row));
    SelectedEntry = Selected.back();
  }
  // With the mask "*.*" a line's position is the entry's position in the archive.
  if (!(List.size() == 1 && Mask->currentText() == QLatin1String("*.*"))) SelectedEntry = -1;
  if (Mode == zarnel::cmLHADelete && !ConfirmEntryDeletion(List)) {
    SelectedEntry = -1;
    return;
  }

  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::exception_ptr Failure;
  // Zarnel1ShowProgress processes events during the run, so the user can still drag and click.
  // This flag makes AcceptsDrop and a second call of this method turn away.
  FZarnelBusy = true;
  PrepareEntryOperation(Mode != zarnel::cmLHADelete && Test);
  try {
    if (Mode == zarnel::cmLHADelete) {
      Zarnel1->Delete();
    } else if (Test) {
      Zarnel1->Verify();
    } else {
      Zarnel1->Expand();
    }
  } catch (...) {
    Failure = Explained(std::current_exception());
  }
  // Reset after a failure as well, so that no option of this run is carried into the next.
  Zarnel1->OnEntryFailed = nullptr;
  Zarnel1->SetSafeMode(false);
  Zarnel1->SetMakeDirectories(false);
  Zarnel1->SetVerifyWithoutFiles(false);
  FZarnelBusy = false;
  const bool Renamed = ApplyDeferredSettings();
  try {
    // showInfo comes before the messages below, because its ResetFileInfo clears Status.
    if (!Failure) showInfo(*Zarnel1);
    if (!Failure || Renamed) showfiles();
    if (!Failure && FAbortPressed) {
      Status->setText(QStringLiteral("Operation cancelled"));
    } else if (!Failure && Mode != zarnel::cmLHADelete && Test) {
      ReportTest();
    }
  } catch (...) {
    // A failure of the operation itself outranks one met while showing its result.
    if (!Failure) Failure = std::current_exception();
  }
  SelectedEntry = -1;
  QApplication::restoreOverrideCursor();
  // The zero timer puts the close off until control is back in the event loop, after this method
  // and its callers have finished.
  if (FCloseRequested) QTimer::singleShot(0, this, [this] { close(); });
  if (Failure) std::rethrow_exception(Failure);
}
