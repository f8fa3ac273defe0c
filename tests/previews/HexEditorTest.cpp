// The hex editor control and the hex window, driven by keys, mouse and their commands.

#include "previews/hex/HexEditor.h"
#include "previews/hex/HexEditorForm.h"
#include "settings/Registry.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarnwick::previews;
using tarnwick::test::ReadFile;
using tarnwick::test::WriteFile;

namespace {

// Replaces the global prompt hooks with recorders while the object lives. Input hands out the
// queued answers in order and returns nullopt, as a cancelled box would, once they run out.
// Question always returns questionAnswer.
struct Prompts {
  // Member initialisation runs before the constructor body, so the hooks in use are copied before
  // they are replaced and can be restored by the destructor.
  TPreviewPrompts old = PreviewPrompts();
  QStringList errors, infos, questions;
  QStringList answers; // given to input boxes in turn
  QString saveAs;
  int questionAnswer = QMessageBox::Yes;
  Prompts() {
    auto &p = PreviewPrompts();
    p.Error = [this](QWidget *, const QString &t) { errors << t; };
    p.Information = [this](QWidget *, const QString &t) { infos << t; };
    p.Question = [this](QWidget *, const QString &t, bool) { questions << t; return questionAnswer; };
    p.Input = [this](QWidget *, const QString &, const QString &, const QString &) -> std::optional<QString> {
      if (answers.isEmpty())
        return std::nullopt;
      return answers.takeFirst();
    };
    p.SaveFileName = [this](QWidget *, const QString &, const QString &, const QString &) { return saveAs; };
  }
  ~Prompts() { PreviewPrompts() = old; }
};

// Members are destroyed in reverse order, so the form goes before the prompt hooks and the scoped
// hive, and its closing still reaches them.
struct Window {
  QTemporaryDir dir;
  tarnwick::test::ScopedHive hive;
  Prompts prompts;
  THexEditorForm_M form;
  QString path;
  explicit Window(const QByteArray &bytes, const char *name = "file.bin") {
    path = dir.filePath(QLatin1String(name));
    WriteFile(path, bytes);
    form.setWindowTitle(path);
    form.OpenFile(path);
    form.resize(900, 500);
    form.show();
    form.HexEditor1->setFocus();
    // Lets the show and focus take effect before a test sends keys or reads the widgets.
    QApplication::processEvents();
  }
  THexEditor &editor() { return *form.HexEditor1; }
  void keys(const char *text) { QTest::keyClicks(&editor(), QLatin1String(text)); }
};

} // namespace

// In the hex pane an upper-case 'A' is ignored, and typing '3' over the high nibble 3 changes
// nothing. After the caret is put back on byte 0, 'a' makes 0x3F into 0xAF and moves to the low
// nibble. '0' then gives 0xA0 and moves to byte 1, where "ff" writes 0xFF and the caret stays on
// the last byte.
TEST(HexEditor, TypingInTheHexPaneTakesLowerCaseDigitsOnly) {
  Window w(QByteArray("\x3f\x10", 2));
  THexEditor &e = w.editor();
  w.keys("A");
  EXPECT_FALSE(e.Modified());
  w.keys("3");
  EXPECT_FALSE(e.CanUndo()) << "the same digit records nothing";
  e.Model().SetCaret({0, 0, false});
  w.keys("a");
  EXPECT_EQ(e.Model().Store().ByteAt(0), 0xAF);
  EXPECT_EQ(e.Model().Caret().nibble, 1);
  w.keys("0");
  EXPECT_EQ(e.Model().Caret().index, 1) << "low nibble wraps to the next byte";
  w.keys("ff");
  EXPECT_EQ(e.Model().Store().Bytes(0, 2), QByteArray("\xa0\xff", 2));
  EXPECT_EQ(e.Model().Caret().index, 1) << "no move past the last byte";
  EXPECT_TRUE(e.Model().IsChanged(1));
  // Waiting lets pending events run before the status panel is read.
  QTest::qWait(1);
  EXPECT_EQ(w.form.StatusPanel(2)->text(), QStringLiteral("*"));
}

