// Scanning and listing an archive (placeholder until written).
#include "archive/Zarnel.h"

namespace zarnel {

bool TZarnel::Scan() { throw Exception("not yet"); }

std::unique_ptr<TFileStream> TZarnel::OpenArchive(const std::string&) { throw Exception("not yet"); }

void TZarnel::ListArchive(const std::string&, std::vector<std::string>&, std::vector<std::unique_ptr<TZarnelFileInfo>>&) { throw Exception("not yet"); }

void TZarnel::ListHeaders(TStream&, std::vector<std::string>&, std::vector<std::unique_ptr<TZarnelFileInfo>>&) { throw Exception("not yet"); }

void TZarnel::ClearFileInformation() { FFileInformation.clear(); }

bool TZarnel::ReadHeader(TStream&, TLHAHeader&, uint16_t&, std::string&) { throw Exception("not yet"); }

bool TZarnel::DetectTovrinArchive(TStream&) { throw Exception("not yet"); }

}  // namespace zarnel
