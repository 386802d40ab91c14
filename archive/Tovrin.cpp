// The Tovrin multi-file archive reader (placeholder until written).
#include "archive/LhaHeader.h"

namespace zarnel {

bool ReadTovrinHeader(TStream&, TLHAHeader&, uint16_t&, std::string&) { throw Exception("not yet"); }

bool DetectTovrinStream(TStream&) { throw Exception("not yet"); }

}  // namespace zarnel
