// Helpers of the codec tests: a stream that records how it is used, a bit
// writer for hand-made -lh5- streams, a minimal locator of the entries of level
// 0 and 1 archives, and CodeStream called with a small owner record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/CodeStream.h"
#include "platform/Streams.h"
#include "support/HeaderBytes.h"  // Crc16Of, Le16, Le32

namespace zarnel::test {

// A memory stream that records the counts asked of Read and given to Write, and
// can deliver fewer bytes than it holds (a cut archive) or fail its writes.
class TRecordingStream : public TMemoryStream {
public:
  TRecordingStream() = default;
  explicit TRecordingStream(std::vector<uint8_t> Data) : TMemoryStream(std::move(Data)) {}

  int64_t Read(void* Buffer, int64_t Count) override {
    Reads.push_back(Count);
    if (Delivered >= DeliverLimit) return 0;
    const int64_t N = TMemoryStream::Read(Buffer, std::min(Count, DeliverLimit - Delivered));
    Delivered += N;
    return N;
  }
  void Write(const void* Buffer, int64_t Count) override {
    Writes.push_back(Count);
    if (FailWrites) throw EWriteError("disk full");
    TMemoryStream::Write(Buffer, Count);
  }

  std::vector<int64_t> Reads;
  std::vector<int64_t> Writes;
  int64_t DeliverLimit = INT64_MAX;
  int64_t Delivered = 0;
  bool FailWrites = false;
};

// Writes fields most significant bit first, as the -lh5- stream sends them.
class TBitWriter {
public:
  void Put(int Bits, uint32_t Value) {
    for (int I = Bits - 1; I >= 0; --I) {
      FAcc = static_cast<uint8_t>((FAcc << 1) | ((Value >> I) & 1));
      if (++FUsed == 8) {
        FBytes.push_back(FAcc);
        FAcc = 0;
        FUsed = 0;
      }
    }
  }
  // A 3-bit length field of a code-length or distance code (7 and up as a run).
  void PutAuxLength(int Length) {
    if (Length < 7) {
      Put(3, static_cast<uint32_t>(Length));
    } else {
      Put(3, 7);
      for (int I = 7; I < Length; ++I) Put(1, 1);
      Put(1, 0);
    }
  }
  // The bytes so far, the last one filled with zero bits.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> Out = FBytes;
    if (FUsed > 0) Out.push_back(static_cast<uint8_t>(FAcc << (8 - FUsed)));
    return Out;
  }

private:
  std::vector<uint8_t> FBytes;
  uint8_t FAcc = 0;
  int FUsed = 0;
};

// One entry of a level 0 or level 1 archive, located without the archive code.
struct TLzhEntry {
  std::string Name;
  std::string Method;
  int64_t DataPosition = 0;
  int64_t PackedSize = 0;  // data only, extension headers taken off
  int64_t OriginalSize = 0;
  uint16_t Crc = 0;
};

inline std::vector<TLzhEntry> ListLzhEntries(const std::vector<uint8_t>& A, size_t Pos = 0) {
  std::vector<TLzhEntry> Entries;
  while (Pos < A.size() && A[Pos] != 0) {
    const size_t HeaderSize = A.at(Pos);
    const int Level = A.at(Pos + 20);
    if (Level > 1) throw std::runtime_error("header level " + std::to_string(Level));
    TLzhEntry E;
    E.Method.assign(reinterpret_cast<const char*>(&A.at(Pos + 2)), 5);
    E.PackedSize = Le32(A, Pos + 7);
    E.OriginalSize = Le32(A, Pos + 11);
    const size_t NameLength = A.at(Pos + 21);
    E.Name.assign(reinterpret_cast<const char*>(&A.at(Pos + 22)), NameLength);
    E.Crc = Le16(A, Pos + 22 + NameLength);
    size_t Data = Pos + HeaderSize + 2;
    if (Level == 1) {
      // The basic header ends with the size of the first extension header; each
      // extension ends with the size of the next. They count as packed data.
      size_t Next = Le16(A, Data - 2);
      while (Next != 0) {
        E.PackedSize -= static_cast<int64_t>(Next);
        Data += Next;
        Next = Le16(A, Data - 2);
      }
    }
    E.DataPosition = static_cast<int64_t>(Data);
    Entries.push_back(E);
    Pos = Data + static_cast<size_t>(E.PackedSize);
  }
  return Entries;
}

// The packed bytes of an entry.
inline std::vector<uint8_t> EntryData(const std::vector<uint8_t>& Archive, const TLzhEntry& E) {
  const size_t From = static_cast<size_t>(E.DataPosition);
  const size_t To = std::min(Archive.size(), From + static_cast<size_t>(E.PackedSize));
  return std::vector<uint8_t>(Archive.begin() + static_cast<std::ptrdiff_t>(From),
                              Archive.begin() + static_cast<std::ptrdiff_t>(To));
}

// What one CodeStream call produced.
struct TCoded {
  std::vector<uint8_t> Output;
  uint16_t Crc = 0;
  int64_t Result = 0;
};

// Runs CodeStream once on Input with a fresh state; the packed size is
// Input's length either way.
inline TCoded RunCodeStream(const std::vector<uint8_t>& Input, bool Encrypted, uint8_t Mode, uint8_t Method,
                            int64_t OriginalSize, const std::string& Password) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  TCodeStreamOwner Owner;
  Owner.Password = Password;
  TMemoryStream Source(Input);
  TMemoryStream Dest;
  TCoded R;
  R.Result = CodeStream(*State, Owner, Dest, Source, Encrypted, Mode, R.Crc, Method, OriginalSize,
                        static_cast<int64_t>(Input.size()));
  R.Output = Dest.Data();
  return R;
}

// Expands packed bytes through CodeStream with a fresh state.
inline TCoded ExpandBytes(const std::vector<uint8_t>& Packed, uint8_t Method, int64_t OriginalSize,
                          const std::string& Password = "", bool Encrypted = false) {
  return RunCodeStream(Packed, Encrypted, CodeExpand, Method, OriginalSize, Password);
}

inline TCoded CompressBytes(const std::vector<uint8_t>& File, uint8_t Method, const std::string& Password = "") {
  return RunCodeStream(File, false, CodeCompress, Method, 0, Password);
}

}  // namespace zarnel::test
