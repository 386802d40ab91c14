// The steps of `zarnel a` and `zarnel d` around the component (see ArchiveSteps.h).
#include "cli/ArchiveSteps.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <unordered_map>

#include "platform/DosFields.h"
#include "platform/Paths.h"

namespace zarnel::cli {

namespace {

std::string Shown(const std::string& S) {
  return EscapeControlCharacters(S);
}

// Brings names that mean the same entry to one form for use as a map key. With CaseBlind,
// "Docs\a.txt" and "DOCS/A.TXT/" both become "DOCS/A.TXT".
std::string Key(std::string Name, bool CaseBlind) {
  while (!Name.empty() && IsPathSeparator(Name.back())) Name.pop_back();
  for (char& C : Name)
    if (C == '\\') C = '/';
  return CaseBlind ? UpperCase(Name) : Name;
}

bool SameFile(const std::string& A, const std::string& B) {
  // Equal paths match even when the file cannot be examined.
  if (A == B) return true;
  struct stat SA {
  }, SB{};
  // Device and inode together identify a file, so two hard links count as the same one. lstat
  // keeps a symbolic link distinct from what it leads to, and a failed call counts as a different
  // file.
  return ::lstat(A.c_str(), &SA) == 0 && ::lstat(B.c_str(), &SB) == 0 && SA.st_dev == SB.st_dev &&
         SA.st_ino == SB.st_ino;
}

}  // namespace

bool RefuseSameStoredNames(std::vector<TSource>& Sources, bool CaseBlind) {
  // Holds positions in Kept rather than pointers, which would dangle when Kept grows. For keys a,
  // b, a the map has a at 0 and b at 1, and the third source is compared with Kept[0].
  std::unordered_map<std::string, size_t> First;
  std::vector<TSource> Kept;
  bool Ok = true;
  for (TSource& S : Sources) {
    auto [It, New] = First.emplace(Key(S.Stored, CaseBlind), Kept.size());
    if (New) {
      Kept.push_back(std::move(S));
      continue;
    }
    const TSource& Earlier = Kept[It->second];
    if (SameFile(Earlier.Path, S.Path)) continue;  // named twice ("tree tree/a.txt")
    std::cerr << "zarnel: " << Shown(Earlier.Path) << " and " << Shown(S.Path) << " would both be stored as "
              << Shown(Earlier.Stored) << "\n";
    Ok = false;
  }
  // Sources is replaced even when the result is false; it then holds the first source of each
  // name.
  Sources = std::move(Kept);
  return Ok;
}

void KeepNewerOnly(const TZarnel& Z, std::vector<TSource>& Sources, bool CaseBlind) {
  struct TStamp {
    bool HasUnix;
    int64_t Unix;
    // A packed DOS time has the year since 1980 in its top bits, so unsigned order is time order.
    // From 2044 on the top bit is set, and a signed comparison would go wrong.
    uint32_t Dos;
  };
  std::unordered_map<std::string, TStamp> Entries;
  for (size_t I = 0; I < Z.FileNames().size(); ++I) {
    const TZarnelFileInfo* F = Z.FileNameObject(I);
    if (!F) continue;
    const TLHAHeader::TExtended& X = F->Extended;
    // When several entries share a key, the last one in the archive decides.
    Entries[Key(Z.DiskName(Z.FileNames()[I], X), CaseBlind)] = {X.UnixTime.has_value(), X.UnixTime.value_or(0),
                                                                static_cast<uint32_t>(F->DateTime)};
  }
  std::vector<TSource> Kept;
  for (TSource& S : Sources) {
    auto It = Entries.find(Key(S.Stored, CaseBlind));
    bool Newer = It == Entries.end();
    if (!Newer) {
      struct stat St {};
      // Both comparisons below are strict, so a file with exactly its entry's time is left out.
      if (::lstat(S.Path.c_str(), &St) != 0) Newer = true;  // the add reports it
      else if (It->second.HasUnix) Newer = St.st_mtime > It->second.Unix;
      else Newer = static_cast<uint32_t>(DateTimeToDos(St.st_mtime)) > It->second.Dos;
    }
    if (Newer) Kept.push_back(std::move(S));
  }
  Sources = std::move(Kept);
}

bool RemoveAddedSources(const std::vector<TSource>& Sources, const std::vector<std::string>& Added) {
  const std::set<std::string> Done(Added.begin(), Added.end());
  bool Ok = true;
  // Folders stand in front of their contents: backwards, contents go first.
  for (auto It = Sources.rbegin(); It != Sources.rend(); ++It) {
    if (!Done.count(It->Path)) continue;
    struct stat St {};
    // A path that is already gone is no failure.
    if (::lstat(It->Path.c_str(), &St) != 0) continue;
    const bool Folder = S_ISDIR(St.st_mode);
    // A symbolic link is unlinked itself, not its target. rmdir refuses a folder that still holds
    // something, such as a file that was not added.
    if ((Folder ? ::rmdir(It->Path.c_str()) : ::unlink(It->Path.c_str())) != 0) {
      std::cerr << "zarnel: " << Shown(It->Path) << " is in the archive but was not removed: " << std::strerror(errno)
                << "\n";
      Ok = false;
    }
  }
  return Ok;
}

TNewArchiveInPlace::TNewArchiveInPlace(const std::string& Archive) : FTarget(Archive) {
  struct stat St {};
  if (::lstat(Archive.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
    // With the link resolved, the rename in Commit replaces the file it leads to and the link
    // survives.
    if (char* Real = ::realpath(Archive.c_str(), nullptr)) {
      FTarget = Real;
      std::free(Real);
    }
  }
  FLock = std::make_unique<TFileStream>(FTarget, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone);
  if (!FLock->TryLockExclusive()) throw EFOpenError(msg::ArchiveInUse + Archive);
  std::string Folder = FolderPart(FTarget, false);
  // The folder lies beside the target so that the rename in Commit stays within one file system.
  std::string Pattern = (Folder.empty() ? std::string() : WithTrailingSeparator(Folder)) + ".zarnel-new-XXXXXX";
  // mkdtemp writes the chosen name over the X's in Pattern, so FFolder is set only afterwards.
  if (!::mkdtemp(Pattern.data()))
    throw EFCreateError("Cannot create a folder beside \"" + Archive + "\". " + std::strerror(errno));
  FFolder = Pattern;
  FName = FFolder + "/" + FilePart(FTarget, false);
}

TNewArchiveInPlace::~TNewArchiveInPlace() {
  // Empty after a successful Commit, when only the folder is left to remove.
  if (!FName.empty()) ::unlink(FName.c_str());
  if (!FFolder.empty()) ::rmdir(FFolder.c_str());
}

void TNewArchiveInPlace::Commit() {
  struct stat Old {};
  // Done before the rename, so the archive never appears under its name with other permissions.
  // The mask drops the set-user-ID, set-group-ID and sticky bits.
  if (::stat(FTarget.c_str(), &Old) == 0) ::chmod(FName.c_str(), Old.st_mode & 0777);
  // On the disk before it takes the old archive's place.
  TFileStream(FName, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone).FlushToDisk();
  // On failure FName stays set, so the destructor removes the unfinished replacement and the old
  // archive remains.
  if (::rename(FName.c_str(), FTarget.c_str()) != 0)
    throw EWriteError("Cannot replace \"" + FTarget + "\". " + std::strerror(errno));
  FName.clear();
}

void RemoveWhenEmpty(const std::string& Archive) {
  struct stat St {};
  if (::lstat(Archive.c_str(), &St) != 0 || !S_ISREG(St.st_mode) || St.st_size > 1) return;
  TFileStream File(Archive, TFileMode::fmOpenRead, TShareMode::fmShareDenyNone);
  if (!File.TryLockExclusive()) return;
  // Measured again under the lock, since another writer may have added entries after the lstat.
  const int64_t Size = File.Size();
  if (Size > 1) return;
  uint8_t Byte = 0;
  // A file of no bytes passes as well; a single byte must be the zero that ends an archive.
  if (Size == 1 && (File.Read(&Byte, 1) != 1 || Byte != 0)) return;
  // Still the file under the name: no other writer replaced it meanwhile.
  if (!File.IsFileNamed(Archive) || ::unlink(Archive.c_str()) != 0) return;
  std::cerr << "zarnel: warning: the archive file " << Shown(Archive) << " was removed because it would be empty\n";
}

}  // namespace zarnel::cli
