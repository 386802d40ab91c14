// Brellin's start: the archive named on its command line (a file name or a
// file:// URL) is listed in the window, which shows its folder; without one the
// window starts in the current folder, or at home when that is the root; the
// program answers --help and --version without a display.
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <stdexcept>

#include "GuiSupport.h"
#include "demo/BrellinStart.h"

namespace zarnel::test {
namespace {

QString Q(const std::string& Text) {
  return QString::fromStdString(Text);
}

TEST(BrellinStart, WindowStartedWithAFixtureArchiveListsItsEntries) {
  TempDir Dir;
  std::filesystem::create_directory(Dir / "archives");
  std::filesystem::copy_file(FixturePath("regression/multiple.lzh"), Dir / "archives/multiple.lzh");
  const TBrellinStart Start =
      BrellinStartOf({QStringLiteral("archives/multiple.lzh")}, Q(Dir.Path()), QDir::homePath());
  EXPECT_EQ(Start.Archive, Q(Dir / "archives/multiple.lzh"));
  EXPECT_EQ(Start.Folder, Q(Dir / "archives"));

  TTestForm Form;
  StartWindow(Form, Start);
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  EXPECT_EQ(Form.archivefile->text(), Start.Archive);
  EXPECT_EQ(Form.Zarnel1->ArchiveName(), Dir / "archives/multiple.lzh");
  EXPECT_EQ(Form.DL->Directory(), Start.Folder);
  EXPECT_EQ(QDir::currentPath(), Start.Folder);
  EXPECT_EQ(Lines(Form.ListBox1), QStringList({"file1.txt", "file2-1.txt", "file2-2.txt", "file3.txt", "file4.txt"}));
  EXPECT_EQ(Lines(Form.FL), QStringList({"multiple.lzh"}));
  EXPECT_TRUE(Form.Errors().empty());
  QDir::setCurrent(QDir::rootPath());
}

TEST(BrellinStart, FileUrlsOfFileManagersNameLocalArchives) {
  TempDir Dir;
  const std::string Name = Dir / "with space and ü.lzh";
  std::filesystem::copy_file(FixturePath("regression/multiple.lzh"), Name);
  const QString Url = QUrl::fromLocalFile(Q(Name)).toString(QUrl::FullyEncoded);
  ASSERT_TRUE(Url.startsWith("file:///"));
  ASSERT_TRUE(Url.contains("%20"));
  const TBrellinStart Start = BrellinStartOf({Url}, QStringLiteral("/"), QDir::homePath());
  EXPECT_EQ(Start.Archive, Q(Name));
  EXPECT_EQ(Start.Folder, Q(Dir.Path()));

  EXPECT_THROW(BrellinStartOf({QStringLiteral("https://example.org/a.lzh")}, Q(Dir.Path()), QDir::homePath()),
               std::invalid_argument);
  EXPECT_THROW(BrellinStartOf({QStringLiteral("file://otherhost/a.lzh")}, Q(Dir.Path()), QDir::homePath()),
               std::invalid_argument);
  EXPECT_THROW(BrellinStartOf({QStringLiteral("a.lzh"), QStringLiteral("b.lzh")}, Q(Dir.Path()), QDir::homePath()),
               std::invalid_argument);
  EXPECT_THROW(BrellinStartOf({Q(Dir.Path())}, Q(Dir.Path()), QDir::homePath()), std::invalid_argument);
  EXPECT_THROW(BrellinStartOf({Q(Dir / "missing/a.lzh")}, Q(Dir.Path()), QDir::homePath()), std::invalid_argument);
  // An archive that does not exist yet is a new one in an existing folder.
  EXPECT_EQ(BrellinStartOf({QStringLiteral("new.lzh")}, Q(Dir.Path()), QDir::homePath()).Archive, Q(Dir / "new.lzh"));
}

TEST(BrellinStart, WithoutAnArchiveTheWindowStartsInTheCurrentFolderOrAtHome) {
  TempDir Current;
  TempDir Home;
  TBrellinStart Start = BrellinStartOf({}, Q(Current.Path()), Q(Home.Path()));
  EXPECT_TRUE(Start.Archive.isEmpty());
  EXPECT_EQ(Start.Folder, Q(Current.Path()));
  // A desktop launcher's root folder, and a folder that is gone, mean home.
  EXPECT_EQ(BrellinStartOf({}, QStringLiteral("/"), Q(Home.Path())).Folder, Q(Home.Path()));
  EXPECT_EQ(BrellinStartOf({}, Q(Current / "gone"), Q(Home.Path())).Folder, Q(Home.Path()));

  TTestForm Form;
  StartWindow(Form, Start);
  EXPECT_EQ(Form.DL->Directory(), Q(Current.Path()));
  EXPECT_EQ(QDir::currentPath(), Q(Current.Path()));
  EXPECT_EQ(Form.archivefile->text(), QDir::homePath() + "/Brellin.LZH");
  QDir::setCurrent(QDir::rootPath());
}

TEST(BrellinProgram, AnswersHelpVersionAndMistakesWithoutADisplay) {
  const std::string Brellin =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + ShellQuote(BinDir() + "/Brellin");
  const auto Run = [&](const std::string& Arguments, int& Status) {
    std::string Out;
    Status = RunCommand(Brellin + " " + Arguments, &Out, true);
    return Out;
  };
  int Status = -1;
  EXPECT_EQ(Run("--version", Status), "Brellin " + TZarnel().Version() + "\n");
  EXPECT_EQ(Status, 0);
  const std::string Help = Run("--help", Status);
  EXPECT_EQ(Status, 0);
  EXPECT_NE(Help.find("Brellin [options] [ARCHIVE]"), std::string::npos) << Help;
  EXPECT_NE(Help.find("file:// URL"), std::string::npos) << Help;
  const std::string Unknown = Run("--no-such-option", Status);
  EXPECT_EQ(Status, 1);
  EXPECT_NE(Unknown.find("no-such-option"), std::string::npos) << Unknown;
  EXPECT_EQ(Run("a.lzh b.lzh", Status), "Brellin: only one archive can be opened\n");
  EXPECT_EQ(Status, 2);
  // Qt's own options go to the window's application; the rest is checked after it.
  const std::string WithQtOptions = Run("-platform offscreen a.lzh b.lzh", Status);
  EXPECT_NE(WithQtOptions.find("Brellin: only one archive can be opened\n"), std::string::npos) << WithQtOptions;
  EXPECT_EQ(Status, 2);
}

}  // namespace
}  // namespace zarnel::test
