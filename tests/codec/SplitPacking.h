// Packing with the match finder split over threads, as the parallel packing
// tests of every method set it up: the split, and the packed bytes with how
// the segments were joined.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/Lh1Parallel.h"
#include "codec/Lh5Parallel.h"
#include "codec/Lh7Parallel.h"
#include "codec/WorkerPool.h"

namespace zarnel::test {

struct TSplit {
  int Threads = 1;
  int64_t Segment = 0;
  int64_t WarmUp = 0;
  // Every segment handed over or taken over, whatever the scheduling; off, a
  // thread does the next segment itself when no thread has started it.
  bool JoinEvery = true;
  // The pool the finder runs on (null: the state makes its own).
  std::shared_ptr<TWorkerPool> Pool = nullptr;
};

struct TPacking {
  std::vector<uint8_t> Bytes;
  int64_t Handovers = 0;
  int64_t Takeovers = 0;
  int64_t CarriedOn = 0;
};

// Packs Data with Method on a new state whose finder is split as Split says.
inline TPacking PackSplit(uint8_t Method, const std::vector<uint8_t>& Data, const TSplit& Split,
                          const std::string& Password = "") {
  auto S = std::make_unique<TZarnelThreadSafety>();
  S->FFinderThreads = Split.Threads;
  S->FFinderSegment = Split.Segment;
  S->FFinderWarmUp = Split.WarmUp;
  S->FFinderJoinEverySegment = Split.JoinEvery;
  S->FPool = Split.Pool;
  TCodeStreamOwner Owner;
  Owner.Password = Password;
  TMemoryStream Source(Data);
  TMemoryStream Dest;
  uint16_t Crc = 0;
  CodeStream(*S, Owner, Dest, Source, false, CodeCompress, Crc, Method, 0, static_cast<int64_t>(Data.size()));
  TPacking R;
  R.Bytes = Dest.Data();
  auto Count = [&R](const auto* Parallel) {
    if (!Parallel) return;
    R.Handovers = Parallel->FHandovers;
    R.Takeovers = Parallel->FTakeovers;
    R.CarriedOn = Parallel->FCarriedOn;
  };
  Count(S->FLh5Parallel.get());
  Count(S->FLh1Parallel.get());
  if (S->FLh6Encoder) Count(S->FLh6Encoder->Parallel.get());
  if (S->FLh7Encoder) Count(S->FLh7Encoder->Parallel.get());
  return R;
}

}  // namespace zarnel::test
