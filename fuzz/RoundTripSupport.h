// Shared by the packing round-trip fuzz targets: the small program that builds
// their data, packing without the growth limit, and the checksum to compare.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

#include "codec/CodeStream.h"

namespace zarnel::fuzz {

// Builds data from a small program, so that long matches, full 256-byte
// matches and window slides are common; at most MaxData bytes:
//   0x00-0x7F n:  the next n + 1 bytes literally
//   0x80-0xBF:    a run, count = (low 6 bits << 8 | next) + 1, then the byte
//   0xC0-0xFF:    a copy, length = (low 6 bits << 8 | next) + 1, then distance
//                 - 1 as two bytes (high first), from the output built so far
inline std::vector<uint8_t> RunProgram(const uint8_t* P, size_t Size, size_t MaxData) {
  std::vector<uint8_t> Out;
  size_t I = 0;
  auto Next = [&]() -> uint8_t { return I < Size ? P[I++] : 0; };
  while (I < Size && Out.size() < MaxData) {
    const uint8_t Op = Next();
    if (Op < 0x80) {
      for (int K = 0; K <= Op && I < Size; ++K) Out.push_back(Next());
    } else if (Op < 0xC0) {
      const size_t Count = (static_cast<size_t>(Op & 0x3F) << 8 | Next()) + 1;
      Out.insert(Out.end(), Count, Next());
    } else {
      const size_t Length = (static_cast<size_t>(Op & 0x3F) << 8 | Next()) + 1;
      size_t Distance = static_cast<size_t>(Next()) << 8;
      Distance = (Distance | Next()) + 1;
      if (Out.empty()) continue;
      if (Distance > Out.size()) Distance = Out.size();
      for (size_t K = 0; K < Length; ++K) Out.push_back(Out[Out.size() - Distance]);
    }
  }
  if (Out.size() > MaxData) Out.resize(MaxData);
  return Out;
}

// Packs Data with Encode(S) on a state set up by hand without the limit that
// makes CodeStream refuse data that grows.
template <class TEncode>
std::vector<uint8_t> PackUnlimited(TZarnelThreadSafety& S, const std::vector<uint8_t>& Data, TEncode Encode) {
  TMemoryStream Source(Data), Dest;
  S.FSource = &Source;
  S.FDest = &Dest;
  S.FInBuffer.assign(CodecBlockSize, 0);
  S.FOutBuffer.assign(CodecBlockSize, 0);
  S.FInPos = S.FInCount = S.FOutLen = 0;
  S.FEndOfInput = false;
  S.FInLeft = static_cast<int64_t>(Data.size());
  S.FBlockSize = CodecBlockSize;
  S.FOutRoom = std::numeric_limits<int64_t>::max();
  S.FOutCount = 0;
  S.FScramble = S.FDescramble = false;
  Encode(S);
  if (S.FOutLen > 0) Dest.Write(S.FOutBuffer.data(), S.FOutLen);
  S.FSource = S.FDest = nullptr;
  return Dest.Data();
}

inline uint16_t Crc16Of(const std::vector<uint8_t>& Data) {
  uint16_t Crc = 0;
  for (uint8_t B : Data) Crc = Crc16Update(Crc, B);
  return Crc;
}

}  // namespace zarnel::fuzz
