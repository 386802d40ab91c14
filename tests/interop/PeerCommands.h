// How each peer LHA tool extracts archive A into folder D, for the interop
// tables: quietly, overwriting, every entry.
#pragma once

#include <string>

#include "support/TestSupport.h"

namespace zarnel::test::peer {

inline std::string Lhasa(const std::string& A, const std::string& D) {
  return "lhasa -xfqw=" + ShellQuote(D) + " " + ShellQuote(A);
}
// LHa for UNIX; LhaUnixPath() is empty where it could not be built.
inline std::string LhaUnix(const std::string& A, const std::string& D) {
  return ShellQuote(LhaUnixPath()) + " -xfqw=" + ShellQuote(D) + " " + ShellQuote(A);
}
inline std::string Jlha(const std::string& A, const std::string& D) {
  return "jlha xqfw=" + ShellQuote(D) + " " + ShellQuote(A);
}
inline std::string Unar(const std::string& A, const std::string& D) {
  return "unar -q -f -D -o " + ShellQuote(D) + " " + ShellQuote(A);
}
inline std::string Bsdtar(const std::string& A, const std::string& D) {
  return "bsdtar -xf " + ShellQuote(A) + " -C " + ShellQuote(D);
}
inline std::string SevenZip(const std::string& A, const std::string& D) {
  return "7zz x -y -bd -o" + ShellQuote(D) + " " + ShellQuote(A);
}

}  // namespace zarnel::test::peer
