// Block reads and writes of the codec state (placeholder until written).
#include "codec/CodecState.h"

namespace zarnel {

int32_t PercentOf(int64_t Total, int64_t Part) { if (Total == 0) return 100; if (Total > 100000) return static_cast<int32_t>(Part / (Total / 100)); return static_cast<int32_t>((100 * Part) / Total); }

bool TZarnelThreadSafety::ReadBlock() { throw Exception("not yet"); }

void TZarnelThreadSafety::FlushOutBlock() { throw Exception("not yet"); }

}  // namespace zarnel
