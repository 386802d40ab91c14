// The worker pool: never more threads than its size however many tasks wait,
// urgent tasks before the others, tasks taken back before they start, no
// thread started for nothing, and every thread ended when the last user
// leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/WorkerPool.h"

namespace zarnel {
namespace {

// A gate that tasks wait at until it opens, counting those that arrived.
class TGate {
public:
  void Wait() {
    std::unique_lock<std::mutex> Lock(FMutex);
    ++FArrived;
    FChanged.notify_all();
    FChanged.wait(Lock, [this] { return FOpen; });
  }
  void AwaitArrivals(int Count) {
    std::unique_lock<std::mutex> Lock(FMutex);
    FChanged.wait(Lock, [&] { return FArrived >= Count; });
  }
  void Open() {
    std::lock_guard<std::mutex> Lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FArrived = 0;
  bool FOpen = false;
};

// Counts tasks run and the most running at once.
struct TCount {
  std::mutex Mutex;
  std::condition_variable Done;
  int Running = 0;
  int Most = 0;
  int Finished = 0;
  void Run() {
    {
      std::lock_guard<std::mutex> Lock(Mutex);
      Most = std::max(Most, ++Running);
    }
    std::this_thread::yield();
    std::lock_guard<std::mutex> Lock(Mutex);
    --Running;
    ++Finished;
    Done.notify_all();
  }
  void AwaitFinished(int Count) {
    std::unique_lock<std::mutex> Lock(Mutex);
    Done.wait(Lock, [&] { return Finished >= Count; });
  }
};

TEST(WorkerPool, RunsEveryTaskOnNoMoreThreadsThanItsSize) {
  for (const int Size : {1, 3, 8}) {
    SCOPED_TRACE(Size);
    TWorkerPool Pool(Size);
    TCount Count;
    {
      const TWorkerPool::TUse Use(Pool);
      for (int I = 0; I < 200; ++I) ASSERT_TRUE(Pool.Post(&Count, [&Count] { Count.Run(); }));
      Count.AwaitFinished(200);
      EXPECT_LE(Pool.Threads(), Size);
      EXPECT_GE(Pool.Threads(), 1);
    }
    EXPECT_EQ(Count.Finished, 200);
    EXPECT_LE(Count.Most, Size);
    EXPECT_EQ(Pool.Threads(), 0) << "the last user's leaving ends the threads";
  }
}

TEST(WorkerPool, StartsNoThreadUntilATaskComes) {
  TWorkerPool Pool(4);
  const TWorkerPool::TUse Use(Pool);
  EXPECT_EQ(Pool.Threads(), 0);
  TCount Count;
  Pool.Post(&Count, [&Count] { Count.Run(); });
  Count.AwaitFinished(1);
  EXPECT_EQ(Pool.Threads(), 1);
}

TEST(WorkerPool, UrgentTasksGoBeforeTheOthersAndWithdrawnOnesNeverRun) {
  TWorkerPool Pool(1);
  const TWorkerPool::TUse Use(Pool);
  TGate Gate;
  Pool.Post(nullptr, [&Gate] { Gate.Wait(); });
  Gate.AwaitArrivals(1);
  std::mutex Mutex;
  std::vector<std::string> Order;
  auto Task = [&](const char* Name) {
    return [&Mutex, &Order, Name] {
      std::lock_guard<std::mutex> Lock(Mutex);
      Order.push_back(Name);
    };
  };
  int Other = 0;
  bool Waits = false;
  Pool.Post(nullptr, Task("a"), false, &Waits);
  EXPECT_TRUE(Waits);
  Pool.Post(&Other, Task("gone"));
  Pool.Post(nullptr, Task("u1"), true);
  Pool.Post(nullptr, Task("b"));
  Pool.Post(nullptr, Task("u2"), true);
  EXPECT_TRUE(Pool.UrgentWaiting());
  EXPECT_EQ(Pool.Withdraw(&Other), 1);
  TCount Count;
  Pool.Post(&Count, [&Count] { Count.Run(); });
  Gate.Open();
  Count.AwaitFinished(1);
  EXPECT_FALSE(Pool.UrgentWaiting());
  EXPECT_EQ(Order, (std::vector<std::string>{"u1", "u2", "a", "b"}));
}

}  // namespace
}  // namespace zarnel
