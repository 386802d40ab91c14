// The LHA entry header as the reader fills it and the writer writes it, the
// method-id table, and the routines of the header format that need no component
// state (levels 0 and 1, their extensions, the checksum, the end marker, and the
// Tovrin entry reader).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/ZarnelTypes.h"
#include "platform/Streams.h"

namespace zarnel {

struct TLHAHeader {
  uint8_t HeaderSize = 0;
  uint8_t HeaderChecksum = 0;
  std::array<char, 5> MethodId{{'-', 'l', 'h', '0', '-'}};
  int64_t PackedSize = 0;  // data bytes only, never extension headers
  int64_t OriginalSize = 0;
  uint16_t FileTime = 0;  // DOS time
  uint16_t FileDate = 0;  // DOS date
  uint8_t Attribute = 0;
  uint8_t Level = 0;  // the whole level byte, flags included
  uint8_t NameLength = 0;
  // What the extended reading finds besides the fields above (left as they are
  // when it is off, and for headers that do not carry them).
  struct TExtended {
    char OsId = '\0';                  // the OS id byte of levels 1-3 or the Unix area; 0 for none
    std::optional<uint16_t> UnixMode;  // st_mode bits as stored (type and permission bits)
    std::optional<uint32_t> Uid;
    std::optional<uint32_t> Gid;
    std::string UserName;             // extension 0x53
    std::string GroupName;            // extension 0x52
    std::optional<int64_t> UnixTime;  // modification time, seconds since 1970 UTC (0x54, level 2/3, Unix area, 0x41)
    std::string Comment;              // extension 0x3F or 0x71, or what follows a NUL byte in the name
    std::string LinkTarget;           // a symbolic link's target ("name|target"), else empty
    bool IsLink = false;
    bool IsFolder = false;  // -lhd- entries
    // The names of UNLHA32 and Explzh in UTF-16 (extension 0x44 the file name,
    // 0x45 the folders), as UTF-8 with '\\' between folders; the stored name
    // keeps the 8-bit names. FolderLength: how many bytes of the stored name
    // are its folder part (from extension 0x02), so that one of the two may
    // stand in for its part alone.
    std::optional<std::string> UnicodeFile;
    std::optional<std::string> UnicodeFolder;
    size_t FolderLength = 0;
    std::optional<uint32_t> CodePage;  // extension 0x46: the code page of the 8-bit names
    bool NoCrc = false;                // a level-0 header without room for its CRC: the data is not checked
    int64_t HeaderPosition = 0;        // where the header starts in the stream
    int64_t HeaderLength = 0;          // its bytes, extension headers included
  } Ext;
};

// The header format's fixed sizes and the level byte.
constexpr int BasicHeaderSize = 22;      // level 0/1 header up to the name length
constexpr int64_t Level2FixedSize = 26;  // up to and including the first extension-size field
constexpr uint8_t LevelBits = 0x3F;      // the level byte without its flags

// The Unix area that LHa for UNIX puts behind the CRC of a level-0 header: OS
// id 'U', a version byte, the modification time, the mode, the uid and the gid.
constexpr int64_t Level0UnixAreaSize = 12;

// Extension header types.
constexpr uint8_t ExtHeaderCrc = 0x00;
constexpr uint8_t ExtFileName = 0x01;
constexpr uint8_t ExtFolder = 0x02;
constexpr uint8_t ExtSizeHigh = 0x3F;  // the size high parts: always strict, else with LevelLargeFlag
constexpr uint8_t ExtComment = 0x3F;   // otherwise a comment
constexpr uint8_t ExtAttribute = 0x40;
constexpr uint8_t ExtWindowsTimes = 0x41;
constexpr uint8_t ExtSizes64 = 0x42;
constexpr uint8_t ExtUnicodeFileName = 0x44;
constexpr uint8_t ExtUnicodeFolder = 0x45;
constexpr uint8_t ExtCodePage = 0x46;
constexpr uint8_t ExtUnixMode = 0x50;
constexpr uint8_t ExtUnixOwner = 0x51;
constexpr uint8_t ExtGroupName = 0x52;
constexpr uint8_t ExtUserName = 0x53;
constexpr uint8_t ExtUnixTime = 0x54;
constexpr uint8_t ExtAmigaComment = 0x71;  // the comment (file note) of LhA for AmigaOS and MorphOS at level 2

// Level byte flags.
constexpr uint8_t LevelLargeFlag = 0x40;      // original size of 2^31 bytes or more
constexpr uint8_t LevelScrambledFlag = 0x80;  // data scrambled with a password
constexpr int64_t LargeEntrySize = int64_t{1} << 31;

// Longest names a header can describe.
constexpr size_t MaxLevel0NameLength = 233;
constexpr size_t MaxLevel1FileNameLength = 230;
constexpr size_t MaxLevel1FolderLength = 65532;

namespace msg {
// Followed by the name.
inline constexpr const char* NameTooLongForHeader = "Name too long for the archive header: ";
// Followed by the name: a size the header's fields cannot hold.
inline constexpr const char* SizeTooLargeForHeader = "Size too large for the archive header: ";
// A header (other than the end marker) that the end of the file cuts short.
inline constexpr const char* UnexpectedEndOfHeader = "Unexpected end of header in archive";
// Followed by the length in bytes: a header (extension headers included) longer
// than MaxExtendedHeaderLength.
inline constexpr const char* HeaderTooLarge = "Header too large in archive: ";
// Followed by the size: a 64-bit size (extension 0x42) past the largest int64_t.
inline constexpr const char* EntrySizeTooLarge = "Entry size too large in archive header: ";
}  // namespace msg

// "-lh0-", "-lh1-", "-lh5-", "-rle-", "-lz4-", "-lz5-", "-lzs-", "-lh4-",
// "-lh6-", "-lh7-", "-lhd-", "-lh2-", "-lh3-", "-lhx-", "-pm0-", "-pm1-",
// "-pm2-", indexed by TZarnelMethod. The first
// BasicMethodCount are read always and the only ones written with the extended
// formats off; the others are read only with the extended formats on, which
// also write -lh6- and -lh7-.
constexpr size_t BasicMethodCount = 4;
ZARNEL_API extern const std::array<std::array<char, 5>, 17> MethodIds;

// The longest header the reader takes, extension headers included (a level-3
// header or a chain of level-1 extensions may claim far more): so a header
// costs at most this much memory, and longer ones are refused with
// EZarnelInvalidHeader (HeaderTooLarge). No tool writes headers near it.
constexpr int64_t MaxExtendedHeaderLength = int64_t{1} << 20;

ZARNEL_API std::string MethodIdText(const std::array<char, 5>& Id);  // up to the first zero byte

// The fixed 22-byte part, field by field; returns the number of bytes read.
ZARNEL_API int ReadBasicHeader(TStream& Stream, TLHAHeader& Header);
// Sum modulo 256 of the bytes from Start up to End; leaves the stream at End.
// Raises EZarnelInvalidHeader when fewer bytes can be read.
ZARNEL_API uint8_t SumHeaderBytes(TStream& Stream, int64_t End, int64_t Start);
// Reads one LHA header (levels 0 and 1). False at the end of the archive: no
// bytes left, or the end marker with fewer bytes behind it than a header needs;
// the stream is then at its end. A header of another level is refused from its
// level byte, before its name is read; any other header that the file cuts
// short raises EZarnelInvalidHeader (UnexpectedEndOfHeader). Each extension is
// read by the size it gives (size high parts shorter than 8 bytes are refused),
// and a chain longer than MaxExtendedHeaderLength raises EZarnelInvalidHeader
// (HeaderTooLarge). Header.Ext is left as it is.
// With Extended: levels 0 to 3, any OS id, every known extension header
// (Header.Ext filled anew). Level 2 and 3 headers with a CRC extension (0x00)
// whose CRC does not match raise EZarnelBadChecksum (BadHeaderCrc); a header
// longer than MaxExtendedHeaderLength, or one whose 64-bit sizes pass the
// largest int64_t, raises EZarnelInvalidHeader (HeaderTooLarge,
// EntrySizeTooLarge). Level 2 and 3 headers get FileDate and FileTime from
// their Unix time, as local MS-DOS time.
ZARNEL_API bool ReadLhaHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name,
                              bool Extended = false);
