// The image window driven offscreen: opening, zoom, editing commands, clipboard, saving in
// every format, save failures and the close prompt.

#include "images/ImageDialogs.h"
#include "images/ImageEditorForm.h"
#include "images/ImageView.h"
#include "images/codecs/PictureIO.h"
#include "images/core/ImageOps.h"

#include "TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

using namespace tarnwick::images;
using tarnwick::previews::PreviewPrompts;
using tarnwick::previews::TPreviewPrompts;

namespace {

// Same fixture path helper as in the core tests.
QString fixture(const char *relative) { return QStringLiteral(TARNWICK_FIXTURES "/images/") + QLatin1String(relative); }

// Replaces every preview prompt with a recorder for the lifetime of this object. Questions return
// questionAnswer, Input takes answers from the front and returns nullopt once they run out, and
// SaveFileName returns saveAs.
struct Prompts {
  TPreviewPrompts old = PreviewPrompts();
  QStringList errors, infos, questions;
  QStringList answers;
  QString saveAs;
  int questionAnswer = QMessageBox::Yes;
  Prompts() {
    auto &p = PreviewPrompts();
    p.Error = [this](QWidget *, const QString &t) { errors << t; };
    p.Information = [this](QWidget *, const QString &t) { infos << t; };
    p.Question = [this](QWidget *, const QString &t, bool) {
      questions << t;
      return questionAnswer;
    };
    p.Input = [this](QWidget *, const QString &, const QString &, const QString &) -> std::optional<QString> {
      if (answers.isEmpty())
        return std::nullopt;
      return answers.takeFirst();
    };
    p.SaveFileName = [this](QWidget *, const QString &, const QString &, const QString &) { return saveAs; };
  }
  // Puts back the hooks saved in old.
  ~Prompts() { PreviewPrompts() = old; }
};

// A picture of `colors` vertical bands.
QImage bands(int width, int height, int colors) {
  // Band index is x * colors / width, which sets red to index * 37 % 256 and green to index * 91 %
  // 256. The top and bottom halves differ in blue, so bands(40, 20, 5) holds 5 * 2 = 10 colours.
  QImage image(width, height, QImage::Format_RGB32);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y)
      image.setPixel(x, y, qRgb((x * colors / width) * 37 % 256, (x * colors / width) * 91 % 256, y < height / 2 ? 20 : 200));
  return image;
}

struct Window {
  QTemporaryDir dir;
  Prompts prompts;
  // QPointer becomes null if the form is deleted elsewhere, so the destructor's delete then acts
  // on nullptr.
  QPointer<TImageEditorForm> form = new TImageEditorForm;
  QList<bool> ignoreCalls;
  Window() {
    // Records each call so tests can check that folder watching was lowered and raised again.
    form->SetIgnoreFolderChanges = [this](bool on) { ignoreCalls << on; };
    form->TempDir = [this] { return dir.filePath(QStringLiteral("tmp")); };
    // A fixed size keeps the viewport, and with it the Fit zoom and view coordinates, predictable.
    form->resize(800, 600);
  }
  ~Window() { delete form; }
  QString write(const QImage &image, const char *name) {
    const QString path = dir.filePath(QLatin1String(name));
    EXPECT_TRUE(SavePicture(image, path)) << name;
    return path;
  }
  bool open(const QString &path) {
    // The file is loaded before showing; processing events afterwards lets layout and painting
    // settle.
    const bool ok = form->LoadFile(path);
    form->show();
    QApplication::processEvents();
    return ok;
  }
};

