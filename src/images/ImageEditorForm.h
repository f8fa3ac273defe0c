#pragma once
// The image preview window: one picture with zoom, selection, editing operations, the
// clipboard, saving in five formats and printing.

#include "images/core/ColorAdjust.h"
#include "images/core/Effects.h"
#include "previews/PreviewWindow.h"

#include <QImage>
#include <QPoint>

#include <functional>
#include <future>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMovie;
class QProgressBar;
class QScrollArea;
class QSlider;
class QTimer;
class QToolBar;
class QToolButton;

namespace tarnwick::images {

class TImageView;

// The mouse tool shared by all image windows (1 Select ... 5 Zoom).
int &ImageMouseTool();

struct TRotateChoice {
  int angle = 0;
  bool antiAlias = false;
};

class TImageEditorForm : public previews::TPreviewWindow {
  Q_OBJECT
public:
  explicit TImageEditorForm(QWidget *parent = nullptr);
  ~TImageEditorForm() override;

  // Content check and load of `path` (caption and ImageFileName become the path). False when
  // the file is refused or cannot be read: the caller closes the window and reports it.
  bool LoadFile(const QString &path);
  // The clipboard's picture as "Untitled"; false (caption "Editor") when it holds none.
  bool LoadClipboard();

  // Commands.
  bool Save();
  bool SaveAs();
  void Refresh();
  void Undo();
  void Cut();
  void Copy();
  void Paste();
  void PasteToRect();
  void RotateClick();
  void RotatePicture(int degrees, bool antiAlias);
  void FlipVertical();
  void FlipHorizontal();
  void Negative();
  void GrayScale();
  void Clear();
  void ResizeClick();
  void ResampleClick();
  void ResizeCanvas(int width, int height);
  void ResamplePicture(int width, int height);
  void ReduceColorsClick();
  void ColorAdjustClick();
  void EffectsClick();
  void BackgroundAs();
  void PrintClick();
  void PrintPreviewClick();
  void PrintThroughApplication();
  void OpenDefaultApplication();
  void AnimateClick();
  void SetMouseTool(int tool);
  // The zoom box's text changed.
  void SetZoomText(const QString &text);

  // The whole picture (waits for it while only the visible part of a large JPEG is loaded).
  QImage Picture() const;
  void WaitForPicture();
  bool PictureComplete() const { return !m_pending.valid(); }
  TImageView *View() const { return m_view; }
  QString ImageFileName() const { return m_imageFileName; }
  bool Modified() const { return m_modified; }
  bool IsIconMode() const { return m_iconMode; }
  bool IsAnimated() const { return m_animated; }
  QToolBar *ToolBar() const { return m_toolBar; }
  QString StatusText(int panel) const;
  QAction *Action(const QString &name) const;

  // Set by the main window.
  std::function<void(bool)> SetIgnoreFolderChanges;
  // The folder the left file list watches, and its re-sync after a Save As into it.
  std::function<QString()> WatchedFolder;
  std::function<void()> ResyncFileList;
  // The private temporary folder and the list of files deleted at exit.
  std::function<QString()> TempDir;
  std::function<void(const QString &)> AddTempFile;
  // The dialogs (tests answer them): rotation, Resize/Resample size, background colour.
  std::function<std::optional<TRotateChoice>(QWidget *, const QImage &)> AskRotation;
  std::function<std::optional<QSize>(QWidget *, const QString &caption, const QSize &initial)> AskSize;
  std::function<std::optional<QColor>(QWidget *, const QColor &initial)> AskColor;
  std::function<std::optional<TColorAdjust>(QWidget *, const QImage &)> AskColorAdjust;
  std::function<std::optional<TEffectSettings>(QWidget *, const QImage &)> AskEffect;
  // The print document of Print and Print Preview (empty after a reported failure).
  QImage PrintDocument(bool forPreview, QString *temporaryPath = nullptr);

protected:
  bool CanClose() override;
  void showEvent(QShowEvent *event) override;

private:
  void buildActions();
  void buildToolBar();
  void buildStatusBar();
  QAction *addAction(const char *name, const QString &caption, const QString &hint, void (TImageEditorForm::*slot)());
  bool loadInto(const QString &path);
  bool loadVisiblePart(const QString &path);
  void pictureArrived();
  void loadIcon(const QString &path);
  void setupAnimation(const QString &path);
  // Replaces the picture after an operation: undo image, Modified, status panels.
  void changePicture(const QImage &picture, bool keepUndo = true);
  void updatePanels();
  void updateUndo();
  void updateEditState();
  void updateSaveItem();
  bool writePicture(const QString &path);
  QPoint pastePointInPicture() const;

  // The colour of canvas added by Resize: the one chosen with Background As, else white (the
  // view's own grey would hide the new area).
  QColor canvasColor() const { return m_chosenBackground.value_or(QColor(Qt::white)); }

  TImageView *m_view = nullptr;
  std::optional<QColor> m_chosenBackground;
  QToolBar *m_toolBar = nullptr;
  QComboBox *m_zoomBox = nullptr;
  QSlider *m_trackBar = nullptr;
  QLabel *m_panels[3] = {nullptr, nullptr, nullptr};
  QProgressBar *m_progress = nullptr;
  QMenu *m_editMenu = nullptr, *m_saveMenu = nullptr, *m_printMenu = nullptr;
  QScrollArea *m_animationBox = nullptr;
  QLabel *m_animationLabel = nullptr;
  QMovie *m_movie = nullptr;
  QList<QToolButton *> m_toolButtons;

  std::future<QImage> m_pending;
  QTimer *m_pendingTimer = nullptr;
  QString m_imageFileName;
  QImage m_undo;
  QPoint m_pastePoint;
  bool m_modified = false;
  bool m_iconMode = false;
  bool m_animated = false;
  bool m_animating = false;
  bool m_saveItemEnabled = true;
  bool m_clipboardPicture = false;
  bool m_zoomSync = false;
};

} // namespace tarnwick::images
