// The coder dispatch (placeholder until written).
#include "codec/CodeStream.h"

namespace zarnel {

int64_t CodeStream(TZarnelThreadSafety&, const TCodeStreamOwner&, TStream&, TStream&, bool, uint8_t, uint16_t&, uint8_t, int64_t, int64_t) { throw Exception("not yet"); }

uint32_t KeyFromPassword(const std::string&) { throw Exception("not yet"); }

void StoreData(TZarnelThreadSafety&) { throw Exception("not yet"); }

void RleDecode(TZarnelThreadSafety&) { throw Exception("not yet"); }

}  // namespace zarnel
