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

// ---------------------------------------------------------------------------
// The fast path of Lh5Decode against the plain path.

struct TProgressEvent {
  int32_t Percentage;
  size_t Written;
  int64_t OutCount;
  uint16_t OutCrc;
  bool operator==(const TProgressEvent&) const = default;
};

struct TDirectRun {
  std::vector<uint8_t> Output;
  std::string Error;
  std::vector<TProgressEvent> Events;
  std::vector<int64_t> Writes;
  std::unique_ptr<TZarnelThreadSafety> State = std::make_unique<TZarnelThreadSafety>();
};

// Decodes with a state set up as CodeStream sets it up; CancelAt > 0 answers -1
// at that block read. Variant: another member of the family.
// Decoder: decodes instead of the path that Plain and Variant choose.
using TDecoder = std::function<void(TZarnelThreadSafety&, int64_t)>;
TDirectRun DecodeDirect(const std::vector<uint8_t>& Packed, int64_t OriginalSize, bool Plain, int CancelAt = 0,
                        const std::string& Password = "", const lh5::TVariant* Variant = nullptr,
                        const TDecoder& Decoder = nullptr, int64_t OutRoom = -1) {
  TDirectRun Run;
  TZarnelThreadSafety& S = *Run.State;
  test::TRecordingStream Source(Packed);
  test::TRecordingStream Dest;
  int Calls = 0;
  S.FOnProgress = [&](int32_t& P) {
    Run.Events.push_back({P, Dest.Data().size(), S.FOutCount, S.FOutCrc});
    if (++Calls == CancelAt) P = -1;
  };
  S.FSource = &Source;
  S.FDest = &Dest;
  S.FInBuffer.assign(CodecBlockSize, 0);
  S.FOutBuffer.assign(CodecBlockSize, 0);
  S.FInLeft = static_cast<int64_t>(Packed.size());
  const uint32_t Key = KeyFromPassword(Password);
  S.FDescramble = Key != 0;
  for (int I = 0; I < 4; ++I) S.FKey[I] = static_cast<uint8_t>(Key >> (8 * I));
  if (OutRoom >= 0) S.FOutRoom = OutRoom;
  // The fast path for small entries too: it is what this compares.
  Lh5DecodeSmallEntriesPlainly(false);
  try {
    if (Decoder) Decoder(S, OriginalSize);
    else if (Variant && Plain) Lh5DecodeVariantPlain(S, OriginalSize, *Variant);
    else if (Variant) Lh5DecodeVariant(S, OriginalSize, *Variant);
    else if (Plain) Lh5DecodePlain(S, OriginalSize);
    else Lh5Decode(S, OriginalSize);
    Dest.Write(S.FOutBuffer.data(), S.FOutLen);
  } catch (const Exception& E) {
    Run.Error = E.what();
  }
  Lh5DecodeSmallEntriesPlainly(true);
  Run.Output = Dest.Data();
  Run.Writes = Dest.Writes;
  S.FOnProgress = nullptr;
  return Run;
}

void ExpectSameRun(const TDirectRun& Fast, const TDirectRun& Plain) {
  EXPECT_EQ(Fast.Error, Plain.Error);
  EXPECT_EQ(Fast.Output, Plain.Output);
  EXPECT_EQ(Fast.Writes, Plain.Writes);
  EXPECT_EQ(Fast.Events, Plain.Events);
  const TZarnelThreadSafety& F = *Fast.State;
  const TZarnelThreadSafety& P = *Plain.State;
  EXPECT_EQ(F.FOutCrc, P.FOutCrc);
  EXPECT_EQ(F.FOutSum, P.FOutSum);
  EXPECT_EQ(F.FOutCount, P.FOutCount);
  EXPECT_EQ(F.FOutRoom, P.FOutRoom);
  EXPECT_EQ(F.FOutLen, P.FOutLen);
  EXPECT_EQ(F.FInCrc, P.FInCrc);
  EXPECT_EQ(F.FInPos, P.FInPos);
  EXPECT_EQ(F.FInLeft, P.FInLeft);
  EXPECT_EQ(F.FEndOfInput, P.FEndOfInput);
  EXPECT_EQ(F.FKeyIndex, P.FKeyIndex);
  EXPECT_EQ(F.FPastEnd, P.FPastEnd);
  EXPECT_EQ(0, std::memcmp(F.FWindow, P.FWindow, 8192));
  EXPECT_TRUE(F.FLargeDictionary == P.FLargeDictionary);
  if (Fast.Error.empty() || Fast.Error == "Bad decode table in archive!" ||
      Fast.Error == "Bad CRC during expansion -- data may be invalid") {
    EXPECT_EQ(F.FBitBuf, P.FBitBuf);
    EXPECT_EQ(F.FBitByte, P.FBitByte);
    EXPECT_EQ(F.FBitCount, P.FBitCount);
    EXPECT_EQ(F.FBlockLeft, P.FBlockLeft);
  }
}