// With 16 bytes per line and 40 bytes, End goes to 15, Ctrl+End to 39 and Home to 32, the start of
// the last row. Right first moves to the low nibble. Tab switches to the character pane and drops
// the selection, and 'Z' is then written at the caret, byte 33.
TEST(HexEditor, KeysMoveAndSelect) {
  Window w(QByteArray(40, 'k'));
  THexEditor &e = w.editor();
  QTest::keyClick(&e, Qt::Key_End);
  EXPECT_EQ(e.CursorPosition(), 15);
  QTest::keyClick(&e, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(e.CursorPosition(), 39);
  QTest::keyClick(&e, Qt::Key_Home);
  EXPECT_EQ(e.CursorPosition(), 32);
  QTest::keyClick(&e, Qt::Key_Right);
  EXPECT_EQ(e.Model().Caret().nibble, 1);
  QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&e, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(e.SelCount(), 2);
  QTest::keyClick(&e, Qt::Key_Tab);
  EXPECT_TRUE(e.Model().Caret().charPane);
  EXPECT_EQ(e.SelCount(), 0);
  w.keys("Z");
  EXPECT_EQ(e.Model().Store().ByteAt(33), 'Z');
  QTest::keyClick(&e, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(&e, Qt::Key_Left);
  EXPECT_EQ(e.CursorPosition(), 0);
  // Bytes per line 16 -> 32 keeps the caret's byte.
  e.Model().SetCaret({20, 0, false});
  e.SetBytesPerLine(32);
  EXPECT_EQ(e.CursorPosition(), 20);
  EXPECT_THROW(e.SetBytesPerLine(0), THexError);
}

// Ctrl+Shift+3 stores the caret's row in marker 3 (50 / 16 = 3), and Ctrl+3 from the top lands on
// 48, the start of that row. A key reported as '#' with Ctrl+Shift must also be taken as marker 3.
TEST(HexEditor, MarkersByKey) {
  Window w(QByteArray(100, 'm'));
  THexEditor &e = w.editor();
  e.Model().SetCaret({50, 0, false});
  QTest::keyClick(&e, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(e.Model().Marker(3), 3);
  QTest::keyClick(&e, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(&e, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(e.CursorPosition(), 48);
  QTest::keyClick(&e, Qt::Key_NumberSign, Qt::ControlModifier | Qt::ShiftModifier); // shifted 3
  EXPECT_EQ(e.Model().Marker(3), 3);
}

// CellRect gives the rectangle of a byte in the hex pane (with a nibble) or in the character pane.
// A click on the low nibble of byte 5 puts the caret there, and a drag to byte 20 in the character
// pane selects 5..20.
TEST(HexEditor, MouseClicksAndDragsSelect) {
  Window w(QByteArray(64, 'm'));
  THexEditor &e = w.editor();
  const QRect a = e.CellRect(5, false, 1), b = e.CellRect(20, true);
  QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, a.center());
  EXPECT_EQ(e.Model().Caret(), (THexCaret{5, 1, false}));
  QTest::mousePress(e.viewport(), Qt::LeftButton, {}, a.center());
  // The move event is built by hand so that it carries the held left button.
  QMouseEvent move(QEvent::MouseMove, QPointF(b.center()), e.viewport()->mapToGlobal(QPointF(b.center())), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(e.viewport(), &move);
  QTest::mouseRelease(e.viewport(), Qt::LeftButton, {}, b.center());
  EXPECT_EQ(e.Model().SelectionStart(), 5);
  EXPECT_EQ(e.Model().SelectionEnd(), 20);
}

// With 19 bytes, the offsets take two hex digits; a decimal offset drops the prefix, so row 1
// starts "16:".
TEST(HexEditor, RowsShowWhatXxdShows) {
  Window w(QByteArray("Hello, hex world\x01\x02\xff", 19));
  EXPECT_EQ(w.editor().RowText(0), QStringLiteral("0x00:4865 6C6C 6F2C 2068 6578 2077 6F72 6C64 Hello, hex world"));
  EXPECT_EQ(w.editor().RowText(1).left(13), QStringLiteral("0x10:0102 FF "));
  w.editor().SetOffsetDisplay(odDec);
  EXPECT_TRUE(w.editor().RowText(1).startsWith(QStringLiteral("16:0102")));
}

// The first 1000 bytes of a real binary are compared with xxd. Size 1000 gives offsets like
// "0x3E8:", six characters, so the hex field starts at character 6. Forty characters cover eight
// four-digit groups with their spaces.
TEST(HexEditor, HexFieldMatchesXxdForARealProgram) {
  const QString program = QStringLiteral("/usr/bin/ls");
  if (QStandardPaths::findExecutable(QStringLiteral("xxd")).isEmpty() || !QFile::exists(program))
    GTEST_SKIP() << "xxd or the sample is missing";
  Window w(ReadFile(program).left(1000));
  QProcess xxd;
  xxd.start(QStringLiteral("xxd"), {QStringLiteral("-u"), QStringLiteral("-g2"), QStringLiteral("-c16"), QStringLiteral("-l"), QStringLiteral("1000"), program});
  ASSERT_TRUE(xxd.waitForFinished());
  const QList<QByteArray> lines = xxd.readAllStandardOutput().split('\n');
  for (qint64 row = 0; row * 16 < 1000; ++row) {
    const QString ours = w.editor().RowText(row).mid(6, 40).trimmed(); // after "0x3E8:"-wide offsets
    EXPECT_EQ(ours, QString::fromLatin1(lines.at(row).mid(10, 39)).trimmed()) << "row " << row;
  }
}

// "abc" and "300" (one past the last index, 299) show "Invalid position" and leave the caret at 31
// from the case before.
TEST(HexWindow, GotoJumpAndTheirMessages) {
  Window w(QByteArray(300, 'g'));
  const struct {
    const char *answer;
    qint64 position;
    bool error;
  } cases[] = {{"0x1F", 31, false}, {"$1f", 31, false}, {"abc", 31, true}, {"300", 31, true}, {"299", 299, false}};
  for (const auto &c : cases) {
    w.prompts.errors.clear();
    w.prompts.answers = {QLatin1String(c.answer)};
    w.form.GotoClick();
    EXPECT_EQ(w.editor().CursorPosition(), c.position) << c.answer;
    EXPECT_EQ(w.prompts.errors, c.error ? QStringList{QStringLiteral("Invalid position")} : QStringList()) << c.answer;
  }
  w.editor().SetSelStart(200);
  // Jumping back from 200 is expected to stop at 0.
  w.form.Jump(false);
  EXPECT_EQ(w.editor().CursorPosition(), 0);
  w.prompts.answers = {QStringLiteral("x")};
  // An unparseable answer leaves the amount at 1000, and the menu text shows it.
  w.form.JumpAmountClick();
  EXPECT_EQ(HexFindState().jumpAmount, 1000);
  EXPECT_EQ(w.form.Action(QStringLiteral("mnuJumpAmount"))->text(), QStringLiteral("Amount : 1000"));
}

// The helper selects byte 0, runs Find Data with one queued answer and returns the lower end of
// the selection, or -1 when nothing is selected. "48 65 6C" is the case-sensitive "Hel" at 8,
// "Thel" ignores case and finds "HEL" at 2, "thel" finds "hel" at 12, and "ABC" finds the bytes 0A
// BC at 16.
TEST(HexWindow, FindDataAndFindNext) {
  Window w(QByteArray("aaHELlo Hel hel\x00\x0a\xbc", 18));
  auto find = [&](const char *text) {
    w.prompts.answers = {QLatin1String(text)};
    w.editor().SetSelStart(0);
    w.form.FindData();
    return w.editor().SelCount() ? std::min(w.editor().SelStart(), w.editor().SelEnd()) : -1;
  };
  EXPECT_EQ(find("48 65 6C"), 8);
  EXPECT_EQ(find("Thel"), 2);
  EXPECT_EQ(find("thel"), 12);
  EXPECT_EQ(find("ABC"), 16);
  w.prompts.infos.clear();
  find("tnothere");
  EXPECT_EQ(w.prompts.infos, QStringList{QStringLiteral("Data not found.")});
  // A match at offset 0 continues after itself; overlapping matches are found.
  find("61 61");
  EXPECT_EQ(HexFindState().lastMatch, 0);
  // " a" does not occur in the data, so this search misses before "a" is searched from 0.
  w.prompts.answers = {QStringLiteral("t a")};
  w.editor().SetSelStart(0);
  w.form.FindData();
  w.prompts.answers = {QStringLiteral("ta")};
  w.editor().SetSelStart(0);
  w.form.FindData();
  EXPECT_EQ(HexFindState().lastMatch, 0);
  // The data has 'a' only at 0 and 1, so Find Next moves to 1, then reports a miss, then starts
  // over at 0.
  w.form.FindNext();
  EXPECT_EQ(HexFindState().lastMatch, 1);
  w.prompts.infos.clear();
  w.form.FindNext();
  EXPECT_EQ(w.prompts.infos, QStringList{QStringLiteral("Data not found.")}) << "no wrap past the end";
  w.form.FindNext();
  EXPECT_EQ(HexFindState().lastMatch, 0) << "after a miss it starts at 0 again";
  QApplication::processEvents();
  // The last match, one byte at 0, shows as the selection 0 - 0.
  EXPECT_EQ(w.form.StatusPanel(1)->text(), QStringLiteral("Sel : 0 - 0"));
}

// Find Data over a large sparse file: a progress box with Cancel shows while the window keeps
// running; Cancel ends the search with no message and the selection unchanged.
TEST(HexWindow, ALongSearchShowsProgressAndCancelStopsIt) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("sparse.bin"));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(16) << 30))
      GTEST_SKIP() << "no sparse file of 16 GiB here";
  }
  tarnwick::test::ScopedHive hive;
  Prompts prompts;
  THexEditorForm_M form;
  form.setWindowTitle(path);
  form.OpenFile(path);
  form.resize(900, 500);
  form.show();
  // The form is made the active window so that the F3 key event reaches the editor.
  QApplication::setActiveWindow(&form);
  form.HexEditor1->setFocus();
  form.HexEditor1->SetSelStart(5);
  form.HexEditor1->SetSelEnd(9);
  const qint64 selStart = form.HexEditor1->SelStart(), selEnd = form.HexEditor1->SelEnd();
  ASSERT_NE(selStart, selEnd);
  QApplication::processEvents();

  int ticks = 0;
  bool cancelled = false;
  QTimer poll;
  // Every 20 ms the timer looks for the box named SearchProgress. After three ticks while it is
  // visible, it clicks the box's button once. The timer only fires while the key press below is
  // still running the search, so the window keeps handling events meanwhile.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto *box = form.findChild<QProgressDialog *>(QStringLiteral("SearchProgress"));
    if (!box || !box->isVisible() || cancelled)
      return;
    // The window repaints and the box advances while the search runs.
    if (++ticks < 3)
      return;
    cancelled = true;
    QTest::mouseClick(box->findChild<QPushButton *>(), Qt::LeftButton);
  });
  poll.start(20);
  // The answer starting with 't' is character text that cannot occur in a file of zeros, so only
  // the cancel can end the search early.
  prompts.answers = {QStringLiteral("tnot in a file of zeros")};
  HexFindState().pattern.clear(); // Find Next without a pattern asks for one
  QTest::keyClick(form.HexEditor1, Qt::Key_F3);
  poll.stop();
  EXPECT_TRUE(cancelled) << "no progress box was shown";
  EXPECT_TRUE(prompts.infos.isEmpty()) << prompts.infos.join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(HexFindState().hasMatch);
  EXPECT_EQ(form.HexEditor1->SelStart(), selStart);
  EXPECT_EQ(form.HexEditor1->SelEnd(), selEnd);
}

