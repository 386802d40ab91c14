// Compress and Verify with entries coded ahead on worker threads: the archive,
// every event in its order, ProcessedFiles and the failure are the same at one
// thread and at several, with handlers that skip, rename, end the walk, say no,
// cancel, and with unreadable sources and damaged entries; Threads 1 starts no
// thread at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "archive/ParallelEntries.h"
#include "archive/Zarnel.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

// The process's thread count, from /proc.
int ThreadCount() {
  std::ifstream Status("/proc/self/status");
  std::string Line;
  while (std::getline(Status, Line)) {
    if (Line.rfind("Threads:", 0) == 0) return std::stoi(Line.substr(8));
  }
  return -1;
}

// The threads counted once every joined thread is gone from the process: a
// join returns when the thread has finished, a moment before the system drops
// it from the count. Waits up to two seconds for the count to reach Limit.
int ThreadCountAfterJoins(int Limit) {
  int Count = ThreadCount();
  for (int Tries = 0; Count > Limit && Tries < 200; ++Tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Count = ThreadCount();
  }
  return Count;
}

#if defined(__SANITIZE_THREAD__)
constexpr int SanitizerThreads = 1;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr int SanitizerThreads = 1;
#else
constexpr int SanitizerThreads = 0;
#endif
#else
constexpr int SanitizerThreads = 0;
#endif

// Sets Z to pack Files into Archive with -lh5- on Threads, its progress
// handler keeping the most threads seen in Most.
void WatchPacking(TZarnel& Z, int32_t Threads, const std::string& Archive, const std::vector<std::string>& Files,
                  int& Most) {
  Z.SetThreads(Threads);
  Z.SetArchiveName(Archive);
  Z.SetCompressionMethod(colh5);
  Z.SetFilesToProcess(Files);
  Z.OnShowProgress = [&Most](int32_t&) { Most = std::max(Most, ThreadCount()); };
}

std::string BaseName(const std::string& Path) {
  return Path.substr(Path.find_last_of('/') + 1);
}

// Pieces of the corpus files (text and binary), each of Size bytes at most.
std::vector<uint8_t> CorpusPiece(size_t I, size_t Size) {
  static const std::vector<std::string> Files = CorpusFiles();
  std::vector<uint8_t> Data = ReadFileBytes(Files[I % Files.size()]);
  const size_t Start = std::min(Data.size(), (I / Files.size()) * 1000);
  const size_t End = std::min(Data.size(), Start + Size);
  return {Data.begin() + static_cast<std::ptrdiff_t>(Start), Data.begin() + static_cast<std::ptrdiff_t>(End)};
}

// A file set by kind, in the order it is added.
enum class TSet { ManySmall, WithBig, WithEmpty, Incompressible };

std::vector<std::string> MakeFiles(const TempDir& Dir, TSet Set) {
  std::vector<std::string> Files;
  auto Add = [&](const std::vector<uint8_t>& Data) {
    Files.push_back(Dir / ("f" + std::to_string(Files.size()) + ".dat"));
    WriteFileBytes(Files.back(), Data);
    // A fixed date, so that files made again are stored alike.
    const timespec Times[2] = {{1700000000, 0}, {1700000000, 0}};
    utimensat(AT_FDCWD, Files.back().c_str(), Times, 0);
  };
  const int Count = Set == TSet::ManySmall ? 60 : 24;
  for (int I = 0; I < Count; ++I) {
    switch (Set) {
      case TSet::ManySmall: Add(CorpusPiece(static_cast<size_t>(I), 1000 + 997 * static_cast<size_t>(I))); break;
      case TSet::WithBig:
        if (I == 7) {
          // Over the limit of packing ahead: packed on the calling thread.
          std::vector<uint8_t> Big;
          for (size_t K = 0; Big.size() < static_cast<size_t>(EntryAheadLimit) + 300000; ++K) {
            const std::vector<uint8_t> Piece = CorpusPiece(K, 200000);
            Big.insert(Big.end(), Piece.begin(), Piece.end());
          }
          Add(Big);
        } else {
          Add(CorpusPiece(static_cast<size_t>(I), 30000));
        }
        break;
      case TSet::WithEmpty:
        Add(I % 3 == 0 ? std::vector<uint8_t>{} : CorpusPiece(static_cast<size_t>(I), 20000));
        break;
      case TSet::Incompressible:
        Add(I % 2 == 0 ? RandomBytes(10000 + 3000 * static_cast<size_t>(I), static_cast<uint32_t>(I))
                       : CorpusPiece(static_cast<size_t>(I), 9000));
        break;
    }
  }
  return Files;
}

