// The coder dispatch: prepares the codec state for one entry, runs the coder of
// the method and direction, writes the last partial block and hands back the
// checksum. Also storing, -rle- decoding and the password key.
#include "codec/CodeStream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "codec/Larc.h"
#include "codec/Lh1.h"
#include "codec/Lh23.h"
#include "codec/Lh5.h"
#include "codec/Pmarc.h"

namespace zarnel {

namespace {

constexpr uint8_t RleMarker = 148;

// Gives both buffers back when the entry ends, however it ends.
class TEntryBuffers {
public:
  explicit TEntryBuffers(TZarnelThreadSafety& State) : FState(State) {
    FState.FInBuffer.assign(CodecBlockSize, 0);
    FState.FOutBuffer.assign(CodecBlockSize, 0);
  }
  ~TEntryBuffers() {
    std::vector<uint8_t>().swap(FState.FInBuffer);
    std::vector<uint8_t>().swap(FState.FOutBuffer);
  }
  TEntryBuffers(const TEntryBuffers&) = delete;
  TEntryBuffers& operator=(const TEntryBuffers&) = delete;

private:
  TZarnelThreadSafety& FState;
};

void RunCompressor(TZarnelThreadSafety& State, uint8_t Method) {
  switch (Method) {
    case MethodLh1: Lh1Encode(State); break;
    case MethodLh5: Lh5Encode(State); break;
    case MethodLh6: Lh5EncodeVariant(State, lh5::Lh6); break;
    case MethodLh7: Lh5EncodeVariant(State, lh5::Lh7); break;
    // There is no -rle- encoder: such a request stores the file, and the entry
    // is labelled -lh0-. Nor are there encoders of the other read-only methods.
    case MethodStore:
    case MethodRle:
    default: StoreData(State); break;
  }
}

// Storing and -rle- run until the packed data ends: an entry whose data ends
// before its original size is reached is damaged, even when the bytes that are
// there match its checksum.
void RefuseShortOutput(const TZarnelThreadSafety& State, int64_t OutputSize) {
  if (State.FOutCount < OutputSize) PackedDataEnded();
}

void RunExpander(TZarnelThreadSafety& State, uint8_t Method, int64_t OutputSize) {
  switch (Method) {
    case MethodLh1: Lh1Decode(State, OutputSize); break;
    case MethodLh5: Lh5Decode(State, OutputSize); break;
    case MethodLh4: Lh5DecodeVariant(State, OutputSize, lh5::Lh4); break;
    case MethodLh6: Lh5DecodeVariant(State, OutputSize, lh5::Lh6); break;
    case MethodLh7: Lh5DecodeVariant(State, OutputSize, lh5::Lh7); break;
    case MethodLz5: Lz5Decode(State, OutputSize); break;
    case MethodLzs: LzsDecode(State, OutputSize); break;
    case MethodLh2: Lh2Decode(State, OutputSize); break;
    case MethodLh3: Lh3Decode(State, OutputSize); break;
    case MethodLhx: Lh5DecodeVariant(State, OutputSize, lh5::Lhx); break;
    case MethodPm1: Pm1Decode(State, OutputSize); break;
    case MethodPm2: Pm2Decode(State, OutputSize); break;
    case MethodLhd: break;  // nothing to read or write; the CRC stays 0
    case MethodRle:
      RleDecode(State);
      RefuseShortOutput(State, OutputSize);
      break;
    case MethodStore:
    case MethodLz4:
    case MethodPm0:
    default:
      StoreData(State);
      RefuseShortOutput(State, OutputSize);
      break;
  }
}

}  // namespace

int64_t CodeStream(TZarnelThreadSafety& State, const TCodeStreamOwner& Owner, TStream& Dest, TStream& Source,
                   bool Encrypted, uint8_t Direction, uint16_t& Crc, uint8_t Method, int64_t OutputSize,
                   int64_t InputSize) {
  if (Method > MethodLast || (Direction != CodeCompress && Direction != CodeExpand)) {
    throw Exception("Invalid coder request: method " + std::to_string(Method) + ", direction " +
                    std::to_string(Direction));
  }

  State.FAbort = Owner.AbortRequested;
  if (Owner.OnShowProgress && *Owner.OnShowProgress) State.FOnProgress = *Owner.OnShowProgress;
  else State.FOnProgress = nullptr;

  if (State.FOnProgress) {
    int32_t Percentage = 0;
    State.FOnProgress(Percentage);
    if (Percentage == -1) throw EZarnelOperationAborted();
  }

  State.FOutSum = 0;
  State.FRunByte = 0;
  State.FRunCount = 0;
  State.FSource = &Source;
  State.FDest = &Dest;
  std::optional<TEntryBuffers> Buffers(std::in_place, State);
  State.FInPos = 0;
  State.FInCount = 0;
  State.FOutLen = 0;
  State.FEndOfInput = false;
  State.FInLeft = InputSize;
  State.FBlockSize = CodecBlockSize;
  State.FInCrc = 0;
  State.FOutCrc = 0;
  State.FInDone = 0;
  State.FOutCount = 0;
  State.FHeardSinceFlush = false;
  State.FPastEnd = 0;

  const uint32_t Key = KeyFromPassword(Owner.Password);
  State.FScramble = Direction == CodeCompress && Key != 0;
  State.FDescramble = Direction == CodeExpand && Key != 0 && Encrypted;
  for (int I = 0; I < 4; ++I) State.FKey[I] = static_cast<uint8_t>(Key >> (8 * I));
  State.FKeyIndex = 0;

  State.FOutRoom = Direction == CodeExpand ? std::numeric_limits<int64_t>::max() : InputSize;

  if (Direction == CodeCompress) {
    RunCompressor(State, Method);
    Crc = State.FInCrc;
  } else {
    RunExpander(State, Method, OutputSize);
    Crc = Owner.IsTovrinArchive ? static_cast<uint16_t>(State.FOutSum & 0xFFFF) : State.FOutCrc;
  }
  if (State.FOutLen > 0) State.FDest->Write(State.FOutBuffer.data(), State.FOutLen);
  Buffers.reset();  // released before the closing report

  if (State.FOnProgress) {
    int32_t Percentage = 100;
    State.FOnProgress(Percentage);
  }
  return State.FOutCount;
}

uint32_t KeyFromPassword(const std::string& Password) {
  if (Password.empty()) return 0;
  uint32_t Product = 1;
  for (char C : Password) Product *= static_cast<uint8_t>(C);
  return Product == 0 ? ZeroProductKey : Product;
}

// Copies the source to the destination byte for byte. Runs of bytes that need
// no block read, no flush and no check of the allowance are moved at once;
// everything else takes the single-byte path, so that block reads, progress,
// flushes and the "will store instead" check happen exactly where they would.
void StoreData(TZarnelThreadSafety& State) {
  for (;;) {
    const int32_t Avail = State.FInCount - State.FInPos;
    if (State.FInPos == 0 || Avail <= 0 || State.FEndOfInput || State.FOutRoom <= 0 ||
        State.FOutLen >= CodecBlockSize || State.FOutBuffer.size() < static_cast<size_t>(CodecBlockSize)) {
      const uint8_t B = State.ReadByte();
      if (State.FEndOfInput) return;
      State.WriteByte(B);
      continue;
    }
    const size_t N = static_cast<size_t>(std::min<int64_t>({Avail, CodecBlockSize - State.FOutLen, State.FOutRoom}));
    const uint8_t* In = State.FInBuffer.data() + State.FInPos;
    uint8_t* Out = State.FOutBuffer.data() + State.FOutLen;
    State.FInCrc = Crc16Block(State.FInCrc, In, N);
    if (!State.FDescramble && !State.FScramble) {
      std::memcpy(Out, In, N);
    } else {
      for (size_t I = 0; I < N; ++I) {
        uint8_t B = In[I];
        if (State.FDescramble) B = State.ScrambleByte(B);
        if (State.FScramble) B = State.ScrambleByte(B);
        Out[I] = B;
      }
    }
    State.FOutCrc = Crc16Block(State.FOutCrc, Out, N, State.FOutSum);
    State.FInPos += static_cast<int32_t>(N);
    State.FOutLen += static_cast<int32_t>(N);
    State.FOutCount += static_cast<int64_t>(N);
    State.FOutRoom -= static_cast<int64_t>(N);
  }
}

// 148 is the only marker: 148 0 is a literal 148, 148 N repeats the byte before
// the marker N - 1 more times. After a marker sequence the remembered byte is
// 148 itself.
void RleDecode(TZarnelThreadSafety& State) {
  for (;;) {
    const uint8_t B = State.ReadByte();
    if (State.FEndOfInput) return;
    if (B != RleMarker) {
      State.WriteByte(B);
    } else {
      const uint8_t N = State.ReadByte();
      if (N == 0) {
        State.WriteByte(RleMarker);
      } else {
        for (State.FRunCount = N - 1; State.FRunCount > 0; --State.FRunCount) State.WriteByte(State.FRunByte);
      }
    }
    State.FRunByte = B;
  }
}

}  // namespace zarnel
