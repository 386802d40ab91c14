// The -lh5- encoder and its match finder: the exact packed bytes and symbol
// choices of small inputs, block boundaries, round trips through CodeStream
// (corpora, sizes around the window, long runs, megabytes, incompressible data)
// and archives of the packed data extracted by other LHA programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CodecTestHelpers.h"
#include "codec/CodeStream.h"
#include "codec/Lh5.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

namespace fs = std::filesystem;
using test::CompressBytes;
using test::Crc16Of;
using test::ExpandBytes;

std::string HexOf(const std::vector<uint8_t>& Data) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (uint8_t B : Data) {
    if (!Out.empty()) Out += ' ';
    Out += Digits[B >> 4];
    Out += Digits[B & 15];
  }
  return Out;
}

// Packs Data on a codec state set up by hand, without the rule that the packed
// data may not outgrow the source, so that the packing of any input shows.
std::vector<uint8_t> PackUnlimited(const std::vector<uint8_t>& Data) {
  auto S = std::make_unique<TZarnelThreadSafety>();
  TMemoryStream Source(Data);
  TMemoryStream Dest;
  S->FSource = &Source;
  S->FDest = &Dest;
  S->FInBuffer.assign(CodecBlockSize, 0);
  S->FOutBuffer.assign(CodecBlockSize, 0);
  S->FInLeft = static_cast<int64_t>(Data.size());
  S->FBlockSize = CodecBlockSize;
  S->FOutRoom = std::numeric_limits<int64_t>::max();
  Lh5Encode(*S);
  if (S->FOutLen > 0) Dest.Write(S->FOutBuffer.data(), S->FOutLen);
  return Dest.Data();
}

// The symbols of a packed stream that decodes to Count bytes: a literal as its
// character, a match as "<length,distance value>".
std::vector<std::string> SymbolsOf(const std::vector<uint8_t>& Packed, size_t Count) {
  auto S = std::make_unique<TZarnelThreadSafety>();
  TMemoryStream Source(Packed);
  S->FSource = &Source;
  S->FInBuffer.assign(CodecBlockSize, 0);
  S->FInLeft = static_cast<int64_t>(Packed.size());
  S->FBlockSize = CodecBlockSize;
  StartBits(*S, false);
  DropBits(*S, 16);
  std::vector<std::string> Symbols;
  size_t Done = 0;
  while (Done < Count) {
    const int C = ReadCharSymbol(*S);
    if (C < 256) {
      Symbols.push_back(std::string(1, static_cast<char>(C)));
      ++Done;
    } else {
      const int P = ReadDistance(*S);
      Symbols.push_back("<" + std::to_string(C - 253) + "," + std::to_string(P) + ">");
      Done += static_cast<size_t>(C - 253);
    }
  }
  return Symbols;
}

std::vector<std::string> Split(const std::string& Text) {
  std::vector<std::string> Out;
  size_t Pos = 0;
  while (Pos < Text.size()) {
    const size_t End = Text.find(' ', Pos);
    Out.push_back(Text.substr(Pos, End - Pos));
    if (End == std::string::npos) break;
    Pos = End + 1;
  }
  return Out;
}

std::vector<uint8_t> Repeat(const std::string& Text, size_t Times) {
  std::vector<uint8_t> Out;
  for (size_t I = 0; I < Times; ++I) Out.insert(Out.end(), Text.begin(), Text.end());
  return Out;
}

// A prefix of a de Bruijn sequence of order 3 over all byte values: no three
// bytes occur twice, so the encoder finds no match at all.
std::vector<uint8_t> NoRepeatedTriples(size_t Count) {
  std::vector<uint8_t> Out;
  std::vector<int> A(4 * 256, 0);
  auto Walk = [&](auto&& Self, int T, int P) -> void {
    if (Out.size() >= Count) return;
    if (T > 3) {
      if (3 % P == 0) {
        for (int J = 1; J <= P; ++J) Out.push_back(static_cast<uint8_t>(A[static_cast<size_t>(J)]));
      }
      return;
    }
    A[static_cast<size_t>(T)] = A[static_cast<size_t>(T - P)];
    Self(Self, T + 1, P);
    for (int J = A[static_cast<size_t>(T - P)] + 1; J < 256; ++J) {
      A[static_cast<size_t>(T)] = J;
      Self(Self, T + 1, T);
    }
  };
  Walk(Walk, 1, 1);
  Out.resize(Count);
  return Out;
}

