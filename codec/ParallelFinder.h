// A match finder run on several threads at once, with the same results as one
// finder going through the source from the start.
//
// A finder's state after a position depends on the last window of the source
// and on details of its own history (how its structures happened to be built),
// which in practice it forgets after some ten thousand positions. So the source
// is cut into segments, each a job for the next free thread: the first starts
// the finder at the source's start, every other one starts empty some way
// before its segment ("warm-up") and takes snapshots of its whole state at
// fixed checkpoints. A thread that has done its segment runs on into the next
// one and compares its state with that segment's snapshots. At the first
// checkpoint where they are the same, the next segment's results are as good
// as its own from the first position where both find a match (where their
// chains of decisions meet, which a finder that finds every match meets at
// once). When no checkpoint is the same, or the chains do not meet soon, it
// stops the next segment's thread and does the segment itself ("takes it
// over"), then compares with the one after; so it does when the next segment
// has not been started by any thread.
//
// The threads are tasks of the state's worker pool (codec/WorkerPool.h), which
// the entries coded ahead share; a thread that has to wait for another (for its
// snapshots, its results or its end) sleeps on the other's slot, which wakes it
// when that changes or when it is told to stop.
//
// Every thread compares without waiting to be told that it is exact itself:
// the pool does not stop at any point for the slowest segment. Whether a
// comparison counts follows in order, as the results are taken: a segment's
// comparison with the next counts when the segment was handed over to its own
// thread; after a takeover, the one made by the thread that took over. A
// thread that took over a segment that its predecessor had handed over to its
// own thread was not exact itself: it is stopped, and its comparisons are made
// again. Either way every result is the one the single finder would have given.
//
// TFinder (default constructible; owns its tables) provides:
//   int64_t D                              data index of its current position
//   void StartAt(const TSourceBytes&, J, C) empty state at data index J, J done;
//                                          results wanted from C on
//   void Step(const TSourceBytes&)         the next position
//   uint32_t Result() const                what the current position found, or
//                                          NoResult where the finder's own
//                                          chain of decisions (a finder may
//                                          find matches only where the encoder
//                                          will look, one match on from the
//                                          last) does not need one
//   struct TSnapshot; void SaveTo(TSnapshot&) const; bool SameAs(const TSnapshot&) const
//   static int64_t WarmStart(Begin, WarmUp)  where a thread for a segment starting at Begin starts
//   static int64_t EarliestByte(J)           the first data index StartAt(J) reads
//   static constexpr int64_t MinSegment      shortest segment worth a thread
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "codec/CodecState.h"
#include "codec/WorkerPool.h"
#include "platform/Processors.h"

namespace zarnel {

// The source bytes held in memory, in a ring: data index D is at Data[D & Mask]
// while it is kept; the bytes up to Avail are there; Ended when Avail is the
// end of the source. The ring's first bytes are repeated after its end, so that
// a run of bytes that a finder reads at once is in one piece.
struct TSourceBytes {
  const uint8_t* Data = nullptr;
  int64_t Mask = 0;
  int64_t Avail = 0;
  bool Ended = false;
  const uint8_t* At(int64_t D) const { return Data + (D & Mask); }
};

// A position where the finder found nothing because nothing was asked there.
constexpr uint32_t NoResult = 0xFFFFFFFF;

struct TParallelSettings {
  int Threads = 1;
  int64_t Segment = 1 << 20;  // positions per segment
  int64_t WarmUp = 1 << 16;   // positions a segment's thread runs before its segment
  // A thread that finds the next segment not started does it itself only when
  // no other thread of the finder can take it up: with every thread running,
  // it waits for one to. Tests set it, so that every segment is handed over or
  // taken over whatever the scheduling; otherwise a thread does not wait.
  bool JoinEverySegment = false;
};

// What the comparison with a segment's snapshots found, in the low bits of a
// segment's verdict; the job whose thread made it above them.
enum class TVerdict : uint64_t {
  Open = 0,        // not yet decided
  HandedOver = 1,  // its own thread's results count from its Handover on
  TakenOver = 2,   // no checkpoint agreed: the comparing thread did the segment
  CarriedOn = 3,   // no thread had started it: the comparing thread did it
};
constexpr int VerdictBits = 2;
constexpr uint64_t VerdictMask = (1u << VerdictBits) - 1;
inline uint64_t VerdictOf(TVerdict Kind, int64_t Job) {
  return static_cast<uint64_t>(Kind) | static_cast<uint64_t>(Job) << VerdictBits;
}
inline TVerdict KindOf(uint64_t Verdict) {
  return static_cast<TVerdict>(Verdict & VerdictMask);
}
inline int64_t JudgeOf(uint64_t Verdict) {
  return static_cast<int64_t>(Verdict >> VerdictBits);
}

template <class T>
class TRounds;

template <class TFinder>
class TParallelRunner {
public:
  // Allocates the finders and snapshots; may raise std::bad_alloc.
  explicit TParallelRunner(const TParallelSettings& Settings);
  ~TParallelRunner() { StopThreads(); }
  TParallelRunner(const TParallelRunner&) = delete;
  TParallelRunner& operator=(const TParallelRunner&) = delete;