// What one run of an operation showed: every event in order, the processed
// names, the exception that ended it and the archive left behind.
struct TRunResult {
  std::vector<std::string> Events;
  std::vector<std::string> Processed;
  std::string Error;
  bool ArchiveExists = false;
  std::vector<uint8_t> Archive;
};

// The handlers of a run; each may be empty.
struct THandlers {
  std::function<void(int Index, const std::string& Src, std::string& Name)> Check;
  std::function<TMessageAnswer(int Index)> Confirm;
  int CancelAtProgress = -1;  // answer -1 to this progress report (counted from 0)
  int AbortAfter = -1;        // set AbortRequested in this OnAfterProcessed
  bool WithProgress = true;
  bool WithFailureHandler = true;
  bool ExceptionOnFileError = false;
};

void Attach(TZarnel& Z, TRunResult& R, const THandlers& H, int& Checks, int& Reports, int& Afters) {
  Z.OnCheckFile = [&R, &H, &Checks](const std::string& Src, std::string& Name, int32_t, TZarnelProcessMode) {
    if (H.Check) H.Check(Checks, Src, Name);
    ++Checks;
    R.Events.push_back("check " + BaseName(Src) + " -> " + Name);
  };
  if (H.WithProgress) {
    Z.OnShowProgress = [&R, &H, &Reports](int32_t& P) {
      R.Events.push_back("progress " + std::to_string(P));
      if (Reports++ == H.CancelAtProgress) P = -1;
    };
  }
  Z.OnAfterProcessed = [&R, &H, &Afters, &Z](const std::string& Src, const std::string& Name, int32_t,
                                             TZarnelProcessMode) {
    R.Events.push_back("after " + BaseName(Src) + " " + Name + " ratio " + std::to_string(Z.LastRatio()));
    if (Afters++ == H.AbortAfter) Z.AbortRequested = true;
  };
  if (H.WithFailureHandler) {
    Z.OnEntryFailed = [&R](const std::string& Name, const Exception& E) {
      R.Events.push_back("failed " + Name + ": " + E.Message());
    };
  }
}

// Confirmation answers from H.Confirm, recorded among the events; Z's
// OnConfirm for as long as it lives.
class TConfirmAnswers {
public:
  TConfirmAnswers(TZarnel& Z, TRunResult& R, const THandlers& H) {
    // The component calls a copy of the handler: the count stays here.
    Z.OnConfirm = [&R, &H, this](const std::string& Text, const std::string&) {
      R.Events.push_back("confirm " + Text);
      return H.Confirm ? H.Confirm(FAsked++) : TMessageAnswer::mrYes;
    };
  }
  TConfirmAnswers(const TConfirmAnswers&) = delete;
  TConfirmAnswers& operator=(const TConfirmAnswers&) = delete;

private:
  int FAsked = 0;
};

struct TCompressCase {
  TZarnelMethod Method;
  TZarnelArchiveType Type;
  std::string Password;
  bool Extended = false;  // the extended writing, at HeaderLevel Level
  int Level = 1;
};

TRunResult RunCompress(const std::string& Archive, const std::vector<std::string>& Files, const TCompressCase& C,
                       int32_t Threads, const THandlers& H = {}) {
  TRunResult R;
  TZarnel Z;
  Z.SetThreads(Threads);
  Z.SetArchiveName(Archive);
  Z.SetCompressionMethod(C.Method);
  Z.SetArchiveType(C.Type);
  if (C.Extended) {
    Z.SetExtendedFormats(true);
    Z.SetHeaderLevel(C.Level);
  }
  Z.SetPassword(C.Password);
  Z.SetFilesToProcess(Files);
  Z.SetConfirm(static_cast<bool>(H.Confirm));
  Z.SetExceptionOnFileError(H.ExceptionOnFileError);
  int Checks = 0, Reports = 0, Afters = 0;
  Attach(Z, R, H, Checks, Reports, Afters);
  TConfirmAnswers Confirm(Z, R, H);
  try {
    Z.Compress();
  } catch (const Exception& E) {
    R.Error = E.Message();
  }
  R.Processed = Z.ProcessedFiles();
  R.ArchiveExists = access(Archive.c_str(), F_OK) == 0;
  if (R.ArchiveExists) R.Archive = ReadFileBytes(Archive);
  return R;
}

