// TZarnelReader: archives of every method, level and keyword, written by the
// component and by the peer tools, read entry by entry from files and from
// memory in chunks of several sizes, against the files they were made from;
// a damaged entry raises naming itself, skipped entries are never decoded.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "archive/ArchiveBuilder.h"
#include "archive/OperationsTestSupport.h"
#include "archive/ZarnelReader.h"
#include "platform/Paths.h"

namespace zarnel::test {
namespace {

// Every entry's name and data, read in Chunk-sized pieces.
std::vector<std::pair<std::string, std::vector<uint8_t>>> ReadAll(TZarnelReader& R, size_t Chunk) {
  // ReadData returning 0 ends the entry, and the name is appended after the loop, so an entry
  // without data still appears, paired with an empty vector.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> Out;
  std::vector<uint8_t> Buffer(Chunk);
  while (R.NextEntry()) {
    std::vector<uint8_t> Data;
    for (;;) {
      const int64_t N = R.ReadData(Buffer.data(), static_cast<int64_t>(Buffer.size()));
      if (N == 0) break;
      // Buffer is reused and a read may fill only part of it, so just the first N bytes are taken;
      // what lies behind them is left over from an earlier read.
      Data.insert(Data.end(), Buffer.begin(), Buffer.begin() + N);
    }
    Out.emplace_back(R.Entry().Name, std::move(Data));
  }
  return Out;
}

struct TSource {
  std::string Name;
  std::vector<uint8_t> Data;
};

// The tests write the files from one call and compare against another, so the contents must come
// out the same each time. The order counts too: the first test expects the entries in it.
std::vector<TSource> Sources() {
  return {{"empty.txt", {}},
          {"small.txt", Bytes("hello, reader\n")},
          {"text.txt", CompressibleBytes(200000, 3)},
          {"random.bin", RandomBytes(70000, 9)},
          // Larger than WholeEntryLimit: decoded on the reader's thread through the pipe.
          {"large.txt", CompressibleBytes(3 << 20, 5)}};
}

TEST(ZarnelReader, ReadsEveryMethodAndLevelInChunksAsTheFilesWere) {
  TempDir Dir;
  std::vector<std::string> Files;
  for (const TSource& S : Sources()) {
    WriteFileBytes(Dir / S.Name, S.Data);
    Files.push_back(Dir / S.Name);
  }
  struct TCase {
    TZarnelMethod Method;
    int Level;
    std::string Password;
  } Cases[] = {{colh0, 0, ""}, {colh1, 1, ""}, {colh5, 1, ""},    {colh5, 2, ""},
               {colh6, 1, ""}, {colh7, 2, ""}, {colh5, 1, "key"}, {colh0, 1, "key"}};
  for (const TCase& C : Cases) {
    // The method is an enum, so the trace shows its number and not its name.
    SCOPED_TRACE(std::to_string(C.Method) + " level " + std::to_string(C.Level) + " '" + C.Password + "'");
    const std::string Archive = Dir / "a.lzh";
    // All the cases share this path, so the previous case's archive goes first and each one starts
    // from nothing.
    DeleteFile(Archive);
    CompressFiles(Archive, Files, [&](TZarnel& Z) {
      Z.SetExtendedFormats(true);
      Z.SetCompressionMethod(C.Method);
      Z.SetHeaderLevel(C.Level);
      Z.SetPassword(C.Password);
    });
    // From many small reads to one large request: the 70000 bytes of random.bin take at least 70
    // reads of 1000 or two of 65536, while 5 << 20 (5242880) exceeds even large.txt with its
    // 3145728.
    for (size_t Chunk : {size_t{1000}, size_t{65536}, size_t{5 << 20}}) {
      TZarnelReader R;
      R.SetPassword(C.Password);
      R.Open(Archive);
      const auto Got = ReadAll(R, Chunk);
      const auto Want = Sources();
      // The loop below indexes Got by the positions in Want, so a wrong count has to end the test
      // here.
      ASSERT_EQ(Got.size(), Want.size());
      for (size_t I = 0; I < Want.size(); ++I) {
        EXPECT_EQ(LowerCase(Got[I].first), Want[I].Name);  // level 0 stores upper case
        // Comparing inside EXPECT_TRUE makes a mismatch print the file and chunk size, not the
        // contents of the vectors.
        EXPECT_TRUE(Got[I].second == Want[I].Data) << Want[I].Name << " chunk " << Chunk;
      }
    }
  }
}

TEST(ZarnelReader, ReadsFromMemoryAndIntoAStreamAndBehindASelfExtractor) {
  TempDir Dir;
  WriteFileBytes(Dir / "a.txt", CompressibleBytes(50000, 1));
  WriteFileBytes(Dir / "b.txt", CompressibleBytes(2 << 20, 2));
  CompressFiles(Dir / "a.lzh", {Dir / "a.txt", Dir / "b.txt"}, [](TZarnel& Z) { Z.SetCompressionMethod(colh5); });
  // The archive is appended behind these stub bytes, so the reader has to find the first header by
  // itself, at offset 300 or later.
  std::vector<uint8_t> Bytes = builder::StubBytes(300);
  const std::vector<uint8_t> Archive = ReadFileBytes(Dir / "a.lzh");
  Bytes.insert(Bytes.end(), Archive.begin(), Archive.end());
  WriteFileBytes(Dir / "sfx.exe", Bytes);

  // Locals are destroyed in reverse order, so with Memory declared before R the stream outlives
  // the reader opened on it.
  TMemoryStream Memory(Bytes);
  TZarnelReader R;
  R.Open(Memory);
  ASSERT_TRUE(R.NextEntry());
  EXPECT_EQ(LowerCase(R.Entry().Name), "a.txt");
  EXPECT_GT(R.Entry().Info.DataPosition, R.Entry().HeaderPosition);
  // Positions count from the start of the whole stream, stub included, not from the start of the
  // archive proper.
  EXPECT_GT(R.Entry().HeaderPosition, 299);
  TMemoryStream Out;
  // The stream overload delivers the entire entry in one call and returns the number of bytes,
  // here all 50000.
  EXPECT_EQ(R.ReadData(Out), 50000);
  EXPECT_TRUE(Out.Data() == CompressibleBytes(50000, 1));
  ASSERT_TRUE(R.NextEntry());
  TMemoryStream Out2;
  EXPECT_EQ(R.ReadData(Out2), 2 << 20);
  EXPECT_TRUE(Out2.Data() == CompressibleBytes(2 << 20, 2));
  EXPECT_FALSE(R.NextEntry());

  TZarnelReader F;
  F.Open(Dir / "sfx.exe");
  const auto Got = ReadAll(F, 4096);
  ASSERT_EQ(Got.size(), 2u);
  EXPECT_TRUE(Got[1].second == CompressibleBytes(2 << 20, 2));
}

TEST(ZarnelReader, ADamagedEntryRaisesNamingItAndTheNextOneIsRead) {
  TempDir Dir;
  for (const bool Large : {false, true}) {
    SCOPED_TRACE(Large ? "large" : "small");
    // The large size is that of large.txt in Sources(), so that round meets the bad CRC behind the
    // decoding thread.
    const size_t Size = Large ? (3 << 20) : 100000;
    WriteFileBytes(Dir / "bad.txt", CompressibleBytes(Size, 7));
    WriteFileBytes(Dir / "good.txt", Bytes("fine"));
    DeleteFile(Dir / "a.lzh");
    CompressFiles(Dir / "a.lzh", {Dir / "bad.txt", Dir / "good.txt"}, [](TZarnel& Z) {
      Z.SetCompressionMethod(colh5);
      Z.SetArchiveType(caLHA);
    });
    // The stored CRC of the first entry is changed (header checksum mended).
    TZarnel Z;
    Z.SetArchiveName(Dir / "a.lzh");
    // The archive must scan while it is still intact, so that the failure expected later can only
    // come from the bytes changed below.
    ASSERT_TRUE(Z.Scan());
    std::vector<uint8_t> A = ReadFileBytes(Dir / "a.lzh");
    // For "bad.txt" A[21] is 7: the name fills 22 to 28 and the CRC starts at 21 + 7 + 1 = 29.
    const size_t CrcAt = 21 + A[21] + 1;  // level 1: name length, name, then the CRC
    A[CrcAt] ^= 0x55;
    uint8_t Sum = 0;
    // The checksum is the sum, modulo 256, of the A[0] bytes that follow the size and checksum
    // bytes. Left stale, it would make NextEntry raise EZarnelBadChecksum, and the data CRC would
    // never be reached.
    for (size_t I = 2; I < size_t{A[0]} + 2; ++I) Sum = static_cast<uint8_t>(Sum + A[I]);
    A[1] = Sum;
    WriteFileBytes(Dir / "a.lzh", A);

    for (const bool IntoStream : {false, true}) {
      TZarnelReader R;
      R.Open(Dir / "a.lzh");
      ASSERT_TRUE(R.NextEntry());
      try {
        if (IntoStream) {
          TCountingStream Out;
          R.ReadData(Out);
        } else {
          std::vector<uint8_t> Buffer(65536);
          // Which read raises depends on how the data is handed out, so the loop drains the entry;
          // a 0 without an exception falls through to ADD_FAILURE.
          while (R.ReadData(Buffer.data(), static_cast<int64_t>(Buffer.size())) > 0) {
          }
        }
        ADD_FAILURE() << "no exception";
      } catch (const EZarnelBadCRC& E) {
        EXPECT_EQ(E.Message(), "Bad CRC during expansion -- data may be invalid");
        EXPECT_EQ(E.EntryName(), "bad.txt");
        // The offset is that of the damaged entry, which is the first and starts the file.
        EXPECT_EQ(E.ArchiveOffset(), 0);
      }
      // A bad CRC spoils only its own entry: the same reader must go on to good.txt and read its 4
      // bytes, then report the end.
      ASSERT_TRUE(R.NextEntry());
      std::vector<uint8_t> Buffer(16);
      EXPECT_EQ(R.ReadData(Buffer.data(), 16), 4);
      EXPECT_EQ(R.ReadData(Buffer.data(), 16), 0);
      EXPECT_FALSE(R.NextEntry());
    }
  }
}

TEST(ZarnelReader, SkipsEntriesWithoutDecodingThemAlsoHalfRead) {
  TempDir Dir;
  // An entry whose -lh5- data is garbage: decoding it would fail.
  CraftArchive(Dir / "a.lzh", {{"garbage.bin", RandomBytes(3000, 1), "-lh5-", 3 << 20},
                               {"half.txt", CompressibleBytes(3 << 20, 4), "-lh0-"},
                               {"last.txt", Bytes("last")}});
  TZarnelReader R;
  R.Open(Dir / "a.lzh");
  ASSERT_TRUE(R.NextEntry());
  // Method and the other header fields are there after NextEntry alone, before any data is asked
  // for.
  EXPECT_EQ(R.Entry().Info.Method, colh5);
  ASSERT_TRUE(R.NextEntry());  // skipped, never decoded
  std::vector<uint8_t> Buffer(1000);
  // This takes 1000 of the 3145728 stored bytes, so the following NextEntry has 3144728 to pass
  // over before it finds last.txt.
  EXPECT_EQ(R.ReadData(Buffer.data(), 1000), 1000);
  ASSERT_TRUE(R.NextEntry());  // the rest skipped
  EXPECT_EQ(R.Entry().Name, "last.txt");
  EXPECT_EQ(R.ReadData(Buffer.data(), 1000), 4);
  EXPECT_FALSE(R.NextEntry());

  // A large packed entry left half read stops its decoding thread.
  WriteFileBytes(Dir / "big.txt", CompressibleBytes(4 << 20, 8));
  CompressFiles(Dir / "b.lzh", {Dir / "big.txt", Dir / "big.txt"}, [](TZarnel& Z) {
    Z.SetCompressionMethod(colh5);
    // The same file goes in twice under one name, and the test needs both entries, one to abandon
    // through NextEntry and one through Close.
    Z.SetAllowDuplicates(true);
  });
  TZarnelReader B;
  B.Open(Dir / "b.lzh");
  ASSERT_TRUE(B.NextEntry());
  EXPECT_EQ(B.ReadData(Buffer.data(), 1000), 1000);
  ASSERT_TRUE(B.NextEntry());
  EXPECT_EQ(B.ReadData(Buffer.data(), 1000), 1000);
  // The second entry is still half read here, so Close has to end its decoding just as NextEntry
  // did for the first.
  B.Close();
}

TEST(ZarnelReader, ScrambledEntriesNeedTheirKeyword) {
  TempDir Dir;
  WriteFileBytes(Dir / "a.txt", CompressibleBytes(10000, 1));
  // One stored and one compressed method, so the keyword check is shown not to depend on
  // decompression failing.
  for (TZarnelMethod Method : {colh0, colh5}) {
    DeleteFile(Dir / "a.lzh");
    CompressFiles(Dir / "a.lzh", {Dir / "a.txt"}, [&](TZarnel& Z) {
      Z.SetCompressionMethod(Method);
      Z.SetPassword("right");
    });
    struct {
      const char* Password;
      const char* Message;
    } Cases[] = {{"", "File is encrypted -- password required"}, {"wrong", "Invalid password -- cannot decrypt file"}};
    for (const auto& C : Cases) {
      TZarnelReader R;
      R.SetPassword(C.Password);
      R.Open(Dir / "a.lzh");
      // A missing or wrong keyword does not stop the headers from being read: the entry and its
      // Encrypted flag are available, and the exception comes from ReadData.
      ASSERT_TRUE(R.NextEntry());
      EXPECT_TRUE(R.Entry().Info.Encrypted);
      std::vector<uint8_t> Buffer(20000);
      try {
        while (R.ReadData(Buffer.data(), 20000) > 0) {
        }
        ADD_FAILURE() << C.Password;
      } catch (const EzarnelEncrypted& E) {
        EXPECT_EQ(E.Message(), C.Message);
        EXPECT_EQ(LowerCase(E.EntryName()), "a.txt");
      }
    }
  }
}

TEST(ZarnelReader, ReadsTovrinArchivesAsExpandDoes) {
  TMemoryStream Memory(builder::TovrinBytes("NOTE.TXT", "tovrin data"));
  TZarnelReader R;
  R.Open(Memory);
  ASSERT_TRUE(R.NextEntry());
  // Unlike the names compared through LowerCase elsewhere, this one must come back exactly as it
  // was given to the builder.
  EXPECT_EQ(R.Entry().Name, "NOTE.TXT");
  TMemoryStream Out;
  EXPECT_EQ(R.ReadData(Out), 11);
  EXPECT_TRUE(Out.Data() == Bytes("tovrin data"));
  EXPECT_FALSE(R.NextEntry());
}

TEST(ZarnelReader, ADamagedHeaderRaisesWithItsOffset) {
  TempDir Dir;
  CraftArchive(Dir / "a.lzh", {{"one.txt", Bytes("one")}, {"two.txt", Bytes("two")}});
  std::vector<uint8_t> A = ReadFileBytes(Dir / "a.lzh");
  // A[0] leaves out the size and checksum bytes, hence + 2; the 3 is the data of "one", stored
  // without compression. The sum is where the second header starts.
  const int64_t Second = A[0] + 2 + 3;
  A[static_cast<size_t>(Second) + 1] ^= 0xFF;  // its checksum
  WriteFileBytes(Dir / "a.lzh", A);
  TZarnelReader R;
  R.Open(Dir / "a.lzh");
  ASSERT_TRUE(R.NextEntry());
  try {
    R.NextEntry();
    ADD_FAILURE();
  } catch (const EZarnelBadChecksum& E) {
    EXPECT_EQ(E.ArchiveOffset(), Second);
  }
  // After a damaged header the reader reports the end of the archive instead of raising again,
  // whereas after a bad CRC it carries on with the next entry.
  EXPECT_FALSE(R.NextEntry());
}

TEST(ZarnelReader, ReadsWhatThePeersWriteAsTheFilesWere) {
  TempDir Dir;
  const auto Files = Sources();
  // The files get a folder of their own and the archive is written one level up, so it never lies
  // among the files being packed.
  std::filesystem::create_directories(Dir / "tree");
  for (const TSource& S : Files) WriteFileBytes(Dir / ("tree/" + S.Name), S.Data);
  struct TPeer {
    std::string Title;
    std::string Command;  // run in Dir/tree, writes ../NAME.lzh
  };
  std::vector<TPeer> Peers;
  // An empty path means the tool is not installed. Its cases are then left out, and the test is
  // skipped only when no peer remains.
  if (!LhaUnixPath().empty()) {
    Peers.push_back({"LHa for UNIX -lh5-", ShellQuote(LhaUnixPath()) + " -aq ../p.lzh"});
    Peers.push_back({"LHa for UNIX -lh7- level 2", ShellQuote(LhaUnixPath()) + " -aq -o7 -2 ../p.lzh"});
    Peers.push_back({"LHa for UNIX -lh0- level 0", ShellQuote(LhaUnixPath()) + " -aq -z -0 ../p.lzh"});
  }
  if (HaveTool("jlha")) Peers.push_back({"jlha -lh5-", "jlha aq ../p.lzh"});
  if (Peers.empty()) GTEST_SKIP() << "no peer tool that writes";
  for (const TPeer& P : Peers) {
    SCOPED_TRACE(P.Title);
    DeleteFile(Dir / "p.lzh");
    std::string Names;
    for (const TSource& S : Files) Names += " " + S.Name;
    std::string Out;
    // Changing into the folder lets the peers take bare file names, which the exact comparison
    // with Files[I].Name below relies on.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(Dir / "tree") + " && " + P.Command + Names, &Out, true), 0) << Out;
    TZarnelReader R;
    R.Open(Dir / "p.lzh");
    const auto Got = ReadAll(R, 30000);
    ASSERT_EQ(Got.size(), Files.size());
    // Entries are looked up by name, so a peer may write them in another order. As the counts
    // match and the names differ from one another, finding each name also rules out extra entries.
    for (size_t I = 0; I < Files.size(); ++I) {
      bool Found = false;
      for (const auto& G : Got)
        if (G.first == Files[I].Name) {
          Found = true;
          EXPECT_TRUE(G.second == Files[I].Data) << Files[I].Name;
        }
      EXPECT_TRUE(Found) << Files[I].Name;
    }
  }
}

// Under ThreadSanitizer (scripts/test.sh runs the Concurrency tests): readers
// on two threads, each reading large entries through its decoding thread,
// leaving some half read and reading others to the end.
TEST(ZarnelReaderConcurrency, LargeEntriesReadOnTwoThreadsThroughTheirDecodingThreads) {
  TempDir Dir;
  const auto Big = CompressibleBytes(3 << 20, 11);
  WriteFileBytes(Dir / "big.txt", Big);
  CompressFiles(Dir / "a.lzh", {Dir / "big.txt", Dir / "big.txt", Dir / "big.txt"}, [](TZarnel& Z) {
    Z.SetCompressionMethod(colh5);
    Z.SetAllowDuplicates(true);
  });
  // Each call has its own reader; the threads share only the archive file and Big, which nobody
  // changes. A failed ASSERT returns from the lambda early and leaves Ok false, so the checks
  // after the joins fail too.
  auto Work = [&](bool& Ok) {
    TZarnelReader R;
    R.Open(Dir / "a.lzh");
    std::vector<uint8_t> Buffer(40000);
    ASSERT_TRUE(R.NextEntry());
    EXPECT_EQ(R.ReadData(Buffer.data(), 40000), 40000);  // then left half read
    ASSERT_TRUE(R.NextEntry());
    std::vector<uint8_t> Data;
    for (int64_t N; (N = R.ReadData(Buffer.data(), 40000)) > 0;)
      Data.insert(Data.end(), Buffer.begin(), Buffer.begin() + N);
    Ok = Data == Big;
    ASSERT_TRUE(R.NextEntry());
    EXPECT_EQ(R.ReadData(Buffer.data(), 10), 10);
  };  // the reader's destructor stops the third entry's decoding
  // One flag per thread, read only after both joins, so the flags themselves cause no data race.
  bool Ok1 = false, Ok2 = false;
  std::thread T1([&] { Work(Ok1); });
  std::thread T2([&] { Work(Ok2); });
  T1.join();
  T2.join();
  EXPECT_TRUE(Ok1);
  EXPECT_TRUE(Ok2);
}

}  // namespace
}  // namespace zarnel::test
