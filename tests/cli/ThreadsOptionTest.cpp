// `zarnel -j N` / `--threads N` (before or after the command) and the
// environment variable ZARNEL_THREADS: the same archive and the same test
// report at every count, the option wins over the variable, and bad values
// are usage errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "support/TestSupport.h"

using namespace zarnel::test;

namespace {

// Forty files from the corpus pieces, named f00.dat ... f39.dat.
void MakeFiles(const TempDir& Dir) {
  const std::vector<std::string> Corpus = CorpusFiles();
  for (size_t I = 0; I < 40; ++I) {
    std::vector<uint8_t> Data = ReadFileBytes(Corpus[I % Corpus.size()]);
    Data.resize(std::min<size_t>(Data.size(), 2000 + 1500 * I));
    WriteFileBytes(Dir / ((I < 10 ? "f0" : "f") + std::to_string(I) + ".dat"), Data);
  }
}

}  // namespace

TEST(ZarnelThreadsOption, EveryThreadCountWritesTheSameArchive) {
  TempDir Dir;
  MakeFiles(Dir);
  const TRun One = RunZarnel("-j 1 a -q one.lzh f*.dat", Dir.Path());
  ASSERT_EQ(One.Status, 0) << One.Err;
  const std::vector<uint8_t> Expected = ReadFileBytes(Dir / "one.lzh");
  const struct {
    std::string Args, Env;
  } Cases[] = {
      {"-j 4 a -q out.lzh f*.dat", ""},
      {"a -q out.lzh f*.dat -j 3", ""},
      {"--threads 2 a -q out.lzh f*.dat", ""},
      {"a -q out.lzh f*.dat", "ZARNEL_THREADS=5"},
      {"a -q out.lzh f*.dat", "ZARNEL_THREADS=0"},
      {"-j 1000 a -q out.lzh f*.dat", ""},
      // The option wins: the variable is not even read.
      {"-j 2 a -q out.lzh f*.dat", "ZARNEL_THREADS=many"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Env + " " + C.Args);
    std::remove((Dir / "out.lzh").c_str());
    const TRun R = RunZarnel(C.Args, Dir.Path(), "", C.Env);
    ASSERT_EQ(R.Status, 0) << R.Err;
    EXPECT_TRUE(ReadFileBytes(Dir / "out.lzh") == Expected);
  }
}

TEST(ZarnelThreadsOption, TestReportsTheSameAtEveryThreadCount) {
  TempDir Dir;
  MakeFiles(Dir);
  ASSERT_EQ(RunZarnel("-j 1 a -q arc.lzh f*.dat", Dir.Path()).Status, 0);
  // Damage two entries in the middle.
  std::vector<uint8_t> Bytes = ReadFileBytes(Dir / "arc.lzh");
  Bytes[Bytes.size() / 3] ^= 0x55;
  Bytes[Bytes.size() / 2] ^= 0x55;
  WriteFileBytes(Dir / "arc.lzh", Bytes);
  const TRun One = RunZarnel("t -v arc.lzh -j 1", Dir.Path());
  EXPECT_EQ(One.Status, 1);
  EXPECT_NE(One.Err, "");
  for (const char* Threads : {"4", "8", "0"}) {
    const TRun Many = RunZarnel("t -v arc.lzh", Dir.Path(), "", std::string("ZARNEL_THREADS=") + Threads);
    EXPECT_EQ(Many.Status, One.Status) << Threads;
    EXPECT_EQ(Many.Out, One.Out) << Threads;
    EXPECT_EQ(Many.Err, One.Err) << Threads;
  }
}

TEST(ZarnelThreadsOption, BadCountsAreUsageErrors) {
  TempDir Dir;
  WriteFileText(Dir / "a.txt", "alpha");
  const struct {
    std::string Args, Env;
  } Cases[] = {
      {"-j -1 a out.lzh a.txt", ""},
      {"--threads lots a out.lzh a.txt", ""},
      {"a out.lzh a.txt", "ZARNEL_THREADS=lots"},
      {"a out.lzh a.txt", "ZARNEL_THREADS=-2"},
      {"a out.lzh a.txt", "ZARNEL_THREADS=3x"},
      // Whitespace in front, which strtol would pass over: a space, a tab, a newline.
      {"a out.lzh a.txt", "ZARNEL_THREADS=' 2'"},
      {"a out.lzh a.txt", "ZARNEL_THREADS=$'\\t2'"},
      {"a out.lzh a.txt", "ZARNEL_THREADS=$'\\n2'"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Env + " " + C.Args);
    const TRun R = RunZarnel(C.Args, Dir.Path(), "", C.Env);
    EXPECT_EQ(R.Status, 2) << R.Err;
    EXPECT_NE(R.Err, "");
  }
}
