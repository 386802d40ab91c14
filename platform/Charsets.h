// Character sets of names, through the C library's iconv: what NameEncoding
// may name, and names between such a character set and UTF-8. "SHIFT_JIS"
// and its aliases are converted as CP932, the form DOS and Windows wrote, so
// that the bytes 0x5C and 0x7E stay '\' and '~'. Installed with the component.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ZarnelExport.h"

namespace zarnel {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short); ASCII is.
ZARNEL_API bool IsValidUtf8(std::string_view Bytes);

// Whether iconv knows the character set (both ways with UTF-8). When it does
// not, Reason (if given) receives what iconv_open said ("Invalid argument").
ZARNEL_API bool IsKnownCharset(const std::string& Charset, std::string* Reason = nullptr);

// The bytes read in Charset, as UTF-8; bytes iconv cannot convert become
// U+FFFD, one per byte (with "UTF-8", the bytes as well-formed UTF-8). Raises
// EConvertError for a character set iconv does not know.
ZARNEL_API std::string ToUtf8(std::string_view Bytes, const std::string& Charset);

// UTF-8 text in Charset; no value when Text is not well-formed UTF-8 or holds
// a character that Charset cannot represent. Raises EConvertError for a
// character set iconv does not know.
ZARNEL_API std::optional<std::string> FromUtf8(std::string_view Text, const std::string& Charset);

}  // namespace zarnel
