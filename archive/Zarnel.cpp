// TZarnel: construction, destruction, the operations' entry points (which
// TImpl does), and the coder dispatch with this component's settings.
#include "archive/Zarnel.h"

#include <algorithm>

#include "archive/ZarnelInternals.h"
#include "codec/CodeStream.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

// The component passes its method to the coder dispatch as the dispatch's own
// method number.
static_assert(static_cast<uint8_t>(colh0) == MethodStore && static_cast<uint8_t>(colh1) == MethodLh1 &&
              static_cast<uint8_t>(colh5) == MethodLh5 && static_cast<uint8_t>(coRLE) == MethodRle &&
              static_cast<uint8_t>(colz4) == MethodLz4 && static_cast<uint8_t>(colz5) == MethodLz5 &&
              static_cast<uint8_t>(colzs) == MethodLzs && static_cast<uint8_t>(colh4) == MethodLh4 &&
              static_cast<uint8_t>(colh6) == MethodLh6 && static_cast<uint8_t>(colh7) == MethodLh7 &&
              static_cast<uint8_t>(colhd) == MethodLhd && static_cast<uint8_t>(colh2) == MethodLh2 &&
              static_cast<uint8_t>(colh3) == MethodLh3 && static_cast<uint8_t>(colhx) == MethodLhx &&
              static_cast<uint8_t>(copm0) == MethodPm0 && static_cast<uint8_t>(copm1) == MethodPm1 &&
              static_cast<uint8_t>(copm2) == MethodPm2 && static_cast<uint8_t>(copm2) == MethodLast);

// The extern declaration in the header gives this constant external linkage; a const at namespace
// level would otherwise be private to this file. The compress and expand formats take two names,
// the delete and verify formats one.
const std::vector<std::string> DefaultConfirmMessages = {
    "Please confirm",
    "Compress %s as %s?",
    "Expand %s to %s?",
    "Delete %s from the archive?",
    "Verify archive integrity of %s?",
};

// FImpl is the last member declared in TZarnel, so the events, AbortRequested and ElapsedTime
// already exist when TImpl binds to them, and they outlive it at destruction.
TZarnel::TZarnel() : FImpl(std::make_unique<TImpl>(*this)) {}

// Defaulted here rather than in the header because unique_ptr needs the complete TImpl to delete
// it.
TZarnel::~TZarnel() = default;

// The events, AbortRequested and ElapsedTime are bound to the owner's public fields, not copied,
// so a handler assigned after construction is seen at once. This relies on TZarnel being neither
// copyable nor movable.
TZarnel::TImpl::TImpl(TZarnel& Owner)
    : FOwner(Owner),
      OnCheckFile(Owner.OnCheckFile),
      OnAfterProcessed(Owner.OnAfterProcessed),
      OnShowProgress(Owner.OnShowProgress),
      OnEntryFailed(Owner.OnEntryFailed),
      OnOverallProgress(Owner.OnOverallProgress),
      OnConfirm(Owner.OnConfirm),
      AbortRequested(Owner.AbortRequested),
      ElapsedTime(Owner.ElapsedTime),
      FCodecState(std::make_unique<TZarnelThreadSafety>()),
      FVersion("9.0"),
      FConfirmMessages(DefaultConfirmMessages) {}

TZarnel::TImpl::~TImpl() {
  ClearFileInformation();
}

// ----- The operations and public routines, done by TImpl ----------------------

bool TZarnel::Scan() {
  return FImpl->Scan();
}
void TZarnel::Compress() {
  FImpl->Compress();
}
void TZarnel::Expand() {
  FImpl->Expand();
}
void TZarnel::Verify() {
  FImpl->Verify();
}
void TZarnel::Delete() {
  FImpl->Delete();
}
bool TZarnel::IsArchiveFile(const std::string& Name) {
  return FImpl->IsArchiveFile(Name);
}
std::unique_ptr<TFileStream> TZarnel::OpenArchive(const std::string& FileName) {
  return FImpl->OpenArchive(FileName);
}
bool TZarnel::ReadHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name) {
  return FImpl->ReadHeader(Stream, Header, Crc, Name);
}
bool TZarnel::DetectTovrinArchive(TStream& Stream) {
  return FImpl->DetectTovrinArchive(Stream);
}
int64_t TZarnel::CodeStream(TStream& Dest, TStream& Source, bool Encrypted, uint8_t Direction, uint16_t& Crc,
                            uint8_t Method, int64_t OutputSize, int64_t InputSize) {
  return FImpl->CodeStream(Dest, Source, Encrypted, Direction, Crc, Method, OutputSize, InputSize);
}
bool TZarnel::NameMatches(const std::string& Name, const std::string& Pattern) const {
  return FImpl->NameMatches(Name, Pattern);
}
bool TZarnel::ListMatches(const std::vector<std::string>& List, const std::string& Name) const {
  return FImpl->ListMatches(List, Name);
}
bool TZarnel::EntryMatches(const std::vector<std::string>& List, const std::string& Name, char OsId) const {
  return FImpl->EntryMatches(List, Name, OsId);
}
bool TZarnel::EntryMatches(const std::vector<std::string>& List, const std::string& Name,
                           const TLHAHeader::TExtended& Ext) const {
  return FImpl->EntryMatches(List, Name, Ext);
}
void TZarnel::ExpandWildcard(std::vector<std::string>& List, const std::string& Item) const {
  FImpl->ExpandWildcard(List, Item);
}
std::string TZarnel::TargetOfEntry(const std::string& Name) const {
  return FImpl->TargetOfEntry(Name);
}
std::string TZarnel::DiskName(const std::string& StoredName, char OsId) const {
  return FImpl->DiskName(StoredName, OsId);
}
std::string TZarnel::DiskName(const std::string& StoredName, const TLHAHeader::TExtended& Ext) const {
  return FImpl->DiskName(StoredName, Ext);
}
std::string TZarnel::EntryText(const std::string& Bytes, const TLHAHeader::TExtended& Ext) const {
  return FImpl->EntryText(Bytes, Ext);
}

