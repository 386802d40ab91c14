// Compress with -lh6- and -lh7-: written with ExtendedFormats on (and then
// verified and expanded byte-equal, at both header levels), stored as -lh0-
// with it off, as every other read-only method.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OperationsTestSupport.h"
#include "archive/Zarnel.h"
#include "platform/Paths.h"

namespace zarnel::test {
namespace {

// Files around both dictionary sizes, an empty one, one that does not shrink
// and a corpus file.
std::map<std::string, std::vector<uint8_t>> WriteSources(const std::string& Dir) {
  std::map<std::string, std::vector<uint8_t>> Files;
  for (size_t Size : {size_t{32767}, size_t{32768}, size_t{32769}, size_t{65535}, size_t{65536}, size_t{65537}}) {
    // The size doubles as the seed, so the files differ in content as well as in length. 32768 and
    // 65536 are the dictionary sizes of -lh6- and -lh7-, tried with one byte less and one more.
    Files["t" + std::to_string(Size) + ".txt"] = CompressibleBytes(Size, static_cast<uint32_t>(Size));
  }
  Files["empty.txt"] = {};
  Files["random.bin"] = RandomBytes(3000, 2);
  // The corpus file joins in only where it is found; later checks go by Files.size(), so they hold
  // either way.
  for (const std::string& Path : CorpusFiles()) {
    if (Path.find("/cantrbry/") != std::string::npos && Path.find("kennedy") != std::string::npos) {
      Files["kennedy.xls"] = ReadFileBytes(Path);
    }
  }
  for (const auto& [Name, Bytes] : Files) WriteFileBytes(Dir + "/" + Name, Bytes);
  return Files;
}

TEST(LargeDictionaryCompress, ExtendedFormatsWriteTheMethodOtherwiseTheFileIsStored) {
  const struct {
    TZarnelMethod Method;
    TZarnelArchiveType Type;
    bool Extended;
  } Cases[] = {
      {colh6, caLHA, true}, {colh7, caLHA, true}, {colh7, caLHARC, true}, {colh6, caLHA, false}, {colh7, caLHA, false},
  };
  TempDir Src;
  const auto Files = WriteSources(Src.Path());
  std::vector<std::string> Paths;
  for (const auto& [Name, Bytes] : Files) Paths.push_back(Src / Name);
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Method == colh6 ? "lh6" : "lh7") + (C.Type == caLHA ? " level 1" : " level 0") +
                 (C.Extended ? " extended" : " strict"));
    TempDir Dir;
    const std::string Archive = Dir / "a.lzh";
    CompressFiles(Archive, Paths, [&](TZarnel& Z) {
      Z.SetExtendedFormats(C.Extended);
      Z.SetCompressionMethod(C.Method);
      Z.SetArchiveType(C.Type);
    });

    TZarnel Z;
    // Extended formats are on for reading in each case, so the strict cases show what Compress
    // wrote and not what the reader accepts.
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Archive);
    Z.SetTargetPath(Dir / "out");
    Z.SetMakeDirectories(true);
    ASSERT_TRUE(Z.Scan());
    ASSERT_EQ(Z.FileNames().size(), Files.size());
    for (size_t I = 0; I < Z.FileNames().size(); ++I) {
      const TZarnelFileInfo& Info = *Z.FileNameObject(I);
      const std::string Name = LowerCase(Z.FileNames()[I]);
      SCOPED_TRACE(Name);
      EXPECT_EQ(Info.HeaderLevel, C.Type == caLHA ? 1 : 0);
      // Random bytes do not shrink, so even an extended run falls back to storing them. The empty
      // file keeps the chosen method, but 0 is not less than 0, so its sizes are left out below.
      if (!C.Extended || Name == "random.bin") {
        EXPECT_EQ(Info.Method, colh0);
      } else {
        EXPECT_EQ(Info.Method, C.Method);
        if (Name != "empty.txt") {
          EXPECT_LT(Info.CompressedSize, Info.OriginalSize);
        }
      }
    }
    // An empty list selects all entries, which the count after Verify relies on.
    Z.FilesToProcess().clear();
    Z.Verify();
    EXPECT_EQ(Z.ProcessedFiles().size(), Files.size());
    Z.Expand();
    std::map<std::string, std::vector<uint8_t>> Got;
    // The keys of Files are lower case and the expanded names may not be, so they are brought to
    // one case before the maps are compared.
    for (const auto& [Name, Bytes] : Snapshot(Dir / "out")) Got[LowerCase(Name)] = Bytes;
    EXPECT_TRUE(Got == Files);
  }
}

}  // namespace
}  // namespace zarnel::test
