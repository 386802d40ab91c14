// The Brellin window: its controls, made column by column, the handlers that
// change settings or refresh the archive list, and the window's own events.
// The entry display, the drag protocol and the compression worker have files
// of their own (LHAdisplay.cpp, LHAdragdrop.cpp, LHAworker.cpp).
#include "demo/LHAmain.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <exception>

#include "demo/LHAcommon.h"
#include "demo/LHApictures.h"
#include "platform/Paths.h"
#include "platform/Streams.h"

// Q_INIT_RESOURCE must be used outside any namespace; the help page lives in a
// static library, so its resource is registered by hand.
static void InitHelpResource() {
  Q_INIT_RESOURCE(brellin_help);
}

namespace brellin {

// The colour is read from the application palette at the moment of the call. A control keeps the
// colour it was given then, and a later change of palette does not reach it through here.
QColor ButtonFace() {
  return QApplication::palette().color(QPalette::Button);
}
QColor WindowColour() {
  return QApplication::palette().color(QPalette::Base);
}

// Changes a copy of the widget's palette and hands it back, so its other colours stay. The Window
// role is painted only when the widget fills its own background; without the last call a plain
// label or panel would show what lies behind it.
void SetBackground(QWidget* Widget, const QColor& Colour) {
  QPalette Palette = Widget->palette();
  Palette.setColor(QPalette::Window, Colour);
  Widget->setPalette(Palette);
  Widget->setAutoFillBackground(true);
}

// For text that may hold names or messages from outside, such as entry names and error reasons.
// The bytes are taken as UTF-8, and the escaping comes first, so that control characters reach no
// label or box in raw form.
QString Shown(const std::string& Raw) {
  return QString::fromStdString(zarnel::EscapeControlCharacters(Raw));
}
// Gives the bytes the file system uses for a name, which is the form handed to Zarnel1. GetDir
// goes the other way with QFile::decodeName.
std::string DiskName(const QString& Path) {
  return QFile::encodeName(Path).toStdString();
}

}  // namespace brellin

using brellin::AbortPicture;
using brellin::ApplicationTitle;
using brellin::ButtonFace;
using brellin::DiskName;
using brellin::KeyPicture;
using brellin::SetBackground;
using brellin::Shown;
using brellin::TrashcanPicture;
using brellin::WindowColour;
using brellin::WindowPicture;
using zarnel::TZarnel;

namespace {

// ShowHelpTopic adds the topic to this address as its fragment. The page can be found only after
// InitHelpResource has run, which the constructor does first.
constexpr const char* HelpPage = "qrc:/help/zarnel.html";

const QColor FormColour(0x00, 0x80, 0x00);  // green

constexpr const char* ArchiveInUseText = "Archive is in use by another program";

// Place is in the parent's coordinates and stays as given, since these labels are in no layout.
// The parent owns the label and deletes it.
QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Text, const QRect& Place,
                 Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* Label = new QLabel(Text, Parent);
  Label->setObjectName(QLatin1String(Name));
  Label->setGeometry(Place);
  Label->setAlignment(Alignment);
  return Label;
}

// Turns a text editor into a still caption: no typing, no focus, no scroll bars, the plain arrow
// as cursor and the colour of the panel around it.
QTextEdit* NewMemo(QWidget* Parent, const char* Name, const QStringList& Lines) {
  auto* Memo = new QTextEdit(Parent);
  Memo->setObjectName(QLatin1String(Name));
  Memo->setReadOnly(true);
  Memo->setFrameStyle(QFrame::NoFrame);
  Memo->setFocusPolicy(Qt::NoFocus);
  // A scroll area and its viewport accept drops separately, so both are switched off. A drag over
  // the caption then goes to the nearest parent that takes drops, which for Memo4 is ArchiveGroup.
  Memo->setAcceptDrops(false);
  Memo->viewport()->setAcceptDrops(false);
  Memo->viewport()->setCursor(Qt::ArrowCursor);
  Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo->document()->setDocumentMargin(1);
  Memo->setPlainText(Lines.join(QLatin1Char('\n')));
  // The centring comes after the text is set, because the format is merged into the blocks that
  // exist at that moment, one for each line.
  QTextCursor All(Memo->document());
  All.select(QTextCursor::Document);
  QTextBlockFormat Centred;
  Centred.setAlignment(Qt::AlignHCenter);
  All.mergeBlockFormat(Centred);
  QPalette Palette = Memo->palette();
  // A text editor paints its background with the Base role and not with Window, so SetBackground
  // would not do here.
  Palette.setColor(QPalette::Base, ButtonFace());
  Palette.setColor(QPalette::Text, Qt::black);
  Memo->setPalette(Palette);
  // Enough for the two lines both callers pass. With the scroll bars off, a longer text would be
  // cut.
  Memo->setFixedHeight(33);
  return Memo;
}

