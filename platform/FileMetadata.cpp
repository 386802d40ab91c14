// File metadata for the extended writing (see FileMetadata.h).
#include "platform/FileMetadata.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>
#include <vector>

#include "platform/FileSystem.h"

namespace zarnel {

namespace {

// getpwuid_r and getgrgid_r want a buffer; the system's hint, or more when it is too small.
size_t NameBufferSize(int Which) {
  // sysconf gives -1 when the system sets no limit, so 1024 is only a starting size that the
  // callers' loops can outgrow.
  const long Hint = ::sysconf(Which);
  return Hint > 0 ? static_cast<size_t>(Hint) : 1024;
}

std::string LookUpUserName(uid_t Uid) {
  std::vector<char> Buffer(NameBufferSize(_SC_GETPW_R_SIZE_MAX));
  // ERANGE means the buffer was too small, so it doubles and asks again. Starting from 1024 bytes,
  // the eighth and last try has 131072.
  for (int Tries = 0; Tries < 8; ++Tries) {
    struct passwd Entry {};
    struct passwd* Found = nullptr;
    const int Error = ::getpwuid_r(Uid, &Entry, Buffer.data(), Buffer.size(), &Found);
    if (Error == ERANGE) {
      Buffer.resize(Buffer.size() * 2);
      continue;
    }
    // An unknown number is not an error: the call returns 0 and leaves Found null. That case and a
    // real failure both give an empty name. The text is copied because pw_name points into Buffer,
    // which dies on return.
    return Error == 0 && Found && Found->pw_name ? std::string(Found->pw_name) : std::string();
  }
  return {};
}

std::string LookUpGroupName(gid_t Gid) {
  std::vector<char> Buffer(NameBufferSize(_SC_GETGR_R_SIZE_MAX));
  for (int Tries = 0; Tries < 8; ++Tries) {
    struct group Entry {};
    struct group* Found = nullptr;
    const int Error = ::getgrgid_r(Gid, &Entry, Buffer.data(), Buffer.size(), &Found);
    if (Error == ERANGE) {
      Buffer.resize(Buffer.size() * 2);
      continue;
    }
    return Error == 0 && Found && Found->gr_name ? std::string(Found->gr_name) : std::string();
  }
  return {};
}

// A tree's files mostly share a few owners: each thread asks the user and
// group databases (which may be remote) once per number.
std::string UserNameOf(uid_t Uid) {
  thread_local std::unordered_map<uid_t, std::string> Known;
  auto It = Known.find(Uid);
  // An empty result is kept too, so a number without a name is not looked up again by this thread.
  if (It == Known.end()) It = Known.emplace(Uid, LookUpUserName(Uid)).first;
  return It->second;
}

std::string GroupNameOf(gid_t Gid) {
  thread_local std::unordered_map<gid_t, std::string> Known;
  auto It = Known.find(Gid);
  if (It == Known.end()) It = Known.emplace(Gid, LookUpGroupName(Gid)).first;
  return It->second;
}

std::string LinkContents(const std::string& Name, size_t SizeHint) {
  // readlink cuts a long target short without saying so, so a result counts as complete only when
  // it leaves room to spare. For an 11-byte target the buffer is 12, and N = 11 < 12 is accepted
  // at once.
  std::vector<char> Buffer(SizeHint > 0 ? SizeHint + 1 : 256);
  for (;;) {
    const ssize_t N = ::readlink(Name.c_str(), Buffer.data(), Buffer.size());
    if (N < 0) return {};
    if (static_cast<size_t>(N) < Buffer.size()) return std::string(Buffer.data(), static_cast<size_t>(N));
    Buffer.resize(Buffer.size() * 2);  // the link changed meanwhile, or the size was not told
  }
}

}  // namespace

bool FileMetadataOf(const std::string& Name, bool FollowLinks, TFileMetadata& Metadata) {
  // Clearing first means a failed stat leaves Kind at Missing, with nothing left over from an
  // earlier call.
  Metadata = TFileMetadata{};
  struct stat St {};
  if ((FollowLinks ? ::stat(Name.c_str(), &St) : ::lstat(Name.c_str(), &St)) != 0) return false;
  if (S_ISREG(St.st_mode)) Metadata.Kind = TFileKind::Regular;
  else if (S_ISDIR(St.st_mode)) Metadata.Kind = TFileKind::Folder;
  else if (S_ISLNK(St.st_mode)) Metadata.Kind = TFileKind::Link;
  else Metadata.Kind = TFileKind::Other;
  Metadata.Mode = St.st_mode;
  Metadata.Uid = St.st_uid;
  Metadata.Gid = St.st_gid;
  Metadata.UserName = UserNameOf(St.st_uid);
  Metadata.GroupName = GroupNameOf(St.st_gid);
  Metadata.ModifiedTime = St.st_mtim.tv_sec;
  Metadata.Identity = {static_cast<uint64_t>(St.st_dev), static_cast<uint64_t>(St.st_ino)};
  // stat never reports a link, so this runs only when FollowLinks is false.
  if (Metadata.Kind == TFileKind::Link) Metadata.LinkTarget = LinkContents(Name, static_cast<size_t>(St.st_size));
  return true;
}

bool DosToUnixTime(int32_t DosDateTime, int64_t& Time) {
  std::time_t T = 0;
  // Time keeps its old value when the fields are refused.
  if (!DosToDateTime(DosDateTime, T)) return false;
  Time = static_cast<int64_t>(T);
  return true;
}

}  // namespace zarnel
