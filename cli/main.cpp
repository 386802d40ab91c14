// zarnel: the command-line tool over the TZarnel component, in the conventions
// LHA users know: l/v (list), a (add), x/e (extract), t (test), p (print),
// d (delete). Every command is a thin client of the component's public interface.
// Here: main() and the dispatch; the options are set up in Options.cpp, each
// command in its *Command.cpp, what they share in Commands.h.
#include <atomic>
#include <csignal>
#include <exception>
#include <iostream>

#include "archive/Zarnel.h"
#include "cli/Commands.h"
#include "cli/Options.h"
#include "platform/CreatedFiles.h"
#include "platform/Paths.h"

using namespace zarnel;
using namespace zarnel::cli;

std::atomic<bool> zarnel::cli::Interrupted{false};
std::atomic<int> zarnel::cli::InterruptSignal{0};

namespace {

extern "C" void OnInterrupt(int Signal) {
  InterruptSignal = Signal;
  Interrupted = true;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions O;
  TCommandLine C;
  DefineOptions(C, O);
  if (const int Status = ParseOptions(C, O, argc, argv); Status >= 0) return Status;
  CLI::App *L = C.L, *V = C.V, *A = C.A, *X = C.X, *T = C.T, *P = C.P, *D = C.D;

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
    if (Reads && !O.Strict && !O.Salvage && IsOrdinaryFile(O.Archive) && !IsProgram(O.Archive)) {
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
