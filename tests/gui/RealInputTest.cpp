// The window's safety under real input on a real X server: an entry dragged
// with the mouse onto an existing file with a wrong keyword leaves the file as
// it was, and a real click on the cancel button stops a large compression at
// the next block with the archive as it was.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <filesystem>

#include "GuiSupport.h"

#ifdef ZARNEL_HAVE_X11
#include "FakePointer.h"
#undef Status  // Xlib's macro, a member of the window here

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

TEST_F(WindowTest, RealDragWithAWrongKeywordOntoAnExistingFileUnderXKeepsTheFile) {
  TFakePointer Pointer;
  if (!Pointer.Usable()) GTEST_SKIP() << "no XTest extension";
  fs::create_directory(Path("src"));
  WriteFileText(Path("src/secret.txt"), Prose(48894, 1));
  MakeArchive(Path("test.lzh"), {Path("src/secret.txt")}, {colh5, caLHA, "right", false});
  Form->showfiles();
  MakeFile("secret.txt", "the user's own file");
  QTest::keyClicks(Form->Edit1, "wrong");
  SelectRows(Form->ListBox1, {0});
  QTest::qWait(200);

  const QPoint Entry =
      Form->ListBox1->viewport()->mapToGlobal(Form->ListBox1->visualItemRect(Form->ListBox1->item(0)).center());
  const QPoint Files = Form->FL->viewport()->mapToGlobal(Form->FL->viewport()->rect().center());
  std::thread Hand([&] { Pointer.Drag(Entry, Files); });
  const bool Failed = WaitFor([&] { return !Form->Errors().empty(); }, 10000);
  Hand.join();
  ASSERT_TRUE(Failed);
  ASSERT_EQ(Form->Questions().size(), 1u);
  EXPECT_EQ(Form->Questions()[0].Text, "A file named secret.txt already exists. Replace it?");
  EXPECT_EQ(Form->Errors(), std::vector<QString>({"Invalid password -- cannot decrypt file"}));
  EXPECT_EQ(ReadText(Path("secret.txt")), "the user's own file");
  EXPECT_EQ(Lines(Form->FL), QStringList({"secret.txt", "test.lzh"}));
}

TEST_F(WindowTest, RealClickOnTheCancelButtonUnderXStopsALargeCompressionAtTheNextBlock) {
  TFakePointer Pointer;
  if (!Pointer.Usable()) GTEST_SKIP() << "no XTest extension";
  MakeFile("small.txt", "already there");
  MakeArchive(Path("test.lzh"), {Path("small.txt")});
  Form->showfiles();
  const std::vector<uint8_t> Before = ReadFileBytes(Path("test.lzh"));
  // Large enough that the compression is still running when the click arrives.
  MakeFile("large.txt", Prose(48u << 20, 2));
  QTest::qWait(200);

  // The progress reports, seen on the worker's thread: the first one past 0
  // sends the hand to the button.
  std::atomic<bool> Go{false};
  std::atomic<bool> Over{false};
  std::vector<int32_t> Answers;
  const TZarnelShowProgressEvent Original = Form->Zarnel1->OnShowProgress;
  Form->Zarnel1->OnShowProgress = [&](int32_t& Percent) {
    if (Percent > 0) Go = true;
    Original(Percent);
    Answers.push_back(Percent);
  };
  const QPoint Button = Form->AbortButton->mapToGlobal(Form->AbortButton->rect().center());
  std::thread Hand([&] {
    while (!Go && !Over) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (Go) Pointer.Click(Button);
  });
  SelectRows(Form->FL, {RowOf(Form->FL, "large.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  const bool Ended = WaitFor([&] { return !Form->WorkerRunning(); }, 60000);
  Over = true;
  Hand.join();
  ASSERT_TRUE(Ended);
  Form->Zarnel1->OnShowProgress = Original;

  // The one report answered with -1 was the last: the block after the click.
  ASSERT_FALSE(Answers.empty());
  EXPECT_EQ(Answers.back(), -1);
  EXPECT_EQ(std::count(Answers.begin(), Answers.end(), -1), 1);
  EXPECT_EQ(std::count(Answers.begin(), Answers.end(), 100), 0);
  EXPECT_EQ(ReadFileBytes(Path("test.lzh")), Before);
  EXPECT_EQ(Lines(Form->ListBox1), QStringList({"small.txt"}));
  EXPECT_EQ(Form->Status->text(), "Operation cancelled");
  EXPECT_TRUE(Form->Errors().empty());
  RecordProperty("ReportsBeforeTheCancel", static_cast<int>(Answers.size()));
}

}  // namespace
}  // namespace zarnel::test
#endif
