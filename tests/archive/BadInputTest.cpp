// Hostile and damaged archives: truncated, bit-flipped and hand-crafted inputs
// fed to Scan, Verify, Expand and Delete. Each must end with one of the
// component's exceptions or a clean result, never a crash, a hang or a file
// written outside the target, and an archive an operation failed on stays
// byte-identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "archive/Zarnel.h"
#include "platform/FileSystem.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::TempDir;
namespace fs = std::filesystem;

namespace {

using TBytes = std::vector<uint8_t>;

using test::Concat;
using test::PutLe16;
using test::PutLe32;

// A level-0 or level-1 header with a correct checksum and the data's fields
// as given (the packed size too, whatever follows); at level 1 FirstExtension
// is the first extension size, and what it points at follows as data.
// NameLength, when given, is the name-length byte instead of the name's length.
TBytes Header(const std::string& Method, uint32_t Packed, uint32_t Original, const std::string& Name, uint8_t Level,
              uint16_t FirstExtension = 0, std::optional<uint8_t> NameLength = {}) {
  test::TRawHeader H;
  H.Method = Method;
  H.PackedField = Packed;
  H.OriginalSize = Original;
  H.FileTime = 0;
  H.FileDate = (40 << 9) | (1 << 5) | 1;
  H.Level = Level;
  H.Name = Name;
  H.NameLengthField = NameLength;
  H.Crc = 0;
  H.FirstExtensionField = FirstExtension;
  return test::RawHeaderBytes(H);
}

TBytes Tovrin(int16_t NameLength, const std::string& Name, uint8_t Method, uint32_t Packed, const TBytes& Data) {
  TBytes B = {'K', 'V', 'R', 'N', 0x1A, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  PutLe16(B, static_cast<uint16_t>(NameLength));
  PutLe32(B, ((40u << 9 | 1u << 5 | 1u) << 16));
  PutLe16(B, 0x20);
  PutLe32(B, 100);
  PutLe32(B, Packed);
  B.push_back(Method);
  PutLe32(B, 0);
  PutLe32(B, 0);
  for (char C : Name) B.push_back(static_cast<uint8_t>(C));
  B.insert(B.end(), Data.begin(), Data.end());
  return B;
}

// A real archive, written by the component, of a compressible and a small file.
TBytes MadeArchive(TZarnelMethod Method, TZarnelArchiveType Type) {
  TempDir Dir;
  std::vector<uint8_t> Text;
  for (int I = 0; I < 3000; ++I) {
    std::string L = "row " + std::to_string(I % 97) + " text\n";
    Text.insert(Text.end(), L.begin(), L.end());
  }
  test::WriteFileBytes(Dir / "a.txt", Text);
  test::WriteFileText(Dir / "b.txt", "bee bee bee bee bee bee");
  TZarnel Z;
  Z.SetArchiveName(Dir / "x.lzh");
  Z.SetArchiveType(Type);
  Z.SetCompressionMethod(Method);
  Z.SetFilesToProcess({Dir / "a.txt", Dir / "b.txt"});
  Z.Compress();
  return test::ReadFileBytes(Dir / "x.lzh");
}

// Runs every operation on Bytes; fails the test on anything but a clean result
// or a component exception, on files outside the target, and on a changed
// archive after a failed delete.
void Feed(const TBytes& Bytes, const std::string& What, bool CheckSpace = false) {
  SCOPED_TRACE(What);
  TempDir Dir;
  std::string Archive = Dir / "in.lzh";
  test::WriteFileBytes(Archive, Bytes);
  auto Outside = [&] {
    size_t N = 0;
    for (auto& E : fs::directory_iterator(Dir.Path())) {
      if (E.path().filename() != "in.lzh" && E.path().filename() != "target") ++N;
    }
    return N;
  };
  TZarnel Z;
  Z.SetArchiveName(Archive);
  Z.SetTargetPath(Dir / "target/inner");
  Z.SetMakeDirectories(true);
  Z.SetCheckSpaceBeforeExpand(CheckSpace);
  auto Guard = [&](const char* Op, auto&& F) {
    try {
      F();
    } catch (const Exception&) {
    } catch (const std::exception& E) {
      ADD_FAILURE() << Op << " raised a foreign exception: " << E.what();
    }
  };
  Guard("Scan", [&] { Z.Scan(); });
  Guard("Verify", [&] { Z.Verify(); });
  Guard("Expand", [&] { Z.Expand(); });
  EXPECT_EQ(Outside(), 0u) << "a file was written outside the target";
  EXPECT_EQ(test::ReadFileBytes(Archive), Bytes);
  bool Failed = false;
  Z.SetFilesToProcess({"*.*"});
  try {
    Z.Delete();
  } catch (const Exception&) {
    Failed = true;
  }
  if (Failed) {
    EXPECT_EQ(test::ReadFileBytes(Archive), Bytes) << "a failed delete changed the archive";
  }
  EXPECT_EQ(Outside(), 0u) << "the delete left a file behind";
}

}  // namespace

TEST(BadInput, TruncatedArchivesEndCleanly) {
  for (auto Method : {colh0, colh1, colh5}) {
    for (auto Type : {caLHARC, caLHA}) {
      TBytes Full = MadeArchive(Method, Type);
      for (size_t Cut : {size_t{1}, size_t{10}, size_t{21}, size_t{22}, size_t{30}, Full.size() / 3, Full.size() / 2,
                         Full.size() - 2, Full.size() - 1}) {
        if (Cut >= Full.size()) continue;
        Feed(TBytes(Full.begin(), Full.begin() + static_cast<long>(Cut)),
             "method " + std::to_string(Method) + " level " + std::to_string(Type) + " cut at " + std::to_string(Cut));
      }
    }
  }
}

TEST(BadInput, BitFlippedArchivesEndCleanly) {
  for (auto Method : {colh1, colh5}) {
    TBytes Full = MadeArchive(Method, caLHA);
    // The top byte of each original size is left alone: a flip there asks for
    // gigabytes of output, which is slow, not wrong.
    std::vector<size_t> SizeTops = {14};
    {
      TempDir Dir;
      test::WriteFileBytes(Dir / "x.lzh", Full);
      TZarnel Z;
      Z.SetArchiveName(Dir / "x.lzh");
      ASSERT_TRUE(Z.Scan());
      auto& First = *Z.FileNameObject(0);
      SizeTops.push_back(static_cast<size_t>(First.DataPosition + First.CompressedSize) + 14);
    }
    // Every header byte, then a spread of data bytes.
    for (size_t I = 0; I < Full.size(); I += (I < 64 ? 1 : Full.size() / 40 + 1)) {
      for (uint8_t Mask : {uint8_t{0x01}, uint8_t{0x80}}) {
        if (Mask == 0x80 && std::find(SizeTops.begin(), SizeTops.end(), I) != SizeTops.end()) continue;
        TBytes Flipped = Full;
        Flipped[I] ^= Mask;
        Feed(Flipped,
             "method " + std::to_string(Method) + " byte " + std::to_string(I) + " mask " + std::to_string(Mask));
      }
    }
  }
}

TEST(BadInput, HandCraftedHostileArchivesEndCleanly) {
  TBytes Zeros(64, 0);
  struct {
    const char* What;
    TBytes Bytes;
    bool CheckSpace;
  } Cases[] = {
      {"packed size past the end", Concat({Header("-lh0-", 100000, 100000, "a.txt", 0), TBytes(10, 'x'), {0}}), false},
      {"lh5 packed size past the end", Concat({Header("-lh5-", 900000, 5000, "a.txt", 1), TBytes(10, 7)}), false},
      {"name length 255 in a short file", Header("-lh0-", 0, 0, "abc", 0, 0, 255), false},
      {"extension of size 1", Concat({Header("-lh0-", 5, 0, "a.txt", 1, 1), TBytes(8, 0)}), false},
      {"extension of size 2", Concat({Header("-lh0-", 5, 0, "a.txt", 1, 2), TBytes(8, 0)}), false},
      {"extension chain running off the end",
       Concat({Header("-lh0-", 5, 0, "a.txt", 1, 3), {0x41, 3, 0, 0x41, 3, 0, 0x41, 3}}), false},
      {"extension size larger than the file", Concat({Header("-lh0-", 5, 0, "a.txt", 1, 60000), {0x41, 1, 2}}), false},
      {"folder extension running off the end", Concat({Header("-lh0-", 5, 0, "a.txt", 1, 200), {0x02, 'd', 'i', 'r'}}),
       false},
      {"folder extension with dot-dot",
       Concat({Header("-lh0-", 12, 1, "a.txt", 1, 7), {0x02, '.', '.', 0xFF, 0, 0}, {'x'}, {0}}), false},
      {"level 1 packed size smaller than its extensions",
       Concat({Header("-lh0-", 2, 0, "a.txt", 1, 5), {0x40, 0x21, 0, 0, 0}, {0}}), false},
      {"Tovrin header with a negative name length", Tovrin(-5, "", 0, 0, {}), false},
      {"Tovrin name past the end", Tovrin(300, "short", 0, 0, {}), false},
      {"Tovrin method code 9", Tovrin(5, "a.txt", 9, 3, {'a', 'b', 'c'}), false},
      {"lh5 block claiming 0 symbols", Concat({Header("-lh5-", 8, 70000, "z.bin", 1), {0, 0, 0, 0, 0, 0, 0, 0}, {0}}),
       false},
      {"lh5 lengths that fail the sum test",
       Concat({Header("-lh5-", 8, 100, "t.bin", 0), {0x00, 0x01, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}), false},
      {"huge original size with the space check",
       Concat(
           {Header("-lh5-", 8, 0xFFFFFFFFu, "h.bin", 1, 11), {0x3F, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x3F, 0, 0}, Zeros}),
       true},
      {"scrambled entry without a keyword", Concat({Header("-lh0-", 3, 3, "s.txt", 0x80), {'a', 'b', 'c'}, {0}}),
       false},
      {"absolute name", Concat({Header("-lh0-", 3, 3, "\\tmp\\zarnel-bad-input.txt", 0), {'a', 'b', 'c'}, {0}}), false},
      {"dot-dot name", Concat({Header("-lh0-", 3, 3, "..\\..\\escape.txt", 0), {'a', 'b', 'c'}, {0}}), false},
      {"only zeros", Zeros, false},
  };
  for (const auto& C : Cases) Feed(C.Bytes, C.What, C.CheckSpace);
  EXPECT_FALSE(FileExists("/tmp/zarnel-bad-input.txt"));
}
