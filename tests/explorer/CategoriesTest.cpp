/*
 * Tests the extension lookup CategoryOf, the TShowFilter that decides which file names a Show
 * setting admits, the state changes ApplyShowMenuClick makes for each menu tag, and
 * SourceCodeListFromMasks. Cases run against DefaultFilters or edited copies of it. describe
 * renders a TShowState as a string of set flags plus the custom caption, so whole states can be
 * compared and printed in one step.
 */
#include "explorer/core/Categories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace tarnwick;
using namespace tarnwick::explorer;
using settings::TShowState;

namespace {

// Walks the ShowValues table of names and member pointers and lists the name of each flag that is
// set; two states give the same string only when their flags and caption match.
QString describe(const TShowState &s) {
  QStringList on;
  for (const settings::TShowValue &v : settings::ShowValues)
    if (s.*v.field)
      on << QLatin1String(v.name);
  return on.join(QLatin1Char(',')) + QStringLiteral(" caption=") + s.StarDotStarCaption;
}

// A default-constructed state has AllFiles checked, so it is cleared here to start from a state
// that admits nothing.
TShowState nothingChecked() {
  TShowState s;
  s.AllFiles = false;
  return s;
}

} // namespace

TEST(CategoriesLookup, FirstListInLookupOrderIgnoringCase) {
  const settings::TFilters filters = settings::DefaultFilters();
  const struct {
    const char *extension;
    TPreviewCategory category;
  } cases[] = {
      {".html", pcInternet}, {".HTML", pcInternet}, {".asp", pcInternet},     {"", pcHex},
      {".", pcHex},          {".xyz", pcHex},       {".dof", pcDocument},     {".txt", pcDocument},
      {".cpp", pcSourceCode}, {".CSS", pcSourceCode}, {".gz", pcArchive},     {".GZIP", pcArchive},
      {".gzip", pcArchive},  {".doc", pcWord},      {".DOC", pcWord},         {".JPG", pcImage},
      {".xls", pcSpreadsheet}, {".wav", pcMultimedia}, {".txt ", pcHex},
  };
  for (const auto &c : cases)
    EXPECT_EQ(CategoryOf(QString::fromUtf8(c.extension), filters), c.category) << c.extension;
}

TEST(CategoriesLookup, EditedListsDecide) {
  settings::TFilters filters = settings::DefaultFilters();
  // ".txt" added to the Image list beats Document; with ".html" gone from Internet, the Source
  // Code list answers.
  filters.lists[settings::flImage] << QStringLiteral(".txt");
  filters.lists[settings::flInternet].removeAll(QStringLiteral(".html"));
  EXPECT_EQ(CategoryOf(QStringLiteral(".TXT"), filters), pcImage);
  EXPECT_EQ(CategoryOf(QStringLiteral(".html"), filters), pcSourceCode);
}

// The Show filter's own lookup agrees with CategoryOf for every listed extension, either case.
TEST(CategoriesShowFilter, CategoryItemsAgreeWithCategoryOf) {
  const settings::TFilters filters = settings::DefaultFilters();
  const struct {
    bool TShowState::*item;
    // Categories each Show item admits; the Document item admits both pcWord and pcDocument.
    std::vector<TPreviewCategory> admits;
  } items[] = {
      {&TShowState::Hex, {pcHex}},           {&TShowState::Zip, {pcArchive}},
      {&TShowState::Image, {pcImage}},       {&TShowState::Internet, {pcInternet}},
      {&TShowState::Document, {pcWord, pcDocument}}, {&TShowState::Multimedia, {pcMultimedia}},
      {&TShowState::SpreadSheet, {pcSpreadsheet}},   {&TShowState::SourceCode, {pcSourceCode}},
  };
  // The unlisted ".xyz" plus every listed extension in both lower and upper case.
  QStringList extensions{QStringLiteral(".xyz")};
  for (const QStringList &list : filters.lists)
    for (const QString &e : list)
      extensions << e << e.toUpper();
  for (const auto &item : items) {
    TShowState show = nothingChecked();
    show.*item.item = true;
    const TShowFilter filter(show, filters);
    for (const QString &e : extensions) {
      const bool expected = std::count(item.admits.begin(), item.admits.end(), CategoryOf(e, filters)) > 0;
      // The "/x/file" prefix makes the extension come from a full path.
      EXPECT_EQ(filter.Accepts(QStringLiteral("/x/file") + e, false), expected) << describe(show).toStdString() << " " << e.toStdString();
    }
  }
}