  using TFinderType = TFinder;

  const TParallelSettings& Settings() const { return FSettings; }

  // The finder that is exact at the last result, once the last segment's
  // results are taken.
  TFinder& Exact() { return *FFinders[static_cast<size_t>(FExact)]; }

  // Sizes the rings for finders that read Ahead bytes beyond a position (and
  // at most that many at once) and leave the last Tail positions to the
  // encoder; may raise std::bad_alloc.
  void ReserveRings(int64_t Ahead, int64_t Tail);
  // Starts the finder's threads for an entry as tasks of Pool; false when not
  // one could be had.
  bool StartThreads(std::shared_ptr<TWorkerPool> Pool);
  // Stops the finder's threads (whatever they are doing), takes back those not
  // started and waits for the others to end.
  void StopThreads();

  // How often a segment's thread was found exact at a checkpoint, how often a
  // thread had to do a segment itself because no checkpoint agreed, and how
  // often because no thread had started it.
  int64_t FHandovers = 0;
  int64_t FTakeovers = 0;
  int64_t FCarriedOn = 0;

private:
  template <class T>
  friend class TRounds;

  // Where a segment's thread takes its snapshots, counted from the segment's
  // first position: often at first, then further apart, since a warm-up that
  // has not caught up after a while tends to need much longer.
  static constexpr int64_t CheckpointOffsets[] = {0, 16384, 49152, 114688, 245760, 507904};
  static constexpr int Checkpoints = static_cast<int>(std::size(CheckpointOffsets));
  // How far past an agreeing checkpoint the two chains of decisions may run
  // before they meet.
  static constexpr int64_t MeetWithin = 65536;
  // The first segment is shorter, so that the decisions start early.
  static constexpr int64_t FirstSegmentShare = 4;
  // Positions between a thread's looks at whether it is to stop (and between
  // the reports of its progress).
  static constexpr int64_t StopCheckEvery = 1024;

  enum class TChainEnd { Done, Abandoned };

  struct TSlot {
    // Set when the job is published.
    int64_t Begin = 0;
    int64_t End = 0;
    int64_t WarmStart = 0;
    bool Last = false;
    TSourceBytes In;  // the bytes there when the job was published
    // The job's own thread.
    int Finder = -1;
    std::atomic<int> SnapsReady{0};
    std::atomic<int64_t> Progress{0};  // its results before this are written
    // The job asked to stop, and the last job whose thread left it (its
    // comparisons included): job numbers, since a thread still comparing may
    // look at its slot after the slot went to a later job.
    std::atomic<int64_t> StopJob{-1};
    std::atomic<int64_t> EndedJob{-1};
    std::atomic<bool> Stopped{false};  // it gave up the segment: no more snapshots or results
    // The thread that compared with the snapshots.
    std::atomic<uint64_t> Verdict{0};
    int64_t Handover = -1;  // the first result that the segment's own thread gives
    int TakerFinder = -1;
    std::unique_ptr<uint32_t[]> Overlap;  // the comparing finder's results from Begin to Handover
    std::unique_ptr<typename TFinder::TSnapshot> Snaps[static_cast<size_t>(Checkpoints)];
    // Counts the changes that a thread may wait for (snapshots, progress, the
    // end, the job taken up, a stop asked for anywhere); Waiters the threads
    // asleep on it, so that a change wakes nobody when none waits.
    std::atomic<uint32_t> Signal{0};
    std::atomic<int> Waiters{0};
  };

