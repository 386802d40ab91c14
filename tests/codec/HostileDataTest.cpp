// Entries that promise more than their packed data holds, and bombs (a few
// bytes that expand to gigabytes on their own): the first are refused where
// their data runs out, with output bounded by the data; the second hear the
// progress handler at every block they write and stop there when it cancels.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codec/Lh1TestSupport.h"
#include "interop/OlderMethodStreams.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

constexpr uint8_t Store = 0, Lh1 = 1, Lh5 = 2, Rle = 3;
constexpr uint8_t Lh2 = MethodLh2, Lh3 = MethodLh3, Lhx = MethodLhx, Pm1 = MethodPm1, Pm2 = MethodPm2;
constexpr int64_t FourGiB = int64_t{4} << 30;
const std::string DataEnded = "Bad CRC during expansion -- data may be invalid";

// One -lh5- block whose three codes are single symbols, so that its Count
// symbols (0: 65,536) take no bits: Char each, matches at distance class Dist.
// 52 bits.
void PutSingleSymbolBlock(TBitWriter& W, uint32_t Count, uint32_t Char, uint32_t Dist = 0) {
  W.Put(16, Count);
  W.Put(5, 0), W.Put(5, 0);  // code-length code: the single symbol 0
  W.Put(9, 0), W.Put(9, Char);
  W.Put(4, 0), W.Put(4, Dist);
}

std::vector<uint8_t> SingleSymbolStream(uint32_t Count, uint32_t Char, int Blocks = 1) {
  TBitWriter W;
  for (int I = 0; I < Blocks; ++I) PutSingleSymbolBlock(W, Count, Char);
  return W.Bytes();
}

// -lh3- blocks of 65,536 literals A, each with a single-symbol character code
// and the built-in position code: 41 bits a block.
std::vector<uint8_t> Lh3LiteralBlocks(int Blocks) {
  TBitWriter W;
  for (int I = 0; I < Blocks; ++I) {
    W.Put(16, 0);
    for (int K = 0; K < 3; ++K) W.Put(5, 0x10);  // lengths 1, 1, 1: a single symbol follows
    W.Put(9, 'A');
    W.Put(1, 0);
  }
  return W.Bytes();
}

std::vector<uint8_t> Corpus(size_t Count) {
  std::vector<uint8_t> Out;
  for (const std::string& F : CorpusFiles()) {
    std::vector<uint8_t> B = ReadFileBytes(F);
    Out.insert(Out.end(), B.begin(), B.end());
    if (Out.size() >= Count) break;
  }
  Out.resize(Count);
  return Out;
}

std::vector<uint8_t> Prefix(const std::vector<uint8_t>& V, size_t N) {
  return std::vector<uint8_t>(V.begin(), V.begin() + static_cast<std::ptrdiff_t>(N));
}

std::vector<uint8_t> Scrambled(std::vector<uint8_t> Packed, const std::string& Password) {
  const uint32_t Key = KeyFromPassword(Password);
  for (size_t I = 0; I < Packed.size(); ++I) Packed[I] ^= static_cast<uint8_t>(Key >> (8 * (I % 4)));
  return Packed;
}

struct TOutcome {
  std::string Error;
  size_t Written = 0;  // bytes that reached the destination
  uint16_t Crc = 0;
  std::vector<int32_t> Heard;
};

struct TRequest {
  TRequest(uint8_t M, std::vector<uint8_t> P, int64_t Original, int64_t D = INT64_MAX, std::string K = "")
      : Method(M), Packed(std::move(P)), OriginalSize(Original), Delivered(D), Password(std::move(K)) {}
  uint8_t Method;
  std::vector<uint8_t> Packed;
  int64_t OriginalSize;
  int64_t Delivered;  // the archive stream ends after this many bytes
  std::string Password;
  int CancelAt = 0;  // the handler answers -1 on its CancelAt-th call (the opening one is 1)
};

TOutcome Expand(const TRequest& Q) {
  TOutcome R;
  auto State = std::make_unique<TZarnelThreadSafety>();
  int Calls = 0;
  TZarnelShowProgressEvent Handler = [&](int32_t& P) {
    R.Heard.push_back(P);
    if (++Calls == Q.CancelAt) P = -1;
  };
  TCodeStreamOwner Owner;
  Owner.OnShowProgress = &Handler;
  Owner.Password = Q.Password;
  TRecordingStream Source(Q.Packed);
  Source.DeliverLimit = Q.Delivered;
  TMemoryStream Dest;
  try {
    CodeStream(*State, Owner, Dest, Source, !Q.Password.empty(), CodeExpand, R.Crc, Q.Method, Q.OriginalSize,
               static_cast<int64_t>(Q.Packed.size()));
  } catch (const Exception& E) {
    R.Error = E.what();
  }
  R.Written = Dest.Data().size();
  return R;
}

