// The coder dispatch: storing, -rle- decoding, the password key and where
// scrambling applies, the Tovrin byte sum, and the release of the buffers.
#include <gtest/gtest.h>

#include "CodecTestHelpers.h"
#include "codec/CodeStream.h"
#include "support/TestSupport.h"

namespace zarnel {
namespace {

using test::ExpandBytes;

// Runs entries through CodeStream in both directions and checks the bytes, checksum and count that
// come back. ExpandBytes and CompressBytes do this with a fresh codec state per call and the
// input's length as packed size. Tests that need a failing destination, a progress handler or a
// look at the state afterwards build state and owner themselves and call CodeStream directly.
// Method 0 stores; method 3 decodes runs when expanding but stores when compressing.
TEST(RleDecode, ExpandsMarkerSequencesAndRemembersTheMarkerAfterARun) {
  struct Case {
    std::vector<uint8_t> Packed, Expected;
  };
  // 0x94 is the marker and the byte after it the total run length, counting the copy already
  // written: 41 94 03 adds two more 41. A count of 0 stands for a literal 0x94, and a count of 1
  // adds nothing. After a run the byte to repeat is the marker itself, so a following 94 02 adds
  // one 0x94. Before any byte it is zero, so 94 05 gives four zeros. A marker at the very end
  // comes out as it is.
  const Case Cases[] = {
      {{0x41, 0x94, 0x03}, {0x41, 0x41, 0x41}},
      {{0x41, 0x94, 0x03, 0x94, 0x02}, {0x41, 0x41, 0x41, 0x94}},
      {{0x94, 0x00}, {0x94}},
      {{0x94, 0x05}, {0x00, 0x00, 0x00, 0x00}},
      {{0x41, 0x94}, {0x41, 0x94}},
      {{0x41, 0x94, 0x01, 0x42}, {0x41, 0x42}},
      {{0x42, 0x94, 0x04, 0x43, 0x94, 0x02}, {0x42, 0x42, 0x42, 0x42, 0x43, 0x43}},
      {{0x41, 0x94, 0x00, 0x94, 0x03}, {0x41, 0x94, 0x94, 0x94}},
      {{}, {}},
  };
  for (const Case& C : Cases) {
    test::TCoded R = ExpandBytes(C.Packed, 3, static_cast<int64_t>(C.Expected.size()));
    EXPECT_EQ(R.Output, C.Expected);
    EXPECT_EQ(R.Crc, test::Crc16Of(C.Expected));
    EXPECT_EQ(R.Result, static_cast<int64_t>(C.Expected.size()));
  }
}

TEST(RleDecode, RepeatsUpTo254TimesWithoutCheckingTheOriginalSize) {
  // The count 0xFF adds 254 copies to the first 0x7A, giving 255 bytes although the original size
  // passed is 1.
  test::TCoded R = ExpandBytes({0x7A, 0x94, 0xFF}, 3, 1);
  EXPECT_EQ(R.Output, std::vector<uint8_t>(255, 0x7A));
}

TEST(KeyFromPassword, MultipliesTheBytesAndReplacesAZeroProduct) {
  struct Case {
    std::string Password;
    uint32_t Key;
  };
  // The product is kept modulo 2^32 over unsigned bytes; signed ones would turn four 0xFF into 1.
  // Thirty-two factors of 2 leave zero, as does a NUL byte, and both get the substitute key. Only
  // the empty password yields 0.
  const Case Cases[] = {
      {"", 0},
      {"A", 65},
      {"AB", 65 * 66},
      {"\xFF\xFF\xFF\xFF", 255u * 255u * 255u * 255u},
      {std::string(31, 'B'), 0x80000000u},  // 66^31 = 2^31 * odd
      {std::string(32, 'B'), ZeroProductKey},
      {std::string(32, '\x02'), ZeroProductKey},
      {std::string("a\0b", 3), ZeroProductKey},
  };
  for (const Case& C : Cases) EXPECT_EQ(KeyFromPassword(C.Password), C.Key) << C.Password.size();
  EXPECT_NE(ZeroProductKey, 0u);
}

TEST(Scrambling, AOneCharacterKeywordChangesOnlyEveryFourthByte) {
  const std::vector<uint8_t> File(17, 'x');
  test::TCoded Packed = test::CompressBytes(File, 0, "A");
  ASSERT_EQ(Packed.Output.size(), File.size());
  // The key 65 has the bytes 41 00 00 00, low first, and XOR with zero changes nothing, so only
  // positions 0, 4, 8, 12 and 16 differ.
  for (size_t I = 0; I < File.size(); ++I) {
    EXPECT_EQ(Packed.Output[I], I % 4 == 0 ? ('x' ^ 'A') : 'x') << I;
  }
  // The checksum is that of the file's own bytes.
  EXPECT_EQ(Packed.Crc, test::Crc16Of(File));
  test::TCoded Back = ExpandBytes(Packed.Output, 0, 17, "A", true);
  EXPECT_EQ(Back.Output, File);
  EXPECT_EQ(Back.Crc, test::Crc16Of(File));
}

TEST(Scrambling, UsesTheKeyBytesLowFirstAndStartsAfreshForEveryEntry) {
  // Zero bytes XORed with the key show the key itself; nine of them cover two full rounds and the
  // start of a third.
  const std::vector<uint8_t> File(9, 0);
  const std::string Password = std::string(32, 'B');  // zero product: the fixed key
  for (int Entry = 0; Entry < 2; ++Entry) {
    test::TCoded Packed = test::CompressBytes(File, 3, Password);
    for (size_t I = 0; I < File.size(); ++I) {
      EXPECT_EQ(Packed.Output[I], static_cast<uint8_t>(ZeroProductKey >> (8 * (I % 4)))) << I;
    }
  }
}

TEST(Scrambling, ExpandingDescramblesOnlyMarkedEntriesWithAKeyword) {
  const std::vector<uint8_t> Stored = test::Bytes("stored bytes");
  struct Case {
    std::string Password;
    bool Encrypted;
    bool Changed;
  };
  // Both the entry's mark and a non-empty password are needed before the bytes are altered.
  const Case Cases[] = {{"key", true, true}, {"key", false, false}, {"", true, false}, {"", false, false}};
  for (const Case& C : Cases) {
    test::TCoded R = ExpandBytes(Stored, 0, 0, C.Password, C.Encrypted);
    EXPECT_EQ(R.Output != Stored, C.Changed) << C.Password << " " << C.Encrypted;
    // The checksum covers the bytes as they were decoded.
    EXPECT_EQ(R.Crc, test::Crc16Of(R.Output));
  }
}

TEST(CodeStream, CompressingEmptyFileWritesNothing) {
  for (uint8_t Method : {0, 3}) {
    test::TCoded R = test::CompressBytes({}, Method, "key");
    EXPECT_TRUE(R.Output.empty());
    EXPECT_EQ(R.Result, 0);
    EXPECT_EQ(R.Crc, 0);
  }
}

TEST(CodeStream, CompressingWithTheRleMethodStoresTheFile) {
  const std::vector<uint8_t> File = test::RandomBytes(20000, 11);
  test::TCoded R = test::CompressBytes(File, 3);
  EXPECT_EQ(R.Output, File);
  EXPECT_EQ(R.Result, 20000);
  EXPECT_EQ(R.Crc, test::Crc16Of(File));
}

TEST(CodeStream, StoredEntryExpandsToItsPackedSizeUpToTheOriginalSize) {
  // A larger original size is refused: see PackedDataEndsTooEarly.
  const std::vector<uint8_t> Packed = test::RandomBytes(10, 2);
  // The packed size decides how much is copied: an original size of 5 does not cut the ten bytes
  // short.
  EXPECT_EQ(ExpandBytes(Packed, 0, 5).Output, Packed);
  EXPECT_EQ(ExpandBytes(Packed, 0, 10).Output, Packed);
}

TEST(CodeStream, TovrinEntriesAreCheckedByTheirByteSum) {
  const std::vector<uint8_t> Data(300, 0xFF);
  auto State = std::make_unique<TZarnelThreadSafety>();
  TCodeStreamOwner Owner;
  Owner.IsTovrinArchive = true;
  TMemoryStream Source(Data), Dest;
  uint16_t Crc = 0;
  CodeStream(*State, Owner, Dest, Source, false, CodeExpand, Crc, 0, 300, 300);
  // The sum is 76500, more than 16 bits hold, so Crc receives 10964.
  EXPECT_EQ(Crc, (300 * 255) & 0xFFFF);
}

TEST(CodeStream, ReleasesTheBuffersAndLeavesCrcAloneWhenTheDestinationFails) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  // Both the block write and the final write of the rest.
  for (size_t Size : {100, 9000}) {
    test::TRecordingStream Dest;
    Dest.FailWrites = true;
    TMemoryStream Source(test::RandomBytes(Size, 1));
    uint16_t Crc = 0x5555;
    EXPECT_THROW(
        CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, CodeExpand, Crc, 0, 0, static_cast<int64_t>(Size)),
        EWriteError);
    // Capacity rather than size shows that the memory was given back, even though the state
    // outlives the exception.
    EXPECT_EQ(State->FInBuffer.capacity() + State->FOutBuffer.capacity(), 0u);
    if (Size > CodecBlockSize) {
      EXPECT_EQ(Crc, 0x5555);
    }
  }
}

