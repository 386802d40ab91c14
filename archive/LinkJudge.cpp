// Resolving a link entry's target step by step, as the kernel would, over the
// links already in the target folder.
#include "archive/LinkJudge.h"

#include <deque>

#include "archive/PathRules.h"
#include "platform/SafeOpen.h"

namespace zarnel {

namespace {

std::string Joined(const std::vector<std::string>& Parts, size_t Count) {
  std::string Path;
  for (size_t I = 0; I < Count; ++I) {
    if (I > 0) Path += '/';
    Path += Parts[I];
  }
  return Path;
}

std::string KeyOf(const std::string& Base, const std::vector<std::string>& Parts, size_t Count) {
  return NormalPath(Base + "/" + Joined(Parts, Count));
}

}  // namespace

bool TLinkJudge::LinkAt(const std::string& Key, int BaseFolder, const std::vector<std::string>& Parts,
                        std::string& Target) const {
  if (const auto It = FLinks.find(Key); It != FLinks.end()) {
    Target = It->second.Target;
    return true;
  }
  // Every folder in Parts has been found to be no link, so the path names the
  // place the resolution stands at.
  return BaseFolder >= 0 && LinkTargetAt(BaseFolder, Joined(Parts, Parts.size()), Target);
}

bool TLinkJudge::StaysInside(const TLink& Link, std::vector<std::string>& Visited) const {
  if (Link.Target.empty() || Link.Target.front() == '/') return false;
  TFileHandle Base;
  if (FUseDisk) {
    int Error = 0;
    OpenFolderBelow(Link.Base, {}, TLinkRule::Follow, false, Base, Error);
  }
  std::vector<std::string> Place = Link.Folder;
  const std::vector<std::string> First = FolderSteps(Link.Target);
  std::deque<std::string> Pending(First.begin(), First.end());
  // The link itself counts, as it does when the kernel opens it.
  int Links = 1;
  while (!Pending.empty()) {
    const std::string Part = std::move(Pending.front());
    Pending.pop_front();
    if (Part == "..") {
      // Every component of Place is a folder (or nothing yet), never a link,
      // so ".." climbs to the folder that holds it.
      if (Place.empty()) return false;
      Place.pop_back();
      continue;
    }
    Place.push_back(Part);
    const std::string Key = KeyOf(Link.Base, Place, Place.size());
    Visited.push_back(Key);
    std::string Next;
    if (!LinkAt(Key, Base ? Base.Get() : -1, Place, Next)) continue;
    if (++Links > MaxLinkSteps || Next.empty() || Next.front() == '/') return false;
    // The link's own target goes in front of what is left, read from the
    // link's folder.
    Place.pop_back();
    const std::vector<std::string> Expanded = FolderSteps(Next);
    Pending.insert(Pending.begin(), Expanded.begin(), Expanded.end());
  }
  return true;
}

bool TLinkJudge::Admit(const std::string& Base, std::string_view Below, const std::string& File,
                       const std::string& Target) {
  TLink Link{Base, FolderSteps(Below), Target};
  std::vector<std::string> Whole = Link.Folder;
  Whole.push_back(File);
  const std::string Key = KeyOf(Base, Whole, Whole.size());

  // The new link stands in the picture while it is judged (a link of that
  // name on disk goes when it is made), and so do the earlier links whose
  // resolution passed its place.
  const auto Old = FLinks.find(Key);
  const bool HadOld = Old != FLinks.end();
  const TLink Previous = HadOld ? Old->second : TLink{};
  FLinks[Key] = Link;
  std::map<std::string, std::vector<std::string>> Walks;
  bool Inside = StaysInside(Link, Walks[Key]);
  if (Inside) {
    if (const auto Affected = FWalkedBy.find(Key); Affected != FWalkedBy.end()) {
      for (const std::string& Other : Affected->second) {
        if (Other == Key) continue;
        const auto It = FLinks.find(Other);
        if (It == FLinks.end()) continue;
        if (!StaysInside(It->second, Walks[Other])) {
          Inside = false;
          break;
        }
      }
    }
  }
  if (!Inside) {
    if (HadOld) FLinks[Key] = Previous;
    else FLinks.erase(Key);
    return false;
  }
  for (const auto& [Owner, Visited] : Walks)
    for (const std::string& Path : Visited) FWalkedBy[Path].insert(Owner);
  return true;
}

void TLinkJudge::Forget(const std::string& Path) {
  FLinks.erase(NormalPath(Path));
}

bool TLinkJudge::PassesThroughLink(const std::string& Path) const {
  if (FLinks.empty()) return false;
  const std::string Key = NormalPath(Path);
  for (size_t Slash = Key.find('/', 1); Slash != std::string::npos; Slash = Key.find('/', Slash + 1))
    if (FLinks.count(Key.substr(0, Slash))) return true;
  return false;
}

bool TLinkJudge::IsLink(const std::string& Path) const {
  return FLinks.count(NormalPath(Path)) != 0;
}

}  // namespace zarnel
