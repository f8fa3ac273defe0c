/*
 * Checks that DecodeTextFile followed by EncodeTextFile gives back the input bytes exactly.
 * DecodeTextFile returns text in which every line ending has become '\n', together with a
 * TTextFormat. That format holds the detected encoding, the common line ending, a per-line ending
 * list when endings are mixed, and a binary flag. EncodeTextFile rebuilds the bytes from text and
 * format, and can report through an out-parameter whether any character had no encoding. Further
 * tests cover detection on large inputs, LooksBinary, lossy reporting and a legacy code page
 * chosen by name.
 */
#include "previews/document/core/TextFileCodec.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

using namespace tarnwick::document;

namespace {

// Builds a byte array from a C string; passing n keeps embedded NUL bytes, which the default
// length would cut off at the first NUL.
QByteArray B(const char *s, qsizetype n = -1) {
  return n < 0 ? QByteArray(s) : QByteArray(s, n);
}

// One round-trip case: the input bytes, the encoding and dominant line ending DecodeTextFile must
// detect, and whether it must also record per-line endings because they are mixed.
struct TRoundTripCase {
  const char *name;
  QByteArray bytes;
  TTextFormat::Encoding encoding;
  TTextFormat::LineEnding ending;
  bool mixed;
};

// Parameterized over TRoundTripCase; each case runs UnchangedTextSavesTheSameBytes once under its
// own name.
class TextRoundTrip : public testing::TestWithParam<TRoundTripCase> {};

TEST_P(TextRoundTrip, UnchangedTextSavesTheSameBytes) {
  const TRoundTripCase &c = GetParam();
  const TDecodedText d = DecodeTextFile(c.bytes);
  EXPECT_EQ(d.format.encoding, c.encoding);
  EXPECT_EQ(d.format.lineEnding, c.ending);
  // The per-line ending list is expected only for mixed files; uniform files are described by
  // lineEnding alone.
  EXPECT_EQ(!d.format.lineEndings.isEmpty(), c.mixed);
  // CR and CRLF are both normalised to '\n' in the text, so only the format carries the original
  // endings back to EncodeTextFile.
  EXPECT_FALSE(d.text.contains(QLatin1Char('\r')));
  // Starts true so the check below proves that EncodeTextFile clears the flag, not merely that it
  // left it alone.
  bool lossy = true;
  EXPECT_EQ(EncodeTextFile(d.text, d.format, &lossy), c.bytes);
  EXPECT_FALSE(lossy);
}

// Prepends the byte order mark for the chosen order, then the string encoded as UTF-16 in that
// order, which is what DecodeTextFile must detect as Utf16LE or Utf16BE.
QByteArray Utf16(const QString &s, bool le) {
  QStringEncoder e(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
  return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF", 2) + QByteArray(e.encode(s));
}

// Non-ASCII UTF-8 sample with CRLF endings, used for the two UTF-16 round trips and for
// DecodesTheCharacters.
const QString kSample = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F""e\xC2\xA0" "caf\xC3\xA9 \xE6\x97\xA5\xF0\x9F\x98\x80\r\nline 2\r\n");

// Empty input defaults to Utf8 with LF. Invalid or truncated UTF-8 and odd-length UTF-16 fall back
// to Legacy instead of being repaired, while a lone UTF-16 surrogate still counts as Utf16LE. Only
// the first BOM is the marker, so a second one round-trips as text. In "mixed" the endings are
// CRLF, LF, CR, CRLF, CR, CRLF, LF: three CRLF against two LF and two CR, so CRLF is the common
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRoundTrip,
    testing::Values(
        TRoundTripCase{"empty", B(""), TTextFormat::Utf8, TTextFormat::LF, false},
        TRoundTripCase{"utf8_lf", B("a\nb\n"), TTextFormat::Utf8, TTextFormat::LF, false},
        TRoundTripCase{"utf8_no_final_newline", B("a\nb"), TTextFormat::Utf8, TTextFormat::LF,
                       false},
        TRoundTripCase{"utf8_crlf_nbsp", B("caf\xC3\xA9\xC2\xA0x\r\n\r\nz"), TTextFormat::Utf8,
                       TTextFormat::CRLF, false},
        TRoundTripCase{"utf8_cr", B("a\rb\r"), TTextFormat::Utf8, TTextFormat::CR, false},
        TRoundTripCase{"utf8_bom", B("\xEF\xBB\xBFhi\r\n"), TTextFormat::Utf8Bom,
                       TTextFormat::CRLF, false},
        TRoundTripCase{"double_bom", B("\xEF\xBB\xBF\xEF\xBB\xBF"), TTextFormat::Utf8Bom,
                       TTextFormat::LF, false},
        TRoundTripCase{"utf16_double_bom", B("\xFF\xFE\xFF\xFE"), TTextFormat::Utf16LE,
                       TTextFormat::LF, false},
        TRoundTripCase{"bom_only", B("\xEF\xBB\xBF"), TTextFormat::Utf8Bom, TTextFormat::LF,
                       false},
        TRoundTripCase{"mixed", B("a\r\nb\nc\rd\r\n\r\r\n\n"), TTextFormat::Utf8,
                       TTextFormat::CRLF, true},
        TRoundTripCase{"cp1252_crlf_nbsp", B("caf\xE9\xA0.\x80\r\nx\r\n"), TTextFormat::Legacy,
                       TTextFormat::CRLF, false},
        TRoundTripCase{"cp1252_holes", B("\x81\x8D\x8F\x90\x9D\n"), TTextFormat::Legacy,
                       TTextFormat::LF, false},
        TRoundTripCase{"invalid_utf8_overlong", B("\xC0\xAF\n"), TTextFormat::Legacy,
                       TTextFormat::LF, false},
        TRoundTripCase{"invalid_utf8_surrogate", B("\xED\xA0\x80"), TTextFormat::Legacy,
                       TTextFormat::LF, false},
        TRoundTripCase{"truncated_utf8", B("ab\xE6\x97"), TTextFormat::Legacy, TTextFormat::LF,
                       false},
        TRoundTripCase{"utf16le", Utf16(kSample, true), TTextFormat::Utf16LE, TTextFormat::CRLF,
                       false},
        TRoundTripCase{"utf16be", Utf16(kSample, false), TTextFormat::Utf16BE,
                       TTextFormat::CRLF, false},
        TRoundTripCase{"utf16_odd_length", B("\xFF\xFE" "a\0b", 5), TTextFormat::Legacy,
                       TTextFormat::LF, false},
        TRoundTripCase{"utf16_lone_surrogate", B("\xFF\xFE\x00\xD8" "a\0", 6),
                       TTextFormat::Utf16LE, TTextFormat::LF, false}),
    [](const testing::TestParamInfo<TRoundTripCase> &info) { return std::string(info.param.name); });

// Bytes 0 to 255 are neither valid UTF-8 nor UTF-16, so they take the Legacy path and are flagged
// binary; re-encoding must still yield all 256 bytes unchanged.
TEST(TextFileCodec, EveryByteValueSurvivesTheLegacyPath) {
  QByteArray all;
  for (int i = 0; i < 256; ++i)
    all.append(char(i));
  const TDecodedText d = DecodeTextFile(all);
  EXPECT_EQ(d.format.encoding, TTextFormat::Legacy);
  EXPECT_TRUE(d.format.binary);
  EXPECT_EQ(EncodeTextFile(d.text, d.format), all);
}

// Legacy high bytes must become characters rather than raw bytes, UTF-16 text must lose its CRLFs,
// a UTF-8 BOM must not appear in the text, and CR and CRLF must both become '\n'.
TEST(TextFileCodec, DecodesTheCharacters) {
  EXPECT_EQ(DecodeTextFile(B("caf\xE9\xA0.\x80")).text, QString::fromUtf8("caf\xC3\xA9\xC2\xA0.\xE2\x82\xAC"));
  EXPECT_EQ(DecodeTextFile(Utf16(kSample, true)).text, QString(kSample).replace("\r\n", "\n"));
  EXPECT_EQ(DecodeTextFile(B("\xEF\xBB\xBFx")).text, QStringLiteral("x"));
  EXPECT_EQ(DecodeTextFile(B("a\r\nb\rc\n")).text, QStringLiteral("a\nb\nc\n"));
}

TEST(TextFileCodec, EditedMixedTextKeepsKnownEndingsAndUsesTheCommonOneForNewLines) {
  // The three lines record CR, CRLF and CRLF. The two appended lines have no recorded ending, so
  // they take CRLF, the most common ending, while the first line keeps its CR.
  TDecodedText d = DecodeTextFile(B("a\rb\r\nc\r\n"));
  d.text += QStringLiteral("d\ne\n");
  EXPECT_EQ(EncodeTextFile(d.text, d.format), B("a\rb\r\nc\r\nd\r\ne\r\n"));
}

// A 200 KiB ASCII body with one non-ASCII byte at the start or at the very end. A lone 0xE9
// anywhere makes the file Legacy, while a complete two-byte UTF-8 sequence at the end keeps it
// Utf8, so the byte near the end must affect detection.
TEST(TextFileCodec, LargeFilesAreDetectedLikeSmallOnes) {
  const QByteArray body(200 * 1024, 'a');
  for (const QByteArray &bytes : {B("\xE9") + body, body + B("\xE9"), body + B("\xC3\xA9")}) {
    const TDecodedText d = DecodeTextFile(bytes);
    EXPECT_EQ(d.format.encoding, bytes.endsWith("\xC3\xA9") ? TTextFormat::Utf8 : TTextFormat::Legacy);
    EXPECT_EQ(EncodeTextFile(d.text, d.format), bytes);
  }
}

// A NUL byte marks data as binary. UTF-16 text, whose ASCII characters carry NUL bytes, must not
// be marked binary, and neither must a legacy file with a high byte.
TEST(TextFileCodec, BinaryDetection) {
  EXPECT_TRUE(LooksBinary(B("ab\0cd", 5)));
  EXPECT_FALSE(LooksBinary(B("plain text\n")));
  EXPECT_FALSE(LooksBinary(Utf16(QStringLiteral("hi"), true)));
  EXPECT_TRUE(DecodeTextFile(B("ab\0cd", 5)).format.binary);
  EXPECT_FALSE(DecodeTextFile(B("caf\xE9")).format.binary);
  EXPECT_FALSE(DecodeTextFile(Utf16(QStringLiteral("hi"), false)).format.binary);
}

// The first string has no byte in the default legacy code page, so lossy is set. The second
// encodes, and the same variable is cleared again, so each call resets the flag.
TEST(TextFileCodec, CharactersOutsideTheCodePageAreReportedAsLossy) {
  TTextFormat f;
  f.encoding = TTextFormat::Legacy;
  bool lossy = false;
  EncodeTextFile(QString::fromUtf8("\xE6\x97\xA5"), f, &lossy);
  EXPECT_TRUE(lossy);
  EncodeTextFile(QString::fromUtf8("\xC3\xA9"), f, &lossy);
  EXPECT_FALSE(lossy);
}

// legacyCodec picks a code page by name in place of the default; each of the two characters must
// encode to one IBM437 byte.
TEST(TextFileCodec, OtherLegacyCodePagesByName) {
  TTextFormat f;
  f.encoding = TTextFormat::Legacy;
  f.legacyCodec = "IBM437";
  EXPECT_EQ(EncodeTextFile(QString::fromUtf8("\xE2\x95\x94\xC3\xA9"), f), B("\xC9\x82"));
}

} // namespace
