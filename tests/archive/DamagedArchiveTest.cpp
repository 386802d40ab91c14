// Damaged archives with the extended reading: a header that cannot be read
// ends the walk behind the entries in front of it (Damage() says where and
// why), an entry of an unknown method is listed and refused alone, Salvage
// goes on behind damage of every kind the table makes, and KeepDamaged keeps
// a failed entry as NAME.damaged only.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "archive/OperationsTestSupport.h"
#include "support/DamageCases.h"

namespace zarnel::test {
namespace {

namespace fs = std::filesystem;

// A component with the extended formats on, for Archive.
void ReadExtended(TZarnel& Z, const std::string& Archive) {
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Archive);
}

// Three stored entries; the third header's checksum byte is off.
std::vector<uint8_t> ArchiveWithBadThirdHeader(const std::string& Path, int64_t& ThirdHeader) {
  CraftArchive(Path, {{"a.txt", Bytes("first")}, {"b.txt", Bytes("second")}, {"c.txt", Bytes("third")}});
  std::vector<uint8_t> Raw = ReadFileBytes(Path);
  ThirdHeader = (24 + 5 + 5) + (24 + 5 + 6);
  Raw[static_cast<size_t>(ThirdHeader) + 1] ^= 0x55;
  WriteFileBytes(Path, Raw);
  return Raw;
}

TEST(DamagedArchive, ScanKeepsTheEntriesBeforeAnUnreadableHeaderAndSaysWhereItStopped) {
  TempDir Dir;
  int64_t Third = 0;
  ArchiveWithBadThirdHeader(Dir / "arc.lzh", Third);
  TZarnel Z;
  ReadExtended(Z, Dir / "arc.lzh");
  ASSERT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileNames(), (std::vector<std::string>{"a.txt", "b.txt"}));
  ASSERT_EQ(Z.Damage().size(), 1u);
  EXPECT_EQ(Z.Damage()[0].Offset, Third);
  EXPECT_EQ(Z.Damage()[0].Length, 0);
  EXPECT_EQ(Z.Damage()[0].Reason.rfind("Bad checksum in LHARC archive header: ", 0), 0u) << Z.Damage()[0].Reason;

  // Without the extended formats the whole archive is refused.
  TZarnel Strict;
  Strict.SetArchiveName(Dir / "arc.lzh");
  EXPECT_THROW(Strict.Scan(), EZarnelBadChecksum);
  EXPECT_TRUE(Strict.FileNames().empty());
  EXPECT_TRUE(Strict.Damage().empty());
}

// A damaged first header is damage, not a self-extractor's program: the walk
// stops there (the search for an archive behind a program passes over a file
// that begins with a header's shape), and only Salvage goes on behind it.
TEST(DamagedArchive, ADamagedFirstHeaderIsReportedNotPassedOver) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("first")}, {"b.txt", Bytes("second")}});
  std::vector<uint8_t> Raw = ReadFileBytes(Dir / "arc.lzh");
  Raw[1] ^= 0x55;
  WriteFileBytes(Dir / "arc.lzh", Raw);
  TZarnel Z;
  ReadExtended(Z, Dir / "arc.lzh");
  ASSERT_TRUE(Z.Scan());
  EXPECT_TRUE(Z.FileNames().empty());
  ASSERT_EQ(Z.Damage().size(), 1u);
  EXPECT_EQ(Z.Damage()[0].Offset, 0);
  Z.SetSalvage(true);
  ASSERT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileNames(), std::vector<std::string>{"b.txt"});
  ASSERT_EQ(Z.Damage().size(), 1u);
  EXPECT_EQ(Z.Damage()[0].Offset, 0);
  EXPECT_EQ(Z.Damage()[0].Length, 24 + 5 + 5);
}

