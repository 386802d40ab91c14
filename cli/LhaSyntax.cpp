// LHa's letter form of the command line (see LhaSyntax.h).
#include "cli/LhaSyntax.h"

#include <cstring>
#include <optional>

#include "platform/Paths.h"

namespace zarnel::cli {

namespace {

// zarnel's options that take the next word as their value; that word is never
// read as a command or as LHa's letters.
bool TakesValue(const std::string& Word) {
  static const char* const Options[] = {
      "-C", "-m", "-j", "--threads", "--names", "--level", "--temp-dir", "--password-file", "--exclude"};
  for (const char* O : Options)
    if (Word == O) return true;
  return false;
}

// Options zarnel takes before the command.
bool GlobalOption(const std::string& Word) {
  return Word == "--strict" || Word == "--version" || Word == "--help" || Word == "-h" ||
         Word.rfind("--names=", 0) == 0 || Word.rfind("--threads=", 0) == 0 ||
         (Word.size() > 2 && Word.rfind("-j", 0) == 0);
}

enum class TKind { Add, Extract, List, Verbose, Delete, Print, Test };

struct TCommand {
  TKind Kind = TKind::List;
  std::vector<std::string> Words;  // zarnel's command and what the letter adds to it
};

std::optional<TCommand> CommandOf(char Letter) {
  switch (Letter) {
    case 'a': return TCommand{TKind::Add, {"a"}};
    case 'u': return TCommand{TKind::Add, {"a", "--update"}};
    case 'm': return TCommand{TKind::Add, {"a", "--move"}};
    case 'c': return TCommand{TKind::Add, {"a", "--new"}};
    case 'x':
    case 'e': return TCommand{TKind::Extract, {"x"}};
    case 'l': return TCommand{TKind::List, {"l"}};
    case 'v': return TCommand{TKind::Verbose, {"v"}};
    case 'd': return TCommand{TKind::Delete, {"d"}};
    case 'p': return TCommand{TKind::Print, {"p"}};
    case 't': return TCommand{TKind::Test, {"t"}};
    default: return std::nullopt;
  }
}

// What LHa's option letters ask for, gathered over every option word.
struct TLetters {
  bool Quiet = false, Verbose = false, DryRun = false, Force = false, Move = false, NoPaths = false;
  bool Generic = false;
  std::string Method;  // lh0, lh1, lh5, lh6, lh7
  int Level = -1;
  std::optional<std::string> Dir;
  std::vector<std::string> Exclude;
};

// Reads LHa's option letters; on an unknown or refused one, Error says why.
bool ReadLetters(const std::string& Text, TKind Kind, TLetters& L, std::string& Error) {
  const bool Adding = Kind == TKind::Add;
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    const char Next = I + 1 < Text.size() ? Text[I + 1] : '\0';
    switch (C) {
      case 'q':
        L.Quiet = true;
        if (Next >= '0' && Next <= '2') ++I;
        break;
      case 'v': L.Verbose = true; break;
      case 'n': L.DryRun = true; break;
      case 'f': L.Force = true; break;
      case 'o':
        L.Method = "lh1";
        if (Next >= '5' && Next <= '7') {
          L.Method = std::string("lh") + Next;
          ++I;
        }
        break;
      case 'z': L.Method = "lh0"; break;
      case 'd': L.Move = true; break;
      case 'i': L.NoPaths = true; break;
      case 'g': L.Generic = true; break;
      case '0':
      case '1':
      case '2': L.Level = C - '0'; break;
      case 't':
        Error =
            "option t (text files: line ends converted) is not offered: zarnel stores and extracts "
            "every file byte for byte";
        return false;
      case 'e':
        Error =
            "option e (EUC text conversion) is not offered: zarnel stores and extracts every file byte "
            "for byte; --names EUC-JP reads stored names in EUC-JP";
        return false;
      case 'w':
      case 'x': {
        if (Next != '=') {
          Error = std::string("option ") + C + " takes a value: " + C + (C == 'w' ? "=<dir>" : "=<pattern>");
          return false;
        }
        const std::string Value = Text.substr(I + 2);
        if (Value.empty()) {
          Error = std::string("option ") + C + "= is empty";
          return false;
        }
        if (C == 'w') {
          if (Kind != TKind::Extract) {
            Error = "w=<dir> is the folder x and e extract into; a -C DIR takes the names relative to DIR";
            return false;
          }
          L.Dir = Value;
        } else {
          if (!Adding) {
            Error =
                "x=<pattern> leaves files out of a, u, m and c; x, t, p and d select entries by the names "
                "given";
            return false;
          }
          L.Exclude.push_back(Value);
        }
        return true;
      }
      default: Error = std::string("unknown option ") + C; return false;
    }
  }
  return true;
}

// The letters as zarnel's options of the command; a letter LHa ignores for the
// command is ignored here too (f outside extraction, i outside extraction).
std::vector<std::string> OptionsOf(TKind Kind, const TLetters& L) {
  std::vector<std::string> Out;
  if (L.Quiet) Out.push_back("-q");
  const bool Listing = Kind == TKind::List || Kind == TKind::Verbose;
  if (L.Verbose && !Listing) Out.push_back("-v");
  if (L.DryRun && (Kind == TKind::Add || Kind == TKind::Extract || Kind == TKind::Delete)) Out.push_back("--dry-run");
  if (Kind == TKind::Extract) {
    if (L.Force) Out.push_back("-f");
    if (L.NoPaths) Out.push_back("--no-paths");
    if (L.Dir) {
      Out.push_back("-C");
      Out.push_back(*L.Dir);
    }
  }
  if (Kind == TKind::Add) {
    if (L.Move) Out.push_back("--move");
    if (!L.Method.empty()) {
      Out.push_back("-m");
      Out.push_back(L.Method);
    }
    // g: the generic form, which is zarnel's --strict writing (level 0 unless a level is given).
    if (L.Generic) Out.push_back("--strict");
    const int Level = L.Level >= 0 ? L.Level : L.Generic ? 0 : -1;
    if (Level >= 0) {
      Out.push_back("--level");
      Out.push_back(std::to_string(Level));
    }
    for (const std::string& P : L.Exclude) {
      Out.push_back("--exclude");
      Out.push_back(P);
    }
  }
  return Out;
}

// LHa's long options: what zarnel offers in their place.
std::optional<std::string> LongOptionRefusal(const std::string& Word) {
  const auto Named = [&](const char* Name) {
    const size_t N = std::strlen(Name);
    return Word.compare(0, N, Name) == 0 && (Word.size() == N || Word[N] == '=');
  };
  if (Named("--system-kanji-code"))
    return Word + " is not offered: names on disk are UTF-8; --names ENCODING names the archive's character set";
  if (Named("--archive-kanji-code"))
    return Word + " is not offered: --names ENCODING names the character set of the archive's names";
  if (Named("--extract-broken-archive"))
    return Word + " is not offered: x and t go on after an entry that fails and report it";
  if (Named("--ignore-mac-files")) return Word + " is not offered: list the files to add instead";
  if (Named("--timestamp-archive")) return Word + " is not offered: the archive keeps the time it was written";
  if (Named("--traditional")) return Word + " is not offered: --strict writes the traditional forms";
  return std::nullopt;
}

}  // namespace