void ExpectSameRun(const TRunResult& One, const TRunResult& Many) {
  EXPECT_EQ(One.Events, Many.Events);
  EXPECT_EQ(One.Processed, Many.Processed);
  EXPECT_EQ(One.Error, Many.Error);
  EXPECT_EQ(One.ArchiveExists, Many.ArchiveExists);
  EXPECT_TRUE(One.Archive == Many.Archive) << "archives differ";
}

constexpr int32_t ManyThreads = 4;

// The events without the progress reports of the file Name: the match finder
// of a big file reads its source in rounds whose size depends on its threads,
// so its reports come in other steps (its packed bytes do not change).
std::vector<std::string> WithoutProgressOf(std::vector<std::string> Events, const std::string& Name) {
  bool Inside = false;
  std::erase_if(Events, [&](const std::string& E) {
    if (E.rfind("check " + Name + " ", 0) == 0) Inside = true;
    if (E.rfind("after " + Name + " ", 0) == 0) Inside = false;
    return Inside && E.rfind("progress ", 0) == 0;
  });
  return Events;
}

TEST(ParallelEntriesConcurrency, ThreadsDefaultsToOnePerProcessorAndIsCapped) {
  TZarnel Z;
  EXPECT_EQ(Z.Threads(), 0);
  const struct {
    int32_t Set, Got;
  } Cases[] = {{1, 1}, {5, 5}, {-3, 0}, {TZarnel::MaxThreads + 1, TZarnel::MaxThreads}, {0, 0}};
  for (const auto& C : Cases) {
    Z.SetThreads(C.Set);
    EXPECT_EQ(Z.Threads(), C.Got) << C.Set;
  }
}

TEST(ParallelEntriesConcurrency, CompressWritesTheSameArchiveAndEventsAtOneAndSeveralThreads) {
  const TCompressCase Methods[] = {
      {colh0, caLHARC, ""}, {colh1, caLHARC, ""}, {colh5, caLHA, ""}, {colh5, caLHARC, "sesame"}, {coRLE, caLHA, ""},
  };
  const TSet Sets[] = {TSet::ManySmall, TSet::WithBig, TSet::WithEmpty, TSet::Incompressible};
  for (TSet Set : Sets) {
    TempDir Dir;
    const std::vector<std::string> Files = MakeFiles(Dir, Set);
    for (const TCompressCase& C : Methods) {
      if (Set == TSet::WithBig && C.Method != colh5) continue;  // one big -lh5- entry is enough
      SCOPED_TRACE("set " + std::to_string(static_cast<int>(Set)) + " method " + std::to_string(C.Method) +
                   (C.Password.empty() ? "" : " scrambled"));
      TRunResult One = RunCompress(Dir / "one.lzh", Files, C, 1);
      TRunResult Many = RunCompress(Dir / "many.lzh", Files, C, ManyThreads);
      ASSERT_TRUE(One.Error.empty()) << One.Error;
      EXPECT_EQ(One.Processed.size(), Files.size());
      if (Set == TSet::WithBig) {
        One.Events = WithoutProgressOf(One.Events, "f7.dat");
        Many.Events = WithoutProgressOf(Many.Events, "f7.dat");
      }
      ExpectSameRun(One, Many);
      const TRunResult Default = RunCompress(Dir / "default.lzh", Files, C, 0);
      EXPECT_TRUE(One.Archive == Default.Archive);
    }
  }
}

