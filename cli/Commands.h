// What the commands of the zarnel tool share: the options as parsed, the
// interruption flag, the text helpers, the reporter of progress and failed
// entries, and the steps every command takes around the component (reading
// the keyword, selecting entries, scanning, reporting damage).
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "cli/Progress.h"

namespace zarnel::cli {

// Set by SIGINT, SIGTERM and SIGHUP: the running command ends at the next step.
extern std::atomic<bool> Interrupted;
extern std::atomic<int> InterruptSignal;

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

// ----- Text helpers (Output.cpp) --------------------------------------------

std::string Shown(const std::string& Name);
std::string Hex(const std::string& S);
// When an entry was changed, to the second, "" when its time cannot be told.
std::string EntryTimeText(const TZarnelFileInfo& F, char Between);
// The method that -m names (lh0, lh1, lh5, lh6, lh7).
TZarnelMethod MethodNamed(const std::string& Name);
// An entry's method id as listed: also one the component cannot decode.
std::string MethodText(const TZarnelFileInfo& F);
std::string AttributeText(uint16_t A);
// An entry's name as the listing shows it: as DiskName gives it, a folder with
// one closing '/', a symbolic link as "name -> target".
std::string ListedName(const TZarnel& Z, size_t I);
// JSON text with the C1 controls and the bidirectional controls written as \uXXXX.
std::string WithControlsEscaped(const std::string& Json);
// A size as an unsigned count (a negative one counts as 0).
uint64_t SizeOf(int64_t Size);

// ----- Progress, per-entry lines and what a run adds up to (Output.cpp) -----

class TReporter {
public:
  TReporter(TZarnel& Z, const TOptions& O, const char* Verb);
  ~TReporter();
  TReporter(const TReporter&) = delete;
  TReporter& operator=(const TReporter&) = delete;
  void SetTotal(size_t Total) { FTotal = Total; }
  size_t Done() const { return FDone; }
  TProgress& Progress() { return FProgress; }
  // Text on standard error between progress drawings.
  std::ostream& Err();

  // Has Expand and Verify go on after an entry that fails, each such entry
  // reported with its name and the reason; an interruption still ends them.
  void ReportFailedEntries();
  size_t Failed() const { return FFailed; }

  // Adds up the packed and original sizes of every entry the component
  // finishes, for the summary line.
  void CountEntrySizes(uint64_t& Packed, uint64_t& Original);

  // The command's own steps around the component's events.
  TZarnelFilenameCheckEvent CheckFile;
  TZarnelAfterProcessedEvent AfterProcessed;
  // The events carry stored names (Delete), shown as DiskName gives them;
  // Expand and Verify hand out disk names themselves.
  bool StoredNames = false;

private:
  // The name of the entry the component is at, as DiskName gives it.
  std::string EntryDiskName(const std::string& Name) const;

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

// ----- Steps of the commands (Commands.cpp) ---------------------------------

// The keyword: asked on the terminal (-p; twice when Scrambling new entries),
// read from --password-file, or taken from ZARNEL_PASSWORD.
std::string PasswordFrom(const TOptions& O, bool Scrambling = false);
// An ordinary file (not a folder) or a folder of that name, links followed.
bool IsOrdinaryFile(const std::string& Name);
bool IsFolder(const std::string& Name);
// True when the file begins as an MS-DOS or Windows program ("MZ").
bool IsProgram(const std::string& Name);
// Standard input and standard error are a terminal: questions can be asked.
bool OnTerminal();
// The entries the names select (every entry without names), by index into the
// last Scan; every name that selects nothing is reported. False when one did.
bool SelectEntries(TZarnel& Z, const TOptions& O, std::vector<bool>& Selected);
size_t CountOf(const std::vector<bool>& Selected);
// Scan, a listing that another program's lock refuses reported as the writers
// report it.
void ScanOrFail(TZarnel& Z, const TOptions& O);
// What the last walk over the archive could not read: the header it stopped
// at, or (salvaging) each range it skipped. True when there was any.
bool ReportDamage(const TZarnel& Z, const TOptions& O, std::ostream& Err);
// The options every command hands the component.
void ApplyCommon(TZarnel& Z, const TOptions& O);

// ----- The commands: each returns the exit status ----------------------------

int ListCommand(const TOptions& O);     // l, v (ListCommand.cpp)
int AddCommand(const TOptions& O);      // a (AddCommand.cpp)
int ExtractCommand(const TOptions& O);  // x (ExtractCommand.cpp)
int TestCommand(const TOptions& O);     // t (ExtractCommand.cpp)
int PrintCommand(const TOptions& O);    // p (ExtractCommand.cpp)
int DeleteCommand(const TOptions& O);   // d (DeleteCommand.cpp)

}  // namespace zarnel::cli
