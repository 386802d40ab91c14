// File selection: the wildcard rule shared by every operation and the window's
// mask, the test of a name against a list, the folder search behind wildcard
// items, and the rule that turns a disk path into a stored name.
#include <fnmatch.h>

#include <string_view>

#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

// One part (base or extension) of a name against the same part of a pattern.
// Everything after the first '*' of a pattern part is ignored; a '*' in the
// first position of anything but "*" itself is an ordinary character.
bool MatchPart(std::string_view S, std::string_view P) {
  if (P == "*" || P == ".*" || (P.empty() && S.empty())) return true;
  size_t N = P.size();
  bool Prefix = false;
  size_t Star = P.find('*', 1);
  if (Star != std::string_view::npos) {
    N = P.find('*');  // the first '*', which may stand in front of Star
    Prefix = true;
  }
  if (S.size() < N || N == 0) return false;
  for (size_t I = 0; I < N; ++I) {
    if (P[I] != '?' && P[I] != S[I]) return false;
  }
  return Prefix || S.size() == N;
}

// The recursion mark "/S" behind a file pattern (in either case). A pattern of
// two characters is never a mark.
bool HasRecursionMark(std::string_view Pattern) {
  return Pattern.size() > 2 && Pattern[Pattern.size() - 2] == '/' && UpperAscii(Pattern.back()) == 'S';
}

// Entry names use '\' between folders, a user may type '/': both count alike
// when a name is compared with a list item.
std::string Normalized(std::string_view Name) {
  return ToStoredSeparators(Name);
}

// A shell-style glob against an entry name, both with '/' between folders (so
// that no '\\' is taken as fnmatch's escape). An item that names a folder
// selects the entries below it as well.
bool GlobMatches(const std::string& Item, const std::string& Name) {
  const std::string N = ToDiskSeparators(Name);
  std::string P = ToDiskSeparators(Item);
  if (P.empty()) return false;
  if (fnmatch(P.c_str(), N.c_str(), FNM_CASEFOLD) == 0) return true;
  while (P.size() > 1 && P.back() == '/') P.pop_back();
  return fnmatch((P + "/*").c_str(), N.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

bool TZarnel::TImpl::NameMatches(const std::string& Name, const std::string& Pattern) const {
  const std::string N = LowerCase(Name);
  const std::string P = LowerCase(Pattern);
  std::string NameExt = ExtensionOf(N);
  std::string PatternExt = ExtensionOf(P);
  // assign(1, c) rather than = "c": GCC 12 warns falsely (-Wrestrict) on the latter.
  if (PatternExt.empty()) PatternExt.assign(1, '*');
  if (NameExt.empty()) NameExt.assign(1, '.');
  return MatchPart(BaseOf(N), BaseOf(P)) && MatchPart(NameExt, PatternExt);
}

bool TZarnel::TImpl::EntryMatches(const std::vector<std::string>& List, const std::string& Name, char OsId) const {
  TLHAHeader::TExtended Ext;
  Ext.OsId = OsId;
  return EntryMatches(List, Name, Ext);
}

bool TZarnel::TImpl::EntryMatches(const std::vector<std::string>& List, const std::string& Name,
                                  const TLHAHeader::TExtended& Ext) const {
  if (ListMatches(List, Name)) return true;
  if (!FExtendedFormats) return false;
  const std::string Shown = DiskName(Name, Ext);
  return Shown != Name && ListMatches(List, Shown);
}

bool TZarnel::TImpl::ListMatches(const std::vector<std::string>& List, const std::string& Name) const {
  if (FShellPatterns) {
    for (const std::string& Item : List) {
      if (GlobMatches(Item, Name)) return true;
    }
    return false;
  }
  const std::string N = Normalized(Name);
  const std::string Folder = FolderPart(N);
  for (const std::string& Item : List) {
    const std::string I = Normalized(Item);
    if (SameText(Folder, FolderPart(I)) && NameMatches(N, I)) return true;
  }
  return false;
}

void TZarnel::TImpl::FindFiles(std::vector<std::string>& List, const std::string& Folder,
                               const std::string& Pattern) const {
  List.clear();
  std::string Dir = Folder;
  if (!Dir.empty() && !IsPathSeparator(Dir.back())) Dir += '/';
  const bool Recursive = HasRecursionMark(Pattern);
  const std::string Match = Recursive ? Pattern.substr(0, Pattern.size() - 2) : Pattern;

  constexpr int NotListed = faDirectory | faHidden | faSysFile | faVolumeID;
  for (const TSearchRec& Entry : ListFolder(Dir)) {
    // Removes "." and "..", and every file and folder whose name starts with a dot.
    if (Entry.Name.empty() || Entry.Name[0] == '.') continue;
    // A linked folder is not searched: a link back up the tree would never end.
    if (Recursive && (Entry.Attr & faDirectory) && !Entry.Link) {
      std::vector<std::string> Below;
      FindFiles(Below, Dir + Entry.Name, Pattern);
      List.insert(List.end(), Below.begin(), Below.end());
    }
    if ((Entry.Attr & NotListed) == 0 && NameMatches(Entry.Name, Match)) List.push_back(Dir + Entry.Name);
  }
}

void TZarnel::TImpl::ExpandWildcard(std::vector<std::string>& List, const std::string& Item) const {
  if (Item.empty()) return;
  // On this host "/S" looks like a path component, so it comes off before the
  // item is split into folder and pattern, and goes back onto the pattern.
  const bool Recursive = HasRecursionMark(Item);
  const std::string Path = Recursive ? Item.substr(0, Item.size() - 2) : Item;
  std::string Pattern = FilePart(Path, false);
  if (Recursive) Pattern += Item.substr(Item.size() - 2);
  FindFiles(List, FolderPart(Path, false), Pattern);
}

std::string TZarnel::TImpl::StoredName(const std::string& Name) const {
  std::string S = ToStoredSeparators(Name);
  if (S.size() > 2 && S[1] == ':') S.erase(0, 2);
  // The extended writing keeps the case at level 0 too (its entries carry OS
  // id "U", as LHa for UNIX writes them).
  if (FForceUpperCase || (FArchiveType == caLHARC && !FExtendedFormats)) S = UpperCase(S);
  return S;
}

std::string TZarnel::TImpl::StoredNameOfSource(const std::string& Src) const {
  std::string S = Src;
  if (FStorePath && !FTargetPath.empty() && S.size() >= FTargetPath.size() &&
      SameText(Normalized(std::string_view(S).substr(0, FTargetPath.size())), Normalized(FTargetPath))) {
    S.erase(0, FTargetPath.size());
  }
  if (!FStorePath) S = FilePart(S, false);
  return StoredName(S);
}

}  // namespace zarnel