// Without extended formats the level is the ordinal of the archive type: with FHeaderLevel 2 and
// caLHA it is 1, and 2 only once extended formats are on.
uint8_t TZarnel::TImpl::WriteLevel() const {
  return static_cast<uint8_t>(FExtendedFormats ? FHeaderLevel : static_cast<int>(FArchiveType));
}

void TZarnel::TImpl::Compress() {
  FProcessedFiles.clear();
  // The total is measured from FFilesToProcess before CompressArchive gets the same list, which
  // holds the stored names afterwards.
  WithOverallProgress(cmLHACompress, [&] { CompressArchive(FArchiveName, FFilesToProcess, FCompressionMethod); });
}

namespace {
// Holds VerifyMode at a value for the duration of a call and restores the
// owner's value on every path.
class TVerifyModeScope {
public:
  TVerifyModeScope(bool& VerifyMode, bool Value) : FVerifyMode(VerifyMode), FSaved(VerifyMode) { FVerifyMode = Value; }
  ~TVerifyModeScope() { FVerifyMode = FSaved; }
  // A copy would write the saved value back a second time, at the end of its own life.
  TVerifyModeScope(const TVerifyModeScope&) = delete;
  TVerifyModeScope& operator=(const TVerifyModeScope&) = delete;

private:
  bool& FVerifyMode;
  bool FSaved;
};
}  // namespace

void TZarnel::TImpl::Expand() {
  FProcessedFiles.clear();
  // Set even though false is the default, because an owner may have left the property true and
  // ExpandArchive would then run as for Verify.
  TVerifyModeScope Scope(FVerifyMode, false);
  // An empty list goes down as nullptr, which selects every entry; BeginOverallProgress treats an
  // empty list the same way when it adds up the total.
  WithOverallProgress(cmLHAExpand,
                      [&] { ExpandArchive(FArchiveName, FFilesToProcess.empty() ? nullptr : &FFilesToProcess); });
}

void TZarnel::TImpl::Verify() {
  FProcessedFiles.clear();
  // This flag is all that distinguishes Verify from Expand here: mode, archive and list are passed
  // alike.
  TVerifyModeScope Scope(FVerifyMode, true);
  WithOverallProgress(cmLHAExpand,
                      [&] { ExpandArchive(FArchiveName, FFilesToProcess.empty() ? nullptr : &FFilesToProcess); });
}

void TZarnel::TImpl::Delete() {
  FProcessedFiles.clear();
  // The list is passed as it is, even when empty; turning it into nullptr as Expand does would
  // change "nothing" into "every entry".
  DeleteFromArchive(FArchiveName, FFilesToProcess);
}

void TZarnel::TImpl::ReportSkipped(const std::string& Name, Exception& E) {
  if (!OnEntryFailed) return;
  // Offset 0 is a real position, so only a negative value means that no entry is being walked. The
  // error then carries the given name and -1 instead of the entry's own name and place.
  if (FWalkEntryOffset >= 0) E.SetEntry(FWalkEntryName, FWalkEntryOffset);
  else E.SetEntry(Name, -1);
  OnEntryFailed(Name, E);
}