TEST(ParallelEntriesConcurrency, ExtendedWritingIsTheSameAtOneAndSeveralThreads) {
  // Unix headers at every level, -lh6-/-lh7-, and folders and links among the
  // files (entries without data that no worker reads through).
  TempDir Dir;
  std::vector<std::string> Files = MakeFiles(Dir, TSet::ManySmall);
  const std::string Folder = Dir / "folder", Empty = Folder + "/empty", Script = Folder + "/run.sh",
                    Link = Dir / "link";
  std::filesystem::create_directories(Empty);
  test::WriteFileText(Script, "#!/bin/sh\necho hi\n");
  std::filesystem::permissions(Script, std::filesystem::perms(0755));
  std::filesystem::create_symlink(Files.front(), Link);
  Files.insert(Files.begin() + 2, {Folder, Empty, Script, Link});
  const TCompressCase Cases[] = {
      {colh5, caLHA, "", true, 0}, {colh5, caLHA, "", true, 1}, {colh6, caLHA, "", true, 2},
      {colh7, caLHA, "", true, 2}, {colh0, caLHA, "", true, 1},
  };
  for (const TCompressCase& C : Cases) {
    SCOPED_TRACE("method " + std::to_string(C.Method) + " level " + std::to_string(C.Level));
    const TRunResult One = RunCompress(Dir / "one.lzh", Files, C, 1);
    const TRunResult Many = RunCompress(Dir / "many.lzh", Files, C, ManyThreads);
    ASSERT_TRUE(One.Error.empty()) << One.Error;
    EXPECT_EQ(One.Processed.size(), Files.size());
    ExpectSameRun(One, Many);
    std::filesystem::remove(Dir / "one.lzh");
    std::filesystem::remove(Dir / "many.lzh");
  }
}

TEST(ParallelEntriesConcurrency, CompressHandlersDecideInOrderAtSeveralThreads) {
  TempDir Dir;
  std::vector<std::string> Files = MakeFiles(Dir, TSet::ManySmall);
  // A name that is gone, a link to nothing, and a folder, among the files.
  Files.insert(Files.begin() + 4, Dir / "missing.dat");
  symlink((Dir / "nowhere").c_str(), (Dir / "dangling.dat").c_str());
  Files.insert(Files.begin() + 9, Dir / "dangling.dat");
  mkdir((Dir / "folder.dat").c_str(), 0755);
  // A socket: its name is there, but it cannot be opened, not even by root.
  const int Socket = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  const std::string SocketPath = Dir / "socket.dat";
  ASSERT_LT(SocketPath.size(), sizeof(Address.sun_path));
  std::copy(SocketPath.begin(), SocketPath.end(), Address.sun_path);
  ASSERT_EQ(bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)), 0);
  // Removes a file after it was found (so that it cannot be opened), and
  // rewrites one in place with other bytes of the same size and one shorter:
  // what was packed ahead of them is not used.
  const auto ChangeFiles = [](int I, const std::string& Src, std::string&) {
    if (I == 10) unlink(Src.c_str());
    if (I == 12 || I == 14) {
      std::vector<uint8_t> Data = ReadFileBytes(Src);
      std::reverse(Data.begin(), Data.end());
      if (I == 14) Data.resize(Data.size() / 2);
      WriteFileBytes(Src, Data);
    }
  };
  std::vector<std::string> WithUnreadable = Files;
  WithUnreadable.insert(WithUnreadable.begin() + 20, Dir / "folder.dat");
  WithUnreadable.insert(WithUnreadable.begin() + 25, SocketPath);
  const TCompressCase C{colh5, caLHA, ""};

  const struct {
    std::string What;
    THandlers H;
    std::vector<std::string> List;
  } Cases[] = {
      {"skip, rename and end with *",
       {[](int I, const std::string&, std::string& Name) {
          if (I == 2 || I == 11) Name.clear();
          if (I == 5) Name = "renamed/" + Name;
          if (I == 40) Name = "*";
        },
        nullptr},
       Files},
      {"confirmation says no, then cancel",
       {nullptr,
        [](int I) {
          return I == 3 || I == 8 ? TMessageAnswer::mrNo : I == 30 ? TMessageAnswer::mrCancel : TMessageAnswer::mrYes;
        }},
       Files},
      {"progress cancels", {nullptr, nullptr, 57}, Files},
      {"abort requested after an entry", {nullptr, nullptr, -1, 12}, Files},
      {"a folder and a socket among the files", {}, WithUnreadable},
      {"the handler removes a file, which is skipped, and rewrites two", {ChangeFiles, nullptr}, Files},
      {"the handler removes a file, which is refused", {ChangeFiles, nullptr, -1, -1, true, true, true}, Files},
      {"no progress handler", {nullptr, nullptr, -1, -1, false}, Files},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.What);
    // Every run starts from the same files (a handler may change them).
    auto Run = [&](const std::string& Archive, int32_t Threads) {
      MakeFiles(Dir, TSet::ManySmall);
      return RunCompress(Archive, Case.List, C, Threads, Case.H);
    };
    const TRunResult One = Run(Dir / "one.lzh", 1);
    const TRunResult Many = Run(Dir / "many.lzh", ManyThreads);
    EXPECT_FALSE(One.Events.empty());
    ExpectSameRun(One, Many);
    // Adding again to the existing archive (rebuilt through a temporary one).
    const TRunResult OneAgain = Run(Dir / "one.lzh", 1);
    const TRunResult ManyAgain = Run(Dir / "many.lzh", ManyThreads);
    ExpectSameRun(OneAgain, ManyAgain);
  }
  close(Socket);
}

