// A match finder run on several threads at once, with the same results as one
// finder going through the source from the start.
//
// A finder's state after a position depends on the last window of the source
// and on details of its own history (how its structures happened to be built),
// which in practice it forgets after some ten thousand positions. So the source
// is cut into segments; the first continues the exact finder, every other one
// starts empty some way before its segment ("warm-up"). Whoever is exact at the
// end of a segment runs on into the next one and compares its whole state with
// the snapshots the next segment's thread took at fixed checkpoints. At the
// first checkpoint where they are the same, that thread is exact from there on;
// its results count from the first position where both find a match (where
// their chains of decisions meet, which a finder that finds every match meets
// at once). When no checkpoint is the same, or the chains do not meet soon, the
// exact thread stops the other and does the segment itself. Either way every
// result is the one the single finder would have given.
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
#include <cassert>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "codec/CodecState.h"

namespace zarnel {

// The source bytes held in memory: data index D is at Data[D - Base]; the bytes
// up to Avail are there; Ended when Avail is the end of the source.
struct TSourceBytes {
  const uint8_t* Data = nullptr;
  int64_t Base = 0;
  int64_t Avail = 0;
  bool Ended = false;
  const uint8_t* At(int64_t D) const { return Data + (D - Base); }
};

// A position where the finder found nothing because nothing was asked there.
constexpr uint32_t NoResult = 0xFFFFFFFF;

struct TParallelSettings {
  int Threads = 1;
  int64_t Segment = 1 << 20;  // positions per segment
  int64_t WarmUp = 1 << 16;   // positions a segment's thread runs before its segment
};

// What the exact finder decided about a segment's thread.
enum class TVerdict : int {
  Open,        // not yet decided
  HandedOver,  // exact from its Handover on: its results count from there
  TakenOver,   // no checkpoint agreed: the exact finder does the segment itself
};

// Added to a segment's SnapsReady when its thread stops: larger than any count of
// snapshots, so that a verifier waiting for the next snapshot wakes up and sees
// Stopped.
constexpr int StoppedWakeUp = 0x10000;

template <class TFinder>
class TParallelRunner {
public:
  // Allocates the finders and snapshots; may raise std::bad_alloc.
  explicit TParallelRunner(const TParallelSettings& Settings);

  const TParallelSettings& Settings() const { return FSettings; }
  // Positions per round: a segment for each thread.
  int64_t RoundSize() const { return FSettings.Segment * FSettings.Threads; }

  // The finder that is exact.
  TFinder& Exact() { return *FFinders[static_cast<size_t>(FExact)]; }

  // Computes the results of the positions from the exact finder's next one up to
  // End (excluding End) into Out[0 ...], and leaves the exact finder at End - 1.
  // In must hold the bytes from NeedsFrom(the exact finder's next position) on
  // and those the finders read beyond End.
  void Run(const TSourceBytes& In, int64_t End, uint32_t* Out);

  // The first data index that a round starting at Start may read.
  int64_t NeedsFrom(int64_t Start) const { return TFinder::EarliestByte(TFinder::WarmStart(Start, FSettings.WarmUp)); }

  // How often a segment's thread was found exact at a checkpoint, and how often
  // the exact thread had to do a segment itself.
  int64_t FHandovers = 0;
  int64_t FTakeovers = 0;

private:
  // Where a segment's thread takes its snapshots, counted from the segment's
  // first position: often at first, then further apart, since a warm-up that
  // has not caught up after a while tends to need much longer.
  static constexpr int64_t CheckpointOffsets[] = {0, 16384, 49152, 114688, 245760, 507904};
  static constexpr int Checkpoints = static_cast<int>(std::size(CheckpointOffsets));
  // How far past an agreeing checkpoint the two chains of decisions may run
  // before they meet.
  static constexpr int64_t MeetWithin = 65536;

  struct TSegment;
  void RunSegment(int T);
  void Verify(int F, int T);
  bool Meet(TFinder& Finder, TSegment& Seg);
  void Emit(int F, int T);

  TParallelSettings FSettings;
  std::vector<std::unique_ptr<TFinder>> FFinders;
  std::vector<std::unique_ptr<typename TFinder::TSnapshot>> FSnapshots;  // per segment, Checkpoints each
  std::unique_ptr<TSegment[]> FSegments;
  int FExact = 0;

