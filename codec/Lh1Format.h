// The constants of the -lh1- format (LHarc's adaptive Huffman coding with a
// 4 KiB window), shared by the decoder, the encoder and the match finders.
#pragma once

namespace zarnel::lh1 {

constexpr int WindowSize = 4096;
constexpr int WindowMask = WindowSize - 1;
constexpr int MaxMatch = 60;
constexpr int MinMatch = 3;
constexpr int FirstWrite = WindowSize - MaxMatch;  // first window position written
constexpr int LengthBase = 256 - MinMatch;         // symbol of a match = length + 253
constexpr unsigned char WindowFill = 0x20;         // the window starts full of spaces

// The adaptive code: 256 literals and the match lengths 3 to 60.
constexpr int SymbolCount = 256 + MaxMatch - MinMatch + 1;
constexpr int TreeSize = 2 * SymbolCount - 1;  // 314 leaves and 313 inner nodes
constexpr int Root = TreeSize - 1;
constexpr unsigned RebuildCount = 0x8000;  // root count that halves all counts
static_assert(SymbolCount == 314 && TreeSize == 627);

// The fixed code of a distance's upper 6 bits: canonical codes assigned in
// increasing order, CodesPerLength[L - 3] codes of L bits for L = 3 to 8
// (1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7 and 16 of 8).
constexpr int PositionCodesPerLength[6] = {1, 3, 8, 12, 24, 16};

}  // namespace zarnel::lh1
