// Helpers shared by the test programs.
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zarnel::test {

// Gives the tests scratch folders, raw file access, sample data, shell commands and views of the
// disk. TempDir ties a folder's life to an object, and FixturePath keeps one such folder per
// process for its copies. CorpusFiles unpacks once per user into a folder that all test processes
// share, and CorpusBytes draws on it. Commands go through RunCommand, with paths passed through
// ShellQuote first. Unreadable or unwritable files throw, while an absent tool is reported as
// false or as an empty path.
TempDir::TempDir() {
  std::string Pattern = (fs::temp_directory_path() / "zarnel-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer that ends in a zero.
  std::vector<char> Buffer(Pattern.begin(), Pattern.end());
  Buffer.push_back('\0');
  if (!mkdtemp(Buffer.data())) throw std::runtime_error("mkdtemp failed");
  FPath = Buffer.data();
}

// Works through error codes, since an exception leaving a destructor would end the program.
TempDir::~TempDir() {
  std::error_code Ec;
  // Give back write permission first, so that read-only fixtures can be removed.
  for (auto It = fs::recursive_directory_iterator(FPath, Ec); !Ec && It != fs::recursive_directory_iterator();
       It.increment(Ec)) {
    // The iterator enters a folder only on the next increment, so a locked subfolder is opened up
    // just before it is read.
    fs::permissions(It->path(), fs::perms::owner_all, fs::perm_options::add, Ec);
  }
  fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::add, Ec);
  fs::remove_all(FPath, Ec);
}

std::vector<uint8_t> ReadFileBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  // Stream-buffer iterators deliver raw bytes without skipping white space; the default-built one
  // marks the end.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& Path, const std::vector<uint8_t>& Data) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  // Parent folders are not created, so a path into a folder that does not exist ends here.
  if (!Out) throw std::runtime_error("cannot write " + Path);
  Out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

void WriteFileText(const std::string& Path, const std::string& Text) {
  WriteFileBytes(Path, Bytes(Text));
}

std::vector<uint8_t> Bytes(const std::string& Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

std::string SourceDir() {
  return ZARNEL_SOURCE_DIR;
}
std::string SharedDir() {
  return ZARNEL_SHARED_DIR;
}
std::string BinDir() {
  return ZARNEL_BIN_DIR;
}
std::string FixturePath(const std::string& Relative) {
  // The component opens archives for its exclusive use, as other archivers do,
  // and the tests run in many processes at once: each process reads copies of
  // its own, so that two of them never wait for the same file.
  static TempDir Copies;
  const fs::path Original = fs::path(SharedDir()) / "fixtures/peer-archives" / Relative;
  const fs::path Copy = fs::path(Copies.Path()) / Relative;
  std::error_code Ec;
  // The copy is made once, so changes a test makes to it stay visible to later calls in the same
  // process.
  if (!fs::exists(Copy, Ec) && fs::exists(Original, Ec)) {
    fs::create_directories(Copy.parent_path(), Ec);
    fs::copy_file(Original, Copy, Ec);
  }
  // If no copy could be made, the caller gets the original path, and a wrong name shows up when it
  // is opened.
  return fs::exists(Copy, Ec) ? Copy.string() : Original.string();
}

std::vector<std::string> CorpusFiles() {
  static std::mutex Lock;
  static std::vector<std::string> Files;
  // The mutex covers threads only; separate processes are kept apart by the folder names and the
  // rename below.
  std::lock_guard<std::mutex> Guard(Lock);
  if (!Files.empty()) return Files;
  std::string Dir = (fs::temp_directory_path() / ("zarnel-corpus-" + std::to_string(getuid()))).string();
  // The marker is written after unpacking and before the rename, so its presence means that the
  // corpora are complete.
  if (!fs::exists(Dir + "/.complete")) {
    std::string Tmp = Dir + ".part" + std::to_string(getpid());
    // An earlier process with the same id may have left a half-filled folder.
    fs::remove_all(Tmp);
    fs::create_directories(Tmp + "/cantrbry");
    fs::create_directories(Tmp + "/calgary");
    std::string Cmd = "tar -xzf " + ShellQuote(SharedDir() + "/corpus/cantrbry.tar.gz") + " -C " +
                      ShellQuote(Tmp + "/cantrbry") + " && tar -xzf " +
                      ShellQuote(SharedDir() + "/corpus/calgary.tar.gz") + " -C " + ShellQuote(Tmp + "/calgary");
    if (RunCommand(Cmd) != 0) throw std::runtime_error("cannot unpack the corpora");
    WriteFileText(Tmp + "/.complete", "");
    std::error_code Ec;
    // Renaming onto a folder that already has contents fails, so the slower process drops its own
    // copy and uses the one in place.
    fs::rename(Tmp, Dir, Ec);
    if (Ec) fs::remove_all(Tmp);  // another process was first
  }
  for (auto& Entry : fs::recursive_directory_iterator(Dir)) {
    if (Entry.is_regular_file() && Entry.path().filename().string()[0] != '.') Files.push_back(Entry.path().string());
  }
  // Directory order is unspecified; sorting makes the list, and with it the bytes from
  // CorpusBytes, repeatable.
  std::sort(Files.begin(), Files.end());
  return Files;
}

std::vector<uint8_t> CorpusBytes(size_t Count) {
  std::vector<uint8_t> Out;
  // Whole passes over the corpora are added until there is enough, then the surplus is cut. A
  // longer request therefore begins with the bytes of a shorter one.
  while (Out.size() < Count) {
    for (const auto& Name : CorpusFiles()) {
      const auto File = ReadFileBytes(Name);
      Out.insert(Out.end(), File.begin(), File.end());
    }
  }
  Out.resize(Count);
  return Out;
}

int RunCommand(const std::string& Command, std::string* Output, bool MergeStderr) {
  // The redirection binds to the last command in the text, so a compound command must be grouped
  // if all its errors are wanted.
  std::string Full = Command + (MergeStderr ? " 2>&1" : "");
  FILE* Pipe = popen(Full.c_str(), "r");
  if (!Pipe) return -1;
  char Buffer[65536];
  size_t N;
  // The pipe is drained even when nobody wants the output, or the command could block on a full
  // pipe and never finish.
  while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) {
    if (Output) Output->append(Buffer, N);
  }
  int Status = pclose(Pipe);
  if (Status == -1) return -1;
  // Follows the shell's custom: exit code 3 gives 3, death by signal 9 gives 128 + 9 = 137. A
  // result of -1 means the command could not be started or waited for.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

bool HaveTool(const std::string& Name) {
  return RunCommand("command -v " + ShellQuote(Name) + " >/dev/null 2>&1") == 0;
}

std::string LhaUnixPath() {
  // The static makes the script run once per process; a failure is remembered too, as an empty
  // path.
  static const std::string Path = [] {
    std::string Out;
    if (RunCommand("bash " + ShellQuote(SourceDir() + "/scripts/lha-unix.sh") + " 2>/dev/null", &Out) != 0)
      return std::string();
    while (!Out.empty() && (Out.back() == '\n' || Out.back() == '\r')) Out.pop_back();
    return Out;
  }();
  return Path;
}

std::string ShellQuote(const std::string& Argument) {
  std::string Out = "'";
  for (char C : Argument) {
    // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
    // added, and reopened: it's becomes 'it'\''s'.
    if (C == '\'') Out += "'\\''";
    else Out += C;
  }
  return Out + "'";
}

std::vector<uint8_t> RandomBytes(size_t Count, uint32_t Seed) {
  std::mt19937 Gen(Seed);
  std::vector<uint8_t> Out(Count);
  // The standard fixes this generator's sequence, so a seed gives the same bytes with every
  // library; the top 8 of each 32 bits are used.
  for (auto& B : Out) B = static_cast<uint8_t>(Gen() >> 24);
  return Out;
}

std::map<std::string, std::pair<unsigned, long long>> DiskState(const std::string& Root) {
  std::map<std::string, std::pair<unsigned, long long>> Out;
  auto Add = [&](const std::string& Path, const std::string& Key) {
    struct stat St {};
    // lstat records a symbolic link itself, not its target. Contents are not compared, so a
    // rewritten file shows only through its modification time.
    if (::lstat(Path.c_str(), &St) != 0) return;
    Out[Key] = {static_cast<unsigned>(St.st_mode),
                static_cast<long long>(St.st_mtim.tv_sec) * 1000000000LL + St.st_mtim.tv_nsec};
  };
  Add(Root, ".");
  for (const auto& E : std::filesystem::recursive_directory_iterator(Root)) {
    Add(E.path().string(), std::filesystem::relative(E.path(), Root).string());
  }
  return Out;
}

int64_t Utc(int Year, int Month, int Day, int Hour, int Minute, int Second) {
  std::tm T{};
  T.tm_year = Year - 1900;
  T.tm_mon = Month - 1;
  T.tm_mday = Day;
  T.tm_hour = Hour;
  T.tm_min = Minute;
  T.tm_sec = Second;
  // timegm reads the fields as UTC whatever the local zone, and carries excess over: month 13
  // becomes January of the next year.
  return static_cast<int64_t>(timegm(&T));
}

// Folder is compared as text with the kernel's resolved path, so it must not lead through a
// symbolic link.
std::vector<TUnnamedFile> UnnamedFilesOpenIn(const std::string& Folder, int Pid) {
  // The kernel shows such a file as "FOLDER/#INODE (deleted)".
  std::string Prefix = Folder;
  while (Prefix.size() > 1 && Prefix.back() == '/') Prefix.pop_back();
  Prefix += "/#";
  std::vector<std::pair<int, TUnnamedFile>> Found;
  // Process 0 stands for the caller itself. A process whose descriptors cannot be listed yields an
  // empty result.
  const std::string Fds = Pid == 0 ? std::string("/proc/self/fd") : "/proc/" + std::to_string(Pid) + "/fd";
  std::error_code Error;
  for (const auto& E : std::filesystem::directory_iterator(Fds, Error)) {
    const std::string Target = std::filesystem::read_symlink(E.path(), Error).string();
    if (Error || Target.rfind(Prefix, 0) != 0 || Target.find(" (deleted)") == std::string::npos) continue;
    struct stat St;
    // Following the descriptor's link reaches the open file even though no folder lists it.
    if (::stat(E.path().c_str(), &St) != 0) continue;
    Found.push_back({std::stoi(E.path().filename().string()),
                     {static_cast<unsigned>(St.st_mode & 07777), static_cast<long long>(St.st_size)}});
  }
  // Sorted by descriptor as a number, so 9 comes before 10, which text order would reverse.
  std::sort(Found.begin(), Found.end(), [](const auto& A, const auto& B) { return A.first < B.first; });
  std::vector<TUnnamedFile> Files;
  for (const auto& F : Found) Files.push_back(F.second);
  return Files;
}

}  // namespace zarnel::test