bool samePixels(const QImage &a, const QImage &b) {
  // Both images are converted to RGB32 so that pictures stored in different formats but with equal
  // colours compare equal.
  return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(ImageWindow, OpensAPictureAndFillsTheStatusPanels) {
  Window w;
  const QString path = w.write(bands(40, 20, 5), "five.png");
  ASSERT_TRUE(w.open(path));
  EXPECT_EQ(w.form->windowTitle(), path);
  EXPECT_EQ(w.form->StatusText(1), QStringLiteral("W,H: 40,20"));
  // Five bands times two halves gives 10 colours.
  EXPECT_EQ(w.form->StatusText(2), QStringLiteral("10 Colors"));
  EXPECT_FALSE(w.form->Modified());
  EXPECT_FALSE(w.form->Action(QStringLiteral("btnUndo"))->isEnabled());
  EXPECT_FALSE(w.form->findChild<QWidget *>(QStringLiteral("ProgressBar1"))->isVisible());
}

TEST(ImageWindow, RefusesMismatchedAndUnlistedFilesAndShowsIconsPlain) {
  const QString gif = fixture("made/gif/hopper-noninterlaced.gif");
  const QString icon = fixture("made/ico/hopper-48-32-16.ico");
  if (!QFile::exists(gif) || !QFile::exists(icon))
    GTEST_SKIP() << "fixture missing";
  // GIF bytes under .jpg, an unlisted .cur extension and an empty PNG must all be refused.
  for (const char *name : {"gif-inside.jpg", "picture.cur", "empty.png"}) {
    Window w;
    const QString path = w.dir.filePath(QLatin1String(name));
    if (QLatin1String(name) == QLatin1String("empty.png"))
      tarnwick::test::WriteFile(path, QByteArray());
    else
      QFile::copy(gif, path);
    EXPECT_FALSE(w.form->LoadFile(path)) << name;
  }
  Window w;
  ASSERT_TRUE(w.open(icon));
  // Icons open in icon mode, with the toolbar hidden and rotation disabled.
  EXPECT_TRUE(w.form->IsIconMode());
  EXPECT_FALSE(w.form->ToolBar()->isVisible());
  EXPECT_FALSE(w.form->Action(QStringLiteral("btnRotate"))->isEnabled());
}

TEST(ImageWindow, ZoomBoxAndTrackBarFollowEachOther) {
  Window w;
  ASSERT_TRUE(w.open(w.write(bands(400, 200, 3), "z.png")));
  auto *box = w.form->findChild<QComboBox *>(QStringLiteral("ComboBox1"));
  auto *track = w.form->findChild<QSlider *>(QStringLiteral("TrackBar1"));
  const std::pair<const char *, int> cases[] = {{"5000", 2000}, {"abc", 100}, {"250", 250}, {"0", 1}};
  for (const auto &[text, zoom] : cases) {
    // Setting the box text drives the view zoom with the same clamping as ZoomFromText, and the
    // slider follows.
    box->setCurrentText(QLatin1String(text));
    EXPECT_EQ(w.form->View()->Zoom(), zoom) << text;
    EXPECT_EQ(track->value(), zoom) << text;
  }
  box->setCurrentText(QStringLiteral("Fit"));
  const QSize port = w.form->View()->viewport()->size();
  // Fit picks the smaller of the two ratios for the 400 x 200 picture.
  EXPECT_EQ(w.form->View()->Zoom(), std::min(port.width() * 100 / 400, port.height() * 100 / 200));
  EXPECT_EQ(track->value(), w.form->View()->Zoom());
  // Moving the slider writes the zoom back into the box text.
  track->setValue(300);
  EXPECT_EQ(w.form->View()->Zoom(), 300);
  EXPECT_EQ(box->currentText(), QStringLiteral("300"));
  // What the view paints at a zoom below and above 100 %.
  const QImage picture = w.form->Picture();
  // At 50 % view point (10, 10) shows picture point (20, 20); at 200 % view point (30, 150) shows
  // (15, 75).
  for (const auto &[zoom, view, source] : {std::tuple{50, QPoint(10, 10), QPoint(20, 20)}, std::tuple{200, QPoint(30, 150), QPoint(15, 75)},
                                           std::tuple{50, QPoint(150, 80), QPoint(300, 160)}}) {
    box->setCurrentText(QString::number(zoom));
    // Scroll bars go back to 0 so that no offset shifts the mapping.
    w.form->View()->horizontalScrollBar()->setValue(0);
    w.form->View()->verticalScrollBar()->setValue(0);
    const QImage shown = w.form->View()->viewport()->grab().toImage();
    EXPECT_EQ(QColor(shown.pixel(view)).rgb(), QColor(picture.pixel(source)).rgb()) << zoom;
  }
}

TEST(ImageWindow, RotateFlipResizeResampleAndUndo) {
  Window w;
  QImage picture = bands(30, 20, 3);
  // Marks the top-right corner (29, 0) so its movement can be followed.
  picture.setPixel(29, 0, qRgb(1, 2, 3));
  ASSERT_TRUE(w.open(w.write(picture, "r.png")));
  w.form->AskRotation = [](QWidget *, const QImage &) { return std::optional<TRotateChoice>({90, false}); };
  w.form->RotateClick();
  EXPECT_EQ(w.form->Picture().size(), QSize(20, 30));
  // A counter-clockwise turn brings the top-right pixel to (0, 0) and makes 30 x 20 into 20 x 30.
  EXPECT_EQ(w.form->Picture().pixel(0, 0), qRgb(1, 2, 3)) << "counter-clockwise";
  EXPECT_TRUE(w.form->Modified());
  EXPECT_TRUE(w.form->Action(QStringLiteral("btnUndo"))->isEnabled());
  w.form->Undo();
  EXPECT_EQ(w.form->Picture().size(), QSize(30, 20));
  // With the single rotation undone, undo is disabled again.
  EXPECT_FALSE(w.form->Action(QStringLiteral("btnUndo"))->isEnabled());
  w.form->FlipHorizontal();
  // A horizontal flip moves (29, 0) to (0, 0), and a vertical flip then moves it to (0, 19).
  EXPECT_EQ(w.form->Picture().pixel(0, 0), qRgb(1, 2, 3));
  w.form->FlipVertical();
  EXPECT_EQ(w.form->Picture().pixel(0, 19), qRgb(1, 2, 3));

  std::optional<QSize> answer = QSize(50, 10);
  // The hook reads answer by reference, so Resize and Resample both use whatever answer holds when
  // they run.
  w.form->AskSize = [&answer](QWidget *, const QString &, const QSize &) { return answer; };
  w.form->ResizeClick();
  EXPECT_EQ(w.form->Picture().size(), QSize(50, 10));
  EXPECT_EQ(w.form->StatusText(1), QStringLiteral("W,H: 50,10"));
  answer = QSize(100, 40);
  w.form->ResampleClick();
  EXPECT_EQ(w.form->Picture().size(), QSize(100, 40));
  // A zero side leaves the picture at 100 x 40 for both commands.
  for (QSize nothing : {QSize(0, 40), QSize(30, 0)}) {
    answer = nothing;
    w.form->ResizeClick();
    w.form->ResampleClick();
    EXPECT_EQ(w.form->Picture().size(), QSize(100, 40));
  }
}

// The added canvas is white, or the colour chosen with Background As; never the view's grey.
TEST(ImageWindow, ResizeFillsTheNewCanvasWithAVisibleColour) {
  const QString gif = fixture("made/gif/hopper-noninterlaced.gif");
  Window png;
  Window indexed;
  // Each case gets its own window; a missing GIF fixture skips only its own case.
  const std::pair<Window *, QString> cases[] = {{&png, png.write(bands(30, 20, 3), "r.png")}, {&indexed, gif}};
  for (const auto &[w, path] : cases) {
    if (!QFile::exists(path))
      continue;
    SCOPED_TRACE(path.toStdString());
    ASSERT_TRUE(w->open(path));
    const QImage before = w->form->Picture();
    const QSize size = before.size();
    std::optional<QSize> answer = size + QSize(20, 10);
    w->form->AskSize = [&answer](QWidget *, const QString &, const QSize &) { return answer; };
    w->form->ResizeClick();
    // The point lies halfway into each added strip: +10 of 20 new columns and +5 of 10 new rows.
    const QPoint added(size.width() + 10, size.height() + 5);
    EXPECT_EQ(QColor(w->form->Picture().pixel(added)).rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(QColor(w->form->Picture().pixel(added)).rgb(), w->form->View()->Background().rgb());
    EXPECT_EQ(w->form->Picture().pixel(3, 3), before.pixel(3, 3));
    // BackgroundAs takes its colour from the AskColor hook, here red.
    w->form->AskColor = [](QWidget *, const QColor &) { return std::optional<QColor>(QColor(Qt::red)); };
    w->form->BackgroundAs();
    answer = size + QSize(40, 30);
    w->form->ResizeClick();
    EXPECT_EQ(QColor(w->form->Picture().pixel(size.width() + 30, size.height() + 20)).rgb(), QColor(Qt::red).rgb());
    // The first added strip is now part of the picture, so it stays white after the second resize.
    EXPECT_EQ(QColor(w->form->Picture().pixel(added)).rgb(), QColor(Qt::white).rgb());
  }
}

TEST(ImageWindow, ResizeDialogKeepsTheAspectRatio) {
  TResizeResampleForm dialog(QStringLiteral("Resize"), {200, 100});
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Resize"));
  EXPECT_EQ(dialog.txtWidth->text(), QStringLiteral("200"));
  EXPECT_TRUE(dialog.chkAspect->isChecked());
  dialog.txtWidth->setText(QStringLiteral("50"));
  // Width 50 on a 200 x 100 start gives 50 * 100 / 200 = 25; height 50 gives 50 * 200 / 100 = 100.
  EXPECT_EQ(dialog.txtHeight->text(), QStringLiteral("25"));
  dialog.txtHeight->setText(QStringLiteral("50"));
  EXPECT_EQ(dialog.txtWidth->text(), QStringLiteral("100"));
  dialog.chkAspect->setChecked(false);
  dialog.txtWidth->setText(QStringLiteral("abc"));
  // With the ratio unlocked, a width that is not a number becomes 0 and the height keeps its 50.
  EXPECT_EQ(dialog.ChosenSize(), QSize(0, 50));
}

TEST(ImageWindow, ReduceColorsChecksItsInput) {
  Window w;
  ASSERT_TRUE(w.open(w.write(bands(64, 8, 40), "c.png")));
  // 0, 257 and text that is not a number are each rejected with the same message, and the picture
  // stays unmodified.
  w.prompts.answers = {QStringLiteral("0"), QStringLiteral("257"), QStringLiteral("abc")};
  for (int i = 0; i < 3; ++i)
    w.form->ReduceColorsClick();
  EXPECT_EQ(w.prompts.infos, QStringList(3, QStringLiteral("Insert value from 1 to 256")));
  EXPECT_FALSE(w.form->Modified());
  // An empty answer also leaves the picture unmodified.
  w.prompts.answers = {QStringLiteral("")};
  w.form->ReduceColorsClick();
  EXPECT_FALSE(w.form->Modified());
  w.prompts.answers = {QStringLiteral("256")};
  w.form->ReduceColorsClick();
  EXPECT_TRUE(w.form->Modified()) << "256 is accepted";
  w.prompts.answers = {QStringLiteral("2")};
  w.form->ReduceColorsClick();
  EXPECT_EQ(w.form->StatusText(2), QStringLiteral("2 Colors"));
  w.form->GrayScale();
  w.form->RotatePicture(90, false);
  // After reducing to 2 colours the picture is expected to be 1-bit, and a 90 degree turn must
  // leave its 64 x 8 size.
  EXPECT_EQ(w.form->Picture().size(), QSize(64, 8)) << "1-bit pictures do not rotate";
  const QImage blackAndWhite = w.form->Picture();
  for (const char *name : {"bw.bmp", "bw.gif", "bw.png", "bw.pcx", "bw.jpg"}) {
    w.prompts.saveAs = w.dir.filePath(QLatin1String(name));
    ASSERT_TRUE(w.form->SaveAs()) << name;
    EXPECT_EQ(w.form->Picture().size(), blackAndWhite.size()) << name;
    // JPEG is lossy, so only its size is compared.
    if (QLatin1String(name) != QLatin1String("bw.jpg")) {
      EXPECT_TRUE(samePixels(w.form->Picture(), blackAndWhite)) << name;
    }
  }
}

TEST(ImageWindow, SavesEveryFormatAndReadsItBack) {
  const QImage picture = bands(33, 17, 7);
  for (const char *name : {"out.bmp", "out.gif", "out.png", "out.pcx", "out.jpg"}) {
    Window w;
    // A 2-band picture is opened and then replaced by a pasted 7-band picture of the same size, so
    // the saved pixels must come from the paste.
    ASSERT_TRUE(w.open(w.write(bands(33, 17, 2), "in.png")));
    w.prompts.saveAs = w.dir.filePath(QLatin1String(name));
    // AskSize answers with no size, so any size question Paste asks is declined.
    w.form->AskSize = [](QWidget *, const QString &, const QSize &) { return std::optional<QSize>(); };
    QGuiApplication::clipboard()->setImage(picture);
    w.form->Paste();
    ASSERT_TRUE(w.form->SaveAs()) << name;
    EXPECT_EQ(w.form->windowTitle(), w.prompts.saveAs);
    EXPECT_EQ(w.form->ImageFileName(), w.prompts.saveAs);
    EXPECT_FALSE(w.form->Modified());
    const QImage back = LoadPicture(w.prompts.saveAs);
    ASSERT_EQ(back.size(), picture.size()) << name;
    if (QLatin1String(name) != QLatin1String("out.jpg")) {
      EXPECT_TRUE(samePixels(back, picture)) << name;
    }
    // Folder watching is lowered once before the write and raised once after it.
    EXPECT_EQ(w.ignoreCalls, QList<bool>({true, false})) << name;
  }
}

TEST(ImageWindow, FailedSaveKeepsTheWindowTheFileAndModified) {
  Window w;
  // The temporary file beside a 250-character name cannot be created, even for root.
  const QString path = w.write(bands(20, 10, 2), (QString(246, QLatin1Char('n')) + QStringLiteral(".png")).toLatin1().constData());
  const QByteArray before = tarnwick::test::ReadFile(path);
  ASSERT_TRUE(w.open(path));
  w.form->Negative();
  ASSERT_TRUE(w.form->Modified());
  EXPECT_FALSE(w.form->Save());
  // The failed save reports one error, and the file on disk keeps its bytes.
  EXPECT_EQ(w.prompts.errors.size(), 1);
  EXPECT_EQ(tarnwick::test::ReadFile(path), before);
  EXPECT_TRUE(w.form->Modified());
  EXPECT_EQ(w.ignoreCalls, QList<bool>({true, false})) << "lowered after a failure too";

  w.prompts.questionAnswer = QMessageBox::Yes;
  // Yes runs the save, which fails, so the close is refused.
  EXPECT_FALSE(w.form->close()) << "Yes with a failing save keeps the window";
  EXPECT_EQ(w.prompts.questions, QStringList{QStringLiteral("Save Changes to ") + path + QStringLiteral("?")});
  EXPECT_TRUE(w.form->isVisible());
  EXPECT_EQ(tarnwick::test::ReadFile(path), before);
  w.prompts.questionAnswer = QMessageBox::Cancel;
  EXPECT_FALSE(w.form->close());
  w.prompts.questionAnswer = QMessageBox::No;
  // No discards the changes and lets the window close.
  EXPECT_TRUE(w.form->close());
}

TEST(ImageWindow, SaveWritesInPlaceAtomicallyAndNeverForTif) {
  Window w;
  const QString path = w.write(bands(20, 10, 2), "s.png");
  ASSERT_TRUE(w.open(path));
  w.form->Negative();
  // The saved file must hold the edited picture, and Modified is cleared.
  ASSERT_TRUE(w.form->Save());
  EXPECT_TRUE(samePixels(LoadPicture(path), w.form->Picture()));
  EXPECT_FALSE(w.form->Modified());

  const QString tif = fixture("libtiff/rgb-3c-8b.tiff");
  if (!QFile::exists(tif))
    GTEST_SKIP() << "fixture missing";
  Window t;
  const QString copy = t.dir.filePath(QStringLiteral("p.tif"));
  QFile::copy(tif, copy);
  ASSERT_TRUE(t.open(copy));
  t.form->Negative();
  // TIFF is not a writable type, so Save refuses in place.
  EXPECT_FALSE(t.form->Save());
  t.prompts.saveAs.clear();
  std::optional<QString> proposed;
  // Captures the proposed start path and returns an empty name, as a cancelled dialog would.
  PreviewPrompts().SaveFileName = [&proposed](QWidget *, const QString &, const QString &start, const QString &) {
    proposed = start;
    return QString();
  };
  EXPECT_FALSE(t.form->SaveAs());
  // The unwritable .tif proposal becomes .jpg.
  EXPECT_EQ(proposed, t.dir.filePath(QStringLiteral("p.jpg")));
  EXPECT_TRUE(t.form->Modified()) << "a cancelled Save As keeps Modified";
}

TEST(ImageWindow, ClipboardPictureAndPastes) {
  Window w;
  QGuiApplication::clipboard()->clear();
  // An empty clipboard gives no picture and leaves the title "Editor".
  EXPECT_FALSE(w.form->LoadClipboard());
  EXPECT_EQ(w.form->windowTitle(), QStringLiteral("Editor"));

  Window c;
  QGuiApplication::clipboard()->setImage(bands(30, 30, 3));
  ASSERT_TRUE(c.form->LoadClipboard());
  c.form->show();
  EXPECT_EQ(c.form->windowTitle(), QStringLiteral("Untitled"));
  EXPECT_EQ(c.form->StatusText(1), QStringLiteral("W,H: 30,30"));
  // A clipboard picture has no file, so undo, print, open and save start disabled.
  for (const char *name : {"btnUndo", "mnuPrint", "mnuPrintPreview", "btnOpen", "mnuSave"})
    EXPECT_FALSE(c.form->Action(QLatin1String(name))->isEnabled()) << name;
  std::optional<QString> proposed;
  PreviewPrompts().SaveFileName = [&proposed](QWidget *, const QString &, const QString &start, const QString &) {
    proposed = start;
    return QString();
  };
  // With a trailing slash the proposal becomes the folder plus "Untitled.jpg".
  c.form->CurrentFolder = [&c] { return c.dir.path() + QLatin1Char('/'); };
  c.form->SaveAs();
  EXPECT_EQ(proposed, c.dir.filePath(QStringLiteral("Untitled.jpg")));

  // Paste at the last press point, then stretched into the selection.
  TSelection &selection = c.form->View()->Selection();
  selection.Start(TSelectionShape::Rectangle, {0, 0});
  selection.Drag({10, 10});
  QImage red(4, 4, QImage::Format_RGB32);
  red.fill(Qt::red);
  QGuiApplication::clipboard()->setImage(red);
  // The click records a press point at (12, 14). The selection is set again afterwards, and Paste
  // still places the picture at the click point.
  QTest::mouseClick(c.form->View()->viewport(), Qt::LeftButton, {}, QPoint(12, 14));
  selection.Start(TSelectionShape::Rectangle, {0, 0});
  selection.Drag({10, 10});
  c.form->Paste();
  // A 4 x 4 paste at (12, 14) covers up to (15, 17); (16, 18) lies just outside.
  EXPECT_EQ(c.form->Picture().pixel(12, 14), QColor(Qt::red).rgb());
  EXPECT_EQ(c.form->Picture().pixel(15, 17), QColor(Qt::red).rgb());
  EXPECT_NE(c.form->Picture().pixel(16, 18), QColor(Qt::red).rgb());
  // PasteToRect stretches the clipboard picture over the 10 x 10 selection, from (0, 0) to (9, 9).
  c.form->PasteToRect();
  EXPECT_EQ(c.form->Picture().pixel(0, 0), QColor(Qt::red).rgb());
  EXPECT_EQ(c.form->Picture().pixel(9, 9), QColor(Qt::red).rgb());

  c.form->Copy();
  // Copy takes only the 10 x 10 selection.
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(10, 10));
  c.form->View()->RemoveSelection();
  // Without a selection, Cut takes the whole 30 x 30 picture and leaves a single colour behind.
  c.form->Cut();
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(30, 30));
  EXPECT_EQ(ColorCount(c.form->Picture()), 1);
}

