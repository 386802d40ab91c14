// The -lh5- decoder: hand-made streams for the corners of the format, the
// refusal of damaged tables, agreement of the fast and the plain path, and the
// archives of other LHA programs decoded as lhasa and jlha see them.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "CodecTestHelpers.h"
#include "codec/CodeStream.h"
#include "codec/Lh5.h"
#include "codec/Lh5DecodeInternal.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using test::ExpandBytes;
using test::TBitWriter;

std::vector<uint8_t> Hex(const std::string& Text) {
  std::vector<uint8_t> Out;
  std::string Digits;
  for (char C : Text) {
    if (C != ' ') Digits += C;
  }
  for (size_t I = 0; I + 1 < Digits.size(); I += 2)
    Out.push_back(static_cast<uint8_t>(std::stoi(Digits.substr(I, 2), nullptr, 16)));
  return Out;
}

// Canonical codes: by increasing length, then symbol; each the previous plus one.
std::vector<uint32_t> CanonicalCodes(const std::vector<int>& Lengths) {
  std::vector<uint32_t> Codes(Lengths.size(), 0);
  uint32_t Code = 0;
  int Prev = 0;
  for (int L = 1; L <= 16; ++L) {
    for (size_t S = 0; S < Lengths.size(); ++S) {
      if (Lengths[S] != L) continue;
      Code <<= (L - Prev);
      Prev = L;
      Codes[S] = Code++;
    }
  }
  return Codes;
}

// One block with explicitly given code lengths. Zero runs of the char lengths
// use code-length symbol 2, 1 or 0, whichever the code-length code has.
struct TBlock {
  uint32_t Count = 0;  // 0 stands for 65,536
  std::vector<int> LenCode;
  int LenCodeSingle = 0;  // used when LenCode is empty
  std::vector<int> CharLens;
  int CharSingle = 0;  // used when CharLens is empty
  std::vector<int> DistLens;
  int DistSingle = 0;                        // used when DistLens is empty
  std::vector<std::pair<int, int>> Symbols;  // char symbol, distance value
};

void PutAuxCode(TBitWriter& W, const std::vector<int>& Lengths, int NBit, int Single, bool WithRun) {
  W.Put(NBit, static_cast<uint32_t>(Lengths.size()));
  if (Lengths.empty()) {
    W.Put(NBit, static_cast<uint32_t>(Single));
    return;
  }
  for (size_t I = 0; I < Lengths.size(); ++I) {
    W.PutAuxLength(Lengths[I]);
    if (WithRun && I == 2) W.Put(2, 0);
  }
}

void PutBlock(TBitWriter& W, const TBlock& B) {
  W.Put(16, B.Count);
  PutAuxCode(W, B.LenCode, 5, B.LenCodeSingle, true);
  if (B.CharLens.empty()) {
    W.Put(9, 0);
    W.Put(9, static_cast<uint32_t>(B.CharSingle));
  } else {
    std::vector<int> LenCode = B.LenCode;
    LenCode.resize(19, 0);
    const std::vector<uint32_t> Codes = CanonicalCodes(LenCode);
    auto Emit = [&](int Sym) { W.Put(LenCode[Sym], Codes[Sym]); };
    W.Put(9, static_cast<uint32_t>(B.CharLens.size()));
    for (size_t I = 0; I < B.CharLens.size();) {
      if (B.CharLens[I] != 0) {
        Emit(B.CharLens[I] + 2);
        ++I;
        continue;
      }
      size_t Run = 0;
      while (I + Run < B.CharLens.size() && B.CharLens[I + Run] == 0) ++Run;
      if (Run >= 20 && LenCode[2] > 0) {
        Run = std::min<size_t>(Run, 531);
        Emit(2);
        W.Put(9, static_cast<uint32_t>(Run - 20));
      } else if (Run >= 3 && LenCode[1] > 0) {
        Run = std::min<size_t>(Run, 18);
        Emit(1);
        W.Put(4, static_cast<uint32_t>(Run - 3));
      } else {
        Run = 1;
        Emit(0);
      }
      I += Run;
    }
  }
  PutAuxCode(W, B.DistLens, 4, B.DistSingle, false);

  std::vector<int> CharLens = B.CharLens;
  CharLens.resize(510, 0);
  std::vector<int> DistLens = B.DistLens;
  DistLens.resize(14, 0);
  const std::vector<uint32_t> CharCodes = CanonicalCodes(CharLens);
  const std::vector<uint32_t> DistCodes = CanonicalCodes(DistLens);
  for (auto [C, P] : B.Symbols) {
    W.Put(CharLens[C], CharCodes[C]);
    if (C < 256) continue;
    int D = 0;
    while ((P >> D) != 0) ++D;
    W.Put(DistLens[D], DistCodes[D]);
    if (D > 1) W.Put(D - 1, static_cast<uint32_t>(P));
  }
}

