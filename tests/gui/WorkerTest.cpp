// The compression worker and the window's end: a window destroyed while its
// worker waits for a confirmation cancels it without a box and lets the worker
// end; a window closed during one closes when the worker has ended.
// Run also under ThreadSanitizer, which checks what the two threads share.
#include <QApplication>
#include <QCheckBox>

#include <atomic>
#include <filesystem>
#include <thread>

#include "GuiSupport.h"
#include "platform/MessageBox.h"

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
  TMessageBoxHandler WindowsHandler;
  WindowsHandler = SetMessageBoxHandler([&](const std::string& Text, const std::string& Caption) {
    if (++Questions == 2) {
      while (!Destroying) std::this_thread::yield();
    }
    return WindowsHandler(Text, Caption);
  });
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
  Form->Answer = [&](const TShownMessage&) {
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

}  // namespace
}  // namespace zarnel::test
