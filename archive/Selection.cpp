// File selection and name matching (placeholder until written).
#include "archive/Zarnel.h"

namespace zarnel {

bool TZarnel::NameMatches(const std::string&, const std::string&) const { throw Exception("not yet"); }

bool TZarnel::ListMatches(const std::vector<std::string>&, const std::string&) const { throw Exception("not yet"); }

void TZarnel::FindFiles(std::vector<std::string>&, const std::string&, const std::string&) const { throw Exception("not yet"); }

void TZarnel::ExpandWildcard(std::vector<std::string>&, const std::string&) const { throw Exception("not yet"); }

std::string TZarnel::StoredName(const std::string&) const { throw Exception("not yet"); }

std::string TZarnel::StoredNameOfSource(const std::string&) const { throw Exception("not yet"); }

}  // namespace zarnel
