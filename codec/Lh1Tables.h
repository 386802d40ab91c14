// Working tables of the -lh1- coders (adaptive Huffman model, window and the
// binary-tree match finder); part of the codec state.
#pragma once

#include <cstdint>

namespace zarnel {

struct TLh1Tables {
  // Window of 4,096 bytes plus 59 mirror bytes, then 8 bytes never written so
  // that the match finder may compare eight bytes at a time up to the end.
  uint8_t FText[4155 + 8];
  // Match finder: left child of each node, right child of each node then of the
  // 4,096 roots; the child in the low 16 bits, its FTreeSame and FTreeDiff above.
  // The left links of the roots are never used (a root's only child is on its
  // right); they exist so that a descent may load both links of any node.
  uint32_t FTreeLeft[8193];
  uint32_t FTreeRight[8193];
  int16_t FTreeParent[4097];  // match finder: parent of each node
  uint8_t FTreeSame[4097];    // match finder: bytes a node shares with its parent
  uint8_t FTreeDiff[4097];    // match finder: a node's first byte that differs from its parent
  uint16_t FFreq[628];        // model: count per tree position, plus a sentinel
  uint16_t FParent[941];      // model: parent of each position and symbol leaf
  uint16_t FChild[627];       // model: child of each position
  uint16_t FPutBuf;           // bit output word
  uint8_t FPutLen;            // pending bits in FPutBuf
  uint16_t FGetBuf;           // bit input word
  uint8_t FGetLen;            // valid bits in FGetBuf
  uint16_t FMatchPos;         // best match found: distance minus 1
  uint16_t FMatchLen;         // best match found: length
};

}  // namespace zarnel