// ReadLhaHeader with Extended.
ZARNEL_API bool ReadExtendedLhaHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name);
// True when every byte from the position to the end of the stream is 0 (the
// end marker and padding to a block size after the last entry), also when none
// is left; the position is kept.
ZARNEL_API bool OnlyZeroBytesLeft(TStream& Stream);
// Reads one Tovrin entry header; false at the end of the archive.
ZARNEL_API bool ReadTovrinHeader(TStream& Stream, TLHAHeader& Header, uint16_t& Crc, std::string& Name);
// True (stream moved to the first entry) when Stream holds a Tovrin archive.
ZARNEL_API bool DetectTovrinStream(TStream& Stream);
// Raises EZarnelUnrecognizedCompressionMethod for an id that is none of the
// basic four, or with Extended none of MethodIds.
ZARNEL_API TZarnelMethod MethodIndex(const std::array<char, 5>& Id, bool Extended = false);
ZARNEL_API int32_t HeaderDateTime(const TLHAHeader& Header);
// Size plus High units of 2^31 bytes, held at the largest int64_t value instead
// of overflowing.
ZARNEL_API int64_t AddSizeHighPart(int64_t Size, uint32_t High);
// Size held so that DataPosition + Size is still a 64-bit position: the data of
// an entry may run past the end of the file, never past the largest position.
ZARNEL_API int64_t LimitDataSize(int64_t Size, int64_t DataPosition);

