// TLHAFileStream: the output stream of expanded entries. Its create mode lets
// other processes read the file while it is being written; every other mode is
// the platform file stream's.
#pragma once

#include <string>

#include "platform/Streams.h"

namespace zarnel {

class TLHAFileStream : public TFileStream {
public:
  // Create mode creates or empties the file for reading and writing, shared for
  // reading (Share is not used), and raises EFCreateError "Cannot create file
  // <name>" on failure. Other modes open as TFileStream does (EFOpenError).
  TLHAFileStream(const std::string& FileName, TFileMode Mode, TShareMode Share = TShareMode::fmShareExclusive);
};

}  // namespace zarnel
