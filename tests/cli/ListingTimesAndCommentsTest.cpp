// zarnel l and l --json show the time an entry carries to the second (its
// Unix time from extension 0x54, a level-2 header or LHa for UNIX's level-0
// area, or its Windows time from extension 0x41), the MS-DOS time only where
// there is no other, and the comment from every place a header keeps one
// (extension 0x3F, LhA's level-2 extension 0x71, behind a NUL in the name).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

using namespace zarnel::test;

namespace {

std::vector<uint8_t> U8(const std::string& S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

// An entry of a table row: a level-0/1 or a level-2 header, "hi" as data.
struct TEntry {
  int Level;
  char OsId;
  std::string Name;
  std::vector<TRawExtension> Extensions;  // levels 1 and 2
  std::vector<uint8_t> Area;              // level 0: behind the CRC
  uint32_t Level2Time = 0;
};

std::vector<uint8_t> Bytes(const TEntry& E) {
  const std::string Data = "hi";
  std::vector<uint8_t> B;
  if (E.Level == 2) {
    TRawLevel2Header H;
    H.PackedSize = H.OriginalSize = 2;
    H.Crc = Crc16Of(Data);
    H.OsId = E.OsId;
    H.UnixTime = E.Level2Time;
    H.Extensions.push_back({0x01, U8(E.Name), std::nullopt});
    H.Extensions.insert(H.Extensions.end(), E.Extensions.begin(), E.Extensions.end());
    B = RawLevel2HeaderBytes(H);
  } else {
    TRawHeader H;
    H.Level = static_cast<uint8_t>(E.Level);
    H.PackedSize = H.OriginalSize = 2;
    H.Crc = Crc16Of(Data);
    H.OsId = E.OsId;
    H.Name = E.Name;
    H.FileTime = 0x9B69;  // 19:27:18, as MS-DOS holds 19:27:19
    H.FileDate = 0x5AC1;  // 2025-06-01
    H.Extensions = E.Extensions;
    H.AfterCrc = E.Area;
    H.HeaderSizeDelta = static_cast<int>(E.Area.size());
    B = RawHeaderBytes(H);
  }
  B.insert(B.end(), Data.begin(), Data.end());
  B.push_back(0);
  return B;
}

std::vector<uint8_t> Le32Of(int64_t V) {
  std::vector<uint8_t> B;
  PutLe32(B, static_cast<uint32_t>(V));
  return B;
}

// Extension 0x41: creation, modification and last access as FILETIME values.
std::vector<uint8_t> WindowsTimes(int64_t UnixSeconds, int64_t Units) {
  const uint64_t FileTime = static_cast<uint64_t>(UnixSeconds + 11644473600) * 10000000 + static_cast<uint64_t>(Units);
  std::vector<uint8_t> B;
  for (int K = 0; K < 3; ++K) {
    const std::vector<uint8_t> V = Le64Bytes(FileTime);
    B.insert(B.end(), V.begin(), V.end());
  }
  return B;
}

std::vector<uint8_t> UnixArea(int64_t Time) {
  std::vector<uint8_t> A{'U', 0};
  PutLe32(A, static_cast<uint32_t>(Time));
  PutLe16(A, 0100644);
  PutLe16(A, 1000);
  PutLe16(A, 1000);
  return A;
}

// The Date and Time columns of the first entry line of `l`.
std::string TableTime(const std::string& Out) {
  const size_t Heading = Out.find("Date");
  const size_t Line = Out.find('\n', Out.find('\n') + 1) + 1;
  return Out.substr(Line + Heading, 19);
}

}  // namespace

TEST(ZarnelListingTimes, TheUnixOrWindowsTimeIsShownToTheSecondWhereTheHeaderCarriesOne) {
  const int64_t Evening = Utc(2025, 6, 1, 19, 27, 19);
  struct {
    const char* What;
    TEntry Entry;
    const char* Shown;  // in UTC, l's "YYYY-MM-DD HH:MM:SS"
  } Cases[] = {
      {"level 1, extension 0x54",
       {1, 'U', "a.txt", {{0x54, Le32Of(Evening), std::nullopt}}, {}, 0},
       "2025-06-01 19:27:19"},
      {"level 0, LHa for UNIX's Unix area", {0, 'U', "a.txt", {}, UnixArea(Evening), 0}, "2025-06-01 19:27:19"},
      {"level 2 on its second day of 1970", {2, 'U', "a.txt", {}, {}, 86400}, "1970-01-02 00:00:00"},
      {"level 2, extension 0x41 finer than the header's time",
       {2,
        'w',
        "a.txt",
        {{0x41, WindowsTimes(Evening, 9999999), std::nullopt}},
        {},
        static_cast<uint32_t>(Evening - 7)},
       "2025-06-01 19:27:19"},
      {"level 1, no time but the MS-DOS one", {1, 'M', "a.txt", {}, {}, 0}, "2025-06-01 19:27:18"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    const std::string Archive = Dir / "t.lzh";
    WriteFileBytes(Archive, Bytes(C.Entry));
    const TRun Table = RunZarnel("l " + Q(Archive), ".", "", "TZ=UTC");
    ASSERT_EQ(Table.Status, 0) << Table.Err;
    EXPECT_EQ(TableTime(Table.Out), C.Shown) << Table.Out;
    const TRun Json = RunZarnel("l --json " + Q(Archive), ".", "", "TZ=UTC");
    ASSERT_EQ(Json.Status, 0) << Json.Err;
    std::string Iso = C.Shown;
    Iso[10] = 'T';
    EXPECT_EQ(nlohmann::json::parse(Json.Out)["entries"][0]["modified"], Iso);
  }
}

TEST(ZarnelListingTimes, ZarnelsOwnEntriesListAtTheSecondTheFileWasChangedAtEveryLevel) {
  TempDir Dir;
  WriteFileText(Dir / "odd.txt", "odd");
  const int64_t Odd = Utc(2021, 3, 4, 5, 6, 7);
  const struct timespec Times[2] = {{static_cast<time_t>(Odd), 0}, {static_cast<time_t>(Odd), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Dir / "odd.txt").c_str(), Times, 0), 0);
  for (int Level : {0, 1, 2}) {
    SCOPED_TRACE("level " + std::to_string(Level));
    const std::string Archive = Dir / ("l" + std::to_string(Level) + ".lzh");
    ASSERT_EQ(
        RunZarnel("a -q --level " + std::to_string(Level) + " " + Q(Archive) + " odd.txt", Dir.Path(), "", "TZ=UTC")
            .Status,
        0);
    const TRun Table = RunZarnel("l " + Q(Archive), ".", "", "TZ=UTC");
    EXPECT_EQ(TableTime(Table.Out), "2021-03-04 05:06:07") << Table.Out;
  }
  // --strict lists the MS-DOS time the described header holds.
  const TRun Strict = RunZarnel("--strict l " + Q(Dir / "l1.lzh"), ".", "", "TZ=UTC");
  EXPECT_EQ(TableTime(Strict.Out), "2021-03-04 05:06:06") << Strict.Out;
}

TEST(ZarnelListingComments, CommentsComeFromEveryPlaceAHeaderKeepsThem) {
  const std::string Note = "a file note";
  struct {
    const char* What;
    TEntry Entry;
  } Cases[] = {
      {"LhA's level 2 (AmigaOS, MorphOS): extension 0x71",
       {2, 'A', "hello.txt", {{0x71, U8(Note), std::nullopt}}, {}, 0}},
      {"level 1 behind a NUL in the name", {1, 'A', "hello.txt" + std::string(1, '\0') + Note, {}, {}, 0}},
      {"level 0 behind a NUL in the name", {0, '\0', "hello.txt" + std::string(1, '\0') + Note, {}, {}, 0}},
      {"level 1, extension 0x3F", {1, 'M', "hello.txt", {{0x3F, U8(Note), std::nullopt}}, {}, 0}},
      {"level 2, extension 0x3F", {2, 'w', "hello.txt", {{0x3F, U8(Note), std::nullopt}}, {}, 0}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    const std::string Archive = Dir / "c.lzh";
    WriteFileBytes(Archive, Bytes(C.Entry));
    const TRun Json = RunZarnel("l --json " + Q(Archive));
    ASSERT_EQ(Json.Status, 0) << Json.Err;
    const nlohmann::json E = nlohmann::json::parse(Json.Out)["entries"][0];
    EXPECT_EQ(E["name"], "hello.txt");
    EXPECT_EQ(E.value("comment", ""), Note);
  }
  // An Amiga comment in ISO-8859-1, read as the entry's name is.
  TempDir Dir;
  const std::string Archive = Dir / "latin.lzh";
  WriteFileBytes(Archive, Bytes({2,
                                 'A',
                                 "K\xF6ln",
                                 {{0x71,
                                   U8("Dom \xFC"
                                      "ber dem Rhein"),
                                   std::nullopt}},
                                 {},
                                 0}));
  const TRun Json = RunZarnel("l --json " + Q(Archive));
  ASSERT_EQ(Json.Status, 0) << Json.Err;
  const nlohmann::json E = nlohmann::json::parse(Json.Out)["entries"][0];
  EXPECT_EQ(E["name"], "Köln");
  EXPECT_EQ(E["comment"], "Dom über dem Rhein");
}
