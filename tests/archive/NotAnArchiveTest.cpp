// What Compress takes for an existing archive: with the extended reading an
// empty file, zeros, a Tovrin archive or a file where a header reads (behind a
// self-extractor's program too); any other file is refused untouched, short
// or long. The described reading takes any file of 22 bytes or less for an
// empty archive and replaces it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/OperationsTestSupport.h"
#include "archive/Zarnel.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

std::vector<uint8_t> Text(const std::string& S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

TEST(NotAnArchive, CompressRefusesAFileThatHoldsNoArchiveAndLeavesItUntouched) {
  TempDir Dir;
  WriteFileText(Dir / "new.txt", "the new file");
  const std::vector<uint8_t> Png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I',  'H',  'D',  'R', 0,
                                    0,    0,   1,   0,   0,    0,    1,    8,    6, 0, 0, 0,  0x1F, 0x15, 0xC4, 0x89};
  const std::vector<uint8_t> Archive = builder::ArchiveBytes({{"OLD.TXT", "old"}});
  const std::vector<uint8_t> Sfx = ReadFileBytes(FixturePath("lha213/sfx.exe"));
  struct TCase {
    const char* Case;
    std::vector<uint8_t> Bytes;
    bool Archive;      // taken for an archive with the extended reading
    bool StrictTaken;  // the described reading: 22 bytes or less, or a real archive
  };
  const TCase Cases[] = {
      {"an empty file", {}, true, true},
      {"one zero byte (an end marker)", {0}, true, true},
      {"zeros only", std::vector<uint8_t>(300, 0), true, true},
      {"an archive", Archive, true, true},
      {"a self-extractor", Sfx, true, true},
      {"a text of 22 bytes", Text("twenty-two bytes text\n"), false, true},
      {"a text of one byte", Text("x"), false, true},
      {"a longer text", Text("a text file that is longer than any empty archive\n"), false, false},
      {"a PNG picture", Png, false, false},
      {"an end marker and then text", Text(std::string(1, '\0') + "then text"), false, true},
  };
  for (bool Extended : {true, false}) {
    for (const TCase& C : Cases) {
      SCOPED_TRACE(std::string(C.Case) + (Extended ? ", extended" : ", described"));
      // Only the extended reading's search finds this self-extractor's archive.
      if (!Extended && C.Bytes == Sfx) continue;
      const std::string Path = Dir / "target.lzh";
      WriteFileBytes(Path, C.Bytes);
      TZarnel Z;
      Z.SetExtendedFormats(Extended);
      EXPECT_EQ(Z.IsArchiveFile(Path), C.Archive);
      Z.SetArchiveName(Path);
      Z.SetFilesToProcess({Dir / "new.txt"});
      const std::string Message = MessageOf([&] { Z.Compress(); });
      const bool Taken = Extended ? C.Archive : C.StrictTaken;
      if (Taken) {
        EXPECT_EQ(Message, "");
        TZarnel L;
        L.SetExtendedFormats(Extended);
        L.SetArchiveName(Path);
        ASSERT_TRUE(L.Scan());
        ASSERT_FALSE(L.FileNames().empty());
        // Where the new entry goes is the writer's order; that it is there is
        // what counts (in upper case at the described level 0 only).
        const std::string New = Extended ? "new.txt" : "NEW.TXT";
        EXPECT_NE(std::find(L.FileNames().begin(), L.FileNames().end(), New), L.FileNames().end());
      } else {
        // The described reading refuses it with what its reader or writer met.
        if (Extended) EXPECT_EQ(Message, "Not an LHA archive: " + Path);
        else EXPECT_NE(Message, "");
        EXPECT_EQ(ReadFileBytes(Path), C.Bytes);
      }
      EXPECT_EQ(PathsBelow(Dir.Path()).size(), 2u);
      if (Extended && !C.Archive) {
        EXPECT_THROW(Z.Compress(), EZarnelNotAnArchive);
        Z.SetAllowDuplicates(true);
        EXPECT_EQ(MessageOf([&] { Z.Compress(); }), "Not an LHA archive: " + Path);
        EXPECT_EQ(ReadFileBytes(Path), C.Bytes);
      }
    }
  }
}

}  // namespace
}  // namespace zarnel::test