TEST(DamagedArchive, ExpandDoesItsWorkBeforeTheHeaderAndRaisesOnlyWithoutTheEvent) {
  for (const bool WithEvent : {true, false}) {
    SCOPED_TRACE(WithEvent);
    TempDir Dir;
    int64_t Third = 0;
    ArchiveWithBadThirdHeader(Dir / "arc.lzh", Third);
    TZarnel Z;
    ReadExtended(Z, Dir / "arc.lzh");
    Z.SetTargetPath(Dir / "out");
    Z.SetMakeDirectories(true);
    size_t Failed = 0;
    if (WithEvent) Z.OnEntryFailed = [&](const std::string&, const Exception&) { ++Failed; };
    if (WithEvent) {
      Z.Expand();
    } else {
      EXPECT_THROW(Z.Expand(), EZarnelBadChecksum);
    }
    EXPECT_EQ(Failed, 0u);
    EXPECT_EQ(PathsBelow(Dir / "out"), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_EQ(Z.Damage().size(), 1u);
    EXPECT_EQ(Z.Damage()[0].Offset, Third);
  }
}

TEST(DamagedArchive, AnEntryOfAnUnknownMethodIsListedAndRefusedAlone) {
  TempDir Dir;
  CraftArchive(Dir / "arc.lzh",
               {{"a.txt", Bytes("first")}, {"odd.bin", Bytes("????"), "-lh9-"}, {"c.txt", Bytes("third")}});
  TZarnel Z;
  ReadExtended(Z, Dir / "arc.lzh");
  ASSERT_TRUE(Z.Scan());
  ASSERT_EQ(Z.FileNames(), (std::vector<std::string>{"a.txt", "odd.bin", "c.txt"}));
  EXPECT_EQ(Z.FileInformation()[1]->Method, coUnknownMethod);
  EXPECT_EQ(MethodIdText(Z.FileInformation()[1]->MethodId), "-lh9-");
  EXPECT_TRUE(Z.Damage().empty());

  Z.SetTargetPath(Dir / "out");
  Z.SetMakeDirectories(true);
  std::vector<std::string> Reported;
  Z.OnEntryFailed = [&](const std::string& Name, const Exception& E) { Reported.push_back(Name + ": " + E.Message()); };
  Z.Expand();
  EXPECT_EQ(Reported, std::vector<std::string>{"odd.bin: Unrecognized compression method: \"-lh9-\" in header"});
  EXPECT_EQ(PathsBelow(Dir / "out"), (std::vector<std::string>{"a.txt", "c.txt"}));
}

// A sound archive of six -lh5- entries that the component packs, and a
// second one of two.
struct TSoundArchives {
  std::map<std::string, std::vector<uint8_t>> Files;
  std::vector<uint8_t> Sound, Other;
  std::vector<TEntrySpan> Spans;
};

std::vector<uint8_t> Pack(const std::string& Dir, const std::string& Archive, const std::vector<std::string>& Names) {
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Dir + "/" + Archive);
  Z.SetCompressionMethod(colh5);
  Z.SetArchiveType(caLHA);
  Z.SetTargetPath(Dir + "/src");
  std::vector<std::string> Paths;
  for (const std::string& N : Names) Paths.push_back(Dir + "/src/" + N);
  Z.SetFilesToProcess(Paths);
  Z.Compress();
  return ReadFileBytes(Dir + "/" + Archive);
}

TSoundArchives MakeSoundArchives(const std::string& Dir) {
  TSoundArchives S;
  fs::create_directories(Dir + "/src");
  std::vector<std::string> First, Second;
  for (int I = 0; I < 8; ++I) {
    std::vector<uint8_t> B = RandomBytes(1200 + 900 * I, 40 + I);
    for (int K = 0; K < 200 * (I + 1); ++K) {
      const std::string Line = "record " + std::to_string(K * 31 + I) + "\n";
      B.insert(B.end(), Line.begin(), Line.end());
    }
    const std::string Name = (I < 6 ? "f" : "g") + std::to_string(I) + ".bin";
    WriteFileBytes(Dir + "/src/" + Name, B);
    S.Files[Name] = B;
    (I < 6 ? First : Second).push_back(Name);
  }
  S.Sound = Pack(Dir, "sound.lzh", First);
  S.Other = Pack(Dir, "other.lzh", Second);
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Dir + "/sound.lzh");
  Z.Scan();
  std::vector<int64_t> Data, Packed;
  for (const auto& F : Z.FileInformation()) {
    Data.push_back(F->DataPosition);
    Packed.push_back(F->CompressedSize);
  }
  S.Spans = SpansOf(Z.FileNames(), Data, Packed);
  return S;
}

