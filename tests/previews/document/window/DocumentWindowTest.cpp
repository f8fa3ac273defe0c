// The document window driven offscreen: byte-exact plain text saves, refusal of binary
// files, failed saves, the close query, find and replace through the program's dialog, and
// an RTF written by LibreOffice edited and read back by LibreOffice.

#include "TestSupport.h"
#include "previews/document/RichEditForm.h"
#include "previews/find/FindFormDlg.h"
#include "previews/print/Printing.h"

#include "previews/document/ScintillaInclude.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace tarnwick;
using document::TRichEditForm_M;

namespace {

// Per-test state: a scoped settings hive, a temporary folder, and prompt hooks that record
// questions and messages instead of opening dialogs. answer is what every question returns, and
// saveAsName and saveAsFilter are what the Save As prompt returns. The destructor puts back both
// prompt tables saved at construction.
struct Fixture {
  test::ScopedHive hive;
  QTemporaryDir dir;
  previews::TPreviewPrompts oldPrompts = previews::PreviewPrompts();
  document::TDocumentPrompts oldDocPrompts = document::DocumentPrompts();
  QStringList asked, shown;
  int answer = QMessageBox::Yes;
  QString saveAsName;
  int saveAsFilter = 1;
  Fixture() {
    auto &p = previews::PreviewPrompts();
    // The question's third argument is ignored; the recorded text lets tests check how often, and
    // with what wording, the user was asked.
    p.Question = [this](QWidget *, const QString &text, bool) { asked << text; return answer; };
    p.Information = [this](QWidget *, const QString &text) { shown << text; };
    p.Error = [this](QWidget *, const QString &text) { shown << text; };
    // Writes the chosen filter index through the pointer, then returns the chosen name; an empty
    // name makes SaveAs fail.
    document::DocumentPrompts().SaveAs = [this](QWidget *, const QString &, const QStringList &, int *filter) {
      *filter = saveAsFilter;
      return saveAsName;
    };
    // The StartProgram hook always returns false.
    document::DocumentPrompts().StartProgram = [](const QString &, const QStringList &, const QString &) { return false; };
  }
  ~Fixture() {
    previews::PreviewPrompts() = oldPrompts;
    document::DocumentPrompts() = oldDocPrompts;
  }
  // Writes the bytes to a file in the temporary folder and returns its full path.
  QString file(const QString &name, const QByteArray &bytes) const {
    const QString path = dir.filePath(name);
    test::WriteFile(path, bytes);
    return path;
  }
};

// Types `text` at the start of the document as a user would.
void typeAtStart(TRichEditForm_M &w, const QString &text) {
  QWidget *editor = w.Editor();
  // Moves the caret to the start of whichever editor the window shows: by line and column for the
  // plain one, and with QTextCursor::Start for the rich one.
  if (w.PlainEditor()) {
    w.PlainEditor()->setCursorPosition(0, 0);
    editor = w.PlainEditor()->viewport();
  } else {
    w.RichEditor()->moveCursor(QTextCursor::Start);
    editor = w.RichEditor()->viewport();
  }
  w.Editor()->setFocus();
  QTest::keyClicks(w.Editor(), text);
  (void)editor;
}

struct ByteCase {
  const char *name;
  QByteArray bytes, prefix; // what a typed "X" at the start adds after any BOM
  // Count of leading byte order mark bytes; the typed text must land after them.
  int bom;
};

// Keeps embedded NUL bytes, which the UTF-16 case needs.
QByteArray bytesOf(const char *s, int n) { return QByteArray(s, n); }

// Each file must open in the plain editor, save unchanged, and then save again with "X" typed at
// the start.
TEST(DocumentWindow, PlainTextSavesByteForByte) {
  const ByteCase cases[] = {
      {"utf8.txt", QByteArray("h\xc3\xa9llo\nw\xc3\xb6rld\n"), "X", 0},
      {"bom.txt", QByteArray("\xef\xbb\xbf" "caf\xc3\xa9\r\nend"), "X", 3},
      {"utf16.txt", bytesOf("\xff\xfe" "a\0\xe9\0\r\0\n\0b\0", 12), QByteArray("X\0", 2), 2},
      {"crlf.txt", QByteArray("one\r\ntwo\r\n\r\nthree\r\n"), "X", 0},
      {"legacy.txt", QByteArray("caf\xe9 \xa0nbsp\xa0\r\n\x80uro\n"), "X", 0},
      {"mixed.txt", QByteArray("a\r\nb\nc\rd"), "X", 0},
  };
  for (const ByteCase &c : cases) {
    Fixture f;
    const QString path = f.file(QLatin1String(c.name), c.bytes);
    {
      TRichEditForm_M w;
      ASSERT_TRUE(w.OpenFile(path, false));
      ASSERT_TRUE(w.PlainEditor() != nullptr);
      EXPECT_FALSE(w.Modified());
      // Forces a save of the unchanged text, which must write back exactly the original bytes.
      w.SetModified(true);
      ASSERT_TRUE(w.Save()) << c.name;
      EXPECT_EQ(test::ReadFile(path), c.bytes) << c.name << ": an unchanged document saves the same bytes";
      typeAtStart(w, QStringLiteral("X"));
      EXPECT_TRUE(w.Modified()) << c.name;
      // Status panel 1 shows "Modified" while there are unsaved edits, and a save clears it.
      EXPECT_EQ(w.StatusPanel(1)->text(), QStringLiteral("Modified"));
      ASSERT_TRUE(w.Save());
      EXPECT_EQ(w.StatusPanel(1)->text(), QString());
      // For bom.txt, bom is 3, so the file must become the three BOM bytes, then "X", then the
      // rest. For utf16.txt the two BOM bytes come first, then "X\0".
      EXPECT_EQ(test::ReadFile(path), c.bytes.left(c.bom) + c.prefix + c.bytes.mid(c.bom)) << c.name;
    }
    // None of these text files may raise a question, unlike a binary file.
    EXPECT_TRUE(f.asked.isEmpty()) << c.name;
  }
}

TEST(DocumentWindow, StatusShowsLinesAndCaret) {
  Fixture f;
  const QString path = f.file(QStringLiteral("lines.txt"), "one\ntwo\nthree\n");
  TRichEditForm_M w;
  w.OpenFile(path, false);
  // Panel 2 counts lines: three newline-terminated lines show as 3.
  EXPECT_EQ(w.StatusPanel(2)->text(), QStringLiteral("3 Lines"));
  w.PlainEditor()->setCursorPosition(1, 2);
  EXPECT_EQ(w.StatusPanel(0)->text(), QStringLiteral("Line:   2   Col:   3"));
}

TEST(DocumentWindow, BinaryFileIsSavedOnlyWhenConfirmed) {
  Fixture f;
  // NUL and high bytes make this open as binary, so each save asks once before writing.
  const QByteArray original("ab\0\x01\xff\xfe" "cd", 8);
  const QString path = f.file(QStringLiteral("data.dat"), original);
  TRichEditForm_M w;
  w.OpenFile(path, false);
  typeAtStart(w, QStringLiteral("Z"));
  // Answering No refuses the save: the file keeps its original bytes and the window stays
  // modified.
  f.answer = QMessageBox::No;
  EXPECT_FALSE(w.Save());
  EXPECT_EQ(f.asked.size(), 1);
  EXPECT_EQ(test::ReadFile(path), original);
  EXPECT_TRUE(w.Modified());
  f.answer = QMessageBox::Yes;
  // Answering Yes writes the edited text, with the typed Z ahead of the original content.
  EXPECT_TRUE(w.Save());
  EXPECT_TRUE(test::ReadFile(path).startsWith("Zab"));
}

TEST(DocumentWindow, FailedSaveKeepsTheWindowAndReportsNotSaved) {
  Fixture f;
  const QString folder = f.dir.filePath(QStringLiteral("gone"));
  QDir().mkpath(folder);
  const QString path = folder + QStringLiteral("/a.txt");
  test::WriteFile(path, "text\n");
  auto *w = new TRichEditForm_M;
  QList<bool> writing;
  // Records each IgnoreFolderChanges call. A save raises it before writing and lowers it
  // afterwards, even when the write fails.
  w->IgnoreFolderChanges = [&writing](bool on) { writing << on; };
  w->OpenFile(path, false);
  typeAtStart(*w, QStringLiteral("more "));
  // Removing the folder after editing makes the next write fail.
  QDir(folder).removeRecursively();
  w->show();
  // With SaveWithoutAsking the close saves without a question. The failure keeps the window open
  // and modified, leaves DocumentSaved false and shows one error.
  document::SaveWithoutAsking() = true;
  EXPECT_FALSE(w->close());
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(document::DocumentSaved());
  EXPECT_TRUE(w->Modified());
  EXPECT_EQ(f.shown.size(), 1);
  EXPECT_EQ(writing, (QList<bool>{true, false})); // lowered after the failed write
  // Asked instead: Yes fails the same way, Cancel and No report "not saved".
  document::SaveWithoutAsking() = false;
  f.answer = QMessageBox::Yes;
  EXPECT_FALSE(w->close());
  EXPECT_FALSE(document::DocumentSaved());
  // The question names the file by its full path.
  EXPECT_EQ(f.asked.value(0), QStringLiteral("Save changes to %1?").arg(path));
  f.answer = QMessageBox::Cancel;
  EXPECT_FALSE(w->close());
  EXPECT_FALSE(document::DocumentSaved());
  f.answer = QMessageBox::No;
  // No discards the edits: the close goes through, but DocumentSaved stays false.
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(document::DocumentSaved());
  // Created with new, so it is deleted here after the last close.
  delete w;
}

TEST(DocumentWindow, CloseQuerySavesOnYesAndWithoutAsking) {
  // Runs once answering a question with Yes and once saving without asking. Both must save the
  // typed "1" and bracket the write with IgnoreFolderChanges true then false.
  for (const bool withoutAsking : {false, true}) {
    Fixture f;
    const QString path = f.file(QStringLiteral("a.txt"), "abc\n");
    auto *w = new TRichEditForm_M;
    QList<bool> writing;
    w->IgnoreFolderChanges = [&writing](bool on) { writing << on; };
    w->OpenFile(path, false);
    typeAtStart(*w, QStringLiteral("1"));
    w->show();
    document::SaveWithoutAsking() = withoutAsking;
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(document::DocumentSaved());
    EXPECT_EQ(f.asked.size(), withoutAsking ? 0 : 1);
    EXPECT_EQ(test::ReadFile(path), QByteArray("1abc\n"));
    EXPECT_EQ(writing, (QList<bool>{true, false}));
    delete w;
  }
  // SaveWithoutAsking is global, so it is reset for later tests.
  document::SaveWithoutAsking() = false;
}

TEST(DocumentWindow, SaveAsKeepsTheOldNamesFormatAndAddsTheFilterExtension) {
  Fixture f;
  const QString path = f.file(QStringLiteral("a.txt"), "plain {\\rtf1 codes}\n");
  TRichEditForm_M w;
  QSignalSpy saved(&w, &TRichEditForm_M::SavedAs);
  w.OpenFile(path, false);
  EXPECT_EQ(w.Text(), QStringLiteral("plain {\\rtf1 codes}\n")); // the codes show in plain mode
  // A name without an extension and filter 1 make SaveAs append .txt, giving b.txt. The plain
  // format is kept, so the RTF-like codes are written back verbatim.
  f.saveAsName = f.dir.filePath(QStringLiteral("b"));
  f.saveAsFilter = 1;
  ASSERT_TRUE(w.SaveAs());
  EXPECT_EQ(w.FileName(), f.dir.filePath(QStringLiteral("b.txt")));
  EXPECT_EQ(test::ReadFile(w.FileName()), QByteArray("plain {\\rtf1 codes}\n"));
  // SavedAs is emitted once for the successful Save As.
  EXPECT_EQ(saved.size(), 1);
  // An empty name from the prompt makes SaveAs return false.
  f.saveAsName.clear();
  EXPECT_FALSE(w.SaveAs());
}

// ---- find and replace -----------------------------------------------------------------

struct FindFixture : Fixture {
  // The dialog under test, shown for a document window opened from the given text in rich or plain
  // mode.
  find::TFindFormDlg dlg;
  std::unique_ptr<TRichEditForm_M> w;
  FindFixture(const QByteArray &text, bool rich) {
    w = std::make_unique<TRichEditForm_M>();
    w->OpenFile(file(QStringLiteral("f.txt"), text), rich);
    dlg.ShowFor(w.get());
  }
  // Returns the selection from whichever editor the window uses, so checks work in both modes.
  QString selected() const {
    if (w->RichEditor())
      return w->RichEditor()->textCursor().selectedText();
    return w->PlainEditor()->selectedText();
  }
  void replaceAll(const QString &what, const QString &with) {
    dlg.FindBox()->setEditText(what);
    dlg.ReplaceBox()->setEditText(with);
    dlg.ReplaceAllClick();
  }
};

// The parameter chooses rich (true) or plain (false) mode for the same find tests.
class DocumentFind : public ::testing::TestWithParam<bool> {};

// In "the cat the", "the" is found at 0 and then at 8. The third search returns -1 and reports the
// end of the document, and a pattern that never occurs reports not found.
TEST_P(DocumentFind, FindNextWalksTheDocumentThenReportsTheEnd) {
  FindFixture f("the cat the", GetParam());
  f.dlg.FindBox()->setEditText(QStringLiteral("the"));
  f.dlg.FindNextClick();
  EXPECT_EQ(f.dlg.LastFoundPosition(), 0);
  f.dlg.FindNextClick();
  EXPECT_EQ(f.dlg.LastFoundPosition(), 8);
  EXPECT_EQ(f.selected(), QStringLiteral("the"));
  f.dlg.FindNextClick();
  EXPECT_EQ(f.dlg.LastFoundPosition(), -1);
  EXPECT_EQ(f.shown, QStringList{QStringLiteral("Tarnwick has finished searching the document.")});
  f.dlg.FindBox()->setEditText(QStringLiteral("dog"));
  f.dlg.FindNextClick();
  EXPECT_EQ(f.shown.value(1), QStringLiteral("Search string \"dog\" not found!"));
}

// After a hit at 0 the next search starts at 1, not again at 0, so in "aab" the hits are 0 and
// then 1.
TEST_P(DocumentFind, AMatchAtZeroContinuesAtOne) {
  FindFixture f("aab", GetParam());
  f.dlg.FindBox()->setEditText(QStringLiteral("a"));
  f.dlg.FindNextClick();
  EXPECT_EQ(f.dlg.LastFoundPosition(), 0);
  f.dlg.FindNextClick();
  EXPECT_EQ(f.dlg.LastFoundPosition(), 1);
  // Single replaces step over their own text ("ba" holds "a").
  f.dlg.ResetSearch();
  f.dlg.ReplaceBox()->setEditText(QStringLiteral("ba"));
  for (int i = 0; i < 3; ++i)
    f.dlg.ReplaceClick();
  // Three clicks turn "aab" into "babab", so the "a" inside each inserted "ba" is not matched
  // again, and no message is shown.
  EXPECT_EQ(f.w->Text(), QStringLiteral("babab"));
  EXPECT_TRUE(f.shown.isEmpty());
}

// Each case checks the result text, a single message with the replacement count, a reset
// LastFoundPosition and the modified flag. A newline between hits, whole-word matching and case
// folding of accented letters are all covered.
TEST_P(DocumentFind, ReplaceAllCountsEveryHitOnceAndEnds) {
  struct Case {
    const char *text, *what, *with;
    bool wholeWord, matchCase;
    const char *expected;
    int count;
  } cases[] = {
      {"aaa", "a", "b", false, false, "bbb", 3},
      {"aaa", "a", "aa", false, false, "aaaaaa", 3},
      {"aaa", "a", "aa", false, true, "aaaaaa", 3},
      {"a\nxa", "a", "ba", false, false, "ba\nxba", 2},
      {"cat concat cat", "cat", "dog", true, false, "dog concat dog", 2},
      {"The the", "the", "a", false, true, "The a", 1},
      {"caf\xc3\xa9 \xc3\xa9t\xc3\xa9", "\xc3\xa9", "e", false, false, "cafe ete", 3},
      {"caf\xc3\xa9 \xc3\x89t\xc3\xa9", "\xc3\xa9", "e", false, true, "cafe \xc3\x89te", 2},
  };
  for (const Case &c : cases) {
    FindFixture f(c.text, GetParam());
    f.dlg.WholeWordBox()->setChecked(c.wholeWord);
    f.dlg.MatchCaseBox()->setChecked(c.matchCase);
    f.replaceAll(QString::fromUtf8(c.what), QString::fromUtf8(c.with));
    EXPECT_EQ(f.w->Text(), QString::fromUtf8(c.expected)) << c.text;
    EXPECT_EQ(f.shown, QStringList{QStringLiteral("Tarnwick has made %1 replacements").arg(c.count)}) << c.text;
    // Replace All leaves no current hit, so a following Find Next starts afresh.
    EXPECT_EQ(f.dlg.LastFoundPosition(), -1);
    EXPECT_TRUE(f.w->Modified());
    // One undo step takes it all back.
    f.w->Action(QStringLiteral("mnuUndo"))->trigger();
    EXPECT_EQ(f.w->Text(), QString::fromUtf8(c.text)) << c.text;
  }
}

// Mark All must not change the text or set the modified flag, and a hit raises no message; a
// pattern with no hits reports not found.
TEST_P(DocumentFind, MarkAllLeavesTheTextUnchanged) {
  FindFixture f("x y x y x", GetParam());
  f.dlg.FindBox()->setEditText(QStringLiteral("x"));
  f.dlg.MarkAllClick();
  EXPECT_TRUE(f.shown.isEmpty());
  EXPECT_FALSE(f.w->Modified());
  EXPECT_EQ(f.dlg.LastFoundPosition(), -1);
  f.dlg.FindBox()->setEditText(QStringLiteral("z"));
  f.dlg.MarkAllClick();
  EXPECT_EQ(f.shown, QStringList{QStringLiteral("Search string \"z\" not found!")});
}

// Test names end in Rich or Plain according to the parameter.
INSTANTIATE_TEST_SUITE_P(PlainAndRich, DocumentFind, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "Rich" : "Plain"; });

