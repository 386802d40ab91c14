// TZarnel's properties and public lists: each getter and setter reads or writes
// the component's state behind FImpl (archive/ZarnelInternals.h).
#include <algorithm>

#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/Paths.h"

namespace zarnel {

// The complement of what LastRatio returns, computed on each call: a stored ratio of 30 reads here
// as 70.
int32_t TZarnel::CompressionPercentage() const {
  return 100 - FImpl->FLastRatio;
}
const std::string& TZarnel::Version() const {
  return FImpl->FVersion;
}
// Refers to the live list, which Scan empties before it looks at the archive, so a caller that
// needs the entries later must copy them.
const std::vector<TZarnelDamage>& TZarnel::Damage() const {
  return FImpl->FDamage;
}
bool TZarnel::Salvage() const {
  return FImpl->FSalvage;
}
void TZarnel::SetSalvage(bool Value) {
  FImpl->FSalvage = Value;
}
bool TZarnel::KeepDamaged() const {
  return FImpl->FKeepDamaged;
}
void TZarnel::SetKeepDamaged(bool Value) {
  FImpl->FKeepDamaged = Value;
}
const std::string& TZarnel::TargetPath() const {
  return FImpl->FTargetPath;
}
bool TZarnel::MakeDirectories() const {
  return FImpl->FMakeDirectories;
}
// CreateArchiveFile makes the missing folders of an output file only while this is set. A folder
// that could not be made shows up as a failure to create the file.
void TZarnel::SetMakeDirectories(bool Value) {
  FImpl->FMakeDirectories = Value;
}
bool TZarnel::SafeMode() const {
  return FImpl->FSafeMode;
}
void TZarnel::SetSafeMode(bool Value) {
  FImpl->FSafeMode = Value;
}
bool TZarnel::VerifyMode() const {
  return FImpl->FVerifyMode;
}
void TZarnel::SetVerifyMode(bool Value) {
  FImpl->FVerifyMode = Value;
}
bool TZarnel::VerifyWithoutFiles() const {
  return FImpl->FVerifyWithoutFiles;
}
void TZarnel::SetVerifyWithoutFiles(bool Value) {
  FImpl->FVerifyWithoutFiles = Value;
}
TZarnelArchiveType TZarnel::ArchiveType() const {
  return FImpl->FArchiveType;
}
bool TZarnel::AllowDuplicates() const {
  return FImpl->FAllowDuplicates;
}
// While this is true, TempDirUsable returns false, whatever temporary folder is set.
void TZarnel::SetAllowDuplicates(bool Value) {
  FImpl->FAllowDuplicates = Value;
}
bool TZarnel::StorePath() const {
  return FImpl->FStorePath;
}
void TZarnel::SetStorePath(bool Value) {
  FImpl->FStorePath = Value;
}
bool TZarnel::ForceUpperCase() const {
  return FImpl->FForceUpperCase;
}
void TZarnel::SetForceUpperCase(bool Value) {
  FImpl->FForceUpperCase = Value;
}
bool TZarnel::ExceptionOnFileError() const {
  return FImpl->FExceptionOnFileError;
}
void TZarnel::SetExceptionOnFileError(bool Value) {
  FImpl->FExceptionOnFileError = Value;
}
const std::string& TZarnel::ArchiveName() const {
  return FImpl->FArchiveName;
}
// Only the name changes here. The names, entry records and damage listed earlier stay until they
// are replaced; Scan clears them first, and leaves them empty when the new name is empty or no
// such file exists.
void TZarnel::SetArchiveName(const std::string& Value) {
  FImpl->FArchiveName = Value;
}
TZarnelMethod TZarnel::CompressionMethod() const {
  return FImpl->FCompressionMethod;
}
void TZarnel::SetCompressionMethod(TZarnelMethod Value) {
  FImpl->FCompressionMethod = Value;
}
// Callers edit the component's own list through this reference. SetFilesToProcess instead replaces
// the whole content with a copy, which invalidates iterators into the old one.
std::vector<std::string>& TZarnel::FilesToProcess() {
  return FImpl->FFilesToProcess;
}
const std::vector<std::string>& TZarnel::FilesToProcess() const {
  return FImpl->FFilesToProcess;
}
void TZarnel::SetFilesToProcess(const std::vector<std::string>& Value) {
  FImpl->FFilesToProcess = Value;
}
std::vector<std::string>& TZarnel::ConfirmMessages() {
  return FImpl->FConfirmMessages;
}
const std::vector<std::string>& TZarnel::ConfirmMessages() const {
  return FImpl->FConfirmMessages;
}
void TZarnel::SetConfirmMessages(const std::vector<std::string>& Value) {
  FImpl->FConfirmMessages = Value;
}
bool TZarnel::Confirm() const {
  return FImpl->FConfirm;
}
void TZarnel::SetConfirm(bool Value) {
  FImpl->FConfirm = Value;
}
const std::string& TZarnel::TempArchivePath() const {
  return FImpl->FTempArchivePath;
}
bool TZarnel::CheckSpaceBeforeExpand() const {
  return FImpl->FCheckSpaceBeforeExpand;
}
void TZarnel::SetCheckSpaceBeforeExpand(bool Value) {
  FImpl->FCheckSpaceBeforeExpand = Value;
}
const std::string& TZarnel::Password() const {
  return FImpl->FPassword;
}
void TZarnel::SetPassword(const std::string& Value) {
  FImpl->FPassword = Value;
}
// CopyEntries sets this to -1 before its walk and adds one for each header it reads, so the first
// entry is 0 during its callbacks.
int32_t TZarnel::FileInformationIndex() const {
  return FImpl->FFileInformationIndex;
}
bool TZarnel::AllowUnsafePaths() const {
  return FImpl->FAllowUnsafePaths;
}
void TZarnel::SetAllowUnsafePaths(bool Value) {
  FImpl->FAllowUnsafePaths = Value;
}
bool TZarnel::ExtendedFormats() const {
  return FImpl->FExtendedFormats;
}
// Changes several rules at once: where an archive is taken to start, whether a method that is not
// recognized is listed as coUnknownMethod or throws, and whether CopyEntries keeps a header's own
// bytes or writes it anew.
void TZarnel::SetExtendedFormats(bool Value) {
  FImpl->FExtendedFormats = Value;
}
bool TZarnel::ShellPatterns() const {
  return FImpl->FShellPatterns;
}
void TZarnel::SetShellPatterns(bool Value) {
  FImpl->FShellPatterns = Value;
}
const std::string& TZarnel::NameEncoding() const {
  return FImpl->FNameEncoding;
}
// Scan records this text with the archive's identity beside the name readings it learned.
void TZarnel::SetNameEncoding(const std::string& Value) {
  FImpl->FNameEncoding = Value;
}
int TZarnel::HeaderLevel() const {
  return FImpl->FHeaderLevel;
}
bool TZarnel::FollowLinks() const {
  return FImpl->FFollowLinks;
}
void TZarnel::SetFollowLinks(bool Value) {
  FImpl->FFollowLinks = Value;
}
bool TZarnel::SuperuserKeepsModes() const {
  return FImpl->FSuperuserKeepsModes;
}
void TZarnel::SetSuperuserKeepsModes(bool Value) {
  FImpl->FSuperuserKeepsModes = Value;
}
int32_t TZarnel::Threads() const {
  return FImpl->FThreads;
}
bool TZarnel::SyncFiles() const {
  return FImpl->FSyncFiles;
}
void TZarnel::SetSyncFiles(bool Value) {
  FImpl->FSyncFiles = Value;
}
std::vector<std::string>& TZarnel::FileNames() {
  return FImpl->FFileNames;
}
const std::vector<std::string>& TZarnel::FileNames() const {
  return FImpl->FFileNames;
}
// The list owns its records, and a scan adds one name to FileNames for each record here. A caller
// that removes or reorders items has to do so in both lists to keep the indexes matching.
std::vector<std::unique_ptr<TZarnelFileInfo>>& TZarnel::FileInformation() {
  return FImpl->FFileInformation;
}
// A delete adds the name as OnCheckFile and ConfirmFile left it, which can differ from the name
// stored in the archive.
std::vector<std::string>& TZarnel::ProcessedFiles() {
  return FImpl->FProcessedFiles;
}
const std::vector<std::string>& TZarnel::ProcessedFiles() const {
  return FImpl->FProcessedFiles;
}
int32_t TZarnel::LastRatio() const {
  return FImpl->FLastRatio;
}
bool TZarnel::IsTovrinArchive() const {
  return FImpl->FIsTovrinArchive;
}
// ReadHeader chooses its reader by this flag. A value set here lasts only until the next
// detection: ListHeaders overwrites it, and appending or copying entries resets it to false.
void TZarnel::SetIsTovrinArchive(bool Value) {
  FImpl->FIsTovrinArchive = Value;
}
void TZarnel::SetArchiveType(TZarnelArchiveType Value) {
  FImpl->FArchiveType = Value;
  // The enumerator's number becomes the header level as it is, without the clamp of
  // SetHeaderLevel. Of these two setters, the one called last decides both fields.
  FImpl->FHeaderLevel = static_cast<int>(Value);
}
const std::vector<std::unique_ptr<TZarnelFileInfo>>& TZarnel::FileInformation() const {
  return FImpl->FFileInformation;
}
TZarnelFileInfo* TZarnel::FileNameObject(size_t I) const {
  const auto& Infos = FImpl->FFileInformation;
  // An index at or past the end gives null: with three records, 2 is the last that yields one. The
  // list keeps ownership, so the pointer dangles once Scan clears the records.
  return I < Infos.size() ? Infos[I].get() : nullptr;
}
void TZarnel::SetTargetPath(const std::string& Value) {
  FImpl->FTargetPath = WithTrailingSeparator(Value);
}
void TZarnel::SetTempArchivePath(const std::string& Value) {
  // TempDirUsable compares this stored text with the archive's folder part, and takes an empty one
  // as no temporary folder.
  FImpl->FTempArchivePath = WithTrailingSeparator(Value);
}
void TZarnel::SetHeaderLevel(int Value) {
  FImpl->FHeaderLevel = std::clamp(Value, 0, 2);
  // The type follows the clamped level, not Value: -1 is stored as 0 and gives caLHARC, while 5 is
  // stored as 2 and gives caLHA, as 1 does.
  FImpl->FArchiveType = FImpl->FHeaderLevel == 0 ? caLHARC : caLHA;
}
void TZarnel::SetThreads(int32_t Value) {
  // Out-of-range counts are adjusted without an error, so Threads may return another number than
  // was set: -3 becomes 0, and anything above MaxThreads becomes MaxThreads.
  FImpl->FThreads = std::clamp<int32_t>(Value, 0, MaxThreads);
}

}  // namespace zarnel