// Verify without files of an archive of Files, with the data of the entries
// Damaged changed.
TRunResult RunVerify(const std::string& Archive, int32_t Threads, const THandlers& H,
                     const std::vector<std::string>& Select = {}) {
  TRunResult R;
  TZarnel Z;
  Z.SetThreads(Threads);
  Z.SetArchiveName(Archive);
  Z.SetVerifyWithoutFiles(true);
  Z.SetExtendedFormats(true);
  Z.SetFilesToProcess(Select);
  Z.SetConfirm(static_cast<bool>(H.Confirm));
  int Checks = 0, Reports = 0, Afters = 0;
  Attach(Z, R, H, Checks, Reports, Afters);
  TConfirmAnswers Confirm(Z, R, H);
  try {
    Z.Verify();
  } catch (const Exception& E) {
    R.Error = E.Message();
  }
  R.Processed = Z.ProcessedFiles();
  return R;
}

std::string DamagedArchive(const TempDir& Dir, const std::vector<std::string>& Files,
                           const std::vector<size_t>& Damaged, TZarnelMethod Method) {
  const std::string Archive = Dir / ("damaged" + std::to_string(Method) + ".lzh");
  TZarnel Z;
  Z.SetThreads(1);
  Z.SetArchiveName(Archive);
  Z.SetCompressionMethod(Method);
  Z.SetArchiveType(caLHA);
  Z.SetFilesToProcess(Files);
  Z.Compress();
  Z.Scan();
  std::vector<uint8_t> Bytes = ReadFileBytes(Archive);
  for (size_t I : Damaged) {
    const TZarnelFileInfo& Info = *Z.FileInformation()[I];
    if (Info.CompressedSize > 0) Bytes[static_cast<size_t>(Info.DataPosition + Info.CompressedSize / 2)] ^= 0x5A;
  }
  WriteFileBytes(Archive, Bytes);
  return Archive;
}

TEST(ParallelEntriesConcurrency, VerifyReportsTheSameEventsAndFailuresAtOneAndSeveralThreads) {
  TempDir Dir;
  const std::vector<std::string> Files = MakeFiles(Dir, TSet::WithEmpty);
  const struct {
    std::string What;
    THandlers H;
    std::vector<std::string> Select;
  } Cases[] = {
      {"plain", {}, {}},
      {"skip, rename and end with *",
       {[](int I, const std::string&, std::string& Name) {
          if (I == 1) Name.clear();
          if (I == 4) Name = "elsewhere";
          if (I == 18) Name = "*";
        },
        nullptr},
       {}},
      {"confirmation says no",
       {nullptr, [](int I) { return I % 5 == 2 ? TMessageAnswer::mrNo : TMessageAnswer::mrYes; }},
       {}},
      {"progress cancels", {nullptr, nullptr, 40}, {}},
      {"abort requested after an entry", {nullptr, nullptr, -1, 6}, {}},
      {"a selection", {}, {"f1*.dat", "f2.dat"}},
  };
  for (TZarnelMethod Method : {colh0, colh1, colh5}) {
    const std::string Archive = DamagedArchive(Dir, Files, {2, 9, 10, 20}, Method);
    for (const auto& Case : Cases) {
      SCOPED_TRACE(Case.What + " method " + std::to_string(Method));
      const TRunResult One = RunVerify(Archive, 1, Case.H, Case.Select);
      const TRunResult Many = RunVerify(Archive, ManyThreads, Case.H, Case.Select);
      EXPECT_FALSE(One.Events.empty());
      ExpectSameRun(One, Many);
      if (Case.What == "plain") {
        EXPECT_EQ(std::count_if(One.Events.begin(), One.Events.end(),
                                [](const std::string& E) { return E.rfind("failed ", 0) == 0; }),
                  3)
            << "the damaged entries with data fail";
      }
    }
    // Without OnEntryFailed the first damaged entry ends the call.
    THandlers NoFailureHandler;
    NoFailureHandler.WithFailureHandler = false;
    const TRunResult One = RunVerify(Archive, 1, NoFailureHandler);
    const TRunResult Many = RunVerify(Archive, ManyThreads, NoFailureHandler);
    EXPECT_FALSE(One.Error.empty());
    ExpectSameRun(One, Many);
  }
}

