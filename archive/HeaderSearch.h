// The search for an entry header among bytes that are not known to be one:
// behind a self-extractor's program, and behind damage when an archive is
// salvaged. A place counts only when a whole header reads there: a header-size
// byte other than 0 (never the end marker), its checksum (levels 0 and 1) or
// its header CRC (levels 2 and 3), a known method, and data that fits in the
// file.
#pragma once

#include <cstdint>

#include "platform/Streams.h"

namespace zarnel {

// True when a header reads at Position by the rule above. Budget, when given,
// is lowered by the bytes the reading took (at least 1), so that a caller can
// bound what a file crowded with method ids costs.
bool HeaderReadsAt(TStream& Stream, int64_t Position, int64_t* Budget = nullptr);

// The first position in [From, To) where a header reads, or -1. Only places
// whose bytes 2 and 6 are '-' (the method id's dashes) are tried; the bytes
// are read in blocks, so the search is linear in To - From as long as Budget
// lasts (each header tried costs what HeaderReadsAt read); once it is spent
// the search gives up (-1).
int64_t FindReadableHeader(TStream& Stream, int64_t From, int64_t To, int64_t& Budget);

// True when a byte other than 0 lies in [From, To).
bool AnyNonZeroByte(TStream& Stream, int64_t From, int64_t To);

}  // namespace zarnel