TEST(CategoriesShowFilter, Table) {
  const settings::TFilters filters = settings::DefaultFilters();
  using Setup = std::function<void(TShowState &)>;
  // Returns a setup that checks the custom item and sets its mask list as the caption.
  const auto custom = [](const char *mask) {
    return Setup([mask](TShowState &s) {
      s.StarDotStar = true;
      s.StarDotStarCaption = QString::fromUtf8(mask);
    });
  };
  // All Files and a "*.*" mask admit names with no extension; Hex admits names such as "Makefile"
  // and ".bashrc". Custom masks ignore case and surrounding blanks, "txt" does not match "*.txt",
  // and a caption does nothing while custom is unchecked.
  const struct {
    const char *what;
    Setup setup;
    const char *name;
    bool findResults, accepted;
  } cases[] = {
      {"all files", [](TShowState &s) { s.AllFiles = true; }, "noext", false, true},
      {"all files", [](TShowState &s) { s.AllFiles = true; }, "a.jpg", true, true},
      {"*.* caption", custom("*.*"), "noext", false, true},
      {"*.* caption", custom("*.*"), "a.xyz", true, true},
      {"nothing", [](TShowState &) {}, "a.txt", false, false},
      {"image", [](TShowState &s) { s.Image = true; }, "a.JPG", false, true},
      {"image", [](TShowState &s) { s.Image = true; }, "a.txt", false, false},
      {"document", [](TShowState &s) { s.Document = true; }, "a.doc", false, true},
      {"document", [](TShowState &s) { s.Document = true; }, "a.dof", true, true},
      {"hex", [](TShowState &s) { s.Hex = true; }, "Makefile", false, true},
      {"hex", [](TShowState &s) { s.Hex = true; }, ".bashrc", false, true},
      {"hex", [](TShowState &s) { s.Hex = true; }, "a.png", false, false},
      {"source code", [](TShowState &s) { s.SourceCode = true; }, "a.html", false, false},
      {"custom", custom("*.txt;*.log"), "a.txt", false, true},
      {"custom", custom("*.txt;*.log"), "B.TXT", false, true},
      {"custom", custom("*.txt;*.log"), "c.Log", false, true},
      {"custom", custom("*.txt;*.log"), "d.doc", false, false},
      {"custom", custom("*.txt;*.log"), "txt", false, false},
      {"custom", custom("*.txt;*.log"), "a.txt", true, false},
      {"custom with blanks", custom(" *.TXT ; *.log"), "a.txt", false, true},
      {"custom *.* anywhere", custom("*.bmp;*.*"), "noext", false, true},
      {"custom *.* anywhere", custom("*.bmp;*.*"), "a.xyz", false, true},
      {"custom unchecked", [](TShowState &s) { s.StarDotStarCaption = QStringLiteral("*.txt"); }, "a.txt", false, false},
      {"image + custom", [&](TShowState &s) { s.Image = true; custom("*.txt")(s); }, "a.png", true, true},
      {"image + custom", [&](TShowState &s) { s.Image = true; custom("*.txt")(s); }, "a.txt", true, false},
      {"image + custom", [&](TShowState &s) { s.Image = true; custom("*.txt")(s); }, "a.txt", false, true},
  };
  for (const auto &c : cases) {
    TShowState show = nothingChecked();
    c.setup(show);
    // As the rows show, with find results a custom mask other than "*.*" rejects "a.txt", while
    // category items still admit their files.
    EXPECT_EQ(TShowFilter(show, filters).Accepts(QString::fromUtf8(c.name), c.findResults), c.accepted)
        << c.what << ": " << c.name << (c.findResults ? " (find results)" : "");
  }
}

TEST(CategoriesShowMenu, Rules) {
  using Setup = std::function<void(TShowState &)>;
  const struct {
    const char *what;
    Setup before;
    int tag;
    std::optional<QString> answer;
    bool refresh;
    // after is applied on top of before to build the expected state; answer is the custom dialog's
    // text, with std::nullopt standing for cancel.
    Setup after; // applied to the state before the click
  } cases[] = {
      {"checking All Files unchecks the rest",
       [](TShowState &s) { s.AllFiles = false; s.Image = s.Hex = s.StarDotStar = s.SourceCode = true; },
       tagAllFiles, std::nullopt, true,
       [](TShowState &s) { s.AllFiles = true; s.Image = s.Hex = s.StarDotStar = s.SourceCode = false; }},
      {"unchecking All Files", [](TShowState &) {}, tagAllFiles, std::nullopt, true,
       [](TShowState &s) { s.AllFiles = false; }},
      {"checking an item unchecks All Files", [](TShowState &) {}, tagShowImage, std::nullopt, true,
       [](TShowState &s) { s.Image = true; s.AllFiles = false; }},
      {"unchecking leaves All Files checked", [](TShowState &s) { s.Zip = true; }, tagShowZip, std::nullopt, true,
       [](TShowState &s) { s.Zip = false; }},
      {"unchecking leaves All Files unchecked", [](TShowState &s) { s.AllFiles = false; s.Zip = true; }, tagShowZip,
       std::nullopt, true, [](TShowState &s) { s.Zip = false; }},
      {"custom cancelled", [](TShowState &) {}, tagCustom, std::nullopt, false, [](TShowState &) {}},
      {"custom confirmed", [](TShowState &s) { s.Image = true; }, tagCustom, QStringLiteral("*.txt;*.log"), true,
       [](TShowState &s) { s.StarDotStarCaption = QStringLiteral("*.txt;*.log"); s.StarDotStar = true; s.AllFiles = false; }},
      {"custom confirmed when checked", [](TShowState &s) { s.StarDotStar = true; s.AllFiles = false; }, tagCustom,
       QStringLiteral("*.c"), true, [](TShowState &s) { s.StarDotStarCaption = QStringLiteral("*.c"); }},
      {"unknown tag", [](TShowState &) {}, 90, std::nullopt, false, [](TShowState &) {}},
  };
  // Both states start from the default with All Files checked, so "before" is applied to each, and
  // "after" only to the expected one.
  for (const auto &c : cases) {
    TShowState state, expected;
    c.before(state);
    c.before(expected);
    c.after(expected);
    // Checking All Files clears every other item, and checking any item clears All Files, but
    // unchecking never re-checks it. A confirmed custom mask replaces the caption and leaves
    // custom checked; a cancel or an unknown tag returns false and changes nothing.
    EXPECT_EQ(ApplyShowMenuClick(state, c.tag, c.answer), c.refresh) << c.what;
    EXPECT_EQ(describe(state), describe(expected)) << c.what;
  }
}

