// Helpers of the -lh1- tests: running the coders on memory streams (through
// CodeStream or on a bare codec state), listing the symbols of a packed stream,
// checking the model's invariants, and wrapping packed data in an archive.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "codec/CodeStream.h"
#include "codec/CodecTestHelpers.h"  // the stream helpers
#include "codec/Lh1.h"
#include "platform/Streams.h"
#include "support/HeaderBytes.h"

namespace zarnel::test {

inline std::unique_ptr<TZarnelThreadSafety> NewState() {
  return std::make_unique<TZarnelThreadSafety>();
}

// Packs Data with -lh1- through CodeStream; raises EUnableToCompress as the
// compress operation sees it.
inline std::vector<uint8_t> PackLh1(TZarnelThreadSafety& State, const std::vector<uint8_t>& Data,
                                    uint16_t* Crc = nullptr) {
  TMemoryStream Source(Data);
  TMemoryStream Dest;
  TCodeStreamOwner Owner;
  uint16_t C = 0;
  int64_t Written =
      CodeStream(State, Owner, Dest, Source, false, CodeCompress, C, MethodLh1, 0, static_cast<int64_t>(Data.size()));
  EXPECT_EQ(Written, static_cast<int64_t>(Dest.Data().size()));
  if (Crc) *Crc = C;
  return Dest.Data();
}

inline std::vector<uint8_t> PackLh1(const std::vector<uint8_t>& Data, uint16_t* Crc = nullptr) {
  auto State = NewState();
  return PackLh1(*State, Data, Crc);
}

// Expands packed -lh1- data to Count bytes through CodeStream.
inline std::vector<uint8_t> UnpackLh1(TZarnelThreadSafety& State, const std::vector<uint8_t>& Packed, int64_t Count,
                                      uint16_t* Crc = nullptr) {
  TMemoryStream Source(Packed);
  TMemoryStream Dest;
  TCodeStreamOwner Owner;
  uint16_t C = 0;
  CodeStream(State, Owner, Dest, Source, false, CodeExpand, C, MethodLh1, Count, static_cast<int64_t>(Packed.size()));
  if (Crc) *Crc = C;
  return Dest.Data();
}

inline std::vector<uint8_t> UnpackLh1(const std::vector<uint8_t>& Packed, int64_t Count, uint16_t* Crc = nullptr) {
  auto State = NewState();
  return UnpackLh1(*State, Packed, Count, Crc);
}

// A codec state set up by hand on memory streams, without the allowance rule,
// for driving the coder's own routines.
class TBareCoder {
public:
  explicit TBareCoder(std::vector<uint8_t> Input = {}) : FState(NewState()), FSource(std::move(Input)) {
    FState->FSource = &FSource;
    FState->FDest = &FDest;
    FState->FInBuffer.assign(CodecBlockSize, 0);
    FState->FOutBuffer.assign(CodecBlockSize, 0);
    FState->FInLeft = FSource.Size();
    FState->FBlockSize = CodecBlockSize;
    FState->FOutRoom = std::numeric_limits<int64_t>::max();
  }
  TZarnelThreadSafety& State() { return *FState; }
  TMemoryStream& Source() { return FSource; }
  // Everything written so far, including the partial last block.
  std::vector<uint8_t> Output() {
    std::vector<uint8_t> Out = FDest.Data();
    Out.insert(Out.end(), FState->FOutBuffer.begin(), FState->FOutBuffer.begin() + FState->FOutLen);
    return Out;
  }
  // Bits taken from the source so far (while the source lasts).
  int64_t BitsRead() { return 8 * (FSource.Position() - FState->FInCount + FState->FInPos) - FState->FGetLen; }

private:
  std::unique_ptr<TZarnelThreadSafety> FState;
  TMemoryStream FSource;
  TMemoryStream FDest;
};

// Writes an -lh1- stream symbol by symbol with the encoder's routines.
class TLh1StreamWriter {
public:
  TLh1StreamWriter() { StartModel(FCoder.State()); }
  TLh1StreamWriter& Literal(int Byte) {
    EncodeChar(FCoder.State(), Byte);
    return *this;
  }
  TLh1StreamWriter& Match(int Length, int Position) {
    EncodeChar(FCoder.State(), Length + 253);
    EncodePosition(FCoder.State(), Position);
    return *this;
  }
  TZarnelThreadSafety& State() { return FCoder.State(); }
  // Bits written so far.
  int64_t Bits() { return 8 * FCoder.State().FOutCount + FCoder.State().FPutLen; }
  std::vector<uint8_t> Finish() {
    FlushCode(FCoder.State());
    return FCoder.Output();
  }

private:
  TBareCoder FCoder;
};

// Packs Data with Lh1Encode on a bare state: no allowance, nothing stored instead.
inline std::vector<uint8_t> PackLh1Bare(const std::vector<uint8_t>& Data) {
  TBareCoder Coder(Data);
  Lh1Encode(Coder.State());
  return Coder.Output();
}

// One decoded symbol: a literal byte or a match (Length, Distance - 1), and the
// length of its Huffman code.
struct TLh1Symbol {
  bool Match = false;
  int Value = 0;  // the byte, or the match length
  int Position = 0;
  int CodeBits = 0;
  bool operator==(const TLh1Symbol& O) const {
    return Match == O.Match && Value == O.Value && (!Match || Position == O.Position);
  }
};

inline TLh1Symbol Literal(int Byte) {
  return TLh1Symbol{false, Byte, 0, 0};
}
inline TLh1Symbol Match(int Length, int Position) {
  return TLh1Symbol{true, Length, Position, 0};
}

inline std::string ToString(const TLh1Symbol& S) {
  return S.Match ? "M" + std::to_string(S.Value) + "@" + std::to_string(S.Position) : "L" + std::to_string(S.Value);
}
inline void PrintTo(const TLh1Symbol& S, std::ostream* Os) {
  *Os << ToString(S);
}

// The symbols of a packed stream until Count bytes are described.
inline std::vector<TLh1Symbol> Lh1Symbols(std::vector<uint8_t> Packed, int64_t Count) {
  // Zero bytes behind the data read as the end of the source does, and keep the
  // byte position meaningful for counting bits.
  Packed.resize(Packed.size() + 64, 0);
  TBareCoder Coder(Packed);
  auto& State = Coder.State();
  StartModel(State);
  std::vector<TLh1Symbol> Out;
  int64_t Done = 0;
  while (Done < Count) {
    int64_t Before = Coder.BitsRead();
    int C = DecodeChar(State);
    TLh1Symbol S;
    S.CodeBits = static_cast<int>(Coder.BitsRead() - Before);
    if (C < 256) {
      S.Value = C;
      Done += 1;
    } else {
      S.Match = true;
      S.Value = C - 253;
      S.Position = DecodePosition(State);
      Done += S.Value;
    }
    Out.push_back(S);
  }
  return Out;
}

// Code length of symbol S in the model as it stands.
inline int Lh1CodeLength(const TZarnelThreadSafety& State, int S) {
  int Length = 0;
  for (int K = State.FParent[S + 627]; K != 626; K = State.FParent[K]) ++Length;  // from the leaf up
  return Length;
}

// The model's invariants: counts in order, each inner node the sum of its two
// children, parent links that match the child links, every symbol in one leaf.
inline ::testing::AssertionResult Lh1ModelIsConsistent(const TZarnelThreadSafety& State) {
  if (State.FFreq[627] != 0xFFFF) return ::testing::AssertionFailure() << "sentinel lost";
  if (State.FParent[626] != 0) return ::testing::AssertionFailure() << "root has a parent";
  std::vector<int> Seen(314, 0);
  for (int I = 0; I < 627; ++I) {
    if (I > 0 && State.FFreq[I] < State.FFreq[I - 1]) {
      return ::testing::AssertionFailure() << "count at " << I << " below its left neighbour";
    }
    int K = State.FChild[I];
    if (K >= 627) {
      if (K >= 627 + 314) return ::testing::AssertionFailure() << "bad leaf at " << I;
      ++Seen[K - 627];
      if (State.FParent[K] != I) return ::testing::AssertionFailure() << "leaf link of " << K - 627;
    } else {
      if (K % 2 != 0 || K + 1 >= I) return ::testing::AssertionFailure() << "bad children of " << I;
      if (State.FParent[K] != I || State.FParent[K + 1] != I) {
        return ::testing::AssertionFailure() << "parent link below " << I;
      }
      if (State.FFreq[I] != State.FFreq[K] + State.FFreq[K + 1]) {
        return ::testing::AssertionFailure() << "count of " << I << " is not the sum of its children";
      }
    }
  }
  for (int S = 0; S < 314; ++S) {
    if (Seen[S] != 1) return ::testing::AssertionFailure() << "symbol " << S << " in " << Seen[S] << " leaves";
  }
  return ::testing::AssertionSuccess();
}

// One entry of an archive: a level-0 header, or a level-1 header (OS "M", no
// extension headers), then the packed -lh1- data.
inline std::vector<uint8_t> Lh1ArchiveEntry(const std::string& Name, const std::vector<uint8_t>& Original,
                                            const std::vector<uint8_t>& Packed, int Level) {
  TRawHeader H;
  H.Method = "-lh1-";
  H.PackedSize = static_cast<uint32_t>(Packed.size());
  H.OriginalSize = static_cast<uint32_t>(Original.size());
  H.FileTime = 12u << 11;                                // 12:00:00
  H.FileDate = ((2020u - 1980u) << 9) | (1u << 5) | 1u;  // 2020-01-01
  H.Level = static_cast<uint8_t>(Level);
  H.Name = Name;
  H.Crc = Crc16Of(Original);
  return Concat({RawHeaderBytes(H), Packed});
}

// A one-entry archive with its end marker.
inline std::vector<uint8_t> Lh1Archive(const std::string& Name, const std::vector<uint8_t>& Original,
                                       const std::vector<uint8_t>& Packed, int Level) {
  auto Out = Lh1ArchiveEntry(Name, Original, Packed, Level);
  Out.push_back(0);
  return Out;
}

// The first entry of a level-0 or level-1 archive, found without the header reader.
struct TRawEntry {
  std::string Method;
  std::vector<uint8_t> Packed;
  int64_t OriginalSize = 0;
  uint16_t Crc = 0;
};

inline TRawEntry FirstEntry(const std::vector<uint8_t>& Archive) {
  TRawEntry E;
  size_t HeaderSize = Archive.at(0);
  E.Method.assign(Archive.begin() + 2, Archive.begin() + 7);
  uint32_t PackedSize = Le32(Archive, 7);
  E.OriginalSize = Le32(Archive, 11);
  int Level = Archive.at(20);
  size_t NameLength = Archive.at(21);
  E.Crc = Le16(Archive, 22 + NameLength);
  size_t Data = 2 + HeaderSize;
  if (Level == 1) {
    // Extension headers follow the base header and count in the packed size.
    for (uint32_t Next = Le16(Archive, Data - 2); Next != 0; Next = Le16(Archive, Data - 2)) {
      Data += Next;
      PackedSize -= Next;
    }
  }
  E.Packed.assign(Archive.begin() + static_cast<std::ptrdiff_t>(Data),
                  Archive.begin() + static_cast<std::ptrdiff_t>(Data + PackedSize));
  return E;
}

}  // namespace zarnel::test