  // The round being run.
  const TSourceBytes* FIn = nullptr;
  uint32_t* FOut = nullptr;
  int64_t FFirst = 0;  // data index of Out[0]
  int FSegmentCount = 0;
  int FFinal = 0;  // the finder that is exact at the end of the round
};

template <class TFinder>
struct TParallelRunner<TFinder>::TSegment {
  int64_t Begin = 0;
  int64_t End = 0;
  int64_t WarmStart = 0;
  int Finder = 0;
  std::atomic<int> SnapsReady{0};
  std::atomic<TVerdict> Verdict{TVerdict::Open};
  std::atomic<bool> StopRequest{false};
  std::atomic<bool> Stopped{false};
  std::atomic<int64_t> Progress{0};  // the segment's thread has written its results before this
  int64_t Handover = -1;             // the first result that the segment's thread gives
  std::vector<uint32_t> Overlap;     // results of the exact finder from Begin to Handover
};

template <class TFinder>
TParallelRunner<TFinder>::TParallelRunner(const TParallelSettings& Settings) : FSettings(Settings) {
  FSettings.Threads = std::max(1, FSettings.Threads);
  for (int I = 0; I < FSettings.Threads; ++I) FFinders.push_back(std::make_unique<TFinder>());
  for (int I = 0; I < FSettings.Threads * Checkpoints; ++I) {
    FSnapshots.push_back(std::make_unique<typename TFinder::TSnapshot>());
  }
  FSegments = std::make_unique<TSegment[]>(static_cast<size_t>(FSettings.Threads));
  const auto OverlapSize =
      static_cast<size_t>(std::min(FSettings.Segment, CheckpointOffsets[Checkpoints - 1] + MeetWithin + 1));
  for (int I = 0; I < FSettings.Threads; ++I) FSegments[static_cast<size_t>(I)].Overlap.resize(OverlapSize);
}

template <class TFinder>
void TParallelRunner<TFinder>::Emit(int F, int T) {
  TFinder& Finder = *FFinders[static_cast<size_t>(F)];
  const TSegment& Seg = FSegments[static_cast<size_t>(T)];
  const TSourceBytes& In = *FIn;
  while (Finder.D < Seg.End - 1) {
    Finder.Step(In);
    FOut[Finder.D - FFirst] = Finder.Result();
  }
  if (T + 1 < FSegmentCount) {
    Verify(F, T + 1);
  } else {
    FFinal = F;
  }
}

template <class TFinder>
void TParallelRunner<TFinder>::Verify(int F, int T) {
  TFinder& Finder = *FFinders[static_cast<size_t>(F)];
  TSegment& Seg = FSegments[static_cast<size_t>(T)];
  const TSourceBytes& In = *FIn;
  for (int M = 0; M < Checkpoints; ++M) {
    const int64_t At = Seg.Begin + CheckpointOffsets[M];
    if (At >= Seg.End || CheckpointOffsets[M] >= static_cast<int64_t>(Seg.Overlap.size())) break;
    while (Finder.D < At) {
      Finder.Step(In);
      Seg.Overlap[static_cast<size_t>(Finder.D - Seg.Begin)] = Finder.Result();
    }
    int Ready = Seg.SnapsReady.load(std::memory_order_acquire);
    while (Ready <= M && !Seg.Stopped.load(std::memory_order_acquire)) {
      Seg.SnapsReady.wait(Ready, std::memory_order_acquire);
      Ready = Seg.SnapsReady.load(std::memory_order_acquire);
    }
    if (Seg.Stopped.load(std::memory_order_acquire)) break;  // the thread is gone
    if (Finder.SameAs(*FSnapshots[static_cast<size_t>(T * Checkpoints + M)])) {
      if (!Meet(Finder, Seg)) break;
      Seg.Verdict.store(TVerdict::HandedOver, std::memory_order_release);
      Seg.Verdict.notify_all();
      return;
    }
  }

  // No checkpoint agreed: stop the segment's thread and do the segment here.
  Seg.Verdict.store(TVerdict::TakenOver, std::memory_order_release);
  Seg.StopRequest.store(true, std::memory_order_release);
  Seg.Verdict.notify_all();
  while (!Seg.Stopped.load(std::memory_order_acquire)) {
    Seg.SnapsReady.wait(Seg.SnapsReady.load(std::memory_order_acquire), std::memory_order_acquire);
  }
  for (int64_t D = Seg.Begin; D <= Finder.D; ++D) FOut[D - FFirst] = Seg.Overlap[static_cast<size_t>(D - Seg.Begin)];
  Seg.Handover = -1;
  Emit(F, T);
}

// With the two finders the same at the exact finder's position, runs it on until
// both have a result at the same position: from there on the segment's thread
// gives the results. False when that does not happen soon (or the segment ends).
template <class TFinder>
bool TParallelRunner<TFinder>::Meet(TFinder& Finder, TSegment& Seg) {
  const TSourceBytes& In = *FIn;
  const int64_t Limit = std::min(Seg.End, Finder.D + MeetWithin);
  while (Finder.D + 1 < Limit && Finder.D + 1 - Seg.Begin < static_cast<int64_t>(Seg.Overlap.size())) {
    Finder.Step(In);
    const uint32_t Mine = Finder.Result();
    Seg.Overlap[static_cast<size_t>(Finder.D - Seg.Begin)] = Mine;
    if (Mine == NoResult) continue;
    while (Seg.Progress.load(std::memory_order_acquire) <= Finder.D) {
      if (Seg.Stopped.load(std::memory_order_acquire)) return false;
      std::this_thread::yield();
    }
    if (FOut[Finder.D - FFirst] != NoResult) {
      Seg.Handover = Finder.D;
      return true;
    }
  }
  return false;
}

template <class TFinder>
void TParallelRunner<TFinder>::RunSegment(int T) {
  TSegment& Seg = FSegments[static_cast<size_t>(T)];
  TFinder& Finder = *FFinders[static_cast<size_t>(Seg.Finder)];
  const TSourceBytes& In = *FIn;
  // Tells the verifier that this thread is done; SnapsReady carries the wake-up.
  auto Stop = [&Seg] {
    Seg.Stopped.store(true, std::memory_order_release);
    Seg.SnapsReady.fetch_add(StoppedWakeUp, std::memory_order_release);
    Seg.SnapsReady.notify_all();
  };

  Finder.StartAt(In, Seg.WarmStart, Seg.Begin);
  int M = 0;
  while (Finder.D < Seg.End - 1) {
    if ((Finder.D & 1023) == 0) {
      if (Seg.StopRequest.load(std::memory_order_relaxed)) return Stop();
      Seg.Progress.store(Finder.D + 1, std::memory_order_release);
    }
    Finder.Step(In);
    if (Finder.D < Seg.Begin) continue;
    FOut[Finder.D - FFirst] = Finder.Result();
    if (M < Checkpoints && Finder.D == Seg.Begin + CheckpointOffsets[M] &&
        CheckpointOffsets[M] < static_cast<int64_t>(Seg.Overlap.size())) {
      Finder.SaveTo(*FSnapshots[static_cast<size_t>(T * Checkpoints + M)]);
      ++M;
      Seg.SnapsReady.store(M, std::memory_order_release);
      Seg.SnapsReady.notify_all();
    }
  }
  Seg.Progress.store(Seg.End, std::memory_order_release);
  TVerdict Verdict = Seg.Verdict.load(std::memory_order_acquire);
  while (Verdict == TVerdict::Open) {
    Seg.Verdict.wait(TVerdict::Open, std::memory_order_acquire);
    Verdict = Seg.Verdict.load(std::memory_order_acquire);
  }
  if (Verdict == TVerdict::TakenOver) return Stop();
  if (T + 1 < FSegmentCount) {
    Verify(Seg.Finder, T + 1);
  } else {
    FFinal = Seg.Finder;
  }
}

template <class TFinder>
void TParallelRunner<TFinder>::Run(const TSourceBytes& In, int64_t End, uint32_t* Out) {
  const int64_t Start = Exact().D + 1;
  if (End <= Start) return;
  FIn = &In;
  FOut = Out;
  FFirst = Start;

  // Segments of equal length; each after the first warms up from a point whose
  // bytes are in memory.
  int K = FSettings.Threads;
  for (; K > 1; --K) {
    const int64_t Length = (End - Start) / K;
    const int64_t Warm = TFinder::WarmStart(Start + Length, FSettings.WarmUp);
    if (Length >= TFinder::MinSegment && Warm > 0 && TFinder::EarliestByte(Warm) >= In.Base) break;
  }
  FSegmentCount = K;
  int Next = 0;
  for (int T = 0; T < K; ++T) {
    TSegment& Seg = FSegments[static_cast<size_t>(T)];
    Seg.Begin = Start + (End - Start) * T / K;
    Seg.End = Start + (End - Start) * (T + 1) / K;
    Seg.WarmStart = TFinder::WarmStart(Seg.Begin, FSettings.WarmUp);
    if (T == 0) {
      Seg.Finder = FExact;
    } else {
      if (Next == FExact) ++Next;
      Seg.Finder = Next++;
    }
    Seg.SnapsReady.store(0);
    Seg.Verdict.store(TVerdict::Open);
    Seg.StopRequest.store(false);
    Seg.Stopped.store(false);
    Seg.Progress.store(0);
    Seg.Handover = -1;
  }

  // Room for every thread first, so that no started thread is left joinable
  // when the vector cannot grow.
  std::vector<std::thread> Threads;
  Threads.reserve(static_cast<size_t>(K));
  for (int T = 1; T < K; ++T) {
    try {
      Threads.emplace_back([this, T] { RunSegment(T); });
    } catch (const std::exception&) {
      // No thread (std::system_error, or std::bad_alloc for its state): the exact
      // finder will do this segment itself.
      TSegment& Seg = FSegments[static_cast<size_t>(T)];
      Seg.Stopped.store(true);
      Seg.SnapsReady.store(StoppedWakeUp);
    }
  }
  Emit(FExact, 0);
  for (std::thread& Thread : Threads) Thread.join();

  for (int T = 1; T < K; ++T) {
    const TSegment& Seg = FSegments[static_cast<size_t>(T)];
    if (Seg.Verdict.load() == TVerdict::HandedOver) {
      ++FHandovers;
    } else {
      ++FTakeovers;
    }
    for (int64_t D = Seg.Begin; D < Seg.Handover; ++D) Out[D - Start] = Seg.Overlap[static_cast<size_t>(D - Seg.Begin)];
  }
  FExact = FFinal;
}

// The parallel finder (of class T, derived from TParallelRunner, with
// Reserve, and optionally its own DefaultSegment and DefaultWarmUp) for the
// entry the state is about to pack, kept in Slot for later entries; null when one thread will do: a single processor, a source smaller
// than two segments, or no memory for it.
template <class T>
T* ParallelFinderFor(TZarnelThreadSafety& S, std::shared_ptr<T>& Slot) {
  TParallelSettings Settings;
  Settings.Threads = S.FFinderThreads > 0
                         ? S.FFinderThreads
                         : static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  if constexpr (requires { T::DefaultSegment + T::DefaultWarmUp; }) {
    Settings.Segment = T::DefaultSegment;
    Settings.WarmUp = T::DefaultWarmUp;
  }
  if (S.FFinderSegment > 0) Settings.Segment = S.FFinderSegment;
  if (S.FFinderWarmUp > 0) Settings.WarmUp = S.FFinderWarmUp;
  if (Settings.Threads <= 1 || S.FInLeft < 2 * Settings.Segment) return nullptr;
  if (Slot && (Slot->Settings().Threads != Settings.Threads || Slot->Settings().Segment != Settings.Segment ||
               Slot->Settings().WarmUp != Settings.WarmUp)) {
    Slot.reset();
  }
  try {
    if (!Slot) Slot = std::make_shared<T>(Settings);
    Slot->Reserve();
  } catch (const std::bad_alloc&) {
    Slot.reset();
    return nullptr;
  }
  return Slot.get();
}

// The source read into memory round by round for a parallel finder (T, with
// FBytes, FResults, Tail and Ahead), and the results of each round. While an
// encoder takes its decisions from one round, the next round runs in the
// background: FBytes and FResults hold two rounds (see RoundsHeld).
template <class T>
class TRounds {
public:
  // What the buffers must hold beyond the finders' own needs.
  static constexpr int RoundsHeld = 2;

