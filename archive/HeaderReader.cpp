// The LHA header reader (placeholder until written).
#include "archive/LhaHeader.h"

namespace zarnel {

const std::array<std::array<char, 5>, 4> MethodIds = {{{{'-', 'l', 'h', '0', '-'}}, {{'-', 'l', 'h', '1', '-'}}, {{'-', 'l', 'h', '5', '-'}}, {{'-', 'r', 'l', 'e', '-'}}}};

std::string MethodIdText(const std::array<char, 5>&) { throw Exception("not yet"); }

int ReadBasicHeader(TStream&, TLHAHeader&) { throw Exception("not yet"); }

uint8_t SumHeaderBytes(TStream&, int64_t, int64_t) { throw Exception("not yet"); }

bool ReadLhaHeader(TStream&, TLHAHeader&, uint16_t&, std::string&) { throw Exception("not yet"); }

TZarnelMethod MethodIndex(const std::array<char, 5>&) { throw Exception("not yet"); }

int32_t HeaderDateTime(const TLHAHeader& Header) { return static_cast<int32_t>((uint32_t{Header.FileDate} << 16) | Header.FileTime); }

}  // namespace zarnel
