// The view-only Word window: what it shows, and Save As as a copy that never harms the source.

#include "TestSupport.h"
#include "previews/PreviewWindow.h"
#include "previews/document/RichEditForm.h"
#include "previews/word/MsConvForm.h"

#include <QAction>
#include <QTemporaryDir>
#include <QTextEdit>
#include <gtest/gtest.h>

using namespace tarnwick;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

// Swaps the shared Save As prompt for one that returns name as it stands when the prompt is
// called, so a test can change the answer between calls. The destructor puts the saved prompt
// back.
struct SaveAsAnswer {
  QString name;
  document::TDocumentPrompts saved = document::DocumentPrompts();
  explicit SaveAsAnswer() {
    // The lambda captures this, so the SaveAsAnswer must outlive every SaveAs call made while it
    // is in place.
    document::DocumentPrompts().SaveAs = [this](QWidget *, const QString &, const QStringList &, int *) { return name; };
  }
  ~SaveAsAnswer() { document::DocumentPrompts() = saved; }
};

// 30000 numbered paragraphs make over 600 KiB of RTF. Both the last paragraph and the closing text
// must reach the editor, so a load that stops early fails.
TEST(MsConvForm, LargeRtfLoadsWhole) {
  QTemporaryDir dir;
  QByteArray rtf = "{\\rtf1\\ansi ";
  for (int i = 0; i < 30000; ++i)
    rtf += "Paragraph " + QByteArray::number(i) + " of a long letter.\\par\n";
  rtf += "The end.}";
  ASSERT_GT(rtf.size(), 600 * 1024);
  const QString path = dir.filePath(QStringLiteral("long.doc"));
  WriteFile(path, rtf);
  word::TMsConvForm w;
  ASSERT_TRUE(w.ConvertWithTextConverter(path));
  const QString text = w.Editor()->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("Paragraph 29999 of a long letter.")));
  EXPECT_TRUE(text.trimmed().endsWith(QStringLiteral("The end.")));
  EXPECT_TRUE(w.Editor()->isReadOnly());
  EXPECT_EQ(w.windowTitle(), path);
}

TEST(MsConvForm, SaveAsCopiesAndNeverHarmsTheSource) {
  QTemporaryDir dir;
  const QByteArray bytes = "{\\rtf1 Keep me}";
  const QString path = dir.filePath(QStringLiteral("a.doc"));
  WriteFile(path, bytes);
  word::TMsConvForm w;
  ASSERT_TRUE(w.ConvertWithTextConverter(path));
  SaveAsAnswer answer;
  answer.name = dir.filePath(QStringLiteral("copy")); // ".doc" is added
  ASSERT_TRUE(w.SaveAs());
  // The copy must equal the source bytes exactly, not text exported from the editor.
  EXPECT_EQ(ReadFile(dir.filePath(QStringLiteral("copy.doc"))), bytes);
  answer.name = path; // onto itself
  // Saving onto the source path still reports success and leaves the file's bytes as they were.
  EXPECT_TRUE(w.SaveAs());
  EXPECT_EQ(ReadFile(path), bytes);
}

} // namespace
