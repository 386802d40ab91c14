// Stored names as zarnel shows them and makes them on disk, one table of
// stored bytes and OS ids against the peers that read those bytes alike:
// lhasa for case and for bytes it writes as they are (ASCII, UTF-8), LHa for
// UNIX for Shift-JIS (its default archive code) and, told the code, EUC-JP and
// ISO-8859-1, bsdtar and unar for the UTF-16 names and code pages of UNLHA32
// and Explzh. Then archives that LHa for UNIX, jLHA and zarnel write from
// trees named in UTF-8, Shift-JIS, EUC-JP, CP437 and ISO-8859-1 come back
// with their names, every folder entry and the folders of the names below it
// alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "interop/PeerCommands.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

using namespace zarnel::test;
namespace fs = std::filesystem;

namespace {

std::string Q(const std::string& S) {
  return ShellQuote(S);
}
std::string Zarnel() {
  return Q(BinDir() + "/zarnel");
}

std::vector<uint8_t> U8(const std::string& S) {
  return std::vector<uint8_t>(S.begin(), S.end());
}

std::vector<uint8_t> Utf16(std::initializer_list<uint16_t> Units) {
  std::vector<uint8_t> B;
  for (uint16_t U : Units) PutLe16(B, U);
  return B;
}

// What lies below Root: files as they are, folders with a closing '/'.
std::set<std::string> TreeOf(const std::string& Root) {
  std::set<std::string> Out;
  if (!fs::exists(Root)) return Out;
  for (const auto& E : fs::recursive_directory_iterator(Root)) {
    std::string Name = fs::relative(E.path(), Root).string();
    if (E.is_directory()) Name += '/';
    Out.insert(Name);
  }
  return Out;
}

std::set<std::string> FilesOf(const std::string& Root) {
  std::set<std::string> Out;
  for (const std::string& Name : TreeOf(Root)) {
    if (Name.back() != '/') Out.insert(Name);
  }
  return Out;
}

// The peers of the table, each extracting archive A into folder D.
std::string PeerCommand(const std::string& Peer, const std::string& A, const std::string& D) {
  if (Peer == "lhasa") return peer::Lhasa(A, D);
  if (Peer == "bsdtar") return peer::Bsdtar(A, D);
  if (Peer == "unar") return peer::Unar(A, D);
  std::string Lha = peer::LhaUnix(A, D);
  if (Peer == "lha-euc") Lha += " --archive-kanji-code=euc";
  if (Peer == "lha-latin1") Lha += " --archive-kanji-code=latin1";
  return Lha;
}

bool PeerThere(const std::string& Peer) {
  if (Peer.rfind("lha", 0) == 0 && Peer != "lhasa") return !LhaUnixPath().empty();
  return HaveTool(Peer);
}

const uint32_t UnixTime = 1262304000;  // 2010-01-01 00:00:00 UTC

// LHa for UNIX's level-0 Unix area: 'U', a version, the time, mode, uid, gid.
std::vector<uint8_t> UnixArea() {
  std::vector<uint8_t> A{'U', 0};
  PutLe32(A, UnixTime);
  PutLe16(A, 0100644);
  PutLe16(A, 1000);
  PutLe16(A, 1000);
  return A;
}

struct TNameRow {
  const char* What;
  int Level;  // 0 (OsId 'U': with the Unix area, else none), 1 or 2
  char OsId;
  std::string Name;                 // the name field (levels 0, 1) or extension 0x01
  std::string Folder;               // extension 0x02 (levels 1, 2), 0xFF after each folder
  std::vector<TRawExtension> More;  // further extensions (0x44, 0x45, 0x46)
  std::string Shown;                // `l --json`'s name
  std::string Disk;                 // the file `x` makes
  std::vector<std::string> Peers;   // peers that make that same file
};

std::vector<uint8_t> EntryBytes(const TNameRow& R, const std::string& Data) {
  std::vector<TRawExtension> Ext;
  if (!R.Folder.empty()) Ext.push_back({0x02, U8(R.Folder), std::nullopt});
  Ext.insert(Ext.end(), R.More.begin(), R.More.end());
  std::vector<uint8_t> B;
  if (R.Level == 2) {
    TRawLevel2Header H;
    H.PackedSize = H.OriginalSize = static_cast<uint32_t>(Data.size());
    H.Crc = Crc16Of(Data);
    H.OsId = R.OsId;
    H.UnixTime = UnixTime;
    H.Extensions.push_back({0x01, U8(R.Name), std::nullopt});
    H.Extensions.insert(H.Extensions.end(), Ext.begin(), Ext.end());
    B = RawLevel2HeaderBytes(H);
  } else {
    TRawHeader H;
    H.Level = static_cast<uint8_t>(R.Level);
    H.PackedSize = H.OriginalSize = static_cast<uint32_t>(Data.size());
    H.Crc = Crc16Of(Data);
    H.Name = R.Name;
    H.OsId = R.OsId;
    if (R.Level == 0 && R.OsId == 'U') {
      H.AfterCrc = UnixArea();
      H.HeaderSizeDelta = static_cast<int>(H.AfterCrc.size());
    }
    if (R.Level == 1) H.Extensions = Ext;
    B = RawHeaderBytes(H);
  }
  B.insert(B.end(), Data.begin(), Data.end());
  return B;
}

std::string Fffd() {
  return "\xEF\xBF\xBD";
}

}  // namespace

