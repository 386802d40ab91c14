// -lh5-: LZ77 over an 8,192-byte dictionary (matches of 3 to 256 bytes) with
// static Huffman codes sent anew for every block of symbols.
#pragma once

#include <cstdint>

#include "codec/CodecState.h"
#include "codec/Lh5Format.h"

namespace zarnel {

// Bit input (Writing false) or output (Writing true) reset.
void StartBits(TZarnelThreadSafety& State, bool Writing);

// Decoder.
void DropBits(TZarnelThreadSafety& State, int N);
uint16_t TakeBits(TZarnelThreadSafety& State, int N);
void MakeDecodeTable(TZarnelThreadSafety& State, int NChar, const uint8_t* Lengths, int TableBits, uint16_t* Table);
void ReadAuxLengths(TZarnelThreadSafety& State, int NN, int NBit, int Special);
void ReadCharLengths(TZarnelThreadSafety& State);
uint16_t ReadCharSymbol(TZarnelThreadSafety& State);
uint32_t ReadDistance(TZarnelThreadSafety& State);
void Lh5Decode(TZarnelThreadSafety& State, int64_t OriginalSize);
// Any member of the family: -lh4- and -lh5- take Lh5Decode, the larger
// dictionaries (-lh6-, -lh7-, -lhx-) the paths over the state's large dictionary.
void Lh5DecodeVariant(TZarnelThreadSafety& State, int64_t OriginalSize, const lh5::TVariant& Variant);

// Huffman code construction: returns the root node (N or more) when at least two
// symbols are used, else the only used symbol, or 0 when there is none.
int MakeHuffmanCode(TZarnelThreadSafety& State, int N, uint16_t* Freq, uint8_t* Len, uint16_t* Code);

// Match finder.
void StartMatchFinder(TZarnelThreadSafety& State);
void InsertPos(TZarnelThreadSafety& State);
void DeletePos(TZarnelThreadSafety& State);
void AdvancePos(TZarnelThreadSafety& State);
// Count steps of AdvancePos.
void AdvancePos(TZarnelThreadSafety& State, int Count);
// Moves the upper half and the look-ahead of FWindow down by 8,192 and refills
// from entry 8,448; returns the number of source bytes read (8,192 unless the
// source ended).
int SlideWindow(TZarnelThreadSafety& State);

// Encoder.
void Lh5Encode(TZarnelThreadSafety& State);
// Any of -lh5-, -lh6- and -lh7- (other members: -lh5-).
void Lh5EncodeVariant(TZarnelThreadSafety& State, const lh5::TVariant& Variant);

}  // namespace zarnel
