// zarnel l with the extended reading: names in UTF-8 by the OS id or --names,
// the OS column, the marks of folders and symbolic links, the members l --json
// adds, the older methods, and the --strict listing as it always was; d and p name entries in
// UTF-8 as well. Archives with names in
// Shift-JIS, EUC-JP, CP437, MacRoman and ISO-8859-1 are built byte by byte
// (the peer archives hold ASCII names only); folders and links come from the
// peer archives.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliSupport.h"
#include "support/HeaderBytes.h"
#include "support/TestSupport.h"

using namespace zarnel;
using namespace zarnel::test;

namespace {

// U+FFFD in UTF-8, the character shown for a byte that the chosen character set cannot read.
const std::string Replacement = "\xEF\xBF\xBD";

// One entry for WriteNamedArchive, which fixes everything else: the data, its sizes and the order.
struct TNamed {
  int Level;  // 0, 1 or 2
  char OsId;  // ignored at level 0
  // Goes into the header byte for byte, without conversion. It may hold a NUL, which the comment
  // test uses to put a comment behind the name.
  std::string Stored;
  uint16_t CrcDelta = 0;  // added to the data's CRC in the header
};

// An archive of stored entries holding "hi", one per name.
std::string WriteNamedArchive(const TempDir& Dir, const std::vector<TNamed>& Entries) {
  const std::string Data = "hi";
  std::vector<uint8_t> Bytes;
  for (const TNamed& E : Entries) {
    std::vector<uint8_t> Header;
    // A level 2 header has no name field of its own; the name travels in an extension of type
    // 0x01. At levels 0 and 1 it stands in the header itself.
    if (E.Level == 2) {
      TRawLevel2Header H;
      H.PackedSize = H.OriginalSize = static_cast<uint32_t>(Data.size());
      // The cast keeps the sum within 16 bits, so a delta wraps round and still gives a CRC that
      // differs from the right one.
      H.Crc = static_cast<uint16_t>(Crc16Of(Data) + E.CrcDelta);
      H.OsId = E.OsId;
      H.Extensions.push_back({0x01, std::vector<uint8_t>(E.Stored.begin(), E.Stored.end()), std::nullopt});
      Header = RawLevel2HeaderBytes(H);
    } else {
      TRawHeader H;
      H.Level = static_cast<uint8_t>(E.Level);
      H.PackedSize = H.OriginalSize = static_cast<uint32_t>(Data.size());
      H.Crc = static_cast<uint16_t>(Crc16Of(Data) + E.CrcDelta);
      H.OsId = E.OsId;
      H.Name = E.Stored;
      Header = RawHeaderBytes(H);
    }
    Bytes.insert(Bytes.end(), Header.begin(), Header.end());
    Bytes.insert(Bytes.end(), Data.begin(), Data.end());
  }
  // A zero byte where the next header would begin marks the end of an LHA archive.
  Bytes.push_back(0);
  // The name is fixed, so a second call with the same folder would write to the same file; each
  // folder is used for one such archive.
  const std::string Path = Dir / "names.lzh";
  WriteFileBytes(Path, Bytes);
  return Path;
}

// One entry line of the table. Os stays empty when the heading has no OS column, as with --strict.
struct TRow {
  std::string Os;
  std::string Name;
};

// The OS and Name columns of a table's entry lines, by where the heading puts them.
std::vector<TRow> TableRows(const std::string& Out) {
  std::istringstream In(Out);
  std::string Heading, Line;
  std::getline(In, Heading);
  // The spaces round OS keep the search from matching inside another word. The match starts at the
  // space, so the column begins one further on; it is two characters wide, and "M " is trimmed to
  // "M".
  const size_t OsAt = Heading.find(" OS ");
  // A byte offset works although names may hold multi-byte characters, because the name is the
  // last column and what stands before it is ASCII.
  const size_t NameAt = Heading.find("Name");
  std::vector<TRow> Rows;
  std::getline(In, Line);  // the rule under the heading
  // The rule above the totals ends the entries. An entry line starts with its method, such as
  // "-lh0-", and so cannot match seven dashes.
  while (std::getline(In, Line) && Line.rfind("-------", 0) != 0) {
    TRow Row;
    if (OsAt != std::string::npos) {
      Row.Os = Line.substr(OsAt + 1, 2);
      while (!Row.Os.empty() && Row.Os.back() == ' ') Row.Os.pop_back();
    }
    // substr throws when it starts beyond the end of the string, so a line that is too short gives
    // an empty name instead.
    Row.Name = Line.size() > NameAt ? Line.substr(NameAt) : "";
    Rows.push_back(Row);
  }
  return Rows;
}

// Returns the "entries" array of l --json. A failed run is recorded here but cannot stop the
// caller, because ASSERT macros need a void function; it gets an empty array, and its own check of
// the size or the members then fails.
nlohmann::json Entries(const std::string& Args) {
  TRun R = RunZarnel("l --json " + Args);
  EXPECT_EQ(R.Status, 0) << R.Err;
  return R.Status == 0 ? nlohmann::json::parse(R.Out)["entries"] : nlohmann::json::array();
}

}  // namespace

