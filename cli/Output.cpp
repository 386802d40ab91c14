// The zarnel tool's text helpers (names shown with their controls escaped,
// times, methods, attributes, JSON escaping) and its reporter of progress,
// per-entry lines and failed entries.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <string_view>

#include "cli/Commands.h"
#include "cli/StopPoint.h"
#include "platform/DosFields.h"
#include "platform/Paths.h"

namespace zarnel::cli {

namespace {

struct TDosFields {
  int Year, Month, Day, Hour, Minute, Second;
};

TDosFields SplitDos(int32_t DosDateTime) {
  uint32_t V = static_cast<uint32_t>(DosDateTime);
  return {static_cast<int>((V >> 25) & 0x7F) + 1980, static_cast<int>((V >> 21) & 0x0F),
          static_cast<int>((V >> 16) & 0x1F),        static_cast<int>((V >> 11) & 0x1F),
          static_cast<int>((V >> 5) & 0x3F),         static_cast<int>(V & 0x1F) * 2};
}

bool ValidDos(int32_t DosDateTime) {
  return IsValidDosDateTime(DosDateTime);
}

std::string DosText(int32_t DosDateTime, char Between) {
  if (!ValidDos(DosDateTime)) return "";
  TDosFields F = SplitDos(DosDateTime);
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d%c%02d:%02d:%02d", F.Year, F.Month, F.Day, Between, F.Hour, F.Minute,
                F.Second);
  return Buf;
}

// The method id as the archive stores it.
std::string MethodText(TZarnelMethod M) {
  return M < MethodIds.size() ? MethodIdText(MethodIds[M]) : std::string("?????");
}

}  // namespace

// When an entry was changed, to the second: its Unix time (0x54, level 2 or 3,
// the Unix area of a level-0 header) or Windows time (0x41) in local time
// where the header carries one, else its MS-DOS date-time.
std::string EntryTimeText(const TZarnelFileInfo& F, char Between) {
  if (!F.Extended.UnixTime) return DosText(F.DateTime, Between);
  const std::time_t T = static_cast<std::time_t>(*F.Extended.UnixTime);
  std::tm Local{};
  if (!localtime_r(&T, &Local)) return DosText(F.DateTime, Between);
  char Buf[48];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d%c%02d:%02d:%02d", Local.tm_year + 1900, Local.tm_mon + 1,
                Local.tm_mday, Between, Local.tm_hour, Local.tm_min, Local.tm_sec);
  return Buf;
}

// ---------------------------------------------------------------------------
// Text helpers.

std::string Shown(const std::string& Name) {
  return EscapeControlCharacters(Name);
}

std::string Hex(const std::string& S) {
  static const char* Digits = "0123456789abcdef";
  std::string Out;
  for (char Byte : S) {
    const auto C = static_cast<unsigned char>(Byte);
    Out += Digits[C >> 4];
    Out += Digits[C & 15];
  }
  return Out;
}

// The method that -m names (lh0, lh1, lh5, lh6, lh7): the one whose id is "-" NAME "-".
TZarnelMethod MethodNamed(const std::string& Name) {
  for (size_t M = 0; M < MethodIds.size(); ++M) {
    if (MethodIdText(MethodIds[M]) == "-" + Name + "-") return static_cast<TZarnelMethod>(M);
  }
  return colh5;
}

// An entry's method id as listed: also one the component cannot decode.
std::string MethodText(const TZarnelFileInfo& F) {
  return F.Method == coUnknownMethod ? Shown(MethodIdText(F.MethodId)) : MethodText(F.Method);
}

std::string AttributeText(uint16_t A) {
  std::string S = "----";
  if (A & faArchive) S[0] = 'a';
  if (A & faSysFile) S[1] = 's';
  if (A & faHidden) S[2] = 'h';
  if (A & faReadOnly) S[3] = 'r';
  return S;
}

// An entry's name as the listing shows it: as DiskName gives it, a folder with
// one closing '/', a symbolic link as "name -> target".
std::string ListedName(const TZarnel& Z, size_t I) {
  const TLHAHeader::TExtended& X = Z.FileNameObject(I)->Extended;
  std::string Name = Z.DiskName(Z.FileNames()[I], X);
  if (X.IsLink) return Name + " -> " + Z.EntryText(X.LinkTarget, X);
  if (X.IsFolder) {
    while (!Name.empty() && IsPathSeparator(Name.back())) Name.pop_back();
    Name += '/';
  }
  return Name;
}

