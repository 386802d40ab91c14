// Name rules: folder and file parts, base and extension, separators, ASCII case.
#include "platform/Paths.h"

#include <cstdio>

namespace zarnel {

namespace {

// Index just after the folder part (0 when there is none).
size_t FolderEnd(std::string_view Name, bool WithColon) {
  for (size_t I = Name.size(); I > 0; --I) {
    char C = Name[I - 1];
    if (IsPathSeparator(C) || (WithColon && C == ':')) return I;
  }
  return 0;
}

// Index of the extension's dot, or Name.size() when there is no extension.
size_t ExtensionStart(std::string_view Name) {
  size_t Folder = FolderEnd(Name, true);
  for (size_t I = Name.size(); I > Folder; --I) {
    if (Name[I - 1] == '.') return I - 1;
  }
  return Name.size();
}

// The length of the well-formed UTF-8 sequence that starts at Name[I], or 0
// when the byte there starts none: a stray continuation byte, a lead byte that
// UTF-8 never uses (0xC0, 0xC1, 0xF5 and up), a sequence cut short, an overlong
// form, a surrogate or a value above U+10FFFF.
size_t Utf8SequenceLength(std::string_view Name, size_t I) {
  const auto At = [&](size_t K) { return static_cast<unsigned char>(Name[I + K]); };
  const unsigned char Lead = At(0);
  if (Lead < 0x80) return 1;
  size_t Length;
  unsigned char Min = 0x80, Max = 0xBF;  // the range of the second byte
  if (Lead >= 0xC2 && Lead <= 0xDF) {
    Length = 2;
  } else if (Lead >= 0xE0 && Lead <= 0xEF) {
    Length = 3;
    if (Lead == 0xE0) Min = 0xA0;  // overlong below U+0800
    if (Lead == 0xED) Max = 0x9F;  // surrogates U+D800 to U+DFFF
  } else if (Lead >= 0xF0 && Lead <= 0xF4) {
    Length = 4;
    if (Lead == 0xF0) Min = 0x90;  // overlong below U+10000
    if (Lead == 0xF4) Max = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (Name.size() - I < Length) return 0;
  if (At(1) < Min || At(1) > Max) return 0;
  for (size_t K = 2; K < Length; ++K) {
    if (At(K) < 0x80 || At(K) > 0xBF) return 0;
  }
  return Length;
}

// U+0080 to U+009F, the C1 controls (0xC2 0x80 to 0xC2 0x9F): some terminals
// take U+009B as the start of a control sequence, as they take ESC [.
bool IsC1Control(std::string_view Sequence) {
  return Sequence.size() == 2 && static_cast<unsigned char>(Sequence[0]) == 0xC2 &&
         static_cast<unsigned char>(Sequence[1]) <= 0x9F;
}

}  // namespace

bool IsBidiControl(std::string_view Sequence) {
  // U+200E, U+200F (E2 80 8E/8F), U+202A to U+202E (E2 80 AA-AE) and U+2066
  // to U+2069 (E2 81 A6-A9): marks, embeddings, overrides and isolates that
  // change the order in which the rest of a name is shown.
  if (Sequence.size() != 3 || static_cast<unsigned char>(Sequence[0]) != 0xE2) return false;
  const auto B1 = static_cast<unsigned char>(Sequence[1]);
  const auto B2 = static_cast<unsigned char>(Sequence[2]);
  if (B1 == 0x80) return B2 == 0x8E || B2 == 0x8F || (B2 >= 0xAA && B2 <= 0xAE);
  return B1 == 0x81 && B2 >= 0xA6 && B2 <= 0xA9;
}

namespace {}  // namespace

std::string FolderPart(std::string_view Name, bool WithColon) {
  return std::string(Name.substr(0, FolderEnd(Name, WithColon)));
}

std::string FilePart(std::string_view Name, bool WithColon) {
  return std::string(Name.substr(FolderEnd(Name, WithColon)));
}

std::string ExtensionOf(std::string_view Name) {
  return std::string(Name.substr(ExtensionStart(Name)));
}

std::string BaseOf(std::string_view Name) {
  return std::string(Name.substr(0, ExtensionStart(Name)));
}

std::string ChangeExtension(std::string_view Name, std::string_view NewExtension) {
  return BaseOf(Name) + std::string(NewExtension);
}

std::string WithTrailingSeparator(std::string_view Path) {
  std::string Out(Path);
  if (!Out.empty() && !IsPathSeparator(Out.back())) Out += '/';
  return Out;
}

char UpperAscii(char C) {
  return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}
char LowerAscii(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

std::string UpperCase(std::string_view S) {
  std::string Out(S);
  for (char& C : Out) C = UpperAscii(C);
  return Out;
}

std::string LowerCase(std::string_view S) {
  std::string Out(S);
  for (char& C : Out) C = LowerAscii(C);
  return Out;
}

bool SameText(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I) {
    if (UpperAscii(A[I]) != UpperAscii(B[I])) return false;
  }
  return true;
}

std::string ToStoredSeparators(std::string_view Name) {
  std::string Out(Name);
  for (char& C : Out) {
    if (C == '/') C = '\\';
  }
  return Out;
}

std::string ToDiskSeparators(std::string_view Name) {
  std::string Out(Name);
  for (char& C : Out) {
    if (C == '\\') C = '/';
  }
  return Out;
}

std::string EscapeControlCharacters(std::string_view Name) {
  std::string Out;
  Out.reserve(Name.size());
  auto Escape = [&Out](std::string_view Bytes) {
    for (const char Byte : Bytes) {
      const auto C = static_cast<unsigned char>(Byte);
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", C);
      Out += Buf;
    }
  };
  for (size_t I = 0; I < Name.size();) {
    const size_t Length = Utf8SequenceLength(Name, I);
    const std::string_view Sequence = Name.substr(I, Length == 0 ? 1 : Length);
    const auto Lead = static_cast<unsigned char>(Name[I]);
    if (Length == 0 || Lead < 0x20 || Lead == 0x7F || IsC1Control(Sequence) || IsBidiControl(Sequence)) {
      Escape(Sequence);
    } else {
      Out += Sequence;
    }
    I += Sequence.size();
  }
  return Out;
}

}  // namespace zarnel
