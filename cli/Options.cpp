// The zarnel tool's commands and options (CLI11), and the parse of its
// arguments, LHa's letters first, with the checks that go beyond one option.
#include "cli/Options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/LhaSyntax.h"
#include "platform/Charsets.h"

namespace zarnel::cli {

// Binds the command line to O and C through CLI11, then parses it and settles what one option
// cannot decide alone. DefineOptions comes first: it ties each option to a field by reference, so
// O and C must outlive the parse, and it stores the command pointers that the later checks use.
// ParseOptions turns LHa's letters into plain arguments, lets CLI11 fill the fields, then compares
// them with each other and with the environment. The commands share fields such as O.Names and
// O.TargetDir, which works because at most one command is accepted per run.
void DefineOptions(TCommandLine& C, TOptions& O) {
  CLI::App& App = C.App;
  // Zero commands must parse too, so that --version works alone; ParseOptions answers a run
  // without a command itself.
  App.require_subcommand(0, 1);
  // Subcommands take this setting over when they are created, so it has to precede them. The
  // letter rewrite relies on it as well: "ag ARCHIVE FILE" becomes "a --strict --level 0 ARCHIVE
  // FILE", where --strict belongs to the main parser but stands after the command.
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
  bool& ShowVersion = C.ShowVersion;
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
            // CLI11 takes an empty result as acceptance and other text as the error message.
            // Reason is filled by the charset lookup, so it is read only after that lookup has
            // failed.
            std::string Reason;
            if (Value.empty() || Value == "raw" || IsKnownCharset(Value, &Reason)) return "";
            return "unknown character set \"" + Shown(Value) + "\" (iconv_open: " + Reason +
                   "); iconv -l lists the known ones";
          },
          "");

  // Refusing negative numbers here lets ParseOptions read a negative O.Threads as "not given" and
  // turn to ZARNEL_THREADS. This check sets no upper limit of its own.
  App.add_option("-j,--threads", O.Threads,
                 "Threads that pack, extract and test entries: 0 one per processor (default), 1 one thread "
                 "only, at most 64 (default: ZARNEL_THREADS)")
      ->check(CLI::NonNegativeNumber);

  // CLI11 fills positionals in the order they are registered, so each command calls this before it
  // adds NAME or FILE; otherwise the first name would be taken for the archive.
  auto AddArchive = [&](CLI::App* Cmd) { Cmd->add_option("ARCHIVE", O.Archive, "The archive")->required(); };
  auto AddPassword = [&](CLI::App* Cmd) {
    Cmd->add_flag("-p", O.AskPassword, "Ask for the keyword on the terminal (no echo)");
    // The file is looked up during parsing, so a missing one, or a folder, ends as a usage error
    // before the archive is touched.
    Cmd->add_option("--password-file", O.PasswordFile,
                    "Read the keyword from the first line of FILE (default: ZARNEL_PASSWORD)")
        ->check(CLI::ExistingFile);
  };
  auto AddQuietVerbose = [&](CLI::App* Cmd) {
    // The letter rewrite emits -q and -v, but it stops reading letters at the first operand. In "x
    // ARCHIVE -q" the -q therefore arrives here untouched, and the flags need these exact names.
    Cmd->add_flag("-q", O.Quiet, "Quiet: no progress line, no summary");
    Cmd->add_flag("-v", O.Verbose, "One line per finished entry");
    Cmd->footer(Footer);
  };
  // Includes -q and -v already. A command calls either this or AddQuietVerbose, since CLI11 throws
  // when the same option is added twice.
  auto AddOutput = [&](CLI::App* Cmd) {
    AddQuietVerbose(Cmd);
    Cmd->add_flag("--confirm", O.Confirm, "Ask \"[y]es, [n]o, [c]ancel\" before each file or entry");
  };
  // Without a NAME the list stays empty, which means all entries. Only d passes Required as true,
  // so a bare "d ARCHIVE" is a usage error and does not select everything.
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
  // Also reached from l: "lv ARCHIVE" and "l -v ARCHIVE" are both rewritten to "v ARCHIVE". In "l
  // ARCHIVE -v" the flag follows an operand, so the command stays l and only O.Verbose is set.
  CLI::App* V = App.add_subcommand("v",
                                   "List the entries of an archive verbosely: a second line for each with "
                                   "its permissions, owner, group, time to the second and comment");
  AddArchive(V);
  AddPatterns(V, false);
  V->add_flag("--json", O.Json, "Print one JSON object (as l --json)");
  AddQuietVerbose(V);
  // Has to follow AddQuietVerbose(L), which sets the plain footer; in the other order this column
  // description would be overwritten.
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
  // capture_default_str copies the value O holds at this moment into the help text, so defaults
  // must be in O before DefineOptions runs. The letters o, o5 to o7 and z arrive as -m with lh1,
  // lh5 to lh7 and lh0.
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
  A->add_flag("--full-path", O.FullPath,
              "Store file operands with their folder part (the default; accepted for old scripts)");
  // Shares O.NoPaths with x, where it shapes the extracted path instead. LHa's letter i does not
  // lead here: the rewrite emits --no-paths for extraction only and drops i for a.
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
  // An option that takes a separate value must also be listed in TakesValue in LhaSyntax.cpp. Were
  // this one absent there, "a --temp-dir DIR -o6 ARCHIVE FILE" would count DIR as the first
  // operand, and -o6 would reach CLI11, which has no -o.
  A->add_option("--temp-dir", O.TempDir, "Folder in which the new archive is built (default: beside it)");
  A->add_flag("--no-mkdir", O.NoMkdir, "Do not create the archive's missing folders");
  A->add_flag("--skip-unreadable", O.SkipUnreadable, "Skip files that cannot be opened");
  AddPassword(A);
  AddOutput(A);

  // Holds what x and t have in common. Options added to x alone, such as -f, --no-paths and -C,
  // are unknown to t, so the letter rewrite must keep emitting them for extraction only.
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
  CLI::App* T =
      App.add_subcommand("t", "Test entries against their checksums (every selected entry, also after a failure)");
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

  // App owns the command objects and these pointers only refer to them. ParseOptions dereferences
  // C.A, so it cannot run before this point.
  C.L = L;
  C.V = V;
  C.A = A;
  C.X = X;
  C.T = T;
  C.P = P;
  C.D = D;
}

