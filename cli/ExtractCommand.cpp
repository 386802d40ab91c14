// zarnel x, t and p: extracting entries (asking before an existing file is
// replaced), testing them against their checksums, and printing them to
// standard output through the entry reader.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "archive/ZarnelReader.h"
#include "cli/Commands.h"
#include "platform/Paths.h"

namespace zarnel::cli {

namespace {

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
  struct stat St {};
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

}  // namespace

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
        if (Info->Extended.IsLink)
          Report.Err() << "zarnel: " << Shown(Name) << ": a link is not made with --no-paths\n";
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
    if (Info && Info->Extended.IsFolder && IsFolder(Target)) return;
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
      case 'a': ReplaceAll = true; break;
      case 's':
        SkipAll = true;
        Target.clear();
        break;
      case 'n': Target.clear(); break;
      default: break;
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

}  // namespace zarnel::cli