// Packs through CodeStream, expands again and compares; data that cannot be
// packed within its own size must raise EUnableToCompress, and its unlimited
// packing must still come back.
void ExpectRoundTrip(const std::vector<uint8_t>& Data, const std::string& What) {
  std::vector<uint8_t> Packed;
  try {
    const auto Packing = CompressBytes(Data, MethodLh5);
    EXPECT_EQ(Packing.Result, static_cast<int64_t>(Packing.Output.size())) << What;
    EXPECT_LE(Packing.Output.size(), Data.size()) << What;
    EXPECT_EQ(Packing.Crc, Crc16Of(Data)) << What;
    EXPECT_EQ(Packing.Output, PackUnlimited(Data)) << What << ": the allowance changes no byte";
    Packed = Packing.Output;
  } catch (const EUnableToCompress&) {
    Packed = PackUnlimited(Data);
    EXPECT_GT(Packed.size(), Data.size()) << What;
  }
  const auto Back = ExpandBytes(Packed, MethodLh5, static_cast<int64_t>(Data.size()));
  EXPECT_TRUE(Back.Output == Data) << What << ": " << Back.Output.size() << " bytes back of " << Data.size();
  EXPECT_EQ(Back.Crc, Crc16Of(Data)) << What;
}

TEST(Lh5EncodeTest, EmptySourcePacksToNothing) {
  const auto R = CompressBytes({}, MethodLh5);
  EXPECT_TRUE(R.Output.empty());
  EXPECT_EQ(R.Result, 0);
  EXPECT_EQ(R.Crc, 0);
}

TEST(Lh5EncodeTest, SingleByteOutgrowsItselfAndIsRefused) {
  EXPECT_EQ(HexOf(PackUnlimited({0x61})), "00 01 00 00 06 10 00");
  EXPECT_THROW(CompressBytes({0x61}, MethodLh5), EUnableToCompress);
}

struct TKnownPacking {
  const char* Name;
  std::vector<uint8_t> Input;
  const char* Packed;
  const char* Symbols;
};

class Lh5EncodeKnownTest : public ::testing::TestWithParam<TKnownPacking> {};

void PrintTo(const TKnownPacking& K, std::ostream* Os) {
  *Os << K.Name;
}

