// Working tables of the -lh5- coders (decoder, Huffman code construction,
// encoder and trie match finder); part of the codec state.
#pragma once

#include <cstdint>

#include "codec/Lh5Format.h"

namespace zarnel {

// Sizes of the tables of the -lh5- coders.
namespace lh5 {
// The window: the decoder's dictionary, or the encoder's two dictionary
// halves and look-ahead, and one byte behind.
constexpr int Lh5WindowBytes = 2 * Lh5.DictionarySize() + MaxMatch + 1;
constexpr int TrieNodeCount = 2 * Lh5.DictionarySize();          // internal nodes and leaves
constexpr int TrieLevelCount = Lh5.DictionarySize() + MaxMatch;  // internal nodes and roots
constexpr int TreeNodeCount = 2 * CharCount;                     // Huffman tree nodes of the largest alphabet
}  // namespace lh5

// One node of the -lh5- match finder's trie: an internal node (1 to 8,191) or
// the leaf of a window position (8,192 to 16,383). The fields that one step
// along a hash chain or up the trie reads share a cache line.
struct TLh5TrieNode {
  int16_t Parent;  // 0 = not in the trie
  int16_t Next;    // successor in the hash chain; free list; leaf replaced by a full match: its successor
  uint16_t Slot;   // the hash chain it hangs in
  uint16_t Pos;    // internal node: latest position through it, bit 15 = parent not yet told; root: 0
};

// Level and child count of an internal node (1 to 8,191) or a root (8,192 + c).
struct TLh5TrieLevel {
  uint8_t Level;       // length of the prefix that the strings below share; roots 1
  uint8_t ChildCount;  // wraps; tested for internal nodes only
};

constexpr int Lh5ChainSlots = 32768;

struct TLh5Tables {
  uint8_t FWindow[lh5::Lh5WindowBytes];                    // decoder: dictionary 0..8191; encoder: 0..16639
  uint8_t FBlockBuf[16385];                                // encoder: the block being collected
  uint8_t FBitByte;                                        // partial byte of the bit input or output
  uint8_t FBitCount;                                       // decoder: bits left; encoder: bits free
  uint16_t FBlockLeft;                                     // decoder: symbols left in the block
  uint16_t FBitBuf;                                        // decoder: next 16 bits, next bit in bit 15
  uint16_t FLeft[lh5::TreeNodeCount];                      // Huffman tree: child on bit 0
  uint16_t FRight[lh5::TreeNodeCount];                     // Huffman tree: child on bit 1
  uint8_t FCharLen[lh5::CharCount + 1];                    // char code lengths
  uint8_t FAuxLen[129];                                    // code-length or distance code lengths
  uint16_t FCharFreq[lh5::TreeNodeCount];                  // encoder: char counts, then node weights
  uint16_t FCharTable[4097];                               // decoder: char lookup by 12 bits
  uint16_t FCharCode[lh5::CharCount + 1];                  // encoder: char codes, left-aligned
  uint16_t FDistFreq[2 * lh5::Lh7.DistCodeCount];          // encoder: distance-class counts, then node weights
  uint16_t FAuxTable[257];                                 // decoder: code-length / distance lookup by 8 bits
  uint16_t FAuxCode[129];                                  // encoder: code-length / distance codes, left-aligned
  uint16_t FLenFreq[2 * lh5::LenCodeCount];                // encoder: code-length symbol counts, then node weights
  int16_t FScanPos;                                        // encoder: current window position
  int16_t FBestPos;                                        // encoder: window position of the match found
  int16_t FFreeNode;                                       // match finder: first free internal node
  int16_t FSmallTrieLength;                                // match finder: small source last set up for, or 0
  alignas(64) TLh5TrieNode FTrieNode[lh5::TrieNodeCount];  // match finder: internal nodes and leaves; roots' Pos
  TLh5TrieLevel FTrieLevel[lh5::TrieLevelCount];           // match finder: internal nodes and roots
  int16_t FChainHead[Lh5ChainSlots];                       // match finder: first child in each hash chain
  uint8_t FTreeDepth;                                      // code construction: depth of the leaf count walk
  uint16_t FBlockPos;                                      // encoder: bytes used in FBlockBuf
  uint16_t FFlagMask;                                      // encoder: flag bit of the next symbol
  uint16_t FFlagPos;                                       // encoder: index of the current flag byte
  int16_t FRemain;                                         // encoder: source bytes from FScanPos to the end
  int16_t FBestLen;                                        // encoder: length of the match found
};

}  // namespace zarnel
