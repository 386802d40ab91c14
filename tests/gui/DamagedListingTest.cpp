// An archive whose third header cannot be read: the window lists the entries
// in front of it and its status line says what stopped the listing, and where.
#include <QLabel>

#include "GuiSupport.h"

namespace zarnel::test {
namespace {

TEST_F(WindowTest, ADamagedHeaderStopsTheListingBehindTheEntriesBeforeIt) {
  MakeFile("a.txt", "first");
  MakeFile("b.txt", "second");
  MakeFile("c.txt", "third");
  MakeArchive(Path("test.lzh"), {Path("a.txt"), Path("b.txt"), Path("c.txt")});
  Form->showfiles();
  ASSERT_EQ(Form->ListBox1->count(), 3);
  // The third entry's header starts behind the data of the second.
  const TZarnelFileInfo& Second = *Form->Zarnel1->FileInformation()[1];
  const int64_t Third = Second.DataPosition + Second.CompressedSize;
  std::vector<uint8_t> Bytes = ReadFileBytes(Path("test.lzh"));
  Bytes[static_cast<size_t>(Third) + 1] ^= 0x55;
  WriteFileBytes(Path("test.lzh"), Bytes);

  Form->showfiles();
  EXPECT_EQ(Form->ListBox1->count(), 2);
  EXPECT_TRUE(Form->Status->text().startsWith("Listing stopped: Bad checksum in LHA archive header: "))
      << Form->Status->text().toStdString();
  EXPECT_TRUE(Form->Status->text().endsWith(QString(" at offset %1").arg(Third))) << Form->Status->text().toStdString();
}

}  // namespace
}  // namespace zarnel::test