TEST(ZarnelExtendedListing, NamesAreShownInUtf8ByTheirOsIdWithTheOsColumn) {
  struct TCase {
    const char* What;
    TNamed Entry;
    std::string Shown;
    // What the OS column shows. "-" stands for a header without an OS id, and l --json then leaves
    // out os_id altogether.
    const char* Os;
  };
  // Some rows could be read in more than one way. In the Human68k row the second byte of 表 is
  // 0x5C, the backslash, which must not be taken for a path separator. In the umlaut row 0x81 and
  // the following "l" would also form a Shift-JIS pair, yet CP437 is expected.
  const std::vector<TCase> Cases = {
      {"Shift-JIS kanji, MS-DOS", TNamed{1, 'M', std::string("\x93\xFA\x96\x7B\x8C\xEA.txt"), 0}, "日本語.txt", "M"},
      {"Shift-JIS katakana, MS-DOS", TNamed{1, 'M', std::string("\x83\x65\x83\x58\x83\x67.txt"), 0}, "テスト.txt", "M"},
      {"CP437 u umlaut, MS-DOS", TNamed{1, 'M', std::string("M\x81ller.txt"), 0}, "Müller.txt", "M"},
      {"CP437 E acute, level 0 without an OS id", TNamed{0, 'M', std::string("CAF\x90.TXT"), 0}, "CAFÉ.TXT", "-"},
      {"Shift-JIS, Windows 95", TNamed{2, 'w', std::string("\x83\x74\x83\x40\x83\x43\x83\x8B.lzh"), 0}, "ファイル.lzh",
       "w"},
      {"MacRoman, Mac", TNamed{2, 'm', std::string("caf\x8E"), 0}, "café", "m"},
      {"Shift-JIS, Mac", TNamed{2, 'm', std::string("\x93\xFA\x96\x7B\x8C\xEA"), 0}, "日本語", "m"},
      {"ISO-8859-1, Amiga", TNamed{1, 'A', std::string("K\xF6ln.txt"), 0}, "Köln.txt", "A"},
      {"Shift-JIS with a 0x5C trail byte, Human68k", TNamed{2, 'H', std::string("\x95\x5C\x8E\xA6.DOC"), 0}, "表示.DOC",
       "H"},
      {"EUC-JP, Unix", TNamed{2, 'U', std::string("\xC6\xFC\xCB\xDC\xB8\xEC.txt"), 0}, "日本語.txt", "U"},
      {"ISO-8859-1, Unix", TNamed{1, 'U', std::string("caf\xE9.txt"), 0}, "café.txt", "U"},
      {"UTF-8 stays, MS-DOS", TNamed{1, 'M', std::string("日本語.txt"), 0}, "日本語.txt", "M"},
      {"no reading fits: U+FFFD", TNamed{1, 'M', std::string("caf\xE9.txt"), 0}, "caf" + Replacement + ".txt", "M"},
  };
  // One archive per case: the names of one OS id in one archive are read in
  // one character set (see OneReadingPerOsIdInAnArchive).
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TempDir Dir;
    const std::string Archive = WriteNamedArchive(Dir, {C.Entry});
    TRun Table = RunZarnel("l " + Q(Archive));
    ASSERT_EQ(Table.Status, 0) << Table.Err;
    // The heading is compared whole because TableRows finds its columns by it; a changed heading
    // fails here first, with a clear message.
    EXPECT_EQ(Table.Out.substr(0, Table.Out.find('\n')),
              " Method      Packed    Original  Ratio Date       Time     CRC  Attr Lv E OS Name");
    const std::vector<TRow> Rows = TableRows(Table.Out);
    const nlohmann::json Json = Entries(Q(Archive));
    ASSERT_EQ(Rows.size(), 1u) << Table.Out;
    ASSERT_EQ(Json.size(), 1u);
    EXPECT_EQ(Rows[0].Name, C.Shown);
    EXPECT_EQ(Rows[0].Os, C.Os);
    EXPECT_EQ(Json[0]["name"], C.Shown);
    std::string Hex;
    // unsigned char matters: a plain char may be signed, and a byte such as 0x93 would then print
    // as ffffff93 and be cut to fit Buf, which holds two digits and the NUL.
    for (unsigned char B : C.Entry.Stored) {
      char Buf[3];
      std::snprintf(Buf, sizeof Buf, "%02x", B);
      Hex += Buf;
    }
    EXPECT_EQ(Json[0]["name_hex"], Hex);
    if (C.Entry.Level == 0) {
      EXPECT_FALSE(Json[0].contains("os_id"));
    } else {
      EXPECT_EQ(Json[0]["os_id"], C.Os);
    }
  }
}

