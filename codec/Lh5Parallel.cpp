// The -lh5- match finder on several threads; see Lh5Parallel.h for how the
// segments are joined without changing a single result.
#include "codec/Lh5Parallel.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace zarnel::lh5 {

namespace {

// Where a segment's thread takes its snapshots, counted from the segment's
// first position: often at first, then further apart, since a warm-up that has
// not caught up after a while tends to need much longer.
constexpr int64_t CheckpointOffsets[] = {0, 16384, 49152, 114688, 245760, 507904};
constexpr int Checkpoints = static_cast<int>(std::size(CheckpointOffsets));

// The nearest position at or before D that follows a slide of the window.
int64_t SlidePointAtOrBefore(int64_t D) {
  const int64_t K = (D + 256) / WindowSize;
  return K * WindowSize - 256;
}

// Whether two tries will give the same results from here on: the same leaves
// in the trie, the same replacements of leaves, and above every leaf the same
// nodes (level, child count, recorded position with its mark) up to the same
// root. Internal node numbers and the order of the hash chains may differ: they
// never change a result. A node met again is only checked to be the same one.
bool SameTrie(const TLh5TrieNode* AN, const TLh5TrieLevel* AL, const TLh5TrieNode* BN,
              const TLh5TrieLevel* BL) {
  std::vector<int16_t> MapAB(WindowSize, -1);
  std::vector<int16_t> MapBA(WindowSize, -1);
  for (int Leaf = WindowSize; Leaf < 2 * WindowSize; ++Leaf) {
    int A = AN[Leaf].Parent;
    int B = BN[Leaf].Parent;
    if ((A == 0) != (B == 0)) return false;
    if (A == 0) {
      // Not in the trie: the same chain of replacements up to a leaf that is.
      int X = Leaf;
      for (int Steps = 0;; ++Steps) {
        if (AN[X].Next != BN[X].Next || Steps > 2 * WindowSize) return false;
        X = AN[X].Next;
        if (X < WindowSize || X >= 2 * WindowSize) return false;
        if ((AN[X].Parent == 0) != (BN[X].Parent == 0)) return false;
        if (AN[X].Parent != 0) break;
      }
      continue;
    }
    for (;;) {
      if (A >= RootBase || B >= RootBase) {
        if (A != B) return false;
        break;
      }
      if (MapAB[static_cast<size_t>(A)] >= 0 || MapBA[static_cast<size_t>(B)] >= 0) {
        if (MapAB[static_cast<size_t>(A)] != B || MapBA[static_cast<size_t>(B)] != A) return false;
        break;
      }
      if (AL[A].Level != BL[B].Level || AL[A].ChildCount != BL[B].ChildCount || AN[A].Pos != BN[B].Pos) {
        return false;
      }
      MapAB[static_cast<size_t>(A)] = static_cast<int16_t>(B);
      MapBA[static_cast<size_t>(B)] = static_cast<int16_t>(A);
      A = AN[A].Parent;
      B = BN[B].Parent;
    }
  }
  return true;
}

}  // namespace

void TWindowedFinder::StartAt(const TSourceBytes& In, int64_t J) {
  Finder.Start();
  D = J;
  Pos = J == 0 ? LookAheadStart : WindowSize;
  for (int E = 0; E < WindowEnd; ++E) {
    const int64_t At = J + (E - Pos);
    if (At >= 0 && At < In.Avail) {
      T->Window[E] = *In.At(At);
    } else {
      // Before the source: never compared. After its end: the spaces of the
      // first fill.
      T->Window[E] = At < 0 ? 0 : 0x20;
    }
  }
  BestLen = 0;
  BestPos = 0;
  Finder.Insert(Pos, BestLen, BestPos);
}

void TWindowedFinder::Slide(const TSourceBytes& In) {
  uint8_t* const W = T->Window;
  std::memmove(W, W + WindowSize, LookAheadStart);
  const int64_t From = D + (LookAheadStart - WindowSize);  // data index of entry 8,448
  const int64_t Count = std::clamp<int64_t>(In.Avail - From, 0, WindowSize);
  if (Count > 0) std::memcpy(W + LookAheadStart, In.At(From), static_cast<size_t>(Count));
  // At the end of the source the entry after the last byte holds the 0 that
  // reading gives there; the entries after it keep their old bytes.
  if (Count < WindowSize) W[LookAheadStart + Count] = 0;
  Pos = WindowSize;
}