  TSlot& SlotOf(int64_t J) { return FSlots[static_cast<size_t>(J % FSlotCount)]; }
  uint32_t& Out(int64_t D) { return FResults[static_cast<size_t>(D & FResultMask)]; }
  bool Stopping(int64_t Own) {
    return SlotOf(Own).StopJob.load(std::memory_order_relaxed) == Own || FQuit.load(std::memory_order_relaxed);
  }
  // The job's thread may be asleep on any slot.
  void StopJob(int64_t J) {
    SlotOf(J).StopJob.store(J, std::memory_order_release);
    NotifyAll();
  }
  bool JobEnded(int64_t J) { return SlotOf(J).EndedJob.load(std::memory_order_acquire) >= J; }
  // Never lowers the mark: a thread that leaves a job late must not hide that a
  // later job in the slot has ended.
  void EndJob(int64_t J) {
    std::atomic<int64_t>& Mark = SlotOf(J).EndedJob;
    int64_t Was = Mark.load(std::memory_order_relaxed);
    while (Was < J && !Mark.compare_exchange_weak(Was, J, std::memory_order_acq_rel)) {
    }
    Notify(SlotOf(J));
  }
  void Changed() {
    FChanges.fetch_add(1, std::memory_order_release);
    FChanges.notify_all();
  }
  void Notify(TSlot& S) {
    S.Signal.fetch_add(1);
    if (S.Waiters.load() > 0) S.Signal.notify_all();
  }
  void NotifyAll() {
    for (int64_t I = 0; I < FSlotCount; ++I) Notify(FSlots[static_cast<size_t>(I)]);
  }
  // Sleeps on S until Ready holds (true) or the job Own is to stop (false).
  template <class TReady>
  bool WaitFor(int64_t Own, TSlot& S, TReady Ready) {
    S.Waiters.fetch_add(1);
    bool Held = true;
    for (;;) {
      const uint32_t Seen = S.Signal.load();
      if (Ready()) break;
      if (Stopping(Own)) {
        Held = false;
        break;
      }
      S.Signal.wait(Seen);
    }
    S.Waiters.fetch_sub(1);
    return Held;
  }

  void Worker(int F);
  void RunJob(int64_t J, int F);
  TChainEnd Chain(int64_t Own, int64_t J, int F, TSourceBytes In);
  TVerdict Compare(int64_t Own, TSlot& S, TFinder& Finder, const TSourceBytes& In);
  bool Meet(int64_t Own, TSlot& S, TFinder& Finder, const TSourceBytes& In);
  bool StepTo(int64_t Own, TFinder& Finder, const TSourceBytes& In, int64_t Last);
  // Once job J is published: a thread has it (Taken), or now the calling one
  // (Mine); Stop when the job Own is to stop first.
  enum class TClaim { Taken, Mine, Stop };
  TClaim ClaimIfIdle(int64_t Own, int64_t J);

  TParallelSettings FSettings;
  int64_t FSegment = 0;       // as set, or the shortest that the finder allows
  int64_t FFirstSegment = 0;  // ends where a segment's warm-up may start
  int64_t FOverlapSize = 0;
  std::vector<std::unique_ptr<TFinder>> FFinders;  // one per thread of the pool
  std::unique_ptr<TSlot[]> FSlots;
  int64_t FSlotCount = 0;
  int FExact = 0;

  // The rings (see ReserveRings).
  std::unique_ptr<uint8_t[]> FBytes;
  int64_t FByteRing = 0;
  int64_t FMirror = 0;
  std::unique_ptr<uint32_t[]> FResults;
  int64_t FResultMask = -1;
  int64_t FAhead = 0;
  int64_t FTail = 0;

