// Archive rewriting and temporary files (placeholder until written).
#include "archive/Zarnel.h"

namespace zarnel {

void TZarnel::CreatePathDirectories(const std::string&) const { throw Exception("not yet"); }

std::unique_ptr<TFileStream> TZarnel::CreateArchiveFile(const std::string&) const { throw Exception("not yet"); }

std::unique_ptr<TFileStream> TZarnel::OpenArchiveForAppend(const std::string&, int64_t&) { throw Exception("not yet"); }

void TZarnel::TruncateArchive(const std::string&, int64_t) const { throw Exception("not yet"); }

void TZarnel::CopyEntries(const std::string&, const std::string&, TCopyMode, const std::vector<std::string>&) { throw Exception("not yet"); }

void TZarnel::ReplaceFile(const std::string&, const std::string&) const { throw Exception("not yet"); }

bool TZarnel::TempDirUsable(const std::string&) const { throw Exception("not yet"); }

}  // namespace zarnel
