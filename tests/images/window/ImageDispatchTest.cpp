// The image window from the real main window: the preview dispatch, the load error, and the
// screen capture commands (a real shot only on X11; elsewhere they open the clipboard picture).

#include "TestSupport.h"
#include "app/MainForm.h"
#include "images/ImageEditorForm.h"
#include "images/ScreenCapture.h"
#include "images/codecs/PictureIO.h"
#include "previews/PreviewWindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace tarnwick;
using app::TMainForm;

namespace {

// Gives each test its own HOME and hive, and keeps the old HOME and prompt hooks so the destructor
// can put them back.
struct Fixture {
  QTemporaryDir home;
  test::ScopedHive hive;
  QByteArray oldHome = qgetenv("HOME");
  previews::TPreviewPrompts oldPrompts = previews::PreviewPrompts();
  QStringList errors;
  Fixture() {
    // HOME is switched before any main window is built, so every window in the test sees the
    // temporary home.
    qputenv("HOME", home.path().toLocal8Bit());
    { TMainForm firstRun; }
    // Error messages are collected into errors instead of being shown.
    previews::PreviewPrompts().Error = [this](QWidget *, const QString &text) { errors << text; };
  }
  ~Fixture() {
    previews::PreviewPrompts() = oldPrompts;
    qputenv("HOME", oldHome);
  }
  // Writes a 64 x 48 dark cyan picture into the temporary home. A failed save is reported but the
  // path is still returned.
  QString picture(const char *name) const {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = home.filePath(QLatin1String(name));
    EXPECT_TRUE(images::SavePicture(image, path));
    return path;
  }
};

images::TImageEditorForm *activeImageWindow(TMainForm &form) {
  QMdiSubWindow *sub = form.MdiArea()->activeSubWindow();
  // Returns nullptr when no sub-window is active or when its widget is not an image window.
  return sub ? qobject_cast<images::TImageEditorForm *>(sub->widget()) : nullptr;
}

} // namespace

TEST(ImageDispatch, ImagesOpenInTheImageWindowAndUnreadableOnesAreReported) {
  Fixture f;
  TMainForm form;
  const QString png = f.picture("shown.png");
  form.OpenPreview(png);
  images::TImageEditorForm *window = activeImageWindow(form);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), png);
  // Status panel 1 shows the picture's width and height.
  EXPECT_EQ(window->StatusText(1), QStringLiteral("W,H: 64,48"));

  // A PNG copied under a .jpg name does not match its extension.
  const QString fake = f.home.filePath(QStringLiteral("fake.jpg"));
  QFile::copy(png, fake);
  const qsizetype before = form.PreviewWindows().size();
  form.OpenPreview(fake);
  // The refused file adds no preview window and reports exactly one error.
  EXPECT_EQ(form.PreviewWindows().size(), before);
  EXPECT_EQ(f.errors, QStringList{QStringLiteral("Error loading file!")});
}

TEST(ImageDispatch, ScreenCaptureOpensItsShot) {
  Fixture f;
  TMainForm form;
  form.show();
  // Commands are looked up by their object names; both must be enabled whether or not capture is
  // possible.
  QAction *desktop = form.NamedAction(QStringLiteral("Desktop1"));
  QAction *window = form.NamedAction(QStringLiteral("Window2"));
  ASSERT_TRUE(desktop && window);
  EXPECT_TRUE(desktop->isEnabled());
  EXPECT_TRUE(window->isEnabled());
  if (!images::CanCaptureScreen()) {
    // No X display: nothing is shot and the clipboard's picture opens.
    QImage clip(20, 10, QImage::Format_RGB32);
    clip.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(clip);
    window->trigger();
    images::TImageEditorForm *opened = activeImageWindow(form);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->windowTitle(), QStringLiteral("Untitled"));
    EXPECT_EQ(opened->Picture().size(), QSize(20, 10));
    GTEST_SKIP() << "no X display: the shot itself is not taken";
  }
  desktop->trigger();
  images::TImageEditorForm *opened = activeImageWindow(form);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->windowTitle(), QStringLiteral("Untitled"));
  // The shot is compared in device pixels, that is logical size times devicePixelRatio.
  const QSize screen = QGuiApplication::primaryScreen()->size() * QGuiApplication::primaryScreen()->devicePixelRatio();
  EXPECT_EQ(opened->Picture().size(), screen);
}
