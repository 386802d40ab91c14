// Shared by the archive fuzz targets: a private scratch folder for the run and
// writing the fuzz input there as an archive file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zarnel::fuzz {

// The folder is removed when the process ends.
struct TScratch {
  std::string Path;
  TScratch() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "zarnel-fuzz-XXXXXX").string();
    char* Made = mkdtemp(Pattern.data());
    if (!Made) std::abort();
    Path = Made;
  }
  ~TScratch() {
    std::error_code Ec;
    std::filesystem::remove_all(Path, Ec);
  }
};

inline const std::string& ScratchDir() {
  static TScratch Scratch;
  return Scratch.Path;
}

// Writes Data to the scratch folder under Name and returns its path.
inline std::string WriteInput(const std::string& Name, const uint8_t* Data, size_t Size) {
  std::string Path = ScratchDir() + "/" + Name;
  std::FILE* F = std::fopen(Path.c_str(), "wb");
  if (!F) std::abort();
  if (Size > 0 && std::fwrite(Data, 1, Size, F) != Size) std::abort();
  std::fclose(F);
  return Path;
}

}  // namespace zarnel::fuzz
