// The compress operation (placeholder until written).
#include "archive/Zarnel.h"

namespace zarnel {

void TZarnel::CompressArchive(const std::string&, std::vector<std::string>&, TZarnelMethod) { throw Exception("not yet"); }

void TZarnel::AddFiles(TStream&, std::vector<std::string>&, TZarnelMethod) { throw Exception("not yet"); }

void TZarnel::AddEntry(TStream&, TStream&, TZarnelMethod, TLHAHeader&, const std::string&) { throw Exception("not yet"); }

int64_t TZarnel::EncodeEntry(TStream&, TStream&, uint16_t&, TZarnelMethod) { throw Exception("not yet"); }

}  // namespace zarnel
