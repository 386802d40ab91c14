// The Brellin window: its controls, the handlers that change settings or
// refresh the archive list, the entry and progress display, the drag protocol
// between the controls and the compression worker.
#include "demo/LHAmain.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStorageInfo>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTime>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>

#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/Streams.h"

// Q_INIT_RESOURCE must be used outside any namespace; the help page lives in a
// static library, so its resource is registered by hand.
static void InitHelpResource() { Q_INIT_RESOURCE(brellin_help); }

namespace {

using zarnel::TZarnel;

constexpr const char* ApplicationTitle = "TZarnel Demonstration";
constexpr const char* DragMimeType = "application/x-brellin-drag-source";
constexpr const char* HelpPage = "qrc:/help/zarnel.html";
constexpr const char* NoMatchMessage = "No match between archive list and display!";

const QColor FormColour(0x00, 0x80, 0x00);       // green
const QColor HighlightColour(0x80, 0x80, 0x80);  // gray, marks an entry display

QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }
QColor WindowColour() { return QApplication::palette().color(QPalette::Base); }

void SetBackground(QWidget* Widget, const QColor& Colour) {
  QPalette Palette = Widget->palette();
  Palette.setColor(QPalette::Window, Colour);
  Widget->setPalette(Palette);
  Widget->setAutoFillBackground(true);
}

// Names are bytes; what a person sees never carries raw control characters.
QString Shown(const std::string& Raw) {
  return QString::fromStdString(zarnel::EscapeControlCharacters(Raw));
}
std::string DiskName(const QString& Path) { return QFile::encodeName(Path).toStdString(); }

// Another open file holds a lock on the archive Name. The probe locks as a scan
// does, so it is in no writer's way more than the scan would be.
bool ArchiveHeldByAnother(const std::string& Name) {
  if (Name.empty() || !zarnel::FileExists(Name)) return false;
  try {
    zarnel::TFileStream Probe(Name, zarnel::TFileMode::fmOpenRead, zarnel::TShareMode::fmShareDenyNone);
    return !Probe.TryLockExclusive();
  } catch (const std::exception&) {
    return false;  // missing or unreadable: the scan reports it
  }
}

// "Datestamp" text of a DOS date-time (date in the high 16 bits), in the
// locale's short date and long time formats; empty when the value is no date.
QString DateStampText(int32_t DosDateTime) {
  const auto Value = static_cast<uint32_t>(DosDateTime);
  const uint32_t D = Value >> 16;
  const uint32_t T = Value & 0xFFFF;
  const QDate Date(static_cast<int>(1980 + (D >> 9)), static_cast<int>((D >> 5) & 0x0F),
                   static_cast<int>(D & 0x1F));
  const QTime Clock(static_cast<int>(T >> 11), static_cast<int>((T >> 5) & 0x3F),
                    static_cast<int>((T & 0x1F) * 2));
  if (!Date.isValid() || !Clock.isValid()) return {};
  const QLocale Locale;
  // The long time format without the time zone.
  QString TimeFormat = Locale.timeFormat(QLocale::LongFormat);
  TimeFormat.remove(QLatin1Char('t'));
  TimeFormat = TimeFormat.trimmed();
  return Locale.toString(Date, QLocale::ShortFormat) + QLatin1Char(' ') +
         Locale.toString(Clock, TimeFormat);
}

// ----- Pictures --------------------------------------------------------------

QPixmap TrashcanPicture() {
  QPixmap Picture(52, 58);
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  const QPen Outline(QColor(50, 50, 50), 2);
  G.setPen(Outline);
  G.setBrush(QColor(175, 175, 175));
  G.drawRoundedRect(QRectF(19, 3, 14, 7), 2, 2);  // handle
  G.drawRoundedRect(QRectF(5, 9, 42, 7), 2, 2);   // lid
  QPainterPath Body;
  Body.moveTo(9, 17);
  Body.lineTo(43, 17);
  Body.lineTo(39, 55);
  Body.lineTo(13, 55);
  Body.closeSubpath();
  QLinearGradient Metal(9, 0, 43, 0);
  Metal.setColorAt(0.0, QColor(115, 115, 115));
  Metal.setColorAt(0.4, QColor(225, 225, 225));
  Metal.setColorAt(1.0, QColor(105, 105, 105));
  G.setBrush(Metal);
  G.drawPath(Body);
  G.setPen(QPen(QColor(70, 70, 70), 2));
  for (const qreal X : {19.0, 26.0, 33.0}) G.drawLine(QPointF(X, 22), QPointF(26 + (X - 26) * 0.85, 50));
  return Picture;
}

QPixmap KeyPicture() {
  QPixmap Picture(32, 32);
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  G.setPen(QPen(QColor(110, 80, 0), 1.5));
  G.setBrush(QColor(230, 185, 40));
  QPainterPath Key;
  Key.addEllipse(QRectF(1, 8, 15, 15));
  Key.addRect(QRectF(14, 13.5, 16, 5));
  Key.addRect(QRectF(22, 18, 3, 6));
  Key.addRect(QRectF(27, 18, 3, 8));
  Key.setFillRule(Qt::WindingFill);
  G.drawPath(Key.simplified());
  G.setBrush(QColor(0, 128, 0));
  G.drawEllipse(QRectF(5, 12.5, 6, 6));
  return Picture;
}

QPixmap AbortPicture(bool Enabled) {
  QPixmap Picture(40, 40);
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  const QColor Fill = Enabled ? QColor(200, 30, 30) : QColor(160, 160, 160);
  const QColor Edge = Enabled ? QColor(110, 0, 0) : QColor(110, 110, 110);
  G.setPen(QPen(Edge, 2));
  G.setBrush(Fill);
  QPolygonF Octagon;
  for (int I = 0; I < 8; ++I) {
    const double A = (22.5 + 45.0 * I) * 3.14159265358979 / 180.0;
    Octagon << QPointF(20 + 18 * std::cos(A), 20 + 18 * std::sin(A));
  }
  G.drawPolygon(Octagon);
  G.setPen(QPen(Enabled ? Qt::white : QColor(225, 225, 225), 5, Qt::SolidLine, Qt::RoundCap));
  G.drawLine(QPointF(13, 13), QPointF(27, 27));
  G.drawLine(QPointF(27, 13), QPointF(13, 27));
  return Picture;
}

QPixmap WindowPicture() {
  QPixmap Picture(32, 32);
  Picture.fill(Qt::transparent);
  QPainter G(&Picture);
  G.setRenderHint(QPainter::Antialiasing);
  G.setPen(QPen(QColor(90, 55, 20), 1.5));
  G.setBrush(QColor(205, 150, 80));
  G.drawRect(QRectF(3, 10, 26, 19));
  G.setBrush(QColor(225, 175, 100));
  G.drawRect(QRectF(1.5, 5, 29, 6));
  G.setPen(QPen(QColor(0, 110, 0), 3));
  G.drawLine(QPointF(16, 5), QPointF(16, 29));
  return Picture;
}

QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text, const QRect& Place,
                 Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QLatin1String(Name));
  Label->setGeometry(Place);
  Label->setAlignment(Alignment);
  return Label;
}

