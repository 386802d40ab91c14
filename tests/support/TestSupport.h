// Helpers shared by the test programs: temporary folders, file contents, the
// shared fixtures and corpora, and running peer tools.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zarnel::test {

// Every path below Root (Root itself as "."), with its mode and the time of its
// last change, links not followed: a file made and removed again in a folder
// changes the folder's time, so equal states mean nothing was made anywhere.
std::map<std::string, std::pair<unsigned, long long>> DiskState(const std::string& Root);

// A fresh folder under the system's temporary folder, removed with everything in
// it when the object goes.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  // Path of a name inside the folder.
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

private:
  std::string FPath;
};

// The files the process Pid (0: this one) has open without a name
// (O_TMPFILE) in Folder, in the order of their descriptors.
struct TUnnamedFile {
  unsigned Mode = 0;  // permission bits
  long long Size = 0;
};
std::vector<TUnnamedFile> UnnamedFilesOpenIn(const std::string& Folder, int Pid = 0);

std::vector<uint8_t> ReadFileBytes(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Data);
void WriteFileText(const std::string& Path, const std::string& Text);
std::vector<uint8_t> Bytes(const std::string& Text);

std::string SourceDir();  // the project's source folder
std::string SharedDir();  // the ZARNEL_SHARED_DIR folder (default ../shared beside the project)
std::string BinDir();     // where the built programs are
// A file of ../shared/fixtures/peer-archives/.
std::string FixturePath(const std::string& Relative);
// The Canterbury and Calgary corpora unpacked once per run into a temporary
// folder; returns the paths of all their files, sorted.
std::vector<std::string> CorpusFiles();
// The corpus files one after another, as often as it takes for Count bytes.
std::vector<uint8_t> CorpusBytes(size_t Count);

// Runs a shell command; returns its exit status and, when Output is given, what it
// printed on standard output (and standard error, with MergeStderr).
int RunCommand(const std::string& Command, std::string* Output = nullptr, bool MergeStderr = false);
bool HaveTool(const std::string& Name);
// The LHa for UNIX binary (built once by scripts/lha-unix.sh), or empty when it cannot be had.
std::string LhaUnixPath();
// The argument quoted for the shell.
std::string ShellQuote(const std::string& Argument);

// Seconds since 1970 UTC of a calendar time given in UTC.
int64_t Utc(int Year, int Month, int Day, int Hour, int Minute, int Second);

// Deterministic pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed);

}  // namespace zarnel::test
