// Constants of the -lh5- stream and the decoder's plain path, which the tests
// and fuzz targets compare with the fast path that Lh5Decode normally takes.
#pragma once

#include <cstdint>

#include "codec/CodecState.h"
#include "codec/Lh5Format.h"

namespace zarnel {

namespace lh5 {

constexpr int DictionarySize = Lh5.DictionarySize();
constexpr int DictionaryMask = DictionarySize - 1;
constexpr int DistCodeCount = Lh5.DistCodeCount;  // distance classes 0 to 13
constexpr int CharTableBits = 12;
constexpr int AuxTableBits = 8;
constexpr uint8_t InitialByte = WindowFill;
// Zero bytes after the end of the packed data that the 16 bits of look-ahead in
// FBitBuf may take in while every bit used lies inside the data: the last bit
// of the data is used with at most 16 + 7 bits behind it loaded. A third such
// byte means that a bit past the end was used, and the entry is refused.
constexpr int32_t PastEndBytes = 2;

}  // namespace lh5

// Lh5Decode done one byte at a time on ReadCharSymbol, ReadDistance and
// WriteByte. Lh5Decode takes this path for states its fast path does not cover
// (scrambled output, a partly filled output buffer, a small allowance); both
// give the same bytes, events and final state.
void Lh5DecodePlain(TZarnelThreadSafety& State, int64_t OriginalSize);
// The same for Lh5DecodeVariant (-lh6-, -lh7-: the plain loop over the large
// dictionary).
void Lh5DecodeVariantPlain(TZarnelThreadSafety& State, int64_t OriginalSize, const lh5::TVariant& Variant);

// On: the fast path takes the symbol loop that every processor runs, also
// where one written for the processor exists (x86-64 with BMI2), so that the
// tests see both. Set it only while nothing decodes.
void Lh5UsePortableSymbolLoop(bool On);
// On (the default): entries of less than 4 KiB take the plain path, which
// needs no lookup tables. Off, they take the fast path as larger ones do, so
// that the tests and fuzz targets that compare the two paths see it on small
// and damaged entries too. Set it only while nothing decodes.
void Lh5DecodeSmallEntriesPlainly(bool On);

}  // namespace zarnel