struct TParallelFinder::TSegment {
  int64_t Begin = 0;
  int64_t End = 0;
  int64_t WarmStart = 0;
  int Finder = 0;
  std::atomic<int> SnapsReady{0};
  std::atomic<int> Verdict{0};  // 0 open, 1 handed over at Handover, 2 taken over
  std::atomic<bool> StopRequest{false};
  std::atomic<bool> Stopped{false};
  int64_t Handover = -1;
  std::vector<TMatch> Overlap;  // results of the exact finder from Begin to Handover
};

TParallelFinder::TParallelFinder(const TParallelSettings& Settings) : FSettings(Settings) {
  FSettings.Threads = std::max(1, FSettings.Threads);
  for (int I = 0; I < FSettings.Threads; ++I) FFinders.push_back(std::make_unique<TWindowedFinder>());
  for (int I = 0; I < FSettings.Threads * Checkpoints; ++I) FSnapshots.push_back(std::make_unique<TFinderSnapshot>());
  FSegments = std::make_unique<TSegment[]>(static_cast<size_t>(FSettings.Threads));
  const auto OverlapSize = static_cast<size_t>(std::min(FSettings.Segment, CheckpointOffsets[Checkpoints - 1] + 1));
  for (int I = 0; I < FSettings.Threads; ++I) FSegments[static_cast<size_t>(I)].Overlap.resize(OverlapSize);
}

TParallelFinder::~TParallelFinder() = default;

void TParallelFinder::Reserve() {
  FBytes.resize(static_cast<size_t>(FSettings.WarmUp + 4 * WindowSize + RoundSize() + Ahead));
  FResults.resize(static_cast<size_t>(RoundSize() + 2 * MaxMatch));
}

int64_t TParallelFinder::NeedsFrom(int64_t Start) const {
  return Start - FSettings.WarmUp - 3 * WindowSize;
}

void TParallelFinder::Emit(int F, int T) {
  TWindowedFinder& Finder = *FFinders[static_cast<size_t>(F)];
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

void TParallelFinder::Verify(int F, int T) {
  TWindowedFinder& Finder = *FFinders[static_cast<size_t>(F)];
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
    const TFinderSnapshot& Snap = *FSnapshots[static_cast<size_t>(T * Checkpoints + M)];
    if (Snap.BestLen == Finder.BestLen && Snap.BestPos == Finder.BestPos &&
        SameTrie(Finder.Tables().Node, Finder.Tables().Lvl, Snap.Node, Snap.Lvl)) {
      Seg.Handover = At;
      Seg.Verdict.store(1, std::memory_order_release);
      Seg.Verdict.notify_all();
      return;
    }
  }

  // No checkpoint agreed: stop the segment's thread and do the segment here.
  Seg.Verdict.store(2, std::memory_order_release);
  Seg.StopRequest.store(true, std::memory_order_release);
  Seg.Verdict.notify_all();
  while (!Seg.Stopped.load(std::memory_order_acquire)) {
    Seg.SnapsReady.wait(Seg.SnapsReady.load(std::memory_order_acquire), std::memory_order_acquire);
  }
  for (int64_t D = Seg.Begin; D <= Finder.D; ++D) FOut[D - FFirst] = Seg.Overlap[static_cast<size_t>(D - Seg.Begin)];
  Seg.Handover = -1;
  Emit(F, T);
}

