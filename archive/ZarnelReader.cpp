// TZarnelReader: the archive walk of Scan, one entry at a time, with the
// entry's data read on demand: stored entries straight from the archive,
// small packed entries decoded at once, large ones on a decoding thread that
// writes into a bounded pipe the caller reads from.
#include "archive/ZarnelReader.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "archive/ZarnelInternals.h"
#include "codec/CodeStream.h"

namespace zarnel {

namespace {

constexpr int64_t MinArchiveSize = 22;
// -rle- writes at most 255 bytes for a marker and its count.
constexpr int64_t RleMaxGrowth = 128;

// The component's building blocks the reader walks an archive with.
using TReaderComponent = TZarnelInternals;

// Forwards to Dest and counts what went there.
class TCountingForward final : public TStream {
public:
  explicit TCountingForward(TStream& Dest) : FDest(Dest) {}
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* Buffer, int64_t Count) override {
    FDest.Write(Buffer, Count);
    FCount += Count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t Size() override { return FCount; }
  void SetSize(int64_t) override {}

private:
  TStream& FDest;
  int64_t FCount = 0;
};

// The decoding thread stops when the reader leaves the entry.
struct TDecodingStopped {};

// Bytes between the decoding thread (Write) and the reader (Take), at most
// Capacity of them at a time.
class TPipe final : public TStream {
public:
  explicit TPipe(size_t Capacity) : FCapacity(Capacity) {}

  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* Buffer, int64_t Count) override {
    const auto* P = static_cast<const uint8_t*>(Buffer);
    std::unique_lock Lock(FMutex);
    while (Count > 0) {
      FChanged.wait(Lock, [&] { return FStopped || FBytes.size() - FStart < FCapacity; });
      if (FStopped) throw TDecodingStopped{};
      if (FStart > 0 && FStart == FBytes.size()) {
        FBytes.clear();
        FStart = 0;
      }
      const size_t Take = std::min<size_t>(static_cast<size_t>(Count), FCapacity - (FBytes.size() - FStart));
      FBytes.insert(FBytes.end(), P, P + Take);
      P += Take;
      Count -= static_cast<int64_t>(Take);
      FWritten += static_cast<int64_t>(Take);
      FChanged.notify_all();
    }
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FWritten; }
  int64_t Size() override { return FWritten; }
  void SetSize(int64_t) override {}

  // Up to Count bytes, waiting for them unless the writer finished; 0 when it
  // finished and nothing is left.
  int64_t Take(uint8_t* Dest, int64_t Count) {
    std::unique_lock Lock(FMutex);
    FChanged.wait(Lock, [&] { return FFinished || FBytes.size() > FStart; });
    const size_t N = std::min<size_t>(static_cast<size_t>(Count), FBytes.size() - FStart);
    if (N > 0) std::memcpy(Dest, FBytes.data() + FStart, N);
    FStart += N;
    // Compacted when half of the room lies before the unread bytes.
    if (FStart >= FCapacity / 2) {
      FBytes.erase(FBytes.begin(), FBytes.begin() + static_cast<std::ptrdiff_t>(FStart));
      FStart = 0;
    }
    FChanged.notify_all();
    return static_cast<int64_t>(N);
  }
  // Waits until there are bytes to take or the writer finished: true (with
  // its failure, if any, in Error) when it finished and every byte was taken.
  bool WaitDrained(std::exception_ptr& Error) {
    std::unique_lock Lock(FMutex);
    FChanged.wait(Lock, [&] { return FFinished || FBytes.size() > FStart; });
    if (FBytes.size() > FStart) return false;
    Error = FError;
    return true;
  }
  void Finish(std::exception_ptr Error) {
    std::lock_guard Lock(FMutex);
    FFinished = true;
    FError = std::move(Error);
    FChanged.notify_all();
  }
  void Stop() {
    std::lock_guard Lock(FMutex);
    FStopped = true;
    FChanged.notify_all();
  }

private:
  const size_t FCapacity;
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<uint8_t> FBytes;
  size_t FStart = 0;
  int64_t FWritten = 0;
  bool FFinished = false;
  bool FStopped = false;
  std::exception_ptr FError;
};

}  // namespace