// Cutting the inclusive range 1..4 leaves "az". The clipboard holds the raw bytes under
// HexBytesMimeType, and its text form keeps 'b' and 'ÿ' but leaves out the NULs.
TEST(HexWindow, CutAndPasteOfBinaryBytesLosesNothing) {
  Window w(QByteArray("ab\x00\xff\x00z", 6));
  THexEditor &e = w.editor();
  e.SetSelStart(1);
  e.SetSelEnd(4);
  w.form.Cut();
  EXPECT_EQ(e.Model().Store().Bytes(0, e.DataSize()), QByteArray("az"));
  const QMimeData *mime = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  EXPECT_EQ(mime->data(QLatin1String(HexBytesMimeType)), QByteArray("b\x00\xff\x00", 4));
  EXPECT_EQ(mime->text(), QStringLiteral("bÿ"));
  e.SetSelStart(1);
  // Paste takes the raw bytes, so both NULs come back and the four pasted bytes end up selected.
  w.form.Paste();
  EXPECT_EQ(e.Model().Store().Bytes(0, e.DataSize()), QByteArray("ab\x00\xff\x00z", 6));
  EXPECT_EQ(e.SelCount(), 4) << "the pasted bytes are selected";
  // Plain text is pasted as single bytes: 'é' becomes 0xE9 and '€' becomes 0x80.
  QApplication::clipboard()->setText(QStringLiteral("é€"));
  e.SetSelStart(0);
  w.form.Paste();
  EXPECT_EQ(e.Model().Store().Bytes(0, 2), QByteArray("\xe9\x80"));
}

