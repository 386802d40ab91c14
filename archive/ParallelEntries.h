// Coding entries ahead on worker threads: Compress packs the next files, and
// Verify without files decodes the next entries, while the calling thread walks
// the entries in order as it does on one thread. Each worker has a codec state
// of its own and works at most a window of entries ahead of the calling thread
// (as tasks of the worker pool that the match finder shares, codec/WorkerPool.h);
// each result is held in memory with the progress reports its coder made, so
// that the calling thread can deliver them (and act on their answers) in order
// before it writes. Results the walk passes by (a skipped file) are dropped.
//
// Memory: a packed result holds at most EntryAheadLimit bytes (the packed
// data, which never outgrows the file); workers take up a new entry only
// while the finished results held come to less than HeldPerWorker bytes per
// worker, so packing ahead holds at most 2 x 4 MiB per worker (finished and
// in work) besides the worker's codec state (about 1 MiB). Expanding ahead likewise holds at most
// HeldPerWorker bytes of finished entries per worker besides the one in work,
// of up to EntryAheadLimit bytes (larger entries are expanded on the calling
// thread); testing without files ahead
// holds no data at all, only the check value and the progress reports.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "codec/WorkerPool.h"
#include "platform/Streams.h"

namespace zarnel {

// Files larger than this are packed on the calling thread as on one thread
// (with the parallel match finder for sources of several MiB).
constexpr int64_t EntryAheadLimit = int64_t{4} << 20;
// Entries each worker may be ahead by, and the bytes of finished results
// held per worker (besides the one it is coding, which holds at most
// EntryAheadLimit more): entry sizes vary, so the window is wide in entries
// and bounded in memory.
constexpr size_t AheadPerWorker = 64;
// Decoding, wider: its results are bounded by the same budget of bytes, and a
// worker that has to end its task for want of room costs a hand-over per
// half window, which for entries of a few hundred bytes is what decoding
// them costs.
constexpr size_t DecodeAheadPerWorker = 1024;
constexpr int64_t HeldPerWorker = EntryAheadLimit;

// A worker is started only for this much work: starting one, its codec state
// and handing results over cost more than coding a few small entries on the
// calling thread. Decoding counts the bytes decoded (entries of a few bytes
// gain nothing from a worker: the hand-over costs what decoding them does);
// packing, some ten times slower per byte, the bytes of the sources and a
// share per file for opening and reading it.
constexpr int64_t DecodeWorkPerWorker = int64_t{1} << 20;
constexpr int64_t PackWorkPerWorker = int64_t{256} << 10;
constexpr int64_t PackWorkPerFile = int64_t{16} << 10;

// Small entries cost the calling thread, which walks the headers and takes
// the results in order, about as much as decoding them costs a worker: a few
// workers keep up with it, and more only take processors from the rest of the
// machine (on a busy one, the calling thread's too) and add hand-overs. So
// decoding starts at most DecodeWorkersBase workers, and one more for each
// DecodeEntryPerWorker bytes of the average entry.
constexpr int DecodeWorkersBase = 4;
constexpr int64_t DecodeEntryPerWorker = int64_t{1} << 10;

// The workers worth starting for Work, at most Threads.
inline int WorkersFor(int64_t Work, int64_t PerWorker, int32_t Threads) {
  return static_cast<int>(std::min<int64_t>(Threads, Work / PerWorker));
}

// An entry that decodes to at most this many bytes is decoded on the calling
// thread when it finds a worker still at it: decoding it takes no longer than
// sleeping until the worker is done and being woken, and the calling thread
// never waits on a worker that the scheduler has put aside (a busy machine).
constexpr int64_t DecodeRatherThanWait = int64_t{32} << 10;

// The progress reports of one coder run, in order. The closing report of a
// completed run cannot cancel; every other one can.
struct TRecordedProgress {
  std::vector<int32_t> Reports;
  bool Completed = false;
};

// What a worker codes with: a codec state of its own, and a stream it may keep
// open from one entry to the next (the archive, when decoding). Kept by the
// runner for the next task, whichever thread runs it.
struct TAheadWorker {
  TZarnelThreadSafety State;
  std::unique_ptr<TFileStream> Stream;
};

// Runs Job(K) for K = 0 .. Count - 1 as up to Workers tasks of the caller's
// worker pool, each with a worker of its own, at most AheadPerWorker entries
// per worker beyond the one the caller takes next and only while the results
// held are within budget. Take(K) hands over K's result; results before K are
// dropped.
//
// Small entries cost little to code and much to hand over, so the hand-over
// takes no lock and makes no system call unless somebody has to wait:
// workers claim entries with an atomic counter and publish each result with
// an atomic state; the caller sleeps only when the entry it needs is being
// coded, and a worker wakes it only then. An entry no worker has claimed yet
// is not waited for: Take claims it and returns null, and the caller codes it
// itself. A worker that runs out of room ends its task, and the caller posts
// it again once half the window is free, so that it costs a hand-over once per
// many entries, not once per entry. A worker also ends its task, posting it
// again behind them, when the match finder's tasks wait for a thread: the
// calling thread is then waiting for those.
template <class TResult>
class TAheadRunner {
public:
  // The job's last argument is set when it is to stop.
  using TJob = std::function<void(size_t, TAheadWorker&, TResult&, const std::atomic<bool>&)>;

