// The component's exception classes by name, so that tables of refusals can
// say which class they expect.
#pragma once

#include <exception>
#include <string>
#include <typeinfo>

#include "archive/ZarnelTypes.h"

namespace zarnel::test {

inline std::string ZarnelExceptionClass(const std::exception& E) {
  if (dynamic_cast<const EZarnelInvalidHeader*>(&E)) return "EZarnelInvalidHeader";
  if (dynamic_cast<const EZarnelInvalidHeaderLevel*>(&E)) return "EZarnelInvalidHeaderLevel";
  if (dynamic_cast<const EZarnelBadChecksum*>(&E)) return "EZarnelBadChecksum";
  if (dynamic_cast<const EZarnelUnrecognizedCompressionMethod*>(&E)) return "EZarnelUnrecognizedCompressionMethod";
  if (dynamic_cast<const EFOpenError*>(&E)) return "EFOpenError";
  return typeid(E).name();
}

}  // namespace zarnel::test
