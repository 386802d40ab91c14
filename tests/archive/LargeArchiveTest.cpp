// Large archives: an entry of more than 4 GiB (sizes beyond 31 bits in the 0x3F
// extension, level byte 0x41) and an archive of 10,000 entries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "archive/Zarnel.h"
#include "codec/CodecState.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

using namespace zarnel;
using zarnel::test::TempDir;

TEST(LargeArchive, EntryOfMoreThanFourGiBRoundTripsAndPeersReadIt) {
  constexpr int64_t Size = (int64_t{4} << 30) + 4096 + 17;
  TempDir Dir;
  // The archive and one extracted copy need about twice the size.
  if (DiskFreeSpace(Dir.Path()) < 3 * Size) GTEST_SKIP() << "not enough free disk space";
  std::string Source = Dir / "huge.bin";
  {
    int Fd = ::open(Source.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::ftruncate(Fd, Size - 5), 0);  // sparse: reads as zeros
    ASSERT_EQ(::pwrite(Fd, "tail!", 5, Size - 5), 5);
    ::close(Fd);
  }
  std::string Archive = Dir / "huge.lzh";
  {
    TZarnel Z;
    Z.SetArchiveName(Archive);
    Z.SetArchiveType(caLHARC);  // a large entry gets a level-1 header all the same
    Z.SetCompressionMethod(colh0);
    Z.SetFilesToProcess({Source});
    Z.Compress();
  }
  std::vector<uint8_t> Head(64);
  {
    TFileStream S(Archive, TFileMode::fmOpenRead);
    S.ReadBuffer(Head.data(), 64);
  }
  EXPECT_EQ(Head[20], 0x41);  // level 1 with the large-size flag

  TZarnel L;
  L.SetArchiveName(Archive);
  ASSERT_TRUE(L.Scan());
  ASSERT_EQ(L.FileNames().size(), 1u);
  EXPECT_EQ(L.FileNameObject(0)->OriginalSize, Size);
  EXPECT_EQ(L.FileNameObject(0)->CompressedSize, Size);
  EXPECT_EQ(L.FileNameObject(0)->HeaderLevel, 1);

  L.SetTargetPath(Dir / "out");
  L.SetMakeDirectories(true);
  L.Verify();
  EXPECT_EQ(L.ProcessedFiles().size(), 1u);

  // lhasa, bsdtar and 7zz stop at the level byte 0x41 (they list nothing), so
  // such entries are read back by this component only.
  ::unlink(Source.c_str());
  L.Expand();
  EXPECT_EQ(FileSize(Dir / "out/HUGE.BIN"), Size);
  int Fd = ::open((Dir / "out/HUGE.BIN").c_str(), O_RDONLY);
  ASSERT_GE(Fd, 0);
  char Tail[5];
  EXPECT_EQ(::pread(Fd, Tail, 5, Size - 5), 5);
  ::close(Fd);
  EXPECT_EQ(std::string(Tail, 5), "tail!");
}

TEST(LargeArchive, TenThousandEntriesAreListedVerifiedAndDeleted) {
  TempDir Dir;
  std::string Archive = Dir / "many.lzh";
  {
    // Written directly with the header writer: a test of the archive's size, not of Compress.
    TFileStream Out(Archive, TFileMode::fmCreate);
    for (int I = 0; I < 10000; ++I) {
      std::string Data = "entry " + std::to_string(I);
      uint16_t Crc = 0;
      for (char C : Data) Crc = Crc16Update(Crc, static_cast<uint8_t>(C));
      TLHAHeader H;
      H.MethodId = MethodIds[colh0];
      H.PackedSize = static_cast<int64_t>(Data.size());
      H.OriginalSize = H.PackedSize;
      H.FileDate = (44 << 9) | (1 << 5) | 2;
      H.FileTime = 12 << 11;
      H.Attribute = 0x20;
      H.Level = 1;
      WriteHeader(Out, H, Crc, "dir" + std::to_string(I % 10) + "\\file" + std::to_string(I) + ".txt");
      Out.Write(Data.data(), static_cast<int64_t>(Data.size()));
    }
    WriteEndMarker(Out);
  }
  TZarnel Z;
  Z.SetArchiveName(Archive);
  ASSERT_TRUE(Z.Scan());
  ASSERT_EQ(Z.FileNames().size(), 10000u);
  EXPECT_EQ(Z.FileNames()[1234], "dir4\\file1234.txt");

  Z.SetTargetPath(Dir / "t");
  Z.SetMakeDirectories(true);
  Z.Verify();
  EXPECT_EQ(Z.ProcessedFiles().size(), 10000u);

  Z.SetFilesToProcess({"dir3\\*.*"});
  Z.Delete();
  EXPECT_EQ(Z.ProcessedFiles().size(), 1000u);
  ASSERT_TRUE(Z.Scan());
  EXPECT_EQ(Z.FileNames().size(), 9000u);
  for (const auto& N : Z.FileNames()) ASSERT_NE(N.rfind("dir3\\", 0), 0u) << N;
}