  TAheadRunner(std::shared_ptr<TWorkerPool> Pool, int Workers, size_t Count, TJob Job,
               size_t PerWorker = AheadPerWorker)
      : FPool(std::move(Pool)),
        FUse(*FPool),
        FJob(std::move(Job)),
        FSlots(Count),
        FWindow(PerWorker * static_cast<size_t>(Workers)),
        FBudget(HeldPerWorker * Workers) {
    FAny = Post(Workers);
  }
  ~TAheadRunner() { Stop(); }
  TAheadRunner(const TAheadRunner&) = delete;
  TAheadRunner& operator=(const TAheadRunner&) = delete;

  // Ends the work: coders running stop at their next block.
  void Stop() {
    FStopping = true;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FStop = true;  // no task is posted from here on
    }
    const int Withdrawn = FPool->Withdraw(this);
    std::unique_lock<std::mutex> Lock(FMutex);
    FLive -= Withdrawn;
    FReady.wait(Lock, [&] { return FLive == 0; });
  }
  // K's result once it is done; null when there are no workers, K is out of
  // range or passed, no worker had taken K up yet (the caller codes it), or
  // the worker gave it up. With RatherThanWait, also null while a worker is
  // still coding K: the caller codes it itself instead of sleeping on it, and
  // the worker's result is dropped.
  std::unique_ptr<TResult> Take(size_t K, bool RatherThanWait = false) {
    if (!FAny || K >= FSlots.size() || K < FBase.load()) return nullptr;
    for (size_t J = FBase.load(); J < K; ++J) Pass(J);
    FBase.store(K);
    std::unique_ptr<TResult> Result;
    size_t Next = FNext.load();
    bool Claimed = false;
    while (Next <= K && !Claimed) Claimed = FNext.compare_exchange_weak(Next, K + 1);
    if (!Claimed) {
      if (!RatherThanWait && FSlots[K].State.load() == Pending) {
        std::unique_lock<std::mutex> Lock(FMutex);
        FWaitingFor.store(K);
        FReady.wait(Lock, [&] { return FSlots[K].State.load() != Pending || FStop || FLive == 0; });
        FWaitingFor.store(NoEntry);
      }
      if (FSlots[K].State.exchange(Passed) == Done && FSlots[K].Result) {
        FHeld.fetch_sub(static_cast<int64_t>(FSlots[K].Result->Data.size()));
        Result = std::move(FSlots[K].Result);
      }
    }
    FBase.store(K + 1);
    WakeWorkers();
    return Result;
  }

private:
  static constexpr uint8_t Pending = 0, Done = 1, Passed = 2;
  static constexpr size_t NoEntry = ~size_t{0};
  struct TSlot {
    std::atomic<uint8_t> State{Pending};
    std::unique_ptr<TResult> Result;  // written by the worker before Done, read by the caller after
  };

