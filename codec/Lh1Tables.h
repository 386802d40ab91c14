// Working tables of the -lh1- coders (adaptive Huffman model, window and the
// binary-tree match finder); part of the codec state.
#pragma once

#include <cstdint>

namespace zarnel {

struct TLh1Tables {
  uint8_t FText[4155];        // window of 4,096 bytes plus 59 mirror bytes
  int16_t FTreeLeft[4097];    // match finder: left child of each node
  int16_t FTreeRight[8193];   // match finder: right child, then the 4,096 roots
  int16_t FTreeParent[4097];  // match finder: parent of each node
  uint8_t FTreeSame[4097];    // match finder: bytes a node shares with its parent
  uint16_t FFreq[628];        // model: count per tree position, plus a sentinel
  int16_t FParent[941];       // model: parent of each position and symbol leaf
  int16_t FChild[627];        // model: child of each position
  uint16_t FPutBuf;           // bit output word
  uint8_t FPutLen;            // pending bits in FPutBuf
  uint16_t FGetBuf;           // bit input word
  uint8_t FGetLen;            // valid bits in FGetBuf
  uint16_t FMatchPos;         // best match found: distance minus 1
  uint16_t FMatchLen;         // best match found: length
};

}  // namespace zarnel
