// The -lh5- decoder (placeholder until written).
#include "codec/Lh5.h"

namespace zarnel {

void StartBits(TZarnelThreadSafety&, bool) { throw Exception("not yet"); }

void DropBits(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

uint16_t TakeBits(TZarnelThreadSafety&, int) { throw Exception("not yet"); }

void MakeDecodeTable(TZarnelThreadSafety&, int, const uint8_t*, int, uint16_t*) { throw Exception("not yet"); }

void ReadAuxLengths(TZarnelThreadSafety&, int, int, int) { throw Exception("not yet"); }

void ReadCharLengths(TZarnelThreadSafety&) { throw Exception("not yet"); }

uint16_t ReadCharSymbol(TZarnelThreadSafety&) { throw Exception("not yet"); }

uint16_t ReadDistance(TZarnelThreadSafety&) { throw Exception("not yet"); }

void Lh5Decode(TZarnelThreadSafety&, int64_t) { throw Exception("not yet"); }

}  // namespace zarnel