QFrame* NewPanel(QWidget* Parent, const char* Name) {
  auto* Panel = new QFrame(Parent);
  Panel->setObjectName(QLatin1String(Name));
  Panel->setFrameStyle(QFrame::NoFrame);
  return Panel;
}

// Only Top differs between the boxes. The callers step it by 19, from 253 to 310, and a box is 18
// high, so one pixel stays free between two of them.
QCheckBox* NewCheckBox(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint, int Top) {
  auto* Box = new QCheckBox(Caption, Parent);
  Box->setObjectName(QLatin1String(Name));
  Box->setToolTip(Hint);
  Box->setGeometry(6, Top, 150, 18);
  return Box;
}

}  // namespace

// ----- TForm1: construction --------------------------------------------------

TForm1::TForm1(QWidget* Parent) : QWidget(Parent), Zarnel1(std::make_unique<TZarnel>()) {
  InitHelpResource();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QLatin1String(ApplicationTitle));
  setWindowIcon(WindowPicture());
  QFont Arial(QStringLiteral("Arial"));
  // The size is in pixels, as are the fixed positions of the controls. A size in points would grow
  // with the screen's resolution and no longer fit them.
  Arial.setPixelSize(13);
  setFont(Arial);
  SetBackground(this, FormColour);
  CreateControls();
  resize(500, 436);

  // The stored settings of Zarnel1.
  TZarnel& Z = *Zarnel1;
  // These values repeat what the controls show at the start: the LHA header, colh5 and check boxes
  // that are off. The handlers are not connected yet, so checking a button in CreateControls has
  // told Zarnel1 nothing; a changed default has to be changed in both places.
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
  Z.SetConfirmMessages({"Please confirm", "Compress %s as %s?", "Expand %s to %s?", "Delete %s from the archive?",
                        "Verify archive integrity of %s?"});
  Z.OnCheckFile = [this](const std::string& Original, std::string& NewPath, int32_t DateTime,
                         zarnel::TZarnelProcessMode Mode) { Zarnel1CheckFile(Original, NewPath, DateTime, Mode); };
  Z.OnAfterProcessed = [this](const std::string& Original, const std::string& NewPath, int32_t DateTime,
                              zarnel::TZarnelProcessMode Mode) {
    Zarnel1AfterProcessed(Original, NewPath, DateTime, Mode);
  };
  // Also the handler of the worker's component: it reaches the window on its thread.
  Z.OnShowProgress = [this](int32_t& PercentageDone) { OnWindowThread([&] { Zarnel1ShowProgress(PercentageDone); }); };

  // Also the worker's: the box is shown on the window's thread.
  Z.OnConfirm = [this](const std::string& Text, const std::string& Caption) { return Confirmation(Text, Caption); };

  // Connected only now, so that filling the controls with their starting values ran no handler and
  // scanned no archive. FormCreate then passes on the archive name, and the first listing waits
  // until the window is activated.
  ConnectHandlers();
  FormCreate();
}

TForm1::~TForm1() {
  // Set before the events are processed below: from here on ReportError shows no box and
  // WindowActivated starts no scan.
  FClosing = true;
  {
    // The lock covers only the test and the write of the flag. It is released before the loop
    // below, so it is not held while this thread waits for the worker.
    std::lock_guard<std::mutex> Guard(FWorkerLock);
    if (FWorkerZarnel) FWorkerZarnel->AbortRequested = true;
  }
  // The worker still needs the window's thread for its last steps.
  while (FWorkerRunning) {
    // A plain join would block this thread while the worker waits for OnWindowThread to run
    // something on it, and neither would go on. Handling events lets those calls through, and the
    // short sleep keeps the loop from using a whole processor.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(1);
  }
  // FWorkerRunning is false by now, but the thread itself may still be returning. The join waits
  // for that before the members it can reach are destroyed.
  if (FWorker.joinable()) FWorker.join();
  // Hiding the controls while they are destroyed moves the focus.
  disconnect(FFocusConnection);
}

