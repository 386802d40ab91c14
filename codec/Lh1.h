// -lh1-: LZSS over a 4,096-byte window with an adaptive Huffman code for
// literals and match lengths and a fixed prefix code for distances (LZHUF).
#pragma once

#include <cstdint>

#include "codec/CodecState.h"

namespace zarnel {

// The adaptive model, shared by both directions.
void StartModel(TZarnelThreadSafety& State);
void UpdateModel(TZarnelThreadSafety& State, int S);
void RebuildModel(TZarnelThreadSafety& State);

// Decoder.
unsigned GetBits(TZarnelThreadSafety& State, int N);
int DecodeChar(TZarnelThreadSafety& State);
int DecodePosition(TZarnelThreadSafety& State);
void Lh1Decode(TZarnelThreadSafety& State, int64_t Count);

// Encoder.
void InitTree(TLh1FinderTables& State);
void InsertNode(TLh1FinderTables& State, int R);
// Inserts R where its match is not needed: the tree changes exactly as with
// InsertNode; FMatchLen and FMatchPos are left as they are.
void InsertNodeUnmatched(TLh1FinderTables& State, int R);
void DeleteNode(TLh1FinderTables& State, int P);
// Keep the shared-prefix lengths right while DeleteNode rearranges a tree:
// LinkSame when Q gets the new parent P, LinkNode when R replaces its parent Q below P.
void LinkSame(TLh1FinderTables& State, int N, int P, int Q);
void LinkNode(TLh1FinderTables& State, int P, int Q, int R);
void PutCode(TZarnelThreadSafety& State, int N, uint16_t C);
void EncodeChar(TZarnelThreadSafety& State, int S);
void EncodePosition(TZarnelThreadSafety& State, int D);
void FlushCode(TZarnelThreadSafety& State);
void Lh1Encode(TZarnelThreadSafety& State);

}  // namespace zarnel