// Every file below Root with its bytes, by path.
std::map<std::string, std::vector<uint8_t>> FilesBelow(const std::string& Root) {
  std::map<std::string, std::vector<uint8_t>> Files;
  for (const auto& E : std::filesystem::recursive_directory_iterator(Root)) {
    if (E.is_regular_file()) Files[E.path().string().substr(Root.size())] = ReadFileBytes(E.path().string());
  }
  return Files;
}

TEST(ParallelEntriesConcurrency, ExpandWritesTheSameFilesAndEventsAtOneAndSeveralThreads) {
  TempDir Dir;
  std::vector<std::string> Files = MakeFiles(Dir, TSet::WithEmpty);
  {
    TempDir BigDir;
    WriteFileBytes(Dir / "big.dat", ReadFileBytes(MakeFiles(BigDir, TSet::WithBig)[7]));
  }
  Files.push_back(Dir / "big.dat");  // over the limit: expanded on the calling thread
  const struct {
    std::string What;
    THandlers H;
    bool Safe;
  } Cases[] = {
      {"plain", {}, false},
      {"safe mode", {}, true},
      {"skip, rename and end with *",
       {[](int I, const std::string&, std::string& Name) {
          if (I == 1) Name.clear();
          if (I == 4) Name += ".renamed";
          if (I == 19) Name = "*";
        },
        nullptr},
       false},
      {"confirmation says no",
       {nullptr, [](int I) { return I % 4 == 1 ? TMessageAnswer::mrNo : TMessageAnswer::mrYes; }},
       false},
      {"progress cancels", {nullptr, nullptr, 45}, false},
      {"abort requested after an entry", {nullptr, nullptr, -1, 8}, true},
  };
  for (TZarnelMethod Method : {colh0, colh5}) {
    const std::string Archive = DamagedArchive(Dir, Files, {2, 10, 20}, Method);
    for (const auto& Case : Cases) {
      SCOPED_TRACE(Case.What + " method " + std::to_string(Method));
      std::map<std::string, std::vector<uint8_t>> Written[2];
      TRunResult Runs[2];
      for (int K = 0; K < 2; ++K) {
        TempDir Target;
        TRunResult& R = Runs[K];
        TZarnel Z;
        Z.SetThreads(K == 0 ? 1 : ManyThreads);
        Z.SetArchiveName(Archive);
        Z.SetTargetPath(Target.Path());
        Z.SetSafeMode(Case.Safe);
        Z.SetConfirm(static_cast<bool>(Case.H.Confirm));
        int Checks = 0, Reports = 0, Afters = 0;
        Attach(Z, R, Case.H, Checks, Reports, Afters);
        TConfirmAnswers Confirm(Z, R, Case.H);
        try {
          Z.Expand();
        } catch (const Exception& E) {
          R.Error = E.Message();
        }
        R.Processed = Z.ProcessedFiles();
        // The events name the target folder, which differs between the runs.
        for (std::string& E : R.Events) {
          for (size_t At; (At = E.find(Target.Path())) != std::string::npos;) E.replace(At, Target.Path().size(), "T");
        }
        for (std::string& P : R.Processed) P = P.substr(Target.Path().size());
        Written[K] = FilesBelow(Target.Path());
      }
      EXPECT_FALSE(Written[0].empty());
      EXPECT_EQ(Runs[0].Events, Runs[1].Events);
      EXPECT_EQ(Runs[0].Processed, Runs[1].Processed);
      EXPECT_EQ(Runs[0].Error, Runs[1].Error);
      EXPECT_TRUE(Written[0] == Written[1]) << "files differ";
    }
  }
}

