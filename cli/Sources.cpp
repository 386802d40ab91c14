// The operands of `zarnel a` (see Sources.h).
#include "cli/Sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "platform/Paths.h"

namespace zarnel::cli {

namespace {

std::string Shown(const std::string& S) {
  return EscapeControlCharacters(S);
}

void CannotRead(const std::string& Name, const std::string& Reason) {
  std::cerr << "zarnel: cannot read " << Shown(Name) << ": " << Reason << "\n";
}

// A regular file this process may read (the permission check of an open for
// reading, without opening the file); otherwise reported.
bool Readable(const std::string& Shown, const std::string& Path) {
  if (::faccessat(AT_FDCWD, Path.c_str(), R_OK, AT_EACCESS) != 0) {
    CannotRead(Shown, std::strerror(errno));
    return false;
  }
  return true;
}

bool SameFile(const struct stat& A, const std::string& Path) {
  struct stat B {};
  return ::stat(Path.c_str(), &B) == 0 && A.st_dev == B.st_dev && A.st_ino == B.st_ino;
}

bool Excluded(const TSourceRules& Rules, const std::string& Name) {
  std::string Own = Name;
  while (Own.size() > 1 && Own.back() == '/') Own.pop_back();
  Own = FilePart(Own, false);
  for (const std::string& Pattern : Rules.Exclude)
    if (::fnmatch(Pattern.c_str(), Own.c_str(), 0) == 0) return true;
  return false;
}

std::string Join(const std::string& Folder, const std::string& Name) {
  if (Folder.empty()) return Name;
  return Folder.back() == '/' ? Folder + Name : Folder + "/" + Name;
}

// True when forming the stored name cuts something that changes what the name
// means: a leading '/' or a ".." component ("./a" is simply "a").
bool NeedsCut(const std::string& Name) {
  if (IsPathSeparator(Name[0])) return true;
  size_t Start = 0;
  while (Start <= Name.size()) {
    size_t End = Name.find_first_of("/\\", Start);
    if (End == std::string::npos) End = Name.size();
    if (Name.compare(Start, End - Start, "..") == 0) return true;
    Start = End + 1;
  }
  return false;
}

// Adds a file under its stored name, after cutting what would leave the target
// folder on extraction (with a warning, so that the user knows the name).
bool AddFile(const std::string& Name, const std::string& Path, const std::string& Stored,
             std::vector<TSource>& Sources) {
  const std::string Safe = SafeStoredName(Stored);
  if (Safe.empty()) {
    CannotRead(Name, "no name is left to store once \"/\" and \"..\" are removed");
    return false;
  }
  Sources.push_back({Path, Safe, NeedsCut(Stored) ? Stored : std::string()});
  return true;
}

// A folder or link entry; a folder whose stored name is empty ("." or "/")
// has none, its contents are added all the same.
bool AddEntryWithoutData(const std::string& Path, const std::string& Stored, std::vector<TSource>& Sources) {
  if (SafeStoredName(Stored).empty()) return true;
  return AddFile(Path, Path, Stored, Sources);
}

// A folder's entry as reading the folder gives it: its name, its type
// (DT_UNKNOWN where the file system does not tell) and its file number.
struct TFolderEntry {
  std::string Name;
  unsigned char Type;
  ino_t Inode;
};

// The entries of Folder but "." and ".."; 0, or the system's error number.
int ListFolder(const std::string& Folder, std::vector<TFolderEntry>& Out) {
  DIR* D = ::opendir(Folder.c_str());
  if (!D) return errno;
  errno = 0;
  while (const struct dirent* E = ::readdir(D)) {
    if (std::strcmp(E->d_name, ".") != 0 && std::strcmp(E->d_name, "..") != 0)
      Out.push_back({E->d_name, E->d_type, E->d_ino});
    errno = 0;
  }
  const int Error = errno;
  ::closedir(D);
  return Error;
}

struct TFolderId {
  dev_t Dev;
  ino_t Ino;
  bool operator==(const TFolderId&) const = default;
};

// The files of a folder's tree, sorted by name, hidden ones included. Linked
// folders are walked only with FollowLinks, and never into a folder that is
// already on the way down (a link back up would never end).
bool AddTree(const std::string& Path, const std::string& Stored, const TSourceRules& Rules,
             const struct stat* ArchiveStat, std::vector<TSource>& Sources, std::vector<TFolderId>& Way) {
  const size_t Depth = Way.size();
  struct stat Self {};
  if (::stat(Path.c_str(), &Self) == 0) {
    const TFolderId Id{Self.st_dev, Self.st_ino};
    if (std::find(Way.begin(), Way.end(), Id) != Way.end()) {
      CannotRead(Path, "a link leads back to a folder above it; not followed");
      return false;
    }
    Way.push_back(Id);
  }
  struct TPop {
    std::vector<TFolderId>& W;
    size_t N;
    ~TPop() { W.resize(N); }
  } Pop{Way, Depth};
  if (Rules.Entries && !AddEntryWithoutData(Path, Stored, Sources)) return false;
  std::vector<TFolderEntry> Names;
  const int Error = ListFolder(Path, Names);
  if (Error != 0) {
    CannotRead(Path, std::strerror(Error));
    return false;
  }
  std::sort(Names.begin(), Names.end(), [](const TFolderEntry& A, const TFolderEntry& B) { return A.Name < B.Name; });
  const std::string ArchiveFile = FilePart(Rules.Archive, false);
  bool Ok = true;
  for (const TFolderEntry& Entry : Names) {
    const std::string& Name = Entry.Name;
    if (Excluded(Rules, Name)) continue;
    const std::string Child = Join(Path, Name);
    const std::string ChildStored = Join(Stored, Name);
    // A plain file, as the folder tells: no look at it of its own, unless it
    // may be the archive (its number or its name is the archive's; some file
    // systems number a folder's entries otherwise than their files).
    if (Entry.Type == DT_REG && !(ArchiveStat && (Entry.Inode == ArchiveStat->st_ino || Name == ArchiveFile))) {
      if (!Readable(Child, Child)) {
        Ok = false;
        continue;
      }
      Ok = AddFile(Child, Child, ChildStored, Sources) && Ok;
      continue;
    }
    struct stat St {};
    if (::lstat(Child.c_str(), &St) != 0) {
      CannotRead(Child, std::strerror(errno));
      Ok = false;
      continue;
    }
    if (S_ISDIR(St.st_mode)) {
      Ok = AddTree(Child, ChildStored, Rules, ArchiveStat, Sources, Way) && Ok;
      continue;
    }
    if (S_ISLNK(St.st_mode) && Rules.Entries && !Rules.FollowLinks) {
      Ok = AddEntryWithoutData(Child, ChildStored, Sources) && Ok;
      continue;
    }
    if (S_ISLNK(St.st_mode) && ::stat(Child.c_str(), &St) != 0) {
      CannotRead(Child, std::strerror(errno));
      Ok = false;
      continue;
    }
    if (S_ISDIR(St.st_mode)) {  // a linked folder
      if (Rules.Entries && Rules.FollowLinks) Ok = AddTree(Child, ChildStored, Rules, ArchiveStat, Sources, Way) && Ok;
      continue;
    }
    if (!S_ISREG(St.st_mode)) continue;  // devices, pipes and sockets hold no file to store
    if (ArchiveStat && St.st_dev == ArchiveStat->st_dev && St.st_ino == ArchiveStat->st_ino) continue;
    if (!Readable(Child, Child)) {
      Ok = false;
      continue;
    }
    Ok = AddFile(Child, Child, ChildStored, Sources) && Ok;
  }
  return Ok;
}

}  // namespace

std::string SafeStoredName(const std::string& Name) {
  std::vector<std::string> Parts;
  size_t Start = 0;
  while (Start <= Name.size()) {
    size_t End = Name.find_first_of("/\\", Start);
    if (End == std::string::npos) End = Name.size();
    std::string Part = Name.substr(Start, End - Start);
    if (Part == "..") Parts.clear();
    else if (!Part.empty() && Part != ".") Parts.push_back(std::move(Part));
    Start = End + 1;
  }
  std::string Out;
  for (const std::string& Part : Parts) Out += (Out.empty() ? "" : "/") + Part;
  return Out;
}

bool CollectSources(const std::string& Operand, const TSourceRules& Rules, std::vector<TSource>& Sources) {
  // The names cut are told when the operand is done, unless quiet.
  struct TTellCuts {
    const std::vector<TSource>& Sources;
    size_t First;
    bool Quiet;
    ~TTellCuts() {
      if (Quiet) return;
      for (size_t I = First; I < Sources.size(); ++I) {
        if (!Sources[I].CutFrom.empty())
          std::cerr << "zarnel: " << Shown(Sources[I].CutFrom) << " is stored as " << Shown(Sources[I].Stored)
                    << " (no leading \"/\", no \"..\")\n";
      }
    }
  } TellCuts{Sources, Sources.size(), Rules.Quiet};
  if (Operand.empty()) {
    CannotRead("''", std::strerror(ENOENT));
    return false;
  }
  const bool Absolute = Operand[0] == '/';
  const std::string Path = Absolute || Rules.BaseDir.empty() ? Operand : Join(Rules.BaseDir, Operand);
  // An absolute operand inside the base folder is stored relative to it.
  std::string Relative = Operand;
  if (Absolute && !Rules.BaseDir.empty()) {
    std::error_code Ec;
    const std::string Base =
        WithTrailingSeparator(std::filesystem::absolute(Rules.BaseDir, Ec).lexically_normal().string());
    if (Operand.compare(0, Base.size(), Base) == 0) Relative = Operand.substr(Base.size());
  }

  if (Excluded(Rules, Operand)) return true;
  struct stat ArchiveStat {};
  const bool HaveArchive = ::stat(Rules.Archive.c_str(), &ArchiveStat) == 0;

  struct stat St {};
  if (Rules.Entries && !Rules.FollowLinks && ::lstat(Path.c_str(), &St) == 0 && S_ISLNK(St.st_mode)) {
    // The link itself, wherever it leads (or whether it leads anywhere).
    return AddEntryWithoutData(Path, Rules.FullPath ? Relative : FilePart(Relative, false), Sources);
  }
  if (::stat(Path.c_str(), &St) != 0) {
    const int Error = errno;
    if (Operand.find_first_of("*?") != std::string::npos && Rules.ExpandWildcard) {
      std::vector<std::string> Found = Rules.ExpandWildcard(Path);
      if (Found.empty()) {
        CannotRead(Operand, "no file matches");
        return false;
      }
      bool Ok = true;
      for (const std::string& F : Found) {
        if (HaveArchive && SameFile(ArchiveStat, F)) continue;
        if (Excluded(Rules, F)) continue;
        std::string Stored = F;
        if (!Rules.FullPath) Stored = FilePart(F, false);
        else if (!Rules.BaseDir.empty() &&
                 F.compare(0, WithTrailingSeparator(Rules.BaseDir).size(), WithTrailingSeparator(Rules.BaseDir)) == 0)
          Stored = F.substr(WithTrailingSeparator(Rules.BaseDir).size());
        if (!Readable(F, F)) {
          Ok = false;
          continue;
        }
        Ok = AddFile(F, F, Stored, Sources) && Ok;
      }
      return Ok;
    }
    CannotRead(Operand, std::strerror(Error));
    return false;
  }
  if (S_ISDIR(St.st_mode)) {
    std::string Stored = Relative;
    while (Stored.size() > 1 && Stored.back() == '/') Stored.pop_back();
    std::vector<TFolderId> Way;
    return AddTree(Path, Stored, Rules, HaveArchive ? &ArchiveStat : nullptr, Sources, Way);
  }
  if (!S_ISREG(St.st_mode)) {
    CannotRead(Operand, "not a regular file");
    return false;
  }
  if (HaveArchive && St.st_dev == ArchiveStat.st_dev && St.st_ino == ArchiveStat.st_ino) {
    // What a shell makes of "*" holds the archive: passed over, not a failure.
    std::cerr << "zarnel: " << Shown(Operand) << " is the archive itself, not added\n";
    return true;
  }
  if (!Readable(Operand, Path)) return false;
  return AddFile(Operand, Path, Rules.FullPath ? Relative : FilePart(Relative, false), Sources);
}

}  // namespace zarnel::cli
