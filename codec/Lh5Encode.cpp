// The -lh5- encoder (placeholder until written).
#include "codec/Lh5.h"

namespace zarnel {

void Lh5Encode(TZarnelThreadSafety&) { throw Exception("not yet"); }

}  // namespace zarnel
