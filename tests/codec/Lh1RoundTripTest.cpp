// -lh1- through CodeStream in both directions: the corpora, sizes around the
// window, a file of several megabytes and incompressible data.
#include <gtest/gtest.h>

#include <filesystem>

#include "codec/Lh1TestSupport.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

// Packs through CodeStream and expands again. Where the packed data would
// outgrow the file (a few tiny inputs), the packing without the allowance must
// indeed be longer, and still come back.
void ExpectRoundTrip(const std::vector<uint8_t>& Data, const std::string& What) {
  // One state serves packing and expanding, so whatever the first run leaves in it, even one cut
  // short by the exception, must not disturb the second.
  auto State = NewState();
  uint16_t PackCrc = 0;
  std::vector<uint8_t> Packed;
  try {
    Packed = PackLh1(*State, Data, &PackCrc);
    EXPECT_EQ(PackCrc, Crc16Of(Data)) << What;
    // Equal size still counts as packed, which is why the other branch demands strictly more;
    // empty data passes here as 0 <= 0.
    EXPECT_LE(Packed.size(), Data.size()) << What;
  } catch (const EUnableToCompress&) {
    Packed = PackLh1Bare(Data);
    EXPECT_GT(Packed.size(), Data.size()) << What;
    // PackLh1 hands out its checksum only after CodeStream returns, so after the exception PackCrc
    // is still 0 and has to be computed from the data.
    PackCrc = Crc16Of(Data);
  }
  uint16_t UnpackCrc = 0;
  auto Out = UnpackLh1(*State, Packed, static_cast<int64_t>(Data.size()), &UnpackCrc);
  // Comparing inside EXPECT_TRUE keeps a failure from printing whole buffers, which can be
  // megabytes long.
  EXPECT_TRUE(Out == Data) << What << ": " << Out.size() << " bytes back from " << Data.size();
  EXPECT_EQ(UnpackCrc, PackCrc) << What;
}

class Lh1CorpusRoundTripTest : public ::testing::TestWithParam<std::string> {};

TEST_P(Lh1CorpusRoundTripTest, FileComesBackByteEqual) {
  ExpectRoundTrip(ReadFileBytes(GetParam()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Corpus, Lh1CorpusRoundTripTest, ::testing::ValuesIn(CorpusFiles()),
                         [](const ::testing::TestParamInfo<std::string>& Info) {
                           std::string Name = std::filesystem::path(Info.param).filename().string();
                           for (auto& C : Name) {
                             // Test names may hold only letters, digits and underscores. The cast
                             // matters because isalnum is undefined for negative char values.
                             if (!isalnum(static_cast<unsigned char>(C))) C = '_';
                           }
                           // The index keeps names unique where two files share a name or differ
                           // only in replaced characters, as "a.b" and "a-b" do.
                           return std::to_string(Info.index) + "_" + Name;
                         });

// Text-like bytes with repeats at every distance of the window.
std::vector<uint8_t> MixedBytes(size_t Count) {
  auto Files = CorpusFiles();
  std::vector<uint8_t> Out;
  // Appends whole files in turn, starting over after the last, then cuts to Count. A smaller Count
  // thus gives a prefix of a larger one, and 0 reads no file.
  for (size_t I = 0; Out.size() < Count; ++I) {
    auto Part = ReadFileBytes(Files[I % Files.size()]);
    Out.insert(Out.end(), Part.begin(), Part.end());
  }
  Out.resize(Count);
  return Out;
}

TEST(Lh1RoundTripTest, SizesAroundTheWindowComeBackByteEqual) {
  // Besides the empty file, these sit around the shortest match (3), the longest (313 - 253 = 60),
  // the window of 4096, and 4096 - 60 = 4036.
  const size_t Sizes[] = {0, 1, 2, 3, 59, 60, 61, 4035, 4036, 4095, 4096, 4097, 8192, 8193, 65536};
  for (size_t Size : Sizes) {
    auto Text = MixedBytes(Size);
    auto Run = std::vector<uint8_t>(Size, 0);
    ExpectRoundTrip(Text, "text of " + std::to_string(Size));
    ExpectRoundTrip(Run, "zeros of " + std::to_string(Size));
  }
}

TEST(Lh1RoundTripTest, SeveralMegabytesComeBackByteEqual) {
  ExpectRoundTrip(MixedBytes(3u << 20), "3 MiB of the corpora");
}

TEST(Lh1RoundTripTest, RandomDataIsRefusedAsUnableToCompress) {
  const size_t Sizes[] = {1000, 100000};
  for (size_t Size : Sizes) {
    EXPECT_THROW(PackLh1(RandomBytes(Size, static_cast<uint32_t>(Size))), EUnableToCompress) << Size;
    // Packed without the allowance it still decodes.
    auto Data = RandomBytes(Size, static_cast<uint32_t>(Size));
    auto Packed = PackLh1Bare(Data);
    EXPECT_GT(Packed.size(), Data.size());
    EXPECT_EQ(UnpackLh1(Packed, static_cast<int64_t>(Size)), Data);
  }
}

TEST(Lh1RoundTripTest, ScrambledEntryComesBackWithThePassword) {
  auto Data = MixedBytes(50000);
  auto State = NewState();
  TCodeStreamOwner Owner;
  Owner.Password = "Zarnel";
  TMemoryStream Source(Data), Packed;
  uint16_t Crc = 0;
  CodeStream(*State, Owner, Packed, Source, false, CodeCompress, Crc, MethodLh1, 0, static_cast<int64_t>(Data.size()));
  EXPECT_EQ(Crc, Crc16Of(Data));
  // Without this check, a password ignored in both directions would still pass the round trip.
  EXPECT_NE(Packed.Data(), PackLh1Bare(Data));
  // Packing leaves the stream positioned behind its last byte, so expanding needs it rewound.
  Packed.SetPosition(0);
  TMemoryStream Out;
  uint16_t OutCrc = 0;
  CodeStream(*State, Owner, Out, Packed, true, CodeExpand, OutCrc, MethodLh1, static_cast<int64_t>(Data.size()),
             Packed.Size());
  EXPECT_TRUE(Out.Data() == Data);
  EXPECT_EQ(OutCrc, Crc);
}

}  // namespace
}  // namespace zarnel::test
