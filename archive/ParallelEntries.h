// Coding entries ahead on worker threads: Compress packs the next files, and
// Verify without files decodes the next entries, while the calling thread walks
// the entries in order as it does on one thread. Each worker has a codec state
// of its own and works at most a window of entries ahead of the calling thread;
// each result is held in memory with the progress reports its coder made, so
// that the calling thread can deliver them (and act on their answers) in order
// before it writes. Results the walk passes by (a skipped file) are dropped.
//
// Memory: a packed result holds at most EntryAheadLimit bytes (the packed
// data, which never outgrows the file); workers take up a new entry only
// while the finished results held come to less than HeldPerWorker bytes per
// worker, so packing ahead holds at most 2 x 4 MiB per worker (finished and
// in work) besides the worker's codec state (about 1 MiB). Expanding ahead likewise holds at most
// AheadPerWorker entries of up to EntryAheadLimit bytes per worker (larger
// entries are expanded on the calling thread); testing without files ahead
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

namespace zarnel {

// Files larger than this are packed on the calling thread as on one thread
// (with the parallel match finder for sources of several MiB).
constexpr int64_t EntryAheadLimit = int64_t{4} << 20;
// Entries each worker may be ahead by, and the bytes of finished results
// held per worker (besides the one it is coding, which holds at most
// EntryAheadLimit more): entry sizes vary, so the window is wide in entries
// and bounded in memory.
constexpr size_t AheadPerWorker = 64;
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

// The workers worth starting for Work, at most Threads.
inline int WorkersFor(int64_t Work, int64_t PerWorker, int32_t Threads) {
  return static_cast<int>(std::min<int64_t>(Threads, Work / PerWorker));
}

// The progress reports of one coder run, in order. The closing report of a
// completed run cannot cancel; every other one can.
struct TRecordedProgress {
  std::vector<int32_t> Reports;
  bool Completed = false;
};

// Runs Job(K) for K = 0 .. Count - 1 on up to Workers threads, each with its
// own codec state, at most AheadPerWorker entries per worker beyond the one
// the caller takes next and only while the results held are within budget.
// Take(K) hands over K's result; results before K are dropped.
//
// Small entries cost little to code and much to hand over, so the hand-over
// takes no lock and makes no system call unless somebody has to wait:
// workers claim entries with an atomic counter and publish each result with
// an atomic state; the caller sleeps only when the entry it needs is being
// coded, and a worker wakes it only then. An entry no worker has claimed yet
// is not waited for: Take claims it and returns null, and the caller codes it
// itself. A worker that runs out of room sleeps until half the window is free
// again, so that it is woken once per many entries, not once per entry.
template <class TResult>
class TAheadRunner {
public:
  // The job's last argument is set when it is to stop.
  using TJob = std::function<void(size_t, TZarnelThreadSafety&, TResult&, const std::atomic<bool>&)>;

  TAheadRunner(int Workers, size_t Count, TJob Job)
      : FJob(std::move(Job)), FSlots(Count), FWindow(AheadPerWorker * static_cast<size_t>(Workers)),
        FBudget(HeldPerWorker * Workers) {
    for (int W = 0; W < Workers; ++W) {
      try {
        FLive.fetch_add(1);
        FThreads.emplace_back([this] {
          Work();
          FLive.fetch_sub(1);
          WakeCaller();
        });
      } catch (const std::exception&) {
        FLive.fetch_sub(1);
        break;  // no more threads: the ones there are do the work
      }
    }
  }
  ~TAheadRunner() { Stop(); }
  TAheadRunner(const TAheadRunner&) = delete;
  TAheadRunner& operator=(const TAheadRunner&) = delete;

