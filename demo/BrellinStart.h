// The program's start: the archive its command line names and the folder the
// window shows first.
#pragma once

#include <QString>
#include <QStringList>

class TForm1;

struct TBrellinStart {
  QString Archive;  // absolute name of the archive to open; empty for none
  QString Folder;   // the folder shown first, also the current folder
};

// What Brellin starts with. Arguments are the command line's positional
// arguments: none, or one archive given as a file name (relative names resolve
// against Current) or as a file:// URL. Without an archive the window starts
// in Current, or in Home when Current is the root folder (where desktop
// launchers often start programs) or cannot be used. Throws
// std::invalid_argument with a message when the arguments cannot be used.
TBrellinStart BrellinStartOf(const QStringList& Arguments, const QString& Current, const QString& Home);

// Shows Start in the window: its folder in the disk column and as the current
// folder, and the archive (when there is one) in archivefile, which lists it.
void StartWindow(TForm1& Form, const TBrellinStart& Start);
