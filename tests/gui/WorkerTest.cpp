// The compression worker and the window's end: a window destroyed while its
// worker waits for a confirmation cancels it without a box and lets the worker
// end; a window closed during one closes when the worker has ended. The window
// activated while the worker holds the archive's lock keeps its listing.
// Run also under ThreadSanitizer, which checks what the two threads share.
#include <QApplication>
#include <QCheckBox>
#include <atomic>
#include <filesystem>
#include <thread>

#include "GuiSupport.h"
#include "platform/Streams.h"

namespace zarnel::test {
namespace {

TEST_F(WindowTest, WindowDestroyedDuringAConfirmedCompressionEndsTheWorker) {
  for (const char* Name : {"a.txt", "b.txt", "c.txt"}) MakeFile(Name, std::string(30000, Name[0]));
  Form->ConfirmOperations->click();
  Form->CMethod->Button(0)->click();
  // The worker's second question waits, before it reaches the window, until the
  // window's destruction begins.
  std::atomic<int> Questions{0};
  std::atomic<bool> Destroying{false};
  // The worker's component takes the window's confirmation when it starts.
  const TZarnelConfirmEvent WindowsHandler = Form->Zarnel1->OnConfirm;
  ASSERT_TRUE(WindowsHandler);
  Form->Zarnel1->OnConfirm = [&](const std::string& Text, const std::string& Caption) {
    if (++Questions == 2) {
      while (!Destroying) std::this_thread::yield();
    }
    return WindowsHandler(Text, Caption);
  };
  std::vector<QString> Asked;
  Form->Answer = [&](const TShownMessage& M) {
    Asked.push_back(M.Text);
    return QMessageBox::Yes;
  };
  SelectRows(Form->FL, {0, 1, 2});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return Questions == 2; }));
  Destroying = true;
  Form.reset();

  // The second question found the window closing and was cancelled without a
  // box; the compression stopped there, keeping the file done before.
  EXPECT_EQ(Questions, 2);
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "Compress a.txt as a.txt?");
  TZarnel Zarnel;
  Zarnel.SetArchiveName(Path("test.lzh"));
  Zarnel.Scan();
  EXPECT_EQ(Zarnel.FileNames(), std::vector<std::string>({"a.txt"}));
}

TEST_F(WindowTest, WindowClosedDuringAConfirmedCompressionClosesWhenTheWorkerEnds) {
  for (const char* Name : {"a.txt", "b.txt"}) MakeFile(Name, std::string(30000, Name[0]));
  Form->ConfirmOperations->click();
  int Asked = 0;
  Form->Answer = [&](const TShownMessage& M) {
    // The question whether to stop comes from within close(), which Qt does not
    // enter twice.
    if (!M.Text.startsWith("Compress")) return QMessageBox::Yes;
    ++Asked;
    EXPECT_FALSE(Form->close());  // refused while the worker runs
    return QMessageBox::Yes;
  };
  SelectRows(Form->FL, {0, 1});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning() && !Form->isVisible(); }));
  EXPECT_GE(Asked, 1);
  EXPECT_TRUE(Form->Errors().empty());
  Form.reset();
}

TEST_F(WindowTest, ActivationWhileTheWorkerCompressesKeepsTheListingAndShowsNoError) {
  MakeFile("old.txt", "old");
  MakeArchive(Path("test.lzh"), {Path("old.txt")});
  Form->showfiles();
  for (const char* Name : {"a.txt", "b.txt"}) MakeFile(Name, std::string(30000, Name[0]));
  Form->ConfirmOperations->click();
  // Coming back from the second question, the first file is in the archive and
  // the worker holds its lock: the window is activated then.
  int Asked = 0;
  QStringList ListedThen;
  Form->Answer = [&](const TShownMessage& M) {
    if (M.Icon == QMessageBox::Question && ++Asked == 2) {
      QEvent Activate(QEvent::WindowActivate);
      QCoreApplication::sendEvent(Form.get(), &Activate);
      ListedThen = Lines(Form->ListBox1);
    }
    return QMessageBox::Yes;
  };
  SelectRows(Form->FL, {RowOf(Form->FL, "a.txt"), RowOf(Form->FL, "b.txt")});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form->WorkerRunning(); }));

  EXPECT_EQ(Asked, 2);
  EXPECT_EQ(ListedThen, QStringList({"old.txt"}));
  EXPECT_TRUE(Form->Errors().empty());
  // The worker's own rescan at its end shows the new entries.
  QStringList Listed = Lines(Form->ListBox1);
  Listed.sort();
  EXPECT_EQ(Listed, QStringList({"a.txt", "b.txt", "old.txt"}));
  EXPECT_EQ(Form->Zarnel1->FileNames().size(), 3u);
}

TEST_F(WindowTest, ActivationWhileAnotherProgramHoldsTheArchiveKeepsTheListing) {
  MakeFile("a.txt", "a");
  MakeFile("b.txt", "b");
  MakeArchive(Path("test.lzh"), {Path("a.txt")});
  Form->showfiles();
  ASSERT_EQ(Lines(Form->ListBox1), QStringList({"a.txt"}));
  {
    // Another program at work on the archive holds its lock, as Compress does.
    TFileStream Writer(Path("test.lzh"), TFileMode::fmOpenRead, TShareMode::fmShareExclusive);
    QEvent Activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(Form.get(), &Activate);
    EXPECT_EQ(Form->Errors(), std::vector<QString>());
    EXPECT_EQ(Lines(Form->ListBox1), QStringList({"a.txt"}));
    EXPECT_EQ(Form->Zarnel1->FileNames(), std::vector<std::string>({"a.txt"}));
  }
  // With the lock gone, the next activation rescans.
  MakeArchive(Path("test.lzh"), {Path("b.txt")});
  QEvent Activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(Form.get(), &Activate);
  EXPECT_TRUE(Form->Errors().empty());
  QStringList Listed = Lines(Form->ListBox1);
  Listed.sort();
  EXPECT_EQ(Listed, QStringList({"a.txt", "b.txt"}));
}

}  // namespace
}  // namespace zarnel::test
