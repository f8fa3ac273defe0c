// The source code window on real files: raw bytes in and out, language and colours, the
// find dialog's replace, the close query and the Options dialog's stored colours.

#include "TestSupport.h"
#include "previews/PreviewWindow.h"
#include "previews/document/ScintillaInclude.h"
#include "previews/source/ParamsForm.h"
#include "previews/source/SourceCodeEditorForm.h"
#include "settings/Registry.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::source;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

// Replaces the preview prompts with recorders, so error and question dialogs never block a test.
// Questions return `answer`, which a test sets to Yes, No or Cancel before acting. TearDown puts
// the saved prompts back, so later tests see the originals.
class SourceWindow : public ::testing::Test {
protected:
  void SetUp() override {
    // The copy must be taken before the prompts are replaced, or TearDown would restore the
    // recorders.
    saved = previews::PreviewPrompts();
    previews::PreviewPrompts().Error = [this](QWidget *, const QString &text) { errors << text; };
    previews::PreviewPrompts().Question = [this](QWidget *, const QString &text, bool) {
      questions << text;
      return answer;
    };
  }
  void TearDown() override { previews::PreviewPrompts() = saved; }
  // Writes the bytes into the test's temporary directory and returns the full path for LoadFile.
  QString File(const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    WriteFile(path, bytes);
    return path;
  }
  test::ScopedHive hive;
  QTemporaryDir dir;
  previews::TPreviewPrompts saved;
  QStringList errors, questions;
  int answer = QMessageBox::Yes;
};

TEST_F(SourceWindow, BytesSurviveAnEditAndSave) {
  // `bytes` is a QByteArray so that the NUL case, built with an explicit length of 13, keeps what
  // follows its "\0".
  struct Case {
    const char *name;
    QByteArray bytes;
  } const cases[] = {
      {"crlf.c", "int a;\r\nint b;\r\n"},
      {"latin1.pas", "{ caf\xe9 }\nbegin end.\n"},           // not UTF-8: kept byte for byte
      {"utf8.py", "# na\xc3\xafve \xe2\x82\xac\nprint(1)"}, // no final line end
      {"nul.sql", QByteArray("select 1;\0\x01x\n", 13)},
  };
  // Each file is loaded, gets one byte appended and is saved. The file must then equal the
  // original plus "Z". So CRLF line ends, non-UTF-8 text, a missing final line end and embedded
  // NUL and control bytes must all come through the edit unchanged.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = File(QLatin1String(c.name), c.bytes);
    TSourceCodeEditorForm w(settings::DefaultFilters());
    ASSERT_TRUE(w.LoadFile(path));
    EXPECT_EQ(w.Bytes(), c.bytes);
    EXPECT_FALSE(w.Modified());
    // Moving the caret to the document end first makes the added byte land after every original
    // byte, which is what the expected file content assumes.
    w.RAHLEditor1()->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    w.RAHLEditor1()->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 1UL, "Z");
    EXPECT_TRUE(w.Modified());
    // Status panel 1 carries the modified state as text.
    EXPECT_EQ(w.StatusPanel(1)->text(), QStringLiteral("Modified"));
    ASSERT_TRUE(w.Save());
    EXPECT_EQ(ReadFile(path), c.bytes + "Z");
    EXPECT_FALSE(w.Modified());
  }
  EXPECT_TRUE(errors.isEmpty());
}

// Two values are stored for the CBuilder section before the form exists, so loading a .h file
// reads them. "garbage,,x" has no readable field, so the whole Number element must equal its
// defaults.
TEST_F(SourceWindow, LanguageAndStoredColoursApply) {
  const QString path = File(QStringLiteral("main.h"), "/* c */\nint x;\n");
  const QString key = settings::SettingsKey(QStringLiteral("EditorColors\\CBuilder"));
  settings::WriteString(settings::HKEY_CURRENT_USER, key, QStringLiteral("Comment"), true, QStringLiteral("clRed,clWindow,2"));
  settings::WriteString(settings::HKEY_CURRENT_USER, key, QStringLiteral("Number"), true, QStringLiteral("garbage,,x"));
  TSourceCodeEditorForm w(settings::DefaultFilters());
  ASSERT_TRUE(w.LoadFile(path));
  EXPECT_EQ(w.Highlighter(), hlCBuilder);
  EXPECT_EQ(w.Colors().elements[ceComment].foreground.rgb, qRgb(255, 0, 0));
  EXPECT_EQ(w.Colors().elements[ceNumber], DefaultElementColors(ceNumber)); // unreadable: defaults
  // The lexer's comment style shows the stored colour.
  QsciScintilla *e = w.RAHLEditor1();
  // Colourises the whole text (end -1), so that styles are assigned before one is queried.
  e->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
  const long style = e->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, 1UL);
  const long fore = e->SendScintilla(QsciScintillaBase::SCI_STYLEGETFORE, style);
  EXPECT_EQ(fore, 0x0000FF); // Scintilla colours are blue-green-red
  // The text ends with a line end, yet panel 3 reports 2 lines, so an empty last line is not
  // counted.
  EXPECT_EQ(w.StatusPanel(3)->text(), QStringLiteral("2 Lines"));
}

