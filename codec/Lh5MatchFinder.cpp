// The -lh5- trie match finder (placeholder until written).
#include "codec/Lh5.h"

namespace zarnel {

void StartMatchFinder(TZarnelThreadSafety&) { throw Exception("not yet"); }

void InsertPos(TZarnelThreadSafety&) { throw Exception("not yet"); }

void DeletePos(TZarnelThreadSafety&) { throw Exception("not yet"); }

void AdvancePos(TZarnelThreadSafety&) { throw Exception("not yet"); }

}  // namespace zarnel