  // The finder's threads: tasks of FPool.
  std::shared_ptr<TWorkerPool> FPool;
  std::unique_ptr<TWorkerPool::TUse> FUse;
  int FPosted = 0;                   // tasks given to the pool and not ended or taken back (under FMutex)
  bool FEveryTaskHasThread = false;  // when posted (under FMutex)
  std::atomic<int> FNextFinder{0};   // the finder of the next task to start
  std::mutex FMutex;
  std::condition_variable FWake;
  std::condition_variable FEnded;  // a task has ended
  std::atomic<bool> FQuit{false};
  std::atomic<int64_t> FPublished{0};  // jobs published
  int64_t FNextJob = 0;                // the next job for a thread (under FMutex)
  int FIdle = 0;                       // threads waiting for a job (under FMutex)
  std::atomic<uint32_t> FChanges{0};   // counts results, verdicts and ends of jobs
  std::exception_ptr FError;           // under FMutex
};

template <class TFinder>
TParallelRunner<TFinder>::TParallelRunner(const TParallelSettings& Settings) : FSettings(Settings) {
  FSettings.Threads = std::max(1, FSettings.Threads);
  FSettings.WarmUp = std::max<int64_t>(1, FSettings.WarmUp);
  FSegment = std::max(FSettings.Segment, TFinder::MinSegment);
  FFirstSegment = std::max(FSegment / FirstSegmentShare, FSettings.WarmUp + 2 * TFinder::MinSegment);
  FOverlapSize = std::min(FSegment, CheckpointOffsets[Checkpoints - 1] + MeetWithin + 1);
  for (int I = 0; I < FSettings.Threads; ++I) FFinders.push_back(std::make_unique<TFinder>());
}

template <class TFinder>
void TParallelRunner<TFinder>::ReserveRings(int64_t Ahead, int64_t Tail) {
  if (FResults) return;
  FAhead = Ahead;
  FTail = Tail;
  // Results for every thread's segment and two more (the one being decided and
  // the next), so that the threads go on while the decisions catch up; no more,
  // since every result held costs four bytes.
  const int64_t ResultRing =
      static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>((FSettings.Threads + 2) * FSegment)));
  FSlotCount = std::max<int64_t>(3, ResultRing / FSegment - 2);
  // The bytes of every segment in the ring, the warm-up before the oldest and
  // what the newest reads beyond the next.
  const int64_t Span =
      (FSlotCount + 2) * FSegment + FFirstSegment + FSettings.WarmUp + 4 * TFinder::MinSegment + 2 * Ahead + Tail;
  FByteRing = static_cast<int64_t>(std::bit_ceil(static_cast<uint64_t>(Span)));
  FMirror = Ahead;
  FSlots = std::make_unique<TSlot[]>(static_cast<size_t>(FSlotCount));
  for (int64_t I = 0; I < FSlotCount; ++I) {
    TSlot& S = FSlots[static_cast<size_t>(I)];
    S.Overlap = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(FOverlapSize));
    for (auto& Snap : S.Snaps) Snap = std::make_unique_for_overwrite<typename TFinder::TSnapshot>();
  }
  FBytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(FByteRing + FMirror));
  FResults = std::make_unique_for_overwrite<uint32_t[]>(static_cast<size_t>(ResultRing));
  FResultMask = ResultRing - 1;
}

template <class TFinder>
bool TParallelRunner<TFinder>::StartThreads(std::shared_ptr<TWorkerPool> Pool) {
  FQuit.store(false);
  FPublished.store(0);
  FNextJob = 0;
  FIdle = 0;
  FError = nullptr;
  FPool = std::move(Pool);
  FUse = std::make_unique<TWorkerPool::TUse>(*FPool);
  FNextFinder.store(0);
  const int Count = static_cast<int>(FFinders.size());
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FPosted = Count;
  }
  // The calling thread waits for the finder's results: its tasks go first.
  // Each task takes the next finder.
  bool Waits = false;
  const bool Posted = FPool->PostCopies(
      this, [this] { Worker(FNextFinder.fetch_add(1)); }, Count, true, &Waits);
  std::lock_guard<std::mutex> Lock(FMutex);
  FEveryTaskHasThread = !Waits;
  if (Posted) return true;
  FPosted = 0;
  FUse.reset();
  return false;
}

template <class TFinder>
void TParallelRunner<TFinder>::StopThreads() {
  if (!FUse) return;
  {
    std::lock_guard<std::mutex> Lock(FMutex);
    FQuit.store(true);
  }
  FWake.notify_all();
  NotifyAll();
  const int Withdrawn = FPool->Withdraw(this);
  {
    std::unique_lock<std::mutex> Lock(FMutex);
    FPosted -= Withdrawn;
    FEnded.wait(Lock, [this] { return FPosted == 0; });
  }
  FUse.reset();
}

template <class TFinder>
void TParallelRunner<TFinder>::Worker(int F) {
  // Ends the task: the runner may be gone once the lock is given up.
  auto End = [this] {
    std::lock_guard<std::mutex> Lock(FMutex);
    --FPosted;
    FEnded.notify_all();
  };
  for (;;) {
    int64_t J;
    {
      std::unique_lock<std::mutex> Lock(FMutex);
      ++FIdle;
      FWake.wait(Lock, [this] { return FQuit.load() || FNextJob < FPublished.load(); });
      --FIdle;
      if (FQuit.load()) {
        Lock.unlock();
        return End();
      }
      J = FNextJob++;
      SlotOf(J).Finder = F;
    }
    Notify(SlotOf(J));
    try {
      RunJob(J, F);
    } catch (...) {
      {
        std::lock_guard<std::mutex> Lock(FMutex);
        if (!FError) FError = std::current_exception();
        FQuit.store(true);
      }
      FWake.notify_all();
      NotifyAll();
    }
    Changed();
  }
}

