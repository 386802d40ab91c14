// The controls of the Brellin window that Qt has no exact counterpart for: a
// radio group addressed by index, the drive box, the folder list, and the name
// lists whose lines carry raw names (the disk file list and the entries list).
#pragma once

#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTreeWidget>
#include <string>
#include <vector>

class QButtonGroup;
class QKeyEvent;
class QMouseEvent;
class QRadioButton;

// A captioned group of exclusive radio buttons addressed by index. Selecting a
// button from code has the effect of a click on it.
class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  TRadioGroup(const QString& Caption, const QStringList& Items, QWidget* Parent);
  int ItemIndex() const;
  // Selects button Index (an index beyond the last selects the last) and clicks it.
  void SetItemIndex(int Index);
  // Shows button Index selected (none when Index is outside the buttons)
  // without a click: what is shown then is no setting.
  void ShowItemIndex(int Index);
  int Count() const;
  QRadioButton* Button(int Index) const;

signals:
  void Click();

private:
  QButtonGroup* FGroup;
};

// The "drives": the mounted file systems, each shown by its mount point.
class TDriveComboBox : public QComboBox {
  Q_OBJECT
public:
  explicit TDriveComboBox(QWidget* Parent);
  void Refresh();
  // Selects the file system that holds Folder.
  void ShowDriveOf(const QString& Folder);
  QString Drive() const;  // mount point of the selected file system

signals:
  void DriveChosen(const QString& Root);
};

// The folder list: the chain of folders down to the folder shown, then its
// subfolders. Activating a folder (double click, Enter) chooses it.
class TDirectoryListBox : public QTreeWidget {
  Q_OBJECT
public:
  explicit TDirectoryListBox(QWidget* Parent);
  const QString& Directory() const { return FDirectory; }
  // Shows Folder, an existing absolute folder.
  void SetDirectory(const QString& Folder);

signals:
  void DirectoryChosen(const QString& Folder);

private:
  QString FDirectory;
};

// A list box whose lines carry the raw names (bytes) behind their display
// texts, and whose drags are started by the window's drag protocol.
class TNameListBox : public QListWidget {
  Q_OBJECT
public:
  explicit TNameListBox(QWidget* Parent);
  // Adds a line showing Name with its control characters escaped.
  // A line showing Caption (Name when empty) that stands for Name.
  void AddName(const std::string& Name, const QIcon& Icon = QIcon(), const std::string& Caption = {});
  std::string Name(int Row) const;
  std::vector<int> SelectedRows() const;  // in list order

signals:
  void DragRequested();
  void Click();  // the current line was chosen by mouse or keyboard
  // Enter or Delete on the list (the keys' usual meaning for its lines).
  void OpenRequested();
  void DeleteRequested();

protected:
  void startDrag(Qt::DropActions Actions) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
};

// The disk file list: the ordinary, not hidden files of one folder with their
// file-type icons.
class TFileListBox : public TNameListBox {
  Q_OBJECT
public:
  explicit TFileListBox(QWidget* Parent);
  const QString& Directory() const { return FDirectory; }
  void SetDirectory(const QString& Folder);
  // Re-reads the folder.
  void Update();

private:
  QString FDirectory;
};

// The entries list, with a horizontal scroll extent of its own.
class TEntryListBox : public TNameListBox {
  Q_OBJECT
public:
  explicit TEntryListBox(QWidget* Parent);
  void SetHorizontalExtent(int Pixels);
  int HorizontalExtent() const { return FHorizontalExtent; }

protected:
  void updateGeometries() override;

private:
  int FHorizontalExtent = 0;
};