  TRounds(TZarnelThreadSafety& State, T& Finder) : S(State), P(Finder) { In.Data = P.FBytes.data(); }
  // A round still running (when a decision raised) is waited for; what it
  // raised then is dropped.
  ~TRounds() {
    if (Flight.joinable()) Flight.join();
  }
  TRounds(const TRounds&) = delete;
  TRounds& operator=(const TRounds&) = delete;

  // Reads the first round's bytes and starts the exact finder at the first
  // position; false for an empty source.
  bool Start() {
    ReadUpTo(P.RoundSize() + T::Ahead);
    if (In.Avail == 0) return false;
    P.Exact().StartAt(In, 0, 0);
    P.FResults[0] = P.Exact().Result();
    ResultEnd = 1;
    return true;
  }

  // Makes the next round's results available (up to ResultEnd) and, unless it is
  // the last, starts the one after it, after giving up the results before Keep
  // and the bytes before Keep - 1 that no finder needs. True for the last round:
  // Length is then the source's length, the results end Tail positions before
  // it, and the exact finder stands at ResultEnd - 1.
  //
  // The encoder calls it with Keep at its next decision, which it takes only
  // while a longest match from there stays inside the results it has: a
  // decision may use the results of every position it covers, so it must not
  // start within a longest match of ResultEnd before the last round. Keep is
  // thus never behind the kept results nor past ResultEnd.
  bool Next(int64_t Keep) {
    assert(Keep >= ResultBase && Keep <= ResultEnd);
    if (!Started) {
      Started = true;
      Launch();
    }
    Wait();
    ResultEnd = FlightEnd;
    if (FlightFinal) {
      Length = FlightLength;
      return true;
    }
    std::memmove(P.FResults.data(), P.FResults.data() + (Keep - ResultBase),
                 static_cast<size_t>(ResultEnd - Keep) * sizeof(uint32_t));
    ResultBase = Keep;
    const int64_t KeepFrom = std::max(In.Base, std::min(Keep - 1, P.NeedsFrom(ResultEnd)));
    std::memmove(P.FBytes.data(), P.FBytes.data() + (KeepFrom - In.Base), static_cast<size_t>(In.Avail - KeepFrom));
    In.Base = KeepFrom;
    Launch();
    return false;
  }

