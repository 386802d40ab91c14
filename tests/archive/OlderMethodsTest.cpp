// The older methods in their real archives (UNLHA32's -lh2-, -lh3-, -lhx-;
// PMarc's -pm0-, -pm1-, -pm2-): listed with their method, verified, and
// expanded byte-equal to what lhasa and LHa for UNIX extract; refused by their
// method id without the extended reading; damaged and truncated copies refused
// with the decoders' own errors, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../interop/PeerCommands.h"
#include "OperationsTestSupport.h"
#include "archive/LhaHeader.h"
#include "archive/Zarnel.h"

namespace zarnel::test {
namespace {

struct TOlderFixture {
  const char* Path;
  const char* MethodId;
  TZarnelMethod Method;
  bool Lhasa;    // lhasa reads it
  bool LhaUnix;  // LHa for UNIX reads it
};

const TOlderFixture Fixtures[] = {
    {"unlha32/lh2.lzh", "-lh2-", colh2, false, true},    {"unlha32/lh3.lzh", "-lh3-", colh3, false, true},
    {"unlha32/h2_lhx.lzh", "-lhx-", colhx, true, false}, {"pmarc124/pm0.pma", "-pm0-", copm0, true, true},
    {"pmarc124/pm1.pma", "-pm1-", copm1, true, false},   {"pmarc2/pm0.pma", "-pm0-", copm0, true, true},
    {"pmarc2/pm2.pma", "-pm2-", copm2, true, true},
};

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

std::map<std::string, std::vector<uint8_t>> LowerNames(const std::map<std::string, std::vector<uint8_t>>& Files) {
  std::map<std::string, std::vector<uint8_t>> Out;
  for (const auto& [Path, Data] : Files) Out[Lower(Path)] = Data;
  return Out;
}

TEST(OlderMethods, FixturesListVerifyAndExpandAsThePeersExtractThem) {
  for (const TOlderFixture& F : Fixtures) {
    SCOPED_TRACE(F.Path);
    const std::string Archive = FixturePath(F.Path);
    TempDir Dir;
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Archive);
    Z.SetTargetPath(Dir / "ours");
    Z.SetMakeDirectories(true);
    ASSERT_TRUE(Z.Scan());
    ASSERT_EQ(Z.FileInformation().size(), 1u);
    EXPECT_EQ(Z.FileInformation()[0]->Method, F.Method);
    EXPECT_EQ(MethodIdText(MethodIds[F.Method]), F.MethodId);
    Z.Verify();
    EXPECT_EQ(Z.ProcessedFiles().size(), 1u);
    Z.Expand();
    const auto Ours = LowerNames(Snapshot(Dir / "ours"));
    ASSERT_EQ(Ours.size(), 1u);

    if (F.Lhasa && HaveTool("lhasa")) {
      ASSERT_EQ(RunCommand(peer::Lhasa(Archive, Dir / "lhasa") + " >/dev/null 2>&1"), 0);
      EXPECT_TRUE(LowerNames(Snapshot(Dir / "lhasa")) == Ours) << "lhasa";
    }
    if (F.LhaUnix && !LhaUnixPath().empty()) {
      ASSERT_EQ(RunCommand(peer::LhaUnix(Archive, Dir / "lha") + " >/dev/null 2>&1"), 0);
      EXPECT_TRUE(LowerNames(Snapshot(Dir / "lha")) == Ours) << "LHa for UNIX";
    }
  }
}

TEST(OlderMethods, WithoutTheExtendedReadingTheMethodIsRefused) {
  for (const TOlderFixture& F : Fixtures) {
    SCOPED_TRACE(F.Path);
    TZarnel Z;
    Z.SetArchiveName(FixturePath(F.Path));
    const std::string Expected = F.Method == colh2 || F.Method == colh3 || F.Method == colhx
                                     ? "Unsupported header level in archive: 2"  // the level byte comes first
                                     : std::string("Unrecognized compression method: \"") + F.MethodId + "\" in header";
    EXPECT_EQ(MessageOf([&] { Z.Scan(); }), Expected);
    EXPECT_TRUE(Z.FileNames().empty());
  }
}

// Expands the one entry of the archive bytes Bytes into Dir/out; returns the
// message of what it raised ("" when it passed).
std::string ExpandMessage(const TempDir& Dir, const std::vector<uint8_t>& Bytes) {
  std::filesystem::remove_all(Dir / "out");
  WriteFileBytes(Dir / "damaged.lzh", Bytes);
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Dir / "damaged.lzh");
  Z.SetTargetPath(Dir / "out");
  Z.SetMakeDirectories(true);
  return MessageOf([&] {
    if (Z.Scan()) Z.Expand();
  });
}

