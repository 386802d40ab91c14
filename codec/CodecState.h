// The codec state: everything a coder needs while one archive entry is copied
// or recoded. Coders see entry data only through ReadByte and WriteByte, which
// also carry the block I/O, progress, cancelling, CRC-16, scrambling, the byte
// count and the rule that packed data may not outgrow its source.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "codec/CodecEvents.h"
#include "codec/CodecExceptions.h"
#include "codec/Lh1Tables.h"
#include "codec/Lh5Tables.h"
#include "platform/Streams.h"

namespace zarnel {

class TWorkerPool;
namespace lh1 {
class TParallelFinder;
}
namespace lh5 {
class TParallelFinder;
template <int Bits>
struct TLargeEncoder;
}  // namespace lh5

constexpr int32_t CodecBlockSize = 8192;

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final inversion.
constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> Table{};
  for (unsigned I = 0; I < 256; ++I) {
    uint16_t R = static_cast<uint16_t>(I);
    for (int K = 0; K < 8; ++K) R = (R & 1) ? static_cast<uint16_t>((R >> 1) ^ 0xA001) : static_cast<uint16_t>(R >> 1);
    Table[I] = R;
  }
  return Table;
}
inline constexpr std::array<uint16_t, 256> Crc16Table = MakeCrc16Table();

inline uint16_t Crc16Update(uint16_t Crc, uint8_t B) {
  return static_cast<uint16_t>(Crc16Table[(Crc ^ B) & 0xFF] ^ (Crc >> 8));
}

// The same CRC over Count bytes at once (64 bytes per step by carry-less
// multiplication where the processor has it, else sixteen by tables); equal to
// Crc16Update applied to each byte in turn.
uint16_t Crc16Block(uint16_t Crc, const uint8_t* Data, size_t Count);
// The same, also adding the bytes to Sum (wrapping at 2^32).
uint16_t Crc16Block(uint16_t Crc, const uint8_t* Data, size_t Count, uint32_t& Sum);

// Whole percentage of Part in Total, 64-bit and truncating: 100 when Total is 0,
// Part / (Total / 100) above 100,000, else 100 * Part / Total.
int32_t PercentOf(int64_t Total, int64_t Part);

struct TZarnelThreadSafety : TLh1Tables, TLh5Tables {
  bool FEndOfInput = false;
  std::vector<uint8_t> FInBuffer;
  std::vector<uint8_t> FOutBuffer;
  int32_t FInPos = 0;
  int32_t FInCount = 0;
  int32_t FOutLen = 0;
  TStream* FSource = nullptr;
  TStream* FDest = nullptr;
  uint8_t FRunByte = 0;
  int32_t FRunCount = 0;
  uint32_t FOutSum = 0;
  int64_t FInLeft = 0;
  int64_t FBlockSize = CodecBlockSize;
  int64_t FInDone = 0;
  int64_t FOutCount = 0;
  bool FDescramble = false;
  bool FScramble = false;
  uint8_t FKey[4] = {0, 0, 0, 0};
  int16_t FKeyIndex = 0;
  int64_t FOutRoom = std::numeric_limits<int64_t>::max();
  TZarnelShowProgressEvent FOnProgress;
  bool FAbort = false;
  uint16_t FInCrc = 0;
  uint16_t FOutCrc = 0;
  // The progress handler was called since the last block write: a block write
  // that finds it false reports first, so that an entry that writes many
  // blocks per block read (a few bytes that claim gigabytes) still hears the
  // handler, and can be cancelled, at every block.
  bool FHeardSinceFlush = false;
  // When this state last gave up the processor (GetTickCount), see YieldNow.
  uint32_t FLastYield = 0;
  // Zero bytes that the -lh1- or -lh5- bit input took in after the end of the
  // packed data (see PastEndByte).
  int32_t FPastEnd = 0;

  // -lh5- decoder, fast path only: FCharTable and FAuxTable (distance code)
  // joined with what each entry's symbol takes from the bit input, so that one
  // lookup gives both (layout in Lh5Decode.cpp). Rebuilt from those tables and
  // the code lengths after every block header.
  uint32_t FCharLookup[4096 + 4] = {};  // four more: a literal's 16-byte copy reads its entry onward
  uint64_t FDistLookup[256] = {};

  // -lh5- family decoder: the member being read (its distance classes and the
  // width of their count; -lh5- unless a decoder of another member set them),
  // and the dictionary of the members larger than FWindow holds (-lh6-,
  // -lh7-), made at first use and kept.
  int32_t FDistCodes = 14;
  int32_t FDistCountBits = 4;
  std::vector<uint8_t> FLargeDictionary;

  // -lh1- and -lh5- encoders: the match finder may run on several threads for
  // large sources (same packed bytes). FFinderThreads 0 takes one per processor
  // (up to 8), 1 keeps it on the calling thread; FFinderSegment and
  // FFinderWarmUp (0: defaults) set the positions per segment (a thread's job)
  // and the warm-up before each. The finders are made at first use and kept.
  int32_t FFinderThreads = 0;
  int64_t FFinderSegment = 0;
  int64_t FFinderWarmUp = 0;
  // Tests: every segment is handed over or taken over (see TParallelSettings).
  bool FFinderJoinEverySegment = false;
  std::shared_ptr<lh5::TParallelFinder> FLh5Parallel;
  std::shared_ptr<lh1::TParallelFinder> FLh1Parallel;
  // -lh6- and -lh7- encoders: their window, chains, block buffer and parallel
  // finder, too large for the state itself; made at first use and kept.
  std::shared_ptr<lh5::TLargeEncoder<lh5::Lh6.DictionaryBits>> FLh6Encoder;
  std::shared_ptr<lh5::TLargeEncoder<lh5::Lh7.DictionaryBits>> FLh7Encoder;
  // The threads that the parallel finder, and the entries coded ahead for
  // this state's owner, run on (codec/WorkerPool.h); made at first use.
  std::shared_ptr<TWorkerPool> FPool;