TEST(NameTableInterop, StoredBytesAndOsIdsGiveTheNameShownAndThePathMadeAsThePeersThatAgree) {
  const uint16_t FF = 0xFFFF;
  const std::vector<TNameRow> Rows = {
      // Shift-JIS: a trail byte 0x5C is part of its character, never a separator.
      {"one kanji, trail 0x5C, MS-DOS", 1, 'M', "\x95\x5C.txt", "", {}, "表.txt", "表.txt", {"lha"}},
      {"kanji folder and file, no OS id", 0, '\0', "\x95\x5C\\\x8F\x5C.txt", "", {}, "表/十.txt", "表/十.txt", {"lha"}},
      {"katakana folder in 0x02, kanji file, MS-DOS",
       1,
       'M',
       "\x94\x5C\x97\xCD.txt",
       "\x83\x5C\x83\x74\x83\x67\xFF",
       {},
       "ソフト/能力.txt",
       "ソフト/能力.txt",
       {"lha"}},
      {"a folder of one 0x5C kanji in 0x02", 2, 'w', "a.txt", "\x95\x5C\xFF", {}, "表/a.txt", "表/a.txt", {"lha"}},
      {"LHa for UNIX's level 0: 0xFF between folders",
       0,
       'U',
       "\x83\x5C\x83\x74\x83\x67\xFF\x94\x5C\x97\xCD.txt",
       "",
       {},
       "ソフト/能力.txt",
       "ソフト/能力.txt",
       {"lha"}},
      {"Shift-JIS under Unix", 2, 'U', "\x95\x5C.txt", "", {}, "表.txt", "表.txt", {"lha"}},
      // Other character sets, each with the peer told to read it.
      {"EUC-JP under Unix", 1, 'U', "\xC6\xFC\xCB\xDC.txt", "", {}, "日本.txt", "日本.txt", {"lha-euc"}},
      {"ISO-8859-1 without an OS id (jLHA)", 0, '\0', "caf\xE9", "", {}, "café", "café", {"lha-latin1"}},
      {"ISO-8859-1 under Unix", 1, 'U', "K\xF6ln.txt", "", {}, "Köln.txt", "Köln.txt", {"lha-latin1"}},
      {"CP437, MS-DOS", 1, 'M', "M\x81ller.txt", "", {}, "Müller.txt", "Müller.txt", {}},
      {"UTF-8 stays, Unix", 1, 'U', "日本.txt", "", {}, "日本.txt", "日本.txt", {"lhasa"}},
      {"UTF-8 stays, MS-DOS", 1, 'M', "Grüße.txt", "", {}, "Grüße.txt", "Grüße.txt", {"lhasa"}},
      // Case: lower-cased where lhasa lower-cases (MS-DOS and OS/2 ids, level
      // 0 without the Unix area); listed as stored.
      {"upper case, MS-DOS", 1, 'M', "ABC.TXT", "", {}, "ABC.TXT", "abc.txt", {"lhasa"}},
      {"upper case with a folder, no OS id", 0, '\0', "DIR\\ABC.TXT", "", {}, "DIR/ABC.TXT", "dir/abc.txt", {"lhasa"}},
      {"upper case, OS/2", 2, '2', "ABC.TXT", "", {}, "ABC.TXT", "abc.txt", {"lhasa"}},
      {"upper case, LHa for UNIX's level 0", 0, 'U', "README", "", {}, "README", "README", {"lhasa", "lha"}},
      {"upper case, Unix", 1, 'U', "INSTALL", "", {}, "INSTALL", "INSTALL", {"lhasa", "lha"}},
      {"upper case, Windows", 2, 'w', "ABC.TXT", "", {}, "ABC.TXT", "ABC.TXT", {"lhasa", "lha"}},
      {"upper case, Amiga", 1, 'A', "ABC.TXT", "", {}, "ABC.TXT", "ABC.TXT", {"lhasa", "lha"}},
      {"mixed case folder, MS-DOS", 1, 'M', "ABC.TXT", "Dir\xFF", {}, "Dir/ABC.TXT", "Dir/ABC.TXT", {"lhasa", "lha"}},
      {"Unix separators at level 0", 0, '\0', "a/b.txt", "", {}, "a/b.txt", "a/b.txt", {"lhasa", "lha"}},
      // UTF-16 names (extensions 0x44, 0x45) and code pages (0x46).
      {"UTF-16 folder and file over '_' names",
       2,
       'w',
       "______.txt",
       "______\xFF",
       {{0x44, Utf16({0xE4, 0xF6, 0xFC, 0xC4, 0xD6, 0xDC, '.', 't', 'x', 't'}), std::nullopt},
        {0x45, Utf16({0xDC, 0xD6, 0xC4, 0xFC, 0xF6, 0xE4, FF}), std::nullopt}},
       "ÜÖÄüöä/äöüÄÖÜ.txt",
       "ÜÖÄüöä/äöüÄÖÜ.txt",
       {"bsdtar"}},
      {"UTF-16 file name, 8-bit folder",
       2,
       'w',
       "___.txt",
       "sub\xFF",
       {{0x44, Utf16({0x65E5, 0x672C, '.', 't', 'x', 't'}), std::nullopt}},
       "sub/日本.txt",
       "sub/日本.txt",
       {"bsdtar"}},
      {"UTF-16 folders, two of them",
       2,
       'w',
       "x.txt",
       "a\xFF"
       "b\xFF",
       {{0x45, Utf16({0xE4, FF, 0xF6, FF}), std::nullopt}},
       "ä/ö/x.txt",
       "ä/ö/x.txt",
       {"bsdtar"}},
      {"UTF-16 damaged: half a pair and an odd byte 0x5C",
       2,
       'w',
       "x.txt",
       "",
       {{0x44, Concat({Utf16({'a', 0xDC5C, 'b'}), {0x5C}}), std::nullopt}},
       "a" + Fffd() + "b" + Fffd(),
       "a" + Fffd() + "b" + Fffd(),
       {}},
      {"code page 1252",
       2,
       'w',
       "caf\xE9 \x80.txt",
       "",
       {{0x46, {0xE4, 0x04, 0, 0}, std::nullopt}},
       "café €.txt",
       "café €.txt",
       {"bsdtar", "unar"}},
      {"code page 932 over a CP437 look-alike",
       2,
       'w',
       "M\x81ller.txt",
       "",
       {{0x46, {0xA4, 0x03, 0, 0}, std::nullopt}},
       "M〕ler.txt",
       "M〕ler.txt",
       {"bsdtar", "unar"}},
  };
  TempDir Dir;
  for (size_t I = 0; I < Rows.size(); ++I) {
    const TNameRow& R = Rows[I];
    SCOPED_TRACE(R.What);
    const std::string Archive = Dir / ("row" + std::to_string(I) + ".lzh");
    std::vector<uint8_t> Bytes = EntryBytes(R, "hi");
    Bytes.push_back(0);
    WriteFileBytes(Archive, Bytes);

    std::string Out;
    ASSERT_EQ(RunCommand(Zarnel() + " l --json " + Q(Archive), &Out), 0);
    const nlohmann::json Doc = nlohmann::json::parse(Out);
    ASSERT_EQ(Doc["entries"].size(), 1u);
    EXPECT_EQ(Doc["entries"][0]["name"], R.Shown);

    const std::string Mine = Dir / ("zarnel" + std::to_string(I));
    ASSERT_EQ(RunCommand(Zarnel() + " x -q -C " + Q(Mine) + " " + Q(Archive)), 0);
    EXPECT_EQ(FilesOf(Mine), std::set<std::string>{R.Disk});
    for (const std::string& Peer : R.Peers) {
      if (!PeerThere(Peer)) continue;
      const std::string Theirs = Dir / (Peer + std::to_string(I));
      fs::create_directories(Theirs);
      RunCommand(PeerCommand(Peer, Archive, Theirs) + " >/dev/null 2>&1");
      EXPECT_EQ(FilesOf(Theirs), std::set<std::string>{R.Disk}) << Peer;
    }
  }
}