TEST(ZarnelExtendedListing, NamesTakesRawBytesOrACharacterSetBeforeOrAfterTheCommand) {
  TempDir Dir;
  // Shift-JIS under the Amiga's id, which the OS-id rule reads as ISO-8859-1.
  const std::string Archive = WriteNamedArchive(Dir, {{2, 'A', "\x93\xFA\x96\x7B.txt"}, {1, 'M', "CAF\x90.TXT"}});
  // --names applies to both entries, whatever their OS ids. The bytes 93 FA 96 7B are two kanji in
  // Shift-JIS and "ô·û{" in CP437. In the other name 0x90 begins a Shift-JIS pair, but the dot
  // cannot end one, so U+FFFD is shown and the dot is kept.
  struct {
    const char* Options;
    std::vector<std::string> Table;  // the Name column
    std::vector<std::string> Json;   // "name"
  } Cases[] = {
      // ISO-8859-1 gives two C1 controls, which the table shows escaped.
      {"", {"\\xC2\\x93\xC3\xBA\\xC2\\x96{.txt", "CAFÉ.TXT"}, {"\xC2\x93\xC3\xBA\xC2\x96{.txt", "CAFÉ.TXT"}},
      {"--names SHIFT_JIS", {"日本.txt", "CAF\xEF\xBF\xBD.TXT"}, {"日本.txt", "CAF" + Replacement + ".TXT"}},
      {"--names raw",
       {"\\x93\\xFA\\x96{.txt", "CAF\\x90.TXT"},
       {Replacement + Replacement + Replacement + "{.txt", "CAF" + Replacement + ".TXT"}},
      {"--names CP437", {"ô·û{.txt", "CAFÉ.TXT"}, {"ô·û{.txt", "CAFÉ.TXT"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Options);
    // The option is tried in front of the command and behind the archive; both places must give
    // the same table.
    for (const std::string& Args : {std::string(C.Options) + " l " + Q(Archive), "l " + Q(Archive) + " " + C.Options}) {
      TRun R = RunZarnel(Args);
      ASSERT_EQ(R.Status, 0) << R.Err;
      std::vector<std::string> Names;
      for (const TRow& Row : TableRows(R.Out)) Names.push_back(Row.Name);
      EXPECT_EQ(Names, C.Table) << Args;
    }
    // JSON has no raw form for a byte that is not UTF-8, so under "raw" each of them becomes
    // U+FFFD here, while the table shows \x93 and the like.
    const nlohmann::json Json = Entries(Q(Archive) + " " + C.Options);
    // Stops the test when the counts differ, since the loop below indexes both lists with the same
    // I.
    ASSERT_EQ(Json.size(), C.Json.size());
    for (size_t I = 0; I < Json.size(); ++I) EXPECT_EQ(Json[I]["name"], C.Json[I]);
  }
}

// Controls that a terminal obeys (C1) or that show a name in another order
// (the bidirectional ones) never reach the reader as they are: the table
// escapes them as it does C0 controls, JSON writes them as \\uXXXX.
TEST(ZarnelExtendedListing, ControlsAndBidirectionalMarksAreEscapedInTheTableAndInJson) {
  TempDir Dir;
  // The literal with "2J" is split because a hex escape takes in each hex digit that follows, so
  // \x9B2 would be read as one value. The last row holds an accented letter and a dash, which must
  // come through unescaped.
  struct {
    std::string Stored;  // UTF-8 under OS id 'U'
    std::string Table;
    std::string JsonText;  // the "name" member as written
  } Cases[] = {
      {"bidi\xE2\x80\xAEtxt.exe", "bidi\\xE2\\x80\\xAEtxt.exe", "bidi\\u202Etxt.exe"},
      {"c1\xC2\x9B"
       "2J",
       "c1\\xC2\\x9B2J", "c1\\u009B2J"},
      {"c0\x1B[31m", "c0\\x1B[31m", "c0\\u001b[31m"},
      {"m\xE2\x80\x8E\xE2\x80\x8F\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\xAA",
       "m\\xE2\\x80\\x8E\\xE2\\x80\\x8F\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x80\\xAA",
       "m\\u200E\\u200F\\u2066\\u2069\\u202A"},
      {"caf\xC3\xA9\xE2\x80\x94ok", "caf\xC3\xA9\xE2\x80\x94ok", "caf\xC3\xA9\xE2\x80\x94ok"},
  };
  std::vector<TNamed> Entries;
  for (const auto& C : Cases) Entries.push_back({1, 'U', C.Stored});
  const std::string Archive = WriteNamedArchive(Dir, Entries);
  const TRun Table = RunZarnel("l " + Q(Archive));
  ASSERT_EQ(Table.Status, 0) << Table.Err;
  const std::vector<TRow> Rows = TableRows(Table.Out);
  ASSERT_EQ(Rows.size(), std::size(Cases));
  const TRun Json = RunZarnel("l --json " + Q(Archive));
  ASSERT_EQ(Json.Status, 0) << Json.Err;
  for (size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(Cases[I].Table);
    EXPECT_EQ(Rows[I].Name, Cases[I].Table);
    EXPECT_NE(Json.Out.find("\"name\": \"" + Cases[I].JsonText + "\""), std::string::npos) << Json.Out;
    // The document still reads back to the name itself.
    EXPECT_EQ(nlohmann::json::parse(Json.Out)["entries"][I]["name"], Cases[I].Stored);
  }
  // Searches the whole document, so the raw bytes may not appear in another member either.
  for (const char* Raw : {"\xE2\x80\xAE", "\xC2\x9B", "\xE2\x80\x8E"}) EXPECT_EQ(Json.Out.find(Raw), std::string::npos);
}

TEST(ZarnelExtendedListing, AnUnknownCharacterSetIsAUsageError) {
  const std::string Archive = Q(FixturePath("lha213/lh0.lzh"));
  // The set is refused wherever the option stands, and by x as well as by l.
  for (const std::string& Args : {"--names NO-SUCH-CHARSET l " + Archive, "l " + Archive + " --names NO-SUCH-CHARSET",
                                  "x --names NO-SUCH-CHARSET " + Archive}) {
    TRun R = RunZarnel(Args);
    EXPECT_EQ(R.Status, 2) << Args;
    // The part in brackets is the system's own text for the error of iconv_open, so this check
    // depends on its wording.
    EXPECT_NE(R.Err.find("--names: unknown character set \"NO-SUCH-CHARSET\" (iconv_open: Invalid argument)"),
              std::string::npos)
        << R.Err;
    // The option is checked before the listing begins, so not even the heading is printed.
    EXPECT_EQ(R.Out, "");
  }
}

TEST(ZarnelExtendedListing, FoldersEndInASlashAndLinksShowTheirTargets) {
  struct {
    const char* Fixture;
    std::vector<std::string> Names;  // the Name column
    // The same for each row of the fixture. "-" is expected where the entries carry no OS id.
    const char* Os;
  } Cases[] = {
      {"lha_unix114i/h1_subdir.lzh", {"subdir/", "subdir/subdir2/", "subdir/subdir2/hello.txt"}, "U"},
      {"lha_unix114i/h2_subdir.lzh", {"subdir/", "subdir/subdir2/", "subdir/subdir2/hello.txt"}, "U"},
      {"lha_unix114i/h0_symlink.lzh", {"symlink -> target"}, "U"},
      {"lha_unix114i/h1_symlink2.lzh", {"symlink -> path/to/target"}, "U"},
      {"lha_unix114i/h2_symlink3.lzh", {"subdir/symlink -> /absolute/path"}, "U"},
      {"lha_x68k_213/h2_subdir.lzh", {"subdir/", "subdir/subdir2/", "subdir/subdir2/HELLO.TXT"}, "H"},
      {"lha_x68k_213/h1_lh5.lzh", {"GPL-2"}, "H"},
      {"explzh_723/h1_subdir.lzh", {"subdir/", "subdir/subdir2/", "subdir/subdir2/hello.txt"}, "M"},
      {"explzh_723/h0_subdir.lzh", {"subdir/", "subdir/subdir2/", "subdir/subdir2/hello.txt"}, "-"},
      {"maclha_224/l2_nm_lh5.lzh", {"gpl-2"}, "m"},
      {"maclha_224/l1_nm_lh5.lzh", {"gpl-2"}, "m"},
      {"maclha_224/l0_nm_lh5.lzh", {"gpl-2"}, "-"},
      {"lha_amiga_212/level2.lzh", {"subdir/subdir2/hello.txt"}, "A"},
      {"lha_amiga_212/level0.lzh", {"subdir/subdir2/hello.txt"}, "-"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Fixture);
    TRun R = RunZarnel("l " + Q(FixturePath(C.Fixture)));
    ASSERT_EQ(R.Status, 0) << R.Err;
    std::vector<std::string> Names;
    for (const TRow& Row : TableRows(R.Out)) {
      Names.push_back(Row.Name);
      EXPECT_EQ(Row.Os, C.Os) << Row.Name;
    }
    // Compares the whole column, so the order and the number of entries count as well as the
    // names.
    EXPECT_EQ(Names, C.Names);
  }
}

TEST(ZarnelExtendedListing, JsonCarriesTheUnixFieldsLinkTargetsFolderMarksAndComments) {
  // Members that the header does not carry are left out.
  struct {
    const char* Fixture;
    size_t Entry;
    // Only the members given here are compared; others in the entry do not matter unless Absent
    // names them. The modes are octal literals, while the JSON holds plain numbers: 0120777, a
    // link open to all, is 41471, and 040700, a folder, is 16832.
    nlohmann::json Expected;  // these members with these values
    std::vector<const char*> Absent;
  } Cases[] = {
      {"lha_unix114i/h1_symlink3.lzh",
       0,
       {{"name", "subdir/symlink"},
        {"link_target", "/absolute/path"},
        {"os_id", "U"},
        {"unix_mode", 0120777},
        {"uid", 1000},
        {"gid", 1000}},
       {"is_folder", "comment"}},
      {"lha_unix114i/h2_symlink.lzh", 0, {{"name", "symlink"}, {"link_target", "target"}}, {"is_folder"}},
      {"lha_unix114i/h1_subdir.lzh",
       0,
       {{"name", "subdir/"}, {"is_folder", true}, {"unix_mode", 040700}, {"uid", 1000}},
       {"link_target"}},
      {"lha_unix114i/h1_subdir.lzh", 2, {{"unix_mode", 0100644}, {"os_id", "U"}}, {"is_folder", "link_target"}},
      {"lha_x68k_213/h1_subdir.lzh", 0, {{"is_folder", true}, {"os_id", "H"}}, {"unix_mode", "uid", "gid"}},
      {"lha_amiga_212/level0.lzh",
       0,
       {{"name", "subdir/subdir2/hello.txt"}},
       {"os_id", "comment", "unix_mode", "is_folder", "link_target"}},
      {"maclha_224/l2_nm_lh5.lzh", 0, {{"name", "gpl-2"}, {"os_id", "m"}}, {"unix_mode", "comment"}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Fixture) + " entry " + std::to_string(C.Entry));
    const nlohmann::json Json = Entries(Q(FixturePath(C.Fixture)));
    ASSERT_GT(Json.size(), C.Entry);
    const nlohmann::json& E = Json[C.Entry];
    // value() gives null for a missing key, so an absent member fails as a mismatch; operator[] on
    // a const object requires the key to exist.
    for (const auto& [Key, Value] : C.Expected.items()) EXPECT_EQ(E.value(Key, nlohmann::json()), Value) << Key;
    for (const char* Key : C.Absent) EXPECT_FALSE(E.contains(Key)) << Key;
  }

  // A level-0 name with a comment after a NUL byte: the name is cut there, the
  // comment listed, both read in CP437.
  TempDir Dir;
  // The NUL is added as a char because a string built from a literal ends at the first NUL. Both
  // literals are split after a hex escape, since the "e" and the "b" that follow are hex digits
  // too. In CP437, 94 is ö, E1 ß and 81 ü.
  const std::string Stored = std::string(
                                 "Gr\x94\xE1"
                                 "e.TXT") +
                             '\0' +
                             "Kommentar \x81"
                             "ber";
  const std::string Archive = WriteNamedArchive(Dir, {{0, 'M', Stored}});
  const nlohmann::json Json = Entries(Q(Archive));
  ASSERT_EQ(Json.size(), 1u);
  EXPECT_EQ(Json[0]["name"], "Größe.TXT");
  EXPECT_EQ(Json[0]["comment"], "Kommentar über");
  const std::vector<TRow> Rows = TableRows(RunZarnel("l " + Q(Archive)).Out);
  ASSERT_EQ(Rows.size(), 1u);
  // The table shows the name alone; the comment appears in the JSON only.
  EXPECT_EQ(Rows[0].Name, "Größe.TXT");
}

