// An embedder's subclass of TZarnel against the installed headers and the
// shared library: it overrides all five operations and answers the
// confirmation through OnConfirm. Usage: override NEW-ARCHIVE FILE. Prints
// the operations called and the questions asked, one a line.
#include <iostream>
#include <string>

#include "archive/Zarnel.h"

namespace {

class TLoggingZarnel : public zarnel::TZarnel {
public:
  bool Scan() override { return Log("Scan"), TZarnel::Scan(); }
  void Compress() override { Log("Compress"), TZarnel::Compress(); }
  void Expand() override { Log("Expand"), TZarnel::Expand(); }
  void Verify() override { Log("Verify"), TZarnel::Verify(); }
  void Delete() override { Log("Delete"), TZarnel::Delete(); }

private:
  static void Log(const char* Operation) { std::cout << Operation << '\n'; }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  TLoggingZarnel Logging;
  zarnel::TZarnel& Z = Logging;
  Z.SetArchiveName(argv[1]);
  Z.SetConfirm(true);
  Z.OnConfirm = [](const std::string& Text, const std::string& Caption) {
    std::cout << Caption << ": " << Text << '\n';
    return zarnel::TMessageAnswer::mrYes;
  };
  Z.SetFilesToProcess({argv[2]});
  Z.Compress();
  Z.SetFilesToProcess({});
  Z.Verify();
  Z.SetFilesToProcess({"*.*"});
  Z.Delete();
  if (!Z.Scan()) return 1;
  std::cout << Z.FileNames().size() << " entries\n";
  return 0;
}