TEST(DamagedArchive, SalvageBringsBackEveryIntactEntryOfEveryKindOfDamage) {
  TempDir Dir;
  const TSoundArchives S = MakeSoundArchives(Dir.Path());
  ASSERT_EQ(S.Spans.size(), 6u);
  for (const TDamageCase& C : DamageCases(S.Sound, S.Spans, S.Other, {"g6.bin", "g7.bin"})) {
    SCOPED_TRACE(C.What);
    const std::string Out = Dir / "out";
    fs::remove_all(Out);
    WriteFileBytes(Dir / "damaged.lzh", C.Bytes);
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetSalvage(true);
    Z.SetSafeMode(true);
    Z.SetArchiveName(Dir / "damaged.lzh");
    Z.SetTargetPath(Out);
    Z.SetMakeDirectories(true);
    std::vector<std::string> Failed;
    Z.OnEntryFailed = [&](const std::string& Name, const Exception&) { Failed.push_back(Name); };
    Z.Expand();
    // Every intact entry byte-equal, and nothing else under an entry's name.
    for (const std::string& Name : C.Intact) EXPECT_EQ(ReadFileBytes(Out + "/" + Name), S.Files.at(Name)) << Name;
    for (const std::string& Name : PathsBelow(Out)) {
      EXPECT_EQ(ReadFileBytes(Out + "/" + Name), S.Files.at(Name)) << Name;
    }
    // The listing's walk is Expand's: the same entries, in the same order.
    ASSERT_TRUE(Z.Scan());
    for (const std::string& Name : C.Intact) {
      EXPECT_NE(std::find(Z.FileNames().begin(), Z.FileNames().end(), Name), Z.FileNames().end()) << Name;
    }
    for (const TZarnelDamage& D : Z.Damage()) EXPECT_GT(D.Length, 0);
  }
}

TEST(DamagedArchive, WithoutSalvageTheWalkStopsAtTheDamage) {
  TempDir Dir;
  const TSoundArchives S = MakeSoundArchives(Dir.Path());
  const std::vector<TDamageCase> Cases = DamageCases(S.Sound, S.Spans, S.Other, {"g6.bin", "g7.bin"});
  const TDamageCase& Header = Cases[1];  // a byte flipped in the third header
  WriteFileBytes(Dir / "damaged.lzh", Header.Bytes);
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Dir / "damaged.lzh");
  ASSERT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileNames(), (std::vector<std::string>{"f0.bin", "f1.bin"}));
  ASSERT_EQ(Z.Damage().size(), 1u);
  EXPECT_EQ(Z.Damage()[0].Offset, S.Spans[2].Header);

  Z.SetSalvage(true);
  ASSERT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileNames(), (std::vector<std::string>{"f0.bin", "f1.bin", "f3.bin", "f4.bin", "f5.bin"}));
  ASSERT_EQ(Z.Damage().size(), 1u);
  EXPECT_EQ(Z.Damage()[0].Offset, S.Spans[2].Header);
  EXPECT_EQ(Z.Damage()[0].Length, S.Spans[3].Header - S.Spans[2].Header);
}

TEST(DamagedArchive, KeepDamagedKeepsAFailedEntryUnderAnotherNameOnly) {
  for (const bool Keep : {false, true}) {
    SCOPED_TRACE(Keep);
    TempDir Dir;
    CraftArchive(Dir / "arc.lzh", {{"a.txt", Bytes("first")}, {"bad.txt", Bytes("damaged"), "-lh0-", -1, 0x1234}});
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetSafeMode(true);
    Z.SetKeepDamaged(Keep);
    Z.SetArchiveName(Dir / "arc.lzh");
    Z.SetTargetPath(Dir / "out");
    Z.SetMakeDirectories(true);
    Z.OnEntryFailed = [](const std::string&, const Exception&) {};
    Z.Expand();
    std::vector<std::string> Left = {"a.txt"};
    if (Keep) Left.push_back("bad.txt.damaged");
    EXPECT_EQ(PathsBelow(Dir / "out"), Left);
    if (Keep) {
      EXPECT_EQ(ReadFileBytes(Dir / "out/bad.txt.damaged"), Bytes("damaged"));
    }
  }
}

}  // namespace
}  // namespace zarnel::test
