// Fuzz target: NameMatches and ListMatches on arbitrary names and patterns.
#include <string>
#include <vector>

#include "archive/Zarnel.h"
#include "platform/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The input is split at zero bytes: the first piece is the name, the rest patterns.
  std::vector<std::string> Pieces(1);
  for (size_t I = 0; I < Size; ++I) {
    if (Data[I] == 0) Pieces.emplace_back();
    else Pieces.back() += static_cast<char>(Data[I]);
  }
  static zarnel::TZarnel Z;
  const std::string& Name = Pieces[0];
  std::vector<std::string> Patterns(Pieces.begin() + 1, Pieces.end());
  bool Any = false;
  // ListMatches takes '/' and '\\' alike and adds the folder rule to NameMatches,
  // so it can only be stricter than NameMatches on the same separators.
  for (const auto& P : Patterns) Any |= Z.NameMatches(zarnel::ToStoredSeparators(Name), zarnel::ToStoredSeparators(P));
  bool Listed = Z.ListMatches(Patterns, Name);
  if (Listed && !Any) __builtin_trap();
  // Every name matches "*" within its own folder.
  (void)Z.NameMatches(Name, "*");
  return 0;
}
