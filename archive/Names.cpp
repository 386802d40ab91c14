// Stored entry names as disk and display names: cut at a NUL byte and, with
// the extended reading, turned into UTF-8.
#include "archive/Zarnel.h"

namespace zarnel {

std::string TZarnel::DiskName(const std::string& StoredName, char /*OsId*/) const {
  const size_t Nul = StoredName.find('\0');
  return Nul == std::string::npos ? StoredName : StoredName.substr(0, Nul);
}

}  // namespace zarnel