void TParallelFinder::RunSegment(int T) {
  TSegment& Seg = FSegments[static_cast<size_t>(T)];
  TWindowedFinder& Finder = *FFinders[static_cast<size_t>(Seg.Finder)];
  const TSourceBytes& In = *FIn;
  // Tells the verifier that this thread is done; SnapsReady carries the wake-up.
  auto Stop = [&Seg] {
    Seg.Stopped.store(true, std::memory_order_release);
    Seg.SnapsReady.fetch_add(0x10000, std::memory_order_release);
    Seg.SnapsReady.notify_all();
  };

  Finder.StartAt(In, Seg.WarmStart);
  int M = 0;
  while (Finder.D < Seg.End - 1) {
    if ((Finder.D & 1023) == 0 && Seg.StopRequest.load(std::memory_order_relaxed)) return Stop();
    Finder.Step(In);
    if (Finder.D < Seg.Begin) continue;
    FOut[Finder.D - FFirst] = Finder.Result();
    if (M < Checkpoints && Finder.D == Seg.Begin + CheckpointOffsets[M] &&
        CheckpointOffsets[M] < static_cast<int64_t>(Seg.Overlap.size())) {
      TFinderSnapshot& Snap = *FSnapshots[static_cast<size_t>(T * Checkpoints + M)];
      std::memcpy(Snap.Node, Finder.Tables().Node, sizeof Snap.Node);
      std::memcpy(Snap.Lvl, Finder.Tables().Lvl, sizeof Snap.Lvl);
      Snap.BestLen = Finder.BestLen;
      Snap.BestPos = Finder.BestPos;
      ++M;
      Seg.SnapsReady.store(M, std::memory_order_release);
      Seg.SnapsReady.notify_all();
    }
  }
  int Verdict = Seg.Verdict.load(std::memory_order_acquire);
  while (Verdict == 0) {
    Seg.Verdict.wait(0, std::memory_order_acquire);
    Verdict = Seg.Verdict.load(std::memory_order_acquire);
  }
  if (Verdict == 2) return Stop();
  if (T + 1 < FSegmentCount) {
    Verify(Seg.Finder, T + 1);
  } else {
    FFinal = Seg.Finder;
  }
}

void TParallelFinder::Run(const TSourceBytes& In, int64_t End, int Segments, TMatch* Out) {
  const int64_t Start = Exact().D + 1;
  if (End <= Start) return;
  FIn = &In;
  FOut = Out;
  FFirst = Start;

  // Segments of equal length; each after the first warms up from a slide point
  // whose window the bytes in memory cover.
  int K = std::clamp(Segments, 1, FSettings.Threads);
  for (; K > 1; --K) {
    const int64_t Length = (End - Start) / K;
    const int64_t Warm = SlidePointAtOrBefore(Start + Length - FSettings.WarmUp);
    if (Length >= 2 * WindowSize && Warm > 0 && Warm - WindowSize >= In.Base) break;
  }
  FSegmentCount = K;
  int Next = 0;
  for (int T = 0; T < K; ++T) {
    TSegment& Seg = FSegments[static_cast<size_t>(T)];
    Seg.Begin = Start + (End - Start) * T / K;
    Seg.End = Start + (End - Start) * (T + 1) / K;
    Seg.WarmStart = SlidePointAtOrBefore(Seg.Begin - FSettings.WarmUp);
    if (T == 0) {
      Seg.Finder = FExact;
    } else {
      if (Next == FExact) ++Next;
      Seg.Finder = Next++;
    }
    Seg.SnapsReady.store(0);
    Seg.Verdict.store(0);
    Seg.StopRequest.store(false);
    Seg.Stopped.store(false);
    Seg.Handover = -1;
  }

  std::vector<std::thread> Threads;
  for (int T = 1; T < K; ++T) {
    try {
      Threads.emplace_back([this, T] { RunSegment(T); });
    } catch (const std::system_error&) {
      // No thread: the exact finder will do this segment itself.
      TSegment& Seg = FSegments[static_cast<size_t>(T)];
      Seg.Stopped.store(true);
      Seg.SnapsReady.store(0x10000);
    }
  }
  Emit(FExact, 0);
  for (std::thread& Thread : Threads) Thread.join();

  for (int T = 1; T < K; ++T) {
    const TSegment& Seg = FSegments[static_cast<size_t>(T)];
    if (Seg.Verdict.load() == 1) {
      ++FHandovers;
    } else {
      ++FTakeovers;
    }
    for (int64_t D = Seg.Begin; D <= Seg.Handover; ++D) Out[D - Start] = Seg.Overlap[static_cast<size_t>(D - Seg.Begin)];
  }
  FExact = FFinal;
}

}  // namespace zarnel::lh5
