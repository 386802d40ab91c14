// The -lh1- decoder (placeholder until written).
#include "codec/Lh1.h"

namespace zarnel {

unsigned GetBits(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

int DecodeChar(TZarnelThreadSafety&) { throw Exception("not yet"); }

int DecodePosition(TZarnelThreadSafety&) { throw Exception("not yet"); }

void Lh1Decode(TZarnelThreadSafety&, int64_t) { throw Exception("not yet"); }

}  // namespace zarnel
