// A program of another project that lists an archive through the installed library.
#include <iostream>

#include "archive/Zarnel.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  zarnel::TZarnel Z;
  Z.SetArchiveName(argv[1]);
  if (!Z.Scan()) return 1;
  std::cout << Z.Version() << " " << Z.FileNames().size() << "\n";
  return 0;
}