TEST(ZarnelExtendedListing, StrictListsAsItAlwaysDid) {
  TempDir Dir;
  const std::string Archive = WriteNamedArchive(Dir, {{1, 'M', "\x93\xFA\x96\x7B.txt"}, {0, 'M', "CAF\x90.TXT"}});
  // --strict is tried before and after the command. In the second form --names CP437 is accepted
  // for listing but changes nothing, so both runs must print the same text.
  for (const std::string& Args : {"--strict l " + Q(Archive), "--names CP437 l --strict " + Q(Archive)}) {
    SCOPED_TRACE(Args);
    TRun R = RunZarnel(Args);
    ASSERT_EQ(R.Status, 0) << R.Err;
    // The whole output is fixed: no OS column, and each byte above ASCII shown as an escape, so 93
    // FA 96 7B becomes \x93\xFA\x96{. Each entry stores the 2 bytes "hi", which makes 4 in the
    // totals.
    EXPECT_EQ(R.Out,
              " Method      Packed    Original  Ratio Date       Time     CRC  Attr Lv E Name\n"
              "------- ----------- ----------- ------ ---------- -------- ---- ---- -- - ----\n"
              "-lh0-             2           2 100.0% 2025-01-01 12:00:00 EEEF a---  1   \\x93\\xFA\\x96{.txt\n"
              "-lh0-             2           2 100.0% 2025-01-01 12:00:00 EEEF a---  0   CAF\\x90.TXT\n"
              "------- ----------- ----------- ------\n"
              "Total             4           4 100.0% 2 files\n");
  }
  const nlohmann::json Json = Entries("--strict " + Q(Archive));
  ASSERT_EQ(Json.size(), 2u);
  // Three bytes that are not UTF-8 give three replacement characters, and 7B stays "{". The true
  // bytes can still be had from name_hex.
  EXPECT_EQ(Json[0]["name"], Replacement + Replacement + Replacement + "{.txt");
  EXPECT_EQ(Json[0]["name_hex"], "93fa967b2e747874");
  for (const char* Key : {"os_id", "unix_mode", "uid", "gid", "link_target", "comment", "is_folder"}) {
    EXPECT_FALSE(Json[0].contains(Key)) << Key;
  }
}

