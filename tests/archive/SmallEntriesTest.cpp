// Compress with many small sources, whose entries it builds in memory and
// writes many at a time: at every file the archive on disk reads up to a
// complete entry, a failure after many entries leaves the archive as it was,
// and sources on both sides of the in-memory size read back as their files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/OperationsTestSupport.h"

namespace zarnel {
namespace {

using namespace test;
using namespace test::builder;
using Names = std::vector<std::string>;

const std::vector<TTestEntry> OldEntries = {{"A.TXT", "alpha"}, {"B.TXT", "bravo"}};

// 400 sources of 200 B to 5 KB, every other one stored (entries of several
// batches) and, among them, one of 200 KiB that streams into the archive on
// its own.
std::vector<std::string> WriteSources(const TempDir& Dir) {
  std::vector<std::string> Paths;
  for (uint32_t I = 0; I < 400; ++I) {
    char Name[32];
    std::snprintf(Name, sizeof Name, "f%03u.txt", static_cast<unsigned>(I));
    const size_t Size = I == 50 ? size_t{200} << 10 : 200 + (I * 37) % 4800;
    WriteFileBytes(Dir / Name, I % 2 ? RandomBytes(Size, I) : CompressibleBytes(Size, I + 1));
    Paths.push_back(Dir / Name);
  }
  return Paths;
}

enum class TStart { NoArchive, Append, Rebuild };
const char* NameOf(TStart S) {
  return S == TStart::NoArchive ? "new" : S == TStart::Append ? "append" : "rebuild";
}

void Prepare(TStart Start, const std::string& Archive) {
  if (Start == TStart::NoArchive) std::filesystem::remove(Archive);
  else WriteArchive(Archive, OldEntries);
}

void Add(TStart Start, const std::string& Archive, const std::vector<std::string>& Sources, bool Extended,
         const TZarnelAfterProcessedEvent& After = {}) {
  CompressFiles(Archive, Sources, [&](TZarnel& Z) {
    Z.SetCompressionMethod(colh5);
    Z.SetAllowDuplicates(Start == TStart::Append);
    Z.SetExtendedFormats(Extended);
    Z.OnAfterProcessed = After;
  });
}

TEST(SmallEntries, TheArchiveOnDiskReadsUpToACompleteEntryAtEveryFile) {
  for (TStart Start : {TStart::NoArchive, TStart::Append}) {
    for (bool Extended : {false, true}) {
      SCOPED_TRACE(std::string(NameOf(Start)) + (Extended ? ", extended" : ""));
      TempDir Dir;
      const std::vector<std::string> Sources = WriteSources(Dir);
      const std::string Archive = Dir / "arc.lzh";
      Prepare(Start, Archive);
      Add(Start, Archive, Sources, Extended);
      const Names Final = test::EntryNames(Archive);
      ASSERT_EQ(Final.size(), Sources.size() + (Start == TStart::Append ? OldEntries.size() : 0));

      // What a kill at each file would leave: a copy of the archive as it is.
      Prepare(Start, Archive);
      const std::string Copy = Dir / "moment.lzh";
      size_t Moments = 0;
      size_t Grown = 0;  // moments at which new entries had reached the disk
      size_t Last = Start == TStart::Append ? OldEntries.size() : 0;
      Add(Start, Archive, Sources, Extended, [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
        ++Moments;
        if (!std::filesystem::exists(Archive)) return;
        WriteFileBytes(Copy, ReadFileBytes(Archive));
        const Names Now = test::EntryNames(Copy);
        ASSERT_LE(Now.size(), Final.size());
        EXPECT_EQ(Now, Names(Final.begin(), Final.begin() + static_cast<std::ptrdiff_t>(Now.size())));
        if (Start == TStart::Append) {
          EXPECT_GE(Now.size(), OldEntries.size());
        }
        EXPECT_GE(Now.size(), Last);
        if (Now.size() > Last) ++Grown;
        Last = Now.size();
        if (Moments % 50 == 0) {
          TZarnel V;
          V.SetArchiveName(Copy);
          V.SetExtendedFormats(Extended);
          EXPECT_NO_THROW(V.Verify());
        }
      });
      EXPECT_EQ(Moments, Sources.size());
      // The entries reach the disk batch by batch (the streamed one alone),
      // not only at the end.
      EXPECT_GE(Grown, 2u);
      EXPECT_EQ(test::EntryNames(Archive), Final);
    }
  }
}

TEST(SmallEntries, AFailureAfterManyEntriesLeavesTheArchiveAsItWas) {
  for (TStart Start : {TStart::NoArchive, TStart::Append, TStart::Rebuild}) {
    SCOPED_TRACE(NameOf(Start));
    TempDir Dir;
    const std::vector<std::string> Sources = WriteSources(Dir);
    const std::string Archive = Dir / "arc.lzh";
    Prepare(Start, Archive);
    const std::vector<uint8_t> Before = Start == TStart::NoArchive ? std::vector<uint8_t>{} : ReadFileBytes(Archive);
    const std::vector<std::string> Files = PathsBelow(Dir.Path());
    size_t Done = 0;
    EXPECT_THROW(Add(Start, Archive, Sources, true,
                     [&](const std::string&, const std::string&, int32_t, TZarnelProcessMode) {
                       if (++Done == 300) throw std::runtime_error("stopped by the test");
                     }),
                 std::runtime_error);
    if (Start == TStart::NoArchive) {
      EXPECT_FALSE(std::filesystem::exists(Archive));
    } else if (Start == TStart::Append) {
      // Cut back to where the append began: the end marker it wrote over is
      // not put back (the archive reads to its end all the same).
      EXPECT_EQ(ReadFileBytes(Archive), std::vector<uint8_t>(Before.begin(), Before.end() - 1));
      EXPECT_EQ(test::EntryNames(Archive), (Names{"A.TXT", "B.TXT"}));
    } else {
      EXPECT_EQ(ReadFileBytes(Archive), Before);
    }
    EXPECT_EQ(PathsBelow(Dir.Path()), Files);
  }
}

TEST(SmallEntries, SourcesAroundTheInMemorySizeReadBackAsTheirFiles) {
  const size_t Sizes[] = {0, 1, 100, (size_t{64} << 10) - 1, size_t{64} << 10, (size_t{64} << 10) + 1, 7, 300000, 2};
  for (TZarnelMethod Method : {colh0, colh5}) {
    SCOPED_TRACE(Method);
    TempDir Dir;
    std::vector<std::string> Sources;
    for (size_t I = 0; I < std::size(Sizes); ++I) {
      const std::string Path = Dir / ("s" + std::to_string(I) + ".bin");
      // Odd ones cannot be packed smaller and are stored.
      WriteFileBytes(Path, I % 2 ? RandomBytes(Sizes[I], static_cast<uint32_t>(I)) : CompressibleBytes(Sizes[I]));
      Sources.push_back(Path);
    }
    const std::string Archive = Dir / "arc.lzh";
    CompressFiles(Archive, Sources, [&](TZarnel& Z) { Z.SetCompressionMethod(Method); });
    const std::vector<TListedEntry> Entries = ListEntries(Archive);
    ASSERT_EQ(Entries.size(), std::size(Sizes));
    for (size_t I = 0; I < Entries.size(); ++I) EXPECT_EQ(Entries[I].Info.OriginalSize, static_cast<int64_t>(Sizes[I]));

    TZarnel X;
    X.SetArchiveName(Archive);
    X.SetTargetPath(Dir / "out");
    X.SetMakeDirectories(true);
    X.Expand();
    EXPECT_EQ(X.ProcessedFiles().size(), std::size(Sizes));
    for (size_t I = 0; I < std::size(Sizes); ++I) {
      const std::string Name = "S" + std::to_string(I) + ".BIN";
      EXPECT_EQ(ReadFileBytes(Dir / ("out/" + Name)), ReadFileBytes(Sources[I])) << Name;
    }
  }
}

}  // namespace
}  // namespace zarnel
