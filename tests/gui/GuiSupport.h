// Helpers of the window tests: a window whose message boxes the test answers,
// a fixture with its own temporary folder, drops sent through the window's drag
// protocol, archives made with the component, and waiting with the event loop.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTextEdit>
#include <QThread>
#include <QToolButton>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "demo/LHAmain.h"
#include "support/TestSupport.h"

// Test failures show texts as texts.
inline void PrintTo(const QString& Text, std::ostream* Out) {
  *Out << '"' << Text.toStdString() << '"';
}
inline void PrintTo(const QStringList& Texts, std::ostream* Out) {
  *Out << '{';
  for (const QString& Text : Texts) *Out << " \"" << Text.toStdString() << '"';
  *Out << " }";
}

namespace zarnel::test {

// One message box the window asked for.
struct TShownMessage {
  QMessageBox::Icon Icon;
  QString Caption;
  QString Text;
  QMessageBox::StandardButtons Buttons;
  bool OnWindowThread;
};

// The window with its message boxes answered by the test: by Answer when set,
// otherwise Yes (or Ok).
class TTestForm : public TForm1 {
public:
  std::vector<TShownMessage> Messages;
  std::function<QMessageBox::StandardButton(const TShownMessage&)> Answer;
  // Set: the window's own boxes are shown (and recorded), for a test to answer
  // in them.
  bool RealBoxes = false;

  std::vector<QString> Errors() const;
  std::vector<TShownMessage> Questions() const;

protected:
  QMessageBox::StandardButton ShowMessage(QMessageBox::Icon Icon, const QString& Caption, const QString& Text,
                                          QMessageBox::StandardButtons Buttons) override;
};

// Each test gets a fresh folder (the current folder and the folder the window
// shows) and a shown, active window whose archive is test.lzh in that folder.
class WindowTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& Name) const { return Dir / Name; }
  void UseArchive(const std::string& Name);  // types nothing: sets the whole text
  // Writes a file of the folder shown and refreshes FL.
  void MakeFile(const std::string& Name, const std::string& Text);

  TempDir Dir;
  // The desktop's data folder (XDG_DATA_HOME) during the test, which holds
  // the Trash: the user's own is never touched.
  TempDir DataHome;
  std::unique_ptr<TTestForm> Form;
};

// Adds files to an archive with a component of its own.
struct TArchiveOptions {
  TZarnelMethod Method = colh0;
  TZarnelArchiveType Type = caLHA;
  std::string Password;
  bool AllowDuplicates = false;
};
void MakeArchive(const std::string& Archive, const std::vector<std::string>& Files,
                 const TArchiveOptions& Options = {});

// Where drag events for a control arrive (a list's viewport).
QWidget* DropSurface(QWidget* Control);
// Whether Target takes a drag from Source (a drag-enter event).
bool DragAccepted(TForm1& Form, QWidget* Source, QWidget* Target);
// Drops Source on Target as the drag machinery does: drag-enter, then drop.
// True when the drop was accepted.
bool Drop(TForm1& Form, QWidget* Source, QWidget* Target);

void SelectRows(QListWidget* List, const std::vector<int>& Rows);
int RowOf(const QListWidget* List, const QString& Text);
QStringList Lines(const QListWidget* List);
// A mouse click on a line, as a person makes it.
void ClickRow(QListWidget* List, int Row);

// The bytes of a file as text.
std::string ReadText(const std::string& Path);
// Compressible text of Size bytes: words drawn from a fixed list by Seed.
std::string Prose(size_t Size, uint32_t Seed);

// Processes events until Done holds; false after TimeoutMs.
bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = 10000);

}  // namespace zarnel::test
