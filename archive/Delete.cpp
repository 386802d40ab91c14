// The delete operation (placeholder until written).
#include "archive/Zarnel.h"

namespace zarnel {

void TZarnel::DeleteFromArchive(const std::string&, const std::vector<std::string>&) { throw Exception("not yet"); }

}  // namespace zarnel