// Every replacement "aaa" contains the search text "aa". The call still returns 3 and ends, so the
// search goes on after each inserted text instead of rescanning it. A single undo brings back the
// original bytes, so all three replacements form one undo step.
TEST_F(SourceWindow, ReplaceAllIsOneUndoStepAndTerminates) {
  const QString path = File(QStringLiteral("r.c"), "aa x aa\naa\n");
  TSourceCodeEditorForm w(settings::DefaultFilters());
  ASSERT_TRUE(w.LoadFile(path));
  EXPECT_EQ(w.ReplaceAllFrom(QStringLiteral("aa"), QStringLiteral("aaa"), {}, 0), 3);
  EXPECT_EQ(w.Bytes(), QByteArray("aaa x aaa\naaa\n"));
  w.RAHLEditor1()->undo();
  EXPECT_EQ(w.Bytes(), QByteArray("aa x aa\naa\n"));
  // With the default flags, "AA" matches "aa". Searching from position 1 skips the match at 0, and
  // the call returns the next match's start, 5.
  EXPECT_EQ(w.FindAndSelect(QStringLiteral("AA"), {}, 1), 5);
}

// The edit is inserted at the start of the text, yet the clipboard holds the file as it is on
// disk, with CRLF line ends and a final line end added. So SelectAll and Copy take the file's
// content, not the edited buffer.
TEST_F(SourceWindow, CloseQueryAndSelectAllCopyFromDisk) {
  const QString path = File(QStringLiteral("q.java"), "class A {}\nclass B {}");
  // Created on the heap and deleted at the end, because the test closes the window twice.
  auto *w = new TSourceCodeEditorForm(settings::DefaultFilters());
  ASSERT_TRUE(w->LoadFile(path));
  w->RAHLEditor1()->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 3UL, "// ");
  w->SelectAll();
  w->Copy();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("class A {}\r\nclass B {}\r\n"));
  // Cancel keeps the window open after the save question, which names the file.
  answer = QMessageBox::Cancel;
  EXPECT_FALSE(w->close());
  EXPECT_EQ(questions.value(0), QStringLiteral("Save changes to %1?").arg(path));
  // No lets the window close without saving, so the file keeps its original bytes.
  answer = QMessageBox::No;
  EXPECT_TRUE(w->close());
  EXPECT_EQ(ReadFile(path), QByteArray("class A {}\nclass B {}"));
  delete w;
}

// RunOptions is replaced so that ShowOptions runs an options form without showing it. That form
// selects row 1 (Comment), picks red and stores. The test then expects the CBuilder Comment value
// in the registry, the new colour in the open form, and the highlighting switch stored as true.
TEST_F(SourceWindow, OptionsStoreTheChangedCommentColour) {
  const QString path = File(QStringLiteral("x.c"), "/* c */\n");
  TSourceCodeEditorForm w(settings::DefaultFilters());
  ASSERT_TRUE(w.LoadFile(path));
  w.RunOptions = [](TSourceCodeEditorForm *form) {
    TParamsForm options(form->Highlighter(), form);
    options.ElementList()->setCurrentRow(1); // Comment
    options.PickForeground(QColor(255, 0, 0));
    options.Store();
    return true;
  };
  w.ShowOptions();
  const QString key = settings::SettingsKey(QStringLiteral("EditorColors\\CBuilder"));
  EXPECT_EQ(settings::ReadString(settings::HKEY_CURRENT_USER, key, QStringLiteral("Comment")), QStringLiteral("clRed,clWindow,2"));
  EXPECT_EQ(w.Colors().elements[ceComment].foreground.rgb, qRgb(255, 0, 0));
  EXPECT_TRUE(settings::ReadBool(settings::HKEY_CURRENT_USER, settings::SettingsKey(QStringLiteral("EditorColors\\Params")),
                                 QStringLiteral("SytaxHighlighting")));
}

} // namespace