// JSON text with the C1 controls and the bidirectional controls written as
// \uXXXX, as the C0 controls already are: a reader's terminal or page then
// neither obeys them nor shows a name in another order. In a JSON document
// such characters stand only inside strings.
std::string WithControlsEscaped(const std::string& Json) {
  std::string Out;
  Out.reserve(Json.size());
  for (size_t I = 0; I < Json.size();) {
    const auto C = static_cast<unsigned char>(Json[I]);
    unsigned Code = 0;
    size_t Length = 0;
    if (C == 0xC2 && I + 1 < Json.size() && static_cast<unsigned char>(Json[I + 1]) <= 0x9F) {
      Code = static_cast<unsigned char>(Json[I + 1]);
      Length = 2;
    } else if (C == 0xE2 && I + 2 < Json.size() && IsBidiControl(std::string_view(Json).substr(I, 3))) {
      Code = (0x2u << 12) | ((static_cast<unsigned char>(Json[I + 1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(Json[I + 2]) & 0x3Fu);
      Length = 3;
    }
    if (Length == 0) {
      Out += Json[I++];
      continue;
    }
    char Buf[8];
    std::snprintf(Buf, sizeof Buf, "\\u%04X", Code);
    Out += Buf;
    I += Length;
  }
  return Out;
}

// A size as an unsigned count (a negative one counts as 0).
uint64_t SizeOf(int64_t Size) {
  return Size < 0 ? 0 : static_cast<uint64_t>(Size);
}

TReporter::TReporter(TZarnel& Z, const TOptions& O, const char* Verb)
    : FZ(Z), FVerb(Verb), FProgress(!O.Quiet && isatty(STDERR_FILENO)) {
  FVerbose = O.Verbose && !O.Quiet;
  FSkipUnreadable = O.SkipUnreadable;
  Z.OnCheckFile = [this](const std::string& Original, std::string& New, int32_t D, TZarnelProcessMode M) {
    EventPoint();
    FCurrent = Original;
    if (CheckFile) CheckFile(Original, New, D, M);
  };
  Z.OnAfterProcessed = [this](const std::string& Original, const std::string& Used, int32_t D, TZarnelProcessMode M) {
    EventPoint();
    ++FDone;
    if (AfterProcessed) AfterProcessed(Original, Used, D, M);
    if (FVerbose) {
      FProgress.Clear();
      std::cout << FVerb << " " << Shown(StoredNames ? EntryDiskName(Original) : Original);
      if (Used != Original) std::cout << " -> " << Shown(Used);
      std::cout << "\n" << std::flush;
    }
  };
  Z.OnShowProgress = [this](int32_t& Percentage) {
    EventPoint();
    if (Interrupted) {
      Percentage = -1;
      return;
    }
    FProgress.Show(FCurrent, Percentage, FDone, FTotal);
  };
}

TReporter::~TReporter() {
  FZ.OnCheckFile = nullptr;
  FZ.OnAfterProcessed = nullptr;
  FZ.OnShowProgress = nullptr;
  FZ.OnEntryFailed = nullptr;
}

std::ostream& TReporter::Err() {
  FProgress.Clear();
  return std::cerr;
}

void TReporter::ReportFailedEntries() {
  FZ.OnEntryFailed = [this](const std::string& Name, const Exception& E) {
    if (Interrupted) throw EZarnelOperationAborted();
    // What --skip-unreadable skips (the component reports it too) stays quiet.
    if (FSkipUnreadable && (dynamic_cast<const EFOpenError*>(&E) || dynamic_cast<const EFCreateError*>(&E))) return;
    Err() << "zarnel: " << Shown(Name) << ": " << Shown(E.Message()) << "\n";
    ++FFailed;
  };
}

void TReporter::CountEntrySizes(uint64_t& Packed, uint64_t& Original) {
  AfterProcessed = [this, &Packed, &Original](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
    const TZarnelFileInfo* F = FZ.FileNameObject(static_cast<size_t>(FZ.FileInformationIndex()));
    if (!F) return;
    Packed = SaturatingAdd(Packed, SizeOf(F->CompressedSize));
    Original = SaturatingAdd(Original, SizeOf(F->OriginalSize));
  };
}

std::string TReporter::EntryDiskName(const std::string& Name) const {
  const TZarnelFileInfo* F = FZ.FileNameObject(static_cast<size_t>(FZ.FileInformationIndex()));
  return F ? FZ.DiskName(Name, F->Extended) : FZ.DiskName(Name, '\0');
}

}  // namespace zarnel::cli