TEST(ZarnelExtendedListing, DeleteAndPrintNameEntriesInUtf8) {
  TempDir Dir;
  // The three names are Shift-JIS, EUC-JP and CP437, each under an OS id of its own. The second
  // entry's CRC is off by one, so that printing it fails and the message has to show its name.
  const std::string Archive = WriteNamedArchive(
      Dir, {{1, 'M', "\x93\xFA\x96\x7B\x8C\xEA.txt"}, {2, 'U', "\xC6\xFC\xCB\xDC.bad", 1}, {1, 'W', "M\x81ller.txt"}});
  // The pattern is in single quotes so that the shell passes it on and zarnel matches it against
  // the entry names.
  TRun Print = RunZarnel("p " + Q(Archive) + " '*.bad'");
  EXPECT_EQ(Print.Status, 1);
  EXPECT_EQ(Print.Err, "zarnel: 日本.bad: Bad CRC during expansion -- data may be invalid\n");
  TRun Delete = RunZarnel("d -v " + Q(Archive) + " 'M*'");
  ASSERT_EQ(Delete.Status, 0) << Delete.Err;
  // The progress line shows the name in UTF-8, although the archive holds the byte 0x81 for ü.
  EXPECT_EQ(Delete.Out, "d Müller.txt\n");
  std::vector<std::string> Left;
  for (const TRow& Row : TableRows(RunZarnel("l " + Q(Archive)).Out)) Left.push_back(Row.Name);
  // The entry with the wrong CRC survives the deletion of another one, in its old place and under
  // its old name.
  EXPECT_EQ(Left, (std::vector<std::string>{"日本語.txt", "日本.bad"}));
}

