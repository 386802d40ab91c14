// The confirmation-box service and its terminal form.
#include "platform/MessageBox.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>

#include "platform/Paths.h"

namespace zarnel {

namespace {

// Passes a question to the installed handler, or else to the terminal, or else answers Cancel. The
// handler is shared by the whole process, and this lock guards each exchange and copy of it.
std::mutex HandlerLock;
// Built on first use, so it is ready even for calls made while other static objects are being set
// up.
TMessageBoxHandler& Handler() {
  static TMessageBoxHandler Instance;
  return Instance;
}

}  // namespace

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler NewHandler) {
  std::lock_guard<std::mutex> Guard(HandlerLock);
  TMessageBoxHandler Old = std::move(Handler());
  Handler() = std::move(NewHandler);
  return Old;
}

TMessageAnswer TerminalMessageBox(const std::string& Text, const std::string& Caption) {
  std::cerr << EscapeControlCharacters(Caption) << ": " << EscapeControlCharacters(Text)
            << " [y]es, [n]o, [c]ancel: " << std::flush;
  std::string Line;
  while (std::getline(std::cin, Line)) {
    // Only the first letter counts, in either case; an empty line asks again.
    char C = Line.empty() ? '\0' : LowerAscii(Line[0]);
    if (C == 'y') return TMessageAnswer::mrYes;
    if (C == 'n') return TMessageAnswer::mrNo;
    if (C == 'c') return TMessageAnswer::mrCancel;
    std::cerr << "[y]es, [n]o, [c]ancel: " << std::flush;
  }
  return TMessageAnswer::mrCancel;
}

TMessageAnswer MessageBox(const std::string& Text, const std::string& Caption) {
  TMessageBoxHandler Current;
  {
    std::lock_guard<std::mutex> Guard(HandlerLock);
    // The copy is called after the lock is released, so a handler may open another box or replace
    // itself without deadlock.
    Current = Handler();
  }
  if (Current) return Current(Text, Caption);
  if (isatty(STDIN_FILENO) && isatty(STDERR_FILENO)) return TerminalMessageBox(Text, Caption);
  return TMessageAnswer::mrCancel;
}

}  // namespace zarnel