std::vector<uint8_t> Stream(const std::vector<TBlock>& Blocks) {
  TBitWriter W;
  for (const TBlock& B : Blocks) PutBlock(W, B);
  return W.Bytes();
}

TBlock SingleSymbolBlock(uint32_t Count, int Char, int Dist = 0) {
  TBlock B;
  B.Count = Count;
  B.CharSingle = Char;
  B.DistSingle = Dist;
  return B;
}

std::string ErrorOf(const std::vector<uint8_t>& Packed, int64_t OriginalSize) {
  try {
    ExpandBytes(Packed, 2, OriginalSize);
  } catch (const ELZHBadDecodeTable& E) {
    return E.what();
  }
  return "";
}

// ---------------------------------------------------------------------------

TEST(Lh5Decode, DecodesTheStreamsOfTheEncoderExamples) {
  struct Case {
    std::string Packed;
    std::string Expected;
  };
  const Case Cases[] = {
      {"00 01 00 00 06 10 00", "a"},
      {"00 02 20 04 32 c1 36 5a c0 10", std::string(47, 'a')},
      {"00 04 28 05 30 71 37 91 d0 21 b0", "abcabcabcabc"},
      {"00 0c 32 09 4a 08 93 6e 51 10 68 82 29 59 c3 07 9b 80", "caaaabcbacbcbcacbcbcbcb"},
  };
  for (const Case& C : Cases) {
    test::TCoded R = ExpandBytes(Hex(C.Packed), 2, static_cast<int64_t>(C.Expected.size()));
    EXPECT_EQ(R.Output, test::Bytes(C.Expected));
    EXPECT_EQ(R.Crc, test::Crc16Of(test::Bytes(C.Expected)));
  }
}

TEST(Lh5Decode, SingleSymbolCodesTakeNoBitsPerSymbol) {
  // Five literals, then 257 bytes from one match symbol of length 256 at
  // distance value 0, which repeats the byte before.
  const std::vector<uint8_t> Packed = Stream({SingleSymbolBlock(5, 'Z'), SingleSymbolBlock(1, 509)});
  EXPECT_EQ(Packed.size(), 13u);  // two headers of 52 bits each
  test::TCoded R = ExpandBytes(Packed, 2, 261);
  EXPECT_EQ(R.Output, std::vector<uint8_t>(261, 'Z'));
}

TEST(Lh5Decode, DecodesExplicitCodesIncludingSixteenBitOnes) {
  // Chars 'a'..'n' with lengths 1 to 14; 'o', 'p' and the match symbols 256 and
  // 263 with 16. The long codes go through the tree below the 12-bit table.
  TBlock B;
  B.LenCode = {0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 0, 5};
  B.CharLens.assign('a', 0);
  for (int L = 1; L <= 14; ++L) B.CharLens.push_back(L);
  B.CharLens.push_back(16);  // 'o'
  B.CharLens.push_back(16);  // 'p'
  B.CharLens.resize(256, 0);
  B.CharLens.push_back(16);  // 256: match of 3
  B.CharLens.resize(263, 0);
  B.CharLens.push_back(16);  // 263: match of 10
  B.DistLens = {1, 1};
  const std::string Text = "ponmlkjihgfedcbaabcdefghijklmnop";
  for (char C : Text) B.Symbols.push_back({static_cast<uint8_t>(C), 0});
  B.Symbols.push_back({263, 1});  // repeats the bytes 2 back
  B.Symbols.push_back({256, 0});  // repeats the byte before
  B.Count = static_cast<uint32_t>(B.Symbols.size());
  test::TCoded R = ExpandBytes(Stream({B}), 2, static_cast<int64_t>(Text.size()) + 13);
  std::string Expected = Text;
  for (int I = 0; I < 10; ++I) Expected += Expected[Expected.size() - 2];
  Expected += std::string(3, Expected.back());
  EXPECT_EQ(R.Output, test::Bytes(Expected));
}