// ---- RTF through LibreOffice -------------------------------------------------------------

TEST(DocumentWindow, LibreOfficeRtfIsEditedAndReadBack) {
  // The test is skipped, not failed, when LibreOffice is absent or cannot convert.
  const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
  if (soffice.isEmpty())
    GTEST_SKIP() << "LibreOffice missing";
  Fixture f;
  const QString html = f.file(QStringLiteral("source.html"),
                              "<html><body><p><b>Bold title</b></p><p>Second paragraph with <i>italics</i>.</p>"
                              "<ul><li>first item</li><li>second item</li></ul></body></html>");
  // HOME in the temporary folder keeps LibreOffice's profile out of the user's home.
  QProcessEnvironment env;
  env.insert(QStringLiteral("HOME"), f.dir.path());
  const QString outDir = f.dir.filePath(QStringLiteral("out"));
  // Converts HTML to RTF with the HTML (StarWriter) import filter, so the RTF opened below is
  // LibreOffice's own output.
  auto r = test::RunProgram(soffice, {QStringLiteral("--headless"), QStringLiteral("--infilter=HTML (StarWriter)"),
                                      QStringLiteral("--convert-to"), QStringLiteral("rtf"),
                                      QStringLiteral("--outdir"), outDir, html},
                            env);
  const QString rtf = outDir + QStringLiteral("/source.rtf");
  if (r.exitCode != 0 || !QFileInfo::exists(rtf))
    GTEST_SKIP() << "LibreOffice could not convert: " << r.err.constData();
  {
    TRichEditForm_M w;
    // The rich flag is false, yet the RTF file must open in the rich editor.
    ASSERT_TRUE(w.OpenFile(rtf, false));
    ASSERT_TRUE(w.RichEditor() != nullptr);
    EXPECT_TRUE(w.Text().contains(QStringLiteral("Second paragraph with italics.")));
    typeAtStart(w, QStringLiteral("EDITED "));
    ASSERT_TRUE(w.Save());
  }
  EXPECT_TRUE(test::ReadFile(rtf).startsWith("{\\rtf"));
  const QString back = f.dir.filePath(QStringLiteral("back"));
  // LibreOffice converts the saved RTF to plain text. The typed words must come before the bold
  // title, and the list must survive the edit.
  r = test::RunProgram(soffice, {QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("txt:Text"),
                                 QStringLiteral("--outdir"), back, rtf},
                       env);
  ASSERT_EQ(r.exitCode, 0) << r.err.constData();
  const QString text = QString::fromUtf8(test::ReadFile(back + QStringLiteral("/source.txt")));
  EXPECT_TRUE(text.contains(QStringLiteral("EDITED Bold title"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("second item"))) << text.toStdString();
}

} // namespace

