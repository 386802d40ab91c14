// The -lh1- encoder: what it chooses for short, spaced, repetitive and tied
// inputs, the end of the input, long codes and the allowance of CodeStream.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "codec/CodecExceptions.h"
#include "codec/Lh1TestSupport.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

std::vector<TLh1Symbol> SymbolsOf(const std::vector<uint8_t>& Data) {
  auto Packed = PackLh1Bare(Data);
  auto Symbols = Lh1Symbols(Packed, static_cast<int64_t>(Data.size()));
  EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Data.size())), Data);
  return Symbols;
}

std::vector<TLh1Symbol> Literals(const std::string& Text) {
  std::vector<TLh1Symbol> Out;
  for (char C : Text) Out.push_back(Literal(static_cast<uint8_t>(C)));
  return Out;
}

std::vector<TLh1Symbol> operator+(std::vector<TLh1Symbol> A, const std::vector<TLh1Symbol>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

TEST(Lh1EncodeTest, EmptyFileGivesNoPackedBytes) {
  EXPECT_TRUE(PackLh1Bare({}).empty());
  uint16_t Crc = 0x5555;
  EXPECT_TRUE(PackLh1({}, &Crc).empty());
  EXPECT_EQ(Crc, 0);
}

TEST(Lh1EncodeTest, OneByteGivesOneLiteralPaddedWithZeroBits) {
  // Initial codes: 'z' is 00000110, 0xFF is 10001011, 'A' is 111001101, 0x00 is 110001100.
  struct TCase {
    uint8_t Byte;
    std::vector<uint8_t> Packed;
  };
  const TCase Cases[] = {{'z', {0x06}}, {'A', {0xE6, 0x80}}, {0xFF, {0x8B}}, {0x00, {0xC6, 0x00}}};
  for (const auto& Case : Cases) {
    EXPECT_EQ(PackLh1Bare({Case.Byte}), Case.Packed) << int(Case.Byte);
    EXPECT_EQ(UnpackLh1(Case.Packed, 1), std::vector<uint8_t>{Case.Byte});
  }
}

TEST(Lh1EncodeTest, FileBeginningWithSpacesStartsWithAMatchIntoTheInitialSpaces) {
  struct TCase {
    int Spaces;
    std::vector<TLh1Symbol> Start;
  };
  const TCase Cases[] = {
      {3, {Match(3, 0), Literal('h')}},
      {10, {Match(10, 0), Literal('h')}},
      // Sixty spaces: the 60 initial positions hold equal strings, each inserted
      // one replacing the one before, so the oldest, 3,976, is left.
      {60, {Match(60, 59), Literal('h')}},
      {100, {Match(60, 59), Match(40, 0), Literal('h')}},
  };
  for (const auto& Case : Cases) {
    auto Data = Bytes(std::string(static_cast<size_t>(Case.Spaces), ' ') + "hello");
    auto Symbols = SymbolsOf(Data);
    ASSERT_GE(Symbols.size(), Case.Start.size());
    EXPECT_EQ(
        std::vector<TLh1Symbol>(Symbols.begin(), Symbols.begin() + static_cast<std::ptrdiff_t>(Case.Start.size())),
        Case.Start)
        << Case.Spaces << " spaces";
  }
}

TEST(Lh1EncodeTest, LongRunIsALiteralThenTheLongestMatchesAtDistanceOne) {
  struct TCase {
    int Run;
    std::vector<TLh1Symbol> Symbols;
  };
  const TCase Cases[] = {
      {61, {Literal('a'), Match(60, 0)}},
      {62, {Literal('a'), Match(60, 0), Literal('a')}},
      {63, {Literal('a'), Match(60, 0), Literal('a'), Literal('a')}},
      {64, {Literal('a'), Match(60, 0), Match(3, 0)}},
      {200, {Literal('a'), Match(60, 0), Match(60, 0), Match(60, 0), Match(19, 0)}},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(SymbolsOf(std::vector<uint8_t>(static_cast<size_t>(Case.Run), 'a')), Case.Symbols)
        << "run of " << Case.Run;
  }
}

TEST(Lh1EncodeTest, OfEqualMatchesTheNearerWins) {
  // At the third "abcd" both earlier ones match four bytes; the one at
  // distance 5 is taken, not the one at distance 10.
  EXPECT_EQ(SymbolsOf(Bytes("abcd1abcd2abcd3")), Literals("abcd1") + std::vector<TLh1Symbol>{Match(4, 4)} +
                                                     Literals("2") + std::vector<TLh1Symbol>{Match(4, 4)} +
                                                     Literals("3"));
}

TEST(Lh1EncodeTest, MatchNearTheEndIsCutToTheBytesThatRemain) {
  // Behind the input the window still holds spaces, so the last bytes and the
  // spaces after them match the start of the file for up to eight bytes.
  const std::string Filler = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  struct TCase {
    std::string Text;
    std::vector<TLh1Symbol> Tail;
  };
  const TCase Cases[] = {
      {"xyz     " + Filler + "xyz", {Match(3, 69)}},
      {"xy     " + Filler + "xy", Literals("xy")},
      {"x     " + Filler + "x", Literals("x")},
  };
  for (const auto& Case : Cases) {
    auto Symbols = SymbolsOf(Bytes(Case.Text));
    ASSERT_GE(Symbols.size(), Case.Tail.size());
    EXPECT_EQ(std::vector<TLh1Symbol>(Symbols.end() - static_cast<std::ptrdiff_t>(Case.Tail.size()), Symbols.end()),
              Case.Tail)
        << Case.Text;
  }
}

// Literals with counts in a Fibonacci ratio push the unused symbols 18 levels deep.
std::vector<uint8_t> DeepTreeLiterals() {
  const int Counts[] = {314, 314, 628, 942, 1570, 2512, 4082, 6594, 10676};
  std::vector<uint8_t> Out;
  for (int I = 0; I < 9; ++I) Out.insert(Out.end(), static_cast<size_t>(Counts[I]), static_cast<uint8_t>(200 + I));
  std::shuffle(Out.begin(), Out.end(), std::mt19937(5));
  return Out;
}

TEST(Lh1EncodeTest, CodeLongerThan16BitsIsWrittenInTwoPiecesAndDecodes) {
  auto Text = DeepTreeLiterals();
  TLh1StreamWriter Writer;
  for (uint8_t B : Text) Writer.Literal(B);
  const uint8_t Rare[] = {20, 0, 150, 255};
  for (uint8_t B : Rare) {
    int Length = Lh1CodeLength(Writer.State(), B);
    EXPECT_GT(Length, 16) << int(B);
    int64_t Before = Writer.Bits();
    Writer.Literal(B);
    EXPECT_EQ(Writer.Bits() - Before, Length) << int(B);
    Text.push_back(B);
  }
  Writer.Literal('!');
  Text.push_back('!');
  auto Packed = Writer.Finish();
  EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Text.size())), Text);
  auto Symbols = Lh1Symbols(Packed, static_cast<int64_t>(Text.size()));
  EXPECT_GT(std::max_element(Symbols.begin(), Symbols.end(),
                             [](const TLh1Symbol& A, const TLh1Symbol& B) { return A.CodeBits < B.CodeBits; })
                ->CodeBits,
            16);
}

