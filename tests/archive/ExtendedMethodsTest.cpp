// Entries of the methods that only the extended reading knows (-lh6-, -lh7-
// and LArc's -lz4-, -lz5-, -lzs-), in real archives: listed, verified and expanded byte-equal to
// lhasa with the extended reading on, refused by their method id with it off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OperationsTestSupport.h"
#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"
#include "archive/ZarnelInternals.h"

namespace zarnel::test {
namespace {

struct TExtendedFixture {
  const char* Path;
  const char* MethodId;  // of the first entry
};

const TExtendedFixture Fixtures[] = {
    {"larc333/lz4.lzs", "-lz4-"},           {"larc333/lz5.lzs", "-lz5-"},
    {"larc333/initial.lzs", "-lz5-"},  // matches into the initial window
    {"larc333/long.lzs", "-lz5-"},          {"larc333/subdir.lzs", "-lz4-"},
    {"lha_unix114i/h0_lh6.lzh", "-lh6-"},   {"lha_unix114i/h1_lh6.lzh", "-lh6-"},
    {"lha_unix114i/h0_lh7.lzh", "-lh7-"},   {"lha_unix114i/h1_lh7.lzh", "-lh7-"},
    {"lha_unix114i/lh6_long.lzh", "-lh6-"},  // 1.2 MB: far matches across the dictionary
    {"lha_unix114i/lh7_long.lzh", "-lh7-"}, {"lha_amiga_212/lh6.lzh", "-lh6-"},
    {"lhmelt_16536/h0_lh6.lzh", "-lh6-"},   {"lhmelt_16536/h0_lh7.lzh", "-lh7-"},
    {"explzh_723/h0_lh6.lzh", "-lh6-"},     {"explzh_723/h1_lh6.lzh", "-lh6-"},
    {"explzh_723/h0_lh7.lzh", "-lh7-"},     {"explzh_723/h1_lh7.lzh", "-lh7-"},
};

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

TEST(ExtendedMethods, ListVerifyAndExpandLikeLhasa) {
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  for (const TExtendedFixture& F : Fixtures) {
    SCOPED_TRACE(F.Path);
    const std::string Archive = FixturePath(F.Path);
    TempDir Dir;
    TZarnelInternals Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Archive);
    Z.SetTargetPath(Dir / "ours");
    Z.SetMakeDirectories(true);
    ASSERT_TRUE(Z.Scan());
    ASSERT_FALSE(Z.FileInformation().empty());
    EXPECT_EQ(MethodIdText(MethodIds[Z.FileInformation()[0]->Method]), F.MethodId);

    Z.Verify();
    EXPECT_EQ(Z.ProcessedFiles().size(), Z.FileNames().size());
    Z.Expand();
    EXPECT_EQ(Z.ProcessedFiles().size(), Z.FileNames().size());

    ASSERT_EQ(RunCommand("lhasa xw=" + ShellQuote(Dir / "peer") + " " + ShellQuote(Archive) + " >/dev/null 2>&1"), 0);
    std::map<std::string, std::vector<uint8_t>> Ours, Peer;
    for (auto& [Path, Data] : Snapshot(Dir / "ours")) Ours[Lower(Path)] = Data;
    for (auto& [Path, Data] : Snapshot(Dir / "peer")) Peer[Lower(Path)] = Data;
    ASSERT_FALSE(Peer.empty());
    EXPECT_TRUE(Ours == Peer);
  }
}

TEST(ExtendedMethods, WithoutTheExtendedReadingTheMethodIsRefused) {
  for (const TExtendedFixture& F : Fixtures) {
    SCOPED_TRACE(F.Path);
    TZarnel Z;
    Z.SetArchiveName(FixturePath(F.Path));
    EXPECT_EQ(MessageOf([&] { Z.Scan(); }),
              std::string("Unrecognized compression method: \"") + F.MethodId + "\" in header");
    EXPECT_TRUE(Z.FileNames().empty());
  }
}

// The Canterbury corpus packed by jlha as -lh6- and -lh7- expands to itself.
// (Header level 0: jlha's level-1 headers carry OS id 0, which only the reading
// of every OS id will take.)
TEST(ExtendedMethods, JlhaLh6AndLh7ArchivesExpandToTheirFiles) {
  if (!HaveTool("jlha")) GTEST_SKIP() << "jlha is not installed";
  TempDir Dir;
  std::vector<std::string> Names;
  std::map<std::string, std::vector<uint8_t>> Files;
  for (const std::string& Path : CorpusFiles()) {
    if (Path.find("/cantrbry/") == std::string::npos) continue;
    const std::string Name = "f" + std::to_string(Names.size()) + ".bin";
    Files[Name] = ReadFileBytes(Path);
    WriteFileBytes(Dir / Name, Files[Name]);
    Names.push_back(Name);
  }
  ASSERT_FALSE(Names.empty());
  const struct {
    const char* Options;
    TZarnelMethod Method;
  } Cases[] = {{"c0o6q", colh6}, {"c0o7q", colh7}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Options);
    const std::string Archive = std::string(C.Options) + ".lzh";
    std::string Command = "cd " + ShellQuote(Dir.Path()) + " && jlha " + C.Options + " " + Archive;
    for (const std::string& Name : Names) Command += " " + Name;
    ASSERT_EQ(RunCommand(Command + " >/dev/null 2>&1"), 0);
    TZarnelInternals Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Dir / Archive);
    Z.SetTargetPath(Dir / C.Options);
    Z.SetMakeDirectories(true);
    ASSERT_TRUE(Z.Scan());
    bool AnyOfTheMethod = false;
    for (const auto& Info : Z.FileInformation()) AnyOfTheMethod = AnyOfTheMethod || Info->Method == C.Method;
    EXPECT_TRUE(AnyOfTheMethod);
    Z.Verify();
    EXPECT_EQ(Z.ProcessedFiles().size(), Names.size());
    Z.Expand();
    EXPECT_TRUE(Snapshot(Dir / C.Options) == Files);
  }
}

// A read-only method asked of Compress stores the file as -lh0-.
TEST(ExtendedMethods, CompressNeverWritesAReadOnlyMethod) {
  TempDir Dir;
  WriteFileBytes(Dir / "a.txt", CompressibleBytes(5000));
  CompressFiles(Dir / "a.lzh", {Dir / "a.txt"}, [](TZarnel& Z) {
    Z.SetExtendedFormats(true);
    Z.SetCompressionMethod(colz5);
  });
  const auto Entries = ListEntries(Dir / "a.lzh");
  ASSERT_EQ(Entries.size(), 1u);
  EXPECT_EQ(Entries[0].Info.Method, colh0);
}

}  // namespace
}  // namespace zarnel::test
