// The -lh1- adaptive Huffman model (placeholder until written).
#include "codec/Lh1.h"

namespace zarnel {

void StartModel(TZarnelThreadSafety&) { throw Exception("not yet"); }

void UpdateModel(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

void RebuildModel(TZarnelThreadSafety&) { throw Exception("not yet"); }

}  // namespace zarnel
