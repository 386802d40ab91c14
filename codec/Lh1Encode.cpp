// The -lh1- encoder (placeholder until written).
#include "codec/Lh1.h"

namespace zarnel {

void InitTree(TZarnelThreadSafety&) { throw Exception("not yet"); }

void InsertNode(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

void DeleteNode(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

void PutCode(TZarnelThreadSafety&, int, uint16_t) { throw Exception("not yet"); }

void EncodeChar(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

void EncodePosition(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

void FlushCode(TZarnelThreadSafety&) { throw Exception("not yet"); }

void Lh1Encode(TZarnelThreadSafety&) { throw Exception("not yet"); }

}  // namespace zarnel