TEST(CategoriesShowMenu, EachTagTogglesItsItem) {
  const struct {
    int tag;
    bool TShowState::*item;
  } cases[] = {
      {tagStarDotStar, &TShowState::StarDotStar}, {tagShowHex, &TShowState::Hex},
      {tagShowZip, &TShowState::Zip},             {tagShowImage, &TShowState::Image},
      {tagShowInternet, &TShowState::Internet},   {tagShowDocument, &TShowState::Document},
      {tagShowMultimedia, &TShowState::Multimedia}, {tagShowSpreadsheet, &TShowState::SpreadSheet},
      {tagShowSourceCode, &TShowState::SourceCode},
  };
  for (const auto &c : cases) {
    TShowState state, expected;
    expected.AllFiles = false;
    expected.*c.item = true;
    // The first click from the default sets the item and clears All Files; the second clears the
    // item again, and both return true. tagStarDotStar toggles with no answer given.
    EXPECT_TRUE(ApplyShowMenuClick(state, c.tag));
    EXPECT_EQ(describe(state), describe(expected)) << c.tag;
    EXPECT_TRUE(ApplyShowMenuClick(state, c.tag));
    EXPECT_FALSE(state.*c.item) << c.tag;
  }
}

TEST(CategoriesSourceCode, ListFromMasks) {
  // Copies the default masks, applies the edit, and builds the extension list from them.
  const auto withMasks = [](std::function<void(std::array<QString, settings::LanguageCount> &)> edit) {
    auto masks = settings::DefaultFilters().masks;
    edit(masks);
    return SourceCodeListFromMasks(masks);
  };
  const struct {
    const char *what;
    std::function<void(std::array<QString, settings::LanguageCount> &)> edit;
    QStringList expected;
  } cases[] = {
      {"first-run masks", [](auto &) {},
       {".c", ".cpp", ".def", ".h", ".hpp", ".asp", ".cgi", ".css", ".idc", ".htm", ".html", ".shtm", ".shtml",
        ".java", ".js", ".asm", ".dof", ".dpk", ".dpr", ".pas", ".pl", ".py", ".pyw", ".tcl", ".sql",
        ".bas", ".cls", ".dob", ".frm", ".vbp", ".vbs"}},
      {"C edited to *.c",
       [](auto &m) {
         // Emptying every mask first means only the edited masks contribute.
         m.fill(QString());
         m[settings::lgC] = QStringLiteral("*.c");
       },
       {".c"}},
      {"duplicates, case and one-character entries",
       [](auto &m) {
         // C comes before Perl, so C's "*.C;*.c;*.Pl" gives ".c" then ".pl"; later duplicates in
         // any case are dropped, and "*." with an empty extension adds nothing, so Perl adds
         // nothing new.
         m.fill(QString());
         m[settings::lgPerl] = QStringLiteral("*.PL;*.;*.c");
         m[settings::lgC] = QStringLiteral("*.C;*.c;*.Pl");
       },
       {".c", ".pl"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(withMasks(c.edit), c.expected) << c.what;
}

TEST(CategoriesSourceCode, CMaskEditedToStarDotC) {
  settings::TFilters filters = settings::DefaultFilters();
  filters.masks[settings::lgC] = QStringLiteral("*.c");
  // The list is rebuilt the way the form does after an edit, so the lookup reflects the new C
  // mask.
  filters.lists[settings::flSourceCode] = SourceCodeListFromMasks(filters.masks);
  for (const char *gone : {".cpp", ".h", ".hpp", ".def"})
    EXPECT_EQ(CategoryOf(QString::fromLatin1(gone), filters), pcHex) << gone;
  EXPECT_EQ(CategoryOf(QStringLiteral(".c"), filters), pcSourceCode);
  EXPECT_EQ(CategoryOf(QStringLiteral(".dof"), filters), pcSourceCode); // the Pascal mask names it
}