TEST(Lh1EncodeTest, PutCodeKeepsTheBitsOfEveryWidth) {
  // Codes of every width from every bit offset come out in order, whole.
  TBareCoder Coder;
  auto& State = Coder.State();
  StartModel(State);
  std::string Expected;
  std::mt19937 Gen(9);
  for (int I = 0; I < 2000; ++I) {
    int N = 1 + static_cast<int>(Gen() % 16);
    uint16_t C = static_cast<uint16_t>(Gen() & (0xFFFF0000u >> N));  // the bits below the code are 0
    PutCode(State, N, C);
    for (int K = 0; K < N; ++K) Expected += ((C >> (15 - K)) & 1) ? '1' : '0';
  }
  FlushCode(State);
  std::string Got;
  for (uint8_t B : Coder.Output()) {
    for (int K = 7; K >= 0; --K) Got += ((B >> K) & 1) ? '1' : '0';
  }
  ASSERT_EQ(Got.size(), (Expected.size() + 7) / 8 * 8);
  EXPECT_EQ(Got.substr(0, Expected.size()), Expected);
  EXPECT_EQ(Got.substr(Expected.size()), std::string(Got.size() - Expected.size(), '0'));
}

TEST(Lh1EncodeTest, PackedDataMayNotOutgrowTheFile) {
  struct TCase {
    std::vector<uint8_t> Data;
    bool Packs;
  };
  const TCase Cases[] = {
      {{'z'}, true},                   // one byte for one byte
      {{'A'}, false},                  // a 9-bit code needs two bytes
      {RandomBytes(20000, 4), false},  // incompressible
      {std::vector<uint8_t>(5000, 'q'), true},
  };
  for (const auto& Case : Cases) {
    if (Case.Packs) {
      auto Packed = PackLh1(Case.Data);
      EXPECT_LE(Packed.size(), Case.Data.size());
      EXPECT_EQ(Packed, PackLh1Bare(Case.Data));
    } else {
      EXPECT_THROW(PackLh1(Case.Data), EUnableToCompress) << Case.Data.size();
    }
  }
}

uint32_t Fnv1a(const std::vector<uint8_t>& Data) {
  uint32_t H = 2166136261u;
  for (uint8_t B : Data) H = (H ^ B) * 16777619u;
  return H;
}

