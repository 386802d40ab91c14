// zarnel: the command-line tool over the TZarnel component, in the conventions
// LHA users know: l/v (list), a (add), x/e (extract), t (test), p (print),
// d (delete). Every command is a thin client of the component's public interface.
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cctype>
#include <ctime>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "archive/Zarnel.h"
#include "archive/ZarnelReader.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/NameEncoding.h"
#include "platform/Paths.h"
#include "cli/ArchiveSteps.h"
#include "cli/LhaSyntax.h"
#include "cli/Progress.h"
#include "cli/Sources.h"
#include "cli/VerboseListing.h"

using namespace zarnel;
using namespace zarnel::cli;

namespace {

std::atomic<bool> Interrupted{false};
std::atomic<int> InterruptSignal{0};

extern "C" void OnInterrupt(int Signal) {
  InterruptSignal = Signal;
  Interrupted = true;
}

struct TOptions {
  std::string Archive;
  std::vector<std::string> Names;
  std::string Method = "lh5";
  int Level = 1;
  std::string TargetDir;
  bool FullPath = false;  // accepted; the folder part is kept unless NoPaths
  bool NoPaths = false;   // a: file operands under their file name; x: entries by file name
  bool Update = false;    // a: only files newer than their entries
  bool Move = false;      // a: remove what was added once the archive is replaced
  bool New = false;       // a: a new archive in place of the existing one
  bool DryRun = false;    // a, x, d: say what would be done
  std::vector<std::string> Exclude;
  bool VerboseList = false;  // v
  bool Recursive = false;
  bool Duplicates = false;
  bool Upper = false;
  std::string TempDir;
  bool Confirm = false;
  bool Safe = false;
  bool Sync = false;
  bool CheckSpace = false;
  bool NoMkdir = false;
  bool SkipUnreadable = false;
  bool AllowUnsafePaths = false;
  bool Strict = false;
  bool Quiet = false;
  bool Verbose = false;
  bool AskPassword = false;
  std::string PasswordFile;
  bool Json = false;
  bool Force = false;
  bool KeepCase = false;
  bool DosPatterns = false;
  bool FollowLinks = false;
  bool Salvage = false;
  bool KeepDamaged = false;
  // --names: "" by the OS id, "raw", or a character set (for `a`: the one
  // stored names are written in)
  std::string NameEncoding;
  int Threads = -1;  // -1: not given (ZARNEL_THREADS, else one per processor)
};

// ---------------------------------------------------------------------------
// Text helpers.

std::string Shown(const std::string& Name) { return EscapeControlCharacters(Name); }

// The name as UTF-8 text, every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUtf8(const std::string& S) {
  std::string Out;
  size_t I = 0;
  auto Cont = [&](size_t K) { return K < S.size() && (static_cast<unsigned char>(S[K]) & 0xC0) == 0x80; };
  while (I < S.size()) {
    unsigned char C = static_cast<unsigned char>(S[I]);
    size_t Len = 0;
    if (C < 0x80) Len = 1;
    else if (C >= 0xC2 && C <= 0xDF) Len = 2;
    else if (C >= 0xE0 && C <= 0xEF) Len = 3;
    else if (C >= 0xF0 && C <= 0xF4) Len = 4;
    bool Ok = Len > 0;
    for (size_t K = 1; Ok && K < Len; ++K) Ok = Cont(I + K);
    if (Ok && Len == 3) {
      unsigned char C1 = static_cast<unsigned char>(S[I + 1]);
      if ((C == 0xE0 && C1 < 0xA0) || (C == 0xED && C1 > 0x9F)) Ok = false;
    }
    if (Ok && Len == 4) {
      unsigned char C1 = static_cast<unsigned char>(S[I + 1]);
      if ((C == 0xF0 && C1 < 0x90) || (C == 0xF4 && C1 > 0x8F)) Ok = false;
    }
    if (Ok) {
      Out.append(S, I, Len);
      I += Len;
    } else {
      Out += "\xEF\xBF\xBD";
      ++I;
    }
  }
  return Out;
}

std::string Hex(const std::string& S) {
  static const char* Digits = "0123456789abcdef";
  std::string Out;
  for (unsigned char C : S) {
    Out += Digits[C >> 4];
    Out += Digits[C & 15];
  }
  return Out;
}

struct TDosFields {
  int Year, Month, Day, Hour, Minute, Second;
};

TDosFields SplitDos(int32_t DosDateTime) {
  uint32_t V = static_cast<uint32_t>(DosDateTime);
  return {static_cast<int>((V >> 25) & 0x7F) + 1980, static_cast<int>((V >> 21) & 0x0F),
          static_cast<int>((V >> 16) & 0x1F),        static_cast<int>((V >> 11) & 0x1F),
          static_cast<int>((V >> 5) & 0x3F),         static_cast<int>(V & 0x1F) * 2};
}

bool ValidDos(int32_t DosDateTime) { return IsValidDosDateTime(DosDateTime); }

std::string DosText(int32_t DosDateTime, char Between) {
  if (!ValidDos(DosDateTime)) return "";
  TDosFields F = SplitDos(DosDateTime);
  char Buf[32];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d%c%02d:%02d:%02d", F.Year, F.Month, F.Day, Between, F.Hour,
                F.Minute, F.Second);
  return Buf;
}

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

// The method that -m names (lh0, lh1, lh5, lh6, lh7): the one whose id is "-" NAME "-".
TZarnelMethod MethodNamed(const std::string& Name) {
  for (size_t M = 0; M < MethodIds.size(); ++M) {
    if (MethodIdText(MethodIds[M]) == "-" + Name + "-") return static_cast<TZarnelMethod>(M);
  }
  return colh5;
}

