// Character sets of stored names through iconv: the conversions, the tests of
// which code page a name's bytes fit, and the rule by OS id (see the header).
#include "platform/NameEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/Exceptions.h"
#include "platform/Paths.h"

namespace zarnel {

namespace {

const char* const Replacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

bool IsHigh(unsigned char C) {
  return C >= 0x80;
}

// The name iconv gets: the Shift-JIS aliases are read as CP932 (see the header).
std::string IconvName(const std::string& Charset) {
  const std::string Upper = UpperCase(Charset);
  for (const char* Alias : {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "MS_KANJI", "CSSHIFTJIS"}) {
    if (Upper == Alias) return "CP932";
  }
  return Charset;
}

// This thread's iconv descriptors, one per direction and character set, each in
// its initial shift state whenever it is handed out.
class TDescriptors {
public:
  ~TDescriptors() {
    for (auto& [Key, Cd] : FOpen) iconv_close(Cd);
  }
  // The descriptor from From to To; (iconv_t)-1 with errno set when iconv has none.
  iconv_t Get(const std::string& To, const std::string& From) {
    const std::string Key = To + '\n' + From;
    auto It = FOpen.find(Key);
    if (It == FOpen.end()) {
      iconv_t Cd = iconv_open(To.c_str(), From.c_str());
      if (Cd == reinterpret_cast<iconv_t>(-1)) return Cd;
      It = FOpen.emplace(Key, Cd).first;
    }
    iconv(It->second, nullptr, nullptr, nullptr, nullptr);
    return It->second;
  }

private:
  std::unordered_map<std::string, iconv_t> FOpen;
};

iconv_t Descriptor(const std::string& To, const std::string& From, const std::string& Named) {
  thread_local TDescriptors Descriptors;
  iconv_t Cd = Descriptors.Get(To, From);
  if (Cd == reinterpret_cast<iconv_t>(-1)) {
    throw EConvertError("Unknown character set \"" + Named + "\": " + std::strerror(errno));
  }
  return Cd;
}

// Runs iconv over all of In. On a sequence it cannot convert (or one cut short
// at the end) it calls OnFault with the offending byte, which decides whether
// to go on after it (true) or to give up (false). Returns false when given up.
template <class TFault>
bool Convert(iconv_t Cd, std::string_view In, std::string& Out, TFault OnFault) {
  Out.clear();
  char* Src = const_cast<char*>(In.data());
  size_t SrcLeft = In.size();
  char Buffer[256];
  for (;;) {
    char* Dst = Buffer;
    size_t DstLeft = sizeof Buffer;
    const size_t Result = SrcLeft == 0 ? iconv(Cd, nullptr, nullptr, &Dst, &DstLeft)  // the closing shift
                                       : iconv(Cd, &Src, &SrcLeft, &Dst, &DstLeft);
    const int Error = errno;
    Out.append(Buffer, static_cast<size_t>(Dst - Buffer));
    if (Result != static_cast<size_t>(-1)) {
      if (SrcLeft == 0 && Dst == Buffer) return true;
      continue;
    }
    if (Error == E2BIG) continue;
    if (!OnFault(Out)) return false;
    ++Src;
    --SrcLeft;
    iconv(Cd, nullptr, nullptr, nullptr, nullptr);
  }
}

// The length of the well-formed UTF-8 sequence at I (no overlong forms, no
// surrogates, nothing above U+10FFFF), 0 when there is none.
size_t WellFormedLength(std::string_view Bytes, size_t I) {
  const auto C = static_cast<unsigned char>(Bytes[I]);
  size_t Length = 0;
  unsigned char Low = 0x80, High = 0xBF;  // the range of the second byte
  if (C < 0x80) return 1;
  if (C >= 0xC2 && C <= 0xDF) {
    Length = 2;
  } else if (C >= 0xE0 && C <= 0xEF) {
    Length = 3;
    if (C == 0xE0) Low = 0xA0;
    if (C == 0xED) High = 0x9F;
  } else if (C >= 0xF0 && C <= 0xF4) {
    Length = 4;
    if (C == 0xF0) Low = 0x90;
    if (C == 0xF4) High = 0x8F;
  } else {
    return 0;
  }
  if (I + Length > Bytes.size()) return 0;
  for (size_t K = 1; K < Length; ++K) {
    const auto B = static_cast<unsigned char>(Bytes[I + K]);
    if (K == 1 ? (B < Low || B > High) : (B < 0x80 || B > 0xBF)) return 0;
  }
  return Length;
}

// UTF-8 read as UTF-8: well-formed sequences kept, every other byte U+FFFD.
// Not through iconv: the C library's UTF-8 decoder still takes the old five-
// and six-byte forms.
std::string ReplaceIllFormed(std::string_view Bytes) {
  std::string Out;
  Out.reserve(Bytes.size());
  for (size_t I = 0; I < Bytes.size();) {
    const size_t Length = WellFormedLength(Bytes, I);
    if (Length == 0) {
      Out += Replacement;
      ++I;
    } else {
      Out.append(Bytes.substr(I, Length));
      I += Length;
    }
  }
  return Out;
}

bool IsUtf8Name(const std::string& Charset) {
  const std::string Upper = UpperCase(Charset);
  return Upper == "UTF-8" || Upper == "UTF8";
}

// Whether iconv converts every byte in Charset (no U+FFFD needed).
bool Converts(std::string_view Bytes, const std::string& Charset) {
  std::string Out;
  return Convert(Descriptor("UTF-8", Charset, Charset), Bytes, Out, [](std::string&) { return false; });
}

bool IsCp437Letter(unsigned char C) {
  return (C >= 0x80 && C <= 0xA5) || C == 0xE1;
}

bool IsMacRomanLetter(unsigned char C) {
  return (C >= 0x80 && C <= 0x9F) || C == 0xA5 || (C >= 0xA7 && C <= 0xAA) || C == 0xAE || C == 0xAF || C == 0xBE ||
         C == 0xBF || (C >= 0xC7 && C <= 0xC9) || (C >= 0xCB && C <= 0xD5) || C == 0xD8 || C == 0xD9 ||
         (C >= 0xE5 && C <= 0xEF) || (C >= 0xF1 && C <= 0xF4);
}

template <class TLetter>
bool EveryHighByteIs(std::string_view Bytes, TLetter Letter) {
  for (const char Byte : Bytes) {
    const auto C = static_cast<unsigned char>(Byte);
    if (IsHigh(C) && !Letter(C)) return false;
  }
  return true;
}

bool IsShiftJisLead(unsigned char C) {
  return (C >= 0x81 && C <= 0x9F) || (C >= 0xE0 && C <= 0xFC);
}
bool IsShiftJisTrail(unsigned char C) {
  return (C >= 0x40 && C <= 0x7E) || (C >= 0x80 && C <= 0xFC);
}

bool IsKana(unsigned char Lead, unsigned char Trail) {
  return (Lead == 0x82 && Trail >= 0x9F && Trail <= 0xF1) || (Lead == 0x83 && Trail >= 0x40 && Trail <= 0x96);
}

// Shift-JIS by its structure and by iconv. KanaRun tells whether two
// double-byte characters follow each other with one of them kana.
bool IsShiftJis(std::string_view Bytes, bool& KanaRun) {
  KanaRun = false;
  bool PreviousDouble = false, PreviousKana = false;
  for (size_t I = 0; I < Bytes.size(); ++I) {
    const auto C = static_cast<unsigned char>(Bytes[I]);
    if (!IsShiftJisLead(C)) {
      if (IsHigh(C) && !(C >= 0xA1 && C <= 0xDF)) return false;
      PreviousDouble = PreviousKana = false;
      continue;
    }
    if (I + 1 >= Bytes.size()) return false;
    const auto T = static_cast<unsigned char>(Bytes[++I]);
    if (!IsShiftJisTrail(T)) return false;
    const bool Kana = IsKana(C, T);
    if (PreviousDouble && (Kana || PreviousKana)) KanaRun = true;
    PreviousDouble = true;
    PreviousKana = Kana;
  }
  return Converts(Bytes, "CP932");
}

bool IsEucJp(std::string_view Bytes) {
  auto Upper = [](unsigned char C) { return C >= 0xA1 && C <= 0xFE; };
  for (size_t I = 0; I < Bytes.size(); ++I) {
    const auto C = static_cast<unsigned char>(Bytes[I]);
    if (!IsHigh(C)) continue;
    auto At = [&](size_t K) {
      return K < Bytes.size() ? static_cast<unsigned char>(Bytes[K]) : static_cast<unsigned char>(0);
    };
    if (C == 0x8E && At(I + 1) >= 0xA1 && At(I + 1) <= 0xDF) {
      I += 1;
    } else if (C == 0x8F && Upper(At(I + 1)) && Upper(At(I + 2))) {
      I += 2;
    } else if (Upper(C) && Upper(At(I + 1))) {
      I += 1;
    } else {
      return false;
    }
  }
  return Converts(Bytes, "EUC-JP");
}

// Whether a single-byte reading splits the name where no name is split: a
// 0x5C behind a byte that leads a Shift-JIS character, followed by a '.' or
// another separator, makes a component that begins with a dot (".txt" of
// 表.txt, 0x95 0x5C) or an empty one (a folder extension's 表 followed by its
// 0xFF separator). In Shift-JIS that 0x5C is a trail byte.
bool SplitsImplausibly(std::string_view Bytes) {
  for (size_t I = 0; I + 1 < Bytes.size(); ++I) {
    const auto C = static_cast<unsigned char>(Bytes[I]);
    if (!IsShiftJisLead(C)) continue;
    if (Bytes[I + 1] == '\\') {
      const char Next = I + 2 < Bytes.size() ? Bytes[I + 2] : '\0';
      if (Next == '.' || Next == '\\') return true;
    }
    ++I;  // the pair is one character either way
  }
  return false;
}

bool HasC1Byte(std::string_view Bytes) {
  for (const char Byte : Bytes) {
    const auto C = static_cast<unsigned char>(Byte);
    if (C >= 0x80 && C <= 0x9F) return true;
  }
  return false;
}

// Shift-JIS, or the Western code page whose letters are Letter, or "".
template <class TLetter>
std::string ShiftJisOr(std::string_view Bytes, const char* Western, TLetter Letter) {
  const bool Plausible = EveryHighByteIs(Bytes, Letter) && !SplitsImplausibly(Bytes);
  bool KanaRun = false;
  if (IsShiftJis(Bytes, KanaRun) && (!Plausible || KanaRun)) return "CP932";
  return Plausible ? Western : "";
}

}  // namespace

bool IsValidUtf8(std::string_view Bytes) {
  for (size_t I = 0; I < Bytes.size();) {
    const size_t Length = WellFormedLength(Bytes, I);
    if (Length == 0) return false;
    I += Length;
  }
  return true;
}

bool IsKnownCharset(const std::string& Charset, std::string* Reason) {
  for (const auto& [To, From] :
       {std::pair{std::string("UTF-8"), IconvName(Charset)}, std::pair{IconvName(Charset), std::string("UTF-8")}}) {
    iconv_t Cd = iconv_open(To.c_str(), From.c_str());
    if (Cd == reinterpret_cast<iconv_t>(-1)) {
      if (Reason) *Reason = std::strerror(errno);
      return false;
    }
    iconv_close(Cd);
  }
  return true;
}

std::string ToUtf8(std::string_view Bytes, const std::string& Charset) {
  if (IsUtf8Name(Charset)) return ReplaceIllFormed(Bytes);
  std::string Out;
  Convert(Descriptor("UTF-8", IconvName(Charset), Charset), Bytes, Out, [](std::string& Text) {
    Text += Replacement;
    return true;
  });
  return Out;
}

std::optional<std::string> FromUtf8(std::string_view Text, const std::string& Charset) {
  iconv_t Cd = Descriptor(IconvName(Charset), "UTF-8", Charset);
  if (!IsValidUtf8(Text)) return std::nullopt;
  std::string Out;
  if (!Convert(Cd, Text, Out, [](std::string&) { return false; })) return std::nullopt;
  return Out;
}

std::string NameCharset(std::string_view Bytes, char OsId) {
  if (IsValidUtf8(Bytes)) return "UTF-8";
  switch (OsId) {
    case '\0': {
      // No id: written anywhere; what is neither Shift-JIS nor CP437 is most
      // likely ISO-8859-1 (jLHA's level-0 names), unless it holds C1 bytes.
      const std::string Dos = ShiftJisOr(Bytes, "CP437", IsCp437Letter);
      return Dos.empty() && !HasC1Byte(Bytes) ? "ISO-8859-1" : Dos;
    }
    case 'M':
    case 'w':
    case 'W': return ShiftJisOr(Bytes, "CP437", IsCp437Letter);
    case 'm': return ShiftJisOr(Bytes, "MACINTOSH", IsMacRomanLetter);
    case 'A': return "ISO-8859-1";
    case 'H': return "CP932";
    default: {
      if (IsEucJp(Bytes)) return "EUC-JP";
      bool KanaRun = false;
      const bool C1 = HasC1Byte(Bytes);
      if (C1 && IsShiftJis(Bytes, KanaRun)) return "CP932";
      if (!C1) return "ISO-8859-1";
      // C1 bytes that are accented letters in CP437: what zarnel a --names
      // CP437 and LHa for UNIX with a DOS code page write.
      return EveryHighByteIs(Bytes, IsCp437Letter) && !SplitsImplausibly(Bytes) ? "CP437" : "";
    }
  }
}

std::string NameToUtf8(std::string_view Bytes, char OsId) {
  if (IsValidUtf8(Bytes)) return std::string(Bytes);
  const std::string Charset = NameCharset(Bytes, OsId);
  // Undecided names: what is well-formed stays, the other bytes become U+FFFD.
  return Charset.empty() ? ReplaceIllFormed(Bytes) : ToUtf8(Bytes, Charset);
}

std::string CodePageCharset(uint32_t CodePage) {
  constexpr uint32_t Utf8CodePage = 65001;
  if (CodePage == Utf8CodePage) return "UTF-8";
  thread_local std::map<uint32_t, std::string> Known;
  auto It = Known.find(CodePage);
  if (It == Known.end()) {
    const std::string Name = "CP" + std::to_string(CodePage);
    It = Known.emplace(CodePage, IsKnownCharset(Name) ? Name : std::string()).first;
  }
  return It->second;
}

std::string Utf16LeToUtf8(std::string_view Bytes) {
  auto Append = [](std::string& Out, uint32_t C) {
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (C < 0x800) {
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else if (C < 0x10000) {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xF0 | (C >> 18));
      Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  };
  const size_t Units = Bytes.size() / 2;
  auto Unit = [&](size_t I) {
    return static_cast<uint32_t>(static_cast<unsigned char>(Bytes[2 * I])) |
           (static_cast<uint32_t>(static_cast<unsigned char>(Bytes[2 * I + 1])) << 8);
  };
  std::string Out;
  Out.reserve(Bytes.size() * 3 / 2);
  for (size_t I = 0; I < Units; ++I) {
    const uint32_t U = Unit(I);
    if (U == FolderSeparatorUnit) {
      Out += '\\';
    } else if (U >= 0xD800 && U <= 0xDBFF && I + 1 < Units && Unit(I + 1) >= 0xDC00 && Unit(I + 1) <= 0xDFFF) {
      Append(Out, 0x10000 + ((U - 0xD800) << 10) + (Unit(I + 1) - 0xDC00));
      ++I;
    } else if (U >= 0xD800 && U <= 0xDFFF) {
      Out += Replacement;  // half a pair
    } else {
      Append(Out, U);
    }
  }
  if (Bytes.size() % 2 != 0) Out += Replacement;  // a unit cut short
  return Out;
}

}  // namespace zarnel
