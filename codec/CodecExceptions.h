// The component's exceptions that the compression engine raises itself.
#pragma once

#include "platform/Exceptions.h"

namespace zarnel {

// AbortRequested was seen, or the progress handler answered -1.
class ZARNEL_API EZarnelOperationAborted : public Exception {
public:
  EZarnelOperationAborted() : Exception("Operation cancelled") {}
  using Exception::Exception;
};

// A Huffman table read from -lh5- data is inconsistent.
class ZARNEL_API ELZHBadDecodeTable : public Exception {
public:
  ELZHBadDecodeTable() : Exception("Bad decode table in archive!") {}
  using Exception::Exception;
};

// The expanded data does not match its checksum, or the packed data ended
// before the decoder had what it needed (a truncated or hand-made entry).
class ZARNEL_API EZarnelBadCRC : public Exception {
public:
  EZarnelBadCRC() : Exception("Bad CRC during expansion -- data may be invalid") {}
  using Exception::Exception;
};

// The packed data would outgrow the source; the compress operation stores instead.
class ZARNEL_API EUnableToCompress : public Exception {
public:
  EUnableToCompress() : Exception("Could not compress data, will store instead") {}
  using Exception::Exception;
};

}  // namespace zarnel