TEST(ZarnelExtendedListing, EntriesAreChosenByTheNamesTheyListUnder) {
  // x, t, p and d take the UTF-8 name the listing shows as well as the stored bytes.
  TempDir Dir;
  const std::vector<TNamed> Entries = {TNamed{1, 'M', std::string("\x93\xFA\x96\x7B.txt"), 0},
                                       TNamed{1, 'M', std::string("other.txt"), 0}};
  const std::string Archive = WriteNamedArchive(Dir, Entries);
  // 日本.txt is given in UTF-8 while the archive holds it in Shift-JIS, so the argument matches the
  // listed name and not the stored bytes.
  for (const char* Command : {"t -q", "p"}) {
    TRun R = RunZarnel(std::string(Command) + " " + Q(Archive) + " 日本.txt");
    EXPECT_EQ(R.Status, 0) << Command << ": " << R.Err;
    if (std::string(Command) == "p") {
      // Both entries hold "hi", so a single "hi" shows that just one of them was chosen.
      EXPECT_EQ(R.Out, "hi");
    }
  }
  // The pattern is not quoted: the shell leaves it as it is as long as no file in the working
  // folder matches it.
  TRun X = RunZarnel("x -q -C " + Q(Dir / "out") + " " + Q(Archive) + " 日*");
  ASSERT_EQ(X.Status, 0) << X.Err;
  EXPECT_TRUE(std::filesystem::exists(Dir / "out/日本.txt"));
  EXPECT_FALSE(std::filesystem::exists(Dir / "out/other.txt"));
  TRun D = RunZarnel("d -q " + Q(Archive) + " 日本.txt");
  ASSERT_EQ(D.Status, 0) << D.Err;
  TRun L = RunZarnel("l " + Q(Archive));
  EXPECT_EQ(L.Out.find("日本.txt"), std::string::npos) << L.Out;
  EXPECT_NE(L.Out.find("other.txt"), std::string::npos) << L.Out;
  // With --strict names are the stored bytes only.
  EXPECT_EQ(RunZarnel("--strict t " + Q(Archive) + " other.txt").Status, 0);
  // A name that matches no entry ends with status 1. other.txt is found above because its bytes
  // are the same in either reading.
  EXPECT_EQ(RunZarnel("--strict t " + Q(Archive) + " 日本.txt").Status, 1);
}