QTextEdit* NewMemo(QWidget* Parent, const char* Name, const QStringList& Lines) {
  auto* Memo = new QTextEdit(Parent);
  Memo->setObjectName(QLatin1String(Name));
  Memo->setReadOnly(true);
  Memo->setFrameStyle(QFrame::NoFrame);
  Memo->setFocusPolicy(Qt::NoFocus);
  Memo->setAcceptDrops(false);
  Memo->viewport()->setAcceptDrops(false);
  Memo->viewport()->setCursor(Qt::ArrowCursor);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->document()->setDocumentMargin(1);
  Memo->setPlainText(Lines.join(QLatin1Char('\n')));
  QTextCursor All(Memo->document());
  All.select(QTextCursor::Document);
  QTextBlockFormat Centred;
  Centred.setAlignment(Qt::AlignHCenter);
  All.mergeBlockFormat(Centred);
  QPalette Palette = Memo->palette();
  Palette.setColor(QPalette::Base, ButtonFace());
  Palette.setColor(QPalette::Text, Qt::black);
  Memo->setPalette(Palette);
  Memo->setFixedHeight(33);
  return Memo;
}

QFrame* NewPanel(QWidget* Parent, const char* Name) {
  auto* Panel = new QFrame(Parent);
  Panel->setObjectName(QLatin1String(Name));
  Panel->setFrameStyle(QFrame::NoFrame);
  return Panel;
}

QCheckBox* NewCheckBox(QWidget* Parent, const char* Name, const QString& Caption,
                       const QString& Hint, int Top) {
  auto* Box = new QCheckBox(Caption, Parent);
  Box->setObjectName(QLatin1String(Name));
  Box->setToolTip(Hint);
  Box->setGeometry(6, Top, 150, 18);
  return Box;
}

}  // namespace

// ----- TRadioGroup -----------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), FGroup(new QButtonGroup(this)) {
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(8, 0, 4, 2);
  Layout->setSpacing(0);
  for (int I = 0; I < Items.size(); ++I) {
    auto* Button = new QRadioButton(Items[I], this);
    FGroup->addButton(Button, I);
    Layout->addWidget(Button);
  }
  connect(FGroup, &QButtonGroup::idClicked, this, [this](int) { emit Click(); });
}

int TRadioGroup::ItemIndex() const { return FGroup->checkedId(); }

int TRadioGroup::Count() const { return static_cast<int>(FGroup->buttons().size()); }

QRadioButton* TRadioGroup::Button(int Index) const {
  return qobject_cast<QRadioButton*>(FGroup->button(Index));
}

void TRadioGroup::SetItemIndex(int Index) {
  if (Count() == 0) return;
  if (Index < 0) {
    if (QAbstractButton* Checked = FGroup->checkedButton()) {
      FGroup->setExclusive(false);
      Checked->setChecked(false);
      FGroup->setExclusive(true);
    }
  } else {
    FGroup->button(std::min(Index, Count() - 1))->setChecked(true);
  }
  emit Click();
}

// ----- TDriveComboBox --------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* Parent) : QComboBox(Parent) {
  connect(this, &QComboBox::activated, this,
          [this](int Index) { emit DriveChosen(itemData(Index).toString()); });
  Refresh();
}

void TDriveComboBox::Refresh() {
  QStringList Roots;
  for (const QStorageInfo& Volume : QStorageInfo::mountedVolumes()) {
    if (Volume.isValid() && Volume.isReady()) Roots << Volume.rootPath();
  }
  Roots.sort();
  Roots.removeDuplicates();
  const QSignalBlocker Quiet(this);
  clear();
  const QIcon Drive = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const QString& Root : Roots) addItem(Drive, Root, Root);
}

void TDriveComboBox::ShowDriveOf(const QString& Folder) {
  const QString Root = QStorageInfo(Folder).rootPath();
  if (Root.isEmpty()) return;
  int Index = findData(Root);
  const QSignalBlocker Quiet(this);
  if (Index < 0) {
    addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), Root, Root);
    Index = count() - 1;
  }
  setCurrentIndex(Index);
}

QString TDriveComboBox::Drive() const { return currentData().toString(); }

// ----- TDirectoryListBox -----------------------------------------------------

TDirectoryListBox::TDirectoryListBox(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setIndentation(8);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  connect(this, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* Item, int) {
    emit DirectoryChosen(Item->data(0, Qt::UserRole).toString());
  });
}

void TDirectoryListBox::SetDirectory(const QString& Folder) {
  FDirectory = QDir::cleanPath(Folder);
  clear();
  const QIcon Open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon Closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  auto* Current = new QTreeWidgetItem(this);
  Current->setText(0, QStringLiteral("/"));
  Current->setData(0, Qt::UserRole, QStringLiteral("/"));
  Current->setIcon(0, Open);
  QString Path;
  for (const QString& Part : FDirectory.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    Path += QLatin1Char('/') + Part;
    auto* Item = new QTreeWidgetItem(Current);
    Item->setText(0, Shown(DiskName(Part)));
    Item->setData(0, Qt::UserRole, Path);
    Item->setIcon(0, Open);
    Current = Item;
  }
  const QString Prefix = FDirectory.endsWith(QLatin1Char('/')) ? FDirectory : FDirectory + QLatin1Char('/');
  const QStringList Subfolders =
      QDir(FDirectory).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
  for (const QString& Name : Subfolders) {
    auto* Item = new QTreeWidgetItem(Current);
    Item->setText(0, Shown(DiskName(Name)));
    Item->setData(0, Qt::UserRole, Prefix + Name);
    Item->setIcon(0, Closed);
  }
  expandAll();
  setCurrentItem(Current);
  scrollToItem(Current);
}

// ----- TNameListBox, TFileListBox, TEntryListBox -----------------------------

TNameListBox::TNameListBox(QWidget* Parent) : QListWidget(Parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDragEnabled(true);
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

void TNameListBox::AddName(const std::string& Name, const QIcon& Icon) {
  auto* Item = new QListWidgetItem(Icon, Shown(Name), this);
  Item->setData(Qt::UserRole, QByteArray::fromStdString(Name));
}

std::string TNameListBox::Name(int Row) const {
  const QListWidgetItem* Line = item(Row);
  return Line ? Line->data(Qt::UserRole).toByteArray().toStdString() : std::string();
}

std::vector<int> TNameListBox::SelectedRows() const {
  std::vector<int> Rows;
  for (int Row = 0; Row < count(); ++Row) {
    if (item(Row)->isSelected()) Rows.push_back(Row);
  }
  return Rows;
}

void TNameListBox::startDrag(Qt::DropActions) { emit DragRequested(); }

void TNameListBox::mouseReleaseEvent(QMouseEvent* Event) {
  QListWidget::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton && indexAt(Event->position().toPoint()).isValid()) {
    emit Click();
  }
}

void TNameListBox::keyPressEvent(QKeyEvent* Event) {
  const int Before = currentRow();
  QListWidget::keyPressEvent(Event);
  if (currentRow() != Before) emit Click();
}

TFileListBox::TFileListBox(QWidget* Parent) : TNameListBox(Parent) {}

void TFileListBox::SetDirectory(const QString& Folder) {
  FDirectory = Folder;
  Update();
}

void TFileListBox::Update() {
  clear();
  if (FDirectory.isEmpty()) return;
  const QFileIconProvider Icons;
  const QFileInfoList Files = QDir(FDirectory).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
  for (const QFileInfo& File : Files) AddName(DiskName(File.fileName()), Icons.icon(File));
}