namespace {

// A tree with names in one character set: a folder holding a file, and a file
// beside it; Utf8 gives the names as they should come back.
struct TNamedTree {
  const char* Charset;
  std::string Folder, Inner, Outer;  // the bytes on disk
  std::string Utf8Folder, Utf8Inner, Utf8Outer;
};

const std::vector<TNamedTree>& NamedTrees() {
  static const std::vector<TNamedTree> Trees = {
      {"UTF-8", "Ärger", "Über.txt", "日本.txt", "Ärger", "Über.txt", "日本.txt"},
      {"SHIFT_JIS", "\x95\x5C", "\x8F\x5C.txt", "\x83\x5C\x83\x74\x83\x67.txt", "表", "十.txt", "ソフト.txt"},
      {"EUC-JP", "\xC9\xBD", "\xBD\xBD.txt", "\xC6\xFC\xCB\xDC.txt", "表", "十.txt", "日本.txt"},
      {"CP437", "\x8Erger",
       "\x9A"
       "ber.txt",
       "caf\x82.txt", "Ärger", "Über.txt", "café.txt"},
      {"ISO-8859-1", "\xC4rger",
       "\xDC"
       "ber.txt",
       "caf\xE9.txt", "Ärger", "Über.txt", "café.txt"},
  };
  return Trees;
}

void MakeTree(const std::string& Root, const TNamedTree& T) {
  fs::create_directories(Root + "/" + T.Folder);
  WriteFileText(Root + "/" + T.Folder + "/" + T.Inner, "inner");
  WriteFileText(Root + "/" + T.Outer, "outer");
}

std::set<std::string> Utf8TreeOf(const TNamedTree& T) {
  return {T.Utf8Folder + "/", T.Utf8Folder + "/" + T.Utf8Inner, T.Utf8Outer};
}

}  // namespace