// The columns come first, because the layouts below take GroupBox2, Panel1 and ArchiveGroup, which
// those calls create.
void TForm1::CreateControls() {
  CreateDiskColumn();
  CreateOptionsColumn();
  CreateArchiveColumn();

  // Under the columns: the status line.
  Status = new QLabel(this);
  Status->setObjectName(QStringLiteral("Status"));
  Status->setFixedHeight(19);
  Status->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Status->setIndent(4);
  Status->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  SetBackground(Status, ButtonFace());

  // Made without a parent; addLayout below hands it to the window's layout, which then owns it.
  auto* Columns = new QHBoxLayout;
  Columns->setContentsMargins(0, 0, 0, 0);
  Columns->setSpacing(0);
  Columns->addWidget(GroupBox2);
  Columns->addWidget(Panel1);
  // The two other columns have fixed widths, so the stretch gives this one the rest. At the
  // starting width of 500 that is 500 - 164 - 160 = 176 pixels.
  Columns->addWidget(ArchiveGroup, 1);
  auto* Window = new QVBoxLayout(this);
  Window->setContentsMargins(0, 0, 0, 0);
  Window->setSpacing(0);
  // All spare height goes to the columns and the status line keeps its 19 pixels: at a height of
  // 436 the columns get 417.
  Window->addLayout(Columns, 1);
  Window->addWidget(Status);
}

// Left column: the disk.
void TForm1::CreateDiskColumn() {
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
  // Drag events over a list arrive at its viewport, so that has to accept drops as well.
  // eventFilter sees them there, and ControlOf leads back to DL.
  DL->viewport()->setAcceptDrops(true);
  FL = new TFileListBox(GroupBox2);
  FL->setObjectName(QStringLiteral("FL"));
  Memo3 =
      NewMemo(GroupBox2, "Memo3", {QStringLiteral("Drag these files to the"), QStringLiteral("archive or trashcan")});
  auto* DiskLayout = new QVBoxLayout(GroupBox2);
  DiskLayout->setContentsMargins(2, 2, 2, 2);
  DiskLayout->setSpacing(0);
  DiskLayout->addWidget(Panel3);
  DiskLayout->addWidget(DL);
  // The file list alone takes the spare height; the parts above and below it have fixed heights.
  DiskLayout->addWidget(FL, 1);
  DiskLayout->addWidget(Memo3);
}

// Middle column: options and progress.
void TForm1::CreateOptionsColumn() {
  // Panel1 has no layout, so its parts are stacked by hand: the methods from 0 to 73, the headers
  // to 128, Panel4 to 249 and the check boxes from 253. Changing one height means moving what lies
  // below it.
  Panel1 = NewPanel(this, "Panel1");
  Panel1->setFixedWidth(160);
  CMethod = new TRadioGroup(QStringLiteral("Compression"),
                            {QStringLiteral("None"), QStringLiteral("colh1"), QStringLiteral("colh5")}, Panel1);
  CMethod->setObjectName(QStringLiteral("CMethod"));
  CMethod->setGeometry(0, 0, 160, 73);
  CMethod->setToolTip(QStringLiteral("Select the desired compression method"));
  // CMethodClick casts the index of the checked button to TZarnelMethod, so the captions must stay
  // in the order of that enumeration. Index 2 is colh5, the method the constructor sets.
  CMethod->Button(2)->setChecked(true);
  SetBackground(CMethod, ButtonFace());
  ArchiveHeader =
      new TRadioGroup(QStringLiteral("Archive Header"), {QStringLiteral("LHArc"), QStringLiteral("LHA")}, Panel1);
  ArchiveHeader->setObjectName(QStringLiteral("ArchiveHeader"));
  ArchiveHeader->setGeometry(0, 73, 160, 55);
  ArchiveHeader->setToolTip(QStringLiteral("Select the desired archive header"));
  // The order counts here too: ArchiveHeaderClick casts the index to TZarnelArchiveType. Index 1
  // is LHA, which matches caLHA in the constructor.
  ArchiveHeader->Button(1)->setChecked(true);
  SetBackground(ArchiveHeader, ButtonFace());

  CreateProgressPanel();

  SaveFullPath = NewCheckBox(Panel1, "SaveFullPath", QStringLiteral("Save Full Path"),
                             QStringLiteral("The full path of a file is stored"), 253);
  ConfirmOperations = NewCheckBox(Panel1, "ConfirmOperations", QStringLiteral("Confirmation"),
                                  QStringLiteral("Confirmation is requested before archive operations"), 272);
  AllowDuplicates = NewCheckBox(Panel1, "AllowDuplicates", QStringLiteral("Allow Duplicates"),
                                QStringLiteral("Duplicate filenames are permitted in the archive"), 291);
  VerifyExpands = NewCheckBox(Panel1, "VerifyExpands", QStringLiteral("Verify Only"),
                              QStringLiteral("Expands are tested only -- into temporary files"), 310);
  // The two buttons get no position here. They follow the lower edge of Panel1, and eventFilter
  // places them when the panel is resized.
  HelpButton = new QPushButton(QStringLiteral("Help"), Panel1);
  HelpButton->setObjectName(QStringLiteral("HelpButton"));
  HelpButton->setToolTip(QStringLiteral("Help for this demonstration"));
  AboutButton = new QPushButton(QStringLiteral("About"), Panel1);
  AboutButton->setObjectName(QStringLiteral("AboutButton"));
  AboutButton->setToolTip(QStringLiteral("About this demonstration"));
}