TEntryListBox::TEntryListBox(QWidget* Parent) : TNameListBox(Parent) {
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void TEntryListBox::SetHorizontalExtent(int Pixels) {
  FHorizontalExtent = Pixels;
  // A bar that came and went with the range would relayout the list for ever.
  setHorizontalScrollBarPolicy(Pixels > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
  updateGeometries();
}

void TEntryListBox::updateGeometries() {
  TNameListBox::updateGeometries();
  const int Extra = FHorizontalExtent - viewport()->width();
  if (Extra > horizontalScrollBar()->maximum()) horizontalScrollBar()->setRange(0, Extra);
}

// ----- TForm1: construction --------------------------------------------------

TForm1::TForm1(QWidget* Parent) : QWidget(Parent), Zarnel1(std::make_unique<TZarnel>()) {
  InitHelpResource();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QLatin1String(ApplicationTitle));
  setWindowIcon(WindowPicture());
  QFont Arial(QStringLiteral("Arial"));
  Arial.setPixelSize(13);
  setFont(Arial);
  SetBackground(this, FormColour);
  CreateControls();
  resize(500, 436);

  // The stored settings of Zarnel1.
  TZarnel& Z = *Zarnel1;
  Z.SetArchiveType(zarnel::caLHA);
  Z.SetCompressionMethod(zarnel::colh5);
  Z.SetMakeDirectories(false);
  Z.SetSafeMode(false);
  Z.SetVerifyMode(false);
  Z.SetAllowDuplicates(false);
  Z.SetStorePath(false);
  Z.SetForceUpperCase(false);
  Z.SetConfirm(false);
  Z.SetCheckSpaceBeforeExpand(false);
  Z.SetExceptionOnFileError(true);
  // Read what other LHA tools write, as the zarnel tool does.
  Z.SetExtendedFormats(true);
  // The system's temporary folder: a Linux user cannot write to the root.
  Z.SetTempArchivePath(DiskName(QDir::tempPath()));
  Z.SetConfirmMessages({"Please confirm", "Compress %s as %s?", "Expand %s to %s?",
                        "Delete %s from the archive?", "Verify archive integrity of %s?"});
  Z.OnCheckFile = [this](const std::string& Original, std::string& NewPath, int32_t DateTime,
                         zarnel::TZarnelProcessMode Mode) {
    Zarnel1CheckFile(Original, NewPath, DateTime, Mode);
  };
  Z.OnAfterProcessed = [this](const std::string& Original, const std::string& NewPath,
                              int32_t DateTime, zarnel::TZarnelProcessMode Mode) {
    Zarnel1AfterProcessed(Original, NewPath, DateTime, Mode);
  };
  // Also the handler of the worker's component: it reaches the window on its thread.
  Z.OnShowProgress = [this](int32_t& PercentageDone) {
    OnWindowThread([&] { Zarnel1ShowProgress(PercentageDone); });
  };

  FPreviousMessageBoxHandler = zarnel::SetMessageBoxHandler(
      [this](const std::string& Text, const std::string& Caption) { return Confirmation(Text, Caption); });

  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1() {
  FClosing = true;
  {
    std::lock_guard<std::mutex> Guard(FWorkerLock);
    if (FWorkerZarnel) FWorkerZarnel->AbortRequested = true;
  }
  // The worker still needs the window's thread for its last steps.
  while (FWorkerRunning) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  if (FWorker.joinable()) FWorker.join();
  zarnel::SetMessageBoxHandler(std::move(FPreviousMessageBoxHandler));
  // Hiding the controls while they are destroyed moves the focus.
  disconnect(FFocusConnection);
}

void TForm1::CreateControls() {
  // Left column: the disk.
  GroupBox2 = new QGroupBox(QStringLiteral("Disk Files"), this);
  GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
  GroupBox2->setFixedWidth(164);
  SetBackground(GroupBox2, ButtonFace());
  Panel3 = NewPanel(GroupBox2, "Panel3");
  Panel3->setFixedHeight(24);
  DCB = new TDriveComboBox(Panel3);
  DCB->setObjectName(QStringLiteral("DCB"));
  DCB->setAcceptDrops(true);
  auto* Panel3Layout = new QHBoxLayout(Panel3);
  Panel3Layout->setContentsMargins(0, 0, 0, 0);
  Panel3Layout->addWidget(DCB);
  DL = new TDirectoryListBox(GroupBox2);
  DL->setObjectName(QStringLiteral("DL"));
  DL->setFixedHeight(79);
  DL->setAcceptDrops(true);
  DL->viewport()->setAcceptDrops(true);
  FL = new TFileListBox(GroupBox2);
  FL->setObjectName(QStringLiteral("FL"));
  Memo3 = NewMemo(GroupBox2, "Memo3",
                  {QStringLiteral("Drag these files to the"), QStringLiteral("archive or trashcan")});
  auto* DiskLayout = new QVBoxLayout(GroupBox2);
  DiskLayout->setContentsMargins(2, 2, 2, 2);
  DiskLayout->setSpacing(0);
  DiskLayout->addWidget(Panel3);
  DiskLayout->addWidget(DL);
  DiskLayout->addWidget(FL, 1);
  DiskLayout->addWidget(Memo3);

  // Middle column: options and progress.
  Panel1 = NewPanel(this, "Panel1");
  Panel1->setFixedWidth(160);
  CMethod = new TRadioGroup(QStringLiteral("Compression"),
                            {QStringLiteral("None"), QStringLiteral("colh1"), QStringLiteral("colh5")},
                            Panel1);
  CMethod->setObjectName(QStringLiteral("CMethod"));
  CMethod->setGeometry(0, 0, 160, 73);
  CMethod->setToolTip(QStringLiteral("Select the desired compression method"));
  CMethod->Button(2)->setChecked(true);
  SetBackground(CMethod, ButtonFace());
  ArchiveHeader = new TRadioGroup(QStringLiteral("Archive Header"),
                                  {QStringLiteral("LHArc"), QStringLiteral("LHA")}, Panel1);
  ArchiveHeader->setObjectName(QStringLiteral("ArchiveHeader"));
  ArchiveHeader->setGeometry(0, 73, 160, 55);
  ArchiveHeader->setToolTip(QStringLiteral("Select the desired archive header"));
  ArchiveHeader->Button(1)->setChecked(true);
  SetBackground(ArchiveHeader, ButtonFace());

  Panel4 = new QFrame(Panel1);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  Panel4->setGeometry(0, 128, 160, 121);
  Panel4->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  Label7 = NewLabel(Panel4, "Label7", QStringLiteral("% Compressed"), QRect(2, 3, 156, 15),
                    Qt::AlignCenter);
  Percentage = NewLabel(Panel4, "Percentage", QString(), QRect(46, 19, 68, 16), Qt::AlignCenter);
  SetBackground(Percentage, WindowColour());
  TimeLabel = NewLabel(Panel4, "TimeLabel", QStringLiteral("Time:"), QRect(2, 37, 156, 15),
                       Qt::AlignCenter);
  Time = NewLabel(Panel4, "Time", QString(), QRect(19, 53, 121, 16), Qt::AlignCenter);
  SetBackground(Time, WindowColour());
  Bevel1 = new QFrame(Panel4);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setGeometry(6, 84, 30, 33);
  Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Trashcan = new QLabel(Panel4);
  Trashcan->setObjectName(QStringLiteral("Trashcan"));
  Trashcan->setGeometry(8, 86, 26, 29);
  Trashcan->setPixmap(TrashcanPicture());
  Trashcan->setScaledContents(true);
  Trashcan->setToolTip(QStringLiteral("Drag files here to delete them"));
  Trashcan->setAcceptDrops(true);
  Key = new QLabel(Panel4);
  Key->setObjectName(QStringLiteral("Key"));
  Key->setGeometry(72, 70, 16, 16);
  Key->setPixmap(KeyPicture());
  Key->setScaledContents(true);
  Key->setAlignment(Qt::AlignCenter);
  Key->hide();
  Edit1 = new QLineEdit(Panel4);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(55, 90, 49, 22);
  Edit1->setEchoMode(QLineEdit::Password);  // a keyword on screen is shown as dots
  Edit1->setToolTip(QStringLiteral("Encryption keyword (none if blank)"));
  Edit1->setAcceptDrops(false);
  AbortButton = new QToolButton(Panel4);
  AbortButton->setObjectName(QStringLiteral("AbortButton"));
  AbortButton->setGeometry(126, 86, 26, 29);
  QIcon AbortGlyph;
  AbortGlyph.addPixmap(AbortPicture(true), QIcon::Normal);
  AbortGlyph.addPixmap(AbortPicture(false), QIcon::Disabled);
  AbortButton->setIcon(AbortGlyph);
  AbortButton->setIconSize(QSize(20, 20));
  AbortButton->setAutoRaise(true);
  AbortButton->setToolTip(QStringLiteral("Cancel current operation"));

  SaveFullPath = NewCheckBox(Panel1, "SaveFullPath", QStringLiteral("Save Full Path"),
                             QStringLiteral("The full path of a file is stored"), 253);
  ConfirmOperations = NewCheckBox(Panel1, "ConfirmOperations", QStringLiteral("Confirmation"),
                                  QStringLiteral("Confirmation is requested before archive operations"), 272);
  AllowDuplicates = NewCheckBox(Panel1, "AllowDuplicates", QStringLiteral("Allow Duplicates"),
                                QStringLiteral("Duplicate filenames are permitted in the archive"), 291);
  VerifyExpands = NewCheckBox(Panel1, "VerifyExpands", QStringLiteral("Verify Only"),
                              QStringLiteral("Expands are tested only -- into temporary files"), 310);
  HelpButton = new QPushButton(QStringLiteral("Help"), Panel1);
  HelpButton->setObjectName(QStringLiteral("HelpButton"));
  HelpButton->setToolTip(QStringLiteral("Help for this demonstration"));
  AboutButton = new QPushButton(QStringLiteral("About"), Panel1);
  AboutButton->setObjectName(QStringLiteral("AboutButton"));
  AboutButton->setToolTip(QStringLiteral("About this demonstration"));

  // Right column: the archive.
  ArchiveGroup = new QGroupBox(QStringLiteral("Archived Files"), this);
  ArchiveGroup->setObjectName(QStringLiteral("ArchiveGroup"));
  ArchiveGroup->setToolTip(QStringLiteral("Drag the entire archive too if you wish..."));
  ArchiveGroup->setAcceptDrops(true);
  SetBackground(ArchiveGroup, ButtonFace());
  Panel2 = NewPanel(ArchiveGroup, "Panel2");
  Panel2->setFixedHeight(71);
  ArchiveLabel = NewLabel(Panel2, "ArchiveLabel", QStringLiteral("Archive:"), QRect(2, 2, 80, 16));
  archivefile = new QLineEdit(Panel2);
  archivefile->setObjectName(QStringLiteral("archivefile"));
  archivefile->setGeometry(0, 19, 150, 22);
  // The user's home folder: a Linux user cannot write to the root of the disk.
  archivefile->setText(QDir::homePath() + QStringLiteral("/Brellin.LZH"));
  archivefile->setToolTip(QStringLiteral("Edit archive name as required"));
  archivefile->setAcceptDrops(true);
  Label2 = NewLabel(Panel2, "Label2", QStringLiteral("Contains:"), QRect(2, 49, 70, 16));
  Mask = new QComboBox(Panel2);
  Mask->setObjectName(QStringLiteral("Mask"));
  Mask->setEditable(true);
  Mask->setInsertPolicy(QComboBox::NoInsert);
  Mask->addItems({QStringLiteral("*.*"), QStringLiteral("*.txt"), QStringLiteral("*.htm"),
                  QStringLiteral("*.pas"), QStringLiteral("*.exe"), QStringLiteral("*.bmp")});
  Mask->setCurrentIndex(0);
  Mask->setEditText(QStringLiteral("*.*"));
  Mask->setGeometry(95, 46, 55, 22);
  Mask->setToolTip(QStringLiteral("Archive display mask"));
  Mask->setAcceptDrops(false);
  Mask->lineEdit()->setAcceptDrops(false);
  ListBox1 = new TEntryListBox(ArchiveGroup);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setToolTip(QStringLiteral("Click filename for file compression information"));
  Memo4 = NewMemo(ArchiveGroup, "Memo4",
                  {QStringLiteral("Drag these files to the"), QStringLiteral("file list or trashcan.")});
  auto* ArchiveLayout = new QVBoxLayout(ArchiveGroup);
  ArchiveLayout->setContentsMargins(2, 2, 2, 2);
  ArchiveLayout->setSpacing(0);
  ArchiveLayout->addWidget(Panel2);
  ArchiveLayout->addWidget(ListBox1, 1);
  ArchiveLayout->addWidget(Memo4);

  Status = new QLabel(this);
  Status->setObjectName(QStringLiteral("Status"));
  Status->setFixedHeight(19);
  Status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Status->setIndent(4);
  Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetBackground(Status, ButtonFace());

  auto* Columns = new QHBoxLayout;
  Columns->setContentsMargins(0, 0, 0, 0);
  Columns->setSpacing(0);
  Columns->addWidget(GroupBox2);
  Columns->addWidget(Panel1);
  Columns->addWidget(ArchiveGroup, 1);
  auto* Window = new QVBoxLayout(this);
  Window->setContentsMargins(0, 0, 0, 0);
  Window->setSpacing(0);
  Window->addLayout(Columns, 1);
  Window->addWidget(Status);
}

void TForm1::ConnectHandlers() {
  connect(DCB, &TDriveComboBox::DriveChosen, this,
          [this](const QString& Root) { Guarded([&] { SetDir(Root); }); });
  connect(DL, &TDirectoryListBox::DirectoryChosen, this,
          [this](const QString& Folder) { Guarded([&] { SetDir(Folder); }); });
  connect(FL, &TNameListBox::DragRequested, this, [this] { StartDrag(FL); });
  connect(ListBox1, &TNameListBox::DragRequested, this, [this] { StartDrag(ListBox1); });
  connect(ListBox1, &TNameListBox::Click, this, [this] { Guarded([this] { ListBox1Click(); }); });
  connect(CMethod, &TRadioGroup::Click, this, [this] { Guarded([this] { CMethodClick(); }); });
  connect(ArchiveHeader, &TRadioGroup::Click, this, [this] { Guarded([this] { ArchiveHeaderClick(); }); });
  connect(SaveFullPath, &QCheckBox::toggled, this, [this] { Guarded([this] { SaveFullPathClick(); }); });
  connect(ConfirmOperations, &QCheckBox::toggled, this,
          [this] { Guarded([this] { ConfirmOperationsClick(); }); });
  connect(AllowDuplicates, &QCheckBox::toggled, this,
          [this] { Guarded([this] { AllowDuplicatesClick(); }); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Guarded([this] { Edit1Change(); }); });
  connect(archivefile, &QLineEdit::textChanged, this, [this] { Guarded([this] { archivefileChange(); }); });
  connect(Mask, &QComboBox::editTextChanged, this, [this] { Guarded([this] { MaskChange(); }); });
  connect(AbortButton, &QToolButton::clicked, this, [this] { AbortButtonClick(); });
  connect(HelpButton, &QPushButton::clicked, this, [this] { Guarded([this] { HelpButtonClick(); }); });
  connect(AboutButton, &QPushButton::clicked, this, [this] { Guarded([this] { AboutButtonClick(); }); });
  FFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
    for (QWidget* Group : {static_cast<QWidget*>(CMethod), static_cast<QWidget*>(ArchiveHeader)}) {
      if (Now && Group->isAncestorOf(Now) && !(Old && Group->isAncestorOf(Old))) {
        Guarded([this] { CMethodEnter(); });
      }
    }
  });

  for (QObject* Watched :
       std::initializer_list<QObject*>{DL->viewport(), FL->viewport(), DCB, ArchiveGroup,
                                       ListBox1->viewport(), archivefile, Trashcan, ArchiveLabel,
                                       Panel1, Panel2, Panel4, Mask, Mask->lineEdit(), Edit1}) {
    Watched->installEventFilter(this);
  }
}

