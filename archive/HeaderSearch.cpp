// The search for an entry header among bytes that are not known to be one
// (see HeaderSearch.h).
#include "archive/HeaderSearch.h"

#include <algorithm>
#include <string>
#include <vector>

#include "archive/LhaHeader.h"

namespace zarnel {

namespace {

// The search reads the file in blocks of this size; a candidate near a block's
// end is read again with the next block, which overlaps by the method id's span.
constexpr int64_t SearchBlockSize = 256 * 1024;
constexpr int64_t MethodIdSpan = 7;  // bytes 0 to 6 of a header

}  // namespace

bool HeaderReadsAt(TStream& Stream, int64_t Position, int64_t* Budget) {
  struct TCharge {
    TStream& S;
    int64_t From;
    int64_t* Budget;
    ~TCharge() {
      if (Budget) *Budget -= std::max<int64_t>(S.Position() - From, 1);
    }
  } Charge{Stream, Position, Budget};
  try {
    Stream.SetPosition(Position);
    uint8_t First = 0;
    if (Stream.Read(&First, 1) != 1 || First == 0) return false;
    Stream.SetPosition(Position);
    TLHAHeader Header;
    uint16_t Crc = 0;
    std::string Name;
    if (!ReadLhaHeader(Stream, Header, Crc, Name, true)) return false;
    MethodIndex(Header.MethodId, true);
    const int64_t DataStart = Stream.Position();
    return Header.PackedSize >= 0 && Header.PackedSize <= Stream.Size() - DataStart;
  } catch (const Exception&) {
    return false;
  }
}

int64_t FindReadableHeader(TStream& Stream, int64_t From, int64_t To, int64_t& Budget) {
  To = std::min(To, Stream.Size());
  std::vector<uint8_t> Block;
  for (int64_t BlockStart = std::max<int64_t>(From, 0); BlockStart < To && Budget > 0;) {
    const int64_t Want = std::min(SearchBlockSize + MethodIdSpan, Stream.Size() - BlockStart);
    Block.resize(static_cast<size_t>(Want));
    Stream.SetPosition(BlockStart);
    const int64_t Got = Stream.Read(Block.data(), Want);
    const int64_t Last = std::min(BlockStart + SearchBlockSize, To);
    for (int64_t P = BlockStart; P < Last && P - BlockStart + MethodIdSpan <= Got; ++P) {
      const uint8_t* B = Block.data() + (P - BlockStart);
      if (B[0] == 0 || B[2] != '-' || B[6] != '-') continue;
      if (HeaderReadsAt(Stream, P, &Budget)) return P;
      if (Budget <= 0) return -1;
    }
    if (Got < MethodIdSpan) break;
    BlockStart = Last;
  }
  return -1;
}

bool AnyNonZeroByte(TStream& Stream, int64_t From, int64_t To) {
  uint8_t Buffer[4096];
  Stream.SetPosition(From);
  while (From < To) {
    const int64_t Got = Stream.Read(Buffer, std::min<int64_t>(sizeof Buffer, To - From));
    if (Got <= 0) return false;
    if (std::any_of(Buffer, Buffer + Got, [](uint8_t B) { return B != 0; })) return true;
    From += Got;
  }
  return false;
}

}  // namespace zarnel
