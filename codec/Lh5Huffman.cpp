// -lh5- Huffman code construction (placeholder until written).
#include "codec/Lh5.h"

namespace zarnel {

int MakeHuffmanCode(TZarnelThreadSafety&, int, uint16_t*, uint8_t*, uint16_t*) { throw Exception("not yet"); }

}  // namespace zarnel
