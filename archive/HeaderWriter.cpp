// The LHA header writer (placeholder until written).
#include "archive/LhaHeader.h"

namespace zarnel {

void CheckStoredNameFits(const std::string&, uint8_t, int64_t) { throw Exception("not yet"); }

void WriteHeader(TStream&, TLHAHeader&, uint16_t, const std::string&) { throw Exception("not yet"); }

void WriteBasicHeader(TStream&, const TLHAHeader&) { throw Exception("not yet"); }

void WriteEndMarker(TStream& Stream) { const uint8_t Zero = 0; Stream.Write(&Zero, 1); }

}  // namespace zarnel