TEST(NameTableInterop, PeerArchivesOfTreesInFiveCharacterSetsComeBackWithTheirNames) {
  // LHa for UNIX stores the names' bytes as they are when told that the
  // system's and the archive's code are alike (latin1 for the single-byte
  // sets), at each header level; OS id "U".
  const std::map<std::string, std::string> LhaCode = {
      {"UTF-8", "utf8"}, {"SHIFT_JIS", "sjis"}, {"EUC-JP", "euc"}, {"CP437", "latin1"}, {"ISO-8859-1", "latin1"}};
  if (LhaUnixPath().empty()) GTEST_SKIP() << "LHa for UNIX could not be built";
  for (const TNamedTree& T : NamedTrees()) {
    for (int Level : {0, 1, 2}) {
      SCOPED_TRACE(std::string(T.Charset) + " level " + std::to_string(Level));
      TempDir Dir;
      MakeTree(Dir / "src", T);
      const std::string Code = LhaCode.at(T.Charset);
      const std::string Archive = Dir / "t.lzh";
      ASSERT_EQ(RunCommand("cd " + Q(Dir / "src") + " && " + Q(LhaUnixPath()) + " -aq" + std::to_string(Level) +
                           " --system-kanji-code=" + Code + " --archive-kanji-code=" + Code + " " + Q(Archive) + " " +
                           Q(T.Folder) + " " + Q(T.Outer)),
                0);
      ASSERT_EQ(RunCommand(Zarnel() + " x -q -C " + Q(Dir / "out") + " " + Q(Archive)), 0);
      EXPECT_EQ(TreeOf(Dir / "out"), Utf8TreeOf(T));
    }
  }
}