TEST(Lh5Decode, ZeroBlockCountMeans65536Symbols) {
  const std::vector<uint8_t> Packed = Stream({SingleSymbolBlock(0, 'A'), SingleSymbolBlock(1, 'B')});
  test::TCoded R = ExpandBytes(Packed, 2, 65537);
  ASSERT_EQ(R.Output.size(), 65537u);
  EXPECT_EQ(R.Output[65535], 'A');
  EXPECT_EQ(R.Output[65536], 'B');
}

TEST(Lh5Decode, EmptyPackedDataWithAnOriginalSizeIsRefused) {
  // Zero bits from past the end would decode as blocks of 65,536 zero bytes.
  EXPECT_THROW(ExpandBytes({}, 2, 70000), EZarnelBadCRC);
}

TEST(Lh5Decode, OriginalSizeZeroReadsNothing) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  test::TRecordingStream Source(Hex("00 01 00 00 06 10 00"));
  TMemoryStream Dest;
  uint16_t Crc = 9;
  CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, CodeExpand, Crc, 2, 0, 7);
  EXPECT_TRUE(Source.Reads.empty());
  EXPECT_TRUE(Dest.Data().empty());
  EXPECT_EQ(Crc, 0);
}

TEST(Lh5Decode, MatchesReachingBeforeTheFirstByteGiveSpaces) {
  // A match of 5 at distance value 4096 + 7, as the first symbol.
  TBitWriter W;
  W.Put(16, 2);
  W.Put(5, 0), W.Put(5, 0), W.Put(9, 0), W.Put(9, 258), W.Put(4, 0), W.Put(4, 13);
  W.Put(12, 7);
  W.Put(12, 0);
  test::TCoded R = ExpandBytes(W.Bytes(), 2, 6);
  // The whole last match is written, past the original size.
  EXPECT_EQ(R.Output, std::vector<uint8_t>(10, ' '));
}

TEST(Lh5Decode, AcceptsACompleteOrEmptySetOfLengthsAndRefusesOthers) {
  auto WithLenCode = [](std::vector<int> LenCode) {
    TBlock B;
    B.Count = 3;
    B.LenCode = LenCode;
    B.CharLens = {0};  // all char lengths 0: the (still empty) table is kept
    return Stream({B});
  };
  EXPECT_EQ(ErrorOf(WithLenCode({1, 1}), 3), "");
  EXPECT_EQ(ErrorOf(WithLenCode({1, 2}), 3), "Bad decode table in archive!");
  // All lengths 0: no code, the lookup table stays as it was.
  EXPECT_EQ(ErrorOf(WithLenCode({0, 0, 0, 0}), 3), "");
  EXPECT_EQ(ExpandBytes(WithLenCode({1, 1}), 2, 3).Output, std::vector<uint8_t>(3, 0));
}

TEST(Lh5Decode, ReadsAndIgnoresLengthsBeyondTheAlphabet) {
  TBlock B;
  B.Count = 2;
  B.LenCode.assign(31, 20);  // symbols 19 to 30 are outside the code-length alphabet
  std::fill(B.LenCode.begin(), B.LenCode.begin() + 19, 0);
  B.LenCode[0] = 1;
  B.LenCode[1] = 1;
  B.CharLens = {0, 0, 0};
  B.DistLens.assign(15, 0);
  B.DistLens[0] = 1;
  B.DistLens[1] = 1;
  B.DistLens[14] = 9;
  const std::vector<uint8_t> Packed = Stream({B});
  EXPECT_EQ(ErrorOf(Packed, 2), "");
  EXPECT_EQ(ExpandBytes(Packed, 2, 2).Output, std::vector<uint8_t>(2, 0));
}