  // Gives the pool Count more tasks of this runner; false when it cannot run them.
  bool Post(int Count = 1) {
    if (Count < 1) return false;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      if (FStop) return false;
      FLive += Count;
    }
    if (FPool->PostCopies(
            this, [this] { Work(); }, Count))
      return true;
    std::lock_guard<std::mutex> Lock(FMutex);
    FLive -= Count;
    FReady.notify_all();
    return false;
  }

  // The caller goes past J without its result: whoever comes second drops it.
  void Pass(size_t J) {
    if (FSlots[J].State.exchange(Passed) == Done && FSlots[J].Result) {
      FHeld.fetch_sub(static_cast<int64_t>(FSlots[J].Result->Data.size()));
      FSlots[J].Result.reset();
    }
  }

  // Room for one more entry; with Half, room for half the window and half the budget.
  bool HasRoom(bool Half) const {
    const size_t Slack = Half ? FWindow / 2 : 0;
    return FNext.load() + Slack < FBase.load() + FWindow && FHeld.load() < (Half ? FBudget / 2 : FBudget);
  }
  // Posts the workers that ended for want of room, once there is room for many entries.
  void WakeWorkers() {
    if (FParked.load() > 0 && FNext.load() < FSlots.size() && HasRoom(true)) Post(FParked.exchange(0));
  }
  // A worker out of room ends its task (true), unless room came meanwhile and
  // the caller has not posted it again.
  bool Park() {
    FParked.fetch_add(1);
    if (!HasRoom(false)) return true;
    int P = FParked.load();
    while (P > 0 && !FParked.compare_exchange_weak(P, P - 1)) {
    }
    return P == 0;
  }

  void Work() {
    std::unique_ptr<TAheadWorker> Worker;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      if (!FIdleWorkers.empty()) {
        Worker = std::move(FIdleWorkers.back());
        FIdleWorkers.pop_back();
      }
    }
    if (!Worker) {
      try {
        Worker = std::make_unique<TAheadWorker>();
      } catch (const std::bad_alloc&) {
        return Ended(nullptr);  // the other workers, or the calling thread, do the work
      }
      // One thread per entry: the workers are the parallelism.
      Worker->State.FFinderThreads = 1;
    }
    bool Again = false;
    for (;;) {
      if (FStopping.load()) break;
      if (!HasRoom(false)) {
        if (Park()) break;
        continue;
      }
      if (FPool->UrgentWaiting()) {
        Again = true;  // behind the finder's tasks
        break;
      }
      const size_t K = FNext.fetch_add(1);
      if (K >= FSlots.size()) break;
      if (K < FBase.load()) continue;  // passed by already
      std::unique_ptr<TResult> Result;
      try {
        Result = std::make_unique<TResult>();
        FJob(K, *Worker, *Result, FStopping);
      } catch (...) {
        Result.reset();  // no result: the calling thread codes the entry itself
      }
      const int64_t Size = Result ? static_cast<int64_t>(Result->Data.size()) : 0;
      FHeld.fetch_add(Size);
      FSlots[K].Result = std::move(Result);
      if (FSlots[K].State.exchange(Done) == Passed) {
        FSlots[K].Result.reset();  // the caller went past it meanwhile
        FHeld.fetch_sub(Size);
      } else if (FWaitingFor.load() == K) {
        std::lock_guard<std::mutex> Lock(FMutex);
        FReady.notify_all();
      }
    }
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FIdleWorkers.push_back(std::move(Worker));
    }
    if (Again) Post();
    Ended(nullptr);
  }
  // Ends a task: the runner may be gone once the lock is given up.
  void Ended(std::unique_ptr<TAheadWorker> Worker) {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (Worker) FIdleWorkers.push_back(std::move(Worker));
    --FLive;
    FReady.notify_all();
  }

  std::shared_ptr<TWorkerPool> FPool;
  TWorkerPool::TUse FUse;  // left after Stop, when the tasks have ended
  TJob FJob;
  std::mutex FMutex;
  std::condition_variable FReady;  // the caller waits for an entry being coded, or for the tasks to end
  std::vector<TSlot> FSlots;
  size_t FWindow;
  int64_t FBudget;
  std::atomic<int64_t> FHeld{0};  // bytes of the finished results held
  std::atomic<size_t> FNext{0};   // the next entry a worker takes up
  std::atomic<size_t> FBase{0};   // the entry the caller waits for or takes next
  std::atomic<size_t> FWaitingFor{NoEntry};
  std::atomic<int> FParked{0};  // tasks ended for want of room, to be posted again
  int FLive = 0;                // tasks posted and not ended (under FMutex)
  bool FAny = false;            // a task was posted
  bool FStop = false;           // under FMutex
  std::atomic<bool> FStopping{false};
  std::vector<std::unique_ptr<TAheadWorker>> FIdleWorkers;  // under FMutex
};

