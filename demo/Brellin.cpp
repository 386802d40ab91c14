// Brellin, the demonstration program of the TZarnel archive component: one
// window, Form1, that compresses, expands, verifies and deletes by drag and drop.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "archive/Zarnel.h"
#include "demo/BrellinStart.h"
#include "demo/LHAmain.h"

namespace {

// The application's default handler: an exception that escapes an event
// handler is shown with its message and the program goes on.
class TBrellinApplication : public QApplication {
public:
  using QApplication::QApplication;

  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (const std::exception& E) {
      QMessageBox::critical(activeWindow(), applicationDisplayName(), QString::fromStdString(E.what()));
    } catch (...) {
      QMessageBox::critical(activeWindow(), applicationDisplayName(), QStringLiteral("Unexpected error"));
    }
    return false;
  }
};

void Describe(QCoreApplication& Application) {
  Application.setApplicationName(QStringLiteral("Brellin"));
  Application.setApplicationVersion(QString::fromStdString(zarnel::TZarnel().Version()));
}

void DefineOptions(QCommandLineParser& Parser) {
  Parser.setApplicationDescription(
      QStringLiteral("Brellin, the window of the Zarnel LHA archiver: disk files on the left, the entries "
                     "of an archive (.lzh, .lha, .lzs, .pma) on the right, drag and drop between them."));
  // Qt's own options are single-dash words (-platform, -style).
  Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  Parser.addHelpOption();
  Parser.addVersionOption();
  Parser.addPositionalArgument(QStringLiteral("archive"),
                               QStringLiteral("The archive to open, a file name or a file:// URL."),
                               QStringLiteral("[ARCHIVE]"));
}

// Whether every option the parser did not know is one of those Qt's window
// application takes for itself (-platform, -style, ...).
bool OnlyQtOptionsUnknown(const QCommandLineParser& Parser) {
  static const QStringList QtOptions = {"platform",
                                        "platformpluginpath",
                                        "platformtheme",
                                        "plugin",
                                        "qwindowgeometry",
                                        "qwindowicon",
                                        "qwindowtitle",
                                        "reverse",
                                        "session",
                                        "display",
                                        "geometry",
                                        "style",
                                        "stylesheet",
                                        "widgetcount",
                                        "nograb",
                                        "dograb",
                                        "sync",
                                        "qmljsdebugger"};
  const QStringList Unknown = Parser.unknownOptionNames();
  return !Unknown.isEmpty() &&
         std::all_of(Unknown.begin(), Unknown.end(), [](const QString& Name) { return QtOptions.contains(Name); });
}

int StartError(const char* Message) {
  std::fprintf(stderr, "Brellin: %s\n", Message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before the window's application exists, so that
  // --help, --version and mistakes are answered without a display. Qt's own
  // options are left to the application, which takes them out of argv.
  QStringList Arguments;
  for (int I = 0; I < argc; ++I) Arguments << QString::fromLocal8Bit(argv[I]);
  QCommandLineParser Parser;
  DefineOptions(Parser);
  const bool Parsed = Parser.parse(Arguments);
  const bool QtOptions = !Parsed && OnlyQtOptionsUnknown(Parser);
  if ((!Parsed && !QtOptions) || Parser.isSet(QStringLiteral("help")) || Parser.isSet(QStringLiteral("version"))) {
    QCoreApplication Console(argc, argv);
    Describe(Console);
    Parser.process(Console);  // prints the help, the version or the mistake, and exits
    return 2;
  }
  TBrellinStart Start;
  try {
    if (Parsed) Start = BrellinStartOf(Parser.positionalArguments(), QDir::currentPath(), QDir::homePath());
  } catch (const std::invalid_argument& E) {
    return StartError(E.what());
  }

  TBrellinApplication Application(argc, argv);
  Describe(Application);
  Application.setApplicationDisplayName(QStringLiteral("TZarnel Demonstration"));
  Application.setDesktopFileName(QStringLiteral("Brellin"));
  if (QtOptions) {
    Parser.process(Application);  // without Qt's options now
    try {
      Start = BrellinStartOf(Parser.positionalArguments(), QDir::currentPath(), QDir::homePath());
    } catch (const std::invalid_argument& E) {
      return StartError(E.what());
    }
  }
  TForm1 Form1;
  StartWindow(Form1, Start);
  Form1.show();
  return Application.exec();
}
