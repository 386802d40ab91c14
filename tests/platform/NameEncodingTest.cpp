// Stored names to UTF-8 by the OS id's rule and by a named character set, and
// UTF-8 back to a character set: real Japanese names in Shift-JIS and EUC-JP,
// accented Western names in CP437, MacRoman and ISO-8859-1, bytes no reading
// fits, and the conversions on several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/NameEncoding.h"

namespace zarnel {
namespace {

// N replacement characters.
std::string Fffd(int N) {
  // U+FFFD takes three bytes in UTF-8, so Fffd(2) is six bytes long; zero gives an empty string.
  // The tables expect one such character for each byte that could not be read, so the count
  // matters as well as the presence.
  std::string Out;
  for (int I = 0; I < N; ++I) Out += "\xEF\xBF\xBD";
  return Out;
}

struct TNameCase {
  const char* What;
  // '\0' stands for an archive that names no OS; the rule then has only the bytes to go by.
  char OsId;
  std::string Stored;
  std::string Utf8;
  // "UTF-8" also covers plain ASCII. An empty string means that no reading fits; the expected text
  // then keeps the ASCII bytes and has U+FFFD for each other byte.
  const char* Charset;  // what the rule reads the bytes in
};

// The same byte must read differently by id: 0x8E is Ä in the 'w' row but é in the 'm' row, and
// 0xE9 is é with no id or with 'U' but unreadable with 'M'. A change to the rule for one id should
// leave the rows of the others alone.
TEST(NameEncodingTest, TheOsIdRuleReadsRealNamesInTheirCodePage) {
  // Many rows are valid in two character sets and fix which one wins. In "M\x81ller" the bytes
  // 0x81 0x6C also form a Shift-JIS pair, yet CP437 is expected. In "\x95\x5C.txt" the 0x5C
  // belongs to the kanji, since a separator there would leave a file called ".txt"; in
  // "Caf\x82\\menu.txt" it is a real separator with a name behind it.
  const TNameCase Cases[] = {
      // Japanese names from DOS and Windows tools (Shift-JIS).
      {"kanji, high trail bytes", 'M', "\x93\xFA\x96\x7B\x8C\xEA.txt", "日本語.txt", "CP932"},
      {"katakana, every trail byte ASCII", 'M', "\x83\x65\x83\x58\x83\x67.txt", "テスト.txt", "CP932"},
      {"katakana in a Windows 95 archive", 'w', "\x83\x74\x83\x40\x83\x43\x83\x8B.lzh", "ファイル.lzh", "CP932"},
      {"kanji, hiragana and katakana, no OS id", '\0', "\x90\x56\x82\xB5\x82\xA2\x83\x74\x83\x48\x83\x8B\x83\x5F",
       "新しいフォルダ", "CP932"},
      {"a trail byte 0x5C stays part of its character", 'W', "\x83\x5C\x83\x74\x83\x67", "ソフト", "CP932"},
      {"0x5C trail after a kanji", 'M', "\x95\x5C\x8E\xA6.doc", "表示.doc", "CP932"},
      {"half-width katakana", 'M', "\xB6\xC0\xB6\xC5.TXT", "ｶﾀｶﾅ.TXT", "CP932"},
      // A 0x5C trail byte where CP437 would split the name before a dot or a
      // separator: one kanji, no kana, so only the split tells.
      {"one kanji with a 0x5C trail before the dot", 'M', "\x95\x5C.txt", "表.txt", "CP932"},
      {"no id, 0x5C trails before a separator and a dot", '\0', "\x95\x5C\\\x8F\x5C.txt", "表\\十.txt", "CP932"},
      {"a Windows folder of one such kanji", 'W', "\x94\x5C\\a.txt", "能\\a.txt", "CP932"},
      // Accented Western names from MS-DOS (CP437).
      {"E acute, upper case", 'M', "CAF\x90.TXT", "CAFÉ.TXT", "CP437"},
      {"e acute before ASCII letters", 'M', "r\x82sum\x82.doc", "résumé.doc", "CP437"},
      {"u umlaut reads as one Shift-JIS character too", 'M', "M\x81ller.txt", "Müller.txt", "CP437"},
      {"sharp s, 0xE1", '\0',
       "Stra\xE1"
       "e",
       "Straße", "CP437"},
      {"o umlaut and sharp s", 'M',
       "Gr\x94\xE1"
       "e",
       "Größe", "CP437"},
      {"two Shift-JIS kanji in a row, no kana", 'M',
       "\x90"
       "b\x8Ane",
       "Ébène", "CP437"},
      {"n tilde, a half-width katakana byte in Shift-JIS", 'M', "Se\xA4or", "Señor", "CP437"},
      {"A umlaut", 'w',
       "\x8E"
       "RGER.TXT",
       "ÄRGER.TXT", "CP437"},
      {"a CP437 folder ending in e acute, a name behind it", 'M', "Caf\x82\\menu.txt", "Café\\menu.txt", "CP437"},
      // No id: ISO-8859-1 where neither fits (jLHA's level-0 names).
      {"no id, ISO-8859-1", '\0', "caf\xE9", "café", "ISO-8859-1"},
      // Mac names: MacRoman or Shift-JIS.
      {"MacRoman e acute", 'm', "caf\x8E", "café", "MACINTOSH"},
      {"MacRoman u umlaut", 'm', "M\x9Fller", "Müller", "MACINTOSH"},
      {"MacRoman i diaeresis", 'm', "na\x95ve", "naïve", "MACINTOSH"},
      {"Shift-JIS on a Mac", 'm', "\x93\xFA\x96\x7B\x8C\xEA", "日本語", "CP932"},
      // Amiga: ISO-8859-1.
      {"Amiga o umlaut", 'A', "K\xF6ln.txt", "Köln.txt", "ISO-8859-1"},
      {"Amiga A ring", 'A', "\xC5ngstr\xF6m", "Ångström", "ISO-8859-1"},
      // Human68k: Shift-JIS.
      {"X68000 kanji", 'H', "\x93\xFA\x96\x7B\x8C\xEA.X", "日本語.X", "CP932"},
      // Unix: EUC-JP, Shift-JIS, ISO-8859-1.
      {"EUC-JP from LHa for UNIX", 'U', "\xC6\xFC\xCB\xDC\xB8\xEC.txt", "日本語.txt", "EUC-JP"},
      {"Shift-JIS from LHa for UNIX", 'U', "\x83\x65\x83\x58\x83\x67", "テスト", "CP932"},
      {"ISO-8859-1 on Unix", 'U', "caf\xE9.txt", "café.txt", "ISO-8859-1"},
      {"CP437 on Unix (zarnel a --names CP437)", 'U',
       "\x8E"
       "rger\\\x9A.txt",
       "Ärger\\Ü.txt", "CP437"},
      {"an unknown OS id goes by the Unix rule", 'Z', "\xC6\xFC\xCB\xDC", "日本", "EUC-JP"},
      // Bytes that are UTF-8 already stay, whatever the OS id.
      {"UTF-8 Japanese, MS-DOS id", 'M', "日本語.txt", "日本語.txt", "UTF-8"},
      {"UTF-8 accents, Amiga id", 'A', "café", "café", "UTF-8"},
      {"UTF-8 on a Mac", 'm', "Müller", "Müller", "UTF-8"},
      {"ASCII with folders", 'H', "SUBDIR\\HELLO.TXT", "SUBDIR\\HELLO.TXT", "UTF-8"},
      // No reading fits: the rule does not guess.
      {"MS-DOS id, a byte neither CP437 letter nor Shift-JIS", 'M', "caf\xE9.txt", "caf\xEF\xBF\xBD.txt", ""},
      {"Mac id, the Apple logo byte alone", 'm', "a\xF0", "a\xEF\xBF\xBD", ""},
      {"no id, a C1 byte beside box drawing", '\0', "\x80\xB0", Fffd(2), ""},
      {"Unix id, a C1 byte that begins no Shift-JIS character, beside box drawing", 'U', "x\x80\xB0y",
       "x\xEF\xBF\xBD\xEF\xBF\xBDy", ""},
      {"Unix id, an old six-byte UTF-8 form", 'U', "\xFC\x9D\x9E\x99\x92\x9C", Fffd(6), ""},
      // Bytes the chosen character set cannot convert.
      {"Human68k, a lead byte without its trail", 'H', "\x93.txt", "\xEF\xBF\xBD.txt", "CP932"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // The choice is checked apart from the text because the text alone can't show it: ASCII looks
    // alike in many sets, and U+FFFD appears both when no set fits ("") and when a chosen set
    // meets a broken sequence ("CP932" in the last row).
    EXPECT_EQ(NameCharset(C.Stored, C.OsId), C.Charset);
    EXPECT_EQ(NameToUtf8(C.Stored, C.OsId), C.Utf8);
  }
}

// Unlike NameToUtf8, ToUtf8 makes no guess from the bytes: 0xC3 0xA9 is valid UTF-8 for é, but
// with CP437 named it must come out as the two characters ├⌐.
TEST(NameEncodingTest, ANamedCharacterSetIsUsedForEveryByte) {
  struct {
    const char* What;
    std::string Bytes;
    // Aliases and lower case are accepted, as the "sjis" and "utf8" rows show.
    const char* Charset;
    std::string Utf8;
  } Cases[] = {
      {"Shift-JIS keeps the backslash", "\x93\xFA\x96\x7B\\a~b", "SHIFT_JIS", "日本\\a~b"},
      {"the alias sjis, lower case", "\x83\x5C", "sjis", "ソ"},
      {"Windows-1252, what CP437 cannot tell", "caf\xE9", "CP1252", "café"},
      {"CP437 over bytes that are also UTF-8", "\xC3\xA9", "CP437", "├⌐"},
      {"EUC-JP", "\xC6\xFC\xCB\xDC", "EUC-JP", "日本"},
      {"bytes Shift-JIS cannot convert",
       "a\x81\x20"
       "b",
       "SHIFT_JIS", "a\xEF\xBF\xBD b"},
      {"a sequence cut short at the end", "x\x93", "CP932", "x\xEF\xBF\xBD"},
      {"ill-formed UTF-8",
       "a\xE6\x97"
       "b\xFF",
       "UTF-8",
       "a\xEF\xBF\xBD\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"an old six-byte form is not UTF-8", "\xFC\x9D\x9E\x99\x92\x9C", "utf8", Fffd(6)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // Damage costs only the bytes that can't be read, and decoding goes on at the next one: in
    // "a\x81\x20b" the 0x81 is replaced while the space after it survives. A cut sequence gives
    // one U+FFFD per byte, so 0xE6 0x97 gives two.
    EXPECT_EQ(ToUtf8(C.Bytes, C.Charset), C.Utf8);
  }
}

TEST(NameEncodingTest, Utf8BackToACharacterSetFailsCleanlyOnWhatItCannotHold) {
  struct {
    const char* What;
    std::string Text;
    const char* Charset;
    // nullopt means the whole text was refused. There is no partial or substituted result:
    // "日本.txt" fails in CP437 although its ".txt" would fit.
    std::optional<std::string> Bytes;
  } Cases[] = {
      {"Japanese to Shift-JIS", "日本語.txt", "SHIFT_JIS", std::string("\x93\xFA\x96\x7B\x8C\xEA.txt")},
      {"a 0x5C trail byte and a folder separator", "ソ\\表示", "SHIFT_JIS", std::string("\x83\x5C\\\x95\x5C\x8E\xA6")},
      {"accents to CP437", "CAFÉ résumé", "CP437", std::string("CAF\x90 r\x82sum\x82")},
      {"to ISO-8859-1", "Köln", "ISO-8859-1", std::string("K\xF6ln")},
      {"to MacRoman", "naïve", "MACINTOSH", std::string("na\x95ve")},
      {"to EUC-JP", "日本", "EUC-JP", std::string("\xC6\xFC\xCB\xDC")},
      {"ASCII stays", "DOCS\\README.TXT", "CP437", std::string("DOCS\\README.TXT")},
      {"kanji that CP437 has not", "日本.txt", "CP437", std::nullopt},
      {"an emoji that Shift-JIS has not", "a\xF0\x9F\x93\x81", "SHIFT_JIS", std::nullopt},
      {"text that is not UTF-8", "caf\xE9", "ISO-8859-1", std::nullopt},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(FromUtf8(C.Text, C.Charset), C.Bytes);
  }
  // Every name read back gives the bytes it came from.
  for (const std::string& Stored : {std::string("\x93\xFA\x96\x7B\x8C\xEA"), std::string("\x83\x5C\x83\x74")}) {
    // The second name contains 0x5C as a trail byte, so the round trip also shows that it is not
    // taken for a folder separator on the way.
    EXPECT_EQ(FromUtf8(ToUtf8(Stored, "SHIFT_JIS"), "SHIFT_JIS"), Stored);
  }
}

TEST(NameEncodingTest, AnUnknownCharacterSetIsReportedWithIconvsReason) {
  std::string Reason;
  EXPECT_FALSE(IsKnownCharset("NO-SUCH-CHARSET", &Reason));
  // This is the C library's message for EINVAL, the error iconv_open sets for a conversion it
  // doesn't support.
  EXPECT_EQ(Reason, "Invalid argument");
  for (const char* Known : {"CP437", "SHIFT_JIS", "sjis", "EUC-JP", "MACINTOSH", "ISO-8859-1", "UTF-8"}) {
    // The reason pointer may be left out when only the answer is wanted.
    EXPECT_TRUE(IsKnownCharset(Known)) << Known;
  }
  try {
    ToUtf8("x", "NO-SUCH-CHARSET");
    // Reached only if ToUtf8 returns; without it the test would pass when nothing is thrown. The
    // try block is used because the message is compared as well as the type.
    ADD_FAILURE() << "no exception";
  } catch (const EConvertError& E) {
    EXPECT_EQ(E.Message(), "Unknown character set \"NO-SUCH-CHARSET\": Invalid argument");
  }
  // An unknown set throws here too; nullopt is kept for text that a known set can't hold.
  EXPECT_THROW(FromUtf8("x", "NO-SUCH-CHARSET"), EConvertError);
}

TEST(NameEncodingTest, Utf16NamesBecomeUtf8AndDamageNeverASeparator) {
  // Writes each unit low byte first, so 0x65E5 becomes E5 65. Building from numbers keeps the zero
  // high bytes of ASCII units, at which a plain string literal would end.
  auto Le = [](std::initializer_list<uint16_t> Units, bool OddByte = false) {
    std::string B;
    for (uint16_t U : Units) {
      B += static_cast<char>(U & 0xFF);
      B += static_cast<char>(U >> 8);
    }
    // Half a unit, chosen as 0x5C because reading it as a character would add a backslash, and so
    // a folder that the name never had.
    if (OddByte) B += '\x5C';
    return B;
  };
  // 0xFFFF is the stored folder separator and becomes a backslash. A valid pair joins into one
  // character: 0xD83D 0xDCC1 gives 0x10000 + (0x3D << 10) + 0xC1 = 0x1F4C1. A surrogate without
  // its partner, or a pair in reverse order, gives one U+FFFD per unit.
  struct {
    const char* What;
    std::string Bytes;
    std::string Utf8;
  } Cases[] = {
      {"Latin letters", Le({0xDC, 0xD6, 0xC4, 0xFC, 0xF6, 0xE4}), "ÜÖÄüöä"},
      {"Japanese", Le({0x65E5, 0x672C, '.', 't', 'x', 't'}), "日本.txt"},
      {"folders separated by 0xFFFF", Le({'a', 0xFFFF, 0x8868, 0xFFFF}), "a\\表\\"},
      {"a surrogate pair", Le({0xD83D, 0xDCC1, '!'}), "\xF0\x9F\x93\x81!"},
      {"a high surrogate alone", Le({'a', 0xD83D, 'b'}), "a" + Fffd(1) + "b"},
      {"a low surrogate alone, its low byte 0x5C", Le({0xDC5C, 'x'}), Fffd(1) + "x"},
      {"a pair the wrong way round", Le({0xDCC1, 0xD83D}), Fffd(2)},
      {"an odd length: the last byte 0x5C", Le({'a'}, true), "a" + Fffd(1)},
      {"empty", "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Utf16LeToUtf8(C.Bytes), C.Utf8);
    // Must hold for damaged input too: a lone surrogate copied straight into three bytes would be
    // ill-formed UTF-8.
    EXPECT_TRUE(IsValidUtf8(Utf16LeToUtf8(C.Bytes)));
  }
}

TEST(NameEncodingTest, WindowsCodePagesAreNamedForIconv) {
  EXPECT_EQ(CodePageCharset(932), "CP932");
  EXPECT_EQ(CodePageCharset(1252), "CP1252");
  EXPECT_EQ(CodePageCharset(950), "CP950");
  EXPECT_EQ(CodePageCharset(65001), "UTF-8");
  // An unknown number gives an empty name, not an exception, so a caller has to test for it before
  // converting.
  EXPECT_EQ(CodePageCharset(4242424), "");
  EXPECT_EQ(ToUtf8("caf\xE9", CodePageCharset(1252)), "café");
}

TEST(NameEncodingTest, ValidUtf8IsToldFromLookAlikes) {
  // The invalid rows cover overlong forms (C0 AF and E0 80 AF both spell a slash), a surrogate, a
  // value above U+10FFFF, a cut sequence, a lone continuation byte, and bytes that would be
  // letters in a single-byte set.
  struct {
    std::string Bytes;
    bool Valid;
  } Cases[] = {
      {"", true},          {"ASCII", true},         {"日本語", true},        {"\xF4\x8F\xBF\xBF", true},
      {"\xC0\xAF", false}, {"\xE0\x80\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
      {"\xE6\x97", false}, {"\x82", false},         {"caf\xE9", false},      {"\xFF", false},
  };
  for (const auto& C : Cases) EXPECT_EQ(IsValidUtf8(C.Bytes), C.Valid) << C.Bytes;
}

TEST(NameEncodingTest, ThreadsConvertAtTheSameTimeWithTheirOwnDescriptors) {
  const std::string Sjis = "\x93\xFA\x96\x7B\x8C\xEA";
  const std::string Euc = "\xC6\xFC\xCB\xDC\xB8\xEC";
  std::vector<std::thread> Threads;
  // Sized before any thread starts, and each thread writes only its own element, so the counts
  // need no lock.
  std::vector<int> Wrong(8, 0);
  for (int T = 0; T < 8; ++T) {
    // T is captured by value because the loop goes on changing it; the rest is by reference and
    // outlives the threads, which are joined below.
    Threads.emplace_back([&, T] {
      for (int I = 0; I < 2000; ++I) {
        // Cut-short input leaves no state behind for the next call.
        if (NameToUtf8(Sjis.substr(0, 3), 'H') != "日\xEF\xBF\xBD") ++Wrong[T];
        // Odd threads read Shift-JIS and even ones EUC-JP, so conversions between different sets
        // run side by side, and state shared between threads would show up as wrong text.
        if (NameToUtf8(T % 2 ? Sjis : Euc, T % 2 ? 'M' : 'U') != "日本語") ++Wrong[T];
        if (FromUtf8("日本語", T % 2 ? "SHIFT_JIS" : "EUC-JP") != (T % 2 ? Sjis : Euc)) ++Wrong[T];
      }
    });
  }
  // All threads must be joined before Wrong is read, and before the vector is destroyed, since
  // destroying a joinable std::thread ends the program.
  for (std::thread& Thread : Threads) Thread.join();
  for (int T = 0; T < 8; ++T) EXPECT_EQ(Wrong[T], 0) << "thread " << T;
}

}  // namespace
}  // namespace zarnel