void TForm1::CreateProgressPanel() {
  Panel4 = new QFrame(Panel1);
  Panel4->setObjectName(QStringLiteral("Panel4"));
  Panel4->setGeometry(0, 128, 160, 121);
  Panel4->setFrameStyle(QFrame::Box | QFrame::Sunken);  // lowered outside, raised inside
  Label7 = NewLabel(Panel4, "Label7", QStringLiteral("% Compressed"), QRect(2, 3, 156, 15), Qt::AlignCenter);
  Percentage = NewLabel(Panel4, "Percentage", QString(), QRect(46, 19, 68, 16), Qt::AlignCenter);
  SetBackground(Percentage, WindowColour());
  TimeLabel = NewLabel(Panel4, "TimeLabel", QStringLiteral("Time:"), QRect(2, 37, 156, 15), Qt::AlignCenter);
  Time = NewLabel(Panel4, "Time", QString(), QRect(19, 53, 121, 16), Qt::AlignCenter);
  SetBackground(Time, WindowColour());
  Bevel1 = new QFrame(Panel4);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setGeometry(6, 84, 30, 33);
  Bevel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Trashcan = new QLabel(Panel4);
  Trashcan->setObjectName(QStringLiteral("Trashcan"));
  // Lies inside Bevel1 with two pixels of frame on each side: 6 + 2 = 8 and 84 + 2 = 86 for the
  // corner, 30 - 4 = 26 and 33 - 4 = 29 for the size. Being created after the bevel, it is drawn
  // on top of it.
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
  // Shown by Edit1Change as soon as the keyword field holds text, and hidden again when it is
  // emptied.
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
  // Qt picks the picture by the button's state, so enabling or disabling AbortButton is all it
  // takes to change its look.
  AbortGlyph.addPixmap(AbortPicture(true), QIcon::Normal);
  AbortGlyph.addPixmap(AbortPicture(false), QIcon::Disabled);
  AbortButton->setIcon(AbortGlyph);
  AbortButton->setIconSize(QSize(20, 20));
  AbortButton->setAutoRaise(true);
  AbortButton->setToolTip(QStringLiteral("Cancel current operation"));
}

// Right column: the archive.
void TForm1::CreateArchiveColumn() {
  ArchiveGroup = new QGroupBox(QStringLiteral("Archived Files"), this);
  ArchiveGroup->setObjectName(QStringLiteral("ArchiveGroup"));
  ArchiveGroup->setToolTip(QStringLiteral("Drag the entire archive too if you wish..."));
  // The whole group is a drop target. A drag over a child that refuses drops, such as Mask or
  // Memo4, ends up here.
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
  // A mask typed by the user takes effect through editTextChanged; without this policy the Enter
  // key would also add it to the list of choices.
  Mask->setInsertPolicy(QComboBox::NoInsert);
  Mask->addItems({QStringLiteral("*.*"), QStringLiteral("*.txt"), QStringLiteral("*.htm"), QStringLiteral("*.pas"),
                  QStringLiteral("*.exe"), QStringLiteral("*.bmp")});
  Mask->setCurrentIndex(0);
  Mask->setEditText(QStringLiteral("*.*"));
  Mask->setGeometry(95, 46, 55, 22);
  Mask->setToolTip(QStringLiteral("Archive display mask"));
  Mask->setAcceptDrops(false);
  // The edit field inside the combo box accepts drops on its own account, so it has to be switched
  // off separately.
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
}