TEST(Lh5Decode, RefusesTablesThatWouldLeadOutsideTheDecoderTables) {
  // A code-length-code length of 17 (7 and ten 1 bits).
  TBlock LongLength;
  LongLength.Count = 1;
  LongLength.LenCode = {17, 1, 1};
  LongLength.CharLens = {0};
  // Four lengths of 1 sum to twice the full code space.
  TBlock OverFull;
  OverFull.Count = 1;
  OverFull.LenCode = {1, 1, 1, 1};
  OverFull.CharLens = {0};
  TBlock OverFullDist = SingleSymbolBlock(1, 'x');
  OverFullDist.DistLens = {1, 1, 1, 1};
  // An over-full char code: 2^17 sixteen-bit codes' worth.
  TBlock OverFullChar;
  OverFullChar.Count = 1;
  OverFullChar.LenCode = {0, 0, 0, 1, 1};
  OverFullChar.CharLens.assign(4, 1);
  // A zero run from index 0 of 20 + 511 lengths, past the end of the char lengths.
  TBitWriter RunPastEnd;
  RunPastEnd.Put(16, 1);
  RunPastEnd.Put(5, 4);  // code-length code {0, 0, 1, 1}: symbol 2 is "0", 3 is "1"
  RunPastEnd.PutAuxLength(0), RunPastEnd.PutAuxLength(0), RunPastEnd.PutAuxLength(1), RunPastEnd.Put(2, 0),
      RunPastEnd.PutAuxLength(1);
  RunPastEnd.Put(9, 510);
  RunPastEnd.Put(1, 0);
  RunPastEnd.Put(9, 511);

  const std::string Refused = "Bad decode table in archive!";
  EXPECT_EQ(ErrorOf(Stream({LongLength}), 1), Refused);
  EXPECT_EQ(ErrorOf(Stream({OverFull}), 1), Refused);
  EXPECT_EQ(ErrorOf(Stream({OverFullDist}), 1), Refused);
  EXPECT_EQ(ErrorOf(Stream({OverFullChar}), 1), Refused);
  EXPECT_EQ(ErrorOf(RunPastEnd.Bytes(), 1), Refused);
}

TEST(Lh5Decode, AcceptsAZeroRunPastTheCountWithinTheCharLengths) {
  TBitWriter W;
  W.Put(16, 2);
  W.Put(5, 4);
  W.PutAuxLength(0), W.PutAuxLength(0), W.PutAuxLength(1), W.Put(2, 0), W.PutAuxLength(1);
  W.Put(9, 5);  // five lengths announced, a run of 400 sent
  W.Put(1, 0);
  W.Put(9, 380);
  W.Put(4, 0), W.Put(4, 0);
  EXPECT_EQ(ExpandBytes(W.Bytes(), 2, 2).Output, std::vector<uint8_t>(2, 0));
}

TEST(Lh5FastPath, PlainPathServesAPartlyFilledOutputBuffer) {
  const std::vector<uint8_t> Packed = Hex("00 04 28 05 30 71 37 91 d0 21 b0");
  auto State = std::make_unique<TZarnelThreadSafety>();
  TMemoryStream Source(Packed), Dest;
  State->FSource = &Source;
  State->FDest = &Dest;
  State->FInBuffer.assign(CodecBlockSize, 0);
  State->FOutBuffer.assign(CodecBlockSize, '-');
  State->FOutLen = 3;
  State->FInLeft = static_cast<int64_t>(Packed.size());
  Lh5Decode(*State, 12);
  EXPECT_EQ(std::string(State->FOutBuffer.begin(), State->FOutBuffer.begin() + State->FOutLen), "---abcabcabcabc");
}

TEST(Lh5FastPath, PlainPathServesASmallAllowance) {
  const std::vector<uint8_t> Packed = Hex("00 04 28 05 30 71 37 91 d0 21 b0");
  TMemoryStream Dest;
  auto State = std::make_unique<TZarnelThreadSafety>();
  TMemoryStream Source(Packed);
  State->FSource = &Source;
  State->FDest = &Dest;
  State->FInBuffer.assign(CodecBlockSize, 0);
  State->FOutBuffer.assign(CodecBlockSize, 0);
  State->FInLeft = static_cast<int64_t>(Packed.size());
  State->FOutRoom = 5;
  EXPECT_THROW(Lh5Decode(*State, 12), EUnableToCompress);
  EXPECT_EQ(State->FOutCount, 5);
  EXPECT_EQ(std::string(State->FOutBuffer.begin(), State->FOutBuffer.begin() + 5), "abcab");
}