  uint32_t ResultAt(int64_t D) const { return P.FResults[static_cast<size_t>(D - ResultBase)]; }

  TSourceBytes In;
  int64_t ResultEnd = 0;       // results are there for the positions before this
  int64_t Length = INT64_MAX;  // of the source, once the last round knows it

private:
  // Reads the bytes of the round after the results so far and runs it, on a
  // thread of its own when one can be had.
  void Launch() {
    const int64_t Begin = ResultEnd;
    ReadUpTo(Begin + P.RoundSize() + T::Ahead);
    FlightFinal = In.Ended && In.Avail - Begin <= P.RoundSize() + T::Tail;
    FlightLength = In.Avail;
    const int64_t End = FlightFinal ? std::max(Begin, In.Avail - T::Tail) : Begin + P.RoundSize();
    FlightEnd = End;
    if (End <= Begin) return;
    uint32_t* const Out = P.FResults.data() + (Begin - ResultBase);
    try {
      Flight = std::thread([this, End, Out] {
        try {
          P.Run(In, End, Out);
        } catch (...) {
          Error = std::current_exception();
        }
      });
    } catch (const std::exception&) {
      // No thread (std::system_error, or std::bad_alloc for its state): this
      // round runs here.
      P.Run(In, End, Out);
    }
  }

  void Wait() {
    if (Flight.joinable()) Flight.join();
    if (Error) std::rethrow_exception(std::exchange(Error, nullptr));
  }

  void ReadUpTo(int64_t Want) {
    std::vector<uint8_t>& Bytes = P.FBytes;
    while (!In.Ended && In.Avail < Want) {
      const int64_t Offset = In.Avail - In.Base;
      const auto Count = static_cast<int32_t>(std::min<int64_t>(8192, static_cast<int64_t>(Bytes.size()) - Offset));
      if (Count <= 0) throw std::logic_error("parallel match finder: round buffer too small");
      const int32_t Got = S.ReadBytes(Bytes.data() + Offset, Count);
      In.Avail += Got;
      if (Got < Count) In.Ended = true;
    }
  }

  TZarnelThreadSafety& S;
  T& P;
  int64_t ResultBase = 0;
  bool Started = false;
  std::thread Flight;
  std::exception_ptr Error;
  int64_t FlightEnd = 0;
  bool FlightFinal = false;
  int64_t FlightLength = 0;
};

}  // namespace zarnel
