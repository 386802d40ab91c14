// LHa's own command line, `lha [-]<commands>[<options>] [-<options> ...]
// archive_file [file...]`, turned into zarnel's arguments before they are
// parsed: each command and option letter means what it means to LHa for UNIX,
// and a letter that zarnel does not offer is refused with a message that says
// what to use instead. zarnel's own form passes through unchanged.
#pragma once

#include <string>
#include <vector>

namespace zarnel::cli {

struct TLhaRewrite {
  std::vector<std::string> Args;  // zarnel's arguments, without the program name
  std::string Error;              // a usage error ("unknown command k"); Args then unused
  bool ShowUsage = false;         // the short usage belongs below the error
};

// Args: the command line without the program name.
TLhaRewrite RewriteLhaSyntax(const std::vector<std::string>& Args);

// The few lines that an unknown command or option is answered with.
std::string ShortUsage();

}  // namespace zarnel::cli