TEST(Lh5Decode, StopsAWalkThatFindsNoSymbolInsteadOfLoopingForEver) {
  // A single-symbol distance code names class 15, outside the alphabet; the
  // walk from there meets a node that leads back to itself.
  // Zero bytes behind the block, so that the walk, not the end of the data,
  // stops the decoder.
  std::vector<uint8_t> Packed = Stream({SingleSymbolBlock(1, 256, 15)});
  Packed.resize(Packed.size() + 8, 0);
  auto State = std::make_unique<TZarnelThreadSafety>();
  State->FLeft[15] = 15;
  State->FRight[15] = 15;
  TMemoryStream Source(Packed), Dest;
  uint16_t Crc = 0;
  EXPECT_THROW(CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, CodeExpand, Crc, 2, 3,
                          static_cast<int64_t>(Packed.size())),
               ELZHBadDecodeTable);
}

// ---------------------------------------------------------------------------
// Archives of other programs.

struct TFixture {
  std::string Path;
  size_t Offset;
};

TEST(Lh5PeerArchives, EveryEntryDecodesToWhatLhasaExtracts) {
  if (!test::HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  const TFixture Fixtures[] = {
      {"lha213/lh5.lzh", 0},          {"lha213/lh5_long.lzh", 0},     {"lha213/sfx.exe", 1636},
      {"lha_unix114i/h0_lh5.lzh", 0}, {"lha_unix114i/h1_lh5.lzh", 0},
  };
  for (const TFixture& F : Fixtures) {
    SCOPED_TRACE(F.Path);
    const std::string Path = test::FixturePath(F.Path);
    const std::vector<uint8_t> Archive = test::ReadFileBytes(Path);
    const std::vector<test::TLzhEntry> Entries = test::ListLzhEntries(Archive, F.Offset);
    ASSERT_FALSE(Entries.empty());
    // lhasa prints every entry, one after the other.
    std::string Expected;
    ASSERT_EQ(test::RunCommand("lhasa pq " + test::ShellQuote(Path), &Expected), 0);
    std::vector<uint8_t> Decoded;
    for (const test::TLzhEntry& E : Entries) {
      ASSERT_EQ(E.Method, "-lh5-");
      test::TCoded R = ExpandBytes(test::EntryData(Archive, E), 2, E.OriginalSize);
      EXPECT_EQ(R.Crc, E.Crc);
      Decoded.insert(Decoded.end(), R.Output.begin(), R.Output.end());
    }
    EXPECT_TRUE(Decoded == test::Bytes(Expected));
  }
}

TEST(Lh5PeerArchives, CutEntryIsRefusedWhereItsDataEnds) {
  const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath("regression/truncated.lzh"));
  const test::TLzhEntry E = test::ListLzhEntries(Archive).at(0);
  const std::vector<uint8_t> Data = test::EntryData(Archive, E);
  ASSERT_LT(static_cast<int64_t>(Data.size()), E.PackedSize);
  // The archive stream delivers what there is; the first bit used past it
  // refuses the entry.
  auto State = std::make_unique<TZarnelThreadSafety>();
  TMemoryStream Source(Data), Dest;
  uint16_t Crc = 0x5555;
  EXPECT_THROW(
      CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, CodeExpand, Crc, 2, E.OriginalSize, E.PackedSize),
      EZarnelBadCRC);
  EXPECT_LT(static_cast<int64_t>(Dest.Data().size()), E.OriginalSize);
  EXPECT_EQ(Crc, 0x5555);
}

