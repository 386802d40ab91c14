// The compression worker and the window's end: a window destroyed while its
// worker waits for a confirmation lets the worker finish without asking again.
// Run also under ThreadSanitizer, which checks what the two threads share.
#include <QApplication>
#include <QCheckBox>
#include <QMetaObject>

#include <filesystem>

#include "GuiSupport.h"

namespace zarnel::test {
namespace {

TEST_F(WindowTest, WindowDestroyedDuringAConfirmedCompressionEndsTheWorker) {
  for (const char* Name : {"a.txt", "b.txt", "c.txt"}) MakeFile(Name, std::string(30000, Name[0]));
  Form->ConfirmOperations->click();
  Form->CMethod->Button(0)->click();
  std::vector<QString> Asked;
  Form->Answer = [&](const TShownMessage& M) {
    Asked.push_back(M.Text);
    // The window goes away at the next turn of the event loop, before the
    // worker's next question reaches the window's thread.
    QMetaObject::invokeMethod(qApp, [&] { Form.reset(); }, Qt::QueuedConnection);
    return QMessageBox::Yes;
  };
  SelectRows(Form->FL, {0, 1, 2});
  ASSERT_TRUE(Drop(*Form, Form->FL, Form->ListBox1));
  ASSERT_TRUE(WaitFor([&] { return !Form; }));

  // One question only: the second found the window closing and cancelled; the
  // stopped compression left no archive behind.
  ASSERT_EQ(Asked.size(), 1u);
  EXPECT_EQ(Asked[0], "Compress a.txt as a.txt?");
  EXPECT_FALSE(std::filesystem::exists(Path("test.lzh")));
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
