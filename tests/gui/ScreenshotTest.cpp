// The window on a real X server: it starts, compresses dropped files, and leaves
// pictures of itself before and after the compression in the build folder
// (brellin-before.png, brellin-after.png, brellin-entry.png, brellin-help.png)
// for a person to look at.
#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include "GuiSupport.h"

#ifdef ZARNEL_HAVE_X11
#include <thread>

#include "FakePointer.h"
#endif

namespace zarnel::test {
namespace {

QImage Picture(TForm1& Form) {
  QCoreApplication::processEvents();
  // The window as the X server shows it, frame excluded; grab() when the server
  // gives nothing.
  if (QScreen* Screen = Form.screen()) {
    const QPixmap Shot = Screen->grabWindow(Form.winId());
    if (!Shot.isNull() && Shot.size() == Form.size()) return Shot.toImage();
  }
  return Form.grab().toImage();
}

void Save(const QImage& Image, const char* Name) {
  const QString File = QStringLiteral(ZARNEL_SCREENSHOT_DIR "/") + QLatin1String(Name);
  ASSERT_TRUE(Image.save(File, "PNG")) << File.toStdString();
}

TEST_F(WindowTest, WindowUnderXCompressesAndIsPictured) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  MakeFile("readme.txt", std::string(2000, 'r') + "\n");
  MakeFile("notes.txt", "Notes about the archive, again and again and again.\n");
  MakeFile("data.bin", std::string(5000, '\x01'));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  QTest::qWait(200);
  const QImage Before = Picture(*Form);
  EXPECT_EQ(Before.size(), Form->size());
  Save(Before, "brellin-before.png");

  // A keyword scrambles the new entries; the key picture marks it.
  QTest::keyClicks(Form->Edit1, "key");
  SelectRows(Form->FL, {RowOf(Form->FL, "notes.txt"), RowOf(Form->FL, "readme.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"notes.txt", "readme.txt"}));
  QTest::qWait(200);
  const QImage After = Picture(*Form);
  Save(After, "brellin-after.png");
  EXPECT_NE(Before, After);

  ClickRow(Form->ListBox1, 1);
  QTest::qWait(100);
  Save(Picture(*Form), "brellin-entry.png");
  EXPECT_EQ(Form->TimeLabel->text(), "Full Size:");
  EXPECT_FALSE(Form->Key->isHidden());

  QTest::mouseClick(Form->HelpButton, Qt::LeftButton);
  QWidget* Help = Form->HelpBrowser()->window();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Help));
  QTest::qWait(100);
  Save(Help->grab().toImage(), "brellin-help.png");
  Help->close();
}

#ifdef ZARNEL_HAVE_X11
TEST_F(WindowTest, RealMouseDragsCompressIntoTheArchiveAndDeleteOnTheTrashcan) {
  TFakePointer Pointer;
  if (!Pointer.Usable()) GTEST_SKIP() << "no XTest extension";
  MakeFile("dragged.txt", "dragged with the mouse");
  MakeFile("other.txt", "left alone");
  QTest::qWait(200);
  const int Row = RowOf(Form->FL, "dragged.txt");
  QWidget* From = Form->FL->viewport();
  const QPoint Start = From->mapToGlobal(Form->FL->visualItemRect(Form->FL->item(Row)).center());
  const QPoint End = Form->ListBox1->viewport()->mapToGlobal(Form->ListBox1->viewport()->rect().center());
  std::thread Hand([&] { Pointer.Drag(Start, End); });
  const bool Listed = WaitFor([&] { return !Form->WorkerRunning() && Form->ListBox1->count() > 0; }, 10000);
  Hand.join();
  ASSERT_TRUE(Listed);
  EXPECT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"dragged.txt"}));

  // And the entry onto the trash can: the delete runs inside the drag's drop.
  SelectRows(Form->ListBox1, {0});
  QTest::qWait(100);
  const QPoint Entry =
      Form->ListBox1->viewport()->mapToGlobal(Form->ListBox1->visualItemRect(Form->ListBox1->item(0)).center());
  const QPoint Trash = Form->Trashcan->mapToGlobal(Form->Trashcan->rect().center());
  std::thread Again([&] { Pointer.Drag(Entry, Trash); });
  const bool Deleted = WaitFor([&] { return Form->ListBox1->count() == 0; }, 10000);
  Again.join();
  EXPECT_TRUE(Deleted);
  EXPECT_TRUE(Form->Zarnel1->FileNames().empty());
  EXPECT_TRUE(Form->Errors().empty());
}
#endif

}  // namespace
}  // namespace zarnel::test

int main(int argc, char** argv) {
  QApplication Application(argc, argv);
  Application.setApplicationDisplayName(QStringLiteral("TZarnel Demonstration"));
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