TEST(ParallelEntriesConcurrency, OneThreadStartsNoThreadAndSeveralDo) {
  TempDir Dir;
  const std::vector<std::string> Files = MakeFiles(Dir, TSet::WithBig);
  for (const int32_t Threads : {1, ManyThreads}) {
    const int Before = ThreadCount();
    int Most = Before;
    TZarnel Z;
    WatchPacking(Z, Threads, Dir / ("t" + std::to_string(Threads) + ".lzh"), Files, Most);
    Z.Compress();
    Z.SetVerifyWithoutFiles(true);
    Z.Verify();
    if (Threads == 1) {
      EXPECT_EQ(Most, Before);
    } else {
      EXPECT_GT(Most, Before);
    }
    // ThreadSanitizer starts a thread of its own with the first other thread.
    EXPECT_LE(ThreadCountAfterJoins(Before + SanitizerThreads), Before + SanitizerThreads) << "every thread has ended";
  }
}

// The entries packed ahead and the match finder of a large file run on one
// pool: with Threads N no more than N threads work beside the calling one, also
// while a large file is packed and the workers have small files after it to
// pack (and when the entries are tested on as many threads).
TEST(ParallelEntriesConcurrency, EntriesAndMatchFinderShareThreads) {
  TempDir Dir;
  std::vector<std::string> Files;
  std::vector<uint8_t> Big;
  for (size_t K = 0; Big.size() < static_cast<size_t>(EntryAheadLimit) + (size_t{2} << 20); ++K) {
    const std::vector<uint8_t> Piece = CorpusPiece(K, 200000);
    Big.insert(Big.end(), Piece.begin(), Piece.end());
  }
  Files.push_back(Dir / "big.dat");
  WriteFileBytes(Files.back(), Big);
  for (int I = 0; I < 600; ++I) {
    Files.push_back(Dir / ("s" + std::to_string(I) + ".txt"));
    WriteFileBytes(Files.back(), CorpusPiece(static_cast<size_t>(I), 3000));
  }
  for (const int32_t Threads : {2, ManyThreads}) {
    SCOPED_TRACE(Threads);
    const int Before = ThreadCount();
    int Most = Before;
    TZarnel Z;
    WatchPacking(Z, Threads, Dir / ("t" + std::to_string(Threads) + ".lzh"), Files, Most);
    Z.Compress();
    EXPECT_GT(Most, Before);
    EXPECT_LE(Most, Before + Threads + SanitizerThreads);
    Most = Before;
    Z.SetVerifyWithoutFiles(true);
    Z.Verify();
    EXPECT_LE(Most, Before + Threads + SanitizerThreads);
    EXPECT_EQ(Z.ProcessedFiles().size(), Files.size());
    EXPECT_LE(ThreadCountAfterJoins(Before + SanitizerThreads), Before + SanitizerThreads) << "every thread has ended";
  }
}

// A host program that opens many small archives pays nothing for threads:
// two small files are packed, and two entries tested and expanded, on the
// calling thread alone, whatever Threads says.
TEST(ParallelEntriesConcurrency, SmallWorkStartsNoThreadAtAnyThreadCount) {
  TempDir Dir;
  std::vector<std::string> Files;
  for (int I = 0; I < 2; ++I) {
    Files.push_back(Dir / ("s" + std::to_string(I) + ".txt"));
    WriteFileBytes(Files.back(), CorpusPiece(static_cast<size_t>(I), 5000));
  }
  for (const int32_t Threads : {0, ManyThreads}) {
    SCOPED_TRACE(Threads);
    const int Before = ThreadCount();
    int Most = Before;
    TZarnel Z;
    WatchPacking(Z, Threads, Dir / "small.lzh", Files, Most);
    Z.Compress();
    Z.FilesToProcess().clear();
    Z.SetVerifyWithoutFiles(true);
    Z.Verify();
    Z.SetVerifyWithoutFiles(false);
    Z.Verify();
    Z.SetTargetPath(Dir / ("out" + std::to_string(Threads)));
    Z.SetMakeDirectories(true);
    Z.Expand();
    EXPECT_EQ(Z.ProcessedFiles().size(), 2u);
    EXPECT_EQ(Most, Before);
    std::filesystem::remove(Dir / "small.lzh");
  }
}