template <class TFinder>
typename TParallelRunner<TFinder>::TClaim TParallelRunner<TFinder>::ClaimIfIdle(int64_t Own, int64_t J) {
  TClaim Claim = TClaim::Stop;
  // Asleep until the job is published and then taken up by a thread, or there
  // is no idle thread to take it up (an idle thread is about to start it: it
  // is left to it).
  WaitFor(Own, SlotOf(J), [this, J, &Claim] {
    std::lock_guard<std::mutex> Lock(FMutex);
    if (J >= FPublished.load()) return false;
    if (FNextJob != J) {
      Claim = TClaim::Taken;
      return true;
    }
    const bool OthersMayTake = FSettings.JoinEverySegment && FEveryTaskHasThread && FPosted > 1;
    if (FIdle > 0 || OthersMayTake) return false;
    FNextJob = J + 1;
    Claim = TClaim::Mine;
    return true;
  });
  return Claim;
}

template <class TFinder>
void TParallelRunner<TFinder>::RunJob(int64_t J, int F) {
  TSlot& S = SlotOf(J);
  TFinder& Finder = *FFinders[static_cast<size_t>(F)];
  const TSourceBytes In = S.In;
  const bool Last = S.Last;
  // Tells a comparing thread that no more snapshots or results come.
  auto GiveUp = [this, &S, J] {
    S.Stopped.store(true, std::memory_order_release);
    EndJob(J);
  };

  if (J == 0) {
    Finder.StartAt(In, 0, 0);
    Out(0) = Finder.Result();
  } else {
    Finder.StartAt(In, S.WarmStart, S.Begin);
  }
  int M = J == 0 ? Checkpoints : 0;
  while (Finder.D < S.End - 1) {
    if ((Finder.D & (StopCheckEvery - 1)) == 0) {
      if (Stopping(J)) return GiveUp();
      S.Progress.store(Finder.D + 1, std::memory_order_release);
      Notify(S);
    }
    Finder.Step(In);
    if (Finder.D < S.Begin) continue;
    Out(Finder.D) = Finder.Result();
    if (M < Checkpoints && Finder.D == S.Begin + CheckpointOffsets[M] && CheckpointOffsets[M] < FOverlapSize) {
      Finder.SaveTo(*S.Snaps[M]);
      ++M;
      S.SnapsReady.store(M, std::memory_order_release);
      Notify(S);
    }
  }
  // From here on the slot may go to a later job once the segment is taken.
  S.Progress.store(S.End, std::memory_order_release);
  Notify(S);
  Changed();
  if (!Last) Chain(J, J + 1, F, In);
  EndJob(J);
}

// Steps the finder up to the data index Last, writing the results; false when
// the job Own is to stop.
template <class TFinder>
bool TParallelRunner<TFinder>::StepTo(int64_t Own, TFinder& Finder, const TSourceBytes& In, int64_t Last) {
  while (Finder.D < Last) {
    if ((Finder.D & (StopCheckEvery - 1)) == 0 && Stopping(Own)) return false;
    Finder.Step(In);
    Out(Finder.D) = Finder.Result();
  }
  return true;
}

