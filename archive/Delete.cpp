// The delete operation: the archive is rebuilt without the chosen entries in a
// temporary ".$$$" archive beside it, which then takes its place.
#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

constexpr const char* TempArchiveExtension = ".$$$";

// The temporary archive beside Archive. An archive whose own extension is
// ".$$$" gets one more, so that its temporary file is never the archive itself.
std::string DeleteTempName(const std::string& Archive) {
  std::string Temp = ChangeExtension(Archive, TempArchiveExtension);
  if (Temp == Archive) Temp = Archive + TempArchiveExtension;
  return Temp;
}

}  // namespace

void TZarnel::DeleteFromArchive(const std::string& Archive, const std::vector<std::string>& List) {
  if (List.empty()) return;
  const std::string Temp = DeleteTempName(Archive);
  try {
    CopyEntries(Temp, Archive, TCopyMode::Delete, List);
  } catch (...) {
    if (FileExists(Temp)) DeleteFile(Temp);
    throw;
  }
  ReplaceFile(Archive, Temp);
}

}  // namespace zarnel
