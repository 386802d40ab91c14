// The walk over an archive's entries that Scan, Expand and Verify share: one
// header after another, each behind the data of the one before. With the
// extended formats a header that cannot be read ends the walk where it stands
// (the entries before it are kept, the place recorded as damage); with Salvage
// the walk searches on for the next header that reads. Without the extended
// formats the reader's exception passes through, as it always did.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "archive/Zarnel.h"

namespace zarnel {

class TArchiveWalk {
public:
  // How the salvage search learns whether the entry in front of a damaged
  // header is intact, when a header reads inside its data (one counts only
  // inside a damaged entry): by decoding it, unless the caller said so, or by
  // assuming it.
  enum class TDataCheck : uint8_t { Decode, AssumeIntact };

  // Stream stands at the archive's first header. Damage receives what the
  // walk skips or stops at; it may be null (nothing recorded).
  TArchiveWalk(TZarnel& Owner, TStream& Stream, std::vector<TZarnelDamage>* Damage, TDataCheck Check);

  // The next entry's header; the stream then stands at its data. False at the
  // end of the archive or where the walk stops (Stopped()).
  bool Next(TLHAHeader& Header, uint16_t& Crc, std::string& Name);
  // Where the entry last read begins (its header), where it begins its data and where the next header is
  // looked for (held to the end of the file).
  int64_t HeaderStart() const { return FHeaderStart; }
  int64_t DataStart() const { return FDataStart; }
  int64_t NextHeader() const { return FNextHeader; }
  // Tells the salvage search what decoding the entry last read gave, so that
  // it does not decode it again.
  void SetDataIntact(bool Intact) { FIntact = Intact ? TKnown::Yes : TKnown::No; }
  // The walk stopped at a header it could not read; Error is the reader's
  // exception (to be raised again by callers that must).
  bool Stopped() const { return static_cast<bool>(FStopError); }
  std::exception_ptr StopError() const { return FStopError; }

private:
  enum class TKnown : uint8_t { Unknown, Yes, No };
  // Whether the entry last read decodes to its CRC (told, or found out once).
  bool LastEntryIntact();
  bool DecodesToItsCrc();
  void Record(int64_t Offset, int64_t Length, const std::string& Reason);

  TZarnel& FOwner;
  TStream& FStream;
  std::vector<TZarnelDamage>* FDamage;
  TDataCheck FCheck;
  int64_t FSize;
  int64_t FBudget;
  int64_t FDecodeBudget;
  bool FFirst = true;
  bool FEnded = false;
  // The entry last read.
  TLHAHeader FHeader;
  uint16_t FCrc = 0;
  int64_t FHeaderStart = 0;
  int64_t FDataStart = 0;
  int64_t FNextHeader = 0;
  bool FRunsPastEnd = false;
  TKnown FIntact = TKnown::Unknown;
  std::exception_ptr FStopError;
};

}  // namespace zarnel
