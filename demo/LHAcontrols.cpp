// The controls of the Brellin window that stand in for the designer's: the
// radio group, the drive box, the folder list and the name lists.
#include "demo/LHAcontrols.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QStorageInfo>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "demo/LHAcommon.h"

using brellin::DiskName;
using brellin::Shown;

// ----- TRadioGroup -----------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent)
    : QGroupBox(Caption, Parent), FGroup(new QButtonGroup(this)) {
  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(8, 0, 4, 2);
  Layout->setSpacing(0);
  for (int I = 0; I < Items.size(); ++I) {
    auto* Button = new QRadioButton(Items[I], this);
    // The button's id is its place in Items, so checkedId and button(Index) work directly as index
    // lookups.
    FGroup->addButton(Button, I);
    Layout->addWidget(Button);
  }
  connect(FGroup, &QButtonGroup::idClicked, this, [this](int) { emit Click(); });
}

// Gives -1 while no button is checked.
int TRadioGroup::ItemIndex() const {
  return FGroup->checkedId();
}

int TRadioGroup::Count() const {
  return static_cast<int>(FGroup->buttons().size());
}

// Null for an index no button has.
QRadioButton* TRadioGroup::Button(int Index) const {
  return qobject_cast<QRadioButton*>(FGroup->button(Index));
}

// With three buttons, index 7 becomes min(7, 2) = 2, and a negative index leaves none checked.
// Click is emitted by hand because setChecked does not raise idClicked; it comes even when the
// selection stays the same, but not from a group without buttons.
void TRadioGroup::SetItemIndex(int Index) {
  if (Count() == 0) return;
  if (Index < 0) {
    if (QAbstractButton* Checked = FGroup->checkedButton()) {
      // An exclusive group does not let its checked button be unchecked, so exclusiveness is
      // lifted for that one step.
      FGroup->setExclusive(false);
      Checked->setChecked(false);
      FGroup->setExclusive(true);
    }
  } else {
    FGroup->button(std::min(Index, Count() - 1))->setChecked(true);
  }
  emit Click();
}

void TRadioGroup::ShowItemIndex(int Index) {
  const QSignalBlocker Quiet(FGroup);
  if (Index >= 0 && Index < Count()) {
    FGroup->button(Index)->setChecked(true);
  } else if (QAbstractButton* Checked = FGroup->checkedButton()) {
    FGroup->setExclusive(false);
    Checked->setChecked(false);
    FGroup->setExclusive(true);
  }
}

// ----- TDriveComboBox --------------------------------------------------------

TDriveComboBox::TDriveComboBox(QWidget* Parent) : QComboBox(Parent) {
  // activated comes only from a user's choice, so ShowDriveOf can move the selection without
  // raising DriveChosen.
  connect(this, &QComboBox::activated, this, [this](int Index) { emit DriveChosen(itemData(Index).toString()); });
  Refresh();
}

// Rebuilds the list from the volumes that are ready. File systems mounted over each other at one
// mount point become one line. Signals are held back because clear and the first addItem both
// change the current index.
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

// A root that is not listed yet, such as one mounted since the last Refresh, is added after the
// sorted ones and selected. When no root is found for Folder, the selection stays as it was.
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

QString TDriveComboBox::Drive() const {
  return currentData().toString();
}

// ----- TDirectoryListBox -----------------------------------------------------

TDirectoryListBox::TDirectoryListBox(QWidget* Parent) : QTreeWidget(Parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setIndentation(8);
  setUniformRowHeights(true);
  // Stops only folding by the user; expandAll in SetDirectory still opens the chain. A double
  // click is thus left to mean activation alone.
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  connect(this, &QTreeWidget::itemActivated, this,
          [this](QTreeWidgetItem* Item, int) { emit DirectoryChosen(Item->data(0, Qt::UserRole).toString()); });
}

// For "/srv/data" the chain is "/", "/srv", "/srv/data", each the child of the one before, and the
// subfolders hang under the last. The real path sits in UserRole, since the text has passed
// through Shown and may differ from the name on disk.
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
  // The root already ends in a slash; adding another would make "//tmp" out of "/tmp".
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
  // Must follow setDragDropMode, because DragOnly turns the accepting of drops off. The view has
  // to receive drag events for TForm1::FilterDragEvent to decide on them.
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

// The bytes are kept as a QByteArray, so Name returns them exactly, whatever Shown or Caption made
// of the visible text.
void TNameListBox::AddName(const std::string& Name, const QIcon& Icon, const std::string& Caption) {
  auto* Item = new QListWidgetItem(Icon, Shown(Caption.empty() ? Name : Caption), this);
  Item->setData(Qt::UserRole, QByteArray::fromStdString(Name));
}

// A row outside the list gives an empty name.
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

// The base method is not called, so Qt starts no drag of its own with the list's item data.
void TNameListBox::startDrag(Qt::DropActions) {
  emit DragRequested();
}

// The base class goes first, so receivers of Click find the selection and current row already
// updated. A release over empty space is no click.
void TNameListBox::mouseReleaseEvent(QMouseEvent* Event) {
  QListWidget::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton && indexAt(Event->position().toPoint()).isValid()) {
    emit Click();
  }
}

void TNameListBox::keyPressEvent(QKeyEvent* Event) {
  // The keypad's Enter arrives with KeypadModifier, so it is let through too. With Ctrl, Shift or
  // Alt these keys go to the base class.
  if (Event->modifiers() == Qt::NoModifier || Event->modifiers() == Qt::KeypadModifier) {
    if (Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) {
      emit OpenRequested();
      return;
    }
    if (Event->key() == Qt::Key_Delete) {
      emit DeleteRequested();
      return;
    }
  }
  // Click follows only a real move: Up on the first row leaves currentRow unchanged and emits
  // nothing.
  const int Before = currentRow();
  QListWidget::keyPressEvent(Event);
  if (currentRow() != Before) emit Click();
}

TFileListBox::TFileListBox(QWidget* Parent) : TNameListBox(Parent) {}

void TFileListBox::SetDirectory(const QString& Folder) {
  FDirectory = Folder;
  Update();
}

// Rebuilds every line, so the selection and any row numbers taken earlier no longer hold. Without
// a folder the list stays empty.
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

// The base class sets the range from the lines' own width, so the extent is applied after it and
// can only widen that range. With an extent of 600 and a viewport of 400, Extra is 200: a maximum
// of 150 grows to 200, one of 250 stays. An extent of 0 makes Extra negative or zero and changes
// nothing.
void TEntryListBox::updateGeometries() {
  TNameListBox::updateGeometries();
  const int Extra = FHorizontalExtent - viewport()->width();
  if (Extra > horizontalScrollBar()->maximum()) horizontalScrollBar()->setRange(0, Extra);
}
