// The walk over an archive's entries that Scan, Expand and Verify share, with
// its stop at damage and its salvage search (see ArchiveWalk.h).
#include "archive/ArchiveWalk.h"

#include <algorithm>

#include "archive/HeaderSearch.h"
#include "codec/CodeStream.h"

namespace zarnel {

namespace {

// What the salvage search may read in all, for header candidates that do not
// read in the end: a multiple of the file's size, so that the walk stays
// linear in it however crowded with method ids the bytes are.
constexpr int64_t SearchBudgetPerByte = 8;
constexpr int64_t SearchBudgetBase = 16 * 1024 * 1024;
// What the checks of entries in front of damage may decode in all (original
// bytes), likewise.
constexpr int64_t DecodeBudgetPerByte = 16;
constexpr int64_t DecodeBudgetBase = 256 * 1024 * 1024;

}  // namespace

TArchiveWalk::TArchiveWalk(TZarnel& Owner, TStream& Stream, std::vector<TZarnelDamage>* Damage, TDataCheck Check)
    : FOwner(Owner),
      FStream(Stream),
      FDamage(Damage),
      FCheck(Check),
      FSize(Stream.Size()),
      FBudget(SearchBudgetBase + SearchBudgetPerByte * Stream.Size()),
      FDecodeBudget(DecodeBudgetBase + DecodeBudgetPerByte * Stream.Size()) {}

void TArchiveWalk::Record(int64_t Offset, int64_t Length, const std::string& Reason) {
  if (FDamage) FDamage->push_back({Offset, Length, Reason});
}

bool TArchiveWalk::Next(TLHAHeader& Header, uint16_t& Crc, std::string& Name) {
  if (FEnded) return false;
  const bool Salvaging = FOwner.Salvage() && FOwner.ExtendedFormats() && !FOwner.IsTovrinArchive();
  int64_t Pos = FFirst ? FStream.Position() : FNextHeader;
  // An entry whose data runs past the end of the file claims more than is
  // there: when it is damaged, what follows may lie inside its claim.
  if (!FFirst && FRunsPastEnd && Salvaging) {
    const int64_t Inside = FindReadableHeader(FStream, FDataStart, FSize, FBudget);
    if (Inside < 0 || LastEntryIntact()) {
      FEnded = true;
      return false;
    }
    Pos = Inside;
  }
  const bool HadEntry = !FFirst;
  FFirst = false;

  for (;;) {
    FStream.SetPosition(Pos);
    std::string Reason;
    bool AtEnd = false;
    try {
      if (FOwner.ReadHeader(FStream, Header, Crc, Name)) {
        FHeader = Header;
        FCrc = Crc;
        FHeaderStart = Pos;
        FDataStart = FStream.Position();
        const int64_t Left = std::max<int64_t>(FSize - FDataStart, 0);
        FRunsPastEnd = Header.PackedSize > Left;
        FNextHeader = FDataStart + std::clamp<int64_t>(Header.PackedSize, 0, Left);
        FIntact = TKnown::Unknown;
        return true;
      }
      AtEnd = true;
    } catch (const Exception& E) {
      const bool HeaderFault = dynamic_cast<const EZarnelInvalidHeader*>(&E) ||
                               dynamic_cast<const EZarnelBadChecksum*>(&E) ||
                               dynamic_cast<const EZarnelInvalidHeaderLevel*>(&E);
      if (!HeaderFault || !FOwner.ExtendedFormats()) throw;
      if (!Salvaging) {
        Record(Pos, 0, E.Message());
        FStopError = std::current_exception();
        FEnded = true;
        return false;
      }
      Reason = E.Message();
    }
    // The end marker, or the end of the file: behind the marker salvage looks
    // for more (a second archive, appended to the first) unless only zero
    // bytes follow.
    if (AtEnd && (!Salvaging || Pos >= FSize || !AnyNonZeroByte(FStream, Pos, FSize))) {
      FEnded = true;
      return false;
    }
    // A header inside the data of the entry in front counts only when that
    // entry is damaged (its size may then be wrong): an intact entry's data
    // may well hold an archive of its own.
    if (HadEntry && Pos == FNextHeader && FDataStart < Pos) {
      const int64_t Inside = FindReadableHeader(FStream, FDataStart, Pos, FBudget);
      if (Inside >= 0 && !LastEntryIntact()) {
        Pos = Inside;
        continue;
      }
    }
    const int64_t Found = FindReadableHeader(FStream, Pos + 1, FSize, FBudget);
    const int64_t SkipEnd = Found < 0 ? FSize : Found;
    if (SkipEnd > Pos && AnyNonZeroByte(FStream, Pos, SkipEnd)) Record(Pos, SkipEnd - Pos, Reason);
    if (Found < 0) {
      FEnded = true;
      return false;
    }
    Pos = Found;
  }
}

bool TArchiveWalk::LastEntryIntact() {
  if (FIntact != TKnown::Unknown) return FIntact == TKnown::Yes;
  bool Intact = !FRunsPastEnd;
  if (Intact && FCheck == TDataCheck::Decode && !FHeader.Ext.IsFolder && !FHeader.Ext.IsLink) {
    // What the checks may decode in all is bounded as the search is, so that
    // entries nested in one another's data cost no more than a multiple of
    // the file: past it an entry counts as damaged.
    Intact = FHeader.OriginalSize >= 0 && FHeader.OriginalSize <= FDecodeBudget;
    if (Intact) {
      FDecodeBudget -= FHeader.OriginalSize;
      Intact = DecodesToItsCrc();
    }
  }
  FIntact = Intact ? TKnown::Yes : TKnown::No;
  return Intact;
}

bool TArchiveWalk::DecodesToItsCrc() {
  const bool Encrypted = (FHeader.Level & LevelScrambledFlag) != 0;
  if (Encrypted && FOwner.Password().empty()) return false;
  try {
    const TZarnelMethod Method = MethodIndex(FHeader.MethodId, true);
    TCountingStream Sink;
    uint16_t Got = 0;
    FStream.SetPosition(FDataStart);
    FOwner.CodeStream(Sink, FStream, Encrypted, CodeExpand, Got, static_cast<uint8_t>(Method), FHeader.OriginalSize,
                      FHeader.PackedSize);
    return Got == FCrc || FHeader.Ext.NoCrc || (FOwner.IsTovrinArchive() && Method == colh0);
  } catch (const EZarnelOperationAborted&) {
    throw;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace zarnel