std::vector<uint8_t> PeerLongEntry(int64_t* OriginalSize) {
  const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath("lha213/lh5_long.lzh"));
  const test::TLzhEntry E = test::ListLzhEntries(Archive).at(0);
  *OriginalSize = E.OriginalSize;
  return test::EntryData(Archive, E);
}

// The fast path's tests on real and damaged data run with each symbol loop:
// the one written for this processor where there is one, and the portable one.
class Lh5FastPathLoops : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { Lh5UsePortableSymbolLoop(GetParam()); }
  void TearDown() override { Lh5UsePortableSymbolLoop(false); }
};

INSTANTIATE_TEST_SUITE_P(SymbolLoops, Lh5FastPathLoops, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Portable" : "ForThisProcessor";
                         });

TEST_P(Lh5FastPathLoops, AgreesWithThePlainPathOnRealData) {
  int64_t Size = 0;
  const std::vector<uint8_t> Packed = PeerLongEntry(&Size);
  TDirectRun Fast = DecodeDirect(Packed, Size, false);
  TDirectRun Plain = DecodeDirect(Packed, Size, true);
  EXPECT_EQ(Fast.Output.size(), static_cast<size_t>(Size));
  ExpectSameRun(Fast, Plain);
  // A shorter original size stops in the middle of the data.
  ExpectSameRun(DecodeDirect(Packed, 300001, false), DecodeDirect(Packed, 300001, true));
}

// Literal-heavy data: random text of 32 letters (five-bit codes, few matches),
// whose literals end entries, blocks of symbols and output blocks at every
// kind of position; entries end one byte after each of a run of positions.
// Each run gives the start of the whole output.
TEST(Lh5FastPath, AgreesWithThePlainPathOnLiteralsEndingAnywhere) {
  std::vector<uint8_t> Text = test::RandomBytes(300000, 7);
  for (uint8_t& B : Text) B = static_cast<uint8_t>('a' + B % 32);
  const std::vector<uint8_t> Packed = test::CompressBytes(Text, MethodLh5).Output;
  const auto Size = static_cast<int64_t>(Text.size());
  TDirectRun Fast = DecodeDirect(Packed, Size, false);
  EXPECT_TRUE(Fast.Output == Text);
  ExpectSameRun(Fast, DecodeDirect(Packed, Size, true));
  for (int64_t Original = 20000; Original < 20040; ++Original) {
    SCOPED_TRACE(Original);
    TDirectRun Part = DecodeDirect(Packed, Original, false);
    ExpectSameRun(Part, DecodeDirect(Packed, Original, true));
    ASSERT_GE(Part.Output.size(), static_cast<size_t>(Original));
    EXPECT_TRUE(std::equal(Part.Output.begin(), Part.Output.end(), Text.begin()));
  }
}

TEST(Lh5FastPath, AgreesWithThePlainPathWhenCancelledAtAnyBlock) {
  int64_t Size = 0;
  const std::vector<uint8_t> Packed = PeerLongEntry(&Size);
  for (int CancelAt : {1, 2, 5, 11}) {
    SCOPED_TRACE(CancelAt);
    TDirectRun Fast = DecodeDirect(Packed, Size, false, CancelAt);
    EXPECT_EQ(Fast.Error, "Operation cancelled");
    ExpectSameRun(Fast, DecodeDirect(Packed, Size, true, CancelAt));
  }
}

TEST(Lh5FastPath, AgreesWithThePlainPathOnDescrambledInput) {
  int64_t Size = 0;
  std::vector<uint8_t> Packed = PeerLongEntry(&Size);
  const uint32_t Key = KeyFromPassword("key");
  for (size_t I = 0; I < Packed.size(); ++I) Packed[I] ^= static_cast<uint8_t>(Key >> (8 * (I % 4)));
  TDirectRun Fast = DecodeDirect(Packed, Size, false, 0, "key");
  ExpectSameRun(Fast, DecodeDirect(Packed, Size, true, 0, "key"));
  EXPECT_EQ(Fast.Output, DecodeDirect(PeerLongEntry(&Size), Size, false).Output);
}

