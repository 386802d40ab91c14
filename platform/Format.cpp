// The formatting routine for message texts.
#include "platform/Format.h"

#include "platform/Exceptions.h"

namespace zarnel {

// Copies Fmt to the result in one pass, replacing each %s by the next text: "%s: 5%%" with "a"
// gives "a: 5%". Inserted texts are not scanned again, and surplus ones are ignored.
std::string Format(const std::string& Fmt, const std::vector<std::string>& Args) {
  std::string Out;
  size_t Next = 0;
  for (size_t I = 0; I < Fmt.size(); ++I) {
    if (Fmt[I] != '%') {
      Out += Fmt[I];
      continue;
    }
    // A lone % at the end has no specifier to read.
    if (I + 1 >= Fmt.size()) throw EConvertError("Format '" + Fmt + "' invalid or incompatible with argument");
    char Specifier = Fmt[++I];
    if (Specifier == '%') {
      Out += '%';
    } else if (Specifier == 's' && Next < Args.size()) {
      Out += Args[Next++];
    } else {
      throw EConvertError("Format '" + Fmt + "' invalid or incompatible with argument");
    }
  }
  return Out;
}

}  // namespace zarnel