TEST(CodeStream, ReportsZeroAndHundredAroundEveryEntry) {
  std::vector<int32_t> Heard;
  TZarnelShowProgressEvent Handler = [&](int32_t& P) { Heard.push_back(P); };
  TCodeStreamOwner Owner;
  Owner.OnShowProgress = &Handler;
  auto State = std::make_unique<TZarnelThreadSafety>();
  TMemoryStream Source(test::Bytes("abc")), Dest;
  uint16_t Crc = 0;
  EXPECT_EQ(CodeStream(*State, Owner, Dest, Source, false, CodeCompress, Crc, 0, 0, 3), 3);
  // The opening 0, then 3 of 3 bytes after the only block read, then the closing 100.
  EXPECT_EQ(Heard, (std::vector<int32_t>{0, 100, 100}));
  // An empty handler counts as none.
  TZarnelShowProgressEvent Empty;
  Owner.OnShowProgress = &Empty;
  // The first call consumed the source, so it is rewound for the second.
  Source.SetPosition(0);
  EXPECT_EQ(CodeStream(*State, Owner, Dest, Source, false, CodeCompress, Crc, 0, 0, 3), 3);
}

TEST(CodeStream, RefusesAMethodOrDirectionOutsideTheTable) {
  auto State = std::make_unique<TZarnelThreadSafety>();
  TMemoryStream Source, Dest;
  uint16_t Crc = 7;
  // Empty streams and zero sizes leave the method, and below the direction, as the only reason to
  // throw.
  EXPECT_THROW(CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, CodeExpand, Crc, MethodLast + 1, 0, 0),
               Exception);
  EXPECT_THROW(CodeStream(*State, TCodeStreamOwner{}, Dest, Source, false, 2, Crc, 0, 0, 0), Exception);
  EXPECT_EQ(Crc, 7);
}

}  // namespace
}  // namespace zarnel
