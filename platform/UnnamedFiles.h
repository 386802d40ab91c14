// Files that have no name while they are written (Linux's O_TMPFILE): nobody
// can open, rename or replace them meanwhile, and a process killed before it
// is done leaves nothing behind. A finished one gets its name in two steps,
// each atomic: a link under a new unique name beside its target, then a
// rename of that over the target.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Streams.h"

namespace zarnel {

// A new file without a name in Folder ("" is the current folder), open for
// reading and writing, mode 0600 whatever the umask; its stream reports
// ShownName. nullptr when the file system there makes no such files (the
// caller then names one with O_EXCL); EFCreateError with ShownName and the
// system's reason for every other failure.
std::unique_ptr<TFileStream> CreateUnnamedFile(const std::string& Folder, const std::string& ShownName);

// True when Folder is safe for named temporary files of this process: nobody
// but this process's user (and root) owns it, and nobody else can write it,
// or it is sticky (others then cannot rename or remove this user's files).
bool FolderIsPrivateOrSticky(const std::string& Folder);

// The name of attempt Attempt (0, 1, ...) for the moment between link and
// rename: a file name without folder, put beside the target.
using TNameCandidate = std::function<std::string(int Attempt)>;

// Gives the finished unnamed file File the name Target, replacing what is
// there in one step (Target is not followed if it is a link: the caller
// passes the file a link leads to). Where File lies on another file system
// than Target's folder, its bytes are first copied into a new unnamed file
// there (flushed to disk). Then that file is linked under the first free name
// of Candidate in Target's folder (registered for removal on a termination
// signal meanwhile) and renamed over Target, and the folder is flushed.
// Returns the descriptor of the file that now has Target's name (File's own,
// or the copy's), -1 with Error set when it failed; nothing of this call is
// left beside Target then, and Target is as it was.
int PublishUnnamedFile(TFileStream& File, const std::string& Target, const TNameCandidate& Candidate, int& Error);

// Tests take the way of a file system without unnamed files with false.
void SetUnnamedFilesAllowed(bool Allowed);

}  // namespace zarnel