// Handlers that can fail are run through Guarded, because an exception must not travel out of a
// slot into Qt's event loop.
void TForm1::ConnectHandlers() {
  connect(DCB, &TDriveComboBox::DriveChosen, this, [this](const QString& Root) { Guarded([&] { SetDir(Root); }); });
  connect(DL, &TDirectoryListBox::DirectoryChosen, this,
          [this](const QString& Folder) { Guarded([&] { SetDir(Folder); }); });
  connect(FL, &TNameListBox::DragRequested, this, [this] { StartDrag(FL); });
  connect(ListBox1, &TNameListBox::DragRequested, this, [this] { StartDrag(ListBox1); });
  connect(ListBox1, &TNameListBox::Click, this, [this] { Guarded([this] { ListBox1Click(); }); });
  connect(CMethod, &TRadioGroup::Click, this, [this] { Guarded([this] { CMethodClick(); }); });
  connect(ArchiveHeader, &TRadioGroup::Click, this, [this] { Guarded([this] { ArchiveHeaderClick(); }); });
  connect(SaveFullPath, &QCheckBox::toggled, this, [this] { Guarded([this] { SaveFullPathClick(); }); });
  connect(ConfirmOperations, &QCheckBox::toggled, this, [this] { Guarded([this] { ConfirmOperationsClick(); }); });
  connect(AllowDuplicates, &QCheckBox::toggled, this, [this] { Guarded([this] { AllowDuplicatesClick(); }); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Guarded([this] { Edit1Change(); }); });
  // textChanged comes with each keystroke, so while nothing is running a half-typed name is
  // already set and scanned.
  connect(archivefile, &QLineEdit::textChanged, this, [this] { Guarded([this] { archivefileChange(); }); });
  // This signal covers both ways to change the mask: typing one and choosing one from the list.
  connect(Mask, &QComboBox::editTextChanged, this, [this] { Guarded([this] { MaskChange(); }); });
  connect(AbortButton, &QToolButton::clicked, this, [this] { AbortButtonClick(); });
  connect(HelpButton, &QPushButton::clicked, this, [this] { Guarded([this] { HelpButtonClick(); }); });
  connect(AboutButton, &QPushButton::clicked, this, [this] { Guarded([this] { AboutButtonClick(); }); });
  // The application object outlives the window, so the connection is kept for the destructor to
  // cut. Old or Now is null when the focus comes from or goes to another program.
  FFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
    // Remembers which of the two lists had the focus last, even after it has moved on to a button
    // or a field.
    if (Now == FL || Now == ListBox1) FLastList = Now;
    for (QWidget* Group : {static_cast<QWidget*>(CMethod), static_cast<QWidget*>(ArchiveHeader)}) {
      // Counts as entering only if the focus was outside the group before. Going from colh1 to
      // colh5 with the arrow keys does nothing here; coming from ListBox1 to colh1 does.
      if (Now && Group->isAncestorOf(Now) && !(Old && Group->isAncestorOf(Old))) {
        Guarded([this] { CMethodEnter(); });
      }
    }
  });

  // Lists are watched at their viewports, where their mouse and drag events arrive. Mask appears
  // twice, because its edit field receives events of its own.
  for (QObject* Watched : std::initializer_list<QObject*>{DL->viewport(), FL->viewport(), DCB, ArchiveGroup,
                                                          ListBox1->viewport(), archivefile, Trashcan, ArchiveLabel,
                                                          Panel1, Panel2, Panel4, Mask, Mask->lineEdit(), Edit1}) {
    Watched->installEventFilter(this);
  }
  CreateContextMenus();
  SetAccessibleNames();
}

// ----- The window's plumbing and events -------------------------------------

void TForm1::Guarded(const std::function<void()>& Handler) {
  // The handler runs at once and on the calling thread, which is what lets the callers capture by
  // reference. Only exceptions derived from std::exception are caught.
  try {
    Handler();
  } catch (const std::exception& E) {
    ReportError(QString::fromStdString(E.what()));
  }
}

void TForm1::ReportError(const QString& Message) {
  // A user who closes the window has stopped the operation on purpose.
  if (FClosing || FCloseRequested) return;
  // The escaping is done here, so callers pass the message as it came.
  ShowMessage(QMessageBox::Critical, QLatin1String(ApplicationTitle), Shown(Message.toStdString()), QMessageBox::Ok);
}

// Puts several failures in one box, one per line, instead of making the user close a box for each.
// An empty list shows nothing.
void TForm1::ReportErrorLines(const std::vector<std::string>& Messages) {
  if (FClosing || FCloseRequested || Messages.empty()) return;
  QStringList Lines;
  // Each message is escaped before the lines are joined, so the line breaks added below do not go
  // through the escaping.
  for (const std::string& Message : Messages) Lines << Shown(Message);
  ShowMessage(QMessageBox::Critical, QLatin1String(ApplicationTitle), Lines.join(QLatin1Char('\n')), QMessageBox::Ok);
}