class TZarnelReader::TImpl {
public:
  TReaderComponent Z;
  std::unique_ptr<TFileStream> OwnStream;
  TStream* Stream = nullptr;
  int64_t StreamSize = 0;
  bool Ended = true;
  bool HaveEntry = false;
  TZarnelEntry Entry;
  std::optional<EZarnelUnrecognizedCompressionMethod> Unsupported;
  int64_t NextHeader = 0;

  // The current entry's data.
  enum class TMode : uint8_t { NotStarted, Direct, Whole, Piped, Done };
  TMode Mode = TMode::NotStarted;
  int64_t Delivered = 0;
  // Direct: packed bytes left, CRC so far, key position.
  int64_t DirectLeft = 0;
  uint16_t DirectCrc = 0;
  uint32_t Key = 0;
  int KeyIndex = 0;
  // Whole: the decoded entry.
  std::vector<uint8_t> WholeData;
  // Piped.
  std::unique_ptr<TPipe> Pipe;
  std::thread Decoder;

  TImpl() { Z.SetExtendedFormats(true); }
  ~TImpl() { StopDecoding(); }

  bool Stored() const {
    const TZarnelMethod M = Entry.Info.Method;
    return (M == colh0 || M == colz4) && !Z.IsTovrinArchive();
  }

  // The failure E of the current entry, with the entry's name and offset; the
  // entry counts as done.
  [[noreturn]] void Raise(Exception& E) {
    E.SetEntry(Entry.StoredName, Entry.HeaderPosition);
    throw;
  }

  void StopDecoding() {
    if (!Decoder.joinable()) return;
    Pipe->Stop();
    Decoder.join();
  }

  void LeaveEntry() {
    StopDecoding();
    Pipe.reset();
    std::vector<uint8_t>().swap(WholeData);
    Mode = TMode::Done;
  }

  void DecodeInto(TStream& Dest) {
    const TZarnelFileInfo& I = Entry.Info;
    Stream->SetPosition(I.DataPosition);
    Z.DecodeEntry(Dest, *Stream, I.Encrypted, I.Method, I.CRC, I.OriginalSize,
                  std::min(I.CompressedSize, std::max<int64_t>(StreamSize - I.DataPosition, 0)));
  }

  void Start() {
    const TZarnelFileInfo& I = Entry.Info;
    if (Unsupported) throw EZarnelUnrecognizedCompressionMethod(*Unsupported);
    if (I.Method == colhd) {
      Mode = TMode::Done;
      return;
    }
    if (I.Encrypted && Z.Password().empty()) throw EzarnelEncrypted(msg::PasswordRequired);
    if (Stored()) {
      Mode = TMode::Direct;
      Stream->SetPosition(I.DataPosition);
      DirectLeft = std::min(I.CompressedSize, std::max<int64_t>(StreamSize - I.DataPosition, 0));
      DirectCrc = 0;
      Key = I.Encrypted ? KeyFromPassword(Z.Password()) : 0;
      KeyIndex = 0;
      return;
    }
    const bool Small =
        I.OriginalSize <= WholeEntryLimit && (I.Method != coRLE || I.CompressedSize <= WholeEntryLimit / RleMaxGrowth);
    if (Small) {
      TMemoryStream Out;
      DecodeInto(Out);
      WholeData = std::move(Out.Data());
      Mode = TMode::Whole;
      return;
    }
    Pipe = std::make_unique<TPipe>(static_cast<size_t>(PipeCapacity));
    Mode = TMode::Piped;
    Decoder = std::thread([this] {
      std::exception_ptr Error;
      try {
        DecodeInto(*Pipe);
      } catch (const TDecodingStopped&) {
      } catch (...) {
        Error = std::current_exception();
      }
      Pipe->Finish(Error);
    });
  }

