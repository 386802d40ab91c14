// The steps the zarnel tool's commands share around the component: the
// keyword (never from the command line itself, never printed), the selection
// of entries by the names given, scanning, the damage report, and the options
// every command hands the component, with the confirmation asked on the
// terminal.
#include "cli/Commands.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace zarnel::cli {

namespace {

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

// The longest keyword line --password-file takes.
constexpr size_t MaxKeywordLength = 4096;

// --confirm: the question on standard error, the answer a line of standard
// input ("[y]es, [n]o, [c]ancel"); Cancel at the end of input.
TMessageAnswer AskOnTerminal(const std::string& Text, const std::string& Caption) {
  std::cerr << Shown(Caption) << ": " << Shown(Text) << " [y]es, [n]o, [c]ancel: " << std::flush;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    const char C = Line.empty() ? '\0' : static_cast<char>(Line[0] | 0x20);  // ASCII lower case
    if (C == 'y') return TMessageAnswer::mrYes;
    if (C == 'n') return TMessageAnswer::mrNo;
    if (C == 'c') return TMessageAnswer::mrCancel;
    std::cerr << "[y]es, [n]o, [c]ancel: " << std::flush;
  }
  return TMessageAnswer::mrCancel;
}

}  // namespace

std::string PasswordFrom(const TOptions& O, bool Scrambling) {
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

// True when the file begins as an MS-DOS or Windows program ("MZ").
bool IsOrdinaryFile(const std::string& Name) {
  std::error_code Ec;
  return std::filesystem::is_regular_file(Name, Ec);
}

bool IsFolder(const std::string& Name) {
  std::error_code Ec;
  return std::filesystem::is_directory(Name, Ec);
}

bool IsProgram(const std::string& Name) {
  std::ifstream In(Name, std::ios::binary);
  char Magic[2] = {};
  return In.read(Magic, 2) && Magic[0] == 'M' && Magic[1] == 'Z';
}

bool OnTerminal() {
  return isatty(STDIN_FILENO) && isatty(STDERR_FILENO);
}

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

// A listing that another program's lock refuses is reported as the writers
// report it.
void ScanOrFail(TZarnel& Z, const TOptions& O) {
  try {
    if (!Z.Scan()) throw EFOpenError("Cannot open file \"" + O.Archive + "\". No such file or directory");
  } catch (const EFOpenError&) {
    if (TZarnel::ArchiveInUse(O.Archive)) throw EFOpenError(msg::ArchiveInUse + O.Archive);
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
  if (O.Confirm) Z.OnConfirm = AskOnTerminal;
}

}  // namespace zarnel::cli
