// A program of another project that lists an archive through the installed
// library, and uses the platform headers installed beside the component: a
// name shown with its controls escaped, a character set NameEncoding may
// name, an entry's MS-DOS date-time as a POSIX time.
#include <ctime>
#include <iostream>

#include "archive/Zarnel.h"
#include "platform/Charsets.h"
#include "platform/CreatedFiles.h"
#include "platform/DosFields.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  zarnel::RemoveRegisteredFilesOnTerminationSignals();
  zarnel::TZarnel Z;
  Z.SetArchiveName(argv[1]);
  if (!Z.Scan() || Z.FileNames().empty()) return 1;
  std::time_t Time = 0;
  const bool Dated = zarnel::DosToDateTime(Z.FileNameObject(0)->DateTime, Time) && Time > 0;
  std::cout << Z.Version() << " " << Z.FileNames().size() << " " << zarnel::EscapeControlCharacters("a\x1b") << " "
            << zarnel::IsKnownCharset("CP437") << Dated << "\n";
  return 0;
}
