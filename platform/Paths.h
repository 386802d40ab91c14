// Name rules shared by the whole component: folder and file parts, base and
// extension, separators, ASCII-only case handling (names are bytes, so UTF-8
// names stay intact), and names made safe to show. Installed with the
// component: FileNames holds stored names, which these rules take apart.
#pragma once

#include <string>
#include <string_view>

#include "platform/ZarnelExport.h"

namespace zarnel {

inline bool IsPathSeparator(char C) {
  return C == '/' || C == '\\';
}

// Everything up to and including the last '/' or '\' (and ':' when WithColon).
ZARNEL_API std::string FolderPart(std::string_view Name, bool WithColon = true);
// Everything after the folder part.
ZARNEL_API std::string FilePart(std::string_view Name, bool WithColon = true);
// From the last '.' after the folder part to the end, dot included; may be empty.
ZARNEL_API std::string ExtensionOf(std::string_view Name);
// Name without its extension (folder part included).
ZARNEL_API std::string BaseOf(std::string_view Name);
// Name with its extension replaced by NewExtension (which carries its dot).
ZARNEL_API std::string ChangeExtension(std::string_view Name, std::string_view NewExtension);

// The value with '/' appended when it is not empty and does not already end in
// '/' or '\'.
ZARNEL_API std::string WithTrailingSeparator(std::string_view Path);

ZARNEL_API char UpperAscii(char C);
ZARNEL_API char LowerAscii(char C);
ZARNEL_API std::string UpperCase(std::string_view S);
ZARNEL_API std::string LowerCase(std::string_view S);
// Equality ignoring the case of the letters A to Z only.
ZARNEL_API bool SameText(std::string_view A, std::string_view B);

// Stored names use '\' between folders; disk paths use '/'.
ZARNEL_API std::string ToStoredSeparators(std::string_view Name);
ZARNEL_API std::string ToDiskSeparators(std::string_view Name);

// Text safe to show a person: the C0 controls, DEL, the C1 controls (U+0080 to
// U+009F) and every byte that is not part of well-formed UTF-8 (a raw 0x9B, an
// overlong form, a sequence cut short) shown as \xNN per byte; printable
// UTF-8 (Japanese names, say) and a backslash left as they are.
ZARNEL_API std::string EscapeControlCharacters(std::string_view Name);
// True when Sequence is the UTF-8 form of one of the bidirectional controls
// (U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which are escaped as
// the other controls are.
ZARNEL_API bool IsBidiControl(std::string_view Sequence);

}  // namespace zarnel