void TZarnel::TImpl::BeginOverallProgress(TZarnelProcessMode Mode) {
  // Reset before the handler is tested, so that without a handler Active is false and
  // ProgressHandler hands out the plain OnShowProgress.
  FOverall = TOverall{};
  if (!OnOverallProgress) return;
  FOverall.Active = true;
  if (Mode == cmLHACompress) {
    for (const std::string& Item : FFilesToProcess) {
      // A fresh list for each item, because FindFiles clears the list it is given. A file matched
      // by two items is counted twice.
      std::vector<std::string> Found;
      if (Item.find_first_of("*?") != std::string::npos) ExpandWildcard(Found, Item);
      else Found.push_back(Item);
      // A negative size counts as 0 and so cannot lower the total.
      for (const std::string& F : Found) FOverall.Total += std::max<int64_t>(FileSize(F), 0);
    }
  } else if (FileExists(FArchiveName)) {
    // The entries the walk will choose, by a listing of their headers; a
    // damaged header ends the count where the walk will end too.
    std::vector<std::string> Names;
    std::vector<std::unique_ptr<TZarnelFileInfo>> Infos;
    try {
      ListArchive(FArchiveName, Names, Infos);
    } catch (const Exception&) {
    }
    for (size_t I = 0; I < Infos.size(); ++I) {
      if (!FFilesToProcess.empty() && !EntryMatches(FFilesToProcess, Names[I], Infos[I]->Extended)) continue;
      // Packed bytes, the same measure CodeStream passes to ProgressHandler as InputSize when it
      // decodes, so the steps add up to this total.
      FOverall.Total += std::max<int64_t>(Infos[I]->CompressedSize, 0);
    }
  }
  // Both handlers share one Percentage: a -1 from OnShowProgress passes through OverallStep, which
  // counts it as 0 percent and leaves it at -1 for the coder.
  FProgressHandler = [this](int32_t& Percentage) {
    if (OnShowProgress) OnShowProgress(Percentage);
    OverallStep(Percentage);
  };
  bool Cancel = false;
  OnOverallProgress(0, FOverall.Total, Cancel);
  if (Cancel) AbortRequested = true;
}

void TZarnel::TImpl::WithOverallProgress(TZarnelProcessMode Mode, const std::function<void()>& Run) {
  BeginOverallProgress(Mode);
  try {
    Run();
  } catch (...) {
    // Left active, a later Delete or a direct CodeStream call would still report into this
    // finished total. The closing report is left out on failure.
    FOverall.Active = false;
    throw;
  }
  EndOverallProgress();
}

void TZarnel::TImpl::EndOverallProgress() {
  if (!FOverall.Active) return;
  FOverall.Active = false;
  if (AbortRequested) return;  // a cancelled call ends where it stopped
  bool Cancel = false;
  // Entries that were skipped never added their bytes, so this call closes the gap, say from 200
  // to 300 of 300. The Cancel answer is ignored, as nothing is left to stop.
  OnOverallProgress(FOverall.Total, FOverall.Total, Cancel);
}

// Returns a reference to a member, never to a temporary, because CodeStream keeps its address for
// the whole coder run.
const TZarnelShowProgressEvent& TZarnel::TImpl::ProgressHandler(int64_t EntrySize) {
  if (!FOverall.Active) return OnShowProgress;
  FOverall.Entry = EntrySize;
  return FProgressHandler;
}

// Turns the percentage of one entry into bytes of the whole call. Dividing before multiplying
// keeps large sizes from overflowing: for an entry of 250 bytes at 50 percent, 2 * 50 plus 50 * 50
// / 100 gives 125, added to the bytes of finished entries.
void TZarnel::TImpl::OverallStep(int32_t& Percentage) {
  const int32_t P = std::clamp(Percentage, 0, 100);
  int64_t Done =
      FOverall.Done + (P == 100 ? FOverall.Entry : FOverall.Entry / 100 * P + FOverall.Entry % 100 * P / 100);
  // Only 100 percent commits the entry. A run that breaks off earlier leaves Done alone, so a
  // second run of the same entry does not count it twice.
  if (P == 100) FOverall.Done = Done;
  // Never backwards (an entry that is stored after all is read twice), never past the total.
  Done = std::min(std::max(Done, FOverall.Reported), std::max(FOverall.Total, FOverall.Reported));
  FOverall.Reported = Done;
  bool Cancel = false;
  OnOverallProgress(Done, FOverall.Total, Cancel);
  if (Cancel) {
    AbortRequested = true;
    // At 100 the entry is already coded, so it is left complete and the cancel rests on
    // AbortRequested alone.
    if (Percentage != 100) Percentage = -1;
  }
}

int64_t TZarnel::TImpl::CodeStream(TStream& Dest, TStream& Source, bool Encrypted, uint8_t Direction, uint16_t& Crc,
                                   uint8_t Method, int64_t OutputSize, int64_t InputSize) {
  TCodeStreamOwner Owner;
  // A snapshot taken as the run begins; a cancel during the run reaches the coder through the -1
  // from the progress handler instead.
  Owner.AbortRequested = AbortRequested.load();
  Owner.OnShowProgress = &ProgressHandler(std::max<int64_t>(InputSize, 0));
  Owner.Password = FPassword;
  Owner.IsTovrinArchive = FIsTovrinArchive;
  // The qualification is needed: inside this member the bare name would find the member itself,
  // not the dispatch function.
  return zarnel::CodeStream(*FCodecState, Owner, Dest, Source, Encrypted, Direction, Crc, Method, OutputSize,
                            InputSize);
}

}  // namespace zarnel