// An empty editor has no byte 0, so Select All fails and its error text reaches the Error prompt,
// while Save As stays disabled.
TEST(HexWindow, SelectAllOnAnEmptyEditorReportsTheError) {
  Window w{QByteArray()};
  w.form.Action(QStringLiteral("popSelectAll"))->trigger();
  EXPECT_EQ(w.prompts.errors, QStringList{QStringLiteral("Invalid SelStart")});
  EXPECT_EQ(w.form.StatusPanel(4)->text(), QStringLiteral("Size : 0"));
  EXPECT_FALSE(w.form.Action(QStringLiteral("mnuSaveAs"))->isEnabled());
}

// The prompts use "\r" between the message and the path.
TEST(HexWindow, SaveAndTheCloseQuery) {
  Window w(QByteArray("0123456789"), "keep.txt");
  w.editor().Model().ChangeByte(0, 'X');
  w.form.UpdateState();
  EXPECT_TRUE(w.form.Action(QStringLiteral("mnuSave"))->isEnabled());
  EXPECT_EQ(w.form.Action(QStringLiteral("mnuUndo"))->text(), QStringLiteral("&Undo : Byte changed"));
  // A failing save (the backup's place is a folder) keeps the window open and the edits.
  QDir(w.dir.path()).mkpath(QStringLiteral("keep.bak/x"));
  w.prompts.questionAnswer = QMessageBox::Yes;
  EXPECT_FALSE(w.form.close());
  EXPECT_EQ(w.prompts.questions, QStringList{QStringLiteral("Save changes to\r") + w.path + QStringLiteral(" ?")});
  EXPECT_EQ(w.prompts.errors, QStringList{QStringLiteral("Cannot save file\r") + w.path});
  EXPECT_TRUE(w.editor().Modified());
  w.prompts.questionAnswer = QMessageBox::Cancel;
  EXPECT_FALSE(w.form.close());
  QDir(w.dir.filePath(QStringLiteral("keep.bak"))).removeRecursively();
  w.prompts.questionAnswer = QMessageBox::Yes;
  EXPECT_TRUE(w.form.close());
  EXPECT_EQ(ReadFile(w.path), QByteArray("X123456789"));
  EXPECT_EQ(ReadFile(w.dir.filePath(QStringLiteral("keep.bak"))), QByteArray("0123456789"));
}

