// The fast path of the -lh5- family decoder against the plain path, and the
// plain path against the decoder's own routines: real and generated data,
// literals ending anywhere, cancelled, descrambled, damaged, cut short and the
// large dictionaries.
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

}  // namespace
}  // namespace zarnel
