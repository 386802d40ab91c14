// Brellin, the demonstration program of the TZarnel archive component: one
// window, Form1, that compresses, expands, verifies and deletes by drag and drop.
#include <QApplication>
#include <QMessageBox>

#include <exception>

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

}  // namespace

int main(int argc, char** argv) {
  TBrellinApplication Application(argc, argv);
  Application.setApplicationName(QStringLiteral("Brellin"));
  Application.setApplicationDisplayName(QStringLiteral("TZarnel Demonstration"));
  TForm1 Form1;
  Form1.show();
  return Application.exec();
}
