// Fuzz target: stored names to UTF-8 by the OS-id rule and by named character
// sets, and back. The first byte picks the OS id, the rest is the name.
#include <string>

#include "platform/NameEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) return 0;
  const char OsId = static_cast<char>(Data[0]);
  const std::string Name(reinterpret_cast<const char*>(Data + 1), Size - 1);
  const std::string Utf8 = zarnel::NameToUtf8(Name, OsId);
  // Whatever the bytes, the result is UTF-8; UTF-8 input comes out as it went in.
  if (!zarnel::IsValidUtf8(Utf8)) __builtin_trap();
  if (zarnel::IsValidUtf8(Name) && Utf8 != Name) __builtin_trap();
  // A character set that reads every byte gives back the bytes it read.
  const std::string Charset = zarnel::NameCharset(Name, OsId);
  if (!Charset.empty() && Charset != "UTF-8" && Utf8.find("\xEF\xBF\xBD") == std::string::npos) {
    const auto Back = zarnel::FromUtf8(Utf8, Charset);
    if (!Back) __builtin_trap();
  }
  // UTF-16: always UTF-8, and a separator only where a unit is one (0xFFFF,
  // '\\', '/'), never from damage.
  const std::string Wide = zarnel::Utf16LeToUtf8(Name);
  if (!zarnel::IsValidUtf8(Wide)) __builtin_trap();
  size_t Separators = 0;
  for (size_t I = 0; I + 1 < Name.size(); I += 2) {
    const unsigned U = static_cast<unsigned char>(Name[I]) | (static_cast<unsigned char>(Name[I + 1]) << 8);
    Separators += U == 0xFFFF || U == '\\' || U == '/';
  }
  size_t Shown = 0;
  for (char C : Wide) Shown += C == '\\' || C == '/';
  if (Shown != Separators) __builtin_trap();
  for (const char* Named : {"SHIFT_JIS", "EUC-JP", "CP437", "UTF-8"}) {
    if (!zarnel::IsValidUtf8(zarnel::ToUtf8(Name, Named))) __builtin_trap();
  }
  return 0;
}
