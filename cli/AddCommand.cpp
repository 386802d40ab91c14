// zarnel a: adds files and folders to an archive (created when missing),
// each stored under the name the tool forms for it (Sources.h), with --update,
// --move, --new and --dry-run around the component's Compress.
#include <sys/stat.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/ArchiveSteps.h"
#include "cli/Commands.h"
#include "cli/Sources.h"

namespace zarnel::cli {

namespace {

// The bytes a source brings into the archive: a link entry (unless links are
// followed) and a folder bring none.
uint64_t DataSize(const std::string& Path, bool FollowLinks) {
  struct stat St {};
  if ((FollowLinks ? ::stat(Path.c_str(), &St) : ::lstat(Path.c_str(), &St)) != 0) return 0;
  return S_ISREG(St.st_mode) ? static_cast<uint64_t>(St.st_size) : 0;
}

}  // namespace

int AddCommand(const TOptions& O) {
  if (O.Strict && O.Level == 2) {
    std::cerr << "zarnel: --level 2 is an extended form; --strict writes levels 0 and 1 only\n";
    return 2;
  }
  TZarnel Z;
  ApplyCommon(Z, O);
  // The tool forms every stored name itself (see Sources.h); the component's
  // base-folder rule does not apply.
  Z.SetTargetPath("");
  Z.SetStorePath(true);
  Z.SetShellPatterns(false);  // the lists of Compress hold stored names

  std::vector<std::string> Operands;
  for (const std::string& Name : O.Names) {
    if (Name != "-") {
      Operands.push_back(Name);
      continue;
    }
    std::string Line;
    while (std::getline(std::cin, Line)) {
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      if (!Line.empty()) Operands.push_back(Line);
    }
  }

  TSourceRules Rules;
  Rules.BaseDir = O.TargetDir;
  Rules.FullPath = !O.NoPaths;
  Rules.Exclude = O.Exclude;
  Rules.Archive = O.Archive;
  Rules.Entries = !O.Strict;
  Rules.FollowLinks = O.FollowLinks;
  Rules.Quiet = O.Quiet;
  Rules.ExpandWildcard = [&](const std::string& Path) {
    std::vector<std::string> Found;
    Z.ExpandWildcard(Found, O.Recursive ? Path + "/S" : Path);
    return Found;
  };
  std::vector<TSource> Sources;
  bool Ok = true;
  for (const std::string& Operand : Operands) Ok = CollectSources(Operand, Rules, Sources) && Ok;
  if (Sources.empty()) {
    std::cerr << "zarnel: nothing to add; " << Shown(O.Archive) << " is left as it was\n";
    return 1;
  }
  // --upper, and level 0 of the strict forms, store names in upper case.
  const bool CaseBlind = O.Upper || (O.Level == 0 && O.Strict);
  if (!RefuseSameStoredNames(Sources, CaseBlind)) {
    std::cerr << "zarnel: nothing was added; " << Shown(O.Archive) << " is left as it was\n";
    return 1;
  }
  if (O.Update && IsOrdinaryFile(O.Archive)) {
    ScanOrFail(Z, O);
    KeepNewerOnly(Z, Sources, CaseBlind);
    if (Sources.empty()) return Ok ? 0 : 1;
  }
  if (O.DryRun) {
    for (const TSource& S : Sources) std::cout << "a " << Shown(S.Stored) << "\n";
    return Ok ? 0 : 1;
  }
  Z.SetPassword(PasswordFrom(O, true));
  std::unique_ptr<TNewArchiveInPlace> Fresh;
  if (O.New && IsOrdinaryFile(O.Archive)) {
    Fresh = std::make_unique<TNewArchiveInPlace>(O.Archive);
    Z.SetArchiveName(Fresh->Name());
  }

  std::vector<std::string> Paths;
  for (const TSource& S : Sources) Paths.push_back(S.Path);
  TReporter Report(Z, O, "a");
  Report.SetTotal(Paths.size());
  if (!O.NameEncoding.empty() && O.NameEncoding != "raw") {
    // A file whose name the character set cannot hold is reported and left out.
    Report.ReportFailedEntries();
  }
  uint64_t BytesIn = 0;
  std::vector<std::string> AddedPaths;
  // The component asks in the order of Paths (passing over what it leaves
  // out), so the name asked for is found at or after the one asked for last.
  size_t Asked = 0;
  Report.CheckFile = [&](const std::string& Original, std::string& New, int32_t, TZarnelProcessMode) {
    for (size_t Tries = 0; Tries < Sources.size(); ++Tries, Asked = (Asked + 1) % Sources.size()) {
      if (Sources[Asked].Path == Original) {
        New = Sources[Asked].Stored;
        return;
      }
    }
  };
  const bool Summed = Report.Progress().Live();  // only the summary tells the bytes in
  Report.AfterProcessed = [&](const std::string& Original, const std::string&, int32_t, TZarnelProcessMode) {
    if (Summed) BytesIn = SaturatingAdd(BytesIn, DataSize(Original, O.FollowLinks || O.Strict));
    AddedPaths.push_back(Original);
  };
  Z.SetFilesToProcess(Paths);
  Z.Compress();
  if (Interrupted) throw EZarnelOperationAborted();
  if (Fresh) {
    Fresh->Commit();
    Z.SetArchiveName(O.Archive);
  }
  // Only once the archive is safely replaced.
  if (O.Move) Ok = RemoveAddedSources(Sources, AddedPaths) && Ok;

  if (Report.Progress().Live()) {
    // The new entries stand in front of the old ones, or behind them when appended.
    const size_t Added = Z.ProcessedFiles().size();
    uint64_t BytesOut = 0;
    if (Z.Scan() && Added <= Z.FileInformation().size()) {
      const size_t From = O.Duplicates ? Z.FileInformation().size() - Added : 0;
      for (size_t I = From; I < From + Added; ++I)
        BytesOut = SaturatingAdd(BytesOut, SizeOf(Z.FileInformation()[I]->CompressedSize));
    }
    Report.Progress().Summary("added", Added, BytesIn, BytesOut, BytesOut, BytesIn);
  }
  return Ok && Report.Failed() == 0 ? 0 : 1;
}

}  // namespace zarnel::cli
