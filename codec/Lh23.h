// LHA 2.0's beta methods, read only: -lh2- (LZ77 over 8 KiB with adaptive
// Huffman codes for characters and distances) and -lh3- (LZ77 over 8 KiB with
// static Huffman codes sent for each block).
#pragma once

#include <cstdint>

#include "codec/CodecState.h"

namespace zarnel {

// Decode Count bytes from the state's input to its output; raise EZarnelBadCRC
// (PackedDataEnded) when the packed data runs out first, ELZHBadDecodeTable for
// codes that cannot be decoded.
void Lh2Decode(TZarnelThreadSafety& State, int64_t Count);
void Lh3Decode(TZarnelThreadSafety& State, int64_t Count);

}  // namespace zarnel