TEST(ImageWindow, PrintDocumentIsTheStoredFileOrATemporaryBitmap) {
  Window w;
  const QString png = w.write(bands(12, 12, 3), "p.png");
  ASSERT_TRUE(w.open(png));
  w.form->Negative();
  QString temporary;
  QStringList registered;
  w.form->AddTempFile = [&registered](const QString &path) { registered << path; };
  // With true, the edited picture is written to a TK*.bmp file in TempDir, and that path is
  // reported and registered through AddTempFile.
  const QImage document = w.form->PrintDocument(true, &temporary);
  EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(QStringLiteral("TK")));
  EXPECT_TRUE(temporary.endsWith(QStringLiteral(".bmp")));
  EXPECT_EQ(QFileInfo(temporary).absolutePath(), w.dir.filePath(QStringLiteral("tmp")));
  EXPECT_EQ(registered, QStringList{temporary});
  EXPECT_TRUE(samePixels(document, w.form->Picture())) << "the edited picture";

  Window j;
  const QString jpg = j.write(bands(12, 12, 3), "p.jpg");
  ASSERT_TRUE(j.open(jpg));
  j.form->Negative();
  temporary.clear();
  // With false, the stored file is used, no temporary file is made, and the edits are ignored.
  const QImage stored = j.form->PrintDocument(false, &temporary);
  EXPECT_TRUE(temporary.isEmpty());
  EXPECT_TRUE(samePixels(stored, LoadPicture(jpg))) << "the stored file, not the edits";
}