// One file packed ahead.
struct TPackedEntry {
  bool Ready = false;  // false: the calling thread packs the file itself
  TFileIdentity Identity;
  int64_t Size = 0;
  int64_t Stamp = -1;  // FileChangeStamp: unchanged from before packing to after
  std::vector<uint8_t> Data;
  uint16_t Crc = 0;
  bool Stored = false;         // the method could not make it smaller: stored
  TRecordedProgress First;     // the run with the chosen method
  TRecordedProgress Fallback;  // the storing run after it, when Stored
  int32_t Elapsed = 0;
};

class TPackingAhead {
public:
  TPackingAhead(std::shared_ptr<TWorkerPool> Pool, int Workers, size_t Count, TAheadRunner<TPackedEntry>::TJob Job)
      : FRunner(std::move(Pool), Workers, Count, std::move(Job)) {}
  TAheadRunner<TPackedEntry>& Runner() { return FRunner; }

private:
  TAheadRunner<TPackedEntry> FRunner;
};

// One entry decoded ahead: into memory when it is expanded, into nothing when
// it is only tested.
struct TDecodedEntry {
  bool Ready = false;
  uint16_t Crc = 0;
  std::vector<uint8_t> Data;  // the bytes the decoder wrote (up to a failure too)
  std::exception_ptr Error;   // what the decoder raised
  TRecordedProgress Progress;
  int32_t Elapsed = 0;
};

// Where a scheduled entry lies, as the walk will find it.
struct TEntryPlace {
  int32_t Index = 0;  // FileInformationIndex
  int64_t DataStart = 0;
  int64_t PackedSize = 0;
  int64_t OriginalSize = 0;
  TZarnelMethod Method = colh0;
  bool Encrypted = false;
  bool KeepData = false;  // expanded, not only tested
};

class TDecodingAhead {
public:
  explicit TDecodingAhead(std::vector<TEntryPlace> Places) : FPlaces(std::move(Places)) {}
  void Start(std::shared_ptr<TWorkerPool> Pool, int Workers, TAheadRunner<TDecodedEntry>::TJob Job) {
    FRunner = std::make_unique<TAheadRunner<TDecodedEntry>>(std::move(Pool), Workers, FPlaces.size(), std::move(Job),
                                                            DecodeAheadPerWorker);
  }
  const std::vector<TEntryPlace>& Places() const { return FPlaces; }
  TAheadRunner<TDecodedEntry>& Runner() { return *FRunner; }

private:
  std::vector<TEntryPlace> FPlaces;
  std::unique_ptr<TAheadRunner<TDecodedEntry>> FRunner;
};

}  // namespace zarnel