TEST(ZarnelExtendedListing, StrictRefusesToWriteNamesInAnotherCharacterSet) {
  // The strict forms store names as given: --names CHARSET is a usage error
  // there, before anything is written; raw (the names as given) is not.
  TempDir Dir;
  WriteFileText(Dir / "表.txt", "x");
  // The clash is between the two options and not their places, so --strict and --names are tried
  // before and after the command.
  for (const char* Args : {"--strict a --names SHIFT_JIS t.lzh 表.txt", "a --strict --names CP437 t.lzh 表.txt",
                           "--names SHIFT_JIS a --strict t.lzh 表.txt"}) {
    SCOPED_TRACE(Args);
    const TRun R = RunZarnel(Args, Dir.Path());
    EXPECT_EQ(R.Status, 2);
    EXPECT_NE(R.Err.find("writes names in another character set, not one of the strict forms"), std::string::npos)
        << R.Err;
    // Also keeps the passes apart: a t.lzh left by one of them would fail this check in the next.
    EXPECT_FALSE(std::filesystem::exists(Dir / "t.lzh"));
  }
  const TRun Raw = RunZarnel("--strict a -q --names raw t.lzh 表.txt", Dir.Path());
  EXPECT_EQ(Raw.Status, 0) << Raw.Err;
  // Without --strict the name is written in Shift-JIS and read back.
  const TRun Sjis = RunZarnel("a -q --names SHIFT_JIS s.lzh 表.txt", Dir.Path());
  ASSERT_EQ(Sjis.Status, 0) << Sjis.Err;
  const nlohmann::json Json = Entries(Q(Dir / "s.lzh"));
  ASSERT_EQ(Json.size(), 1u);
  // 表 is 95 5c in Shift-JIS. The second byte equals a backslash and must be stored as it is,
  // neither dropped nor turned into a separator.
  EXPECT_EQ(Json[0]["name_hex"], "955c2e747874");
  // The listing gets no --names here, so the reading by OS id must recognize Shift-JIS by itself.
  EXPECT_EQ(Json[0]["name"], "表.txt");
}

