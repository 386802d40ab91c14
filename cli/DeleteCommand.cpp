// zarnel d: deletes entries from an archive, and removes an archive that the
// delete left without entries.
#include <iostream>
#include <string>
#include <vector>

#include "cli/ArchiveSteps.h"
#include "cli/Commands.h"

namespace zarnel::cli {

int DeleteCommand(const TOptions& O) {
  TZarnel Z;
  ApplyCommon(Z, O);
  ScanOrFail(Z, O);
  std::vector<bool> Selected;
  const bool Ok = SelectEntries(Z, O, Selected);
  if (CountOf(Selected) == 0) return 1;
  if (O.DryRun) {
    for (size_t I = 0; I < Selected.size(); ++I)
      if (Selected[I]) std::cout << "d " << Shown(ListedName(Z, I)) << "\n";
    return Ok ? 0 : 1;
  }
  TReporter Report(Z, O, "d");
  Report.StoredNames = true;
  Z.SetFilesToProcess(O.Names);
  Z.Delete();
  if (CountOf(Selected) == Selected.size()) RemoveWhenEmpty(O.Archive);
  return Ok ? 0 : 1;
}

}  // namespace zarnel::cli
