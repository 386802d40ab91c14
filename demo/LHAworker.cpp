// The compression worker of the Brellin window and its marshalling: a
// compression runs on a thread of its own with a component of its own, and
// everything it does to the window (its settings, the selection, the progress,
// the confirmation boxes, the rescan) runs on the window's thread while it waits.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QThread>
#include <condition_variable>
#include <exception>

#include "demo/LHAcommon.h"
#include "demo/LHAmain.h"

using brellin::DiskName;
using brellin::Shown;
using zarnel::TZarnel;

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
  bool Cancelled = false;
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
          Worker->OnConfirm = Zarnel1->OnConfirm;
          Worker->SetArchiveName(Zarnel1->ArchiveName());
          Worker->SetArchiveType(Zarnel1->ArchiveType());
          Worker->SetStorePath(Zarnel1->StorePath());
          Worker->SetCompressionMethod(Zarnel1->CompressionMethod());
          Worker->SetConfirm(Zarnel1->Confirm());
          Worker->SetAllowDuplicates(Zarnel1->AllowDuplicates());
          Worker->SetExtendedFormats(Zarnel1->ExtendedFormats());
          FAbortPressed = false;
          FWorkClock.start();
        });
        OnWindowThread([&] {
          const bool FullPath = SaveFullPath->isChecked();
          Worker->SetFilesToProcess(SelectedDiskFiles(FullPath));
          // Full paths are stored from the root of the drive shown, without a
          // leading separator: an archive of them expands below any folder.
          if (FullPath) Worker->SetTargetPath(DriveOfShownFolder());
        });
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
  } catch (const zarnel::EZarnelOperationAborted&) {
    Cancelled = true;  // the user's own cancel: the archive is as it was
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
      if (Cancelled) Status->setText(QStringLiteral("Operation cancelled"));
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
