// LArc's methods: -lz5- (LZSS over a 4,096-byte window, eight items behind
// each flag byte) and -lzs- (LZSS over a 2,048-byte window, coded bit by bit).
// -lz4- is stored and needs no coder of its own.
#pragma once

#include <cstdint>

#include "codec/CodecState.h"

namespace zarnel {

// Decode Count bytes from the state's input to its output; raise
// EZarnelBadCRC (PackedDataEnded) when the packed data runs out first.
void Lz5Decode(TZarnelThreadSafety& State, int64_t Count);
void LzsDecode(TZarnelThreadSafety& State, int64_t Count);

}  // namespace zarnel