// Returns -1 when the command should run; 0 or 2 is a finished run's exit status, its message
// already printed. argv[0] must exist, since the arguments are copied from argv + 1.
int ParseOptions(TCommandLine& C, TOptions& O, int argc, char** argv) {
  CLI::App& App = C.App;
  // LHa's letters ("xvf", "a -o5 -2") become zarnel's own arguments first.
  TLhaRewrite Rewritten = RewriteLhaSyntax(std::vector<std::string>(argv + 1, argv + argc));
  if (!Rewritten.Error.empty()) {
    std::cerr << "zarnel: " << Rewritten.Error << "\n";
    if (Rewritten.ShowUsage) std::cerr << ShortUsage();
    return 2;
  }
  // CLI11 skips the first element as the program name. The rest point into Rewritten.Args, which
  // must stay alive and unchanged until parse returns. "zarnel xvf ARCHIVE" gives five elements:
  // zarnel, x, -v, -f, ARCHIVE.
  std::vector<char*> Args{argv[0]};
  for (std::string& Word : Rewritten.Args) Args.push_back(Word.data());
  // ExtrasError derives from ParseError, so its handler must stand first or it would not be
  // reached.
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
    // A request for help also arrives as an exception; exit prints the text and returns 0 for it.
    // CLI11's other codes are folded into 2, the status promised for usage errors.
    int Code = App.exit(E);
    if (Code != 0) std::cerr << ShortUsage();
    return Code == 0 ? 0 : 2;
  }

  // Tested before the missing-command check, because --version needs no command. When both are
  // given, the version is printed and the command does not run.
  if (C.ShowVersion) {
    TZarnel Z;
    std::cout << "zarnel " << ZARNEL_TOOL_VERSION << " (TZarnel component " << Z.Version() << ")\n";
    return 0;
  }
  if (App.get_subcommands().empty()) {
    std::cerr << App.help();
    return 2;
  }
  // The strict forms hold no -lh6- or -lh7- entry: refused rather than stored unasked.
  if (C.A->parsed() && O.Strict && (O.Method == "lh6" || O.Method == "lh7")) {
    // This spans two options, so it waits until both are parsed. "ago7 ARCHIVE FILE" ends here: g
    // gives --strict and o7 gives -m lh7.
    std::cerr << "zarnel: -m " << O.Method << " is not one of the strict forms (lh0, lh1, lh5)\n";
    return 2;
  }
  // The strict forms store names as given; writing them in another character
  // set is an extended form.
  if (C.A->parsed() && O.Strict && !O.NameEncoding.empty() && O.NameEncoding != "raw") {
    // Applies to a alone; raw passes because it converts nothing.
    std::cerr << "zarnel: --names " << O.NameEncoding
              << " writes names in another character set, not one of the strict forms\n";
    return 2;
  }
  // An explicit -j wins over the environment. An unset or empty variable leaves the count
  // negative.
  if (O.Threads < 0) {
    if (const char* Env = std::getenv("ZARNEL_THREADS"); Env && *Env) {
      char* End = nullptr;
      errno = 0;
      const long Value = std::strtol(Env, &End, 10);
      // strtol skips leading blanks and accepts signs, so the first character is tested
      // separately: "-0" would otherwise pass as 0. "4x" and "abc" stop at a letter, and an
      // out-of-range number shows only in errno, which strtol does not clear and which is
      // therefore zeroed beforehand.
      if (*End != '\0' || errno != 0 || Value < 0 || Env[0] == '-' || Env[0] == '+' ||
          std::isspace(static_cast<unsigned char>(Env[0]))) {
        std::cerr << "zarnel: ZARNEL_THREADS must be a number of threads (0: one per processor)\n";
        return 2;
      }
      // The limit is applied while the value is still a long, so a number too large for int is
      // lowered before the cast and not truncated by it.
      O.Threads = static_cast<int>(std::min<long>(Value, TZarnel::MaxThreads));
    }
  }
  return -1;
}

}  // namespace zarnel::cli
