// The older methods beyond their few real archives: -lh3- and -pm2- streams
// that the tests pack from data of their own (OlderMethodStreams.h), and
// -lhx- streams (zarnel's -lh7- packing, which -lhx- reads as it stands), each
// extracted by zarnel and by the peers that read the method, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "../archive/OperationsTestSupport.h"
#include "OlderMethodStreams.h"
#include "PeerCommands.h"
#include "archive/Zarnel.h"

namespace zarnel::test {
namespace {

struct TDataCase {
  std::string Label;
  std::vector<uint8_t> Data;
};

std::vector<TDataCase> DataCases() {
  std::vector<TDataCase> Cases = {
      {"empty", {}},
      {"one byte", {0x41}},
      {"text 1,023", CompressibleBytes(1023, 2)},
      {"text 1,024", CompressibleBytes(1024, 3)},
      {"text 1,025", CompressibleBytes(1025, 4)},
      {"text 4,097", CompressibleBytes(4097, 5)},
      {"text 8,193", CompressibleBytes(8193, 6)},
      {"text 70,000", CompressibleBytes(70000, 7)},
      {"run of 70,000", std::vector<uint8_t>(70000, 0x41)},
      {"spaces 3,000", std::vector<uint8_t>(3000, 0x20)},
  };
  std::vector<uint8_t> Noise(20000);
  uint32_t X = 99;
  for (uint8_t& B : Noise) {
    X = X * 1103515245u + 12345u;
    B = static_cast<uint8_t>(X >> 23);
  }
  Cases.push_back({"noise 20,000", Noise});
  int Taken = 0;
  for (const std::string& Path : CorpusFiles()) {
    if (Taken == 6) break;
    std::vector<uint8_t> Data = ReadFileBytes(Path);
    if (Data.size() > 150000) Data.resize(150000);
    Cases.push_back({"corpus " + Path.substr(Path.find_last_of('/') + 1), Data});
    ++Taken;
  }
  return Cases;
}

// What each tool extracts as data.bin from Archive (empty with Ok false when it fails).
struct TExtracted {
  bool Ok = false;
  std::vector<uint8_t> Data;
};

TExtracted ByZarnel(const std::string& Archive, const std::string& Dir) {
  TExtracted Out;
  try {
    TZarnel Z;
    Z.SetExtendedFormats(true);
    Z.SetArchiveName(Archive);
    Z.SetTargetPath(Dir);
    Z.SetMakeDirectories(true);
    if (!Z.Scan()) return Out;
    Z.Expand();
    Out.Data = ReadFileBytes(Dir + "/data.bin");
    Out.Ok = true;
  } catch (const std::exception&) {
  }
  return Out;
}

TExtracted ByPeer(const std::string& Command, const std::string& Dir) {
  TExtracted Out;
  if (RunCommand(Command + " >/dev/null 2>&1") != 0 || !std::filesystem::exists(Dir + "/data.bin")) return Out;
  Out.Data = ReadFileBytes(Dir + "/data.bin");
  Out.Ok = true;
  return Out;
}

void WriteOneEntry(const std::string& Archive, const std::string& MethodId, const std::vector<uint8_t>& Packed,
                   const std::vector<uint8_t>& Original) {
  TCraftedEntry E;
  E.Name = "data.bin";
  E.Data = Packed;
  E.MethodId = MethodId;
  E.OriginalSize = static_cast<int64_t>(Original.size());
  E.CrcOverride = Crc16Of(Original);
  CraftArchive(Archive, {E});
}

// The -lh7- packed data of Data, as zarnel's packer makes it; none when the
// packer stored it instead.
std::optional<std::vector<uint8_t>> Lh7Packed(const TempDir& Dir, const std::vector<uint8_t>& Data) {
  WriteFileBytes(Dir / "data.bin", Data);
  CompressFiles(Dir / "lh7.lzh", {Dir / "data.bin"}, [](TZarnel& Z) {
    Z.SetExtendedFormats(true);
    Z.SetCompressionMethod(colh7);
  });
  TZarnel Z;
  Z.SetExtendedFormats(true);
  Z.SetArchiveName(Dir / "lh7.lzh");
  EXPECT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileInformation().size(), 1u);
  const std::vector<uint8_t> Archive = ReadFileBytes(Dir / "lh7.lzh");
  const auto& Info = *Z.FileInformation().at(0);
  if (Info.Method != colh7) return std::nullopt;
  const auto Start = Archive.begin() + Info.DataPosition;
  return std::vector<uint8_t>(Start, Start + Info.CompressedSize);
}

struct TMethodCase {
  const char* MethodId;
  bool Lhasa;
  bool LhaUnix;
};

TEST(OlderMethodsInterop, GeneratedStreamsExtractAsThePeersExtractThem) {
  const bool HaveLhasa = HaveTool("lhasa");
  const bool HaveLhaUnix = !LhaUnixPath().empty();
  if (!HaveLhasa && !HaveLhaUnix) GTEST_SKIP() << "neither lhasa nor LHa for UNIX is there";
  const TMethodCase Methods[] = {{"-lh3-", false, true}, {"-pm2-", true, true}, {"-lhx-", true, false}};
  std::string Table = "| data | method | zarnel | lhasa | LHa for UNIX |\n|---|---|---|---|---|\n";
  for (const TDataCase& D : DataCases()) {
    for (const TMethodCase& M : Methods) {
      SCOPED_TRACE(D.Label + " " + M.MethodId);
      TempDir Dir;
      const std::string Method = M.MethodId;
      std::vector<uint8_t> Packed;
      if (Method == "-lh3-") Packed = older::Lh3Stream(D.Data, D.Data.size() % 2 ? 700 : 65535);
      else if (Method == "-pm2-") Packed = older::Pm2Stream(D.Data);
      else if (auto Lh7 = Lh7Packed(Dir, D.Data)) Packed = *Lh7;
      else continue;
      const std::string Archive = Dir / "a.lzh";
      WriteOneEntry(Archive, Method, Packed, D.Data);

      const TExtracted Ours = ByZarnel(Archive, Dir / "ours");
      ASSERT_TRUE(Ours.Ok);
      EXPECT_TRUE(Ours.Data == D.Data);
      auto Verdict = [&](bool Reads, bool Have, const std::string& Command, const std::string& Sub) -> std::string {
        if (!Reads) return "-";
        if (!Have) return "not installed";
        const TExtracted Peer = ByPeer(Command, Dir / Sub);
        EXPECT_TRUE(Peer.Ok);
        EXPECT_TRUE(Peer.Data == Ours.Data);
        return !Peer.Ok ? "fails" : Peer.Data == Ours.Data ? "same" : "differs";
      };
      const std::string L = Verdict(M.Lhasa, HaveLhasa, peer::Lhasa(Archive, Dir / "lhasa"), "lhasa");
      const std::string U = Verdict(M.LhaUnix, HaveLhaUnix, peer::LhaUnix(Archive, Dir / "lha"), "lha");
      Table += "| " + D.Label + " | " + Method + " | " + (Ours.Data == D.Data ? "the data" : "other bytes") + " | " +
               L + " | " + U + " |\n";
    }
  }
  std::printf("%s", Table.c_str());
}

// -lhx- far beyond -lh7-'s reach: 600,000 literals A and B with matches of
// 256 bytes at distances of 2^17 to 2^19 - 1 (distance classes 18 and 19, 17
// and 18 extra bits): three early ones reaching the spaces before the first
// byte, 200 at the end. Hand-made blocks: a char code of A, B and the 256-byte
// match; the two classes in one bit each, of 20.
TEST(OlderMethodsInterop, LhxDistancesBeyondSixtyFourKiBExtractAsLhasaExtractsThem) {
  struct TSymbol {
    bool Match;
    uint8_t Byte;
    uint32_t Distance;  // bytes back - 1
  };
  std::vector<TSymbol> Symbols;
  std::vector<uint8_t> Expected;
  uint32_t X = 5;
  auto Literals = [&](int N) {
    for (int I = 0; I < N; ++I) {
      X = X * 1103515245u + 12345u;
      const uint8_t B = (X >> 20) & 1 ? 'B' : 'A';
      Symbols.push_back({false, B, 0});
      Expected.push_back(B);
    }
  };
  auto Matches = [&](uint32_t N) {
    for (uint32_t I = 0; I < N; ++I) {
      const uint32_t Distance = I % 2 ? (1u << 17) + I * 613 : (1u << 18) + I * 1301;
      Symbols.push_back({true, 0, Distance});
      for (int K = 0; K < 256; ++K) {
        const int64_t From = static_cast<int64_t>(Expected.size()) - Distance - 1;
        Expected.push_back(From < 0 ? 0x20 : Expected[static_cast<size_t>(From)]);
      }
    }
  };
  Literals(1000);
  Matches(3);
  Literals(599000);
  Matches(200);
  older::TMsbBitWriter W;
  for (size_t First = 0; First < Symbols.size(); First += 50000) {
    const size_t End = std::min(Symbols.size(), First + 50000);
    W.Put(static_cast<uint32_t>(End - First), 16);
    // The code-length code: 2 ("0"), 3 ("10"), 4 ("11") of five lengths, no
    // zero run after the third.
    W.Put(5, 5);
    for (uint32_t L : {0u, 0u, 1u}) W.Put(L, 3);
    W.Put(0, 2);
    for (uint32_t L : {2u, 2u}) W.Put(L, 3);
    // Char lengths: 65 zeros, A 1, B 2, 442 zeros, symbol 509 (256 bytes) 2.
    W.Put(510, 9);
    W.Put(0, 1), W.Put(65 - 20, 9);
    W.Put(2, 2);
    W.Put(3, 2);
    W.Put(0, 1), W.Put(442 - 20, 9);
    W.Put(3, 2);
    // Distance classes: 20 lengths, 18 and 19 of one bit.
    W.Put(20, 5);
    for (int C = 0; C < 20; ++C) W.Put(C >= 18 ? 1 : 0, 3);
    for (size_t I = First; I < End; ++I) {
      const TSymbol& S = Symbols[I];
      if (!S.Match) {
        if (S.Byte == 'A') W.Put(0, 1);
        else W.Put(2, 2);
        continue;
      }
      W.Put(3, 2);
      const bool Farthest = S.Distance >= (1u << 18);
      W.Put(Farthest, 1);
      if (Farthest) W.Put(S.Distance - (1u << 18), 18);
      else W.Put(S.Distance - (1u << 17), 17);
    }
  }
  TempDir Dir;
  const std::string Archive = Dir / "far.lzh";
  WriteOneEntry(Archive, "-lhx-", W.Finish(), Expected);
  const TExtracted Ours = ByZarnel(Archive, Dir / "ours");
  ASSERT_TRUE(Ours.Ok);
  EXPECT_TRUE(Ours.Data == Expected);
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const TExtracted Peer = ByPeer(peer::Lhasa(Archive, Dir / "lhasa"), Dir / "lhasa");
  ASSERT_TRUE(Peer.Ok);
  EXPECT_TRUE(Peer.Data == Ours.Data);
}

}  // namespace
}  // namespace zarnel::test
