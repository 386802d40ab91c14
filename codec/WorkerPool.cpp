// The pool of threads shared by the match finder and the entries coded ahead.
#include "codec/WorkerPool.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace zarnel {

int TWorkerPool::Size() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return FSize;
}

// The limit only rises: a Size below the present one changes nothing, and threads start later, in
// PostCopies.
void TWorkerPool::GrowTo(int Size) {
  std::lock_guard<std::mutex> Lock(FMutex);
  FSize = std::max(FSize, Size);
}

int TWorkerPool::Threads() const {
  std::lock_guard<std::mutex> Lock(FMutex);
  return static_cast<int>(FThreads.size());
}

bool TWorkerPool::PostCopies(const void* Owner, std::function<void()> Task, int Count, bool Urgent, bool* Waits) {
  std::unique_lock<std::mutex> Lock(FMutex);
  auto Place = FQueue.end();
  if (Urgent) {
    // Urgent tasks go behind the urgent ones already queued and ahead of the rest, so they keep
    // their own order.
    Place = std::find_if(FQueue.begin(), FQueue.end(), [](const TTask& T) { return !T.Urgent; });
    FUrgentWaiting.fetch_add(Count, std::memory_order_relaxed);
  }
  for (int I = 0; I < Count; ++I) Place = std::next(FQueue.insert(Place, TTask{Owner, Urgent, Task}));
  // With 3 tasks queued, 1 thread idle and none starting, two threads start, if FSize allows: 3 >
  // 1, 3 > 2, then 3 > 3 ends the loop.
  while (FQueue.size() > static_cast<size_t>(FIdle) + FStarting && FThreads.size() < static_cast<size_t>(FSize)) {
    try {
      // The new thread blocks on FMutex until this call lets go, so Serve cannot lower FStarting
      // before it is raised here.
      FThreads.emplace_back([this] { Serve(); });
      ++FStarting;  // takes a task before it counts as idle
    } catch (const std::exception&) {
      // No thread (std::system_error, or std::bad_alloc for its state): the
      // ones there are take the tasks.
      if (!FThreads.empty()) break;
      if (Urgent) FUrgentWaiting.fetch_sub(Count, std::memory_order_relaxed);
      // Place stands just past the last copy, so this takes out exactly the copies added above;
      // false means that nothing was queued.
      FQueue.erase(Place - Count, Place);
      return false;
    }
  }
  if (Waits) *Waits = FQueue.size() > static_cast<size_t>(FIdle) + FStarting;
  Lock.unlock();
  if (Count > 1) {
    FWake.notify_all();
  } else {
    FWake.notify_one();
  }
  return true;
}

// Removes the Owner's tasks that are still queued and returns their number; copies a thread has
// already taken run on and are not counted.
int TWorkerPool::Withdraw(const void* Owner) {
  std::lock_guard<std::mutex> Lock(FMutex);
  int Count = 0;
  for (auto It = FQueue.begin(); It != FQueue.end();) {
    if (It->Owner != Owner) {
      ++It;
      continue;
    }
    if (It->Urgent) FUrgentWaiting.fetch_sub(1, std::memory_order_relaxed);
    It = FQueue.erase(It);
    ++Count;
  }
  return Count;
}

void TWorkerPool::Serve() {
  std::unique_lock<std::mutex> Lock(FMutex);
  --FStarting;
  for (;;) {
    ++FIdle;
    FWake.wait(Lock, [this] { return FQuit || !FQueue.empty(); });
    --FIdle;
    // An empty queue here means FQuit; tasks still queued at that point are run first.
    if (FQueue.empty()) return;
    TTask Task = std::move(FQueue.front());
    FQueue.pop_front();
    if (Task.Urgent) FUrgentWaiting.fetch_sub(1, std::memory_order_relaxed);
    Lock.unlock();
    Task.Run();  // a task catches what it raises
    // Destroys what the task holds while the mutex is free, not during the next wait.
    Task = TTask();
    Lock.lock();
  }
}

void TWorkerPool::Enter() {
  std::lock_guard<std::mutex> Lock(FMutex);
  ++FUsers;
}

void TWorkerPool::Leave() {
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (--FUsers > 0) return;
  }
  EndThreads();
}

void TWorkerPool::EndThreads() {
  std::vector<std::thread> Ending;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FQuit = true;
    Ending.swap(FThreads);
  }
  FWake.notify_all();
  // Joined without the mutex, which Serve needs to finish.
  for (std::thread& T : Ending) T.join();
  std::lock_guard<std::mutex> Lock(FMutex);
  // Lets threads started by a later PostCopies wait for work again.
  FQuit = false;
}

}  // namespace zarnel