// Examples longer packed than their source are packed without the allowance;
// those that fit must come out of CodeStream the same.
TEST_P(Lh5EncodeKnownTest, PacksToExactlyTheseBytesAndSymbols) {
  const auto& K = GetParam();
  const auto Packed = PackUnlimited(K.Input);
  if (K.Packed[0]) {
    EXPECT_EQ(HexOf(Packed), K.Packed);
  }
  EXPECT_EQ(SymbolsOf(Packed, K.Input.size()), Split(K.Symbols));
  if (Packed.size() <= K.Input.size()) {
    const auto R = CompressBytes(K.Input, MethodLh5);
    EXPECT_EQ(R.Output, Packed);
    EXPECT_EQ(R.Crc, Crc16Of(K.Input));
  } else {
    EXPECT_THROW(CompressBytes(K.Input, MethodLh5), EUnableToCompress);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, Lh5EncodeKnownTest,
    ::testing::Values(
        // A literal, then the rest as one match of the byte before.
        TKnownPacking{"Run47", std::vector<uint8_t>(47, 0x61), "00 02 20 04 32 c1 36 5a c0 10", "a <46,0>"},
        TKnownPacking{"Period3", test::Bytes("abcabcabcabc"), "00 04 28 05 30 71 37 91 d0 21 b0", "a b c <9,2>"},
        // The 3-byte match at "abc" waits, since "bcde" one byte on is longer.
        TKnownPacking{"LazyMatch", test::Bytes("abcXbcdeYabcde"), "", "a b c X b c d e Y a <4,5>"},
        // Two equally long matches: the nearer one is taken here.
        TKnownPacking{"EqualMatches", test::Bytes("abcXabcYabcZ"), "", "a b c X <3,3> Y <3,3> Z"},
        // Equal lengths do not always give the nearest position: the last match
        // takes value 3 although the same bytes stand 2 back as well.
        TKnownPacking{"LazyNodePositions", test::Bytes("caaaabcbacbcbcacbcbcbcb"),
                      "00 0c 32 09 4a 08 93 6e 51 10 68 82 29 59 c3 07 9b 80",
                      "c a <3,0> b c b a c <3,4> c <6,5> <3,3>"},
        // Longer runs than the longest match: the leaves of positions with 256
        // equal bytes ahead are replaced by later ones.
        TKnownPacking{"Run257", std::vector<uint8_t>(257, 'x'), "", "x <256,0>"},
        TKnownPacking{"Run300", std::vector<uint8_t>(300, 'x'), "", "x <256,0> <43,0>"}),
    [](const ::testing::TestParamInfo<TKnownPacking>& Info) { return std::string(Info.param.Name); });

TEST(Lh5EncodeTest, LiteralBlocksHoldFourteenThousandFiveHundredFortyFourSymbols) {
  const auto Data = NoRepeatedTriples(20000);
  const auto Packed = PackUnlimited(Data);
  ASSERT_GE(Packed.size(), 2u);
  EXPECT_EQ(Packed[0] << 8 | Packed[1], 14544) << "1,818 groups of eight literals and their flag bytes";
  const auto Symbols = SymbolsOf(Packed, Data.size());
  EXPECT_EQ(Symbols.size(), Data.size()) << "no match in data without a repeated triple";
  const auto Back = ExpandBytes(Packed, MethodLh5, static_cast<int64_t>(Data.size()));
  EXPECT_TRUE(Back.Output == Data);
}

TEST(Lh5EncodeTest, IncompressibleDataIsRefusedAndStillDecodes) {
  const auto Data = test::RandomBytes(100000, 7);
  EXPECT_THROW(CompressBytes(Data, MethodLh5), EUnableToCompress);
  ExpectRoundTrip(Data, "random");
}

class Lh5EncodeCorpusTest : public ::testing::TestWithParam<std::string> {};

TEST_P(Lh5EncodeCorpusTest, FileComesBackByteEqual) {
  ExpectRoundTrip(test::ReadFileBytes(GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Corpus, Lh5EncodeCorpusTest, ::testing::ValuesIn(test::CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           std::string Name = fs::path(Info.param).filename().string();
                           for (auto& C : Name) {
                             if (!isalnum(static_cast<unsigned char>(C))) C = '_';
                           }
                           return std::to_string(Info.index) + "_" + Name;
                         });

// Sizes around the window: the first fill reads 8,192 bytes, every slide
// another 8,192, and the slide that meets the end refills only partly.
TEST(Lh5EncodeTest, SourcesAroundTheWindowSizeComeBack) {
  for (size_t Size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{255}, size_t{256}, size_t{257}, size_t{8191},
                      size_t{8192}, size_t{8193}, size_t{8448}, size_t{8449}, size_t{16383}, size_t{16384},
                      size_t{16385}, size_t{16640}, size_t{24576}, size_t{24577}}) {
    ExpectRoundTrip(test::CorpusBytes(Size), "corpus prefix of " + std::to_string(Size));
    ExpectRoundTrip(test::RandomBytes(Size, static_cast<uint32_t>(Size)), "random " + std::to_string(Size));
  }
}

TEST(Lh5EncodeTest, SeveralMegabytesComeBack) {
  ExpectRoundTrip(test::CorpusBytes(3 * 1024 * 1024 + 77), "3 MB");
}

// Long runs, runs broken by single bytes, periodic runs and runs across the
// slides: full matches replace leaves, and later starts from a replaced leaf
// must find the trie again.
TEST(Lh5EncodeTest, RunsAndRepeatsComeBack) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Cases;
  Cases.push_back({"257", std::vector<uint8_t>(257, 0)});
  Cases.push_back({"300", std::vector<uint8_t>(300, 0x20)});
  Cases.push_back({"run of 70,000", std::vector<uint8_t>(70000, 'q')});
  Cases.push_back({"period 2", Repeat("ab", 20000)});
  Cases.push_back({"period 255", Repeat(std::string(254, 'z') + "y", 300)});
  std::vector<uint8_t> Broken;
  auto Noise = test::RandomBytes(4000, 3);
  for (size_t I = 0; I < 400; ++I) {
    Broken.insert(Broken.end(), 250 + I % 13, static_cast<uint8_t>('a' + I % 3));
    Broken.push_back(Noise[I]);
    Broken.insert(Broken.end(), Noise.begin() + static_cast<std::ptrdiff_t>(I),
                  Noise.begin() + static_cast<std::ptrdiff_t>(I + I % 5));
  }
  Cases.push_back({"broken runs", Broken});
  std::vector<uint8_t> Period8192 = test::RandomBytes(8192, 11);
  for (int I = 0; I < 3; ++I) Period8192.insert(Period8192.end(), Period8192.begin(), Period8192.begin() + 8192);
  Cases.push_back({"period 8,192", Period8192});
  std::vector<uint8_t> Period8191 = test::RandomBytes(8191, 12);
  for (int I = 0; I < 3; ++I) Period8191.insert(Period8191.end(), Period8191.begin(), Period8191.begin() + 8191);
  Cases.push_back({"period 8,191", Period8191});
  for (const auto& [What, Data] : Cases) ExpectRoundTrip(Data, What);
}

// The encoder keeps nothing from one entry to the next.
TEST(Lh5EncodeTest, ReusedStatePacksAsAFreshOne) {
  auto S = std::make_unique<TZarnelThreadSafety>();
  const auto First = test::ReadFileBytes(test::CorpusFiles().front());
  const auto Second = test::CorpusBytes(40000);
  TCodeStreamOwner Owner;
  for (const auto* Data : {&First, &Second}) {
    TMemoryStream Source(*Data);
    TMemoryStream Dest;
    uint16_t Crc = 0;
    CodeStream(*S, Owner, Dest, Source, false, CodeCompress, Crc, MethodLh5, 0, static_cast<int64_t>(Data->size()));
    EXPECT_EQ(Dest.Data(), PackUnlimited(*Data));
  }
}

// --- Archives of the packed data, extracted by other LHA programs ---

// One -lh5- entry with a level 0 or level 1 header, built by hand.
void AppendEntry(std::vector<uint8_t>& Archive, int Level, const std::string& Name, const std::vector<uint8_t>& Data,
                 const std::vector<uint8_t>& Packed) {
  test::TRawHeader H;
  H.Method = "-lh5-";
  H.PackedSize = static_cast<uint32_t>(Packed.size());
  H.OriginalSize = static_cast<uint32_t>(Data.size());
  H.FileTime = 12u << 11 | 34u << 5;                  // 12:34:00
  H.FileDate = (2024u - 1980u) << 9 | 5u << 5 | 17u;  // 2024-05-17
  H.Level = static_cast<uint8_t>(Level);
  H.Name = Name;
  H.Crc = Crc16Of(Data);
  const std::vector<uint8_t> Header = test::RawHeaderBytes(H);
  Archive.insert(Archive.end(), Header.begin(), Header.end());
  Archive.insert(Archive.end(), Packed.begin(), Packed.end());
}

struct TPeer {
  const char* Tool;
  std::string (*Command)(const std::string& Archive, const std::string& Dir);
};

std::string Q(const std::string& S) {
  return test::ShellQuote(S);
}

const TPeer Peers[] = {
    {"lhasa", [](const std::string& A, const std::string& D) { return "lhasa -xfqw=" + Q(D) + " " + Q(A); }},
    {"jlha", [](const std::string& A, const std::string& D) { return "jlha xqfw=" + Q(D) + " " + Q(A); }},
    {"unar", [](const std::string& A, const std::string& D) { return "unar -q -f -D -o " + Q(D) + " " + Q(A); }},
    {"bsdtar", [](const std::string& A, const std::string& D) { return "bsdtar -xf " + Q(A) + " -C " + Q(D); }},
    {"7zz", [](const std::string& A, const std::string& D) { return "7zz x -y -bd -o" + Q(D) + " " + Q(A); }},
};

std::string Lower(std::string S) {
  for (auto& C : S) C = static_cast<char>(tolower(static_cast<unsigned char>(C)));
  return S;
}

class Lh5EncodePeerTest : public ::testing::TestWithParam<TPeer> {};

TEST_P(Lh5EncodePeerTest, ExtractsPackedCorpusFilesByteEqual) {
  const TPeer& Peer = GetParam();
  if (!test::HaveTool(Peer.Tool)) GTEST_SKIP() << Peer.Tool << " is not installed";

  // Text, a spreadsheet of a megabyte, an object file and a small Lisp source;
  // plus runs that replace leaves.
  std::map<std::string, std::vector<uint8_t>> Files;
  for (const auto& Path : test::CorpusFiles()) {
    const std::string Name = fs::path(Path).filename().string();
    if (Name == "alice29.txt" || Name == "kennedy.xls" || Name == "sum" || Name == "grammar.lsp") {
      Files[Name] = test::ReadFileBytes(Path);
    }
  }
  ASSERT_EQ(Files.size(), 4u);
  std::vector<uint8_t> Runs = Repeat(std::string(300, 'r') + "s" + std::string(40000, 't'), 3);
  Files["runs.bin"] = Runs;
  std::map<std::string, std::vector<uint8_t>> Packed;
  for (const auto& [Name, Data] : Files) Packed[Name] = CompressBytes(Data, MethodLh5).Output;

  for (int Level : {0, 1}) {
    SCOPED_TRACE("header level " + std::to_string(Level));
    test::TempDir Work;
    std::vector<uint8_t> Archive;
    for (const auto& [Name, Data] : Files) AppendEntry(Archive, Level, Name, Data, Packed[Name]);
    Archive.push_back(0);
    const std::string ArchivePath = Work / "packed.lzh";
    test::WriteFileBytes(ArchivePath, Archive);
    const std::string Out = Work / "out";
    fs::create_directories(Out);

    std::string Log;
    const int Status = test::RunCommand(Peer.Command(ArchivePath, Out), &Log, true);
    EXPECT_EQ(Status, 0) << Log;
    std::map<std::string, std::string> Extracted;
    for (auto& E : fs::recursive_directory_iterator(Out)) {
      if (E.is_regular_file()) Extracted[Lower(fs::relative(E.path(), Out).string())] = E.path().string();
    }
    for (const auto& [Name, Data] : Files) {
      ASSERT_TRUE(Extracted.count(Lower(Name))) << Name << " not extracted; " << Log;
      EXPECT_TRUE(test::ReadFileBytes(Extracted[Lower(Name)]) == Data) << Name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, Lh5EncodePeerTest, ::testing::ValuesIn(Peers),
                         [](const ::testing::TestParamInfo<TPeer>& Info) {
                           return std::string(Info.param.Tool[0] == '7' ? "sevenzz" : Info.param.Tool);
                         });

}  // namespace
}  // namespace zarnel
