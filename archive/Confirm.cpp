// The confirmation asked before each file or entry when Confirm is set: a
// Yes / No / Cancel question built from ConfirmMessages and put to OnConfirm.
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/Format.h"

namespace zarnel {

namespace {

// ConfirmMessages lines: the caption, then the question of each operation.
constexpr size_t CaptionLine = 0;
constexpr size_t CompressLine = 1;
constexpr size_t ExpandLine = 2;
constexpr size_t DeleteLine = 3;
constexpr size_t VerifyLine = 4;

}  // namespace

void TZarnel::TImpl::ConfirmFile(const std::string& Name, std::string& NewName, TZarnelProcessMode Mode) {
  // An answer of "*" or empty (from OnCheckFile) is never asked about again.
  if (!FConfirm || NewName == "*" || NewName.empty() || FConfirmMessages.empty()) return;

  size_t Line = CompressLine;
  switch (Mode) {
    case cmLHACompress: Line = CompressLine; break;
    case cmLHAExpand: Line = FVerifyMode ? VerifyLine : ExpandLine; break;
    case cmLHADelete: Line = DeleteLine; break;
  }
  if (Line >= FConfirmMessages.size()) return;

  // A line the formatting routine rejects raises EConvertError here.
  const std::string Text = Format(FConfirmMessages[Line], {Name, NewName});
  if (Text.empty()) return;

  // Nobody to ask: nothing happens unasked.
  const TMessageAnswer Answer = OnConfirm ? OnConfirm(Text, FConfirmMessages[CaptionLine]) : TMessageAnswer::mrCancel;
  switch (Answer) {
    case TMessageAnswer::mrCancel: NewName.assign(1, '*'); break;  // not = "*": GCC 12 -Wrestrict
    case TMessageAnswer::mrNo: NewName.clear(); break;
    case TMessageAnswer::mrYes: break;
  }
}

}  // namespace zarnel