  int64_t ReadDirect(uint8_t* Dest, int64_t Count) {
    const int64_t Want = std::min(Count, DirectLeft);
    const int64_t Got = Want > 0 ? Stream->Read(Dest, Want) : 0;
    for (int64_t K = 0; Key != 0 && K < Got; ++K) {
      Dest[K] ^= static_cast<uint8_t>(Key >> (8 * KeyIndex));
      KeyIndex = (KeyIndex + 1) & 3;
    }
    DirectCrc = Crc16Block(DirectCrc, Dest, static_cast<size_t>(Got));
    DirectLeft -= Got;
    if (DirectLeft == 0 || Got < Want) {
      Mode = TMode::Done;
      const TZarnelFileInfo& I = Entry.Info;
      if (Delivered + Got < I.OriginalSize) {
        if (I.Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
        throw EZarnelBadCRC();
      }
      if (DirectCrc != I.CRC) {
        if (I.Encrypted) throw EzarnelEncrypted(msg::InvalidPassword);
        throw EZarnelBadCRC(msg::BadCRC);
      }
    }
    return Got;
  }

  int64_t ReadPiped(uint8_t* Dest, int64_t Count) {
    int64_t Done = 0;
    while (Done < Count) {
      const int64_t N = Pipe->Take(Dest + Done, Count - Done);
      if (N == 0) break;
      Done += N;
    }
    // The entry is complete when the pipe ran dry or its size is reached:
    // the decoder's verdict (the CRC) is then waited for.
    std::exception_ptr Error;
    if ((Done < Count || Delivered + Done >= Entry.Info.OriginalSize) && Pipe->WaitDrained(Error)) {
      Decoder.join();
      Mode = TMode::Done;
      if (Error) std::rethrow_exception(Error);
    }
    return Done;
  }

  int64_t Read(uint8_t* Dest, int64_t Count) {
    if (!HaveEntry) throw Exception("No entry to read: call NextEntry first");
    if (Count <= 0 || Mode == TMode::Done) return 0;
    int64_t Got = 0;
    try {
      if (Mode == TMode::NotStarted) Start();
      switch (Mode) {
        case TMode::Direct: Got = ReadDirect(Dest, Count); break;
        case TMode::Whole: {
          const int64_t Left = static_cast<int64_t>(WholeData.size()) - Delivered;
          Got = std::min(Count, Left);
          if (Got > 0) std::memcpy(Dest, WholeData.data() + Delivered, static_cast<size_t>(Got));
          if (Got == Left) {
            std::vector<uint8_t>().swap(WholeData);
            Mode = TMode::Done;
          }
          break;
        }
        case TMode::Piped: Got = ReadPiped(Dest, Count); break;
        default: break;
      }
    } catch (Exception& E) {
      LeaveEntry();
      Raise(E);
    } catch (...) {
      LeaveEntry();
      throw;
    }
    Delivered += Got;
    return Got;
  }

  // Starts the walk over Source at the archive's first header, Start.
  void Begin(TStream& Source, int64_t Start) {
    Stream = &Source;
    Stream->SetPosition(Start);
    Z.SetIsTovrinArchive(Z.DetectTovrinArchive(*Stream));
    Z.LearnNameReadingsOf(*Stream);  // one character set for the names of one OS id
    StreamSize = Stream->Size();
    Ended = StreamSize < MinArchiveSize;
    NextHeader = Stream->Position();
    Entry = TZarnelEntry{};
  }
};

TZarnelReader::TZarnelReader() : FImpl(std::make_unique<TImpl>()) {}
TZarnelReader::~TZarnelReader() = default;

const std::string& TZarnelReader::Password() const {
  return FImpl->Z.Password();
}
void TZarnelReader::SetPassword(const std::string& Value) {
  FImpl->Z.SetPassword(Value);
}
bool TZarnelReader::ExtendedFormats() const {
  return FImpl->Z.ExtendedFormats();
}
void TZarnelReader::SetExtendedFormats(bool Value) {
  FImpl->Z.SetExtendedFormats(Value);
}
const std::string& TZarnelReader::NameEncoding() const {
  return FImpl->Z.NameEncoding();
}
void TZarnelReader::SetNameEncoding(const std::string& Value) {
  FImpl->Z.SetNameEncoding(Value);
}

void TZarnelReader::Open(const std::string& FileName) {
  Close();
  auto File = std::make_unique<TFileStream>(FileName, TFileMode::fmOpenRead, TShareMode::fmShareDenyWrite);
  TImpl& I = *FImpl;
  const int64_t Start = I.Z.ArchiveStartOf(*File, FileName);
  I.OwnStream = std::move(File);
  I.Begin(*I.OwnStream, Start);
}

void TZarnelReader::Open(TStream& Stream) {
  Close();
  FImpl->Begin(Stream, FImpl->Z.ArchiveStartOf(Stream, std::string()));
}

void TZarnelReader::Close() {
  TImpl& I = *FImpl;
  I.LeaveEntry();
  I.OwnStream.reset();
  I.Stream = nullptr;
  I.Ended = true;
  I.HaveEntry = false;
}

bool TZarnelReader::IsOpen() const {
  return FImpl->Stream != nullptr;
}

bool TZarnelReader::NextEntry() {
  TImpl& I = *FImpl;
  if (!I.Stream) throw Exception("No archive is open");
  I.LeaveEntry();
  I.HaveEntry = false;
  if (I.Ended) return false;

  TZarnelEntry E;
  E.Index = I.Entry.Index + 1;
  E.HeaderPosition = I.NextHeader;
  TLHAHeader Header;
  uint16_t Crc = 0;
  try {
    I.Stream->SetPosition(I.NextHeader);
    if (!I.Z.ReadHeader(*I.Stream, Header, Crc, E.StoredName)) {
      I.Ended = true;
      return false;
    }
  } catch (Exception& Failure) {
    I.Ended = true;
    Failure.SetEntry(std::string(), E.HeaderPosition);
    throw;
  }
  TZarnelFileInfo& Info = E.Info;
  Info.DateTime = HeaderDateTime(Header);
  Info.Attributes = Header.Attribute;
  Info.OriginalSize = Header.OriginalSize;
  Info.HeaderLevel = Header.Level & LevelBits;
  Info.Encrypted = (Header.Level & LevelScrambledFlag) != 0;
  Info.CompressedSize = Header.PackedSize;
  Info.DataPosition = I.Stream->Position();
  Info.CRC = Crc;
  Info.Extended = Header.Ext;
  E.MethodId = MethodIdText(Header.MethodId);
  I.Unsupported.reset();
  try {
    Info.Method = MethodIndex(Header.MethodId, I.Z.ExtendedFormats());
  } catch (const EZarnelUnrecognizedCompressionMethod& Failure) {
    I.Unsupported.emplace(Failure);
    E.Supported = false;
    Info.Method = colh0;
  }
  E.Name = I.Z.DiskName(E.StoredName, Header.Ext);
  std::replace(E.Name.begin(), E.Name.end(), '\\', '/');
  if (!Header.Ext.LinkTarget.empty()) E.LinkTarget = I.Z.EntryText(Header.Ext.LinkTarget, Header.Ext);
  // Data that runs past the end of the stream ends the walk there.
  const int64_t Left = std::max<int64_t>(I.StreamSize - Info.DataPosition, 0);
  I.NextHeader = Header.PackedSize > Left ? I.StreamSize : Info.DataPosition + Header.PackedSize;
  I.Entry = std::move(E);
  I.HaveEntry = true;
  I.Mode = TImpl::TMode::NotStarted;
  I.Delivered = 0;
  return true;
}

const TZarnelEntry& TZarnelReader::Entry() const {
  return FImpl->Entry;
}

int64_t TZarnelReader::ReadData(void* Buffer, int64_t Count) {
  return FImpl->Read(static_cast<uint8_t*>(Buffer), Count);
}

int64_t TZarnelReader::ReadData(TStream& Dest) {
  TImpl& I = *FImpl;
  if (!I.HaveEntry) throw Exception("No entry to read: call NextEntry first");
  if (I.Mode == TImpl::TMode::NotStarted && !I.Unsupported && I.Entry.Info.Method != colhd &&
      !(I.Entry.Info.Encrypted && I.Z.Password().empty())) {
    // The whole entry at once, decoded on this thread straight into Dest: its
    // bytes go out as they are decoded, the CRC is checked after the last.
    TCountingForward Out(Dest);
    try {
      I.Mode = TImpl::TMode::Done;
      I.DecodeInto(Out);
    } catch (Exception& E) {
      I.Raise(E);
    }
    return Out.Size();
  }
  std::vector<uint8_t> Buffer(64 * 1024);
  int64_t Total = 0;
  for (;;) {
    const int64_t N = ReadData(Buffer.data(), static_cast<int64_t>(Buffer.size()));
    if (N == 0) break;
    Dest.Write(Buffer.data(), N);
    Total += N;
  }
  return Total;
}

void TZarnelReader::SkipData() {
  if (FImpl->HaveEntry) FImpl->LeaveEntry();
}

}  // namespace zarnel