TEST(NameTableInterop, JlhaArchivesReadTheirIsoLatinNames) {
  // jLHA writes level-2 headers without an OS id and its names in ISO-8859-1.
  if (!HaveTool("jlha")) GTEST_SKIP() << "jlha is not installed";
  const TNamedTree& T = NamedTrees()[0];
  TempDir Dir;
  fs::create_directories(Dir / "src/Ärger");
  WriteFileText(Dir / "src/Ärger/Über.txt", "inner");
  WriteFileText(Dir / "src/café.txt", "outer");
  const std::string Archive = Dir / "j.lzh";
  ASSERT_EQ(
      RunCommand("cd " + Q(Dir / "src") + " && jlha a " + Q(Archive) + " café.txt Ärger/Über.txt >/dev/null 2>&1"), 0);
  std::string Out;
  ASSERT_EQ(RunCommand(Zarnel() + " l --json " + Q(Archive), &Out), 0);
  const nlohmann::json Doc = nlohmann::json::parse(Out);
  ASSERT_EQ(Doc["entries"].size(), 2u);
  EXPECT_EQ(Doc["entries"][0]["name"], "café.txt");
  EXPECT_EQ(Doc["entries"][0]["name_hex"], "636166e92e747874");
  EXPECT_EQ(Doc["entries"][1]["name"], T.Utf8Folder + "/" + T.Utf8Inner);
  ASSERT_EQ(RunCommand(Zarnel() + " x -q -C " + Q(Dir / "out") + " " + Q(Archive)), 0);
  EXPECT_EQ(FilesOf(Dir / "out"), (std::set<std::string>{"café.txt", "Ärger/Über.txt"}));
}

TEST(NameTableInterop, ZarnelsOwnArchivesInACharacterSetReadBackWithOneFolderPerFolder) {
  // Written with --names CHARSET from a UTF-8 tree, read back by the default
  // rule: the folder entry and the file below it name the same folder.
  for (const TNamedTree& T : NamedTrees()) {
    for (int Level : {0, 1, 2}) {
      SCOPED_TRACE(std::string(T.Charset) + " level " + std::to_string(Level));
      TempDir Dir;
      fs::create_directories(Dir / ("src/" + T.Utf8Folder));
      WriteFileText(Dir / ("src/" + T.Utf8Folder + "/" + T.Utf8Inner), "inner");
      WriteFileText(Dir / ("src/" + T.Utf8Outer), "outer");
      const std::string Archive = Dir / "z.lzh";
      ASSERT_EQ(RunCommand(Zarnel() + " a -q --level " + std::to_string(Level) + " --names " + T.Charset + " " +
                           Q(Archive) + " -C " + Q(Dir / "src") + " " + Q(T.Utf8Folder) + " " + Q(T.Utf8Outer)),
                0);
      std::string Out;
      ASSERT_EQ(RunCommand(Zarnel() + " l --json " + Q(Archive), &Out), 0);
      std::set<std::string> Listed;
      const nlohmann::json Doc = nlohmann::json::parse(Out);
      for (const auto& E : Doc["entries"]) Listed.insert(E["name"].get<std::string>());
      EXPECT_EQ(Listed, Utf8TreeOf(T));
      ASSERT_EQ(RunCommand(Zarnel() + " x -q -C " + Q(Dir / "out") + " " + Q(Archive)), 0);
      EXPECT_EQ(TreeOf(Dir / "out"), Utf8TreeOf(T));
    }
  }
}
