// Compress, Expand and Verify with entries coded ahead on worker threads: the
// worker side (packing a file, decoding an entry into memory or into nothing,
// each with its progress reports recorded) and the calling thread's side,
// which delivers those reports in order, acts on their answers as the coder
// would, and writes.
#include "archive/ParallelEntries.h"

#include <algorithm>
#include <thread>

#include "archive/ArchiveWalk.h"
#include "archive/ZarnelInternals.h"
#include "codec/CodeStream.h"
#include "platform/FileMetadata.h"
#include "platform/FileSystem.h"
#include "platform/Processors.h"

namespace zarnel {

namespace {

// The handler a worker's coder reports to: keeps each report and cancels the
// coder when the work is to stop.
TZarnelShowProgressEvent Recorder(TRecordedProgress& Into, const std::atomic<bool>& Stopping,
                                  const std::atomic<bool>& AbortRequested) {
  return [&Into, &Stopping, &AbortRequested](int32_t& Percentage) {
    Into.Reports.push_back(Percentage);
    if (Stopping.load(std::memory_order_relaxed) || AbortRequested.load(std::memory_order_relaxed)) Percentage = -1;
  };
}

// One coder run with the recording handler; Completed tells whether it ran to its end.
int64_t RecordedRun(TZarnelThreadSafety& State, TCodeStreamOwner& Owner, TRecordedProgress& Progress,
                    const std::atomic<bool>& Stopping, const std::atomic<bool>& AbortRequested, TStream& Dest,
                    TStream& Source, bool Encrypted, uint8_t Direction, uint16_t& Crc, uint8_t Method,
                    int64_t OutputSize, int64_t InputSize) {
  const TZarnelShowProgressEvent Handler = Recorder(Progress, Stopping, AbortRequested);
  Owner.OnShowProgress = &Handler;
  const int64_t Count =
      CodeStream(State, Owner, Dest, Source, Encrypted, Direction, Crc, Method, OutputSize, InputSize);
  Progress.Completed = true;
  return Count;
}

}  // namespace

int32_t TZarnel::TImpl::ThreadsToUse() const {
  if (FThreads > 0) return FThreads;
  return static_cast<int32_t>(std::clamp<unsigned>(UsableProcessors(), 1u, MaxThreads));
}

// Hands the calling thread's reports of one run to OnShowProgress as the coder
// would have made them, and cancels where the coder would have.
static void ReplayProgress(const TZarnelShowProgressEvent& Handler, const TRecordedProgress& Run) {
  if (!Handler) return;
  for (size_t I = 0; I < Run.Reports.size(); ++I) {
    int32_t Percentage = Run.Reports[I];
    Handler(Percentage);
    const bool Closing = Run.Completed && I + 1 == Run.Reports.size();
    if (Percentage == -1 && !Closing) throw EZarnelOperationAborted();
  }
}

// ---------------------------------------------------------------------------
// Compress.

std::unique_ptr<TPackingAhead> TZarnel::TImpl::PackEntriesAhead(const std::vector<std::string>& Sources,
                                                                TZarnelMethod Method) {
  const int32_t Threads = ThreadsToUse();
  // The calling thread's packer: its match finder may use as many threads.
  FCodecState->FFinderThreads = FThreads;
  if (Threads <= 1 || Sources.size() < 2) return nullptr;
  // Many files are worth all the threads whatever their sizes; for a few,
  // their sizes tell (what cannot be measured counts as nothing).
  int64_t Work = static_cast<int64_t>(Sources.size()) * PackWorkPerFile;
  if (WorkersFor(Work, PackWorkPerWorker, Threads) < Threads) {
    for (size_t I = 0; I < Sources.size() && Work < PackWorkPerWorker * Threads; ++I)
      Work += std::clamp<int64_t>(FileSize(Sources[I]), 0, PackWorkPerWorker * Threads);
  }
  const int Workers = WorkersFor(Work, PackWorkPerWorker, Threads);
  if (Workers < 1) return nullptr;
  Method = WrittenMethod(Method);
  // With the extended writing only regular files are packed ahead (folders and
  // links become entries without data, and no link is read through unless
  // FollowLinks says so).
  const bool RegularOnly = FExtendedFormats;
  const bool FollowLinks = FFollowLinks;

  TCodeStreamOwner Template;
  Template.Password = FPassword;
  const std::atomic<bool>& Abort = AbortRequested;
  // The job reads only its own copies and the atomic flags.
  auto Job = [Sources, Method, Template, RegularOnly, FollowLinks, &Abort](
                 size_t K, TAheadWorker& Worker, TPackedEntry& Out, const std::atomic<bool>& Stopping) {
    TZarnelThreadSafety& State = Worker.State;
    const uint32_t Start = GetTickCount();
    try {
      if (RegularOnly) {
        TFileMetadata Meta;
        if (!FileMetadataOf(Sources[K], FollowLinks, Meta) || Meta.Kind != TFileKind::Regular) return;
      }
      // Workers pack regular files only; what is not one any more (a link or
      // FIFO put under the name) is left to the calling thread.
      const std::unique_ptr<TFileStream> Opened = OpenRegularFile(Sources[K], !RegularOnly || FollowLinks);
      TFileStream& Source = *Opened;
      Out.Size = Source.Size();
      if (Out.Size > EntryAheadLimit) return;
      Out.Identity = Source.Identity();
      Out.Stamp = FileChangeStamp(Source);
      if (Out.Stamp == -1) return;
      TCodeStreamOwner Owner = Template;
      TMemoryStream Packed;
      Packed.Data().reserve(static_cast<size_t>(Out.Size));
      try {
        RecordedRun(State, Owner, Out.First, Stopping, Abort, Packed, Source, false, CodeCompress, Out.Crc,
                    static_cast<uint8_t>(Method), 0, Out.Size);
      } catch (const EUnableToCompress&) {
        // As on one thread: the file is stored instead, from its start.
        Out.Stored = true;
        Packed = TMemoryStream();
        Source.SetPosition(0);
        Out.Crc = 0;
        RecordedRun(State, Owner, Out.Fallback, Stopping, Abort, Packed, Source, false, CodeCompress, Out.Crc,
                    static_cast<uint8_t>(colh0), 0, Out.Size);
      }
      if (FileChangeStamp(Source) != Out.Stamp || Source.Size() != Out.Size) return;  // changed meanwhile
      Out.Data = std::move(Packed.Data());
      Out.Elapsed = static_cast<int32_t>(GetTickCount() - Start);
      Out.Ready = true;
    } catch (...) {
      // Whatever went wrong happens again, in its place, on the calling thread.
      Out = TPackedEntry();
    }
  };
  return std::make_unique<TPackingAhead>(PoolFor(FCodecState->FPool, Threads), Workers, Sources.size(), std::move(Job));
}

bool TZarnel::TImpl::AddPackedEntry(TPackingAhead* Ahead, size_t Index, TStream& Output, TFileStream& Source,
                                    TZarnelMethod Method, TLHAHeader& Header, const std::string& Name) {
  if (!Ahead) return false;
  std::unique_ptr<TPackedEntry> Packed = Ahead->Runner().Take(Index);
  // An abort request is seen when the coder starts, which the calling thread
  // then does itself; so does a file that is not the one packed ahead, or
  // that has changed since (a handler may have rewritten it).
  if (!Packed || !Packed->Ready || AbortRequested || Source.Position() != 0 ||
      !(Source.Identity() == Packed->Identity) || Source.Size() != Packed->Size ||
      FileChangeStamp(Source) != Packed->Stamp) {
    return false;
  }
  Method = WrittenMethod(Method);

  const int64_t Orig = Packed->Size;
  const int64_t HeaderPos = Output.Position();
  Header.OriginalSize = Orig;
  Header.Level = WriteLevel();
  if (!UsesUnixHeaderForm(Header)) CheckStoredNameFits(Name, Header.Level, Orig);
  WriteHeaderLast(Output, HeaderPos, Header, 0, Name, false);
  const int64_t DataPos = Output.Position();

  std::array<char, 5> Id = MethodIds[Method];
  uint16_t CRC = Packed->Crc;
  int64_t Count = static_cast<int64_t>(Packed->Data.size());
  ReplayProgress(ProgressHandler(Orig), Packed->First);
  ElapsedTime = Packed->Elapsed;
  if (Packed->Stored) {
    Id = MethodIds[colh0];
    if (AbortRequested) {
      // The storing run starts after the request: it sees it, as on one thread.
      Output.SetPosition(DataPos);
      Source.SetPosition(0);
      CRC = 0;
      Count = EncodeEntry(Output, Source, CRC, colh0);
      Packed->Data.clear();
    } else {
      ReplayProgress(ProgressHandler(Orig), Packed->Fallback);
    }
  }
  if (!Packed->Data.empty()) Output.Write(Packed->Data.data(), Count);
  const int64_t EndPos = Output.Position();

  Header.PackedSize = Count;
  Header.OriginalSize = Orig;
  Header.MethodId = Id;
  if (!FPassword.empty()) Header.Level |= LevelScrambledFlag;
  WriteHeaderLast(Output, HeaderPos, Header, CRC, Name, true);
  Output.SetPosition(EndPos);

  FLastRatio = PercentOf(Orig, Count);
  return true;
}

// ---------------------------------------------------------------------------
// Expand and Verify.

std::unique_ptr<TDecodingAhead> TZarnel::TImpl::DecodeEntriesAhead(const std::string& Archive, TFileStream& Arc,
                                                                   const std::vector<std::string>* List) {
  const int32_t Threads = ThreadsToUse();
  if (Threads <= 1) return nullptr;
  const bool KeepData = !(FVerifyMode && FVerifyWithoutFiles);

  // The entries the walk will meet, read from a stream of their own: where a
  // header cannot be read the walk will stop or fail there, so the list ends.
  std::vector<TEntryPlace> Places;
  try {
    TFileStream Headers(Archive, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone);
    if (!(Headers.Identity() == Arc.Identity())) return nullptr;
    Headers.SetPosition(Arc.Position());
    // The walk's own rules (a salvage search assumes the entries intact: where
    // the walk finds otherwise, its entries are decoded on the calling thread).
    TArchiveWalk Walk(FOwner, Headers, nullptr, TArchiveWalk::TDataCheck::AssumeIntact);
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    for (int32_t Index = 0; Walk.Next(Header, Crc, Name); ++Index) {
      const int64_t DataStart = Headers.Position();
      const bool Encrypted = (Header.Level & LevelScrambledFlag) != 0;
      TZarnelMethod Method = coUnknownMethod;
      try {
        Method = MethodIndex(Header.MethodId, FExtendedFormats);
      } catch (const EZarnelUnrecognizedCompressionMethod&) {
        continue;  // refused in its place
      }
      if ((!List || EntryMatches(*List, Name, Header.Ext)) && !(Encrypted && FPassword.empty()) &&
          !(KeepData && Header.OriginalSize > EntryAheadLimit)) {
        TEntryPlace Place;
        Place.Index = Index;
        Place.DataStart = DataStart;
        Place.PackedSize = Header.PackedSize;
        Place.OriginalSize = Header.OriginalSize;
        Place.Method = Method;
        Place.Encrypted = Encrypted;
        Place.KeepData = KeepData;
        Places.push_back(Place);
      }
    }
  } catch (const std::exception&) {
    // The walk meets the same fault in its place.
  }
  if (Places.size() < 2) return nullptr;
  int64_t Work = 0;
  // Summed only as far as it tells (sizes come from the headers, up to 2^63).
  size_t Summed = 0;
  for (; Summed < Places.size() && Work < DecodeWorkPerWorker * Threads; ++Summed)
    Work += std::clamp<int64_t>(Places[Summed].OriginalSize, 0, DecodeWorkPerWorker * Threads);
  const int64_t Average = Work / static_cast<int64_t>(Summed);
  const int Workers =
      std::min(WorkersFor(Work, DecodeWorkPerWorker, Threads),
               WorkersFor(Average, DecodeEntryPerWorker, Threads - DecodeWorkersBase) + DecodeWorkersBase);
  if (Workers < 1) return nullptr;

  TCodeStreamOwner Template;
  Template.Password = FPassword;
  Template.IsTovrinArchive = FIsTovrinArchive;
  const TFileIdentity Identity = Arc.Identity();
  const std::atomic<bool>& Abort = AbortRequested;
  auto Ahead = std::make_unique<TDecodingAhead>(std::move(Places));
  const std::vector<TEntryPlace>* Shared = &Ahead->Places();
  // Each worker reads the archive through a stream of its own, opened at its
  // first entry and kept.
  auto Job = [Archive, Identity, Template, Shared, &Abort](size_t K, TAheadWorker& Worker, TDecodedEntry& Out,
                                                           const std::atomic<bool>& Stopping) {
    TZarnelThreadSafety& State = Worker.State;
    std::unique_ptr<TFileStream>& Stream = Worker.Stream;
    const TEntryPlace& Place = (*Shared)[K];
    const uint32_t Start = GetTickCount();
    try {
      if (!Stream) Stream = std::make_unique<TFileStream>(Archive, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone);
      if (!(Stream->Identity() == Identity)) {
        Stream.reset();
        return;
      }
      Stream->SetPosition(Place.DataStart);
      TCountingStream Counter;
      TMemoryStream Memory;
      if (Place.KeepData)
        Memory.Data().reserve(static_cast<size_t>(std::clamp<int64_t>(Place.OriginalSize, 0, EntryAheadLimit)));
      TStream& Sink = Place.KeepData ? static_cast<TStream&>(Memory) : Counter;
      TCodeStreamOwner Owner = Template;
      try {
        RecordedRun(State, Owner, Out.Progress, Stopping, Abort, Sink, *Stream, Place.Encrypted, CodeExpand, Out.Crc,
                    static_cast<uint8_t>(Place.Method), Place.OriginalSize, Place.PackedSize);
      } catch (const EZarnelOperationAborted&) {
        throw;
      } catch (const Exception&) {
        Out.Error = std::current_exception();
      }
      Out.Data = std::move(Memory.Data());
      Out.Elapsed = static_cast<int32_t>(GetTickCount() - Start);
      Out.Ready = true;
    } catch (...) {
      Out = TDecodedEntry();
    }
  };
  Ahead->Start(PoolFor(FCodecState->FPool, Threads), Workers, std::move(Job));
  return Ahead;
}

void TZarnel::TImpl::DecodeEntryAhead(TDecodingAhead* Ahead, TStream& Out, TStream& Archive, bool Encrypted,
                                      TZarnelMethod Method, uint16_t ExpectedCRC, int64_t OriginalSize,
                                      int64_t PackedSize) {
  std::unique_ptr<TDecodedEntry> Decoded;
  if (Ahead && !AbortRequested) {
    const std::vector<TEntryPlace>& Places = Ahead->Places();
    auto It = std::lower_bound(Places.begin(), Places.end(), FFileInformationIndex,
                               [](const TEntryPlace& P, int32_t Index) { return P.Index < Index; });
    if (It != Places.end() && It->Index == FFileInformationIndex && It->DataStart == Archive.Position() &&
        It->PackedSize == PackedSize && It->OriginalSize == OriginalSize && It->Method == Method &&
        It->Encrypted == Encrypted) {
      Decoded = Ahead->Runner().Take(static_cast<size_t>(It - Places.begin()),
                                     OriginalSize <= DecodeRatherThanWait && PackedSize <= DecodeRatherThanWait);
    }
  }
  // An abort request is seen when the coder starts: the calling thread then
  // decodes the entry itself, as it does what was not decoded ahead.
  if (!Decoded || !Decoded->Ready || AbortRequested) {
    DecodeEntry(Out, Archive, Encrypted, Method, ExpectedCRC, OriginalSize, PackedSize);
    return;
  }

  // What DecodeEntry makes of the decoder's outcome.
  if (Encrypted && FPassword.empty()) throw EzarnelEncrypted(msg::PasswordRequired);
  ReplayProgress(ProgressHandler(PackedSize), Decoded->Progress);
  // What the decoder wrote, also before a failure (a target made in place keeps it).
  if (!Decoded->Data.empty()) Out.Write(Decoded->Data.data(), static_cast<int64_t>(Decoded->Data.size()));
  if (Decoded->Error) {
    try {
      std::rethrow_exception(Decoded->Error);
    } catch (const ELZHBadDecodeTable&) {
      RaiseDecodeFailure(Encrypted);
    } catch (const EZarnelBadCRC&) {
      RaiseDecodeFailure(Encrypted);
    }
  }
  ElapsedTime = Decoded->Elapsed;
  CheckDecodedCrc(Encrypted, Method, Decoded->Crc, ExpectedCRC);
}

}  // namespace zarnel