// The method id as the archive stores it.
std::string MethodText(TZarnelMethod M) {
  return M < MethodIds.size() ? MethodIdText(MethodIds[M]) : std::string("?????");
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

// ---------------------------------------------------------------------------
// Password input: never from the command line itself, never printed.

std::string AskHidden(const std::string& Prompt) {
  std::FILE* Tty = std::fopen("/dev/tty", "r+");
  if (!Tty) throw Exception("a keyword was asked for (-p), but there is no terminal");
  int Fd = fileno(Tty);
  termios Old{};
  bool Restore = tcgetattr(Fd, &Old) == 0;
  if (Restore) {
    termios NoEcho = Old;
    NoEcho.c_lflag &= static_cast<tcflag_t>(~ECHO);
    tcsetattr(Fd, TCSAFLUSH, &NoEcho);
  }
  std::fputs(Prompt.c_str(), Tty);
  std::fflush(Tty);
  std::string Line;
  int C;
  while ((C = std::fgetc(Tty)) != EOF && C != '\n') Line += static_cast<char>(C);
  if (Restore) tcsetattr(Fd, TCSAFLUSH, &Old);
  std::fputs("\n", Tty);
  std::fclose(Tty);
  return Line;
}

// True when the file begins as an MS-DOS or Windows program ("MZ").
bool IsProgram(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  char Magic[2] = {};
  return In.read(Magic, 2) && Magic[0] == 'M' && Magic[1] == 'Z';
}

// The longest keyword line --password-file takes.
constexpr size_t MaxKeywordLength = 4096;

std::string PasswordFrom(const TOptions& O, bool Scrambling = false) {
  if (O.AskPassword && Scrambling) {
    // A typing error would make the new entries unreadable: asked twice.
    std::string Keyword = AskHidden("Keyword: ");
    if (AskHidden("Keyword again: ") != Keyword) throw Exception("the keywords differ; nothing was added");
    return Keyword;
  }
  if (O.AskPassword) return AskHidden("Keyword: ");
  if (!O.PasswordFile.empty()) {
    std::ifstream In(O.PasswordFile, std::ios::binary);
    if (!In) throw Exception("Cannot read the keyword file \"" + Shown(O.PasswordFile) + "\"");
    // The first line only, and no more of it than a keyword can need: a file
    // that never ends (/dev/zero, a pipe from yes) is not read to its end.
    std::string Line;
    char C = 0;
    while (In.get(C) && C != '\n') {
      if (Line.size() == MaxKeywordLength)
        throw Exception("The first line of the keyword file \"" + Shown(O.PasswordFile) + "\" is longer than " +
                        std::to_string(MaxKeywordLength) + " bytes; no keyword taken from it");
      Line += C;
    }
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    return Line;
  }
  if (const char* Env = std::getenv("ZARNEL_PASSWORD")) {
    if (Scrambling && *Env) std::cerr << "zarnel: new entries are scrambled with the keyword in ZARNEL_PASSWORD\n";
    return Env;
  }
  return "";
}

// ---------------------------------------------------------------------------
// Progress, per-entry lines and what a run adds up to.

// A size as an unsigned count (a negative one counts as 0).
uint64_t SizeOf(int64_t Size) { return Size < 0 ? 0 : static_cast<uint64_t>(Size); }

class TReporter {
public:
  TReporter(TZarnel& Z, const TOptions& O, const char* Verb)
      : FZ(Z), FVerb(Verb), FProgress(!O.Quiet && isatty(STDERR_FILENO)) {
    FVerbose = O.Verbose && !O.Quiet;
    FSkipUnreadable = O.SkipUnreadable;
    Z.OnCheckFile = [this](const std::string& Original, std::string& New, int32_t D, TZarnelProcessMode M) {
      FCurrent = Original;
      if (CheckFile) CheckFile(Original, New, D, M);
    };
    Z.OnAfterProcessed = [this](const std::string& Original, const std::string& Used, int32_t D,
                                TZarnelProcessMode M) {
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
      if (Interrupted) {
        Percentage = -1;
        return;
      }
      FProgress.Show(FCurrent, Percentage, FDone, FTotal);
    };
  }
  ~TReporter() {
    FZ.OnCheckFile = nullptr;
    FZ.OnAfterProcessed = nullptr;
    FZ.OnShowProgress = nullptr;
    FZ.OnEntryFailed = nullptr;
  }
  void SetTotal(size_t Total) { FTotal = Total; }
  size_t Done() const { return FDone; }
  TProgress& Progress() { return FProgress; }
  // Text on standard error between progress drawings.
  std::ostream& Err() {
    FProgress.Clear();
    return std::cerr;
  }

  // Has Expand and Verify go on after an entry that fails, each such entry
  // reported with its name and the reason; an interruption still ends them.
  void ReportFailedEntries() {
    FZ.OnEntryFailed = [this](const std::string& Name, const Exception& E) {
      if (Interrupted) throw EZarnelOperationAborted();
      // What --skip-unreadable skips (the component reports it too) stays quiet.
      if (FSkipUnreadable && (dynamic_cast<const EFOpenError*>(&E) || dynamic_cast<const EFCreateError*>(&E)))
        return;
      Err() << "zarnel: " << Shown(Name) << ": " << Shown(E.Message()) << "\n";
      ++FFailed;
    };
  }
  size_t Failed() const { return FFailed; }

  // Adds up the packed and original sizes of every entry the component
  // finishes, for the summary line.
  void CountEntrySizes(uint64_t& Packed, uint64_t& Original) {
    AfterProcessed = [this, &Packed, &Original](const std::string&, const std::string&, int32_t,
                                                 TZarnelProcessMode) {
      const TZarnelFileInfo* F = FZ.FileNameObject(static_cast<size_t>(FZ.FileInformationIndex()));
      if (!F) return;
      Packed = SaturatingAdd(Packed, SizeOf(F->CompressedSize));
      Original = SaturatingAdd(Original, SizeOf(F->OriginalSize));
    };
  }

  // The command's own steps around the component's events.
  TZarnelFilenameCheckEvent CheckFile;
  TZarnelAfterProcessedEvent AfterProcessed;
  // The events carry stored names (Delete), shown as DiskName gives them;
  // Expand and Verify hand out disk names themselves.
  bool StoredNames = false;

private:
  // The name of the entry the component is at, as DiskName gives it.
  std::string EntryDiskName(const std::string& Name) const {
    const TZarnelFileInfo* F = FZ.FileNameObject(static_cast<size_t>(FZ.FileInformationIndex()));
    return F ? FZ.DiskName(Name, F->Extended) : FZ.DiskName(Name, '\0');
  }

  TZarnel& FZ;
  const char* FVerb;
  TProgress FProgress;
  bool FVerbose = false;
  std::string FCurrent;
  size_t FDone = 0;
  size_t FFailed = 0;
  size_t FTotal = 0;
  bool FSkipUnreadable = false;
};

bool OnTerminal() { return isatty(STDIN_FILENO) && isatty(STDERR_FILENO); }

// The entries the names select (every entry without names), by index into the
// last Scan; every name that selects nothing is reported. False when one did.
bool SelectEntries(TZarnel& Z, const TOptions& O, std::vector<bool>& Selected) {
  const auto& Names = Z.FileNames();
  Selected.assign(Names.size(), O.Names.empty());
  bool Ok = true;
  for (const std::string& Pattern : O.Names) {
    bool Any = false;
    for (size_t I = 0; I < Names.size(); ++I) {
      const TZarnelFileInfo* Info = Z.FileNameObject(I);
      if (Info ? Z.EntryMatches({Pattern}, Names[I], Info->Extended) : Z.EntryMatches({Pattern}, Names[I], '\0')) {
        Selected[I] = true;
        Any = true;
      }
    }
    if (!Any) {
      std::cerr << "zarnel: " << Shown(Pattern) << ": no such entry in " << Shown(O.Archive) << "\n";
      Ok = false;
    }
  }
  return Ok;
}

size_t CountOf(const std::vector<bool>& Selected) {
  return static_cast<size_t>(std::count(Selected.begin(), Selected.end(), true));
}

// Another program holds a lock on the file (a writer at work on the archive).
bool HeldByAnother(const std::string& Name) {
  try {
    TFileStream Probe(Name, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone);
    return !Probe.TryLockExclusive();
  } catch (const EStreamError&) {
    return false;
  }
}

// A listing that another program's lock refuses is reported as the writers
// report it.
void ScanOrFail(TZarnel& Z, const TOptions& O) {
  try {
    if (!Z.Scan()) throw EFOpenError("Cannot open file \"" + O.Archive + "\". No such file or directory");
  } catch (const EFOpenError&) {
    if (HeldByAnother(O.Archive)) throw EFOpenError(msg::ArchiveInUse + O.Archive);
    throw;
  }
}

// What the last walk over the archive could not read: the header it stopped
// at, or (salvaging) each range it skipped. True when there was any.
bool ReportDamage(const TZarnel& Z, const TOptions& O, std::ostream& Err) {
  for (const TZarnelDamage& D : Z.Damage()) {
    Err << "zarnel: " << Shown(O.Archive) << ": ";
    if (D.Length > 0) {
      Err << "skipped " << D.Length << " bytes at offset " << D.Offset << "\n";
    } else {
      Err << Shown(D.Reason) << " at offset " << D.Offset << "\n";
    }
  }
  return !Z.Damage().empty();
}

void ApplyCommon(TZarnel& Z, const TOptions& O) {
  Z.SetArchiveName(O.Archive);
  Z.SetTargetPath(O.TargetDir);
  Z.SetMakeDirectories(!O.NoMkdir);
  Z.SetExceptionOnFileError(!O.SkipUnreadable);
  Z.SetConfirm(O.Confirm);
  Z.SetSafeMode(O.Safe);
  Z.SetCheckSpaceBeforeExpand(O.CheckSpace);
  Z.SetAllowUnsafePaths(O.AllowUnsafePaths);
  Z.SetExtendedFormats(!O.Strict);
  Z.SetAllowDuplicates(O.Duplicates);
  Z.SetForceUpperCase(O.Upper);
  Z.SetStorePath(O.FullPath);
  Z.SetTempArchivePath(O.TempDir);
  Z.SetArchiveType(O.Level == 0 ? caLHARC : caLHA);
  if (!O.Strict) Z.SetHeaderLevel(O.Level);
  Z.SetFollowLinks(O.FollowLinks);
  Z.SetSuperuserKeepsModes(true);
  Z.SetCompressionMethod(MethodNamed(O.Method));
  Z.SetShellPatterns(!O.DosPatterns);
  Z.SetNameEncoding(O.NameEncoding);
  Z.SetThreads(O.Threads < 0 ? 0 : O.Threads);
  Z.SetSalvage(O.Salvage);
  Z.SetKeepDamaged(O.KeepDamaged);
  if (O.Confirm) SetMessageBoxHandler(TerminalMessageBox);
}

// ---------------------------------------------------------------------------
// Listing.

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

// The OS id column: the id's character, "-" for a header without one.
std::string OsIdText(char OsId) {
  const auto C = static_cast<unsigned char>(OsId);
  if (C == 0) return "-";
  return C > 0x20 && C < 0x7F ? std::string(1, OsId) : EscapeControlCharacters(std::string(1, OsId));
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

// One entry of `l --json`, the members in the order of the whole document;
// the extended reading's members only where the header carries them.
nlohmann::json EntryJson(const TZarnel& Z, size_t I) {
  const TZarnelFileInfo& F = *Z.FileNameObject(I);
  const TLHAHeader::TExtended& X = F.Extended;
  const std::string& Name = Z.FileNames()[I];
  nlohmann::json E;
  E["name"] = ValidUtf8(Z.DiskName(Name, X));
  E["name_hex"] = Hex(Name);
  E["method"] = ValidUtf8(MethodText(F));
  E["method_index"] = static_cast<int>(F.Method);
  E["compressed_size"] = F.CompressedSize;
  E["original_size"] = F.OriginalSize;
  E["date_time"] = static_cast<uint32_t>(F.DateTime);
  std::string Modified = EntryTimeText(F, 'T');
  E["modified"] = Modified.empty() ? nlohmann::json(nullptr) : nlohmann::json(Modified);
  E["attributes"] = F.Attributes;
  E["header_level"] = F.HeaderLevel;
  E["crc"] = F.CRC;
  E["data_position"] = F.DataPosition;
  E["encrypted"] = F.Encrypted;
  if (X.OsId != '\0') E["os_id"] = ValidUtf8(std::string(1, X.OsId));
  if (X.UnixMode) E["unix_mode"] = *X.UnixMode;
  if (X.Uid) E["uid"] = *X.Uid;
  if (X.Gid) E["gid"] = *X.Gid;
  if (X.IsLink) E["link_target"] = ValidUtf8(Z.EntryText(X.LinkTarget, X));
  if (!X.Comment.empty()) E["comment"] = ValidUtf8(Z.EntryText(X.Comment, X));
  if (X.IsFolder && !X.IsLink) E["is_folder"] = true;
  return E;
}

// The document {"archive", "entries", "tovrin"} as nlohmann's dump(2) lays it
// out, written one entry at a time so that memory stays flat for any archive.
void ListJson(const TZarnel& Z, const TOptions& O, const std::vector<bool>& Selected) {
  std::string Out =
      "{\n  \"archive\": " + WithControlsEscaped(nlohmann::json(ValidUtf8(O.Archive)).dump()) + ",\n  \"entries\": [";
  bool First = true;
  for (size_t I = 0; I < Selected.size(); ++I) {
    if (!Selected[I]) continue;
    std::string Entry = WithControlsEscaped(EntryJson(Z, I).dump(2));
    std::string Indented = "    ";
    for (char C : Entry) {
      Indented += C;
      if (C == '\n') Indented += "    ";
    }
    Out += First ? "\n" : ",\n";
    Out += Indented;
    First = false;
    std::fwrite(Out.data(), 1, Out.size(), stdout);
    Out.clear();
  }
  Out += First ? "]" : "\n  ]";
  Out += ",\n  \"tovrin\": ";
  Out += Z.IsTovrinArchive() ? "true" : "false";
  Out += "\n}\n";
  std::fwrite(Out.data(), 1, Out.size(), stdout);
  std::fflush(stdout);
}

int ListCommand(const TOptions& O) {
  TZarnel Z;
  Z.SetArchiveName(O.Archive);
  Z.SetExtendedFormats(!O.Strict);
  Z.SetShellPatterns(!O.DosPatterns);
  Z.SetNameEncoding(O.NameEncoding);
  Z.SetSalvage(O.Salvage);
  ScanOrFail(Z, O);
  std::vector<bool> Selected;
  const bool AllFound = SelectEntries(Z, O, Selected);
  if (O.Json) {
    ListJson(Z, O, Selected);
    const bool Damaged = ReportDamage(Z, O, std::cerr);
    return AllFound && !Damaged ? 0 : 1;
  }
  // The OS column comes with the extended reading; --strict lists as the
  // component's own archives always were.
  const bool OsColumn = !O.Strict;
  if (!O.Quiet) {
    std::printf(" Method      Packed    Original  Ratio Date       Time     CRC  Attr Lv E %sName\n",
                OsColumn ? "OS " : "");
    std::printf("------- ----------- ----------- ------ ---------- -------- ---- ---- -- - %s----\n",
                OsColumn ? "-- " : "");
  }
  uint64_t Packed = 0, Original = 0;
  size_t Count = 0;
  for (size_t I = 0; I < Selected.size(); ++I) {
    if (!Selected[I]) continue;
    const TZarnelFileInfo& F = *Z.FileNameObject(I);
    std::string When = EntryTimeText(F, ' ');
    if (When.empty()) When = "---------- --------";
    std::string Os;
    if (OsColumn) {
      Os = OsIdText(F.Extended.OsId);
      Os.resize(std::max<size_t>(Os.size(), 2), ' ');
      Os += ' ';
    }
    std::printf("%-7s %11llu %11llu %6s %s %04X %s %2d %c %s%s\n", MethodText(F).c_str(),
                static_cast<unsigned long long>(SizeOf(F.CompressedSize)),
                static_cast<unsigned long long>(SizeOf(F.OriginalSize)),
                RatioText(SizeOf(F.CompressedSize), SizeOf(F.OriginalSize)).c_str(), When.c_str(), F.CRC,
                AttributeText(F.Attributes).c_str(), F.HeaderLevel, F.Encrypted ? '*' : ' ', Os.c_str(),
                Shown(ListedName(Z, I)).c_str());
    if (O.VerboseList) std::printf("%s\n", VerboseDetails(F.Extended).c_str());
    Packed = SaturatingAdd(Packed, SizeOf(F.CompressedSize));
    Original = SaturatingAdd(Original, SizeOf(F.OriginalSize));
    ++Count;
  }
  if (!O.Quiet) {
    std::printf("------- ----------- ----------- ------\n");
    std::printf("Total   %11llu %11llu %6s %zu %s\n", static_cast<unsigned long long>(Packed),
                static_cast<unsigned long long>(Original), RatioText(Packed, Original).c_str(), Count,
                Count == 1 ? "file" : "files");
  }
  std::fflush(stdout);
  const bool Damaged = ReportDamage(Z, O, std::cerr);
  return AllFound && !Damaged ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Adding.

// The bytes a source brings into the archive: a link entry (unless links are
// followed) and a folder bring none.
uint64_t DataSize(const std::string& Path, bool FollowLinks) {
  struct stat St{};
  if ((FollowLinks ? ::stat(Path.c_str(), &St) : ::lstat(Path.c_str(), &St)) != 0) return 0;
  return S_ISREG(St.st_mode) ? static_cast<uint64_t>(St.st_size) : 0;
}

int AddCommand(const TOptions& O) {
  if (O.Strict && O.Level == 2) {
    std::cerr << "zarnel: --level 2 is an extended form; --strict writes levels 0 and 1 only\n";
    return 2;
  }
  TZarnel Z;
  ApplyCommon(Z, O);
  // The tool forms every stored name itself (see Sources.h); the component's
  // base-folder rule does not apply.
  Z.SetTargetPath("");
  Z.SetStorePath(true);
  Z.SetShellPatterns(false);  // the lists of Compress hold stored names

  std::vector<std::string> Operands;
  for (const std::string& Name : O.Names) {
    if (Name != "-") {
      Operands.push_back(Name);
      continue;
    }
    std::string Line;
    while (std::getline(std::cin, Line)) {
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      if (!Line.empty()) Operands.push_back(Line);
    }
  }

  TSourceRules Rules;
  Rules.BaseDir = O.TargetDir;
  Rules.FullPath = !O.NoPaths;
  Rules.Exclude = O.Exclude;
  Rules.Archive = O.Archive;
  Rules.Entries = !O.Strict;
  Rules.FollowLinks = O.FollowLinks;
  Rules.Quiet = O.Quiet;
  Rules.ExpandWildcard = [&](const std::string& Path) {
    std::vector<std::string> Found;
    Z.ExpandWildcard(Found, O.Recursive ? Path + "/S" : Path);
    return Found;
  };
  std::vector<TSource> Sources;
  bool Ok = true;
  for (const std::string& Operand : Operands) Ok = CollectSources(Operand, Rules, Sources) && Ok;
  if (Sources.empty()) {
    std::cerr << "zarnel: nothing to add; " << Shown(O.Archive) << " is left as it was\n";
    return 1;
  }
  // --upper, and level 0 of the strict forms, store names in upper case.
  const bool CaseBlind = O.Upper || (O.Level == 0 && O.Strict);
  if (!RefuseSameStoredNames(Sources, CaseBlind)) {
    std::cerr << "zarnel: nothing was added; " << Shown(O.Archive) << " is left as it was\n";
    return 1;
  }
  if (O.Update && FileExists(O.Archive)) {
    ScanOrFail(Z, O);
    KeepNewerOnly(Z, Sources, CaseBlind);
    if (Sources.empty()) return Ok ? 0 : 1;
  }
  if (O.DryRun) {
    for (const TSource& S : Sources) std::cout << "a " << Shown(S.Stored) << "\n";
    return Ok ? 0 : 1;
  }
  Z.SetPassword(PasswordFrom(O, true));
  std::unique_ptr<TNewArchiveInPlace> Fresh;
  if (O.New && FileExists(O.Archive)) {
    Fresh = std::make_unique<TNewArchiveInPlace>(O.Archive);
    Z.SetArchiveName(Fresh->Name());
  }

  std::unordered_map<std::string, std::string> StoredOf;
  std::vector<std::string> Paths;
  for (const TSource& S : Sources) {
    StoredOf[S.Path] = S.Stored;
    Paths.push_back(S.Path);
  }
  TReporter Report(Z, O, "a");
  Report.SetTotal(Paths.size());
  if (!O.NameEncoding.empty() && O.NameEncoding != "raw") {
    // A file whose name the character set cannot hold is reported and left out.
    Report.ReportFailedEntries();
  }
  uint64_t BytesIn = 0;
  std::vector<std::string> AddedPaths;
  Report.CheckFile = [&](const std::string& Original, std::string& New, int32_t, TZarnelProcessMode) {
    auto It = StoredOf.find(Original);
    if (It != StoredOf.end()) New = It->second;
  };
  Report.AfterProcessed = [&](const std::string& Original, const std::string&, int32_t, TZarnelProcessMode) {
    BytesIn = SaturatingAdd(BytesIn, DataSize(Original, O.FollowLinks || O.Strict));
    AddedPaths.push_back(Original);
  };
  Z.SetFilesToProcess(Paths);
  Z.Compress();
  if (Interrupted) throw EZarnelOperationAborted();
  if (Fresh) {
    Fresh->Commit();
    Z.SetArchiveName(O.Archive);
  }
  // Only once the archive is safely replaced.
  if (O.Move) Ok = RemoveAddedSources(Sources, AddedPaths) && Ok;

  if (Report.Progress().Live()) {
    // The new entries stand in front of the old ones, or behind them when appended.
    const size_t Added = Z.ProcessedFiles().size();
    uint64_t BytesOut = 0;
    if (Z.Scan() && Added <= Z.FileInformation().size()) {
      const size_t From = O.Duplicates ? Z.FileInformation().size() - Added : 0;
      for (size_t I = From; I < From + Added; ++I)
        BytesOut = SaturatingAdd(BytesOut, SizeOf(Z.FileInformation()[I]->CompressedSize));
    }
    Report.Progress().Summary("added", Added, BytesIn, BytesOut, BytesOut, BytesIn);
  }
  return Ok && Report.Failed() == 0 ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Extracting, testing, printing.

// An MS-DOS name: letters only in upper case (at least one).
bool AllUpperCase(const std::string& Name) {
  bool Upper = false;
  for (char C : Name) {
    if (C >= 'a' && C <= 'z') return false;
    if (C >= 'A' && C <= 'Z') Upper = true;
  }
  return Upper;
}

// Whether x lower-cases an entry's all-upper-case name, as lhasa does: names
// from MS-DOS ("M") and OS/2 ("2"), and level-0 names without the Unix area of
// LHa for UNIX. --strict reads no OS id and lower-cases every such name.
bool HasDosCase(const TZarnelFileInfo* F, bool Strict) {
  if (Strict || !F) return true;
  const char Os = F->Extended.OsId;
  if (F->HeaderLevel == 0) return Os != 'U';
  return Os == 'M' || Os == '2';
}

bool PathExists(const std::string& Path) {
  struct stat St{};
  return ::lstat(Path.c_str(), &St) == 0;
}

// The overwrite question; 'y', 'n', 'a' or 's' (end of input skips all).
char AskReplace(TReporter& Report, const std::string& Target) {
  for (;;) {
    Report.Err() << "zarnel: replace " << Shown(Target) << "? [y]es, [n]o, [a]ll, [s]kip all: " << std::flush;
    std::string Line;
    if (!std::getline(std::cin, Line)) {
      std::cerr << "\n";
      return 's';
    }
    const char C = Line.empty() ? '\0' : LowerAscii(Line[0]);
    if (C == 'y' || C == 'n' || C == 'a' || C == 's') return C;
  }
}

int ExtractCommand(const TOptions& O) {
  TZarnel Z;
  ApplyCommon(Z, O);
  // A replaced file is only ever replaced by a complete, checked one.
  Z.SetSafeMode(true);
  Z.SetSyncFiles(O.Sync);
  Z.SetPassword(PasswordFrom(O));
  ScanOrFail(Z, O);
  std::vector<bool> Selected;
  bool Ok = SelectEntries(Z, O, Selected);
  if (CountOf(Selected) == 0) return ReportDamage(Z, O, std::cerr) || !Ok ? 1 : 0;

  if (O.DryRun) {
    for (size_t I = 0; I < Selected.size(); ++I)
      if (Selected[I]) std::cout << "x " << Shown(ListedName(Z, I)) << "\n";
    return Ok ? 0 : 1;
  }
  TReporter Report(Z, O, "x");
  Report.SetTotal(CountOf(Selected));
  bool ReplaceAll = O.Force;
  bool SkipAll = false;
  const bool Ask = OnTerminal();
  uint64_t Packed = 0, Original = 0;
  Report.CheckFile = [&](const std::string& Name, std::string& Target, int32_t, TZarnelProcessMode) {
    if (Target.empty() || Target == "*") return;
    const TZarnelFileInfo* Info = Z.FileNameObject(static_cast<size_t>(Z.FileInformationIndex()));
    const bool DosCase = !O.KeepCase && HasDosCase(Info, O.Strict);
    if (O.NoPaths) {
      // Files by their names alone; folders are not made, links not either
      // (what they lead to depends on the folders left out).
      if (Info && (Info->Extended.IsFolder || Info->Extended.IsLink)) {
        if (Info->Extended.IsLink) Report.Err() << "zarnel: " << Shown(Name) << ": a link is not made with --no-paths\n";
        Target.clear();
        return;
      }
      const std::string Own = FilePart(Name, false);
      Target = Z.TargetOfEntry(DosCase && AllUpperCase(Own) ? LowerCase(Own) : Own);
    } else if (DosCase && AllUpperCase(Name)) {
      Target = Z.TargetOfEntry(LowerCase(Name));
    }
    if (ReplaceAll || !PathExists(Target)) return;
    // A folder entry over a folder that is there already (made by an earlier
    // entry of the archive, or by the user) replaces nothing.
    if (Info && Info->Extended.IsFolder && DirectoryExists(Target)) return;
    if (SkipAll) {
      Target.clear();
      return;
    }
    if (!Ask) {
      Report.Err() << "zarnel: " << Shown(Target) << " exists, not replaced (-f replaces it)\n";
      Ok = false;
      Target.clear();
      return;
    }
    switch (AskReplace(Report, Target)) {
      case 'a':
        ReplaceAll = true;
        break;
      case 's':
        SkipAll = true;
        Target.clear();
        break;
      case 'n':
        Target.clear();
        break;
      default:
        break;
    }
  };
  Report.CountEntrySizes(Packed, Original);
  Report.ReportFailedEntries();
  Z.SetFilesToProcess(O.Names);
  Z.Expand();
  if (Interrupted) throw EZarnelOperationAborted();
  const bool Damaged = ReportDamage(Z, O, Report.Err());
  Report.Progress().Summary("extracted", Report.Done(), Packed, Original, Packed, Original);
  return Ok && !Damaged && Report.Failed() == 0 ? 0 : 1;
}

int TestCommand(const TOptions& O) {
  TZarnel Z;
  ApplyCommon(Z, O);
  Z.SetPassword(PasswordFrom(O));
  // Testing decodes into nothing: no file or folder is made anywhere.
  Z.SetVerifyWithoutFiles(true);

  ScanOrFail(Z, O);
  std::vector<bool> Selected;
  bool Ok = SelectEntries(Z, O, Selected);
  if (CountOf(Selected) == 0) return ReportDamage(Z, O, std::cerr) || !Ok ? 1 : 0;

  TReporter Report(Z, O, "t");
  Report.SetTotal(CountOf(Selected));
  uint64_t Packed = 0, Original = 0;
  Report.CountEntrySizes(Packed, Original);
  Report.ReportFailedEntries();
  Z.SetFilesToProcess(O.Names);
  Z.Verify();
  if (Interrupted) throw EZarnelOperationAborted();
  if (ReportDamage(Z, O, Report.Err())) Ok = false;
  const size_t Failed = Report.Failed();
  const size_t Tested = Report.Done() + Failed;
  const std::string Outcome = Failed == 0 ? "no errors" : std::to_string(Failed) + " failed";
  Report.Progress().Summary("tested", Tested, Packed, Original, Packed, Original, Outcome);
  // On a terminal the summary says it all; a script reads this line.
  if (!O.Quiet && !Report.Progress().Live()) {
    std::cout << Tested << (Tested == 1 ? " entry" : " entries") << " tested, ";
    if (Failed == 0) std::cout << "no errors\n";
    else std::cout << Failed << " failed\n";
  }
  return Ok && Failed == 0 ? 0 : 1;
}

// Standard output as the coder's destination: bytes go out as they are decoded.
class TStdoutStream : public TStream {
public:
  int64_t Read(void*, int64_t) override { return 0; }
  void Write(const void* Buffer, int64_t Count) override {
    const char* P = static_cast<const char*>(Buffer);
    while (Count > 0) {
      const ssize_t N = ::write(STDOUT_FILENO, P, static_cast<size_t>(Count));
      if (N < 0 && errno == EINTR) continue;
      if (N <= 0) throw EWriteError("Cannot write to standard output. " + std::string(std::strerror(errno)));
      P += N;
      Count -= N;
      FWritten += N;
      if (Interrupted) throw EZarnelOperationAborted();
    }
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FWritten; }
  int64_t Size() override { return FWritten; }
  void SetSize(int64_t) override {}

private:
  int64_t FWritten = 0;
};

int PrintCommand(const TOptions& O) {
  TZarnel Z;
  ApplyCommon(Z, O);
  Z.SetPassword(PasswordFrom(O));
  ScanOrFail(Z, O);
  std::vector<bool> Selected;
  bool Ok = SelectEntries(Z, O, Selected);
  if (CountOf(Selected) == 0) return ReportDamage(Z, O, std::cerr) || !Ok ? 1 : 0;

  // Entry by entry as the reader finds them: the entries in front of a header
  // that cannot be read are printed, the listing's damage report says where it
  // stopped; an entry that cannot be decoded is reported and the others go on.
  TZarnelReader Reader;
  Reader.SetPassword(Z.Password());
  Reader.SetExtendedFormats(Z.ExtendedFormats());
  Reader.SetNameEncoding(Z.NameEncoding());
  Reader.Open(O.Archive);
  TStdoutStream Out;
  for (;;) {
    try {
      if (!Reader.NextEntry()) break;
    } catch (const EZarnelOperationAborted&) {
      throw;
    } catch (const Exception&) {
      if (!Z.ExtendedFormats()) throw;
      break;  // the header the listing stopped at (reported below)
    }
    const TZarnelEntry& Entry = Reader.Entry();
    const size_t Index = static_cast<size_t>(Entry.Index);
    const bool Chosen = Index < Selected.size() ? Selected[Index] : Z.ListMatches(O.Names, Entry.StoredName);
    if (!Chosen) continue;  // skipped undecoded
    try {
      Reader.ReadData(Out);
    } catch (const EZarnelOperationAborted&) {
      throw;
    } catch (const EWriteError&) {
      throw;
    } catch (const Exception& E) {
      std::cerr << "zarnel: " << Shown(Entry.Name) << ": " << E.Message() << "\n";
      Ok = false;
    }
  }
  if (ReportDamage(Z, O, std::cerr)) Ok = false;
  return Ok ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Deleting.

int DeleteCommand(const TOptions& O) {
  TZarnel Z;
  ApplyCommon(Z, O);
  ScanOrFail(Z, O);
  std::vector<bool> Selected;
  const bool Ok = SelectEntries(Z, O, Selected);
  if (CountOf(Selected) == 0) return 1;
  if (O.DryRun) {
    for (size_t I = 0; I < Selected.size(); ++I)
      if (Selected[I]) std::cout << "d " << Shown(ListedName(Z, I)) << "\n";
    return Ok ? 0 : 1;
  }
  TReporter Report(Z, O, "d");
  Report.StoredNames = true;
  Z.SetFilesToProcess(O.Names);
  Z.Delete();
  if (CountOf(Selected) == Selected.size()) RemoveWhenEmpty(O.Archive);
  return Ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions O;
  CLI::App App{"zarnel: list, create, add to, extract, test, print and delete in LHA archives (.lzh)"};
  App.require_subcommand(0, 1);
  App.fallthrough();  // --strict and --names may follow the command, as lha users write options
  const std::string Footer =
      "\nThe keyword of scrambled entries comes from -p (asked on the terminal), --password-file FILE\n"
      "(its first line) or the environment variable ZARNEL_PASSWORD; never from the command line.\n"
      "-j N sets the threads that pack, extract and test entries (default: the environment variable\n"
      "ZARNEL_THREADS, else 0, one per processor; at most 64; 1: everything on one thread).\n"
      "Exit status: 0 success; 1 the archive or a file was refused or failed, a name matched\n"
      "nothing, or a file was left out (each reported on standard error); 2 a usage error;\n"
      "128 + the signal (130: Ctrl-C) when a signal ended the run, after the clean-up.\n"
      "LHa's letters work too: zarnel xvf ARCHIVE, zarnel a -o6 -2 ARCHIVE FILE, zarnel u ARCHIVE FILE\n"
      "(man zarnel, LHA'S LETTERS).";
  App.footer(Footer);
  bool ShowVersion = false;
  App.add_flag("--version", ShowVersion, "Print the tool's and the component's version");
  App.add_flag("--strict", O.Strict,
               "Read and write only the LHarc/LHA level-0 and level-1 forms the component "
               "describes (default: also read what other LHA tools write)");
  App.add_option("--names", O.NameEncoding,
                 "How stored names become UTF-8 names on disk and on screen: raw (the bytes as stored) or "
                 "a character set iconv knows (CP437, SHIFT_JIS, EUC-JP, MACINTOSH, ISO-8859-1, ...; "
                 "iconv -l lists them). Default: by each entry's OS id. For a, the character set stored names "
                  "are written in (default: UTF-8, as the files are named); a file whose name it cannot hold "
                  "is reported and left out. Not with --strict")
      ->type_name("ENCODING|raw")
      ->check(
          [](const std::string& Value) -> std::string {
            std::string Reason;
            if (Value.empty() || Value == "raw" || IsKnownCharset(Value, &Reason)) return "";
            return "unknown character set \"" + Shown(Value) + "\" (iconv_open: " + Reason +
                   "); iconv -l lists the known ones";
          },
          "");

  App.add_option("-j,--threads", O.Threads,
                 "Threads that pack, extract and test entries: 0 one per processor (default), 1 one thread "
                 "only, at most 64 (default: ZARNEL_THREADS)")
      ->check(CLI::NonNegativeNumber);

  auto AddArchive = [&](CLI::App* Cmd) { Cmd->add_option("ARCHIVE", O.Archive, "The archive")->required(); };
  auto AddPassword = [&](CLI::App* Cmd) {
    Cmd->add_flag("-p", O.AskPassword, "Ask for the keyword on the terminal (no echo)");
    Cmd->add_option("--password-file", O.PasswordFile,
                    "Read the keyword from the first line of FILE (default: ZARNEL_PASSWORD)")
        ->check(CLI::ExistingFile);
  };
  auto AddQuietVerbose = [&](CLI::App* Cmd) {
    Cmd->add_flag("-q", O.Quiet, "Quiet: no progress line, no summary");
    Cmd->add_flag("-v", O.Verbose, "One line per finished entry");
    Cmd->footer(Footer);
  };
  auto AddOutput = [&](CLI::App* Cmd) {
    AddQuietVerbose(Cmd);
    Cmd->add_flag("--confirm", O.Confirm, "Ask \"[y]es, [n]o, [c]ancel\" before each file or entry");
  };
  auto AddPatterns = [&](CLI::App* Cmd, bool Required) {
    auto* Opt = Cmd->add_option("NAME", O.Names,
                                "Entry names or shell patterns: '*.txt' (in every folder), 'docs/*', "
                                "a folder name; case ignored, '/' and '\\' alike (default: all)");
    if (Required) Opt->required();
    Cmd->add_flag("--dos-patterns", O.DosPatterns,
                  "Match by the MS-DOS rule instead: '*.*' selects the entries without a folder, "
                  "'docs\\*.*' those directly under docs");
  };

  CLI::App* L = App.add_subcommand("l", "List the entries of an archive");
  AddArchive(L);
  AddPatterns(L, false);
  L->add_flag("--json", O.Json, "Print one JSON object");
  L->add_flag("--salvage", O.Salvage,
              "Go on after damage at the next header that reads; every range skipped is reported");
  AddQuietVerbose(L);
  CLI::App* V = App.add_subcommand("v", "List the entries of an archive verbosely: a second line for each with "
                                        "its permissions, owner, group, time to the second and comment");
  AddArchive(V);
  AddPatterns(V, false);
  V->add_flag("--json", O.Json, "Print one JSON object (as l --json)");
  AddQuietVerbose(V);
  L->footer(
      "\nColumns: Method (-lh0- stored, -lh1-, -lh5-, -rle-), Packed and Original (bytes), Ratio (packed\n"
      "as a percentage of original, - for empty files), Date and Time (as stored, local time), CRC\n"
      "(CRC-16 of the original data), Attr (a archive, s system, h hidden, r read-only), Lv (header\n"
      "level), E (* scrambled with a keyword), OS (the OS id of the packing system: M MS-DOS, w/W\n"
      "Windows, U Unix, m Mac, A Amiga, H Human68k, ...; - none; not with --strict), Name (in UTF-8, by\n"
      "the OS id or --names; a folder ends in /, a symbolic link shows as name -> target). The Total line\n"
      "adds up the entries listed. -q prints the entry lines only. --json: one object per entry with\n"
      "name (as shown, UTF-8), name_hex (the stored bytes), and os_id, unix_mode, uid, gid, link_target,\n"
      "comment, is_folder where the header carries them." +
      Footer);

  CLI::App* A = App.add_subcommand("a", "Add files and folders to an archive (created when missing)");
  AddArchive(A);
  A->add_option("FILE", O.Names,
                "Files, folders (added with their whole tree and paths, hidden files included), "
                "wildcard patterns, or - to read the names from standard input, one a line")
      ->required();
  A->add_option("-m", O.Method, "Method: lh0, lh1, lh5, or lh6 or lh7 (32 and 64 KiB dictionaries; not with --strict)")
      ->check(CLI::IsMember({"lh0", "lh1", "lh5", "lh6", "lh7"}))
      ->capture_default_str();
  A->add_option("--level", O.Level,
                "Header level: 0, 1 or 2 (2 is what LHa for UNIX and jLHA write by default; not with --strict)")
      ->check(CLI::IsMember({0, 1, 2}))
      ->capture_default_str();
  A->add_flag("--follow-links", O.FollowLinks,
              "Store what symbolic links lead to, and walk linked folders, as tar -h does "
              "(default: a link is stored as a link)");
  A->add_option("-C", O.TargetDir,
                "Work in DIR: the names are taken relative to DIR and stored without it "
                "(the archive stays relative to the current folder)");
  A->add_flag("--full-path", O.FullPath, "Store file operands with their folder part (the default; accepted for old scripts)");
  A->add_flag("--no-paths", O.NoPaths,
              "Store file operands under their file name only (default: under the path given, less a leading / "
              "and .. parts)");
  A->add_flag("--update", O.Update, "Add only files that are newer than their entries, or have none (LHa's u)");
  A->add_flag("--move", O.Move,
              "Remove the files and folders added once the archive is safely replaced (LHa's m, and its d option)");
  A->add_flag("--new", O.New, "Make a new archive in place of an existing one instead of adding to it (LHa's c)");
  A->add_option("--exclude", O.Exclude,
                "Leave out every file or folder whose own name matches the shell pattern (LHa's x=PATTERN); "
                "may be given more than once");
  A->add_flag("-n,--dry-run", O.DryRun, "Show what would be added; change nothing");
  A->add_flag("-r", O.Recursive, "Search the folders below each wildcard pattern as well");
  A->add_flag("--duplicates", O.Duplicates, "Append; keep older entries of the same name");
  A->add_flag("--upper", O.Upper, "Store names in upper case");
  A->add_option("--temp-dir", O.TempDir, "Folder in which the new archive is built (default: beside it)");
  A->add_flag("--no-mkdir", O.NoMkdir, "Do not create the archive's missing folders");
  A->add_flag("--skip-unreadable", O.SkipUnreadable, "Skip files that cannot be opened");
  AddPassword(A);
  AddOutput(A);

  auto AddExpandOptions = [&](CLI::App* Cmd) {
    AddArchive(Cmd);
    AddPatterns(Cmd, false);
    Cmd->add_flag("--check-space", O.CheckSpace, "Check the free disk space before each entry");
    Cmd->add_flag("--skip-unreadable", O.SkipUnreadable, "Skip targets that cannot be created");
    Cmd->add_flag("--salvage", O.Salvage,
                  "Go on after a damaged header or damaged entry data at the next header that reads; every "
                  "range skipped is reported");
    AddPassword(Cmd);
    AddOutput(Cmd);
  };
  CLI::App* X = App.add_subcommand(
      "x", "Extract entries (also: e). An existing file is replaced only after asking on a terminal, or with -f");
  X->alias("e");
  AddExpandOptions(X);
  X->add_option("-C", O.TargetDir, "Folder to extract into (default: the current folder)");
  X->add_flag("-f,--force", O.Force, "Replace existing files without asking");
  X->add_flag("--no-paths", O.NoPaths,
              "Extract each file entry by its file name into the target folder, without its folders (LHa's i)");
  X->add_flag("-n,--dry-run", O.DryRun, "Show what would be extracted; change nothing");
  X->add_flag("--keep-case", O.KeepCase,
              "Keep upper-case MS-DOS names as stored (default: README.TXT is extracted as readme.txt)");
  X->add_flag("--keep-damaged", O.KeepDamaged,
              "Keep what was decoded of an entry that fails its CRC as NAME.damaged (default: nothing is kept)");
  X->add_flag("--safe", O.Safe, "Accepted for old scripts: a file is always replaced only by a complete, checked one");
  X->add_flag("--sync", O.Sync,
              "Force each file to the disk before the next one (default: the system writes them when it will, "
              "as with tar)");
  X->add_flag("--no-mkdir", O.NoMkdir, "Do not create missing folders");
  X->add_flag("--allow-unsafe-paths", O.AllowUnsafePaths,
              "Follow absolute names and '..' (dangerous for archives from untrusted sources)");
  CLI::App* T = App.add_subcommand("t", "Test entries against their checksums (every selected entry, also after a failure)");
  AddExpandOptions(T);

  CLI::App* P = App.add_subcommand("p", "Print entries to standard output (checked: a bad CRC exits 1)");
  AddArchive(P);
  AddPatterns(P, false);
  AddPassword(P);
  AddQuietVerbose(P);

  CLI::App* D = App.add_subcommand("d", "Delete entries from an archive");
  AddArchive(D);
  AddPatterns(D, true);
  AddOutput(D);
  D->add_flag("-n,--dry-run", O.DryRun, "Show what would be deleted; change nothing");

  // LHa's letters ("xvf", "a -o5 -2") become zarnel's own arguments first.
  TLhaRewrite Rewritten = RewriteLhaSyntax(std::vector<std::string>(argv + 1, argv + argc));
  if (!Rewritten.Error.empty()) {
    std::cerr << "zarnel: " << Rewritten.Error << "\n";
    if (Rewritten.ShowUsage) std::cerr << ShortUsage();
    return 2;
  }
  std::vector<char*> Args{argv[0]};
  for (std::string& Word : Rewritten.Args) Args.push_back(Word.data());
  try {
    App.parse(static_cast<int>(Args.size()), Args.data());
  } catch (const CLI::ExtrasError&) {
    // CLI11 names them last first; in the order given, with the usage.
    std::vector<std::string> Extra = App.remaining(true);
    std::cerr << "zarnel: not expected here:";
    for (const std::string& Word : Extra) std::cerr << " " << Shown(Word);
    std::cerr << "\n" << ShortUsage();
    return 2;
  } catch (const CLI::ParseError& E) {
    int Code = App.exit(E);
    if (Code != 0) std::cerr << ShortUsage();
    return Code == 0 ? 0 : 2;
  }

  if (ShowVersion) {
    TZarnel Z;
    std::cout << "zarnel " << ZARNEL_TOOL_VERSION << " (TZarnel component " << Z.Version() << ")\n";
    return 0;
  }
  if (App.get_subcommands().empty()) {
    std::cerr << App.help();
    return 2;
  }
  // The strict forms hold no -lh6- or -lh7- entry: refused rather than stored unasked.
  if (A->parsed() && O.Strict && (O.Method == "lh6" || O.Method == "lh7")) {
    std::cerr << "zarnel: -m " << O.Method << " is not one of the strict forms (lh0, lh1, lh5)\n";
    return 2;
  }
  // The strict forms store names as given; writing them in another character
  // set is an extended form.
  if (A->parsed() && O.Strict && !O.NameEncoding.empty() && O.NameEncoding != "raw") {
    std::cerr << "zarnel: --names " << O.NameEncoding
              << " writes names in another character set, not one of the strict forms\n";
    return 2;
  }
  if (O.Threads < 0) {
    if (const char* Env = std::getenv("ZARNEL_THREADS"); Env && *Env) {
      char* End = nullptr;
      errno = 0;
      const long Value = std::strtol(Env, &End, 10);
      if (*End != '\0' || errno != 0 || Value < 0 || Env[0] == '-' || Env[0] == '+' ||
          std::isspace(static_cast<unsigned char>(Env[0]))) {
        std::cerr << "zarnel: ZARNEL_THREADS must be a number of threads (0: one per processor)\n";
        return 2;
      }
      O.Threads = static_cast<int>(std::min<long>(Value, TZarnel::MaxThreads));
    }
  }

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  std::signal(SIGHUP, OnInterrupt);  // a closed terminal: the same clean end
  // Deleting and listing run no coder that could notice the flag: a signal ends
  // them at once, and the temporary archive this process made goes with it.
  if (D->parsed() || L->parsed() || V->parsed()) RemoveRegisteredFilesOnTerminationSignals();
  try {
    // A file that holds no archive is named as such at once, not by the
    // reader's first complaint about its bytes (--strict keeps those). A
    // program is left to the reader, which lists what its self-extractor
    // search finds (a always refuses one where no header reads: rebuilding
    // it would drop what could not be read); so is a file to be salvaged.
    const bool Reads = L->parsed() || V->parsed() || X->parsed() || T->parsed() || P->parsed() || D->parsed();
    if (Reads && !O.Strict && !O.Salvage && FileExists(O.Archive) && !IsProgram(O.Archive)) {
      TZarnel Probe;
      Probe.SetExtendedFormats(true);
      if (!Probe.IsArchiveFile(O.Archive)) throw EZarnelNotAnArchive(msg::NotAnArchive + O.Archive);
    }
    if (V->parsed()) O.VerboseList = true;
    if (L->parsed() || V->parsed()) return ListCommand(O);
    if (A->parsed()) return AddCommand(O);
    if (X->parsed()) return ExtractCommand(O);
    if (T->parsed()) return TestCommand(O);
    if (P->parsed()) return PrintCommand(O);
    if (D->parsed()) return DeleteCommand(O);
  } catch (const EZarnelNotAnArchive&) {
    std::cerr << "zarnel: " << Shown(O.Archive) << ": not an LHA archive\n";
    return 1;
  } catch (const Exception& E) {
    std::cerr << "zarnel: " << Shown(E.Message()) << "\n";
    // Ended by a signal, after the clean-up: the status a shell expects of it.
    if (Interrupted && InterruptSignal != 0) return 128 + InterruptSignal;
    return 1;
  } catch (const std::exception& E) {
    std::cerr << "zarnel: " << Shown(E.what()) << "\n";
    return 1;
  }
  return 2;
}