TEST_P(Lh5FastPathLoops, AgreesWithThePlainPathOnDamagedData) {
  int64_t Size = 0;
  const std::vector<uint8_t> Good = PeerLongEntry(&Size);
  std::map<std::string, int> Outcomes;
  for (uint32_t Seed = 1; Seed <= 120; ++Seed) {
    SCOPED_TRACE(Seed);
    std::vector<uint8_t> Packed;
    int64_t Original;
    if (Seed % 3 == 0) {
      Packed = test::RandomBytes(1 + Seed * 37 % 3000, Seed);
      Original = Seed * 997 % 40000;
    } else {
      // A good prefix with a few flipped bits.
      Packed.assign(Good.begin(), Good.begin() + 200 + Seed * 61 % 6000);
      const std::vector<uint8_t> Noise = test::RandomBytes(8, Seed);
      for (int K = 0; K < 4; ++K) {
        Packed[(Noise[K] * 131 + Noise[K + 4] * 7 + Seed * 13) % Packed.size()] ^=
            static_cast<uint8_t>(1 << (Noise[K] % 8));
      }
      Original = 30000 + Seed * 1237 % 60000;
    }
    TDirectRun Fast = DecodeDirect(Packed, Original, false);
    ExpectSameRun(Fast, DecodeDirect(Packed, Original, true));
    ++Outcomes[Fast.Error];
  }
  // The whole entry with one bit flipped near its end, and a few zero bytes
  // behind it: mostly garbage decoded to the original size.
  for (uint32_t Seed = 1; Seed <= 8; ++Seed) {
    SCOPED_TRACE(1000 + Seed);
    std::vector<uint8_t> Packed = Good;
    Packed[Packed.size() - 1 - Seed * 97] ^= static_cast<uint8_t>(1 << (Seed % 8));
    Packed.resize(Packed.size() + 64, 0);
    TDirectRun Fast = DecodeDirect(Packed, Size, false);
    ExpectSameRun(Fast, DecodeDirect(Packed, Size, true));
    ++Outcomes[Fast.Error];
  }
  // Garbage, refused tables and data that ends too early were all seen.
  EXPECT_GT(Outcomes[""], 0);
  EXPECT_GT(Outcomes["Bad decode table in archive!"], 0);
  EXPECT_GT(Outcomes["Bad CRC during expansion -- data may be invalid"], 0);
}

// Lh5Decode as the routines of Lh5.h spell it out: one symbol at a time
// through ReadCharSymbol and ReadDistance, one byte at a time through
// WriteByte, the bit input in the state.
void DecodeByTheRoutines(TZarnelThreadSafety& S, int64_t OriginalSize) {
  if (OriginalSize == 0) return;
  S.FDistCodes = lh5::Lh5.DistCodeCount;
  S.FDistCountBits = lh5::Lh5.DistCountBits;
  StartBits(S, false);
  S.FPastEnd = 0;
  DropBits(S, 16);
  std::fill(S.FWindow, S.FWindow + 8192, uint8_t{0x20});
  int64_t Count = 0;
  unsigned Loc = 0;
  while (Count < OriginalSize) {
    const unsigned C = ReadCharSymbol(S);
    if (C <= 255) {
      S.FWindow[Loc] = static_cast<uint8_t>(C);
      S.WriteByte(static_cast<uint8_t>(C));
      Loc = (Loc + 1) & 8191;
      ++Count;
      continue;
    }
    const unsigned Len = C - 253;
    const unsigned Src = (Loc - ReadDistance(S) - 1) & 8191;
    Count += Len;
    for (unsigned K = 0; K < Len; ++K) {
      const uint8_t B = S.FWindow[(Src + K) & 8191];
      S.FWindow[Loc] = B;
      S.WriteByte(B);
      Loc = (Loc + 1) & 8191;
    }
  }
}

