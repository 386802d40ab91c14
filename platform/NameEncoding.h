// Character sets of stored names: LHA headers hold names as bytes in whatever
// code page the packing system used, and carry at most an OS id as a hint.
// These routines turn such bytes into UTF-8 (by a named character set, or by
// the rule below for an OS id) and UTF-8 back into a named character set, all
// through the C library's iconv.
//
// The rule by OS id (NameToUtf8):
//   - Bytes that are ASCII or well-formed UTF-8 stay as they are, for every id.
//   - MS-DOS "M", Windows "w" and "W", and no id (level 0): Shift-JIS (decoded
//     as CP932) when the bytes are Shift-JIS and not plausible CP437, else
//     CP437 when they are plausible CP437; otherwise, without an id (jLHA's
//     names), ISO-8859-1 when no byte lies in 0x80 to 0x9F; otherwise the rule
//     does not guess.
//   - Mac "m": the same with MacRoman in the place of CP437.
//   - Amiga "A": ISO-8859-1.
//   - Human68k "H": Shift-JIS (CP932).
//   - Unix "U" and every other id: EUC-JP when the bytes are EUC-JP (every
//     byte from 0x80 up part of an EUC-JP character), else Shift-JIS when the
//     bytes are Shift-JIS and hold a byte from 0x80 to 0x9F (a C1 control in
//     ISO-8859-1, the lead byte of most Shift-JIS characters), else ISO-8859-1
//     when no byte lies in 0x80 to 0x9F, else CP437 when the bytes are
//     plausible CP437 (zarnel a --names CP437 writes such names under "U");
//     otherwise the rule does not guess.
//     (LHa for UNIX archives from Japan hold EUC-JP or Shift-JIS names.)
//
// Plausible CP437: every byte from 0x80 up is one of the letters and signs of
// Western names, 0x80-0xA5 (accented letters, cent, pound, yen, peseta, f-hook,
// a i o u acute, n and N tilde) or 0xE1 (sharp s); box drawing, Greek and
// mathematical signs do not occur in real names. Plausible MacRoman: every such
// byte is an accented letter (0x80-0x9F), a ligature or Nordic letter (0xAE,
// 0xAF, 0xBE, 0xBF, 0xCB-0xCF, 0xD8, 0xD9, 0xE5-0xEF, 0xF1-0xF4), sharp s
// (0xA7) or a sign of names (bullet 0xA5, registered 0xA8, copyright 0xA9,
// trade mark 0xAA, guillemets and ellipsis 0xC7-0xC9, dashes and curly quotes
// 0xD0-0xD5).
// Shift-JIS (lead bytes 0x81-0x9F and 0xE0-0xFC, each followed by a trail byte
// 0x40-0x7E or 0x80-0xFC; single bytes 0xA1-0xDF are half-width katakana) is
// taken over a plausible CP437 or MacRoman reading only when two of its
// double-byte characters follow each other and one of them is kana (hiragana
// 0x829F-0x82F1, katakana 0x8340-0x8396): Japanese words are runs of such
// characters, while a Western name with one accented letter before an ASCII
// letter ("M\x81ller", "Stra\xE1" "e") also reads as one Shift-JIS character.
// A single-byte reading is not plausible either where a trail byte 0x5C would
// split the name before a '.' or another separator (表.txt, 0x95 0x5C '.',
// would be a folder holding ".txt"): the character set is decided on the
// whole name, folders included, and the name split into folders after it is
// decoded, so a 0x5C trail byte never separates folders.
// Where the rule does not guess, each byte that is not part of well-formed
// UTF-8 becomes U+FFFD; a named character set (NameEncoding, --names) says
// what such bytes are.
//
// Conversion faults: a byte sequence that the character set cannot convert
// becomes one U+FFFD per byte and the conversion goes on after it. U+FFFD
// rather than a \xNN escape, because a backslash is the folder separator of
// stored names. Two names that differ only in such bytes become one name.
//
// "SHIFT_JIS" and its aliases (SJIS, SHIFT-JIS, MS_KANJI, CSSHIFTJIS) are
// converted as CP932, the form DOS and Windows wrote: the C library's
// SHIFT_JIS turns the bytes 0x5C and 0x7E into YEN SIGN and OVERLINE, which
// would take the folder separators out of names.
//
// Threads: every thread keeps its own iconv descriptors (opened on first use,
// closed when the thread ends), so conversions on several threads never share
// a descriptor's state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Charsets.h"

namespace zarnel {

// IsValidUtf8, IsKnownCharset, ToUtf8 and FromUtf8 are in platform/Charsets.h.

// The character set the OS-id rule above reads these bytes in: "UTF-8" for
// ASCII and well-formed UTF-8, "CP437", "CP932", "MACINTOSH", "ISO-8859-1",
// "EUC-JP", or "" where the rule does not guess.
std::string NameCharset(std::string_view Bytes, char OsId);

// The bytes as UTF-8 by the OS-id rule above.
std::string NameToUtf8(std::string_view Bytes, char OsId);

// The iconv name of a Windows code page number (as extension 0x46 of UNLHA32
// and Explzh gives it: 932, 1252, 65001, ...), "" when iconv does not know it.
std::string CodePageCharset(uint32_t CodePage);

// The folder separator of UTF-16 folder names (extension 0x45).
constexpr uint32_t FolderSeparatorUnit = 0xFFFF;

// UTF-16LE (extensions 0x44 and 0x45) as UTF-8; the unit 0xFFFF becomes '\\'.
// Damage is never a character of its own: half a surrogate pair, or a last
// unit cut short (an odd length), becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view Bytes);

}  // namespace zarnel
