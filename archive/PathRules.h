// The rules over the names of entries and the paths they lead to: splitting at
// separators, the ".." and NUL refusal, the names that name no folder, the
// leading drive and separators an entry name loses, and one text per place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zarnel {

// Which characters separate the components of a path.
enum class TSeparators : unsigned char {
  Both,      // '\' and '/': entry names, as stored or as shown
  DiskOnly,  // '/': disk paths
};

// Every component of Path between separators, empty ones included ("a//b/"
// gives "a", "", "b", ""); an empty Path gives one empty component. The views
// point into Path.
std::vector<std::string_view> PathParts(std::string_view Path, TSeparators Separators);

// The components of a disk path without the empty and "." ones.
std::vector<std::string> FolderSteps(std::string_view Path);

// True when a name holds a ".." component, or a NUL byte (the file system
// would cut the name there, behind the check).
bool LeavesFolder(std::string_view Name);

// True when a folder entry's name names no folder below the target folder:
// nothing but separators and "." (LHa for UNIX writes level-0 folder entries
// with empty names).
bool NamesNoFolder(std::string_view Name);

// A name without a leading drive ("C:") and the separators after it: what an
// absolute entry name keeps below the target folder.
std::string_view WithoutRoot(std::string_view Name);

// A name without the separators that close it ("sub\" names the folder sub).
std::string WithoutClosingSeparators(std::string Name);

// True when a disk path has a component longer than Limit bytes.
bool HasPartLongerThan(std::string_view Path, size_t Limit);

// One text for one place: a disk path with empty and "." components left out
// (a leading '/' kept).
std::string NormalPath(std::string_view Path);

}  // namespace zarnel