namespace {

// Printing goes to a PDF because no printer is reported, and pdftotext reads the PDF back. The
// typed text must be absent, because printing uses the file on disk.
TEST(DocumentWindow, PrintTakesTheFileOnDiskNotTheEdits) {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (pdftotext.isEmpty())
    GTEST_SKIP() << "pdftotext missing";
  Fixture f;
  const QString path = f.file(QStringLiteral("p.txt"), "printed from disk\nsecond line\n");
  const QString pdf = f.dir.filePath(QStringLiteral("out.pdf"));
  const print::TPrintPrompts old = print::PrintPrompts();
  // Print hooks are swapped so the PDF goes to a known path and errors are recorded; the old hooks
  // are put back after printing.
  print::PrintPrompts().HasPrinter = [] { return false; };
  print::PrintPrompts().PdfFileName = [&pdf](QWidget *, const QString &) { return pdf; };
  print::PrintPrompts().Error = [&f](QWidget *, const QString &text) { f.shown << text; };
  TRichEditForm_M w;
  w.OpenFile(path, false);
  typeAtStart(w, QStringLiteral("UNSAVED "));
  w.Print();
  print::PrintPrompts() = old;
  EXPECT_TRUE(f.shown.isEmpty());
  const auto r = test::RunProgram(pdftotext, {pdf, QStringLiteral("-")});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.contains("printed from disk")) << r.out.constData();
  EXPECT_TRUE(r.out.contains("second line"));
  EXPECT_FALSE(r.out.contains("UNSAVED"));
}

} // namespace
