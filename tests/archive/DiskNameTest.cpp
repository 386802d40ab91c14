// The names entries get on disk and in displays: cut at a NUL byte always;
// with the extended reading turned into UTF-8 by NameEncoding or the OS id.
#include <gtest/gtest.h>

#include <string>

#include "archive/Zarnel.h"

namespace zarnel {
namespace {

TEST(DiskNameTest, NamesAreCutAtNulAndConvertedOnlyWithTheExtendedReading) {
  const std::string Sjis = "\x93\xFA\x96\x7B\\\x83\x65\x83\x58\x83\x67.txt";  // 日本\テスト.txt
  struct {
    const char* What;
    bool Extended;
    const char* Encoding;
    std::string Stored;
    char OsId;
    std::string Disk;
  } Cases[] = {
      {"strict: bytes kept", false, "", Sjis, 'M', Sjis},
      {"strict: cut at NUL", false, "", std::string("A.TXT\0comment", 13), 'M', "A.TXT"},
      {"strict: NameEncoding has no say", false, "CP437", "CAF\x90", 'M', "CAF\x90"},
      {"by OS id: Shift-JIS, '/' between folders", true, "", Sjis, 'M', "日本/テスト.txt"},
      {"by OS id: CP437", true, "", "CAF\x90.TXT", '\0', "CAFÉ.TXT"},
      {"by OS id: ISO-8859-1, cut at NUL", true, "", std::string("K\xF6ln\0Kommentar", 15), 'A', "Köln"},
      {"raw", true, "raw", std::string("CAF\x90\0x", 6), 'M', "CAF\x90"},
      {"named: CP437 over a Shift-JIS reading", true, "CP437", "\x83\x65", 'M', "âe"},
      {"named: SHIFT_JIS over the Amiga rule", true, "SHIFT_JIS", "\x93\xFA", 'A', "日"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TZarnel Z;
    Z.SetExtendedFormats(C.Extended);
    Z.SetNameEncoding(C.Encoding);
    EXPECT_EQ(Z.DiskName(C.Stored, C.OsId), C.Disk);
  }
}

TEST(DiskNameTest, AnUnknownNameEncodingRaisesEConvertError) {
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetNameEncoding("NO-SUCH-CHARSET");
  EXPECT_THROW(Z.DiskName("a", 'M'), EConvertError);
}

}  // namespace
}  // namespace zarnel