// The thread of job Own, its finder at the end of the segment before job J,
// compares with J's snapshots; after a takeover it goes on with the segment
// after. In holds the bytes it reads.
template <class TFinder>
typename TParallelRunner<TFinder>::TChainEnd TParallelRunner<TFinder>::Chain(int64_t Own, int64_t J, int F,
                                                                             TSourceBytes In) {
  TFinder& Finder = *FFinders[static_cast<size_t>(F)];
  for (;; ++J) {
    const TClaim Claim = ClaimIfIdle(Own, J);
    if (Claim == TClaim::Stop) return TChainEnd::Abandoned;
    TSlot& S = SlotOf(J);
    TVerdict Kind = TVerdict::CarriedOn;
    if (Claim == TClaim::Mine) {
      S.Stopped.store(true, std::memory_order_relaxed);
      EndJob(J);
    } else {
      // A verdict already there, or a stop already asked for, came from a thread
      // that was not exact: the segment's own results may be cut short.
      const TVerdict Before = KindOf(S.Verdict.load(std::memory_order_acquire));
      const bool Forced = Before == TVerdict::TakenOver || Before == TVerdict::CarriedOn ||
                          S.StopJob.load(std::memory_order_acquire) == J;
      if (!Forced) {
        if (Compare(Own, S, Finder, In) == TVerdict::HandedOver) {
          S.Verdict.store(VerdictOf(TVerdict::HandedOver, Own), std::memory_order_release);
          Changed();
          return TChainEnd::Done;
        }
        if (Stopping(Own)) return TChainEnd::Abandoned;
      }
      Kind = TVerdict::TakenOver;
      StopJob(J);
      if (!WaitFor(Own, S, [this, J] { return JobEnded(J); })) return TChainEnd::Abandoned;
      for (int64_t D = S.Begin; D <= Finder.D; ++D) Out(D) = S.Overlap[static_cast<size_t>(D - S.Begin)];
    }
    if (!StepTo(Own, Finder, In, S.End - 1)) return TChainEnd::Abandoned;
    const bool Last = S.Last;
    In = S.In;  // the slot may be given to another job once the verdict is out
    if (Last) S.TakerFinder = F;
    S.Verdict.store(VerdictOf(Kind, Own), std::memory_order_release);
    Changed();
    if (Last) return TChainEnd::Done;
  }
}

// Compares the finder with the snapshots of S as it runs into S's segment:
// HandedOver (with S's Handover set) when one agrees and the chains meet; Open
// otherwise.
template <class TFinder>
TVerdict TParallelRunner<TFinder>::Compare(int64_t Own, TSlot& S, TFinder& Finder, const TSourceBytes& In) {
  for (int M = 0; M < Checkpoints; ++M) {
    const int64_t At = S.Begin + CheckpointOffsets[M];
    if (At >= S.End || CheckpointOffsets[M] >= FOverlapSize) break;
    while (Finder.D < At) {
      if ((Finder.D & (StopCheckEvery - 1)) == 0 && Stopping(Own)) return TVerdict::Open;
      Finder.Step(In);
      S.Overlap[static_cast<size_t>(Finder.D - S.Begin)] = Finder.Result();
    }
    if (!WaitFor(Own, S, [&S, M] {
          return S.Stopped.load(std::memory_order_acquire) || S.SnapsReady.load(std::memory_order_acquire) > M;
        })) {
      return TVerdict::Open;
    }
    if (S.Stopped.load(std::memory_order_acquire)) break;  // the thread is gone
    if (Finder.SameAs(*S.Snaps[M])) {
      if (!Meet(Own, S, Finder, In)) break;
      return TVerdict::HandedOver;
    }
  }
  return TVerdict::Open;
}

// With the two finders the same at the finder's position, runs it on until
// both have a result at the same position: from there on the segment's thread
// gives the results. False when that does not happen soon (or the segment ends).
template <class TFinder>
bool TParallelRunner<TFinder>::Meet(int64_t Own, TSlot& S, TFinder& Finder, const TSourceBytes& In) {
  const int64_t Limit = std::min(S.End, Finder.D + MeetWithin);
  while (Finder.D + 1 < Limit && Finder.D + 1 - S.Begin < FOverlapSize) {
    Finder.Step(In);
    const uint32_t Mine = Finder.Result();
    S.Overlap[static_cast<size_t>(Finder.D - S.Begin)] = Mine;
    if (Mine == NoResult) continue;
    const int64_t D = Finder.D;
    if (!WaitFor(Own, S, [&S, D] {
          return S.Stopped.load(std::memory_order_acquire) || S.Progress.load(std::memory_order_acquire) > D;
        })) {
      return false;
    }
    if (S.Progress.load(std::memory_order_acquire) <= D) return false;  // stopped
    if (Out(D) != NoResult) {
      S.Handover = D;
      return true;
    }
  }
  return false;
}

// The source read into memory for a parallel finder (T, with Tail and Ahead),
// and the results as the segments are done. The encoder takes its decisions
// from the results while the threads go on with later segments.
template <class T>
class TRounds {
public:
  TRounds(TZarnelThreadSafety& State, T& Finder) : S(State), P(Finder) {
    In.Data = P.FBytes.get();
    In.Mask = P.FByteRing - 1;
  }
  // The threads are stopped, also when a decision raised.
  ~TRounds() { P.StopThreads(); }
  TRounds(const TRounds&) = delete;
  TRounds& operator=(const TRounds&) = delete;

