// Helpers of the window tests.
#include "GuiSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

namespace zarnel::test {

// The texts come back in the order the boxes were asked for and cover everything recorded since
// Messages was last cleared, so a test with several rounds clears it before each one.
std::vector<QString> TTestForm::Errors() const {
  std::vector<QString> Texts;
  for (const TShownMessage& M : Messages) {
    if (M.Icon == QMessageBox::Critical) Texts.push_back(M.Text);
  }
  return Texts;
}

std::vector<TShownMessage> TTestForm::Questions() const {
  std::vector<TShownMessage> Asked;
  for (const TShownMessage& M : Messages) {
    if (M.Icon == QMessageBox::Question) Asked.push_back(M);
  }
  return Asked;
}

// Every box is recorded before it is answered, so Answer finds the current one at the end of
// Messages. It gets a reference into that vector and must not clear it while still using the
// argument.
QMessageBox::StandardButton TTestForm::ShowMessage(QMessageBox::Icon Icon, const QString& Caption, const QString& Text,
                                                   QMessageBox::StandardButtons Buttons) {
  // The last field is false when the call comes from another thread than the one the window lives
  // in, such as its worker.
  Messages.push_back({Icon, Caption, Text, Buttons, QThread::currentThread() == thread()});
  if (RealBoxes) return TForm1::ShowMessage(Icon, Caption, Text, Buttons);
  if (Answer) return Answer(Messages.back());
  // A question with Yes among its buttons gets Yes, so by default tests agree to replacing and
  // deleting; a box with Ok alone gets Ok.
  return Buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
}

void WindowTest::SetUp() {
  // Set before the window is built, so the window does not start out with the user's own data
  // folder.
  qputenv("XDG_DATA_HOME", QByteArray::fromStdString(DataHome.Path()));
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(Dir.Path())));
  Form = std::make_unique<TTestForm>();
  Form->SetDir(QString::fromStdString(Dir.Path()));
  UseArchive("test.lzh");
  Form->show();
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  // Without a window manager (a bare X server) activation may never come.
  (void)QTest::qWaitForWindowActive(Form.get(), 1000);
}

void WindowTest::TearDown() {
  // TearDown also runs after a fatal failure in SetUp, when the window may not exist yet.
  if (Form) {
    // The worker must be done before the window is destroyed. WaitFor keeps the event loop
    // turning, so whatever the worker queues for the window is still delivered.
    EXPECT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  }
  Form.reset();
  QDir::setCurrent(QDir::rootPath());
  qunsetenv("XDG_DATA_HOME");
}

void WindowTest::UseArchive(const std::string& Name) {
  Form->archivefile->setText(QString::fromStdString(Path(Name)));
}

void WindowTest::MakeFile(const std::string& Name, const std::string& Text) {
  WriteFileText(Path(Name), Text);
  // Without the refresh the new file would have no row in FL, and RowOf would return -1 for it.
  Form->FL->Update();
}

void MakeArchive(const std::string& Archive, const std::vector<std::string>& Files, const TArchiveOptions& Options) {
  // A separate component leaves the settings and handlers of the window's Zarnel1 alone.
  TZarnel Zarnel;
  Zarnel.SetArchiveName(Archive);
  Zarnel.SetCompressionMethod(Options.Method);
  Zarnel.SetArchiveType(Options.Type);
  Zarnel.SetPassword(Options.Password);
  Zarnel.SetAllowDuplicates(Options.AllowDuplicates);
  Zarnel.SetExceptionOnFileError(true);
  Zarnel.SetFilesToProcess(Files);
  Zarnel.Compress();
}

QWidget* DropSurface(QWidget* Control) {
  // Qt delivers drag and drop events of a scroll area to its viewport; sent to the list itself
  // they would not reach the list's drag handlers.
  if (auto* Area = qobject_cast<QAbstractScrollArea*>(Control)) return Area->viewport();
  return Control;
}

namespace {
// A point of the surface that belongs to the control itself: a group box is
// hit on its caption row, above its children.
QPoint DropPoint(QWidget* Surface) {
  // A box 200 wide is hit at (100, 4); its centre might lie on a child.
  if (qobject_cast<QGroupBox*>(Surface)) return QPoint(Surface->width() / 2, 4);
  return Surface->rect().center();
}
}  // namespace

