// The second line of `zarnel v` (see VerboseListing.h).
#include "cli/VerboseListing.h"

#include <sys/stat.h>

#include <ctime>

#include "platform/Paths.h"

namespace zarnel::cli {

// The type letter comes from the S_IFMT field. A type other than directory or symbolic link keeps
// the dash, as a regular file does.
std::string ModeText(uint16_t Mode) {
  std::string S = "----------";
  switch (Mode & S_IFMT) {
    case S_IFDIR: S[0] = 'd'; break;
    case S_IFLNK: S[0] = 'l'; break;
    default: break;
  }
  static const char Letters[] = "rwxrwxrwx";
  // The mask starts at 0400, the owner's read bit, and moves right one bit per letter, so 0640
  // gives "-rw-r-----".
  for (int I = 0; I < 9; ++I)
    if (Mode & (0400 >> I)) S[static_cast<size_t>(1 + I)] = Letters[I];
  // These share the execute positions, so they must follow the loop, which would overwrite them. A
  // capital shows that execute itself is off: 04755 gives "-rwsr-xr-x", 04644 gives "-rwSr--r--".
  if (Mode & S_ISUID) S[3] = (Mode & S_IXUSR) ? 's' : 'S';
  if (Mode & S_ISGID) S[6] = (Mode & S_IXGRP) ? 's' : 'S';
  if (Mode & S_ISVTX) S[9] = (Mode & S_IXOTH) ? 't' : 'T';
  return S;
}

std::string VerboseDetails(const TLHAHeader::TExtended& X) {
  std::string Line;
  auto Add = [&](const std::string& Part) { Line += (Line.empty() ? "" : " ") + Part; };
  if (X.UnixMode) Add(ModeText(*X.UnixMode));
  // One number is enough for the pair; the absent one shows as a dash, as in "1000/-".
  if (X.Uid || X.Gid)
    Add((X.Uid ? std::to_string(*X.Uid) : std::string("-")) + "/" +
        (X.Gid ? std::to_string(*X.Gid) : std::string("-")));
  if (!X.UserName.empty() || !X.GroupName.empty())
    Add(EscapeControlCharacters(X.UserName.empty() ? "-" : X.UserName) + "/" +
        EscapeControlCharacters(X.GroupName.empty() ? "-" : X.GroupName));
  if (X.UnixTime) {
    const std::time_t T = static_cast<std::time_t>(*X.UnixTime);
    std::tm Local{};
    char Buf[32];
    // If the time cannot be converted or does not fit Buf, the date is left out and the other
    // parts still appear.
    if (localtime_r(&T, &Local) && std::strftime(Buf, sizeof Buf, "%Y-%m-%d %H:%M:%S", &Local)) Add(Buf);
  }
  if (!X.Comment.empty()) Add("(" + EscapeControlCharacters(X.Comment) + ")");
  return "    " + (Line.empty() ? std::string("-") : Line);
}

}  // namespace zarnel::cli