  // Reads the first bytes and gives the threads their first segments; false for
  // an empty source.
  bool Start() {
    ReadUpTo(1);
    if (In.Avail == 0) return false;
    Publish();
    return true;
  }

  // Makes the results of the segments done by now available (up to
  // ResultEnd), waiting for one when there is none new, after giving up the
  // results before Keep and the bytes before Keep - 1 that no finder needs.
  // True once the last segment's are there: Length is then the source's
  // length, the results end Tail positions before it, and the exact finder
  // stands at ResultEnd - 1.
  //
  // The encoder calls it with Keep at its next decision, which it takes only
  // while a longest match from there stays inside the results it has: a
  // decision may use the results of every position it covers, so it must not
  // start within a longest match of ResultEnd before the last segment. Keep is
  // thus never behind the kept results nor past ResultEnd.
  bool Next(int64_t Keep) {
    assert(Keep >= ResultBase && Keep <= ResultEnd);
    ResultBase = Keep;
    const int64_t Before = ResultEnd;
    for (;;) {
      const uint32_t Seen = P.FChanges.load(std::memory_order_acquire);
      Publish();
      while (Taken < Published && TakeIfDone()) {
      }
      if (ResultEnd > Before || Final) break;
      {
        std::lock_guard<std::mutex> Lock(P.FMutex);
        if (P.FError) std::rethrow_exception(P.FError);
      }
      P.FChanges.wait(Seen, std::memory_order_acquire);
    }
    if (Final) Length = In.Avail;
    return Final;
  }

  uint32_t ResultAt(int64_t D) const { return P.FResults[static_cast<size_t>(D & P.FResultMask)]; }

  TSourceBytes In;
  int64_t ResultEnd = 0;       // results are there for the positions before this
  int64_t Length = INT64_MAX;  // of the source, once the last segment is taken

private:
  using TSlot = typename T::TSlot;
  using TF = typename T::TFinderType;

  // Takes the results of the next segment when they are all there; false when
  // they are not.
  bool TakeIfDone() {
    TSlot& Slot = P.SlotOf(Taken);
    // The first segment's thread is exact from the start.
    uint64_t Verdict = VerdictOf(TVerdict::HandedOver, 0);
    if (Taken > 0) {
      Verdict = Slot.Verdict.load(std::memory_order_acquire);
      if (KindOf(Verdict) == TVerdict::Open || JudgeOf(Verdict) != ExpectedJudge) return false;
    }
    const TVerdict Kind = KindOf(Verdict);
    if (Kind == TVerdict::HandedOver) {
      if (Slot.Progress.load(std::memory_order_acquire) < Slot.End) return false;
      for (int64_t D = Slot.Begin; D < Slot.Handover; ++D) {
        P.Out(D) = Slot.Overlap[static_cast<size_t>(D - Slot.Begin)];
      }
      if (Taken > 0) ++P.FHandovers;
      ExpectedJudge = Taken;
      if (Slot.Last) P.FExact = Slot.Finder;
    } else {
      ++(Kind == TVerdict::TakenOver ? P.FTakeovers : P.FCarriedOn);
      if (Slot.Last) P.FExact = Slot.TakerFinder;
    }
    ResultEnd = Slot.End;
    Final = Slot.Last;
    ++Taken;
    return true;
  }

