// Stored entry names as disk and display names: cut at a NUL byte and, with
// the extended reading, turned into UTF-8 (platform/NameEncoding.h has the
// rule by OS id).
#include "archive/Zarnel.h"
#include "platform/NameEncoding.h"

namespace zarnel {

std::string TZarnel::DiskName(const std::string& StoredName, char OsId) const {
  const size_t Nul = StoredName.find('\0');
  std::string Name = Nul == std::string::npos ? StoredName : StoredName.substr(0, Nul);
  if (!FExtendedFormats || FNameEncoding == "raw") return Name;
  return FNameEncoding.empty() ? NameToUtf8(Name, OsId) : ToUtf8(Name, FNameEncoding);
}

}  // namespace zarnel
