// The steps of `zarnel a` and `zarnel d` around the component's operations:
// refusing two operands that would be stored under one name, keeping only files
// newer than their entries (--update, LHa's u), removing what was added once
// the archive is safely replaced (--move, LHa's m and d), building a new archive
// in place of an existing one (--new, LHa's c), and removing an archive that a
// delete left without entries (as LHa does).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "cli/Sources.h"

namespace zarnel::cli {

// Leaves one of several sources that are the same file under the same name;
// reports two different files that would be stored under one name ("zarnel:
// a/same.txt and b/same.txt would both be stored as same.txt") and returns
// false then. CaseBlind: the names are stored in upper case.
bool RefuseSameStoredNames(std::vector<TSource>& Sources, bool CaseBlind);

// Leaves out every source that has an entry of its name in Z's archive (as
// Scan lists it) that is as new as the file or newer.
void KeepNewerOnly(const TZarnel& Z, std::vector<TSource>& Sources, bool CaseBlind);

// Removes the sources whose paths are in Added, contents before their folders
// (a folder only when it is empty then); every one that cannot be removed is
// reported. False when one could not.
bool RemoveAddedSources(const std::vector<TSource>& Sources, const std::vector<std::string>& Added);

// A new archive built under a name of its own in a private folder beside the
// archive (beside the file it leads to, when it is a link), which Commit puts
// in the archive's place; the archive itself stays locked against other writers
// meanwhile. Whatever is left is removed on destruction.
class TNewArchiveInPlace {
public:
  explicit TNewArchiveInPlace(const std::string& Archive);
  ~TNewArchiveInPlace();
  TNewArchiveInPlace(const TNewArchiveInPlace&) = delete;
  TNewArchiveInPlace& operator=(const TNewArchiveInPlace&) = delete;

  const std::string& Name() const { return FName; }
  // The new archive takes the old one's place and permission bits.
  void Commit();

private:
  std::string FTarget;  // the file replaced
  std::string FFolder;
  std::string FName;
  std::unique_ptr<TFileStream> FLock;
};

// Removes Archive when it holds nothing but the end marker, once it is locked
// against other writers and read, with a warning on standard error. An archive
// that is a link, holds a self-extractor's program or is in use stays.
void RemoveWhenEmpty(const std::string& Archive);

}  // namespace zarnel::cli