  // Gives the threads the next segments for which the rings have room.
  void Publish() {
    while (!LastPublished) {
      const int64_t J = Published;
      if (J - P.FSlotCount >= Taken) return;  // its slot's segment is not yet taken
      const int64_t Begin = NextBegin;
      const int64_t Planned = J == 0 ? P.FFirstSegment : P.FSegment;
      const int64_t Longest = Planned + TF::MinSegment + P.FTail;
      if (Begin + Longest - ResultBase > P.FResultMask + 1) return;
      const int64_t Oldest = Taken < Published ? P.SlotOf(Taken).Begin : NextBegin;
      const int64_t KeepFrom =
          std::max<int64_t>(0, std::min(ResultBase - 1, TF::EarliestByte(TF::WarmStart(Oldest, P.FSettings.WarmUp))));
      const int64_t Reach = Begin + Planned + P.FSegment + 2 * TF::MinSegment + P.FAhead + P.FTail;
      if (Reach - KeepFrom > P.FByteRing) return;
      ReadUpTo(Reach);

      TSlot& Slot = P.SlotOf(J);
      Slot.Begin = Begin;
      Slot.Last = In.Ended && In.Avail - P.FTail - Begin <= Planned + TF::MinSegment;
      Slot.End = Slot.Last ? std::max(Begin + (J == 0 ? 1 : 0), In.Avail - P.FTail) : Begin + Planned;
      Slot.WarmStart = J == 0 ? 0 : TF::WarmStart(Begin, P.FSettings.WarmUp);
      Slot.In = In;
      Slot.Finder = -1;
      Slot.TakerFinder = -1;
      Slot.Handover = -1;
      Slot.SnapsReady.store(0, std::memory_order_relaxed);
      Slot.Progress.store(0, std::memory_order_relaxed);
      Slot.StopJob.store(-1, std::memory_order_relaxed);
      Slot.Stopped.store(false, std::memory_order_relaxed);
      Slot.EndedJob.store(-1, std::memory_order_relaxed);
      Slot.Verdict.store(0, std::memory_order_relaxed);
      {
        std::lock_guard<std::mutex> Lock(P.FMutex);
        P.FPublished.store(J + 1);
      }
      P.FWake.notify_one();
      P.Notify(Slot);
      ++Published;
      NextBegin = Slot.End;
      LastPublished = Slot.Last;
    }
  }

  void ReadUpTo(int64_t Want) {
    uint8_t* const Bytes = P.FBytes.get();
    while (!In.Ended && In.Avail < Want) {
      const int64_t Offset = In.Avail & In.Mask;
      const auto Count = static_cast<int32_t>(std::min<int64_t>(ReadChunk, P.FByteRing - Offset));
      const int32_t Got = S.ReadBytes(Bytes + Offset, Count);
      if (Offset < P.FMirror) {
        std::memcpy(Bytes + P.FByteRing + Offset, Bytes + Offset,
                    static_cast<size_t>(std::min<int64_t>(Got, P.FMirror - Offset)));
      }
      In.Avail += Got;
      if (Got < Count) In.Ended = true;
    }
  }

  static constexpr int64_t ReadChunk = 8192;

  TZarnelThreadSafety& S;
  T& P;
  int64_t ResultBase = 0;
  int64_t Published = 0;  // jobs given to the threads
  int64_t NextBegin = 0;  // where the next job's segment begins
  bool LastPublished = false;
  int64_t Taken = 0;          // segments whose results are taken
  int64_t ExpectedJudge = 0;  // the job whose comparison with the next segment counts
  bool Final = false;
};

// The parallel finder (of class T, derived from TParallelRunner, with
// Reserve, and optionally its own DefaultSegment and DefaultWarmUp) for the
// entry the state is about to pack, kept in Slot for later entries, its
// threads started; null when one thread will do: a single processor, a source
// smaller than two segments, or no memory or thread for it.
template <class T>
T* ParallelFinderFor(TZarnelThreadSafety& S, std::shared_ptr<T>& Slot) {
  TParallelSettings Settings;
  Settings.Threads = S.FFinderThreads > 0 ? S.FFinderThreads : static_cast<int>(std::clamp(UsableProcessors(), 1u, 8u));
  if constexpr (requires { T::DefaultSegment + T::DefaultWarmUp; }) {
    Settings.Segment = T::DefaultSegment;
    Settings.WarmUp = T::DefaultWarmUp;
  }
  if (S.FFinderSegment > 0) Settings.Segment = S.FFinderSegment;
  if (S.FFinderWarmUp > 0) Settings.WarmUp = S.FFinderWarmUp;
  Settings.JoinEverySegment = S.FFinderJoinEverySegment;
  if (Settings.Threads <= 1 || S.FInLeft < 2 * Settings.Segment) return nullptr;
  if (Slot &&
      (Slot->Settings().Threads != Settings.Threads || Slot->Settings().Segment != Settings.Segment ||
       Slot->Settings().WarmUp != Settings.WarmUp || Slot->Settings().JoinEverySegment != Settings.JoinEverySegment)) {
    Slot.reset();
  }
  try {
    if (!Slot) Slot = std::make_shared<T>(Settings);
    Slot->Reserve();
  } catch (const std::bad_alloc&) {
    Slot.reset();
    return nullptr;
  }
  if (!Slot->StartThreads(PoolFor(S.FPool, Settings.Threads))) return nullptr;
  return Slot.get();
}

}  // namespace zarnel