// ----- Plumbing --------------------------------------------------------------

void TForm1::Guarded(const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    ReportError(QString::fromStdString(E.what()));
  }
}

void TForm1::ReportError(const QString& Message) {
  // A user who closes the window has stopped the operation on purpose.
  if (FClosing || FCloseRequested) return;
  ShowMessage(QMessageBox::Critical, QLatin1String(ApplicationTitle), Shown(Message.toStdString()),
              QMessageBox::Ok);
}

QMessageBox::StandardButton TForm1::ShowMessage(QMessageBox::Icon Icon, const QString& Caption,
                                                const QString& Text,
                                                QMessageBox::StandardButtons Buttons) {
  // The component's confirmation box belongs to no window.
  QWidget* Owner = Buttons.testFlag(QMessageBox::Cancel) && Icon == QMessageBox::Question ? nullptr : this;
  QMessageBox Box(Icon, Caption, Text, Buttons, Owner);
  Box.setWindowModality(Qt::ApplicationModal);
  return static_cast<QMessageBox::StandardButton>(Box.exec());
}

void TForm1::OnWindowThread(const std::function<void()>& Work) {
  if (QThread::currentThread() == thread()) {
    Work();
    return;
  }
  struct TCall {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    std::exception_ptr Failure;
  };
  // Ends the wait when the work has run, and also when it is dropped unrun (the
  // window gone): the last copy of the handed-over work going away finishes it.
  struct TFinisher {
    std::shared_ptr<TCall> Call;
    ~TFinisher() {
      if (!Call) return;
      {
        std::lock_guard<std::mutex> Guard(Call->Lock);
        Call->Finished = true;
      }
      Call->Done.notify_one();
    }
  };
  const auto Call = std::make_shared<TCall>();
  auto Finisher = std::make_shared<TFinisher>();
  Finisher->Call = Call;
  HandOver([Finisher, &Work] {
    std::exception_ptr Failure;
    try {
      Work();
    } catch (...) {
      Failure = std::current_exception();
    }
    std::lock_guard<std::mutex> Guard(Finisher->Call->Lock);
    Finisher->Call->Failure = Failure;
  });
  Finisher.reset();  // the handed-over work holds the last copy
  std::unique_lock<std::mutex> Waiting(Call->Lock);
  Call->Done.wait(Waiting, [&] { return Call->Finished; });
  if (Call->Failure) std::rethrow_exception(Call->Failure);
}

