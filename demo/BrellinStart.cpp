// The program's start: the archive its command line names and the folder the
// window shows first.
#include "demo/BrellinStart.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QUrl>
#include <stdexcept>

#include "demo/LHAmain.h"

namespace {

bool UsableFolder(const QString& Folder) {
  const QFileInfo Info(Folder);
  return !Folder.isEmpty() && Info.isDir() && Info.isExecutable() && Info.isReadable();
}

}  // namespace

TBrellinStart BrellinStartOf(const QStringList& Arguments, const QString& Current, const QString& Home) {
  if (Arguments.size() > 1) throw std::invalid_argument("only one archive can be opened");
  TBrellinStart Start;
  if (Arguments.isEmpty()) {
    const QString Here = QDir::cleanPath(Current);
    Start.Folder = UsableFolder(Here) && Here != QDir::rootPath() ? Here : QDir::cleanPath(Home);
    return Start;
  }
  QString Name = Arguments.front();
  // A URL as file managers pass it; only local files can be opened.
  if (Name.startsWith(QLatin1String("file:"), Qt::CaseInsensitive) || Name.contains(QLatin1String("://"))) {
    const QUrl Url(Name);
    if (!Url.isValid() || !Url.isLocalFile()) {
      throw std::invalid_argument("not a local file: " + Name.toStdString());
    }
    Name = Url.toLocalFile();
  } else if (Name.isEmpty()) {
    throw std::invalid_argument("the archive name is empty");
  }
  const QFileInfo Archive(QDir(Current), Name);
  if (Archive.isDir()) throw std::invalid_argument("a folder, not an archive: " + Name.toStdString());
  // A missing archive is a new one, made by the first compression into it.
  Start.Archive = QDir::cleanPath(Archive.absoluteFilePath());
  Start.Folder = QFileInfo(Start.Archive).absolutePath();
  if (!UsableFolder(Start.Folder)) {
    throw std::invalid_argument("cannot open the folder " + Start.Folder.toStdString());
  }
  return Start;
}

void StartWindow(TForm1& Form, const TBrellinStart& Start) {
  Form.SetDir(Start.Folder);
  if (!Start.Archive.isEmpty()) Form.archivefile->setText(Start.Archive);
}
