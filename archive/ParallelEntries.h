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

// The progress reports of one coder run, in order. The closing report of a
// completed run cannot cancel; every other one can.
struct TRecordedProgress {
  std::vector<int32_t> Reports;
  bool Completed = false;
};

// Runs Job(K) for K = 0 .. Count - 1 on up to Workers threads, each with its
// own codec state, at most AheadPerWorker entries per worker beyond the one
// the caller takes next and only while the results held are within budget.
// Take(K) waits for K's result; results before K are dropped.
template <class TResult>
class TAheadRunner {
public:
  // The job's last argument is set when it is to stop.
  using TJob = std::function<void(size_t, TZarnelThreadSafety&, TResult&, const std::atomic<bool>&)>;

  TAheadRunner(int Workers, size_t Count, TJob Job)
      : FJob(std::move(Job)), FResults(Count), FDone(Count, false), FWindow(AheadPerWorker * static_cast<size_t>(Workers)),
        FBudget(HeldPerWorker * Workers) {
    for (int W = 0; W < Workers; ++W) {
      try {
        {
          std::lock_guard<std::mutex> Lock(FMutex);
          ++FLive;
        }
        FThreads.emplace_back([this] {
          Work();
          std::lock_guard<std::mutex> Lock(FMutex);
          --FLive;
          FChanged.notify_all();
        });
      } catch (const std::exception&) {
        std::lock_guard<std::mutex> Lock(FMutex);
        --FLive;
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
    FChanged.notify_all();
    for (std::thread& T : FThreads) {
      if (T.joinable()) T.join();
    }
  }
  // K's result once it is done; null when there are no workers or K is out of range.
  std::unique_ptr<TResult> Take(size_t K) {
    std::unique_lock<std::mutex> Lock(FMutex);
    if (FThreads.empty() || K >= FResults.size() || K < FBase) return nullptr;
    for (size_t J = FBase; J < K; ++J) Drop(J);
    FBase = K;
    FChanged.notify_all();
    FChanged.wait(Lock, [&] { return FDone[K] || FStop || FLive == 0; });
    if (FResults[K]) FHeld -= static_cast<int64_t>(FResults[K]->Data.size());
    std::unique_ptr<TResult> Result = std::move(FResults[K]);
    FBase = K + 1;
    FChanged.notify_all();
    return Result;
  }

private:
  void Drop(size_t J) {
    if (FResults[J]) FHeld -= static_cast<int64_t>(FResults[J]->Data.size());
    FResults[J].reset();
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
    std::unique_lock<std::mutex> Lock(FMutex);
    for (;;) {
      FChanged.wait(Lock, [&] { return FStop || FNext >= FResults.size() || (FNext < FBase + FWindow && FHeld < FBudget);
      });
      if (FStop || FNext >= FResults.size()) return;
      const size_t K = FNext++;
      if (K < FBase) continue;  // passed by already
      Lock.unlock();
      std::unique_ptr<TResult> Result;
      try {
        Result = std::make_unique<TResult>();
        FJob(K, *State, *Result, FStopping);
      } catch (...) {
        Result.reset();  // no result: the calling thread codes the entry itself
      }
      Lock.lock();
      if (K >= FBase && Result) {
        FHeld += static_cast<int64_t>(Result->Data.size());
        FResults[K] = std::move(Result);
      }
      FDone[K] = true;
      FChanged.notify_all();
    }
  }

  TJob FJob;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::unique_ptr<TResult>> FResults;
  std::vector<bool> FDone;
  size_t FWindow;
  int64_t FBudget;
  int64_t FHeld = 0;  // bytes of the finished results held
  size_t FNext = 0;  // the next entry a worker takes up
  size_t FBase = 0;  // the entry the caller waits for or takes next
  bool FStop = false;
  int FLive = 0;  // workers still running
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