  // Ends the work: coders running stop at their next block.
  void Stop() {
    FStopping = true;
    {
      std::lock_guard<std::mutex> Lock(FMutex);
      FStop = true;
    }
    FRoom.notify_all();
    FReady.notify_all();
    for (std::thread& T : FThreads) {
      if (T.joinable()) T.join();
    }
  }
  // K's result once it is done; null when there are no workers, K is out of
  // range or passed, no worker had taken K up yet (the caller codes it), or
  // the worker gave it up.
  std::unique_ptr<TResult> Take(size_t K) {
    if (FThreads.empty() || K >= FSlots.size() || K < FBase.load()) return nullptr;
    for (size_t J = FBase.load(); J < K; ++J) Pass(J);
    FBase.store(K);
    std::unique_ptr<TResult> Result;
    size_t Next = FNext.load();
    bool Claimed = false;
    while (Next <= K && !Claimed) Claimed = FNext.compare_exchange_weak(Next, K + 1);
    if (!Claimed) {
      if (FSlots[K].State.load() == Pending) {
        std::unique_lock<std::mutex> Lock(FMutex);
        FWaitingFor.store(K);
        FReady.wait(Lock, [&] { return FSlots[K].State.load() != Pending || FStop || FLive.load() == 0; });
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
  void WakeWorkers() {
    if (FIdle.load() > 0 && HasRoom(true)) {
      std::lock_guard<std::mutex> Lock(FMutex);
      FRoom.notify_all();
    }
  }
  void WakeCaller() {
    std::lock_guard<std::mutex> Lock(FMutex);
    FReady.notify_all();
  }

  void Work() {
    std::unique_ptr<TZarnelThreadSafety> State;
    try {
      State = std::make_unique<TZarnelThreadSafety>();
    } catch (const std::bad_alloc&) {
      return;  // the other workers, or the calling thread, do the work
    }
    // One thread per entry: the workers are the parallelism.
    State->FFinderThreads = 1;
    for (;;) {
      if (!HasRoom(false)) {
        std::unique_lock<std::mutex> Lock(FMutex);
        FIdle.fetch_add(1);
        FRoom.wait(Lock, [&] { return FStop || FNext.load() >= FSlots.size() || HasRoom(true); });
        FIdle.fetch_sub(1);
      }
      if (FStopping.load()) return;
      const size_t K = FNext.fetch_add(1);
      if (K >= FSlots.size()) return;
      if (K < FBase.load()) continue;  // passed by already
      std::unique_ptr<TResult> Result;
      try {
        Result = std::make_unique<TResult>();
        FJob(K, *State, *Result, FStopping);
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
        WakeCaller();
      }
    }
  }

  TJob FJob;
  std::mutex FMutex;
  std::condition_variable FReady;  // the caller waits for an entry being coded
  std::condition_variable FRoom;   // workers wait for room in the window
  std::vector<TSlot> FSlots;
  size_t FWindow;
  int64_t FBudget;
  std::atomic<int64_t> FHeld{0};  // bytes of the finished results held
  std::atomic<size_t> FNext{0};   // the next entry a worker takes up
  std::atomic<size_t> FBase{0};   // the entry the caller waits for or takes next
  std::atomic<size_t> FWaitingFor{NoEntry};
  std::atomic<int> FIdle{0};  // workers waiting for room
  std::atomic<int> FLive{0};  // workers still running
  bool FStop = false;
  std::atomic<bool> FStopping{false};
  std::vector<std::thread> FThreads;
};

// One file packed ahead.
struct TPackedEntry {
  bool Ready = false;  // false: the calling thread packs the file itself
  TFileIdentity Identity;
  int64_t Size = 0;
  int64_t Stamp = -1;  // FileChangeStamp: unchanged from before packing to after
  std::vector<uint8_t> Data;
  uint16_t Crc = 0;
  bool Stored = false;  // the method could not make it smaller: stored
  TRecordedProgress First;     // the run with the chosen method
  TRecordedProgress Fallback;  // the storing run after it, when Stored
  int32_t Elapsed = 0;
};

class TPackingAhead {
public:
  TPackingAhead(int Workers, size_t Count, TAheadRunner<TPackedEntry>::TJob Job) : FRunner(Workers, Count, std::move(Job)) {}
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
  std::exception_ptr Error;  // what the decoder raised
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
  void Start(int Workers, TAheadRunner<TDecodedEntry>::TJob Job) {
    FRunner = std::make_unique<TAheadRunner<TDecodedEntry>>(Workers, FPlaces.size(), std::move(Job));
  }
  const std::vector<TEntryPlace>& Places() const { return FPlaces; }
  TAheadRunner<TDecodedEntry>& Runner() { return *FRunner; }

private:
  std::vector<TEntryPlace> FPlaces;
  std::unique_ptr<TAheadRunner<TDecodedEntry>> FRunner;
};

}  // namespace zarnel
