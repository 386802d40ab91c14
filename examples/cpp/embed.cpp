// A small program that embeds the component, built against the installed
// package (find_package(Zarnel)): it lists an archive, reads one entry into
// memory (its CRC checked when the entry ends), and adds a file to a new
// archive with one progress figure over the whole call.
//
//   embed ARCHIVE NEW_ARCHIVE FILE
#include <cstdint>
#include <exception>
#include <iostream>
#include <vector>

#include "archive/Zarnel.h"
#include "archive/ZarnelReader.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed ARCHIVE NEW_ARCHIVE FILE\n";
    return 2;
  }
  try {
    // List, and read the first file entry into memory.
    zarnel::TZarnelReader Reader;
    Reader.Open(argv[1]);
    std::vector<uint8_t> First;
    bool Read = false;
    while (Reader.NextEntry()) {
      const zarnel::TZarnelEntry& Entry = Reader.Entry();
      std::cout << Entry.Name << " " << Entry.Info.OriginalSize << "\n";
      if (Read || Entry.Info.Extended.IsFolder || Entry.Info.Extended.IsLink) continue;
      uint8_t Chunk[16384];
      for (int64_t N; (N = Reader.ReadData(Chunk, sizeof Chunk)) > 0;) First.insert(First.end(), Chunk, Chunk + N);
      Read = true;
    }
    std::cout << "read " << First.size() << " bytes\n";

    // Add a file, with the progress of the whole call.
    zarnel::TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(argv[2]);
    Z.FilesToProcess().push_back(argv[3]);
    int64_t Last = -1, Total = 0;
    Z.OnOverallProgress = [&](int64_t Done, int64_t All, bool&) {
      Last = Done;
      Total = All;
    };
    Z.Compress();
    std::cout << "added " << Last << " of " << Total << " bytes\n";
    return Last == Total ? 0 : 1;
  } catch (const std::exception& E) {
    std::cerr << "embed: " << E.what() << "\n";
    return 1;
  }
}