// The plain path keeps its bit input and output counters in registers: it
// must leave the bytes, events, errors and state of the routines, on sound,
// cut, damaged, cancelled and scrambled data and with an allowance that runs out.
TEST(Lh5PlainPath, TakesTheStepsOfTheRoutines) {
  int64_t Size = 0;
  const std::vector<uint8_t> Good = PeerLongEntry(&Size);
  std::vector<uint8_t> Text = test::RandomBytes(60000, 11);
  for (uint8_t& B : Text) B = static_cast<uint8_t>('a' + B % 32);
  const std::vector<uint8_t> Literals = test::CompressBytes(Text, MethodLh5).Output;
  auto Compare = [&](const std::vector<uint8_t>& Packed, int64_t Original, int CancelAt = 0,
                     const std::string& Password = "", int64_t OutRoom = -1) {
    const TDirectRun Plain = DecodeDirect(Packed, Original, true, CancelAt, Password, nullptr, nullptr, OutRoom);
    const TDirectRun Steps =
        DecodeDirect(Packed, Original, true, CancelAt, Password, nullptr, DecodeByTheRoutines, OutRoom);
    ExpectSameRun(Plain, Steps);
    return Plain.Error;
  };
  std::map<std::string, int> Outcomes;
  ++Outcomes[Compare(Good, Size)];
  for (int64_t Original : {1, 2, 419, 420, 8191, 8192, 8193, 20000, 20001}) ++Outcomes[Compare(Literals, Original)];
  for (int CancelAt : {1, 2, 5}) ++Outcomes[Compare(Good, Size, CancelAt)];
  ++Outcomes[Compare(Good, Size, 0, "key")];
  for (int64_t Room : {0, 5, 8192, 8193, 100000}) ++Outcomes[Compare(Good, Size, 0, "", Room)];
  for (size_t Cut : {1, 2, 3, 50, 999, 4000}) {
    ++Outcomes[Compare(std::vector<uint8_t>(Good.begin(), Good.begin() + static_cast<std::ptrdiff_t>(Cut)), Size)];
  }
  for (uint32_t Seed = 1; Seed <= 60; ++Seed) {
    SCOPED_TRACE(Seed);
    std::vector<uint8_t> Packed(Good.begin(), Good.begin() + 200 + Seed * 61 % 6000);
    const std::vector<uint8_t> Noise = test::RandomBytes(8, Seed);
    for (int K = 0; K < 4; ++K) {
      Packed[(Noise[K] * 131 + Noise[K + 4] * 7 + Seed * 13) % Packed.size()] ^=
          static_cast<uint8_t>(1 << (Noise[K] % 8));
    }
    ++Outcomes[Compare(Packed, 30000 + Seed * 1237 % 60000)];
    ++Outcomes[Compare(test::RandomBytes(1 + Seed * 37 % 3000, Seed), Seed * 997 % 40000)];
  }
  EXPECT_GT(Outcomes[""], 0);
  EXPECT_GT(Outcomes["Operation cancelled"], 0);
  EXPECT_GT(Outcomes["Bad decode table in archive!"], 0);
  EXPECT_GT(Outcomes["Bad CRC during expansion -- data may be invalid"], 0);
  EXPECT_GT(Outcomes.size(), 4u);  // the allowance that ran out too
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

// -lh6- and -lh7- on the fast path, where the block being made moves round the
// large dictionary: 1.2 MB of text whose matches reach back across its wrap,
// cut short, cancelled, damaged, descrambled.
TEST_P(Lh5FastPathLoops, AgreesWithThePlainPathForTheLargeDictionaries) {
  const struct {
    const char* Path;
    const lh5::TVariant* Variant;
  } Cases[] = {{"lha_unix114i/lh6_long.lzh", &lh5::Lh6}, {"lha_unix114i/lh7_long.lzh", &lh5::Lh7}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Path);
    const std::vector<uint8_t> Archive = test::ReadFileBytes(test::FixturePath(C.Path));
    const test::TLzhEntry E = test::ListLzhEntries(Archive).at(0);
    const std::vector<uint8_t> Good = test::EntryData(Archive, E);
    const int64_t Size = E.OriginalSize;
    TDirectRun Fast = DecodeDirect(Good, Size, false, 0, "", C.Variant);
    EXPECT_EQ(Fast.Output.size(), static_cast<size_t>(Size));
    uint16_t Crc = 0;
    for (uint8_t B : Fast.Output) Crc = Crc16Update(Crc, B);
    EXPECT_EQ(Crc, E.Crc);
    ExpectSameRun(Fast, DecodeDirect(Good, Size, true, 0, "", C.Variant));
    ExpectSameRun(DecodeDirect(Good, 300001, false, 0, "", C.Variant),
                  DecodeDirect(Good, 300001, true, 0, "", C.Variant));
    for (int CancelAt : {2, 7}) {
      SCOPED_TRACE(CancelAt);
      ExpectSameRun(DecodeDirect(Good, Size, false, CancelAt, "", C.Variant),
                    DecodeDirect(Good, Size, true, CancelAt, "", C.Variant));
    }
    std::vector<uint8_t> Scrambled = Good;
    const uint32_t Key = KeyFromPassword("key");
    for (size_t I = 0; I < Scrambled.size(); ++I) Scrambled[I] ^= static_cast<uint8_t>(Key >> (8 * (I % 4)));
    TDirectRun Descrambled = DecodeDirect(Scrambled, Size, false, 0, "key", C.Variant);
    EXPECT_TRUE(Descrambled.Output == Fast.Output);
    ExpectSameRun(Descrambled, DecodeDirect(Scrambled, Size, true, 0, "key", C.Variant));
    for (uint32_t Seed = 1; Seed <= 30; ++Seed) {
      SCOPED_TRACE(Seed);
      std::vector<uint8_t> Packed(Good.begin(), Good.begin() + 200 + Seed * 2459 % 70000);
      const std::vector<uint8_t> Noise = test::RandomBytes(8, Seed);
      for (int K = 0; K < 3; ++K) {
        Packed[(Noise[K] * 131 + Noise[K + 4] * 7 + Seed * 13) % Packed.size()] ^=
            static_cast<uint8_t>(1 << (Noise[K] % 8));
      }
      ExpectSameRun(DecodeDirect(Packed, Size, false, 0, "", C.Variant),
                    DecodeDirect(Packed, Size, true, 0, "", C.Variant));
    }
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