  // The coder tables start zero-filled.
  TZarnelThreadSafety() : TLh1Tables{}, TLh5Tables{} {}

  // The next source byte, or 0 with FEndOfInput set when the source is used up.
  inline uint8_t ReadByte() {
    if (FInPos == 0 || FInPos >= FInCount) {
      if (!ReadBlock()) return 0;
    }
    uint8_t B = FInBuffer[static_cast<size_t>(FInPos)];
    FInCrc = Crc16Update(FInCrc, B);
    if (FDescramble) B = ScrambleByte(B);
    ++FInPos;
    return B;
  }

  // Up to Count source bytes into Dest, exactly as Count calls of ReadByte
  // would deliver them (same block reads, progress reports, CRC and
  // descrambling). Stops at the end of the source, with FEndOfInput set, and
  // returns the number of bytes delivered.
  inline int32_t ReadBytes(uint8_t* Dest, int32_t Count) {
    int32_t Done = 0;
    while (Done < Count) {
      if (FInPos == 0 || FInPos >= FInCount) {
        if (!ReadBlock()) break;
      }
      const int32_t Take = std::min(Count - Done, FInCount - FInPos);
      const uint8_t* Src = FInBuffer.data() + FInPos;
      FInCrc = Crc16Block(FInCrc, Src, static_cast<size_t>(Take));
      if (FDescramble) {
        for (int32_t I = 0; I < Take; ++I) Dest[Done + I] = ScrambleByte(Src[I]);
      } else {
        std::memcpy(Dest + Done, Src, static_cast<size_t>(Take));
      }
      FInPos += Take;
      Done += Take;
    }
    return Done;
  }

  // Appends B to the destination; raises EUnableToCompress when the allowance
  // FOutRoom is used up. A full buffer is written only when the next byte arrives.
  inline void WriteByte(uint8_t B) {
    if (FOutRoom <= 0) throw EUnableToCompress();
    --FOutRoom;
    if (FOutLen >= CodecBlockSize) FlushOutBlock();
    if (FScramble) B = ScrambleByte(B);
    FOutBuffer[static_cast<size_t>(FOutLen)] = B;
    FOutCrc = Crc16Update(FOutCrc, B);
    FOutSum += B;
    ++FOutLen;
    ++FOutCount;
  }

  // Count bytes to the destination, exactly as Count calls of WriteByte would
  // take them: the byte that finds the allowance used up raises
  // EUnableToCompress after the ones before it went out.
  inline void WriteBytes(const uint8_t* Src, int32_t Count) {
    while (Count > 0) {
      if (FOutRoom <= 0) throw EUnableToCompress();
      if (FOutLen >= CodecBlockSize) FlushOutBlock();
      const int32_t Take = static_cast<int32_t>(std::min<int64_t>({Count, CodecBlockSize - FOutLen, FOutRoom}));
      uint8_t* Dest = FOutBuffer.data() + FOutLen;
      if (FScramble) {
        for (int32_t I = 0; I < Take; ++I) Dest[I] = ScrambleByte(Src[I]);
      } else {
        std::memcpy(Dest, Src, static_cast<size_t>(Take));
      }
      FOutCrc = Crc16Block(FOutCrc, Dest, static_cast<size_t>(Take), FOutSum);
      FOutRoom -= Take;
      FOutLen += Take;
      FOutCount += Take;
      Src += Take;
      Count -= Take;
    }
  }

  // B XOR the next key byte; the same step scrambles and descrambles.
  inline uint8_t ScrambleByte(uint8_t B) {
    B ^= FKey[FKeyIndex];
    FKeyIndex = static_cast<int16_t>((FKeyIndex + 1) & 3);
    return B;
  }

  // Block read of ReadByte: false (with FEndOfInput set) when no byte could be
  // had. Reports progress and raises EZarnelOperationAborted when cancelled.
  bool ReadBlock();
  // Gives up the processor (Sleep(0)) after a block read and before a block
  // write, at most once in YieldInterval milliseconds: a long run still lets
  // other threads in at every block, while many small entries, one block
  // each, do not queue behind every runnable thread on the machine once per
  // entry (on a busy machine that cost more than the decoding).
  void YieldNow();
  static constexpr uint32_t YieldInterval = 10;
  // Writes the full output buffer to FDest after yielding the processor. When
  // no block read reported since the last write, reports the share read
  // first; raises EZarnelOperationAborted when cancelled, before the write.
  void FlushOutBlock();
};

// Counts one zero byte that a bit input takes in after the end of the packed
// data and raises EZarnelBadCRC when there are more than Allowed: a sound
// stream holds every bit its decoder uses, so the bit buffer may run ahead of
// the data by its width but never use a bit from there. Without this an entry
// whose data is cut short, or a few bytes that claim gigabytes, would decode
// zero bits up to the claimed size.
void PastEndByte(TZarnelThreadSafety& State, int32_t Allowed);

// Raises EZarnelBadCRC: the packed data ended before the entry was complete.
[[noreturn]] void PackedDataEnded();

}  // namespace zarnel
