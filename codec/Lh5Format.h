// The constants of the -lh5- format family: LZ77 over a dictionary of earlier
// bytes, with three static Huffman codes sent ahead of each block (characters
// and match lengths, the code-length code, distance classes). The members
// -lh4-, -lh5-, -lh6-, -lh7- and -lhx- differ only in the size of the dictionary and
// with it in the number of distance classes and the width of their count.
// Shared by the decoder, the encoder, the match finders and the tables.
#pragma once

#include <cstdint>

namespace zarnel::lh5 {

constexpr int LiteralCount = 256;
constexpr int MinMatch = 3;
constexpr int MaxMatch = 256;
// The character alphabet: the literals, then one symbol per match length.
constexpr int CharCount = LiteralCount + MaxMatch - MinMatch + 1;
constexpr int LengthBase = LiteralCount - MinMatch;  // character symbol of a match = length + 253
constexpr int LenCodeCount = 19;                     // the code-length alphabet
constexpr int MaxCodeLength = 16;                    // bits of the longest Huffman code
constexpr uint8_t WindowFill = 0x20;                 // the dictionary holds spaces before the first byte
static_assert(CharCount == 510 && LengthBase == 253);

// One member of the family.
struct TVariant {
  int DictionaryBits;
  int DistCodeCount;  // distance classes: bit lengths 0 to DictionaryBits (at least 14)
  int DistCountBits;  // width of the field that counts the distance code lengths
  constexpr int DictionarySize() const { return 1 << DictionaryBits; }
};

constexpr TVariant Lh4{12, 14, 4};
constexpr TVariant Lh5{13, 14, 4};
constexpr TVariant Lh6{15, 16, 5};
constexpr TVariant Lh7{16, 17, 5};
// UNLHA32's -lhx-: dictionaries up to 2^19 bytes (its -jmm19), classes 0 to
// 19; a stream that uses a class beyond is refused, as lhasa refuses it.
constexpr TVariant Lhx{19, 20, 5};

}  // namespace zarnel::lh5
