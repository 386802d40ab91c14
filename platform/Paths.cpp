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

}  // namespace

std::string FolderPart(std::string_view Name, bool WithColon) {
  return std::string(Name.substr(0, FolderEnd(Name, WithColon)));
}

std::string FilePart(std::string_view Name, bool WithColon) {
  return std::string(Name.substr(FolderEnd(Name, WithColon)));
}

std::string ExtensionOf(std::string_view Name) { return std::string(Name.substr(ExtensionStart(Name))); }

std::string BaseOf(std::string_view Name) { return std::string(Name.substr(0, ExtensionStart(Name))); }

std::string ChangeExtension(std::string_view Name, std::string_view NewExtension) {
  return BaseOf(Name) + std::string(NewExtension);
}

std::string WithTrailingSeparator(std::string_view Path) {
  std::string Out(Path);
  if (!Out.empty() && !IsPathSeparator(Out.back())) Out += '/';
  return Out;
}

char UpperAscii(char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; }
char LowerAscii(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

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
  for (unsigned char C : Name) {
    if (C < 0x20 || C == 0x7F) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

}  // namespace zarnel
