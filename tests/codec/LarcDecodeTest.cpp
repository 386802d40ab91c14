// LArc's -lz5- and -lzs- decoders: hand-made streams that reach the initial
// window, absolute positions, overlapping copies and the wrap at the window's
// end, checked against the bytes they stand for and, as level-0 archives,
// against lhasa; data that runs out; -lz4- stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "codec/CodecTestHelpers.h"
#include "support/TestSupport.h"

namespace zarnel::test {
namespace {

// -lz5-: one flag byte (bit 0 first: a literal, then six matches), the items
// as two-byte window positions and lengths. The window starts with every byte
// value 13 times (0 at 0), the values ascending at 3,328, descending at 3,584;
// the first byte goes to 4,078.
std::vector<uint8_t> HandMadeLz5() {
  return {0x01, 'a',  0x00, 0x00,  // position 0, length 3: 0 0 0
          0x00, 0xD2,              // position 3,328, length 5: 0 1 2 3 4
          0x00, 0xE0,              // position 3,584, length 3: 255 254 253
          0xEE, 0xFF,              // position 4,078, length 18: the bytes written so far, overlapping and wrapping
          0x00, 0x00};             // position 0, length 3: bytes that the wrap wrote
}

// The first twelve bytes, their copy, half of it again, then 2 3 4.
std::vector<uint8_t> HandMadeLz5Output() {
  return {'a', 0, 0, 0, 0, 1, 2, 3, 4, 255, 254, 253,  //
          'a', 0, 0, 0, 0, 1, 2, 3, 4, 255, 254, 253,  //
          'a', 0, 0, 0, 0, 1,                          //
          2,   3, 4};
}

// -lzs-: bit by bit, a flag bit 1 and a literal, or 0, an 11-bit position and
// a 4-bit length less 2. The window starts as spaces; the first byte goes to
// 2,031.
std::vector<uint8_t> HandMadeLzs() {
  TBitWriter W;
  auto Literal = [&](char C) {
    W.Put(1, 1);
    W.Put(8, static_cast<uint8_t>(C));
  };
  auto Match = [&](uint32_t Position, uint32_t Length) {
    W.Put(1, 0);
    W.Put(11, Position);
    W.Put(4, Length - 2);
  };
  Literal('a');
  Literal('b');
  Literal('c');
  Match(2031, 6);  // overlapping: abcabc
  Match(0, 3);     // the initial spaces
  Literal('X');    // at 2,043
  Match(2045, 4);  // spaces up to the end of the window and from its start
  Match(2043, 2);  // "X " written at 0 and 1
  Match(0, 2);     // read back from the wrapped start
  return W.Bytes();
}

const std::string HandMadeLzsOutput = "abcabcabc   X    X X ";

struct TStreamCase {
  const char* Name;
  uint8_t Method;
  std::vector<uint8_t> Packed;
  std::vector<uint8_t> Expected;
};

std::vector<TStreamCase> StreamCases() {
  return {{"lz5", MethodLz5, HandMadeLz5(), HandMadeLz5Output()},
          {"lzs", MethodLzs, HandMadeLzs(), Bytes(HandMadeLzsOutput)},
          {"lz4", MethodLz4, Bytes("stored as is"), Bytes("stored as is")}};
}

TEST(LarcDecodeTest, HandMadeStreamsGiveTheirBytesAndCrc) {
  for (const TStreamCase& C : StreamCases()) {
    SCOPED_TRACE(C.Name);
    const TCoded R = ExpandBytes(C.Packed, C.Method, static_cast<int64_t>(C.Expected.size()));
    EXPECT_EQ(R.Output, C.Expected);
    EXPECT_EQ(R.Result, static_cast<int64_t>(C.Expected.size()));
    EXPECT_EQ(R.Crc, Crc16Of(C.Expected));
    if (C.Method == MethodLz4) continue;  // stored data runs to its end
    // The original size ends the entry, also in the middle of a match.
    const TCoded Short = ExpandBytes(C.Packed, C.Method, static_cast<int64_t>(C.Expected.size()) - 2);
    EXPECT_EQ(Short.Output, std::vector<uint8_t>(C.Expected.begin(), C.Expected.end() - 2));
  }
}

TEST(LarcDecodeTest, DataThatRunsOutIsRefused) {
  for (const TStreamCase& C : StreamCases()) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> Cut = C.Packed;
    Cut.pop_back();
    EXPECT_THROW(ExpandBytes(Cut, C.Method, static_cast<int64_t>(C.Expected.size())), EZarnelBadCRC);
    EXPECT_THROW(ExpandBytes({}, C.Method, 1), EZarnelBadCRC);
  }
}

// The same streams as level-0 archives, extracted by lhasa.
TEST(LarcDecodeTest, LhasaExtractsTheHandMadeStreamsToTheSameBytes) {
  if (!HaveTool("lhasa")) GTEST_SKIP() << "lhasa is not installed";
  TempDir Dir;
  for (const TStreamCase& C : StreamCases()) {
    SCOPED_TRACE(C.Name);
    TRawHeader H;
    H.Method = std::string("-") + C.Name + "-";
    H.Name = std::string(C.Name) + ".bin";
    H.PackedSize = static_cast<uint32_t>(C.Packed.size());
    H.OriginalSize = static_cast<uint32_t>(C.Expected.size());
    H.Crc = Crc16Of(C.Expected);
    const std::string Archive = Dir / (std::string(C.Name) + ".lzs");
    WriteFileBytes(Archive, Concat({RawHeaderBytes(H), C.Packed, {0}}));
    const std::string Out = Dir / C.Name;
    std::filesystem::create_directories(Out);
    ASSERT_EQ(RunCommand("lhasa xw=" + ShellQuote(Out) + " " + ShellQuote(Archive) + " >/dev/null 2>&1"), 0);
    EXPECT_EQ(ReadFileBytes(Out + "/" + H.Name), C.Expected);
  }
}

}  // namespace
}  // namespace zarnel::test
