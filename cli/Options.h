// The zarnel tool's command line: its commands and options (CLI11), and the
// parse, LHa's letters first, with the checks that go beyond one option.
#pragma once

#include <CLI/CLI.hpp>

#include "cli/Commands.h"

namespace zarnel::cli {

struct TCommandLine {
  CLI::App App{"zarnel: list, create, add to, extract, test, print and delete in LHA archives (.lzh)"};
  // The commands; after the parse, the one given is parsed().
  CLI::App* L = nullptr;  // l
  CLI::App* V = nullptr;  // v
  CLI::App* A = nullptr;  // a
  CLI::App* X = nullptr;  // x, e
  CLI::App* T = nullptr;  // t
  CLI::App* P = nullptr;  // p
  CLI::App* D = nullptr;  // d
  bool ShowVersion = false;
};

// Sets up the commands and options of C.App, their values to go into O.
void DefineOptions(TCommandLine& C, TOptions& O);

// Parses the arguments (LHa's letters rewritten first) into O. -1 when the
// command is to run; else the exit status (a usage error, --version, help).
int ParseOptions(TCommandLine& C, TOptions& O, int argc, char** argv);

}  // namespace zarnel::cli
