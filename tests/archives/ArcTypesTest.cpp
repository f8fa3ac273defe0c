/*
 * Checks the archive-type helpers against fixed tables: ten-character display names, membership in
 * the recognised, writable, extractable and password sets, known extensions, the packing ratio,
 * attribute strings, error texts and formatted error lines. The table tests loop over their cases
 * and stream the input into the failure message, so a failing check names its case.
 */
#include "archives/engine/ArcTypes.h"

#include <gtest/gtest.h>

using namespace tarnwick::archives;

TEST(ArcTypes, NamesArePaddedToTen) {
  // Each expected name is exactly ten characters including trailing blanks, and the MsGZ one
  // contains a tab, so the comparison is byte for byte with no trimming.
  const struct { TArcType t; const char *name; } cases[] = {
      {atNA, "Not avail."}, {atUnsupported, "Unsupport."}, {atFileOpenErr, "File Error"},
      {atBhExe, "BH  SFX   "}, {atJar, "Java JAR  "}, {atMsGZ, "MsGZ\t     "},
      {atZipMV, "Zip MVol  "}, {atZoo, "ZOO       "}, {atGZip, "GZip      "},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ArcTypeName(c.t), QString::fromLatin1(c.name)) << c.t;
}

TEST(ArcTypes, TypeSets) {
  EXPECT_FALSE(IsRecognisedType(atUnknown));
  EXPECT_TRUE(IsRecognisedType(atACE));
  EXPECT_TRUE(IsRecognisedType(atZoo));
  EXPECT_TRUE(IsWritableType(atUue));
  EXPECT_FALSE(IsWritableType(atZipExe));
  for (TArcType t : {atHa, atMsGZ, atPak, atPakExe, atUnknown})
    EXPECT_FALSE(IsExtractableType(t)) << t;
  for (TArcType t : {atBhExe, atZipMV, atUue, atRarExe, atLzhExe})
    EXPECT_TRUE(IsExtractableType(t)) << t;
  EXPECT_TRUE(SupportsPassword(atJar));
  EXPECT_FALSE(SupportsPassword(atCab));
  EXPECT_TRUE(IsKnownArchiveExtension(".xxe"));
  EXPECT_TRUE(IsKnownArchiveExtension(".Z"));
  // The extension must carry its leading dot: "zip" without one is rejected, while the
  // single-letter ".Z" is accepted.
  EXPECT_FALSE(IsKnownArchiveExtension("zip"));
  EXPECT_FALSE(IsKnownArchiveExtension(".7z"));
}

TEST(ArcTypes, RatioRule) {
  // Ratio gives the whole-number percentage saved, rounded: 50 of 100 gives 50, and 50050 of
  // 200101 gives 75. A zero size on either side, or packed not smaller than unpacked, gives 0. The
  // last case exceeds 32 bits and still gives 100.
  const struct { int64_t p, u; int r; } cases[] = {
      {99, 100, 1}, {0, 100, 0}, {100, 0, 0}, {100, 100, 0}, {150, 100, 0},
      {50, 100, 50}, {50050, 200101, 75}, {1, 3000000000LL, 100},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Ratio(c.p, c.u), c.r) << c.p << "/" << c.u;
}

TEST(ArcTypes, AttributeTexts) {
  // Without the unix flag the text is four letters in the order a, r, s, h, with d or v in the
  // first place; 0x18 shows v where 0x10 alone shows d. With it, the text is ten rwx-style
  // characters. Each text ends with the decimal value in parentheses, and an unknown type gives an
  // empty string.
  const struct { TArcType t; uint32_t a; bool unix; const char *text; } cases[] = {
      {atZip, 0x20, false, "a___ (32)"},
      {atZip, 0x27, false, "arsh (39)"},
      {atZip, 0x18, false, "v___ (24)"},
      {atZip, 0x10, false, "d___ (16)"},
      {atZip, 0x81A40000u, false, "____ (2175008768)"},
      {atRar, 0x41ED, true, "drwxr_xr_x (16877)"},
      {atACE, 0x9C0, true, "_rws______ (2496)"},
      {atACE, 0x800, true, "___S______ (2048)"},
      {atRar, 0x41ED, false, "ars_ (16877)"},
      {atUnknown, 0x20, false, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(AttrText(c.t, c.a, c.unix), QString::fromLatin1(c.text)) << c.a;
}

TEST(ArcTypes, ErrorLines) {
  EXPECT_EQ(ErrorText(25248), "Inconsistant local header");
  EXPECT_EQ(ErrorText(26517), "Invalid password");
  // FormatErrorLine lower-cases the path and the name, separates fields with three blanks, labels
  // the code Error# or Message#, and appends the extra text after its own error text.
  EXPECT_EQ(FormatErrorLine("/A/B.zip", "X.TXT", 25151, "more"),
            "/a/b.zip:   x.txt   Error#: 25151   : File fails CRC check   more");
  EXPECT_EQ(FormatErrorLine("a", "b", 26522, ""), "a:   b   Message#: 26522   : Password failed   ");
  // Codes 26800 and 25901 produce no line at all, although 26800 still has its own text in
  // ErrorText.
  EXPECT_TRUE(FormatErrorLine("a", "b", 26800, "").isEmpty());
  EXPECT_TRUE(FormatErrorLine("a", "b", 25901, "").isEmpty());
  EXPECT_EQ(ErrorText(26800), "Skipped File");
}