// Returns only when the box has been answered. Events are handled meanwhile, so an operation can
// end while a question is up, and callers have to look at such state again afterwards.
QMessageBox::StandardButton TForm1::ShowMessage(QMessageBox::Icon Icon, const QString& Caption, const QString& Text,
                                                QMessageBox::StandardButtons Buttons) {
  // The component's confirmation box belongs to no window.
  QWidget* Owner = Buttons.testFlag(QMessageBox::Cancel) && Icon == QMessageBox::Question ? nullptr : this;
  QMessageBox Box(Icon, Caption, Text, Buttons, Owner);
  // Blocks the main window even when the box has no owner; window modality would need a parent to
  // block.
  Box.setWindowModality(Qt::ApplicationModal);
  // Only this exact set of buttons gets captions of its own. The buttons keep their standard
  // identities, so the answer is tested in the usual way.
  if (Buttons == ReplaceButtons) {
    for (QAbstractButton* Button : Box.buttons()) {
      Button->setText(ReplaceButtonCaption(Box.standardButton(Button)));
    }
  }
  return static_cast<QMessageBox::StandardButton>(Box.exec());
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
  if (TZarnel::ArchiveInUse(Zarnel1->ArchiveName())) {
    Status->setText(QLatin1String(ArchiveInUseText));
    return;
  }
  // Copied first, because showfiles overwrites or clears the member. Closing an error box
  // activates the window again: the second scan fails with the same archive name and reason,
  // equals this copy and stays silent. The same reason for another archive differs by its name and
  // is reported.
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
  // Centred on the first showing only, so a window the user has moved stays there when it is
  // hidden and shown again. Example: 500 by 436 on a free area of 1920 by 1080 has its corner at
  // 959 - 250 = 709 and 539 - 218 = 321.
  if (!FShownOnce && isWindow()) {
    FShownOnce = true;
    if (QScreen* Screen = screen()) {
      const QRect Area = Screen->availableGeometry();
      move(Area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QWidget::showEvent(Event);
}

// While something is running the close is refused and at most turned into a request to stop. If
// the operation is already over after the question, close() is called from a timer, so that it
// runs after this event has returned and then takes the lower path.
void TForm1::closeEvent(QCloseEvent* Event) {
  if (FZarnelBusy || FWorkerRunning) {
    // Closed when the running operation has stopped, if the user wants it stopped.
    Event->ignore();
    // A second attempt to close, with the stop already requested, asks no second question.
    if (FCloseRequested || !StopWhenClosing()) return;
    // Set before the abort, so that the errors the stopping may raise are held back by
    // ReportError.
    FCloseRequested = true;
    RequestAbort();
    // The operation may have ended while the question was up.
    if (!FZarnelBusy && !FWorkerRunning) QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  if (FHelpViewer) FHelpViewer->close();
  QWidget::closeEvent(Event);
}

// The filter is installed on viewports and on an edit field, while the rest of the code compares
// with the controls themselves. This maps the one to the other; a surface that is a control
// already stands for itself.
QWidget* TForm1::ControlOf(QObject* Surface) const {
  if (Surface == DL->viewport()) return DL;
  if (Surface == FL->viewport()) return FL;
  if (Surface == ListBox1->viewport()) return ListBox1;
  if (Surface == Mask->lineEdit()) return Mask;
  return qobject_cast<QWidget*>(Surface);
}

// Drags are offered first, then keys on the trashcan. Returning true ends the event there; the
// cases below only add something and let the control handle the event as usual.
bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  QWidget* Control = ControlOf(Watched);
  if (FilterDragEvent(Watched, Control, Event)) return true;
  if (Watched == Trashcan && TrashcanKey(Event)) return true;
  switch (Event->type()) {
    case QEvent::MouseButtonRelease: {
      auto* Mouse = static_cast<QMouseEvent*>(Event);
      // A panel counts only where it is bare. A click that a label ignores is passed up to the
      // panel, and childAt then finds the label. In the same way a click on bare Panel4 goes on to
      // Panel1 but is not counted twice. ListBox1 is left out, since it has a Click handler of its
      // own.
      const bool ClickTarget = Control == DL || Control == FL || Control == archivefile || Control == Mask ||
                               Control == Edit1 ||
                               ((Control == Panel1 || Control == Panel2 || Control == Panel4) && Watched == Control &&
                                !Control->childAt(Mouse->position().toPoint()));
      if (ClickTarget && Mouse->button() == Qt::LeftButton) Guarded([this] { FLClick(); });
      break;
    }
    case QEvent::Resize:
      if (Watched == Panel2) {
        Panel2Resize();
      } else if (Watched == Panel1) {
        // The buttons are 25 high and leave 4 pixels below: with a panel 417 high they start at
        // 388. Across, 4 + 74 + 4 + 74 + 4 makes up the panel's 160.
        const int Bottom = Panel1->height() - 29;
        HelpButton->setGeometry(4, Bottom, 74, 25);
        AboutButton->setGeometry(82, Bottom, 74, 25);
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(Watched, Event);
}

// ----- Handlers of the window and its settings ------------------------------

void TForm1::FormCreate() {
  FHelpFile = QLatin1String(HelpPage);  // the help viewer's page; topics are its anchors
  // The start folder is the program's own. SetDir also makes it the working directory of the
  // process.
  SetDir(QCoreApplication::applicationDirPath());
  // The field got its text before its handler was connected, so the name has to be passed on by
  // hand this once.
  Zarnel1->SetArchiveName(DiskName(archivefile->text()));
  ListBox1->SetHorizontalExtent(300);
}

void TForm1::FormActivate() {
  showfiles();
}

// Scans the archive and refills the list from the result. The list is refilled before anything is
// thrown, so that it never keeps the entries of an earlier archive under an error box. Damage
// behind three readable entries gives a list of three and a status line; damage with no entry in
// front of it is thrown as an error.
void TForm1::showfiles() {
  try {
    Zarnel1->Scan();
  } catch (const std::exception& E) {
    // The list follows the component, which holds nothing after a failed scan.
    FLastScanFailure = Zarnel1->ArchiveName() + '\n' + E.what();
    FillFileList();
    // Nothing is wrong with an archive another program is writing: it is
    // listed once that program lets it go.
    if (TZarnel::ArchiveInUse(Zarnel1->ArchiveName())) {
      Status->setText(QLatin1String(ArchiveInUseText));
      return;
    }
    throw;
  }
  // A header that cannot be read ends the listing behind the entries in front
  // of it: the status line says what stopped it, and where. With no entry in
  // front of it the archive is refused as before, in an error box.
  if (!Zarnel1->Damage().empty() && Zarnel1->FileNames().empty()) {
    const std::string Reason = Zarnel1->Damage().front().Reason;
    FLastScanFailure = Zarnel1->ArchiveName() + '\n' + Reason;
    FillFileList();
    throw zarnel::Exception(Reason);
  }
  // Forgotten after a good scan, so that the same failure counts as news if it comes back later.
  FLastScanFailure.clear();
  FillFileList();
  if (!Zarnel1->Damage().empty()) {
    const zarnel::TZarnelDamage& D = Zarnel1->Damage().front();
    Status->setText(QStringLiteral("Listing stopped: ") + QString::fromStdString(D.Reason) +
                    QStringLiteral(" at offset ") + QString::number(D.Offset));
  }
}

// Index counts the entries the component holds, not the rows of ListBox1, which lacks what the
// mask filters out. An entry without information is converted with a zero marker.
std::string TForm1::EntryDisplayName(size_t Index) const {
  const zarnel::TZarnelFileInfo* Info = Zarnel1->FileNameObject(Index);
  const std::string& Name = Zarnel1->FileNames()[Index];
  return Info ? Zarnel1->DiskName(Name, Info->Extended) : Zarnel1->DiskName(Name, '\0');
}

// Works on the names already held and reads no archive, so it can follow each change of the mask.
// With *.txt and the entries a.txt and b.exe, only index 0 becomes a row.
void TForm1::FillFileList() {
  ListBox1->clear();
  const std::string Pattern = Mask->currentText().toStdString();
  // Each line shows the entry's name as it goes to disk (UTF-8) and stands for
  // the stored name.
  const std::vector<std::string>& Names = Zarnel1->FileNames();
  for (size_t I = 0; I < Names.size(); ++I) {
    if (Zarnel1->NameMatches(Names[I], Pattern)) ListBox1->AddName(Names[I], QIcon(), EntryDisplayName(I));
  }
}

void TForm1::archivefileChange() {
  // When busy, the text simply stays in the field, and ApplyDeferredSettings reads it from there
  // later.
  if (DeferredWhileBusy()) return;
  Zarnel1->SetArchiveName(DiskName(archivefile->text()));
  showfiles();
}

// Not deferred while busy, since it changes the display and no setting of Zarnel1.
void TForm1::MaskChange() {
  FillFileList();
}

// The name field follows the panel's width and the mask keeps to its right edge. In a panel 200
// wide the field becomes 197 wide, and the mask, 55 wide, starts at 145.
void TForm1::Panel2Resize() {
  archivefile->resize(Panel2->width() - 3, archivefile->height());
  Mask->move(Panel2->width() - Mask->width(), Mask->y());
}

void TForm1::CMethodClick() {
  const int Index = CMethod->ItemIndex();
  // Chosen while an entry is shown: the choice outlasts the display.
  if (SavedMethod != -1 && Index >= 0) SavedMethod = Index;
  // Comes after the saved choice is updated, so a click during an operation is kept there as well
  // and only the component has to wait.
  if (DeferredWhileBusy()) return;
  if (Index >= 0) Zarnel1->SetCompressionMethod(static_cast<zarnel::TZarnelMethod>(Index));
}

void TForm1::ArchiveHeaderClick() {
  const int Index = ArchiveHeader->ItemIndex();
  // As with the method: -1 means that no choice is put aside, and a negative index is no choice at
  // all.
  if (SavedHeader != -1 && Index >= 0) SavedHeader = Index;
  if (DeferredWhileBusy()) return;
  if (Index >= 0) Zarnel1->SetArchiveType(static_cast<zarnel::TZarnelArchiveType>(Index));
}

void TForm1::SaveFullPathClick() {
  // Comes before the busy test, as in the other check box handlers: the entry display is reset
  // even when the setting itself has to wait.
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

// Despite its name it serves both radio groups; the focus handler calls it for ArchiveHeader too.
void TForm1::CMethodEnter() {
  ResetFileInfo();
}

// Called by eventFilter for left clicks on several controls and on bare panel areas, not for FL
// alone.
void TForm1::FLClick() {
  ResetFileInfo();
}

void TForm1::Edit1Change() {
  // The key picture follows the field at once, even while busy; only the password waits for the
  // operation to end.
  Key->setVisible(!Edit1->text().isEmpty());
  if (DeferredWhileBusy()) return;
  Zarnel1->SetPassword(Edit1->text().toStdString());
}

void TForm1::AbortButtonClick() {
  // Not put off like the settings, because it is meant for the operation that is running.
  // RequestAbort follows when extended formats are on, as the constructor sets them.
  Zarnel1->AbortRequested = true;
  if (Zarnel1->ExtendedFormats()) RequestAbort();
}

void TForm1::HelpButtonClick() {
  ShowHelpTopic(QStringLiteral("1050"));
}

void TForm1::AboutButtonClick() {
  ShowMessage(QMessageBox::Information, QStringLiteral("Information"),
              QStringLiteral("Drag & Drop at will: compression/expansion\nis automatic."), QMessageBox::Ok);
}

void TForm1::ShowHelpTopic(const QString& Topic) {
  // The viewer is built on the first request and then kept, so later topics reuse the same window.
  // The form is its parent and deletes it.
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
  // Topic 1050, for example, gives qrc:/help/zarnel.html#1050, and the browser scrolls to that
  // anchor.
  Page.setFragment(Topic);
  FHelpBrowser->setSource(Page);
  FHelpViewer->show();
  // An open viewer may lie behind the form, where show() alone would change nothing.
  FHelpViewer->raise();
  FHelpViewer->activateWindow();
}

void TForm1::SetDir(const QString& Folder) {
  const QFileInfo Info(Folder);
  // Anything that is not a folder, a missing path included, is passed over without a message, and
  // the controls keep the folder they show.
  if (!Info.isDir()) return;
  // Made absolute before the working directory changes, since a relative path would mean another
  // place afterwards. Cleaning turns /home/a/../b into /home/b.
  const QString Path = QDir::cleanPath(Info.absoluteFilePath());
  // Bare names taken from FL resolve against the folder shown.
  if (!QDir::setCurrent(Path)) return;
  DL->SetDirectory(Path);
  FL->SetDirectory(Path);
  DCB->ShowDriveOf(Path);
}

// The separator at the end lets a bare file name be appended directly: /tmp becomes /tmp/. The
// name goes through its disk form because the helper works on bytes.
QString TForm1::GetDir() const {
  return QFile::decodeName(QByteArray::fromStdString(zarnel::WithTrailingSeparator(DiskName(DL->Directory()))));
}

// A true result tells the handler to leave Zarnel1 alone. One flag is enough for all settings,
// because the controls themselves hold the new values. Only FZarnelBusy counts here, not
// FWorkerRunning.
bool TForm1::DeferredWhileBusy() {
  if (!FZarnelBusy) return false;
  FSettingsPending = true;
  return true;
}

// Passes on what the controls show now, so of several changes made meanwhile the last one counts.
// The setters are called directly and not through the handlers, which would also scan. The result
// is true only if the archive name changed, which tells the caller that the listing belongs to
// another archive.
bool TForm1::ApplyDeferredSettings() {
  if (!FSettingsPending) return false;
  FSettingsPending = false;
  const std::string Name = DiskName(archivefile->text());
  // Compared before the next line sets the name; afterwards the two would no longer differ.
  const bool Renamed = Name != Zarnel1->ArchiveName();
  Zarnel1->SetArchiveName(Name);
  // With no button checked there is no method to pass on, and the component keeps the one it has.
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
