// Working tables of the -lh1- coders (adaptive Huffman model, window and the
// binary-tree match finder); part of the codec state.
#pragma once

#include <cstdint>

namespace zarnel {

struct alignas(8) TLh1TreeNode {
  uint16_t Child[2];  // left and right child, 4,096 for none
  int16_t Parent;     // a node, a root, or 4,096 when the position is in no tree
  uint8_t Same;       // leading bytes the node's string shares with its parent's
  uint8_t Spare;
};

struct TLh1Neighbours {
  uint16_t Prev;  // the next smaller string of the same tree
  uint16_t Next;  // the next greater one
};

// The tables of one -lh1- match finder: the window and its trees, and the best
// match the last insertion found.
struct TLh1FinderTables {
  // Window of 4,096 bytes plus 59 mirror bytes, then 8 bytes never written so
  // that the match finder may compare eight bytes at a time up to the end.
  uint8_t FText[4155 + 8];
  // Match finder: the nodes 0 to 4,095 (window positions) and no node (4,096,
  // which absorbs writes for a missing child). All a descent needs of a node
  // comes with one 8-byte load.
  TLh1TreeNode FTreeNode[4097];
  // Match finder: the only child (on the right) of each of the 4,096 roots,
  // which are numbered 4,097 on; apart from the nodes, so that the tables the
  // finder touches at every step stay small.
  uint16_t FTreeRoot[4096];
  // Match finder: each tree's nodes in the order of their strings, as a doubly
  // linked list (4,096 at either end; entry 4,096 absorbs writes for no node).
  TLh1Neighbours FTreeOrder[4097];
  uint16_t FMatchPos;  // best match found: distance minus 1
  uint16_t FMatchLen;  // best match found: length
};

struct TLh1Tables : TLh1FinderTables {
  uint16_t FFreq[628];    // model: count per tree position, plus a sentinel
  uint16_t FParent[941];  // model: parent of each position and symbol leaf
  uint16_t FChild[627];   // model: child of each position
  uint16_t FPutBuf;       // bit output word
  uint8_t FPutLen;        // pending bits in FPutBuf
  uint16_t FGetBuf;       // bit input word
  uint8_t FGetLen;        // valid bits in FGetBuf
};

}  // namespace zarnel