// Refuses (EZarnelInvalidHeader, NameTooLongForHeader) a name the header fields
// cannot describe at the level the header will have: over 233 bytes at level 0,
// a file part over 230 or a folder part over 65532 bytes at level 1. An
// OriginalSize of 2^31 or more makes the header level 1.
ZARNEL_API void CheckStoredNameFits(const std::string& Name, uint8_t Level, int64_t OriginalSize);
// True when WriteHeader writes Header in the Unix form of LHa for UNIX: the
// OS id is "U" (Ext.OsId) or the level is 2. That form carries Ext's mode,
// owner, group and Unix time (at level 0 in the Unix extended area after the
// CRC; at level 1 in extensions 0x50 to 0x54; at level 2 in 0x50 to 0x53 and
// the time field; extension 0x40 only for a file's attributes beyond 0x20,
// such as read-only and hidden), names a folder entry (Ext.IsFolder) with a
// trailing separator and a link entry (Ext.IsLink, which wins over IsFolder:
// both are -lhd- entries) as "name|target", splits
// names at '\' and '/' alike (level 0: '\' in the name field; levels 1 and 2:
// extension 0x02 with 0xFF separators), and holds sizes up to 4 GiB - 1 as
// unsigned 32-bit fields; a larger entry gets a level-2 header with the
// 64-bit sizes of extension 0x42. Level-2 headers carry the header CRC in
// extension 0x00 and never have a size whose low byte is 0.
ZARNEL_API bool UsesUnixHeaderForm(const TLHAHeader& Header);

// Writes a level-0 or level-1 header (CheckStoredNameFits first, so a refused
// name writes nothing). A size that needs more than 31 bits, counting a level-1
// header's extensions, makes the header level 1 with flag 0x40 and extension
// 0x3F. A negative size, or a packed size that with the extensions passes the
// largest 64-bit value, is refused (EZarnelInvalidHeader, SizeTooLargeForHeader)
// before anything is written. PackedSize and Attribute come back as passed in.
ZARNEL_API void WriteHeader(TStream& Stream, TLHAHeader& Header, uint16_t Crc, const std::string& Name);
ZARNEL_API void WriteBasicHeader(TStream& Stream, const TLHAHeader& Header);
ZARNEL_API void WriteEndMarker(TStream& Stream);

}  // namespace zarnel
