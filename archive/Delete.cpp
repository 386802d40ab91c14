// The delete operation: the archive is rebuilt without the chosen entries in a
// temporary ".$$$" archive beside it, which then takes its place; the archive
// stays locked against other writers meanwhile.
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

void TZarnel::TImpl::DeleteFromArchive(const std::string& Archive, const std::vector<std::string>& List) {
  if (List.empty()) return;
  // Locked from here until it is replaced, so that no other writer works on it meanwhile.
  std::unique_ptr<TFileStream> Locked = LockArchive(Archive, TFileMode::fmOpenRead);
  const int64_t StubLength = ArchiveStartOf(*Locked, Archive);
  std::unique_ptr<TFileStream> Temp = CreateTempArchive(Archive);
  // An unnamed one leaves nothing to remove.
  TCreatedFileRegistration Registration;
  if (Temp->HasName()) Registration.Register(Temp->FileName());
  try {
    if (FExtendedFormats && StubLength > 0) {
      // A self-extractor stays one: its program goes in front of the entries.
      Locked->SetPosition(0);
      Temp->CopyFrom(*Locked, StubLength);
    }
    Locked->SetPosition(StubLength);
    CopyEntries(*Temp, *Locked, TCopyMode::Delete, List);
    // The finished archive is on the disk before it may replace the old one.
    Temp->FlushToDisk();
  } catch (...) {
    // Only the file this run created goes.
    if (Temp->HasName() && Temp->IsFileNamed(Temp->FileName())) DeleteFile(Temp->FileName());
    throw;
  }
  Registration.Release();
  ReplaceArchive(Archive, *Locked, *Temp);
}

}  // namespace zarnel