TEST(HostileData, EntryWhoseDataRunsOutIsRefusedWithOutputBoundedByTheData) {
  const std::vector<uint8_t> Text = Corpus(200000);
  const std::vector<uint8_t> Lh5Packed = CompressBytes(Text, Lh5).Output;
  const std::vector<uint8_t> Lh1Packed = CompressBytes(Text, Lh1).Output;
  const std::vector<uint8_t> Lh3Packed = older::Lh3Stream(Text, 4000);
  const std::vector<uint8_t> Pm2Packed = older::Pm2Stream(Text);
  const int64_t TextSize = static_cast<int64_t>(Text.size());
  struct TCase {
    const char* What;
    TRequest Request;
    size_t MostWritten;  // what the bytes present can produce, at most
  };
  const TCase Cases[] = {
      // 65,536 bytes from the block; then the next header would come from past the end.
      {"-lh5- one block of a single literal, claiming 4 GiB", {Lh5, SingleSymbolStream(0, 'A'), FourGiB}, 65536},
      {"-lh5- no data, claiming 4 GiB", {Lh5, {}, FourGiB}, 0},
      {"-lh5- two blocks cut by the last byte of the second header",
       {Lh5, Prefix(SingleSymbolStream(5, 'Z', 2), 12), 10},
       5},
      {"-lh5- real data cut in half", {Lh5, Prefix(Lh5Packed, Lh5Packed.size() / 2), TextSize}, Text.size() - 1},
      {"-lh5- real data cut two bytes short",
       {Lh5, Prefix(Lh5Packed, Lh5Packed.size() - 2), TextSize},
       Text.size() - 1},
      {"-lh5- scrambled real data cut in half",
       {Lh5, Scrambled(Prefix(Lh5Packed, Lh5Packed.size() / 2), "key"), TextSize, INT64_MAX, "key"},
       Text.size() - 1},
      {"-lh5- archive stream that ends early", {Lh5, Lh5Packed, TextSize, 20000}, Text.size() - 1},
      {"-lh1- one literal, claiming 4 GiB", {Lh1, TLh1StreamWriter().Literal('a').Finish(), FourGiB}, 8192},
      {"-lh1- real data cut in half", {Lh1, Prefix(Lh1Packed, Lh1Packed.size() / 2), TextSize}, Text.size() - 1},
      {"-lh1- real data cut two bytes short",
       {Lh1, Prefix(Lh1Packed, Lh1Packed.size() - 2), TextSize},
       Text.size() - 1},
      {"-lh0- six bytes claiming 9.2 EB", {Store, Bytes("abcdef"), std::numeric_limits<int64_t>::max()}, 6},
      {"-lh0- archive stream that ends early", {Store, Text, TextSize, 100000}, 100000},
      {"-rle- one run claiming 4 GiB", {Rle, {0x41, 0x94, 0xFF}, FourGiB}, 255},
      // Every -lh2- symbol takes a bit at least, and a match is 287 bytes at most.
      {"-lh2- no data, claiming 4 GiB", {Lh2, {}, FourGiB}, 0},
      {"-lh2- one byte, claiming 4 GiB", {Lh2, {0x00}, FourGiB}, 8 * 287},
      {"-lh3- no data, claiming 4 GiB", {Lh3, {}, FourGiB}, 0},
      {"-lh3- one block of a single literal, claiming 4 GiB", {Lh3, Lh3LiteralBlocks(1), FourGiB}, 65536},
      {"-lh3- real data cut in half", {Lh3, Prefix(Lh3Packed, Lh3Packed.size() / 2), TextSize}, Text.size() - 1},
      {"-lh3- real data cut one byte short", {Lh3, Prefix(Lh3Packed, Lh3Packed.size() - 1), TextSize}, Text.size() - 1},
      {"-lhx- no data, claiming 4 GiB", {Lhx, {}, FourGiB}, 0},
      {"-pm1- no data, claiming 4 GiB", {Pm1, {}, FourGiB}, 0},
      {"-pm2- no data, claiming 4 GiB", {Pm2, {}, FourGiB}, 0},
      {"-pm2- real data cut in half", {Pm2, Prefix(Pm2Packed, Pm2Packed.size() / 2), TextSize}, Text.size() - 1},
      {"-pm2- real data cut one byte short", {Pm2, Prefix(Pm2Packed, Pm2Packed.size() - 1), TextSize}, Text.size() - 1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TOutcome R = Expand(C.Request);
    EXPECT_EQ(R.Error, DataEnded);
    EXPECT_LE(R.Written, C.MostWritten);
    EXPECT_EQ(R.Crc, 0) << "the checksum is not handed back";
  }
}

TEST(HostileData, SoundStreamsAreNeverRefusedForTheirLookAhead) {
  // Each stream's last used bit is the last bit of its data, or the data ends
  // with padding only: the bit input reads past the end but uses nothing there.
  std::vector<uint8_t> Exact13 = SingleSymbolStream(5, 'Z', 2);
  ASSERT_EQ(Exact13.size(), 13u);  // 104 bits
  std::vector<uint8_t> Lh1Exact;
  int64_t Lh1Count = 0;
  {
    TLh1StreamWriter W;
    for (W.Literal('a'), Lh1Count = 1; W.Bits() % 8 != 0; ++Lh1Count) W.Literal('a' + Lh1Count % 7);
    Lh1Exact = W.Finish();
  }
  const std::vector<uint8_t> Text = Corpus(70000);
  struct TCase {
    const char* What;
    TRequest Request;
    size_t Expected;
  };
  const TCase Cases[] = {
      {"-lh5- two headers ending on a byte", {Lh5, Exact13, 10}, 10},
      {"-lh5- corpus", {Lh5, CompressBytes(Text, Lh5).Output, 70000}, 70000},
      {"-lh5- scrambled corpus",
       {Lh5, Scrambled(CompressBytes(Text, Lh5).Output, "key"), 70000, INT64_MAX, "key"},
       70000},
      {"-lh1- literals ending on a byte", {Lh1, Lh1Exact, Lh1Count}, static_cast<size_t>(Lh1Count)},
      {"-lh1- corpus", {Lh1, CompressBytes(Text, Lh1).Output, 70000}, 70000},
      {"-lh0- corpus", {Store, Text, 70000}, 70000},
      {"-rle- a marker as the last byte", {Rle, {0x41, 0x94}, 2}, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    const TOutcome R = Expand(C.Request);
    EXPECT_EQ(R.Error, "");
    EXPECT_EQ(R.Written, C.Expected);
  }
  // One byte less than the exact streams is one bit used past the end.
  EXPECT_EQ(Expand({Lh5, Prefix(Exact13, 12), 10}).Error, DataEnded);
  EXPECT_EQ(Expand({Lh1, Prefix(Lh1Exact, Lh1Exact.size() - 1), Lh1Count}).Error, DataEnded);
}

// Bombs that hold their whole expansion: -lh5- 65,536 matches of 256 bytes per
// 7-byte block, -lh3- 65,536 literals per 41-bit block, -lh1- matches of 60 at
// distance 1, -rle- runs of 254.
std::vector<TRequest> Bombs() {
  TLh1StreamWriter Lh1Bomb;
  Lh1Bomb.Literal('a');
  for (int I = 0; I < 4000; ++I) Lh1Bomb.Match(60, 0);
  std::vector<uint8_t> RleBomb = {0x41};
  for (int I = 0; I < 4000; ++I) RleBomb.push_back(0x94), RleBomb.push_back(0xFF);
  return {
      {Lh5, SingleSymbolStream(0, 509, 4), int64_t{4} * 65536 * 256},
      {Lh3, Lh3LiteralBlocks(4), int64_t{4} * 65536},
      {Lh1, Lh1Bomb.Finish(), 1 + 4000 * 60},
      {Rle, RleBomb, 1 + 4000 * 254},
  };
}

TEST(HostileData, BombHearsTheHandlerAtEveryBlockItWrites) {
  for (const TRequest& Q : Bombs()) {
    SCOPED_TRACE(static_cast<int>(Q.Method));
    const TOutcome R = Expand(Q);
    EXPECT_EQ(R.Error, "");
    EXPECT_EQ(R.Written, static_cast<size_t>(Q.OriginalSize));
    // The opening report and the one block read; then a report before each
    // full block is written, but the first (the block read stands for it);
    // the last block goes out at the end, with the closing report.
    const size_t Blocks = (R.Written + CodecBlockSize - 1) / CodecBlockSize;
    EXPECT_EQ(R.Heard.size(), 1 + 1 + (Blocks - 2) + 1);
  }
}

TEST(HostileData, BombIsCancelledWithinOneBlockOfOutput) {
  for (const TRequest& Bomb : Bombs()) {
    for (int CancelAt : {3, 4, 20}) {
      SCOPED_TRACE(std::to_string(Bomb.Method) + " cancelled at call " + std::to_string(CancelAt));
      TRequest Q = Bomb;
      Q.CancelAt = CancelAt;
      const TOutcome R = Expand(Q);
      EXPECT_EQ(R.Error, "Operation cancelled");
      EXPECT_EQ(R.Heard.size(), static_cast<size_t>(CancelAt));
      // Call 2 is the block read; call K (K >= 3) comes before block K - 1 is
      // written, which is then not written.
      EXPECT_EQ(R.Written, static_cast<size_t>(CancelAt - 2) * CodecBlockSize);
    }
  }
}

}  // namespace
}  // namespace zarnel::test