std::string ShortUsage() {
  return "usage: zarnel [-]<command>[<options>] [-<options> ...] ARCHIVE [FILE...]\n"
         "  commands: a add, x/e extract, l list, v verbose list, u update, d delete, m move,\n"
         "            c new archive, p print, t test\n"
         "  options:  q quiet, v verbose, n show only, f force, o/o5/o6/o7/z method, d delete files\n"
         "            after adding, i no folder paths (x), g generic, 0/1/2 header level,\n"
         "            w=<dir> extract into (x), x=<pattern> leave out (a/u/m/c)\n"
         "  zarnel --help and man zarnel describe zarnel's own options\n";
}

TLhaRewrite RewriteLhaSyntax(const std::vector<std::string>& Args) {
  TLhaRewrite R;
  size_t I = 0;
  // zarnel's options before the command, and LHa's long options.
  for (; I < Args.size(); ++I) {
    const std::string& W = Args[I];
    if (auto Refusal = LongOptionRefusal(W)) {
      R.Error = *Refusal;
      return R;
    }
    if (W == "--convert-filename-case") continue;  // what x does anyway (--keep-case does not)
    if (GlobalOption(W)) {
      R.Args.push_back(W);
      continue;
    }
    if (TakesValue(W) && I + 1 < Args.size()) {
      R.Args.push_back(W);
      R.Args.push_back(Args[++I]);
      continue;
    }
    break;
  }
  if (I == Args.size()) return R;
  const std::string& Word = Args[I++];
  if (Word.rfind("--", 0) == 0) {
    // An option zarnel's parser will judge.
    R.Args.insert(R.Args.end(), Args.begin() + static_cast<std::ptrdiff_t>(I) - 1, Args.end());
    return R;
  }
  const std::string Letters = Word[0] == '-' ? Word.substr(1) : Word;
  std::optional<TCommand> Command = Letters.empty() ? std::nullopt : CommandOf(Letters[0]);
  if (!Command) {
    R.Error = "unknown command " + EscapeControlCharacters(Word);
    R.ShowUsage = true;
    return R;
  }
  TLetters L;
  std::string Error;
  if (!ReadLetters(Letters.substr(1), Command->Kind, L, Error)) {
    R.Error = EscapeControlCharacters(Error) + " (in " + EscapeControlCharacters(Word) + ")";
    R.ShowUsage = Error.rfind("unknown option", 0) == 0;
    return R;
  }
  // LHa's option words stand between the command and the archive; zarnel's own
  // options may stand there too and pass through.
  std::vector<std::string> Rest;
  bool Positional = false;
  for (; I < Args.size(); ++I) {
    const std::string& W = Args[I];
    if (W == "--") {
      Rest.insert(Rest.end(), Args.begin() + static_cast<std::ptrdiff_t>(I), Args.end());
      break;
    }
    if (auto Refusal = LongOptionRefusal(W)) {
      R.Error = *Refusal;
      return R;
    }
    if (W == "--convert-filename-case") continue;
    if (TakesValue(W) && I + 1 < Args.size()) {
      Rest.push_back(W);
      Rest.push_back(Args[++I]);
      continue;
    }
    const bool Short = W.size() > 1 && W[0] == '-' && W[1] != '-';
    if (Short && !Positional) {
      TLetters Tried = L;
      std::string Why;
      if (ReadLetters(W.substr(1), Command->Kind, Tried, Why)) {
        L = Tried;
        continue;
      }
      if (Why.rfind("unknown option", 0) != 0) {
        R.Error = EscapeControlCharacters(Why) + " (in " + EscapeControlCharacters(W) + ")";
        return R;
      }
      // Not LHa's letters: one of zarnel's own short options (-p, -r, -C...).
    }
    if (W[0] != '-' || W == "-") Positional = true;
    Rest.push_back(W);
  }
  // l with v is LHa's verbose listing.
  if (Command->Kind == TKind::List && L.Verbose) Command->Words = {"v"};
  R.Args.insert(R.Args.end(), Command->Words.begin(), Command->Words.end());
  for (const std::string& O : OptionsOf(Command->Kind, L)) {
    // m and c with d ask for --move twice
    if (O == "--move" && Command->Words.size() > 1 && Command->Words[1] == O) continue;
    R.Args.push_back(O);
  }
  R.Args.insert(R.Args.end(), Rest.begin(), Rest.end());
  return R;
}

}  // namespace zarnel::cli
