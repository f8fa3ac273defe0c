// Source code and Word files from the main window: each opens in its own window; a ".doc"
// the converter rejects falls back to the document window, view only.

#include "TestSupport.h"
#include "app/MainForm.h"
#include "previews/PreviewWindow.h"
#include "previews/document/RichEditForm.h"
#include "previews/source/SourceCodeEditorForm.h"
#include "previews/word/MsConvForm.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace tarnwick;
using app::TMainForm;

namespace {

struct Home {
  QTemporaryDir dir;
  test::ScopedHive hive;
  QByteArray oldHome = qgetenv("HOME");
  Home() {
    qputenv("HOME", dir.path().toLocal8Bit());
    { TMainForm firstRun; }
  }
  ~Home() { qputenv("HOME", oldHome); }
  QString file(const QString &name, const QByteArray &bytes) const {
    const QString path = dir.filePath(name);
    test::WriteFile(path, bytes);
    return path;
  }
};

TEST(SourceAndWordDispatch, EachCategoryOpensItsWindow) {
  Home home;
  TMainForm form;
  const QString c = home.file(QStringLiteral("prog.c"), "int main(void) { return 0; }\n");
  form.OpenPreview(c);
  auto *source = qobject_cast<source::TSourceCodeEditorForm *>(form.PreviewWindows().value(0));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->windowTitle(), c);
  EXPECT_EQ(source->Highlighter(), source::hlCBuilder);

  const QString rtfDoc = home.file(QStringLiteral("letter.doc"), "{\\rtf1\\ansi Dear {\\b reader}\\par}");
  form.OpenPreview(rtfDoc);
  auto *word = qobject_cast<word::TMsConvForm *>(form.PreviewWindows().value(1));
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->Editor()->toPlainText().trimmed(), QStringLiteral("Dear reader"));
  EXPECT_FALSE(word->Action(QStringLiteral("mnuViewOnly"))->isEnabled());

  // Plain text saved as ".doc": the converter rejects it, the document window shows it.
  const QString textDoc = home.file(QStringLiteral("notes.doc"), "just text\n");
  form.OpenPreview(textDoc);
  auto *doc = qobject_cast<document::TRichEditForm_M *>(form.PreviewWindows().last());
  ASSERT_NE(doc, nullptr);
  EXPECT_TRUE(doc->ViewOnlyMode());
  EXPECT_EQ(doc->Text(), QStringLiteral("just text\n"));
}

} // namespace