// The older methods' archives list their method in the table and in --json
// (with its index), test clean with t, and are refused by --strict.
TEST(ZarnelExtendedListing, TheOlderMethodsAreListedTestedAndRefusedByStrict) {
  struct {
    const char* Fixture;
    const char* Method;
    // The number reported as method_index, a fixed value for each method that readers of the JSON
    // may rely on.
    int Index;
    const char* Strict;  // what --strict says
  } Cases[] = {
      {"unlha32/lh2.lzh", "-lh2-", 11, "Unsupported header level in archive: 2"},
      {"unlha32/lh3.lzh", "-lh3-", 12, "Unsupported header level in archive: 2"},
      {"unlha32/h2_lhx.lzh", "-lhx-", 13, "Unsupported header level in archive: 2"},
      {"pmarc124/pm0.pma", "-pm0-", 14, "Unrecognized compression method: \"-pm0-\" in header"},
      {"pmarc124/pm1.pma", "-pm1-", 15, "Unrecognized compression method: \"-pm1-\" in header"},
      {"pmarc2/pm2.pma", "-pm2-", 16, "Unrecognized compression method: \"-pm2-\" in header"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Fixture);
    const std::string Archive = Q(FixturePath(C.Fixture));
    TRun Table = RunZarnel("l " + Archive);
    ASSERT_EQ(Table.Status, 0) << Table.Err;
    std::istringstream Lines(Table.Out);
    std::string Heading, Rule, Row;
    std::getline(Lines, Heading);
    // The rule under the heading is read only to step over it; the next line is the first entry.
    std::getline(Lines, Rule);
    std::getline(Lines, Row);
    // The method fills the first five characters of the row, although the heading begins with a
    // space.
    EXPECT_EQ(Row.substr(0, 5), C.Method) << Row;
    const nlohmann::json E = Entries(Archive);
    ASSERT_EQ(E.size(), 1u);
    EXPECT_EQ(E[0]["method"], C.Method);
    EXPECT_EQ(E[0]["method_index"], C.Index);
    TRun Tested = RunZarnel("t -q " + Archive);
    EXPECT_EQ(Tested.Status, 0) << Tested.Err;
    TRun Strict = RunZarnel("--strict l " + Archive);
    EXPECT_EQ(Strict.Status, 1);
    // The reason differs: the first three archives are refused for their header level, so --strict
    // does not get as far as naming their method; the others are refused for the method itself.
    EXPECT_NE(Strict.Err.find(C.Strict), std::string::npos) << Strict.Err;
  }
}
