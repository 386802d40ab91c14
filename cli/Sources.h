// What `zarnel a` adds: the operands turned into (disk path, stored name)
// pairs. A folder brings its whole tree with paths, hidden files included (and,
// with Entries, itself and every folder below it, empty ones too, each in front
// of its contents, and symbolic links as links); a missing or unreadable
// operand is reported and left out; stored names never begin with '/' and
// never hold "..".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zarnel::cli {

struct TSource {
  std::string Path;     // where the file is read
  std::string Stored;   // the name it gets in the archive, '/' between folders
  std::string CutFrom;  // the name before a leading '/' or ".." was cut from it, else empty
};

struct TSourceRules {
  std::string BaseDir;   // -C: operands are taken relative to it and stored without it
  bool FullPath = true;  // a file operand keeps its folder part
  std::string Archive;   // never added to itself
  // Folders and symbolic links become entries of their own (the extended
  // writing); without it only files are added, and links to files as files.
  bool Entries = false;
  // With Entries: links are followed, linked folders walked (each folder once
  // on a path, so that a link back up ends), as tar's -h does.
  bool FollowLinks = false;
  // Shell patterns (fnmatch) of names to leave out: a file or folder whose own
  // name matches one is not added, a folder with its whole tree (LHa's x=).
  std::vector<std::string> Exclude;
  // Expands an operand with '*' or '?' that names no file (the component's rule).
  std::function<std::vector<std::string>(const std::string& Path)> ExpandWildcard;
  // No word of the stored names that had to be cut (-q).
  bool Quiet = false;
};

// Appends the files Operand names to Sources. Reports every operand or file that
// cannot be read ("zarnel: cannot read NAME: reason") and, unless Quiet, every
// stored name that had to be cut, on standard error; returns false when
// something was left out.
bool CollectSources(const std::string& Operand, const TSourceRules& Rules, std::vector<TSource>& Sources);

// The stored form of a path: no leading '/', no "." components, and nothing up
// to and including the last ".." component. Empty when nothing is left.
std::string SafeStoredName(const std::string& Name);

}  // namespace zarnel::cli
