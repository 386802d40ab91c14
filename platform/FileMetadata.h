// What a Unix file system tells about a file besides its data: its kind, mode,
// owner and group (numbers and names), modification time and, for a symbolic
// link, its target. The extended writing stores these in LHA headers.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/Streams.h"

namespace zarnel {

enum class TFileKind : uint8_t { Missing, Regular, Folder, Link, Other };

struct TFileMetadata {
  TFileKind Kind = TFileKind::Missing;
  uint32_t Mode = 0;  // st_mode: type and permission bits
  uint32_t Uid = 0;
  uint32_t Gid = 0;
  std::string UserName;  // empty when the system knows no name for Uid
  std::string GroupName;
  int64_t ModifiedTime = 0;  // seconds since 1970 UTC
  std::string LinkTarget;    // Kind Link: the link's contents, as stored on disk
  TFileIdentity Identity;    // the file (or link) described
};

// Fills Metadata for Name. FollowLinks: a symbolic link is described by what
// it leads to (Missing when that does not exist); otherwise by itself (Kind
// Link). False, with Kind Missing, when Name does not exist.
bool FileMetadataOf(const std::string& Name, bool FollowLinks, TFileMetadata& Metadata);

// A DOS date-time (local time) as seconds since 1970 UTC; false when its
// fields are out of range.
bool DosToUnixTime(int32_t DosDateTime, int64_t& Time);

}  // namespace zarnel
