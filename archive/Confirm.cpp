// The confirmation box over ConfirmMessages (placeholder until written).
#include "archive/Zarnel.h"

namespace zarnel {

void TZarnel::ConfirmFile(const std::string&, std::string&, TZarnelProcessMode) { throw Exception("not yet"); }

}  // namespace zarnel