// The file changes on disk after the edit, so Save asks one question. Answering No leaves the
// other program's content in place, while Save As writes the edited bytes to a new file and the
// title follows it.
TEST(HexWindow, SaveAsAndAChangeOnDisk) {
  Window w(QByteArray("abc"));
  w.editor().Model().ChangeByte(1, 'B');
  WriteFile(w.path, "changed elsewhere");
  w.prompts.questionAnswer = QMessageBox::No;
  EXPECT_FALSE(w.form.Save());
  EXPECT_EQ(ReadFile(w.path), QByteArray("changed elsewhere"));
  ASSERT_EQ(w.prompts.questions.size(), 1);
  w.prompts.saveAs = w.dir.filePath(QStringLiteral("copy.bin"));
  EXPECT_TRUE(w.form.SaveAs());
  EXPECT_EQ(ReadFile(w.prompts.saveAs), QByteArray("aBc"));
  EXPECT_EQ(w.form.windowTitle(), w.prompts.saveAs);
}

// The first window changes the line width, the offset base and the translation through its context
// entries and is destroyed when its block ends. The second window must read all three back.
TEST(HexWindow, SettingsOfKeyHexSurviveToTheNextWindow) {
  QTemporaryDir dir;
  tarnwick::test::ScopedHive hive;
  const QString key = tarnwick::settings::SettingsKey(QStringLiteral("Hex"));
  const QString path = dir.filePath(QStringLiteral("s.bin"));
  WriteFile(path, "settings");
  {
    THexEditorForm_M first;
    first.OpenFile(path);
    first.Action(QStringLiteral("popLine64"))->trigger();
    first.Action(QStringLiteral("popOffset1"))->trigger();
    first.Action(QStringLiteral("popAsciiToAnsi"))->trigger();
    EXPECT_TRUE(first.Action(QStringLiteral("btnLine64"))->isChecked()) << "context entries press the tool button";
    first.close();
  }
  THexEditorForm_M second;
  second.OpenFile(path);
  EXPECT_EQ(second.HexEditor1->BytesPerLine(), 64);
  EXPECT_EQ(second.HexEditor1->OffsetDisplay(), odDec);
  EXPECT_TRUE(second.HexEditor1->OEMTranslate());
  EXPECT_TRUE(second.Action(QStringLiteral("mnuAsciiToAnsi"))->isChecked());
  // Stored values out of range fall back to the defaults instead of failing the open.
  tarnwick::settings::WriteInteger(tarnwick::settings::HKEY_CURRENT_USER, key, QStringLiteral("ColumnWidth"), true, 0);
  tarnwick::settings::WriteInteger(tarnwick::settings::HKEY_CURRENT_USER, key, QStringLiteral("LineSize"), true, 1000);
  THexEditorForm_M third;
  third.OpenFile(path);
  EXPECT_EQ(third.HexEditor1->BytesPerColumn(), 2);
  EXPECT_EQ(third.HexEditor1->BytesPerLine(), 16);
}

// PrintPage returns the first offset for the next page, and 4999 is passed as the last index. Each
// page must advance, the 100-page guard stops a loop that would never end, and printing must end
// exactly at 5000 after at least two pages.
TEST(HexToCanvas, PagesStopAtTheLastByte) {
  Window w(QByteArray(5000, 'p'));
  THexToCanvas canvas;
  canvas.SetHexEditor(&w.editor());
  canvas.SyncFromEditor();
  QTemporaryDir dir;
  QPdfWriter pdf(dir.filePath(QStringLiteral("p.pdf")));
  QPainter painter(&pdf);
  canvas.PrintLeft = canvas.PrintTop = 100;
  canvas.PrintRight = pdf.width() - 100;
  canvas.PrintBottom = pdf.height() - 100;
  qint64 next = 0;
  int pages = 0;
  while (next < 5000 && pages < 100) {
    const qint64 before = next;
    next = canvas.PrintPage(painter, next, QStringLiteral("Page ") + QString::number(++pages), QStringLiteral("p"), 4999);
    ASSERT_GT(next, before);
  }
  EXPECT_EQ(next, 5000);
  EXPECT_GE(pages, 2);
}
