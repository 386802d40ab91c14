// The rules over entry names and disk paths, all over one splitting routine.
#include "archive/PathRules.h"

#include <algorithm>

#include "platform/Paths.h"

namespace zarnel {

namespace {

bool IsSeparator(char C, TSeparators Separators) {
  return Separators == TSeparators::Both ? IsPathSeparator(C) : C == '/';
}

bool IsDriveLetter(char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z');
}

}  // namespace

std::vector<std::string_view> PathParts(std::string_view Path, TSeparators Separators) {
  std::vector<std::string_view> Parts;
  size_t Start = 0;
  for (size_t I = 0; I < Path.size(); ++I) {
    if (!IsSeparator(Path[I], Separators)) continue;
    // A separator at index 0 pushes an empty view, so "/a" yields "" and then "a".
    Parts.push_back(Path.substr(Start, I - Start));
    Start = I + 1;
  }
  // The rest is pushed even when nothing follows the last separator, so the result is never empty.
  // Start may then equal Path.size(), which substr accepts.
  Parts.push_back(Path.substr(Start));
  return Parts;
}

std::vector<std::string> FolderSteps(std::string_view Path) {
  std::vector<std::string> Steps;
  // Each part is copied into a string, so the steps outlive Path. A ".." is kept as a step:
  // "./a//../b" gives "a", "..", "b".
  for (const std::string_view Part : PathParts(Path, TSeparators::DiskOnly))
    if (!Part.empty() && Part != ".") Steps.emplace_back(Part);
  return Steps;
}

bool LeavesFolder(std::string_view Name) {
  if (Name.find('\0') != std::string_view::npos) return true;
  const std::vector<std::string_view> Parts = PathParts(Name, TSeparators::Both);
  // Whole components are compared, so "a..b" passes while "a\..\b" does not.
  return std::find(Parts.begin(), Parts.end(), "..") != Parts.end();
}

bool NamesNoFolder(std::string_view Name) {
  const std::vector<std::string_view> Parts = PathParts(Name, TSeparators::Both);
  return std::all_of(Parts.begin(), Parts.end(), [](std::string_view P) { return P.empty() || P == "."; });
}

std::string_view WithoutRoot(std::string_view Name) {
  size_t Skip = 0;
  // The drive goes even without a separator behind it: "C:a" leaves "a", and "C:" alone leaves an
  // empty view.
  if (Name.size() >= 2 && IsDriveLetter(Name[0]) && Name[1] == ':') Skip = 2;
  while (Skip < Name.size() && IsPathSeparator(Name[Skip])) ++Skip;
  return Name.substr(Skip);
}

std::string WithoutClosingSeparators(std::string Name) {
  while (!Name.empty() && IsPathSeparator(Name.back())) Name.pop_back();
  return Name;
}

bool HasPartLongerThan(std::string_view Path, size_t Limit) {
  const std::vector<std::string_view> Parts = PathParts(Path, TSeparators::DiskOnly);
  // A component of exactly Limit bytes is still accepted, and a backslash counts as one of its
  // bytes.
  return std::any_of(Parts.begin(), Parts.end(), [Limit](std::string_view P) { return P.size() > Limit; });
}

std::string NormalPath(std::string_view Path) {
  std::string Normal = !Path.empty() && Path.front() == '/' ? "/" : "";
  for (const std::string& Step : FolderSteps(Path)) {
    // The root already ends in '/', so the first step adds none: "/./a//b" grows from "/" to "/a"
    // to "/a/b". Both "" and "." give an empty text.
    if (!Normal.empty() && Normal.back() != '/') Normal += '/';
    Normal += Step;
  }
  return Normal;
}

}  // namespace zarnel
