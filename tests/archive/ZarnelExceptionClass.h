// The component's exception classes by name, so that tables of refusals can
// say which class they expect; the refusal of one header by the reader.
#pragma once

#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include "archive/LhaHeader.h"
#include "archive/ZarnelTypes.h"
#include "platform/Streams.h"

namespace zarnel::test {

inline std::string ZarnelExceptionClass(const std::exception& E) {
  if (dynamic_cast<const EZarnelInvalidHeader*>(&E)) return "EZarnelInvalidHeader";
  if (dynamic_cast<const EZarnelInvalidHeaderLevel*>(&E)) return "EZarnelInvalidHeaderLevel";
  if (dynamic_cast<const EZarnelBadChecksum*>(&E)) return "EZarnelBadChecksum";
  if (dynamic_cast<const EZarnelUnrecognizedCompressionMethod*>(&E)) return "EZarnelUnrecognizedCompressionMethod";
  if (dynamic_cast<const EFOpenError*>(&E)) return "EFOpenError";
  return typeid(E).name();
}

// The class and message with which ReadLhaHeader refuses Bytes, or "" when
// the header reads.
inline std::string HeaderRefusal(const std::vector<uint8_t>& Bytes, bool Extended) {
  TMemoryStream S(Bytes);
  TLHAHeader H;
  uint16_t Crc = 0;
  std::string Name;
  try {
    ReadLhaHeader(S, H, Crc, Name, Extended);
  } catch (const std::exception& E) {
    return ZarnelExceptionClass(E) + ": " + E.what();
  }
  return "";
}

}  // namespace zarnel::test
