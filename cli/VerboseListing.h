// What `zarnel v` adds to the listing of `l` for each entry, as LHa's verbose
// listing does: a second line with the Unix permissions, the owner and group
// (numbers and names), the modification time to the second and the comment,
// as far as the header carries them.
#pragma once

#include <string>

#include "archive/LhaHeader.h"

namespace zarnel::cli {

// "    -rwxr-xr-x 1000/100 ann/users 2027-01-03 11:25:54 (comment)"; "    -"
// for a header that carries none of them.
std::string VerboseDetails(const TLHAHeader::TExtended& X);

// The permission bits and file type as ls shows them ("drwxr-xr-x").
std::string ModeText(uint16_t Mode);

}  // namespace zarnel::cli
