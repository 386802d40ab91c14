// Escaping of text from archives before a person sees it: controls of both
// C0 and C1, and bytes that are not well-formed UTF-8, become \xNN per byte;
// printable UTF-8 stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "platform/Paths.h"

namespace zarnel {
namespace {

// Checks EscapeControlCharacters in two ways: a table of inputs with their exact expected output,
// then one string holding every byte value from 0x00 to 0xFF. Besides controls and ill-formed
// bytes, the table expects the bidirectional marks, embeddings, override and isolates to be
// escaped, and characters right next to those ranges to be kept. The second test relies on the
// backslash being passed through, which is what lets escaped text survive another pass unchanged.
struct TEscapeCase {
  const char* What;
  std::string Input;
  std::string Shown;
};

TEST(EscapeTest, ControlsAndIllFormedBytesAreEscapedAndPrintableUtf8IsKept) {
  // A \x escape in a C++ literal takes in every hex digit that follows, so literals are split
  // before a "b" or "2" meant as text. The input with a NUL needs its explicit length of 3, or it
  // would end after "a".
  const TEscapeCase Cases[] = {
      {"plain ASCII with a backslash", "DOCS\\README.TXT", "DOCS\\README.TXT"},
      {"Japanese in UTF-8", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt"},
      {"accented Latin", "caf\xC3\xA9", "caf\xC3\xA9"},
      {"four-byte emoji", "\xF0\x9F\x93\x81", "\xF0\x9F\x93\x81"},
      {"U+00A0, the first after the C1 range",
       "a\xC2\xA0"
       "b",
       "a\xC2\xA0"
       "b"},
      {"highest code point U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"C0 controls, ESC and DEL", std::string("a\0b", 3) + "\x1B[31m\x7F\n", "a\\x00b\\x1B[31m\\x7F\\x0A"},
      {"C1 CSI U+009B in UTF-8",
       "x\xC2\x9B"
       "2J",
       "x\\xC2\\x9B2J"},
      {"C1 U+0080 and U+009F", "\xC2\x80\xC2\x9F", "\\xC2\\x80\\xC2\\x9F"},
      {"raw 0x9B",
       "x\x9B"
       "2J",
       "x\\x9B2J"},
      {"lone continuation bytes", "\x80\xBF", "\\x80\\xBF"},
      {"Shift-JIS bytes", "\x93\xFA\x96\x7B", "\\x93\\xFA\\x96{"},
      {"overlong slash C0 AF", "\xC0\xAF", "\\xC0\\xAF"},
      {"overlong NUL E0 80 80", "\xE0\x80\x80", "\\xE0\\x80\\x80"},
      {"overlong F0 80 80 AF", "\xF0\x80\x80\xAF", "\\xF0\\x80\\x80\\xAF"},
      {"surrogate U+D800", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
      {"lead bytes F5 and FF", "\xF5\xFF", "\\xF5\\xFF"},
      {"sequence cut by the end", "ab\xE6\x97", "ab\\xE6\\x97"},
      {"sequence cut by ASCII", "\xE6\x97z", "\\xE6\\x97z"},
      {"valid after invalid", "\xFF\xE6\x97\xA5", "\\xFF\xE6\x97\xA5"},
      {"method id as stored", "\x03\xF3", "\\x03\\xF3"},
      {"right-to-left override U+202E", "bidi\xE2\x80\xAEtxt.exe", "bidi\\xE2\\x80\\xAEtxt.exe"},
      {"marks U+200E and U+200F", "\xE2\x80\x8E\xE2\x80\x8F", "\\xE2\\x80\\x8E\\xE2\\x80\\x8F"},
      {"embeddings U+202A and U+202B", "\xE2\x80\xAA\xE2\x80\xAB", "\\xE2\\x80\\xAA\\xE2\\x80\\xAB"},
      {"isolates U+2066 to U+2069", "\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
      {"neighbours U+200D, U+2029, U+202F, U+2065, U+206A kept",
       "\xE2\x80\x8D\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
       "\xE2\x80\x8D\xE2\x80\xA9\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
  };
  for (const TEscapeCase& C : Cases) EXPECT_EQ(EscapeControlCharacters(C.Input), C.Shown) << C.What;
}

TEST(EscapeTest, EscapedTextIsPrintableAsciiOrKeptUtf8AndEscapingItAgainChangesNothing) {
  std::string AllBytes;
  // In ascending order no lead byte is followed by a continuation byte (0xC2 is followed by 0xC3),
  // so no valid sequence forms and each byte from 0x80 up is escaped on its own.
  for (int B = 0; B < 256; ++B) AllBytes += static_cast<char>(B);
  const std::string Shown = EscapeControlCharacters(AllBytes);
  // Each single byte: 0x20 to 0x7E as they are, the other 161 as four characters.
  EXPECT_EQ(Shown.size(), 95u + 161u * 4u);
  for (unsigned char C : Shown) EXPECT_TRUE(C >= 0x20 && C < 0x7F) << int(C);
  // Holds because a backslash is not escaped: the text \x00 from the first pass is four printable
  // characters to the second.
  EXPECT_EQ(EscapeControlCharacters(Shown), Shown);
}

}  // namespace
}  // namespace zarnel
