// The rule for symbolic-link entries: a link is made only when its target,
// resolved as the kernel resolves it (every link met on the way expanded,
// whether this archive made it or it was found on disk, at most MaxLinkSteps
// of them), stays inside the target folder at every step, and when no link
// made earlier would lead outside once the new one stands.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zarnel {

// The kernel's own bound on the links one path resolution may expand (Linux's
// MAXSYMLINKS); a path that needs more fails with ELOOP.
constexpr int MaxLinkSteps = 40;

class TLinkJudge {
public:
  // With UseDisk, links standing on disk below the target folder count as well
  // as those this judge admitted (expanding, and testing with temporary files);
  // without, only the archive's own links do (testing without files).
  explicit TLinkJudge(bool UseDisk) : FUseDisk(UseDisk) {}

  // May the link Below/File (Below relative to Base, the target folder; '/'
  // between folders) pointing to Target be made? When it may, it is taken
  // into the judge's picture of the target folder.
  bool Admit(const std::string& Base, std::string_view Below, const std::string& File, const std::string& Target);
  // Something other than a link now stands at the disk path Path (a file
  // replaced it).
  void Forget(const std::string& Path);
  // True when the disk path Path passes through a folder that is one of the
  // admitted links (its last component aside).
  bool PassesThroughLink(const std::string& Path) const;
  // True when an admitted link stands at Path.
  bool IsLink(const std::string& Path) const;

private:
  struct TLink {
    std::string Base;
    std::vector<std::string> Folder;  // the link's folder, below Base
    std::string Target;
  };
  // Resolves Target from Folder below Base; false when a step leaves Base, the
  // target is absolute or empty, or more than MaxLinkSteps links are met. The
  // paths looked at on the way go to Visited.
  bool StaysInside(const TLink& Link, std::vector<std::string>& Visited) const;
  // The target of the link at Key (Parts below the target folder), if one
  // stands there: one this judge admitted, else one on disk.
  // BaseFolder is the target folder open, or -1 when the disk does not count.
  bool LinkAt(const std::string& Key, int BaseFolder, const std::vector<std::string>& Parts, std::string& Target) const;

  bool FUseDisk;
  // Admitted links by their normalised paths.
  std::map<std::string, TLink> FLinks;
  // For each path looked at while resolving an admitted link, the links whose
  // resolution went through it: a new link there may change where they lead.
  std::map<std::string, std::set<std::string>> FWalkedBy;
};

}  // namespace zarnel