const std::string BadCrc = "Bad CRC during expansion -- data may be invalid";
const std::string BadTable = "Bad decode table in archive!";

// The packed data cut short (the header still claiming all of it), and bytes
// of the packed data changed: every copy is refused, by the CRC, the end of
// the data or a table that cannot be decoded, unless the change leaves the
// decoded bytes as they were (a block's symbol count beyond the entry's end).
TEST(OlderMethods, DamagedAndTruncatedCopiesAreRefused) {
  for (const TOlderFixture& F : Fixtures) {
    SCOPED_TRACE(F.Path);
    const std::vector<uint8_t> Original = ReadFileBytes(FixturePath(F.Path));
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(FixturePath(F.Path));
    ASSERT_TRUE(Z.Scan());
    const auto& Info = *Z.FileInformation()[0];
    const auto Start = static_cast<size_t>(Info.DataPosition);
    const auto Packed = static_cast<size_t>(Info.CompressedSize);
    TempDir Dir;
    ASSERT_EQ(ExpandMessage(Dir, Original), "");
    const auto Expanded = Snapshot(Dir / "out");
    for (size_t Keep : {size_t{0}, size_t{1}, Packed / 3, Packed / 2, Packed - 9, Packed - 1}) {
      SCOPED_TRACE("kept " + std::to_string(Keep));
      const std::vector<uint8_t> Cut(Original.begin(), Original.begin() + static_cast<long>(Start + Keep));
      const std::string Message = ExpandMessage(Dir, Cut);
      EXPECT_TRUE(Message == BadCrc || Message == BadTable) << Message;
    }
    for (size_t At = 0; At < Packed; At += 1 + Packed / 23) {
      SCOPED_TRACE("changed byte " + std::to_string(At));
      std::vector<uint8_t> Damaged = Original;
      Damaged[Start + At] ^= 0x5A;
      const std::string Message = ExpandMessage(Dir, Damaged);
      if (Message.empty()) EXPECT_TRUE(Snapshot(Dir / "out") == Expanded);
      else EXPECT_TRUE(Message == BadCrc || Message == BadTable) << Message;
    }
  }
}

// A PMarc archive behind a program of its own (PMARC2's self-extractors are
// .COM programs, no MZ stub): found by its -pm?- header within the first
// 64 KiB and expanded as the archive alone is.
TEST(OlderMethods, APmarcArchiveBehindAComProgramIsFound) {
  TempDir Dir;
  std::vector<uint8_t> Program(3000);
  for (size_t I = 0; I < Program.size(); ++I) Program[I] = static_cast<uint8_t>(0xC3 ^ (I * 37));
  for (const char* Fixture : {"pmarc2/pm2.pma", "pmarc124/pm1.pma"}) {
    SCOPED_TRACE(Fixture);
    std::vector<uint8_t> Bytes = Program;
    const std::vector<uint8_t> Archive = ReadFileBytes(FixturePath(Fixture));
    Bytes.insert(Bytes.end(), Archive.begin(), Archive.end());
    WriteFileBytes(Dir / "sfx.com", Bytes);
    std::filesystem::remove_all(Dir / "sfx");
    std::filesystem::remove_all(Dir / "plain");
    const std::pair<std::string, std::string> Archives[] = {{Dir / "sfx.com", Dir / "sfx"},
                                                            {FixturePath(Fixture), Dir / "plain"}};
    for (const auto& [Path, Target] : Archives) {
      TZarnel Z;
      Z.SetExtendedFormats(true);
      Z.SetArchiveName(Path);
      Z.SetTargetPath(Target);
      Z.SetMakeDirectories(true);
      ASSERT_TRUE(Z.Scan());
      ASSERT_EQ(Z.FileNames().size(), 1u);
      Z.Expand();
    }
    const auto Found = Snapshot(Dir / "sfx");
    EXPECT_FALSE(Found.empty());
    EXPECT_TRUE(Found == Snapshot(Dir / "plain"));
  }
}

}  // namespace
}  // namespace zarnel::test