void TForm1::HandOver(std::function<void()> Work) {
  {
    std::lock_guard<std::mutex> Guard(FHandOverLock);
    FHandedOver.push_back(std::move(Work));
  }
  // Only the wake-up goes through Qt's event queue. The work itself travels
  // under FHandOverLock, which orders what the worker wrote before it with what
  // the window's thread reads (also for ThreadSanitizer, blind to Qt's locks).
  QMetaObject::invokeMethod(this, "RunHandedOver", Qt::QueuedConnection);
}

void TForm1::RunHandedOver() {
  std::function<void()> Work;
  {
    std::lock_guard<std::mutex> Guard(FHandOverLock);
    if (FHandedOver.empty()) return;
    Work = std::move(FHandedOver.front());
    FHandedOver.pop_front();
  }
  Work();
}

zarnel::TMessageAnswer TForm1::Confirmation(const std::string& Text, const std::string& Caption) {
  if (FClosing) return zarnel::TMessageAnswer::mrCancel;
  QMessageBox::StandardButton Answer = QMessageBox::Cancel;
  OnWindowThread([&] {
    // The window may have begun to close since: nobody is left to answer.
    if (FClosing) return;
    Answer = ShowMessage(QMessageBox::Question, Shown(Caption), Shown(Text),
                         QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  });
  if (Answer == QMessageBox::Yes) return zarnel::TMessageAnswer::mrYes;
  if (Answer == QMessageBox::No) return zarnel::TMessageAnswer::mrNo;
  return zarnel::TMessageAnswer::mrCancel;
}

bool TForm1::event(QEvent* Event) {
  if (Event->type() == QEvent::WindowActivate) WindowActivated();
  return QWidget::event(Event);
}

void TForm1::WindowActivated() {
  // An operation in progress rescans the archive when it ends.
  if (FZarnelBusy || FWorkerRunning || FClosing) return;
  // A writer at work on the archive (another program) holds its lock, which a
  // scan cannot pass: the last listing stays until a later activation.
  if (ArchiveHeldByAnother(Zarnel1->ArchiveName())) return;
  const std::string Before = FLastScanFailure;
  try {
    FormActivate();
  } catch (const std::exception& E) {
    // Coming back from the box that showed this very failure is no news.
    if (!Before.empty() && Before == FLastScanFailure) return;
    ReportError(QString::fromStdString(E.what()));
  }
}

void TForm1::showEvent(QShowEvent* Event) {
  if (!FShownOnce && isWindow()) {
    FShownOnce = true;
    if (QScreen* Screen = screen()) {
      const QRect Area = Screen->availableGeometry();
      move(Area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QWidget::showEvent(Event);
}

void TForm1::closeEvent(QCloseEvent* Event) {
  if (FZarnelBusy || FWorkerRunning) {
    // Closed when the running operation has stopped.
    FCloseRequested = true;
    Zarnel1->AbortRequested = true;
    std::lock_guard<std::mutex> Guard(FWorkerLock);
    if (FWorkerZarnel) FWorkerZarnel->AbortRequested = true;
    Event->ignore();
    return;
  }
  if (FHelpViewer) FHelpViewer->close();
  QWidget::closeEvent(Event);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  QWidget* Control = qobject_cast<QWidget*>(Watched);
  if (Watched == DL->viewport()) Control = DL;
  else if (Watched == FL->viewport()) Control = FL;
  else if (Watched == ListBox1->viewport()) Control = ListBox1;
  else if (Watched == Mask->lineEdit()) Control = Mask;
  const bool DropTarget = Control == DL || Control == FL || Control == DCB || Control == ArchiveGroup ||
                          Control == ListBox1 || Control == archivefile || Control == Trashcan;
  const bool OwnDragSource = Control == ArchiveGroup || Control == ArchiveLabel || Control == Trashcan;

  // Qt hands a drag that a control refused on to its parent; here a refusal is
  // final, so a target does not take what one of its child targets refused.
  const auto MeantForChild = [&](const QDropEvent* Drag) {
    auto* Surface = static_cast<QWidget*>(Watched);
    for (QWidget* Hit = Surface->childAt(Drag->position().toPoint()); Hit && Hit != Surface;
         Hit = Hit->parentWidget()) {
      QWidget* Inner = Hit;
      if (Hit == DL->viewport()) Inner = DL;
      else if (Hit == FL->viewport()) Inner = FL;
      else if (Hit == ListBox1->viewport()) Inner = ListBox1;
      if (Inner != Control && (Inner == DL || Inner == FL || Inner == DCB || Inner == ListBox1 ||
                               Inner == archivefile || Inner == Trashcan)) {
        return true;
      }
    }
    return false;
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
    case QEvent::DragLeave:
      if (DropTarget) return true;
      break;
    case QEvent::Drop:
      if (DropTarget) {
        auto* Drop = static_cast<QDropEvent*>(Event);
        QWidget* Source = DragSourceOf(Drop->mimeData());
        if (MeantForChild(Drop) || !AcceptsDrop(Control, Source)) {
          Drop->ignore();
          return true;
        }
        Drop->setDropAction(Qt::CopyAction);
        Drop->accept();
        Guarded([&] { DropOn(Control, Source); });
        return true;
      }
      break;
    case QEvent::MouseButtonPress:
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
        if ((Mouse->buttons() & Qt::LeftButton) &&
            (Mouse->position().toPoint() - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
          FPressSource = nullptr;
          StartDrag(Control);
          return true;
        }
      }
      break;
    case QEvent::MouseButtonRelease: {
      if (FPressSource == Control) FPressSource = nullptr;
      auto* Mouse = static_cast<QMouseEvent*>(Event);
      const bool ClickTarget = Control == DL || Control == FL || Control == archivefile ||
                               Control == Mask || Control == Edit1 ||
                               ((Control == Panel1 || Control == Panel2 || Control == Panel4) &&
                                Watched == Control && !Control->childAt(Mouse->position().toPoint()));
      if (ClickTarget && Mouse->button() == Qt::LeftButton) Guarded([this] { FLClick(); });
      break;
    }
    case QEvent::Resize:
      if (Watched == Panel2) {
        Panel2Resize();
      } else if (Watched == Panel1) {
        const int Bottom = Panel1->height() - 29;
        HelpButton->setGeometry(4, Bottom, 74, 25);
        AboutButton->setGeometry(82, Bottom, 74, 25);
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(Watched, Event);
}

// ----- Handlers of the window and its settings ------------------------------

void TForm1::FormCreate() {
  FHelpFile = QLatin1String(HelpPage);  // the help viewer's page; topics are its anchors
  SetDir(QCoreApplication::applicationDirPath());
  Zarnel1->SetArchiveName(DiskName(archivefile->text()));
  ListBox1->SetHorizontalExtent(300);
}

void TForm1::FormActivate() { showfiles(); }

void TForm1::showfiles() {
  try {
    Zarnel1->Scan();
  } catch (const std::exception& E) {
    // The list follows the component, which holds nothing after a failed scan.
    FLastScanFailure = Zarnel1->ArchiveName() + '\n' + E.what();
    FillFileList();
    throw;
  }
  FLastScanFailure.clear();
  FillFileList();
}

void TForm1::FillFileList() {
  ListBox1->clear();
  const std::string Pattern = Mask->currentText().toStdString();
  for (const std::string& Name : Zarnel1->FileNames()) {
    if (Zarnel1->NameMatches(Name, Pattern)) ListBox1->AddName(Name);
  }
}

void TForm1::archivefileChange() {
  if (DeferredWhileBusy()) return;
  Zarnel1->SetArchiveName(DiskName(archivefile->text()));
  showfiles();
}

void TForm1::MaskChange() { FillFileList(); }

void TForm1::Panel2Resize() {
  archivefile->resize(Panel2->width() - 3, archivefile->height());
  Mask->move(Panel2->width() - Mask->width(), Mask->y());
}

void TForm1::CMethodClick() {
  if (DeferredWhileBusy()) return;
  const int Index = CMethod->ItemIndex();
  if (Index >= 0) Zarnel1->SetCompressionMethod(static_cast<zarnel::TZarnelMethod>(Index));
}

void TForm1::ArchiveHeaderClick() {
  if (DeferredWhileBusy()) return;
  const int Index = ArchiveHeader->ItemIndex();
  if (Index >= 0) Zarnel1->SetArchiveType(static_cast<zarnel::TZarnelArchiveType>(Index));
}

void TForm1::SaveFullPathClick() {
  ResetFileInfo();
  if (DeferredWhileBusy()) return;
  Zarnel1->SetStorePath(SaveFullPath->isChecked());
}

void TForm1::ConfirmOperationsClick() {
  ResetFileInfo();
  if (DeferredWhileBusy()) return;
  Zarnel1->SetConfirm(ConfirmOperations->isChecked());
}

void TForm1::AllowDuplicatesClick() {
  ResetFileInfo();
  if (DeferredWhileBusy()) return;
  Zarnel1->SetAllowDuplicates(AllowDuplicates->isChecked());
}

void TForm1::CMethodEnter() { ResetFileInfo(); }

void TForm1::FLClick() { ResetFileInfo(); }

void TForm1::Edit1Change() {
  Key->setVisible(!Edit1->text().isEmpty());
  if (DeferredWhileBusy()) return;
  Zarnel1->SetPassword(Edit1->text().toStdString());
}

void TForm1::AbortButtonClick() { Zarnel1->AbortRequested = true; }

void TForm1::HelpButtonClick() { ShowHelpTopic(QStringLiteral("1050")); }

void TForm1::AboutButtonClick() {
  ShowMessage(QMessageBox::Information, QStringLiteral("Information"),
              QStringLiteral("Drag & Drop at will: compression/expansion\nis automatic."),
              QMessageBox::Ok);
}

void TForm1::ShowHelpTopic(const QString& Topic) {
  if (!FHelpViewer) {
    FHelpViewer = new QDialog(this, Qt::Window);
    FHelpViewer->setObjectName(QStringLiteral("HelpViewer"));
    FHelpViewer->setWindowTitle(QStringLiteral("TZarnel Demonstration Help"));
    FHelpBrowser = new QTextBrowser(FHelpViewer);
    FHelpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
    auto* Layout = new QVBoxLayout(FHelpViewer);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->addWidget(FHelpBrowser);
    FHelpViewer->resize(520, 460);
  }
  QUrl Page(FHelpFile);
  Page.setFragment(Topic);
  FHelpBrowser->setSource(Page);
  FHelpViewer->show();
  FHelpViewer->raise();
  FHelpViewer->activateWindow();
}

void TForm1::SetDir(const QString& Folder) {
  const QFileInfo Info(Folder);
  if (!Info.isDir()) return;
  const QString Path = QDir::cleanPath(Info.absoluteFilePath());
  // Bare names taken from FL resolve against the folder shown.
  if (!QDir::setCurrent(Path)) return;
  DL->SetDirectory(Path);
  FL->SetDirectory(Path);
  DCB->ShowDriveOf(Path);
}

QString TForm1::GetDir() const {
  return QFile::decodeName(QByteArray::fromStdString(zarnel::WithTrailingSeparator(DiskName(DL->Directory()))));
}

bool TForm1::DeferredWhileBusy() {
  if (!FZarnelBusy) return false;
  FSettingsPending = true;
  return true;
}

bool TForm1::ApplyDeferredSettings() {
  if (!FSettingsPending) return false;
  FSettingsPending = false;
  const std::string Name = DiskName(archivefile->text());
  const bool Renamed = Name != Zarnel1->ArchiveName();
  Zarnel1->SetArchiveName(Name);
  if (CMethod->ItemIndex() >= 0) {
    Zarnel1->SetCompressionMethod(static_cast<zarnel::TZarnelMethod>(CMethod->ItemIndex()));
  }
  if (ArchiveHeader->ItemIndex() >= 0) {
    Zarnel1->SetArchiveType(static_cast<zarnel::TZarnelArchiveType>(ArchiveHeader->ItemIndex()));
  }
  Zarnel1->SetStorePath(SaveFullPath->isChecked());
  Zarnel1->SetConfirm(ConfirmOperations->isChecked());
  Zarnel1->SetAllowDuplicates(AllowDuplicates->isChecked());
  Zarnel1->SetPassword(Edit1->text().toStdString());
  return Renamed;
}

// ----- Entry information and progress ---------------------------------------

void TForm1::showInfo(TZarnel& Component) {
  ResetFileInfo();
  Time->setText(QString::asprintf("%-5.1fsecs", Component.ElapsedTime / 1000.0));
  Percentage->setText(QString::number(Component.CompressionPercentage()) + QLatin1Char('%'));
}

void TForm1::ResetFileInfo() {
  Status->clear();
  if (SavedMethod == -1) return;
  const int Method = SavedMethod;
  SavedMethod = -1;
  CMethod->SetItemIndex(Method);
  const int Header = SavedHeader;
  SavedHeader = -1;
  ArchiveHeader->SetItemIndex(Header);
  SetBackground(CMethod, ButtonFace());
  SetBackground(ArchiveHeader, ButtonFace());
  SetBackground(Percentage, WindowColour());
  SetBackground(Time, WindowColour());
  TimeLabel->setText(QStringLiteral("Time:"));
  Key->setVisible(!Edit1->text().isEmpty());
  showInfo(*Zarnel1);
  Time->clear();
}

void TForm1::Zarnel1CheckFile(const std::string& originalFilePath, std::string& newFilePath,
                              int32_t, zarnel::TZarnelProcessMode mode) {
  // Among several entries of one name, only the one chosen is expanded.
  if (mode == zarnel::cmLHAExpand && SelectedEntry >= 0 &&
      Zarnel1->FileInformationIndex() != SelectedEntry) {
    newFilePath.clear();
    return;
  }
  const QString Original = Shown(originalFilePath);
  const QString New = Shown(newFilePath);
  switch (mode) {
    case zarnel::cmLHACompress:
      Status->setText(QStringLiteral("Compressing ") + Original + QStringLiteral(" as ") + New);
      break;
    case zarnel::cmLHAExpand:
      Status->setText((Zarnel1->VerifyMode() ? QStringLiteral("Verifying expansion of ")
                                             : QStringLiteral("Expanding ")) +
                      Original + QStringLiteral(" to ") + New);
      break;
    case zarnel::cmLHADelete:
      Status->setText(QStringLiteral("Deleting ") + Original);
      break;
  }
  Status->repaint();
}

void TForm1::Zarnel1AfterProcessed(const std::string& originalFilePath, const std::string& newFilePath,
                                   int32_t, zarnel::TZarnelProcessMode mode) {
  const QString Original = Shown(originalFilePath);
  const QString New = Shown(newFilePath);
  switch (mode) {
    case zarnel::cmLHACompress:
      Status->setText(QStringLiteral("Compressed ") + Original + QStringLiteral(" as ") + New);
      break;
    case zarnel::cmLHAExpand:
      Status->setText(QStringLiteral("Expanded ") + Original + QStringLiteral(" as ") + New);
      break;
    case zarnel::cmLHADelete:
      Status->setText(QStringLiteral("Deleted ") + Original);
      break;
  }
  Status->repaint();
}

void TForm1::Zarnel1ShowProgress(int32_t& PercentageDone) {
  Percentage->setText(QString::number(PercentageDone) + QLatin1Char('%'));
  // Lets the abort button and repainting work while an operation runs here.
  QCoreApplication::processEvents();
}

void TForm1::ListBox1Click() {
  const int Row = ListBox1->currentRow();
  if (Row < 0) return;
  SetBackground(CMethod, HighlightColour);
  SetBackground(Percentage, HighlightColour);
  SetBackground(ArchiveHeader, HighlightColour);
  SetBackground(Time, HighlightColour);
  TimeLabel->setText(QStringLiteral("Full Size:"));

  // The n-th line of this text is the n-th entry of this name.
  const QString Text = ListBox1->item(Row)->text();
  int Wanted = 1;
  for (int Above = 0; Above < Row; ++Above) {
    if (ListBox1->item(Above)->text() == Text) ++Wanted;
  }
  const std::vector<std::string>& Names = Zarnel1->FileNames();
  const zarnel::TZarnelFileInfo* Info = nullptr;
  int Seen = 0;
  for (size_t I = 0; I < Names.size(); ++I) {
    if (Shown(Names[I]) == Text && ++Seen == Wanted) {
      Info = Zarnel1->FileNameObject(I);
      break;
    }
  }
  if (!Info) {
    if (!Names.empty()) throw zarnel::Exception(NoMatchMessage);
    return;
  }

  if (Info->OriginalSize > 0) {
    const int64_t Ratio = Info->OriginalSize <= 100000
                              ? Info->CompressedSize * 100 / Info->OriginalSize
                              : Info->CompressedSize / (Info->OriginalSize / 100);
    Percentage->setText(QString::number(100 - Ratio) + QLatin1Char('%'));
  } else {
    Percentage->setText(QStringLiteral("(empty)"));
  }
  Time->setText(QString::number((Info->OriginalSize + 512) / 1024) + QStringLiteral(" Kb"));
  Key->setVisible(Info->Encrypted);

  if (SavedMethod == -1) SavedMethod = CMethod->ItemIndex();
  CMethod->SetItemIndex(static_cast<int>(Info->Method));
  if (SavedHeader == -1) SavedHeader = ArchiveHeader->ItemIndex();
  ArchiveHeader->SetItemIndex(static_cast<int>(Info->HeaderLevel));

  const QString Attributes = QStringLiteral("a--") + QLatin1String((Info->Attributes & 0x01) ? "o" : "w");
  const QString Stamp = DateStampText(Info->DateTime);
  Status->setText(Stamp.isEmpty() ? QStringLiteral("No Datestamp")
                                  : QStringLiteral("Datestamp: ") + Stamp + QStringLiteral("  ") + Attributes);
}

// ----- Drag and drop ---------------------------------------------------------

QMimeData* TForm1::NewDragData(QWidget* Source) const {
  auto* Data = new QMimeData;
  const QString Tag = QStringLiteral("%1:%2:%3")
                          .arg(QCoreApplication::applicationPid())
                          .arg(reinterpret_cast<quintptr>(this))
                          .arg(Source->objectName());
  Data->setData(QLatin1String(DragMimeType), Tag.toUtf8());
  return Data;
}

QWidget* TForm1::DragSourceOf(const QMimeData* Data) const {
  if (!Data || !Data->hasFormat(QLatin1String(DragMimeType))) return nullptr;
  const QStringList Parts = QString::fromUtf8(Data->data(QLatin1String(DragMimeType))).split(QLatin1Char(':'));
  if (Parts.size() != 3 || Parts[0] != QString::number(QCoreApplication::applicationPid()) ||
      Parts[1] != QString::number(reinterpret_cast<quintptr>(this))) {
    return nullptr;  // a drag from another window or program
  }
  for (QWidget* Source : {static_cast<QWidget*>(FL), static_cast<QWidget*>(ListBox1),
                          static_cast<QWidget*>(ArchiveGroup), static_cast<QWidget*>(ArchiveLabel),
                          static_cast<QWidget*>(Trashcan)}) {
    if (Source->objectName() == Parts[2]) return Source;
  }
  return nullptr;
}

bool TForm1::DragModeOn(QWidget* Source) const {
  if (Source == FL) return FL->dragEnabled();
  if (Source == ListBox1) return ListBox1->dragEnabled();
  if (Source == ArchiveGroup) return FArchiveGroupDrag;
  return Source == ArchiveLabel || Source == Trashcan;
}

void TForm1::StartDrag(QWidget* Source) {
  if (!DragModeOn(Source)) return;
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

bool TForm1::DLDragOver(QWidget* Sender, QWidget* Source) const {
  if (Source == Trashcan) return false;
  if (Sender == DL) return Source != FL;
  return true;
}

void TForm1::DLDragDrop(QWidget* Sender, QWidget* Source) {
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

bool TForm1::archivefileDragOver(QWidget* Sender, QWidget* Source) const {
  if (Source == Trashcan) return false;
  if (Sender == ArchiveGroup) return Source != ListBox1;
  if (Sender == archivefile) return Source != ArchiveGroup && Source != ListBox1;
  return Source != ArchiveGroup;  // ListBox1
}

void TForm1::archivefileDragDrop(QWidget*, QWidget* Source) {
  if (Source == FL) CompressFiles();
}

bool TForm1::TrashcanDragOver(QWidget*, QWidget*) const { return true; }

void TForm1::TrashcanDragDrop(QWidget*, QWidget* Source) {
  if (Source == ListBox1) {
    ExpandDelete(zarnel::cmLHADelete, false);
  } else if (Source == ArchiveGroup) {
    ExpandDelete(zarnel::cmLHADelete, true);
  } else if (Source == FL) {
    if (FZarnelBusy || FWorkerRunning) return;
    const std::string Folder = DiskName(GetDir());
    for (const int Row : FL->SelectedRows()) {
      const std::string Path = Folder + FL->Name(Row);
      if (ShowMessage(QMessageBox::Question, QStringLiteral("Confirm"), QStringLiteral("Delete ") + Shown(Path),
                      QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
        zarnel::DeleteFile(Path);  // a file that vanished or is protected stays quietly
      }
    }
    FL->Update();
  }
}

void TForm1::ExpandDelete(zarnel::TZarnelProcessMode Mode, bool Whole) {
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

  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::exception_ptr Failure;
  FZarnelBusy = true;
  try {
    if (Mode == zarnel::cmLHADelete) {
      Zarnel1->Delete();
    } else if (VerifyExpands->isChecked()) {
      Zarnel1->Verify();
    } else {
      Zarnel1->Expand();
    }
  } catch (...) {
    Failure = std::current_exception();
  }
  FZarnelBusy = false;
  const bool Renamed = ApplyDeferredSettings();
  try {
    if (!Failure) showInfo(*Zarnel1);
    if (!Failure || Renamed) showfiles();
  } catch (...) {
    if (!Failure) Failure = std::current_exception();
  }
  SelectedEntry = -1;
  QApplication::restoreOverrideCursor();
  if (FCloseRequested) QTimer::singleShot(0, this, [this] { close(); });
  if (Failure) std::rethrow_exception(Failure);
}

std::vector<std::string> TForm1::SelectedDiskFiles(bool WithFolder) const {
  const std::string Folder = WithFolder ? DiskName(GetDir()) : std::string();
  std::vector<std::string> Files;
  for (const int Row : FL->SelectedRows()) Files.push_back(Folder + FL->Name(Row));
  return Files;
}

void TForm1::CompressFiles() {
  if (FZarnelBusy || FWorkerRunning) return;
  if (FWorker.joinable()) FWorker.join();  // the previous worker has ended
  FWorkerRunning = true;
  try {
    const unsigned Generation = ++FWorkerGeneration;
    FWorker = std::thread([this, Generation] { CompressionWorker(Generation); });
  } catch (...) {
    FWorkerRunning = false;
    throw;
  }
}

void TForm1::CompressionWorker(unsigned Generation) {
  bool DragOff = false;
  bool CursorSet = false;
  std::string Failure;
  try {
    OnWindowThread([&] {
      if (FL->SelectedRows().empty()) return;
      disableDragMode();
      DragOff = true;
    });
    if (DragOff) {
      auto Worker = std::make_unique<TZarnel>();
      {
        std::lock_guard<std::mutex> Guard(FWorkerLock);
        FWorkerZarnel = Worker.get();
      }
      try {
        OnWindowThread([&] {
          Worker->SetPassword(Zarnel1->Password());
          Worker->OnShowProgress = Zarnel1->OnShowProgress;
          Worker->SetArchiveName(Zarnel1->ArchiveName());
          Worker->SetArchiveType(Zarnel1->ArchiveType());
          Worker->SetStorePath(Zarnel1->StorePath());
          Worker->SetCompressionMethod(Zarnel1->CompressionMethod());
          Worker->SetConfirm(Zarnel1->Confirm());
          Worker->SetAllowDuplicates(Zarnel1->AllowDuplicates());
          Worker->SetExtendedFormats(Zarnel1->ExtendedFormats());
        });
        OnWindowThread([&] { Worker->SetFilesToProcess(SelectedDiskFiles(SaveFullPath->isChecked())); });
        OnWindowThread([&] {
          QApplication::setOverrideCursor(Qt::WaitCursor);
          CursorSet = true;
          disableDragMode();
        });
        Worker->Compress();
        OnWindowThread([&] { showInfo(*Worker); });
      } catch (...) {
        std::lock_guard<std::mutex> Guard(FWorkerLock);
        FWorkerZarnel = nullptr;
        throw;
      }
      {
        std::lock_guard<std::mutex> Guard(FWorkerLock);
        FWorkerZarnel = nullptr;
      }
      Worker.reset();
      OnWindowThread([&] { showfiles(); });
    }
  } catch (const std::exception& E) {
    Failure = E.what();
    if (Failure.empty()) Failure = "Compression failed";
  } catch (...) {
    Failure = "Compression failed";
  }
  try {
    OnWindowThread([&] {
      if (CursorSet) QApplication::restoreOverrideCursor();
      if (DragOff) enableDragMode();
      if (!Failure.empty()) ReportError(QString::fromStdString(Failure));
    });
  } catch (...) {
  }
  HandOver([this, Generation] { WorkerFinished(Generation); });
  FWorkerRunning = false;  // the last touch of the window from this thread
}

void TForm1::WorkerFinished(unsigned Generation) {
  // A newer worker may have been started (and the old one joined) meanwhile.
  if (FClosing || Generation != FWorkerGeneration) return;
  // The worker touches the window no more once it has posted this.
  if (FWorker.joinable()) FWorker.join();
  if (FCloseRequested) close();
}
