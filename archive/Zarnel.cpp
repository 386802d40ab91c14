// TZarnel: construction, destruction, the property setters with special rules,
// the operations' entry points and the coder dispatch with this component's
// settings.
#include <algorithm>

#include "archive/Zarnel.h"

#include "codec/CodeStream.h"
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

const std::vector<std::string> DefaultConfirmMessages = {
    "Please confirm",
    "Compress %s as %s?",
    "Expand %s to %s?",
    "Delete %s from the archive?",
    "Verify archive integrity of %s?",
};

TZarnel::TZarnel()
    : FCodecState(std::make_unique<TZarnelThreadSafety>()),
      FVersion("9.0"),
      FConfirmMessages(DefaultConfirmMessages) {}

TZarnel::~TZarnel() { ClearFileInformation(); }

void TZarnel::SetTargetPath(const std::string& Value) { FTargetPath = WithTrailingSeparator(Value); }

void TZarnel::SetHeaderLevel(int Value) {
  FHeaderLevel = std::clamp(Value, 0, 2);
  FArchiveType = FHeaderLevel == 0 ? caLHARC : caLHA;
}

uint8_t TZarnel::WriteLevel() const {
  return static_cast<uint8_t>(FExtendedFormats ? FHeaderLevel : static_cast<int>(FArchiveType));
}

void TZarnel::SetTempArchivePath(const std::string& Value) {
  FTempArchivePath = WithTrailingSeparator(Value);
}

void TZarnel::Compress() {
  FProcessedFiles.clear();
  CompressArchive(FArchiveName, FFilesToProcess, FCompressionMethod);
}

namespace {
// Holds VerifyMode at a value for the duration of a call and restores the
// owner's value on every path.
class TVerifyModeScope {
public:
  TVerifyModeScope(TZarnel& Owner, bool Value) : FOwner(Owner), FSaved(Owner.VerifyMode()) {
    FOwner.SetVerifyMode(Value);
  }
  ~TVerifyModeScope() { FOwner.SetVerifyMode(FSaved); }
  TVerifyModeScope(const TVerifyModeScope&) = delete;
  TVerifyModeScope& operator=(const TVerifyModeScope&) = delete;

private:
  TZarnel& FOwner;
  bool FSaved;
};
}  // namespace

void TZarnel::Expand() {
  FProcessedFiles.clear();
  TVerifyModeScope Scope(*this, false);
  ExpandArchive(FArchiveName, FFilesToProcess.empty() ? nullptr : &FFilesToProcess);
}

void TZarnel::Verify() {
  FProcessedFiles.clear();
  TVerifyModeScope Scope(*this, true);
  ExpandArchive(FArchiveName, FFilesToProcess.empty() ? nullptr : &FFilesToProcess);
}

void TZarnel::Delete() {
  FProcessedFiles.clear();
  DeleteFromArchive(FArchiveName, FFilesToProcess);
}

int64_t TZarnel::CodeStream(TStream& Dest, TStream& Source, bool Encrypted, uint8_t Direction,
                            uint16_t& Crc, uint8_t Method, int64_t OutputSize, int64_t InputSize) {
  TCodeStreamOwner Owner;
  Owner.AbortRequested = AbortRequested.load();
  Owner.OnShowProgress = &OnShowProgress;
  Owner.Password = FPassword;
  Owner.IsTovrinArchive = FIsTovrinArchive;
  return zarnel::CodeStream(*FCodecState, Owner, Dest, Source, Encrypted, Direction, Crc, Method,
                            OutputSize, InputSize);
}

}  // namespace zarnel