bool DragAccepted(TForm1& Form, QWidget* Source, QWidget* Target) {
  // The events keep only a pointer to the data, so Data is declared before them and outlives them.
  std::unique_ptr<QMimeData> Data(Form.NewDragData(Source));
  QWidget* Surface = DropSurface(Target);
  QDragEnterEvent Enter(DropPoint(Surface), Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
  // Starting out refused, the event can be accepted only by a handler that says so.
  Enter.ignore();
  QCoreApplication::sendEvent(Surface, &Enter);
  return Enter.isAccepted();
}

// One set of data serves both events, as in a real drag, and a refused drag-enter ends it without
// a drop. True means the drop was taken, not that the work succeeded. A compression may still be
// running on the worker afterwards, so its tests go on with WaitFor.
bool Drop(TForm1& Form, QWidget* Source, QWidget* Target) {
  std::unique_ptr<QMimeData> Data(Form.NewDragData(Source));
  QWidget* Surface = DropSurface(Target);
  const QPoint Where = DropPoint(Surface);
  QDragEnterEvent Enter(Where, Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
  Enter.ignore();
  QCoreApplication::sendEvent(Surface, &Enter);
  if (!Enter.isAccepted()) return false;
  QDropEvent Dropped(QPointF(Where), Qt::CopyAction, Data.get(), Qt::LeftButton, Qt::NoModifier);
  Dropped.ignore();
  QCoreApplication::sendEvent(Surface, &Dropped);
  return Dropped.isAccepted();
}

void SelectRows(QListWidget* List, const std::vector<int>& Rows) {
  List->clearSelection();
  for (const int Row : Rows) {
    // Select adds the row to those already selected; the last row given ends up as the current
    // one.
    List->setCurrentRow(Row, QItemSelectionModel::Select);
  }
}

// The whole text must match; of several equal lines the first one counts.
int RowOf(const QListWidget* List, const QString& Text) {
  for (int Row = 0; Row < List->count(); ++Row) {
    if (List->item(Row)->text() == Text) return Row;
  }
  return -1;
}

QStringList Lines(const QListWidget* List) {
  QStringList Texts;
  for (int Row = 0; Row < List->count(); ++Row) Texts << List->item(Row)->text();
  return Texts;
}

void ClickRow(QListWidget* List, int Row) {
  // visualItemRect is relative to the viewport, so a row scrolled out of view would put the click
  // outside it. The row must exist.
  List->scrollToItem(List->item(Row));
  QTest::mouseClick(List->viewport(), Qt::LeftButton, Qt::NoModifier, List->visualItemRect(List->item(Row)).center());
}

std::string ReadText(const std::string& Path) {
  const std::vector<uint8_t> Bytes = ReadFileBytes(Path);
  return std::string(Bytes.begin(), Bytes.end());
}

std::string Prose(size_t Size, uint32_t Seed) {
  static const char* const Words[] = {"archive ", "window ", "entry ", "folder ", "header ", "method ",
                                      "keyword ", "block ",  "trash ", "cancel ", "menu ",   "file\n"};
  // The shortest word has 5 characters, so there are always enough picks: 48894 bytes need at most
  // 9779 words and get 12239 picks.
  const std::vector<uint8_t> Picks = RandomBytes(Size / 4 + 16, Seed);
  std::string Text;
  Text.reserve(Size + 16);
  // The 12 must stay equal to the number of words in the list.
  for (size_t I = 0; Text.size() < Size; ++I) Text += Words[Picks[I % Picks.size()] % 12];
  // The loop overshoots by up to 7 characters, so the last word may be cut.
  Text.resize(Size);
  return Text;
}

bool WaitFor(const std::function<bool()>& Done, int TimeoutMs) {
  QElapsedTimer Clock;
  Clock.start();
  // Done is tested before the clock, so a condition that already holds succeeds whatever the
  // timeout. The short sleep keeps the loop from spinning when no events are waiting.
  while (!Done()) {
    if (Clock.elapsed() > TimeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

}  // namespace zarnel::test