TEST(Lh1EncodeTest, PackedBytesOfTheCorporaStayExactlyTheSame) {
  // Every choice of the match finder and the model shows in the packed bytes;
  // these were made by a step-by-step implementation of the algorithm, before
  // the match finder was tuned for speed.
  struct TCase {
    const char* File;
    size_t Packed;
    uint32_t Fnv;
  };
  const TCase Cases[] = {
      {"paper1", 21748, 0x9c8f6b69}, {"kennedy.xls", 261739, 0x9d089459}, {"obj2", 90848, 0x75f64723},
      {"pic", 61394, 0x89898da1},    {"alice29.txt", 64956, 0x92776274},  {"sum", 15524, 0xd100446b},
  };
  int Found = 0;
  for (const auto& F : CorpusFiles()) {
    for (const auto& Case : Cases) {
      if (F.size() < std::string(Case.File).size() + 1 ||
          F.compare(F.size() - std::string(Case.File).size() - 1, std::string::npos, "/" + std::string(Case.File)) !=
              0) {
        continue;
      }
      ++Found;
      auto Packed = PackLh1Bare(ReadFileBytes(F));
      EXPECT_EQ(Packed.size(), Case.Packed) << Case.File;
      EXPECT_EQ(Fnv1a(Packed), Case.Fnv) << Case.File;
    }
  }
  EXPECT_EQ(Found, 6);
}

// Inputs made for the match finder's hard cases: a short period with scattered
// changes (long runs of strings that agree far, many equal 60-byte strings) and
// random text over three letters (many equally long matches at once).
std::vector<uint8_t> SyntheticInput(int Kind, size_t Size) {
  uint32_t X = 12345u + static_cast<uint32_t>(Kind);
  auto Next = [&X] {
    X = X * 1103515245u + 12345u;
    return X >> 16;
  };
  std::vector<uint8_t> Data(Size);
  for (size_t I = 0; I < Size; ++I) {
    if (Kind == 0) {
      Data[I] = static_cast<uint8_t>('a' + (I % 37) % 3);
      if (Next() % 50 == 0) Data[I] = static_cast<uint8_t>(Next() & 0xFF);
    } else {
      Data[I] = static_cast<uint8_t>('a' + Next() % 3);
    }
  }
  return Data;
}

TEST(Lh1EncodeTest, PackedBytesOfRepetitiveAndTiedInputsStayExactlyTheSame) {
  // Recorded, like the corpus values above, before the match finder was tuned.
  struct TCase {
    int Kind;
    size_t Packed;
    uint32_t Fnv;
  };
  const TCase Cases[] = {{0, 8046, 0x150d1d07}, {1, 24830, 0x8df4ade3}};
  for (const auto& Case : Cases) {
    const auto Data = SyntheticInput(Case.Kind, 100000);
    const auto Packed = PackLh1Bare(Data);
    EXPECT_EQ(Packed.size(), Case.Packed) << Case.Kind;
    EXPECT_EQ(Fnv1a(Packed), Case.Fnv) << Case.Kind;
    EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Data.size())), Data) << Case.Kind;
  }
}

TEST(Lh1EncodeTest, ReusedStateStillPacksCorrectly) {
  // Window bytes of an earlier entry may steer the choice between equally good
  // matches near the end of a short input, never the bytes that come out.
  auto State = NewState();
  auto Long = ReadFileBytes(CorpusFiles().front());
  PackLh1(*State, Long);
  const std::string Shorts[] = {"x", "xyzxyzxyz", "    leading spaces and a tail     ", std::string(70, '#')};
  for (const auto& S : Shorts) {
    auto Data = Bytes(S);
    auto Packed = PackLh1(*State, Data);
    EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Data.size())), Data) << S;
  }
}

TEST(Lh1EncodeTest, AnEntryPacksAsItWouldAloneWhateverTheStatePackedBefore) {
  // Entries packed ahead on other threads each use a state of their own, so
  // the bytes of an entry may not depend on what its state packed before.
  std::mt19937 Random(7);
  const std::string Alphabets[] = {"ab", "abcdefgh \n", "the quick brown fox "};
  // What an input too short to pack gives is the refusal, alike from both.
  auto Packed = [](TZarnelThreadSafety& State, const std::vector<uint8_t>& Data) {
    try {
      return PackLh1(State, Data);
    } catch (const EUnableToCompress&) {
      return std::vector<uint8_t>{};
    }
  };
  auto Reused = NewState();
  PackLh1(*Reused, ReadFileBytes(CorpusFiles().front()));
  int Compared = 0;
  for (int I = 0; I < 300; ++I) {
    const std::string& Alphabet = Alphabets[I % 3];
    std::vector<uint8_t> Data(5 + Random() % 900);
    for (auto& B : Data) B = static_cast<uint8_t>(Alphabet[Random() % Alphabet.size()]);
    auto Fresh = NewState();
    EXPECT_EQ(Packed(*Reused, Data), Packed(*Fresh, Data)) << "input " << I << ", " << Data.size() << " bytes";
    ++Compared;
  }
  EXPECT_EQ(Compared, 300);
}

}  // namespace
}  // namespace zarnel::test
