// Clicking an archive entry shows its saving, size, method, header style,
// keyword mark, date stamp and attributes, until the next reset.
#include <sys/stat.h>
#include <utime.h>

#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <ctime>
#include <filesystem>

#include "GuiSupport.h"

namespace zarnel::test {
namespace {

// The tests list an archive, click its rows and read back what the window's controls show. The
// window displays an entry in the same controls that hold the user's own settings, and this gray
// background marks them while they do so. SavedMethod and SavedHeader keep the user's choices
// meanwhile and are -1 when nothing is displayed. Several tests change the component's records in
// place after showfiles(), which brings up rare sizes, stamps and methods without an archive that
// contains them; the next click shows the change.
const QColor Gray(0x80, 0x80, 0x80);

QColor Background(QWidget* W) {
  return W->palette().color(QPalette::Window);
}

// Sets a file's last-write time to a local date and time.
void SetLocalTime(const std::string& Path, int Year, int Month, int Day, int Hour, int Minute, int Second) {
  // std::tm counts years from 1900 and months from 0, so March 2021 becomes 121 and 2.
  std::tm Local{};
  Local.tm_year = Year - 1900;
  Local.tm_mon = Month - 1;
  Local.tm_mday = Day;
  Local.tm_hour = Hour;
  Local.tm_min = Minute;
  Local.tm_sec = Second;
  // A negative value makes mktime find out itself whether daylight saving time applies, so the
  // hour given is the hour on the local clock.
  Local.tm_isdst = -1;
  const std::time_t When = std::mktime(&Local);
  utimbuf Times{When, When};
  // A failing ASSERT leaves only this helper, not the test that called it.
  ASSERT_EQ(utime(Path.c_str(), &Times), 0);
}

// Names and records are parallel lists, so the position of the name is also that of its record. Of
// several entries with one name the first is returned. The reference leads into the component, so
// writing to it changes what the next click shows.
TZarnelFileInfo& Record(TForm1& Form, const std::string& Name) {
  const auto& Names = Form.Zarnel1->FileNames();
  const auto It = std::find(Names.begin(), Names.end(), Name);
  if (It == Names.end()) throw std::runtime_error("no entry " + Name);
  return *Form.Zarnel1->FileInformation()[static_cast<size_t>(It - Names.begin())];
}

TEST_F(WindowTest, EntryDisplayShowsSavingAndFullSize) {
  MakeFile("empty.txt", "");
  // The two sizes lie on either side of the limit at which the saving is calculated differently,
  // which avoids a large product. Up to 100000 it is 100 - packed * 100 / size; above that the
  // size is divided by 100 first, 100001 / 100 = 1000, and 100 - 50000 / 1000 gives 50%.
  MakeFile("e100000.bin", std::string(100000, 'x'));
  MakeFile("e100001.bin", std::string(100001, 'x'));
  MakeArchive(Path("test.lzh"), {Path("empty.txt"), Path("e100000.bin"), Path("e100001.bin")});
  Form->showfiles();
  ASSERT_EQ(Form->ListBox1->count(), 3);

  struct TCase {
    const char* Name;
    int64_t CompressedSize;  // -1: as stored in the archive
    const char* Percentage;
    const char* FullSize;
  };
  // Kilobytes are rounded to the nearest: 100000 / 1024 is about 97.7 and shows as 98. The empty
  // file has its own text because its size cannot be a divisor. A packed size of 150000 gives 100
  // - 150 = -50%.
  const TCase Cases[] = {
      {"empty.txt", -1, "(empty)", "0 Kb"},     {"e100000.bin", -1, "0%", "98 Kb"},  // stored: nothing saved
      {"e100000.bin", 50000, "50%", "98 Kb"},                                        // 50000 * 100 / 100000
      {"e100001.bin", 50000, "50%", "98 Kb"},  // 50000 / 1000; 50000 * 100 / 100001 would give 51%
      {"e100000.bin", 49999, "51%", "98 Kb"},   {"e100001.bin", 49999, "51%", "98 Kb"},
      {"e100000.bin", 150000, "-50%", "98 Kb"},  // an entry that grew
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(std::string(C.Name) + " " + std::to_string(C.CompressedSize));
    // The change stays in the record for the cases after it, so the row that uses the stored size
    // of e100000.bin has to come before those that replace it.
    if (C.CompressedSize >= 0) Record(*Form, C.Name).CompressedSize = C.CompressedSize;
    ClickRow(Form->ListBox1, RowOf(Form->ListBox1, C.Name));
    EXPECT_EQ(Form->Percentage->text(), C.Percentage);
    EXPECT_EQ(Form->Time->text(), C.FullSize);
    EXPECT_EQ(Form->TimeLabel->text(), "Full Size:");
    EXPECT_EQ(Background(Form->CMethod), Gray);
    EXPECT_EQ(Background(Form->ArchiveHeader), Gray);
    EXPECT_EQ(Background(Form->Percentage), Gray);
    EXPECT_EQ(Background(Form->Time), Gray);
    EXPECT_EQ(Form->CMethod->ItemIndex(), 0);
    EXPECT_EQ(Form->ArchiveHeader->ItemIndex(), 1);
  }
  EXPECT_TRUE(Form->Errors().empty());
}

TEST_F(WindowTest, EntryDisplayShowsDateStampAndAttributes) {
  MakeFile("plain.txt", "plain");
  MakeFile("locked.txt", "locked");
  // The hours 17 and 5 show as the same digits with PM and AM. The seconds are even because MS-DOS
  // stamps keep them in steps of two.
  SetLocalTime(Path("plain.txt"), 2021, 3, 4, 17, 6, 8);
  SetLocalTime(Path("locked.txt"), 2021, 3, 4, 5, 6, 8);
  // Without write permission the last letter of the attributes turns from w to o.
  ASSERT_EQ(chmod(Path("locked.txt").c_str(), 0444), 0);
  MakeArchive(Path("test.lzh"), {Path("plain.txt"), Path("locked.txt")});
  Form->showfiles();

  ClickRow(Form->ListBox1, RowOf(Form->ListBox1, "plain.txt"));
  EXPECT_EQ(Form->Status->text(), "Datestamp: 3/4/21 5:06:08 PM  a--w");
  ClickRow(Form->ListBox1, RowOf(Form->ListBox1, "locked.txt"));
  EXPECT_EQ(Form->Status->text(), "Datestamp: 3/4/21 5:06:08 AM  a--o");

  // All zero bits, and fields out of range, are no date.
  for (const int32_t Stamp : {0, static_cast<int32_t>(0x526D0000u | (24u << 11)), 0x52600000}) {
    Record(*Form, "plain.txt").DateTime = Stamp;
    ClickRow(Form->ListBox1, RowOf(Form->ListBox1, "plain.txt"));
    EXPECT_EQ(Form->Status->text(), "No Datestamp") << std::hex << Stamp;
  }
}

TEST_F(WindowTest, EntryDisplayMarksScrambledEntriesWithTheKey) {
  MakeFile("open.txt", "open text");
  MakeFile("hidden.txt", "hidden text");
  MakeArchive(Path("test.lzh"), {Path("hidden.txt")}, {colh0, caLHA, "keyword", false});
  MakeArchive(Path("test.lzh"), {Path("open.txt")});
  Form->showfiles();

  ClickRow(Form->ListBox1, RowOf(Form->ListBox1, "hidden.txt"));
  EXPECT_FALSE(Form->Key->isHidden());
  ClickRow(Form->ListBox1, RowOf(Form->ListBox1, "open.txt"));
  EXPECT_TRUE(Form->Key->isHidden());
  // Goes back to the scrambled entry so that the mark is visible just before the reset; otherwise
  // the last check would pass without the reset doing anything.
  ClickRow(Form->ListBox1, RowOf(Form->ListBox1, "hidden.txt"));
  EXPECT_FALSE(Form->Key->isHidden());
  // The reset shows the window's own keyword state again: none.
  Form->FLClick();
  EXPECT_TRUE(Form->Key->isHidden());
}

TEST_F(WindowTest, ResetRestoresTheSelectionsInForceBeforeTheFirstClick) {
  MakeFile("a.txt", "level zero");
  MakeFile("b.txt", "level one");
  MakeArchive(Path("test.lzh"), {Path("a.txt")}, {colh0, caLHARC, "", false});
  MakeArchive(Path("test.lzh"), {Path("b.txt")}, {colh0, caLHA, "", false});
  Form->showfiles();
  // With the last option false the second run puts its entry in front. The first entry has its
  // name in capitals because it was written in the caLHARC style.
  ASSERT_EQ(Lines(Form->ListBox1), QStringList({"b.txt", "A.TXT"}));
  Form->CMethod->Button(1)->click();
  Form->ArchiveHeader->Button(0)->click();

  ClickRow(Form->ListBox1, 1);  // A.TXT, level 0
  EXPECT_EQ(Form->CMethod->ItemIndex(), 0);
  EXPECT_EQ(Form->ArchiveHeader->ItemIndex(), 0);
  // Shown only: the next compression still uses the user's choice.
  EXPECT_EQ(Form->Zarnel1->CompressionMethod(), colh1);
  ClickRow(Form->ListBox1, 0);  // b.txt, level 1
  EXPECT_EQ(Form->ArchiveHeader->ItemIndex(), 1);
  EXPECT_EQ(Form->Zarnel1->ArchiveType(), caLHARC);
  // A method none of the buttons stands for selects none and is named.
  Record(*Form, "b.txt").Method = coRLE;
  ClickRow(Form->ListBox1, 0);
  EXPECT_EQ(Form->CMethod->ItemIndex(), -1);
  EXPECT_TRUE(Form->Status->text().endsWith("  -rle-")) << Form->Status->text().toStdString();
  // Three clicks have passed, yet the saved values are those from before the first. Saving at each
  // click would store the displayed selection instead, and the reset would lose the user's choice.
  EXPECT_EQ(Form->SavedMethod, 1);
  EXPECT_EQ(Form->SavedHeader, 0);

  // Clicking any setting ends the display of the entry, and the click still has its own effect, as
  // StorePath() shows at the end.
  Form->SaveFullPath->click();
  EXPECT_EQ(Form->CMethod->ItemIndex(), 1);
  EXPECT_EQ(Form->ArchiveHeader->ItemIndex(), 0);
  EXPECT_EQ(Form->Zarnel1->CompressionMethod(), colh1);
  EXPECT_EQ(Form->Zarnel1->ArchiveType(), caLHARC);
  EXPECT_EQ(Form->SavedMethod, -1);
  EXPECT_EQ(Form->SavedHeader, -1);
  EXPECT_NE(Background(Form->CMethod), Gray);
  EXPECT_NE(Background(Form->Percentage), Gray);
  EXPECT_EQ(Form->TimeLabel->text(), "Time:");
  EXPECT_EQ(Form->Time->text(), "");
  EXPECT_EQ(Form->Status->text(), "");
  EXPECT_TRUE(Form->Zarnel1->StorePath());
}

TEST_F(WindowTest, EntriesOfOneNameAreShownEachWithItsOwnRecord) {
  MakeFile("same.txt", "short");
  MakeArchive(Path("test.lzh"), {Path("same.txt")});
  MakeFile("same.txt", std::string(5000, 'y'));
  MakeArchive(Path("test.lzh"), {Path("same.txt")}, {colh0, caLHA, "", true});
  Form->showfiles();
  ASSERT_EQ(Lines(Form->ListBox1), QStringList({"same.txt", "same.txt"}));
  // The row decides which record is shown, since the names are equal: 5000 / 1024 is about 4.9 and
  // shows as 5 Kb, while the 5 bytes of the first entry round to 0 Kb.
  ClickRow(Form->ListBox1, 1);
  EXPECT_EQ(Form->Time->text(), "5 Kb");
  ClickRow(Form->ListBox1, 0);
  EXPECT_EQ(Form->Time->text(), "0 Kb");
}

TEST_F(WindowTest, ListThatNoLongerMatchesTheArchiveIsReported) {
  MakeFile("a.txt", "a");
  MakeArchive(Path("test.lzh"), {Path("a.txt")});
  Form->showfiles();
  // Changes the component's name behind the list's back, so row 0 no longer agrees with entry 0.
  Form->Zarnel1->FileNames()[0] = "other.txt";
  ClickRow(Form->ListBox1, 0);
  ASSERT_EQ(Form->Errors().size(), 1u);
  EXPECT_EQ(Form->Errors()[0], "No match between archive list and display!");
  // The controls have already been switched to the display of an entry when the mismatch is
  // reported.
  EXPECT_EQ(Background(Form->CMethod), Gray);
  EXPECT_EQ(Form->TimeLabel->text(), "Full Size:");
}

TEST_F(WindowTest, EntryNamesWithControlCharactersAreShownEscapedAndStillFound) {
  std::filesystem::copy_file(FixturePath("regression/badterm.lzh"), Path("test.lzh"));
  Form->showfiles();
  ASSERT_GT(Form->ListBox1->count(), 0);
  for (const QString& Line : Lines(Form->ListBox1)) {
    for (const QChar C : Line) EXPECT_GE(C.unicode(), 0x20u) << Line.toStdString();
  }
  // Makes sure that the stored names really contain control characters; without one the loop above
  // would prove nothing about escaping.
  bool AnyControl = false;
  for (const std::string& Name : Form->Zarnel1->FileNames()) {
    for (const char C : Name) AnyControl |= static_cast<unsigned char>(C) < 0x20;
  }
  EXPECT_TRUE(AnyControl);
  ClickRow(Form->ListBox1, 0);
  EXPECT_TRUE(Form->Errors().empty());
  EXPECT_TRUE(Form->Status->text().contains("Datestamp")) << Form->Status->text().toStdString();
}

TEST_F(WindowTest, EntriesShowTheirUtf8NamesAndStandForTheStoredOnes) {
  // A name stored in Shift-JIS (as an MS-DOS archiver writes it) lists in UTF-8.
  MakeFile("日本.txt", "nihon");
  // A component of its own writes the archive, so the window's settings do not take part in it.
  TZarnel Writer;
  Writer.SetArchiveName(Path("test.lzh"));
  Writer.SetExtendedFormats(true);
  Writer.SetArchiveType(caLHA);
  Writer.SetNameEncoding("SHIFT_JIS");
  Writer.SetExceptionOnFileError(true);
  Writer.SetFilesToProcess({Path("日本.txt")});
  Writer.Compress();
  Form->showfiles();
  ASSERT_EQ(Form->ListBox1->count(), 1);
  EXPECT_EQ(Form->ListBox1->item(0)->text().toStdString(), "日本.txt");
  // The list line keeps the stored bytes beside the text shown: 93 FA is 日 and 96 7B is 本 in
  // Shift-JIS. The click below finds the entry by these bytes.
  EXPECT_EQ(Form->ListBox1->Name(0), "\x93\xFA\x96\x7B.txt");
  ClickRow(Form->ListBox1, 0);
  EXPECT_EQ(Form->Time->text(), "0 Kb");
}

// Split into folders after it is read: the 0x5C trail bytes of 表 and 十 stay in
// their characters, and the folders show with '/' as on disk.
TEST_F(WindowTest, EntryNamesShowTheirFoldersWithSlashesAndShiftJisTrailBytesInTheirCharacters) {
  std::filesystem::create_directories(Path("表"));
  MakeFile("表/十.txt", "juu");
  TZarnel Writer;
  Writer.SetArchiveName(Path("test.lzh"));
  Writer.SetExtendedFormats(true);
  Writer.SetStorePath(true);
  // With the test folder as the base, only the part below it is stored with the name.
  Writer.SetTargetPath(Path(""));
  Writer.SetNameEncoding("SHIFT_JIS");
  Writer.SetExceptionOnFileError(true);
  Writer.SetFilesToProcess({Path("表/十.txt")});
  Writer.Compress();
  Form->showfiles();
  ASSERT_EQ(Form->ListBox1->count(), 1);
  EXPECT_EQ(Form->ListBox1->item(0)->text().toStdString(), "表/十.txt");
  // The byte 5C occurs three times, and only the middle one is a separator. The first belongs to 表
  // (95 5C) and the last to 十 (8F 5C), so splitting byte by byte would cut both characters apart.
  EXPECT_EQ(Form->ListBox1->Name(0), "\x95\x5C\\\x8F\x5C.txt");
}

}  // namespace
}  // namespace zarnel::test
