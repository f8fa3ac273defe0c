// Language choice by file name, and the editor colours as the registry stores them.

#include "TestSupport.h"
#include "previews/source/core/EditorColors.h"
#include "previews/source/core/SourceLanguages.h"
#include "settings/Registry.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::source;

namespace {

// Each name goes through FirstHighlighter and through ChooseHighlighter with highlighting on, and
// here both must give the same language. "app.JS" shows that extensions match whatever their case,
// and a name with an unknown extension or with none ("Makefile") gives hlNone from both.
TEST(SourceLanguages, FileNamesChooseTheirHighlighter) {
  // A local copy of the default filters, because the test later rewrites the HTML mask and must
  // not change the defaults other tests read.
  settings::TFilters filters = settings::DefaultFilters();
  struct Case {
    const char *name;
    THighlighter first, chosen;
  } const cases[] = {
      {"main.h", hlCBuilder, hlCBuilder}, {"app.JS", hlJava, hlJava},   {"index.htm", hlHtml, hlHtml},
      {"unit.pas", hlPascal, hlPascal},   {"q.sql", hlSql, hlSql},      {"run.pyw", hlPython, hlPython},
      {"form.frm", hlVB, hlVB},           {"x.pl", hlPerl, hlPerl},     {"notes.xyz", hlNone, hlNone},
      {"Makefile", hlNone, hlNone},
  };
  for (const Case &c : cases) {
    // Labels any failure inside the loop with the file name being tried.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstHighlighter(QLatin1String(c.name), filters), c.first);
    EXPECT_EQ(ChooseHighlighter(QLatin1String(c.name), filters, true), c.chosen);
  }
  // Off: only the Internet category's HTML stays.
  EXPECT_EQ(ChooseHighlighter(QStringLiteral("main.c"), filters, false), hlNone);
  // With highlighting off, only .htm still gets a language, since it also belongs to the Internet
  // category; a C file gets nothing.
  EXPECT_EQ(ChooseHighlighter(QStringLiteral("index.htm"), filters, false), hlHtml);
  // .htm taken out of the HTML list but still an Internet extension keeps HTML.
  filters.masks[settings::lgHTML] = QStringLiteral("*.asp;*.css");
  // After the rewrite, HTML comes only from the Internet category, not from the HTML mask.
  EXPECT_EQ(ChooseHighlighter(QStringLiteral("index.htm"), filters, true), hlHtml);
}

// Each stored string is "foreground,background,style", and every field that cannot be read falls
// back to the comment defaults on its own. "$00800000" is read in blue-green-red order, so 0x80 in
// its high byte becomes blue. A bare 255 is red. Colour names match whatever their case
// ("clnavy"). Empty fields take clWindow and style 2. Style 9 is rejected while 7 is kept.
TEST(EditorColors, StoredStringsParseWithDefaultsForWhatIsMissingOrBroken) {
  // These defaults are the fallback for broken fields, so an unreadable foreground is expected to
  // equal their foreground.
  const TElementColors comment = DefaultElementColors(ceComment);
  struct Case {
    const char *stored;
    QRgb fg;
    const char *bgName;
    int style;
  } const cases[] = {
      {"clRed,clWindow,1", qRgb(255, 0, 0), "clWindow", 1},
      {"$00800000,,", qRgb(0, 0, 0x80), "clWindow", 2},   // blue-green-red order
      {"255", qRgb(255, 0, 0), "clWindow", 2},           // a plain number
      {"notacolour,$zz,9", comment.foreground.rgb, "clWindow", 2},
      {"", comment.foreground.rgb, "clWindow", 2},
      {"clnavy,clWhite,7", qRgb(0, 0, 0x80), "clWhite", 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    const TElementColors parsed = ParseElementColors(QLatin1String(c.stored), comment);
    EXPECT_EQ(parsed.foreground.rgb, c.fg);
    EXPECT_EQ(parsed.background.name, QLatin1String(c.bgName));
    EXPECT_EQ(parsed.style, c.style);
  }
  // A colour with no name is written as "$" and eight hex digits in the same blue-green-red order.
  // A named colour parsed from a string comes back out unchanged.
  EXPECT_EQ(FormatElementColors(DefaultElementColors(ceNumber)), QStringLiteral("$00800000,clWindow,0"));
  EXPECT_EQ(FormatElementColors(ParseElementColors(QStringLiteral("clRed,clWindow,2"), comment)), QStringLiteral("clRed,clWindow,2"));
}

// Reading "CBuilder" after hive.reopen() checks that the changed comment colour and font size come
// back from what WriteEditorColors stored. It also checks that the write changed no other section.
TEST(EditorColors, SectionsRoundTripThroughTheRegistry) {
  test::ScopedHive hive;
  // Nothing is stored yet, so the section gives the defaults, including the Courier New font.
  TEditorColors colors = ReadEditorColors(QStringLiteral("CBuilder"));
  EXPECT_EQ(colors.elements[ceComment], DefaultElementColors(ceComment));
  EXPECT_EQ(colors.fontName, QStringLiteral("Courier New"));
  colors.elements[ceComment].foreground = *ParseColor(QStringLiteral("clRed"));
  colors.fontSize = 12;
  WriteEditorColors(QStringLiteral("CBuilder"), colors);
  // A section lives under "EditorColors\<section>" in the settings key, with one string per
  // element in the same format ParseElementColors reads. RightMarginColor is written as well,
  // although the test left it unchanged.
  const QString key = settings::SettingsKey(QStringLiteral("EditorColors\\CBuilder"));
  EXPECT_EQ(settings::ReadString(settings::HKEY_CURRENT_USER, key, QStringLiteral("Comment")), QStringLiteral("clRed,clWindow,2"));
  EXPECT_EQ(settings::ReadString(settings::HKEY_CURRENT_USER, key, QStringLiteral("RightMarginColor")), QStringLiteral("clSilver"));
  hive.reopen();
  const TEditorColors back = ReadEditorColors(QStringLiteral("CBuilder"));
  EXPECT_EQ(back.elements[ceComment].foreground.rgb, qRgb(255, 0, 0));
  EXPECT_EQ(back.fontSize, 12);
  // Another section is untouched.
  EXPECT_EQ(ReadEditorColors(QStringLiteral("Java")).elements[ceComment], DefaultElementColors(ceComment));
}

} // namespace
