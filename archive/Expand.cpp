// The expand and verify operation (placeholder until written).
#include "archive/Zarnel.h"

namespace zarnel {

void TZarnel::ExpandArchive(const std::string&, std::vector<std::string>*) { throw Exception("not yet"); }

void TZarnel::DecodeEntry(TStream&, TStream&, bool, TZarnelMethod, uint16_t, int64_t, int64_t) { throw Exception("not yet"); }

int64_t TZarnel::SpaceForFile(const std::string&) const { throw Exception("not yet"); }

std::string TZarnel::TargetOfEntry(const std::string&) const { throw Exception("not yet"); }

}  // namespace zarnel