TEST(ImageWindow, MouseToolIsSharedAndTheZoomToolHasNoMenu) {
  Window a;
  ASSERT_TRUE(a.open(a.write(bands(20, 20, 2), "a.png")));
  a.form->SetMouseTool(mtHand);
  Window b;
  ASSERT_TRUE(b.open(b.write(bands(20, 20, 2), "b.png")));
  // A tool set in one window is found in a window opened later.
  EXPECT_EQ(b.form->View()->MouseTool(), int(mtHand));
  b.form->SetMouseTool(mtZoom);
  // The zoom tool blocks the context menu, while the select tool brings back the custom one.
  EXPECT_EQ(b.form->View()->contextMenuPolicy(), Qt::PreventContextMenu);
  b.form->SetMouseTool(mtSelect);
  EXPECT_EQ(b.form->View()->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST(ImageWindow, AnimateOnlyForAnimatedGifs) {
  const QString animated = fixture("made/gif/hopper-animated-4frames.gif");
  const QString still = fixture("made/gif/hopper-noninterlaced.gif");
  if (!QFile::exists(animated) || !QFile::exists(still))
    GTEST_SKIP() << "fixture missing";
  Window s;
  ASSERT_TRUE(s.open(still));
  EXPECT_FALSE(s.form->Action(QStringLiteral("btnAnimate"))->isEnabled());
  Window a;
  ASSERT_TRUE(a.open(animated));
  ASSERT_TRUE(a.form->Action(QStringLiteral("btnAnimate"))->isEnabled());
  // While animating, rotation and the zoom box are disabled; a second click stops the animation
  // and enables them again.
  a.form->AnimateClick();
  EXPECT_FALSE(a.form->Action(QStringLiteral("btnRotate"))->isEnabled());
  EXPECT_FALSE(a.form->findChild<QComboBox *>(QStringLiteral("ComboBox1"))->isEnabled());
  a.form->AnimateClick();
  EXPECT_TRUE(a.form->Action(QStringLiteral("btnRotate"))->isEnabled());
}

TEST(ImageWindow, LargeJpegShowsItsVisiblePartFirstAndEditsTheWholePicture) {
  Window w;
  const QSize screen = QGuiApplication::primaryScreen()->size();
  // A JPEG twice the screen size is decoded only partly at first.
  const QSize size = screen * 2;
  const QString path = w.write(bands(size.width(), size.height(), 9), "large.jpg");
  ASSERT_TRUE(w.form->LoadFile(path));
  EXPECT_FALSE(w.form->PictureComplete()) << "only the visible part is decoded at first";
  EXPECT_LT(w.form->View()->Picture().height(), size.height());
  // The full size is known before decoding finishes, so the status panel already shows it.
  EXPECT_EQ(w.form->View()->PictureSize(), size);
  EXPECT_EQ(w.form->StatusText(1), QStringLiteral("W,H: %1,%2").arg(size.width()).arg(size.height()));
  const QImage expected = NormalizePicture(LoadPicture(path));
  // The flip must wait for the whole picture, so the result equals the flip of a fully loaded
  // copy.
  w.form->Action(QStringLiteral("btnFlipH"))->trigger();
  EXPECT_TRUE(w.form->PictureComplete());
  EXPECT_EQ(w.form->Picture(), FlipHorizontal(expected)) << "the command waited for the whole picture";
  EXPECT_EQ(w.form->StatusText(2), QString::number(ColorCount(FlipHorizontal(expected))) + QStringLiteral(" Colors"));
}

TEST(ImageWindow, ColorAdjustReplacesThePictureAndSkipsOnePixelWidePictures) {
  TColorAdjustForm dialog(bands(40, 20, 3));
  const QImage before = dialog.PreviewPicture();
  // Moving the brightness slider changes the preview and the returned settings.
  dialog.Slider(QStringLiteral("Brightness"))->setValue(60);
  EXPECT_NE(dialog.PreviewPicture(), before);
  EXPECT_EQ(dialog.Settings().brightness, 60);

  Window w;
  ASSERT_TRUE(w.open(w.write(bands(40, 20, 3), "adjust.png")));
  TColorAdjust lighter;
  lighter.brightness = 5;
  int asked = 0;
  // Counts each question so the test can show that the thin picture never asks.
  w.form->AskColorAdjust = [&](QWidget *, const QImage &) {
    ++asked;
    return std::optional<TColorAdjust>(lighter);
  };
  ASSERT_TRUE(w.form->Action(QStringLiteral("btnColorAdjust"))->isEnabled());
  const QImage original = w.form->Picture();
  w.form->ColorAdjustClick();
  EXPECT_EQ(w.form->Picture(), AdjustColors(original, lighter, {}));
  EXPECT_TRUE(w.form->Modified());
  Window thin;
  ASSERT_TRUE(thin.open(thin.write(bands(1, 20, 3), "thin.png")));
  thin.form->AskColorAdjust = w.form->AskColorAdjust;
  thin.form->ColorAdjustClick();
  // A picture one pixel wide never reaches the question.
  EXPECT_EQ(asked, 1) << "pictures of one pixel width are left alone";
}

TEST(ImageWindow, EffectsDialogAppliesTheEffectOfItsPage) {
  TEffectsForm dialog(bands(40, 20, 3));
  // Four pages, with the user filter first.
  ASSERT_EQ(dialog.Pages->count(), 4);
  EXPECT_EQ(dialog.Settings().effect, TEffect::UserFilter);
  // Resample to the same width of 40 keeps the full size, so the identity kernel preview equals
  // the picture.
  EXPECT_EQ(dialog.PreviewPicture(), Resample(bands(40, 20, 3), 40, -1)) << "the identity kernel first";
  // Page index 3 is the wave effect.
  dialog.Pages->setCurrentIndex(3);
  EXPECT_EQ(dialog.Settings().effect, TEffect::Wave);
  dialog.Field(QStringLiteral("Amplitude"))->setValue(0);
  EXPECT_EQ(dialog.Settings().waveAmplitude, 0);

  Window w;
  ASSERT_TRUE(w.open(w.write(bands(40, 20, 3), "fx.png")));
  TEffectSettings sharpen;
  // The centre weight 5 minus four neighbours makes the kernel sum to 1, so flat areas keep their
  // colour.
  sharpen.kernel = {0, -1, 0, -1, 5, -1, 0, -1, 0};
  w.form->AskEffect = [&sharpen](QWidget *, const QImage &) { return std::optional<TEffectSettings>(sharpen); };
  const QImage original = w.form->Picture();
  ASSERT_TRUE(w.form->Action(QStringLiteral("btnEffects"))->isEnabled());
  w.form->EffectsClick();
  EXPECT_EQ(w.form->Picture(), ApplyEffect(original, sharpen, {}));
  EXPECT_TRUE(w.form->Action(QStringLiteral("btnUndo"))->isEnabled());
}