// Many small entries are tested on a few workers only: more would take
// processors from the rest of the machine and gain nothing, the calling
// thread's walk of the headers being the limit.
TEST(ParallelEntriesConcurrency, SmallEntriesAreDecodedOnAFewWorkers) {
  TempDir Dir;
  std::vector<std::string> Files;
  // 7000 entries of 900 B: the work of six workers, entries worth four.
  std::vector<uint8_t> Text;
  for (const std::string& F : CorpusFiles()) {
    const std::vector<uint8_t> Bytes = ReadFileBytes(F);
    Text.insert(Text.end(), Bytes.begin(), Bytes.end());
  }
  ASSERT_GT(Text.size(), size_t{1} << 20);
  for (size_t I = 0; I < 7000; ++I) {
    Files.push_back(Dir / ("s" + std::to_string(I) + ".txt"));
    const size_t Start = (I * 900) % (Text.size() - 900);
    WriteFileBytes(Files.back(), std::vector<uint8_t>(Text.begin() + static_cast<std::ptrdiff_t>(Start),
                                                      Text.begin() + static_cast<std::ptrdiff_t>(Start + 900)));
  }
  TZarnel Z;
  Z.SetThreads(16);
  Z.SetArchiveName(Dir / "small.lzh");
  Z.SetCompressionMethod(colh0);  // stored: quick to pack, also under ThreadSanitizer
  Z.SetFilesToProcess(Files);
  Z.Compress();
  const int Before = ThreadCount();
  int Most = Before;
  // Every 16th report: reading /proc at each would take longer than the work.
  int Reports = 0;
  Z.OnShowProgress = [&](int32_t&) {
    if (++Reports % 16 == 0) Most = std::max(Most, ThreadCount());
  };
  Z.FilesToProcess().clear();
  Z.SetVerifyWithoutFiles(true);
  Z.Verify();
  EXPECT_EQ(Z.ProcessedFiles().size(), Files.size());
  EXPECT_GT(Most, Before);
  EXPECT_LE(Most, Before + DecodeWorkersBase + SanitizerThreads);
}

// The calling thread does not sleep on a small entry a worker is still
// decoding: Take hands nothing over (the caller decodes it itself), the
// worker's result is dropped when it comes, and the runner ends cleanly.
TEST(ParallelEntriesConcurrency, CallerTakesOverAnEntryAWorkerIsStillDecoding) {
  auto Pool = std::make_shared<TWorkerPool>(1);
  std::atomic<bool> Started{false}, Release{false};
  std::atomic<int> Coded{0};
  {
    TAheadRunner<TDecodedEntry> Runner(Pool, 1, 2,
                                       [&](size_t K, TAheadWorker&, TDecodedEntry& Out, const std::atomic<bool>&) {
                                         if (K == 0) {
                                           Started = true;
                                           while (!Release) std::this_thread::yield();
                                         }
                                         Out.Data.assign(100, static_cast<uint8_t>(K));
                                         Out.Ready = true;
                                         ++Coded;
                                       });
    while (!Started) std::this_thread::yield();
    EXPECT_EQ(Runner.Take(0, true), nullptr) << "entry 0 is still being decoded";
    Release = true;
    const std::unique_ptr<TDecodedEntry> Next = Runner.Take(1);
    // Entry 1 is the worker's, or the caller's when the worker had not reached it.
    if (Next) {
      EXPECT_EQ(Next->Data, std::vector<uint8_t>(100, 1));
    }
  }
  EXPECT_GE(Coded.load(), 1) << "the worker finished entry 0 and its result was dropped";
}

}  // namespace
}  // namespace zarnel::test
