// The building blocks of TZarnel's operations opened up for the component's own
// tests and benchmarks: a TZarnel whose internal routines are public. Not part
// of the installed interface.
#pragma once

#include "archive/Zarnel.h"

namespace zarnel {

class TZarnelInternals : public TZarnel {
public:
  using TZarnel::ArchiveStartOf;
  using TZarnel::ClearFileInformation;
  using TZarnel::ConfirmFile;
  using TZarnel::CopyEntries;
  using TZarnel::CreateArchiveFile;
  using TZarnel::CreatePathDirectories;
  using TZarnel::FindFiles;
  using TZarnel::ListArchive;
  using TZarnel::ListHeaders;
  using TZarnel::OpenArchiveForAppend;
  using TZarnel::ReplaceFile;
  using TZarnel::SpaceForFile;
  using TZarnel::StoredName;
  using TZarnel::StoredNameOfSource;
  using TZarnel::TCopyMode;
  using TZarnel::TempDirUsable;
  using TZarnel::TruncateArchive;
};

}  // namespace zarnel