TEST(Lh5PeerArchives, ScrambledEntryDecodesWithItsKeyword) {
  const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath("lha213/lh5.lzh"));
  const test::TLzhEntry E = test::ListLzhEntries(Archive).at(0);
  std::vector<uint8_t> Packed = test::EntryData(Archive, E);
  const uint32_t Key = KeyFromPassword("Tovrin");
  for (size_t I = 0; I < Packed.size(); ++I) Packed[I] ^= static_cast<uint8_t>(Key >> (8 * (I % 4)));
  EXPECT_EQ(ExpandBytes(Packed, 2, E.OriginalSize, "Tovrin", true).Crc, E.Crc);
  // A wrong keyword gives garbage: a refused table or a wrong checksum.
  try {
    EXPECT_NE(ExpandBytes(Packed, 2, E.OriginalSize, "tovrin", true).Crc, E.Crc);
  } catch (const ELZHBadDecodeTable&) {
  }
}

TEST(Lh5PeerArchives, FilesPackedByJlhaDecodeToThemselves) {
  if (!test::HaveTool("jlha")) GTEST_SKIP() << "jlha is not installed";
  test::TempDir Dir;
  std::vector<std::string> Names;
  std::string Command = "cd " + test::ShellQuote(Dir.Path()) + " && jlha c0o5q a.lzh";
  std::vector<std::vector<uint8_t>> Files;
  for (const std::string& Path : test::CorpusFiles()) {
    if (Path.find("/cantrbry/") == std::string::npos) continue;
    const std::string Name = "f" + std::to_string(Names.size());
    Files.push_back(test::ReadFileBytes(Path));
    test::WriteFileBytes(Dir / Name, Files.back());
    Names.push_back(Name);
    Command += " " + Name;
  }
  ASSERT_FALSE(Names.empty());
  ASSERT_EQ(test::RunCommand(Command + " >/dev/null 2>&1"), 0);
  const std::vector<uint8_t> Archive = test::ReadFileBytes(Dir / "a.lzh");
  const std::vector<test::TLzhEntry> Entries = test::ListLzhEntries(Archive);
  ASSERT_EQ(Entries.size(), Names.size());
  for (size_t I = 0; I < Entries.size(); ++I) {
    SCOPED_TRACE(Entries[I].Name);
    ASSERT_EQ(Entries[I].Name, Names[I]);
    const uint8_t Method = Entries[I].Method == "-lh5-" ? 2 : 0;
    test::TCoded R = ExpandBytes(test::EntryData(Archive, Entries[I]), Method, Entries[I].OriginalSize);
    EXPECT_TRUE(R.Output == Files[I]);
    EXPECT_EQ(R.Crc, Entries[I].Crc);
  }
}

// The larger members of the family, from real archives: the whole entry gives
// its checksum; data cut short and damaged tables are refused as for -lh5-.
// An -lh5- stream read as -lh4- gives the same bytes.
TEST(Lh5FamilyDecode, Lh6AndLh7EntriesDecodeAndTheirDamageIsRefused) {
  const struct {
    const char* Path;
    uint8_t Method;
  } Cases[] = {{"lha_unix114i/lh6_long.lzh", MethodLh6},
               {"lha_unix114i/lh7_long.lzh", MethodLh7},
               {"lha_unix114i/h0_lh7.lzh", MethodLh7},
               {"lha213/lh5.lzh", MethodLh4}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath(C.Path));
    const std::vector<test::TLzhEntry> Entries = test::ListLzhEntries(Archive);
    ASSERT_EQ(Entries.size(), 1u);
    const test::TLzhEntry& E = Entries[0];
    std::vector<uint8_t> Packed = test::EntryData(Archive, E);
    const test::TCoded R = ExpandBytes(Packed, C.Method, E.OriginalSize);
    EXPECT_EQ(R.Result, E.OriginalSize);
    EXPECT_EQ(R.Crc, E.Crc);

    std::vector<uint8_t> Cut(Packed.begin(), Packed.begin() + static_cast<std::ptrdiff_t>(Packed.size() / 2));
    EXPECT_THROW(ExpandBytes(Cut, C.Method, E.OriginalSize), EZarnelBadCRC);
    // The first block header's code-length count says 31 lengths of a
    // 19-symbol code: an over-full code.
    std::vector<uint8_t> Bad = Packed;
    Bad[2] = 0xFF;
    Bad[3] = 0xFF;
    EXPECT_THROW(ExpandBytes(Bad, C.Method, E.OriginalSize), ELZHBadDecodeTable);
  }
}

}  // namespace
}  // namespace zarnel
