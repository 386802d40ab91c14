// TLHAFileStream: create mode with read sharing and its own create error.
#include "archive/LhaFileStream.h"

#include "archive/ZarnelTypes.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace zarnel {

namespace {
TShareMode ShareFor(TFileMode Mode, TShareMode Share) {
  return Mode == TFileMode::fmCreate ? TShareMode::fmShareDenyWrite : Share;
}
}  // namespace

TLHAFileStream::TLHAFileStream(const std::string& FileName, TFileMode Mode, TShareMode Share) try
    : TFileStream(FileName, Mode, ShareFor(Mode, Share)) {
} catch (const EFCreateError&) {
  throw EFCreateError(Format(msg::CannotCreateFile, {FileName}));
}

}  // namespace zarnel
