// zarnel: the command-line tool over the TZarnel component, in the conventions
// LHA users know: l (list), a (add), x (extract), t (test), d (delete).
// Every command is a thin client of the component's public interface.
#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

using namespace zarnel;

namespace {

std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int) { Interrupted = true; }

struct TOptions {
  std::string Archive;
  std::vector<std::string> Names;
  std::string Method = "lh5";
  int Level = 1;
  std::string TargetDir;
  bool FullPath = false;
  bool Recursive = false;
  bool Duplicates = false;
  bool Upper = false;
  std::string TempDir;
  bool Confirm = false;
  bool Safe = false;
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

const char* MethodText(TZarnelMethod M) {
  static const char* Names[] = {"-lh0-", "-lh1-", "-lh5-", "-rle-"};
  return M <= coRLE ? Names[M] : "?????";
}

std::string AttributeText(uint16_t A) {
  std::string S = "----";
  if (A & 0x20) S[0] = 'a';
  if (A & 0x04) S[1] = 's';
  if (A & 0x02) S[2] = 'h';
  if (A & 0x01) S[3] = 'r';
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

std::string PasswordFrom(const TOptions& O) {
  if (O.AskPassword) return AskHidden("Keyword: ");
  if (!O.PasswordFile.empty()) {
    std::ifstream In(O.PasswordFile, std::ios::binary);
    if (!In) throw Exception("Cannot read the keyword file \"" + O.PasswordFile + "\"");
    std::string Line;
    std::getline(In, Line);
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    return Line;
  }
  if (const char* Env = std::getenv("ZARNEL_PASSWORD")) return Env;
  return "";
}

// ---------------------------------------------------------------------------
// Progress and per-entry lines.

class TReporter {
public:
  TReporter(TZarnel& Z, const TOptions& O, const char* Verb) : FVerb(Verb) {
    FLive = !O.Quiet && isatty(STDERR_FILENO);
    FVerbose = O.Verbose && !O.Quiet;
    Z.OnCheckFile = [this](const std::string& Original, std::string&, int32_t, TZarnelProcessMode) {
      FCurrent = Original;
    };
    Z.OnAfterProcessed = [this](const std::string& Original, const std::string& Used, int32_t,
                                TZarnelProcessMode) {
      ++FDone;
      if (FVerbose) {
        ClearLine();
        std::cout << FVerb << " " << Shown(Original);
        if (Used != Original) std::cout << " -> " << Shown(Used);
        std::cout << "\n" << std::flush;
      }
    };
    Z.OnShowProgress = [this](int32_t& Percentage) {
      if (Interrupted) {
        Percentage = -1;
        return;
      }
      if (FLive) {
        std::fprintf(stderr, "\r\033[K%s %3d%% (%zu of %zu)", Shown(FCurrent).c_str(), Percentage, FDone, FTotal);
        std::fflush(stderr);
        FDirty = true;
      }
    };
  }
  ~TReporter() { ClearLine(); }
  void SetTotal(size_t Total) { FTotal = Total; }
  size_t Done() const { return FDone; }

private:
  void ClearLine() {
    if (FDirty) {
      std::fputs("\r\033[K", stderr);
      std::fflush(stderr);
      FDirty = false;
    }
  }
  const char* FVerb;
  bool FLive = false;
  bool FVerbose = false;
  bool FDirty = false;
  std::string FCurrent;
  size_t FDone = 0;
  size_t FTotal = 0;
};

// The entries of the archive that Names selects (all when Names is empty).
size_t CountSelected(TZarnel& Z, const std::vector<std::string>& Names) {
  if (!Z.Scan()) return 0;
  if (Names.empty()) return Z.FileNames().size();
  size_t N = 0;
  for (const auto& Name : Z.FileNames()) {
    if (Z.ListMatches(Names, Name)) ++N;
  }
  return N;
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
  Z.SetCompressionMethod(O.Method == "lh0" ? colh0 : O.Method == "lh1" ? colh1 : colh5);
  if (O.Confirm) SetMessageBoxHandler(TerminalMessageBox);
}

// ---------------------------------------------------------------------------
// Commands.

int ListCommand(const TOptions& O) {
  TZarnel Z;
  Z.SetArchiveName(O.Archive);
  Z.SetExtendedFormats(!O.Strict);
  if (!Z.Scan()) throw EFOpenError("Cannot open file \"" + O.Archive + "\". No such file or directory");
  std::vector<size_t> Chosen;
  for (size_t I = 0; I < Z.FileNames().size(); ++I) {
    if (O.Names.empty() || Z.ListMatches(O.Names, Z.FileNames()[I])) Chosen.push_back(I);
  }
  if (O.Json) {
    nlohmann::json Entries = nlohmann::json::array();
    for (size_t I : Chosen) {
      const TZarnelFileInfo& F = *Z.FileNameObject(I);
      const std::string& Name = Z.FileNames()[I];
      nlohmann::json E;
      E["name"] = ValidUtf8(Name);
      E["name_hex"] = Hex(Name);
      E["method"] = MethodText(F.Method);
      E["method_index"] = static_cast<int>(F.Method);
      E["compressed_size"] = F.CompressedSize;
      E["original_size"] = F.OriginalSize;
      E["date_time"] = static_cast<uint32_t>(F.DateTime);
      std::string Modified = DosText(F.DateTime, 'T');
      E["modified"] = Modified.empty() ? nlohmann::json(nullptr) : nlohmann::json(Modified);
      E["attributes"] = F.Attributes;
      E["header_level"] = F.HeaderLevel;
      E["crc"] = F.CRC;
      E["data_position"] = F.DataPosition;
      E["encrypted"] = F.Encrypted;
      Entries.push_back(std::move(E));
    }
    nlohmann::json Doc;
    Doc["archive"] = ValidUtf8(O.Archive);
    Doc["tovrin"] = Z.IsTovrinArchive();
    Doc["entries"] = std::move(Entries);
    std::cout << Doc.dump(2) << "\n";
    return 0;
  }
  std::printf(" Method      Packed    Original Ratio Date       Time     CRC  Attr Lv E Name\n");
  std::printf("------- ----------- ----------- ----- ---------- -------- ---- ---- -- - ----\n");
  int64_t Packed = 0, Original = 0;
  for (size_t I : Chosen) {
    const TZarnelFileInfo& F = *Z.FileNameObject(I);
    std::string When = DosText(F.DateTime, ' ');
    if (When.empty()) When = "---------- --------";
    std::printf("%-7s %11lld %11lld %4d%% %s %04X %s %2d %c %s\n", MethodText(F.Method),
                static_cast<long long>(F.CompressedSize), static_cast<long long>(F.OriginalSize),
                PercentOf(F.OriginalSize, F.CompressedSize), When.c_str(), F.CRC,
                AttributeText(F.Attributes).c_str(), F.HeaderLevel, F.Encrypted ? '*' : ' ',
                Shown(Z.FileNames()[I]).c_str());
    Packed += F.CompressedSize;
    Original += F.OriginalSize;
  }
  std::printf("------- ----------- ----------- -----\n");
  std::printf("%7zu %11lld %11lld %4d%% %s\n", Chosen.size(), static_cast<long long>(Packed),
              static_cast<long long>(Original), PercentOf(Original, Packed),
              Chosen.size() == 1 ? "file" : "files");
  return 0;
}

int AddCommand(const TOptions& O) {
  TZarnel Z;
  ApplyCommon(Z, O);
  Z.SetPassword(PasswordFrom(O));
  std::vector<std::string> Items;
  for (std::string Item : O.Names) {
    if (O.Recursive && Item.find_first_of("*?") != std::string::npos) Item += "/S";
    Items.push_back(Item);
  }
  TReporter Report(Z, O, "a");
  size_t Total = 0;
  for (const auto& Item : Items) {
    if (Item.find_first_of("*?") != std::string::npos) {
      std::vector<std::string> Found;
      Z.ExpandWildcard(Found, Item);
      Total += Found.size();
    } else {
      ++Total;
    }
  }
  Report.SetTotal(Total);
  Z.SetFilesToProcess(Items);
  Z.Compress();
  return 0;
}

int ExpandCommand(const TOptions& O, bool VerifyOnly) {
  TZarnel Z;
  ApplyCommon(Z, O);
  Z.SetPassword(PasswordFrom(O));
  std::string Private;
  if (VerifyOnly) {
    // Testing writes only temporary files, into a private folder that goes afterwards.
    std::string Pattern = (std::filesystem::temp_directory_path() / "zarnel-test-XXXXXX").string();
    std::vector<char> Buf(Pattern.begin(), Pattern.end());
    Buf.push_back('\0');
    if (!mkdtemp(Buf.data())) throw Exception("Cannot create a temporary folder for testing");
    Private = Buf.data();
    Z.SetTargetPath(Private);
    Z.SetMakeDirectories(true);
    Z.SetSafeMode(false);
  }
  struct TCleanup {
    std::string Dir;
    ~TCleanup() {
      if (!Dir.empty()) {
        std::error_code Ec;
        std::filesystem::remove_all(Dir, Ec);
      }
    }
  } Cleanup{Private};
  TReporter Report(Z, O, VerifyOnly ? "t" : "x");
  Report.SetTotal(CountSelected(Z, O.Names));
  Z.SetFilesToProcess(O.Names);
  if (VerifyOnly) Z.Verify();
  else Z.Expand();
  if (Interrupted) throw EZarnelOperationAborted();
  if (VerifyOnly && !O.Quiet) {
    std::cout << Z.ProcessedFiles().size() << (Z.ProcessedFiles().size() == 1 ? " entry" : " entries")
              << " tested, no errors\n";
  }
  return 0;
}

int DeleteCommand(const TOptions& O) {
  TZarnel Z;
  ApplyCommon(Z, O);
  TReporter Report(Z, O, "d");
  Z.SetFilesToProcess(O.Names);
  Z.Delete();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions O;
  CLI::App App{"zarnel: list, create, add to, extract, test and delete in LHA archives (.lzh)"};
  App.require_subcommand(0, 1);
  App.fallthrough();  // --strict may follow the command, as lha users write options
  bool ShowVersion = false;
  App.add_flag("--version", ShowVersion, "Print the component's version");
  App.add_flag("--strict", O.Strict,
               "Read and write only the LHarc/LHA level-0 and level-1 forms the component "
               "describes (default: also read what other LHA tools write)");

  auto AddArchive = [&](CLI::App* Cmd) { Cmd->add_option("ARCHIVE", O.Archive, "The archive")->required(); };
  auto AddPassword = [&](CLI::App* Cmd) {
    Cmd->add_flag("-p", O.AskPassword, "Ask for the keyword on the terminal (no echo)");
    Cmd->add_option("--password-file", O.PasswordFile, "Read the keyword from the first line of FILE")
        ->check(CLI::ExistingFile);
  };
  auto AddOutput = [&](CLI::App* Cmd) {
    Cmd->add_flag("-q", O.Quiet, "No progress line");
    Cmd->add_flag("-v", O.Verbose, "One line per finished entry");
    Cmd->add_flag("--confirm", O.Confirm, "Ask before each file or entry");
  };

  CLI::App* L = App.add_subcommand("l", "List the entries of an archive");
  AddArchive(L);
  L->add_option("NAME", O.Names, "Entry names or patterns (default: all)");
  L->add_flag("--json", O.Json, "Print one JSON object");

  CLI::App* A = App.add_subcommand("a", "Add files to an archive (created when missing)");
  AddArchive(A);
  A->add_option("FILE", O.Names, "Files or wildcard patterns")->required();
  A->add_option("-m", O.Method, "Method: lh0, lh1 or lh5")->check(CLI::IsMember({"lh0", "lh1", "lh5"}));
  A->add_option("--level", O.Level, "Header level: 0 or 1")->check(CLI::IsMember({0, 1}));
  A->add_option("-C", O.TargetDir, "Base folder cut from stored paths with --full-path");
  A->add_flag("--full-path", O.FullPath, "Store folder parts");
  A->add_flag("-r", O.Recursive, "Search the folders below each wildcard pattern");
  A->add_flag("--duplicates", O.Duplicates, "Append; keep older entries of the same name");
  A->add_flag("--upper", O.Upper, "Store names in upper case");
  A->add_option("--temp-dir", O.TempDir, "Folder in which the new archive is built");
  A->add_flag("--no-mkdir", O.NoMkdir, "Do not create the archive's missing folders");
  A->add_flag("--skip-unreadable", O.SkipUnreadable, "Skip files that cannot be opened");
  AddPassword(A);
  AddOutput(A);

  auto AddExpandOptions = [&](CLI::App* Cmd) {
    AddArchive(Cmd);
    Cmd->add_option("NAME", O.Names, "Entry names or patterns (default: all)");
    Cmd->add_flag("--check-space", O.CheckSpace, "Check the free disk space before each entry");
    Cmd->add_flag("--skip-unreadable", O.SkipUnreadable, "Skip targets that cannot be created");
    AddPassword(Cmd);
    AddOutput(Cmd);
  };
  CLI::App* X = App.add_subcommand("x", "Extract entries");
  AddExpandOptions(X);
  X->add_option("-C", O.TargetDir, "Folder to extract into");
  X->add_flag("--safe", O.Safe, "Replace an existing file only by a complete, checked one");
  X->add_flag("--no-mkdir", O.NoMkdir, "Do not create missing folders");
  X->add_flag("--allow-unsafe-paths", O.AllowUnsafePaths,
              "Follow absolute names and '..' (dangerous for archives from untrusted sources)");
  CLI::App* T = App.add_subcommand("t", "Test entries against their checksums");
  AddExpandOptions(T);

  CLI::App* D = App.add_subcommand("d", "Delete entries from an archive");
  AddArchive(D);
  D->add_option("NAME", O.Names, "Entry names or patterns")->required();
  AddOutput(D);

  try {
    App.parse(argc, argv);
  } catch (const CLI::ParseError& E) {
    int Code = App.exit(E);
    return Code == 0 ? 0 : 2;
  }

  if (ShowVersion) {
    TZarnel Z;
    std::cout << Z.Version() << "\n";
    return 0;
  }
  if (App.get_subcommands().empty()) {
    std::cerr << App.help();
    return 2;
  }

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // Deleting and listing run no coder that could notice the flag: a signal ends
  // them at once, and the temporary archive this process made goes with it.
  if (D->parsed() || L->parsed()) RemoveRegisteredFilesOnTerminationSignals();
  try {
    if (L->parsed()) return ListCommand(O);
    if (A->parsed()) return AddCommand(O);
    if (X->parsed()) return ExpandCommand(O, false);
    if (T->parsed()) return ExpandCommand(O, true);
    if (D->parsed()) return DeleteCommand(O);
  } catch (const Exception& E) {
    std::cerr << "zarnel: " << Shown(E.Message()) << "\n";
    return 1;
  } catch (const std::exception& E) {
    std::cerr << "zarnel: " << Shown(E.what()) << "\n";
    return 1;
  }
  return 2;
}
