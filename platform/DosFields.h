// The MS-DOS fields of an entry (TZarnelFileInfo's Attributes and DateTime):
// the attribute byte's bits and the local date-time, and their meeting with
// POSIX times. Installed with the component.
#pragma once

#include <cstdint>
#include <ctime>

#include "platform/ZarnelExport.h"

namespace zarnel {

// DOS attribute bits.
constexpr int faReadOnly = 0x01;
constexpr int faHidden = 0x02;
constexpr int faSysFile = 0x04;
constexpr int faVolumeID = 0x08;
constexpr int faDirectory = 0x10;
constexpr int faArchive = 0x20;

// A DOS date-time holds the date in the high 16 bits (years from 1980, month,
// day) and the time in the low 16 bits (hours, minutes, seconds halved), in
// local time.

// Local DOS date-time of a POSIX time, clamped to 1980-01-01 .. 2107-12-31.
ZARNEL_API int32_t DateTimeToDos(std::time_t Time);
// True when every field of a DOS date-time is in range (a real calendar day).
ZARNEL_API bool IsValidDosDateTime(int32_t DosDateTime);
// The POSIX time of a local DOS date-time; false when a field is out of range.
ZARNEL_API bool DosToDateTime(int32_t DosDateTime, std::time_t& Time);

}  // namespace zarnel
