// The threads that work for one calling thread: the match finder's segments
// and the entries coded ahead run as tasks on the same pool, so that with
// Threads N no more than N threads work beside the calling one, whichever of
// the two runs or both at once. A thread is started only when a task finds
// none free (so small work starts none), and the threads end when the last
// user leaves the pool: none waits between operations.
//
// Tasks of a user that waits for them (the match finder, whose results the
// calling thread is waiting for) are urgent and go before the others; a long
// task that can be cut (coding entries ahead) looks at UrgentWaiting between
// its steps and gives its thread up.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zarnel {

class TWorkerPool {
public:
  explicit TWorkerPool(int Size) : FSize(Size < 1 ? 1 : Size) {}
  ~TWorkerPool() { EndThreads(); }
  TWorkerPool(const TWorkerPool&) = delete;
  TWorkerPool& operator=(const TWorkerPool&) = delete;

  // The most threads the pool runs at once; it may grow, never shrink (a
  // thread running stays until it ends).
  int Size() const;
  void GrowTo(int Size);

  // Runs Task on a free thread, on a new one while fewer than Size run, or on
  // the next to come free (urgent tasks first, each kind in order). False,
  // with Task not run, when the pool has no thread and can start none. Owner
  // names the user, for Withdraw. Sets Waits when the task has no thread yet
  // (all are busy).
  bool Post(const void* Owner, std::function<void()> Task, bool Urgent = false, bool* Waits = nullptr) {
    return PostCopies(Owner, std::move(Task), 1, Urgent, Waits);
  }
  // Posts Count copies of Task at once (one wake-up for the threads that take them).
  bool PostCopies(const void* Owner, std::function<void()> Task, int Count, bool Urgent = false, bool* Waits = nullptr);
  // Takes back the tasks of Owner that no thread has started; returns how many.
  int Withdraw(const void* Owner);
  bool UrgentWaiting() const { return FUrgentWaiting.load(std::memory_order_relaxed) > 0; }
  // The threads running now (for tests and diagnostics).
  int Threads() const;

  // A user of the pool: the threads end (and are joined) when the last one
  // leaves. A user leaves only after its tasks have ended or been withdrawn,
  // and never from a thread of the pool.
  class TUse {
  public:
    explicit TUse(TWorkerPool& Pool) : FPool(Pool) { FPool.Enter(); }
    ~TUse() { FPool.Leave(); }
    TUse(const TUse&) = delete;
    TUse& operator=(const TUse&) = delete;

  private:
    TWorkerPool& FPool;
  };

private:
  struct TTask {
    const void* Owner = nullptr;
    bool Urgent = false;
    std::function<void()> Run;
  };

  void Enter();
  void Leave();
  void EndThreads();
  void Serve();

  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<TTask> FQueue;  // urgent tasks first
  std::vector<std::thread> FThreads;
  int FSize;
  int FIdle = 0;         // threads waiting for a task
  size_t FStarting = 0;  // threads started that have not yet looked for a task
  int FUsers = 0;
  bool FQuit = false;
  std::atomic<int> FUrgentWaiting{0};
};

// The pool kept in Slot, made on first use, with room for Size threads.
inline std::shared_ptr<TWorkerPool> PoolFor(std::shared_ptr<TWorkerPool>& Slot, int Size) {
  if (!Slot) {
    Slot = std::make_shared<TWorkerPool>(Size);
  } else {
    Slot->GrowTo(Size);
  }
  return Slot;
}

}  // namespace zarnel
