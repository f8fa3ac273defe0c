/*
 * Runs the picture editor window: it loads a file or clipboard image into a TImageView, runs
 * editing commands on it, and saves, prints or animates the result. Most commands that alter the
 * picture go through changePicture, which stores the previous picture as the single undo step,
 * marks the window modified, and refreshes the actions and status panels. For a large JPEG, a
 * screen-sized part is decoded at once while the full picture loads on a std::async task polled by
 * a timer. Each action and Picture() first wait for that load, so commands act on the whole image.
 * Dialogs are reached through replaceable std::function members set in the constructor, and saving
 * raises the folder-change flag for the length of the write.
 */
#include "images/ImageEditorForm.h"

#include "explorer/core/Categories.h"
#include "images/ImageDialogs.h"
#include "images/ImageView.h"
#include "images/codecs/GifCodec.h"
#include "images/codecs/PictureIO.h"
#include "images/core/ImageGeometry.h"
#include "images/core/ImageOps.h"
#include "images/core/ImageTypes.h"
#include "previews/print/Printing.h"
#include "settings/SettingsDefaults.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMovie>
#include <QPainterPath>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QSaveFile>
#include <QScrollArea>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <ctime>

namespace tarnwick::images {

using previews::PreviewPrompts;

namespace {

// Shows the wait cursor for the life of the object; restoring it in the destructor keeps the
// override cursor stack balanced on every return path.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Raises IgnoreFolderChanges for the window's own write and always lowers it again.
class IgnoreFolderChangesGuard {
public:
  // An empty callback is allowed and makes the guard do nothing.
  explicit IgnoreFolderChangesGuard(const std::function<void(bool)> &set) : m_set(set) {
    if (m_set)
      m_set(true);
  }
  ~IgnoreFolderChangesGuard() {
    if (m_set)
      m_set(false);
  }

private:
  std::function<void(bool)> m_set;
};

// Choices of the zoom box; every entry but Fit is a percentage.
const char *const kZoomItems[] = {"Fit", "25", "50", "100", "150", "200", "300", "400",
                                  "500", "600", "800", "1000", "1200", "1500", "2000"};
const char *const kZoomHint = "Zoom|Size the image between 1 to 2000 percent of the actual size.";

// Splits at the first '|'. For kZoomHint the tooltip is "Zoom" and the status tip is the long
// sentence; a hint with no bar is used for both.
void setHint(QWidget *w, const QString &hint) {
  const qsizetype bar = hint.indexOf(QLatin1Char('|'));
  w->setToolTip(bar < 0 ? hint : hint.left(bar));
  w->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
}

// Reads at most the first 512 bytes for the content check; a file that cannot be opened gives an
// empty array.
QByteArray fileHead(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return {};
  return f.read(512);
}

// Milliseconds of the monotonic clock, used only to make temporary names differ between calls.
QString elapsedTicks() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return QString::number(qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000);
}

// Writes `image` as a bitmap to a new file "TK<ticks>.bmp" in `folder` (created exclusively,
// never through an existing name or link); the path, or "" on failure.
QString writeTemporaryBitmap(const QImage &image, const QString &folder) {
  if (!QDir().mkpath(folder))
    return {};
  // Restricts the folder to its owner every time, whether or not mkpath just created it.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString stem = QStringLiteral("TK") + elapsedTicks();
  // NewOnly makes open fail when the name exists, so a clash moves on to TK<ticks>-1.bmp, then
  // TK<ticks>-2.bmp and so on, giving up after 100 names.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const QString name = stem + (attempt ? QStringLiteral("-%1").arg(attempt) : QString()) + QStringLiteral(".bmp");
    QFile file(QDir(folder).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      continue;
    QImageWriter writer(&file, "bmp");
    // A failed write removes the file it just created and gives up.
    if (!writer.write(image)) {
      file.remove();
      return {};
    }
    return file.fileName();
  }
  return {};
}

bool isTrueColorOrEmpty(const QImage &image) { return IsTrueColor(image); }

} // namespace

// One tool for all editor windows in the process: each window applies it when shown, so a tool
// picked in one window is the one the next window opens with.
int &ImageMouseTool() {
  static int tool = mtSelect;
  return tool;
}

TImageEditorForm::TImageEditorForm(QWidget *parent) : TPreviewWindow(explorer::pcImage, parent) {
  setObjectName(QStringLiteral("ImageEditorForm"));
  setWindowTitle(QStringLiteral("Editor"));
  m_view = new TImageView(this);
  m_animationLabel = new QLabel;
  m_animationLabel->setAlignment(Qt::AlignCenter);
  m_animationBox = new QScrollArea(this);
  m_animationBox->setObjectName(QStringLiteral("ScrollBox1"));
  m_animationBox->setWidget(m_animationLabel);
  m_animationBox->setWidgetResizable(true);
  m_animationBox->hide();
  auto *central = new QWidget(this);
  auto *layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_view);
  layout->addWidget(m_animationBox);
  setCentralWidget(central);
  buildActions();
  buildToolBar();
  buildStatusBar();
  // Polls the background load every 15 ms. wait_for with zero seconds never blocks the GUI thread,
  // and pictureArrived runs only once the result is ready.
  m_pendingTimer = new QTimer(this);
  m_pendingTimer->setInterval(15);
  connect(m_pendingTimer, &QTimer::timeout, this, [this] {
    if (m_pending.valid() && m_pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
      pictureArrived();
  });

  // By default these members open the real dialogs; commands go through the members rather than
  // the dialogs, so assigning them changes what every command asks.
  TempDir = [] { return settings::DefaultTempDir(); };
  AskRotation = [](QWidget *parent, const QImage &picture) -> std::optional<TRotateChoice> {
    TImageRotateForm dialog(picture, parent);
    if (dialog.exec() != QDialog::Accepted)
      return std::nullopt;
    const std::optional<int> angle = dialog.Angle();
    // A non-integer angle is reported here, after OK; while typing, the rotate dialog only ignores
    // such text.
    if (!angle) {
      PreviewPrompts().Error(parent, QStringLiteral("'%1' is not a valid integer value").arg(dialog.txtAngle->text()));
      return std::nullopt;
    }
    return TRotateChoice{*angle, dialog.chkAntiAlias->isChecked()};
  };
  AskSize = [](QWidget *parent, const QString &caption, const QSize &initial) -> std::optional<QSize> {
    TResizeResampleForm dialog(caption, initial, parent);
    if (dialog.exec() != QDialog::Accepted)
      return std::nullopt;
    return dialog.ChosenSize();
  };
  AskColorAdjust = [](QWidget *parent, const QImage &picture) -> std::optional<TColorAdjust> {
    TColorAdjustForm dialog(picture, parent);
    if (dialog.exec() != QDialog::Accepted)
      return std::nullopt;
    return dialog.Settings();
  };
  AskEffect = [](QWidget *parent, const QImage &picture) -> std::optional<TEffectSettings> {
    TEffectsForm dialog(picture, parent);
    if (dialog.exec() != QDialog::Accepted)
      return std::nullopt;
    return dialog.Settings();
  };
  AskColor = [](QWidget *parent, const QColor &initial) -> std::optional<QColor> {
    const QColor color = QColorDialog::getColor(initial, parent);
    // An invalid colour means the dialog was cancelled.
    return color.isValid() ? std::optional<QColor>(color) : std::nullopt;
  };

  connect(m_view, &TImageView::PointerMoved, this, [this](const QPoint &at) {
    const QImage &picture = m_view->Picture();
    // Coordinates equal to the width or height still update the panel.
    if (at.x() <= picture.width() && at.y() <= picture.height())
      m_panels[0]->setText(QStringLiteral("Cursor: (%1,%2)").arg(at.x()).arg(at.y()));
  });
  // Kept in view coordinates; pastePointInPicture converts it when a paste happens.
  connect(m_view, &TImageView::LeftPressed, this, [this](const QPoint &at) { m_pastePoint = at; });
  connect(m_view, &QWidget::customContextMenuRequested, this,
          [this](const QPoint &at) { m_editMenu->popup(m_view->mapToGlobal(at)); });
  updateUndo();
  updateEditState();
}

TImageEditorForm::~TImageEditorForm() = default;

// ---- building -------------------------------------------------------------------------

QAction *TImageEditorForm::addAction(const char *name, const QString &caption, const QString &hint,
                                     void (TImageEditorForm::*slot)()) {
  // Parented to the window itself, which is what lets Action find it as a direct child.
  auto *action = new QAction(caption, this);
  action->setObjectName(QLatin1String(name));
  action->setStatusTip(hint);
  if (slot)
    connect(action, &QAction::triggered, this, [this, slot] {
      // processEvents lets pending events run first, including the load timer, and they may close
      // and destroy the window. If so, the QPointer turns null and the slot is skipped.
      QPointer<TImageEditorForm> alive(this);
      QCoreApplication::processEvents();
      if (!alive)
        return;
      // Blocks until any background load has finished, so the command sees the full picture. A
      // failed load closes the window here, hence the second check.
      WaitForPicture();
      if (alive)
        (this->*slot)();
    });
  return action;
}

void TImageEditorForm::buildActions() {
  // One menu action: its object name (the key for Action), caption, status tip and the command it
  // triggers.
  struct Def {
    const char *name, *caption, *hint;
    void (TImageEditorForm::*slot)();
  };
  // Save and Save As have no slot here because they return bool; they are connected separately
  // below.
  const Def defs[] = {
      {"mnuSave", "&Save", "Save the image.", nullptr},
      {"mnuSaveAs", "Save &As...", "Save the image under a new name.", nullptr},
      {"btnUndo", "&Undo", "Undo the last change.", &TImageEditorForm::Undo},
      {"btnCut", "Cu&t", "Cut the selection and place it in the clipboard.", &TImageEditorForm::Cut},
      {"btnCopy", "&Copy", "Copy the selection to the clipboard.", &TImageEditorForm::Copy},
      {"btnPaste", "&Paste", "Paste the clipboard image.", &TImageEditorForm::Paste},
      {"mnuPasteToRect", "Paste to Rect", "Stretch the clipboard image into the selection.", &TImageEditorForm::PasteToRect},
      {"btnRotate", "&Rotate", "Rotate the graphic by degrees.", &TImageEditorForm::RotateClick},
      {"btnFlipV", "Flip &Vertically", "Mirror the image top to bottom.", &TImageEditorForm::FlipVertical},
      {"btnFlipH", "Flip &Horizontally", "Mirror the image left to right.", &TImageEditorForm::FlipHorizontal},
      {"mnuNegative", "&Negative", "Invert the colors of the image.", &TImageEditorForm::Negative},
      {"mnuGrayScale", "&Gray Scale", "Render the image in 256 shades of gray.", &TImageEditorForm::GrayScale},
      {"btnColorAdjust", "Color A&djust...", "Adjust the colors of the image.", &TImageEditorForm::ColorAdjustClick},
      {"btnEffects", "&Effects...", "Apply effects to the image.", &TImageEditorForm::EffectsClick},
      {"mnuClear", "Clear", "Fill the image with the background color.", &TImageEditorForm::Clear},
      {"mnuResize", "Resize", "Change the canvas size.", &TImageEditorForm::ResizeClick},
      {"mnuResample", "Resample", "Scale the image.", &TImageEditorForm::ResampleClick},
      {"mnuReduceColors", "Reduce Colors", "Reduce the number of colors in the image between 1 and 256.",
       &TImageEditorForm::ReduceColorsClick},
      {"mnuBackgroundAs", "Background As...       ", "Present color picker to select any color as the canvas background.",
       &TImageEditorForm::BackgroundAs},
      {"mnuRefresh", "Refresh", "Reload the image from disk.", &TImageEditorForm::Refresh},
      {"mnuPrint", "Print", "Print the image.", &TImageEditorForm::PrintClick},
      {"mnuPrintThroughApplication", "Print through Application", "Print the file through its application.",
       &TImageEditorForm::PrintThroughApplication},
      {"mnuPrintPreview", "Print Preview", "Launch the TK Print Preview window.", &TImageEditorForm::PrintPreviewClick},
      {"btnAnimate", "Animate", "Animate the GIF image.", &TImageEditorForm::AnimateClick},
      {"btnOpen", "Open Default Application", "Open the file with its default application.",
       &TImageEditorForm::OpenDefaultApplication},
  };
  for (const Def &d : defs)
    addAction(d.name, QLatin1String(d.caption), QLatin1String(d.hint), d.slot);
  connect(Action(QStringLiteral("mnuSave")), &QAction::triggered, this, [this] { Save(); });
  connect(Action(QStringLiteral("mnuSaveAs")), &QAction::triggered, this, [this] { SaveAs(); });
  // Animate is a toggle and stays disabled until setupAnimation finds an animated GIF.
  Action(QStringLiteral("btnAnimate"))->setCheckable(true);
  Action(QStringLiteral("btnAnimate"))->setEnabled(false);

  m_saveMenu = new QMenu(this);
  m_saveMenu->setObjectName(QStringLiteral("PopupMenu1"));
  m_saveMenu->addAction(Action(QStringLiteral("mnuSave")));
  m_saveMenu->addAction(Action(QStringLiteral("mnuSaveAs")));
  connect(m_saveMenu, &QMenu::aboutToShow, this, [this] { updateSaveItem(); });

  m_printMenu = new QMenu(QStringLiteral("Print"), this);
  m_printMenu->setObjectName(QStringLiteral("PopupMenu4"));
  for (const char *name : {"mnuPrint", "mnuPrintThroughApplication", "mnuPrintPreview"})
    m_printMenu->addAction(Action(QLatin1String(name)));

  m_editMenu = new QMenu(this);
  m_editMenu->setObjectName(QStringLiteral("PopupMenu3"));
  // Each nullptr becomes a separator in the menu.
  const char *const editItems[] = {"btnUndo", nullptr, "btnCut", "btnCopy", "btnPaste", "mnuPasteToRect", nullptr,
                                   "btnRotate", "btnFlipV", "btnFlipH", "mnuNegative", "mnuGrayScale", "btnColorAdjust",
                                   "btnEffects", "mnuClear", nullptr, "mnuResize", "mnuResample", "mnuReduceColors",
                                   nullptr, "mnuBackgroundAs", "mnuRefresh", nullptr, "mnuSave", "mnuSaveAs"};
  for (const char *name : editItems) {
    if (name)
      m_editMenu->addAction(Action(QLatin1String(name)));
    else
      m_editMenu->addSeparator();
  }
  m_editMenu->addMenu(m_printMenu);
  // Save, Print and Refresh are re-evaluated each time the menu opens. Print and Refresh need the
  // window title to name an existing file, which it does after LoadFile or SaveAs.
  connect(m_editMenu, &QMenu::aboutToShow, this, [this] {
    updateSaveItem();
    const bool exists = QFileInfo(windowTitle()).isFile();
    m_printMenu->setEnabled(exists);
    Action(QStringLiteral("mnuRefresh"))->setEnabled(exists);
  });
}

void TImageEditorForm::buildToolBar() {
  m_toolBar = addToolBar(QStringLiteral("ToolBar1"));
  m_toolBar->setObjectName(QStringLiteral("ToolBar1"));
  m_toolBar->setMovable(false);
  m_toolBar->setIconSize(QSize(16, 16));
  // Tool buttons that only open a menu; their object names let AnimateClick find and disable them.
  auto dropDown = [this](const char *name, QMenu *menu, QStyle::StandardPixmap icon, const QString &tip) {
    auto *b = new QToolButton(m_toolBar);
    b->setObjectName(QLatin1String(name));
    b->setIcon(style()->standardIcon(icon));
    b->setMenu(menu);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolTip(tip);
    m_toolBar->addWidget(b);
    return b;
  };
  // Puts an existing action on the toolbar and gives the button widget the action's name, so both
  // share one name.
  auto button = [this](const char *name, QStyle::StandardPixmap icon) {
    QAction *a = Action(QLatin1String(name));
    a->setIcon(style()->standardIcon(icon));
    m_toolBar->addAction(a);
    m_toolBar->widgetForAction(a)->setObjectName(QLatin1String(name));
  };
  dropDown("btnSave", m_saveMenu, QStyle::SP_DialogSaveButton, QStringLiteral("Save"));
  dropDown("btnPrint", m_printMenu, QStyle::SP_FileDialogDetailedView, QStringLiteral("Print"));
  m_toolBar->addSeparator();
  button("btnUndo", QStyle::SP_ArrowBack);
  button("btnCut", QStyle::SP_DialogDiscardButton);
  button("btnCopy", QStyle::SP_FileIcon);
  button("btnPaste", QStyle::SP_DialogOpenButton);
  dropDown("btnEditItem", m_editMenu, QStyle::SP_FileDialogListView, QStringLiteral("Edit"));
  m_toolBar->addSeparator();
  const std::pair<const char *, const char *> tools[] = {
      {"btnSelect", "Select"}, {"btnPolygon", "Polygon"}, {"btnCircle", "Circle"}, {"btnHand", "Hand"}, {"btnZoom", "Zoom"}};
  // Tags run mtSelect, mtSelect + 1 and so on, in the order of tools; SetMouseTool checks the
  // button whose Tag equals the view's tool.
  int tag = mtSelect;
  for (const auto &[name, tip] : tools) {
    auto *b = new QToolButton(m_toolBar);
    b->setObjectName(QLatin1String(name));
    b->setText(QLatin1String(tip).left(1));
    b->setToolTip(QLatin1String(tip));
    b->setCheckable(true);
    // Auto-exclusive buttons with the same parent act as one radio group.
    b->setAutoExclusive(true);
    b->setProperty("Tag", tag);
    connect(b, &QToolButton::clicked, this, [this, tag] { SetMouseTool(tag); });
    m_toolBar->addWidget(b);
    m_toolButtons << b;
    ++tag;
  }
  m_toolBar->addSeparator();
  button("btnRotate", QStyle::SP_BrowserReload);
  button("btnFlipV", QStyle::SP_ArrowDown);
  button("btnFlipH", QStyle::SP_ArrowRight);
  button("btnColorAdjust", QStyle::SP_DesktopIcon);
  button("btnEffects", QStyle::SP_DriveDVDIcon);
  button("btnAnimate", QStyle::SP_MediaPlay);
  button("btnOpen", QStyle::SP_DirOpenIcon);
  m_toolBar->addSeparator();
  m_zoomBox = new QComboBox(m_toolBar);
  m_zoomBox->setObjectName(QStringLiteral("ComboBox1"));
  m_zoomBox->setEditable(true);
  // Typed zoom values are applied but not added to the list.
  m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
  for (const char *item : kZoomItems)
    m_zoomBox->addItem(QLatin1String(item));
  m_zoomBox->setCurrentText(QStringLiteral("100"));
  setHint(m_zoomBox, QLatin1String(kZoomHint));
  m_toolBar->addWidget(m_zoomBox);
  m_trackBar = new QSlider(Qt::Horizontal, m_toolBar);
  m_trackBar->setObjectName(QStringLiteral("TrackBar1"));
  // The slider's range bounds every zoom, whether it is set from the slider or from the box text.
  m_trackBar->setRange(kMinZoom, kMaxZoom);
  m_trackBar->setValue(100);
  m_trackBar->setTickInterval(100);
  m_trackBar->setTickPosition(QSlider::TicksBelow);
  m_trackBar->setMaximumWidth(150);
  setHint(m_trackBar, QLatin1String(kZoomHint));
  m_toolBar->addWidget(m_trackBar);
  connect(m_zoomBox, &QComboBox::currentTextChanged, this, [this](const QString &text) { SetZoomText(text); });
  connect(m_trackBar, &QSlider::valueChanged, this, [this](int value) {
    m_view->SetZoom(value);
    // When the change came from the box, the box keeps the text as typed. Otherwise the box shows
    // the view's zoom with its signals blocked, so SetZoomText is not called back.
    if (!m_zoomSync) {
      const QSignalBlocker block(m_zoomBox);
      m_zoomBox->setCurrentText(QString::number(m_view->Zoom()));
    }
  });
}

void TImageEditorForm::buildStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  // Panel 0 shows the cursor, panel 1 the size and panel 2 the colour count.
  const int widths[] = {100, 100, 50};
  const char *const initial[] = {"Cursor: (0,0)", "W,H: 0,0", ""};
  for (int i = 0; i < 3; ++i) {
    m_panels[i] = new QLabel(QLatin1String(initial[i]), bar);
    m_panels[i]->setMinimumWidth(widths[i]);
    bar->addWidget(m_panels[i]);
  }
  m_progress = new QProgressBar(bar);
  m_progress->setObjectName(QStringLiteral("ProgressBar1"));
  m_progress->setRange(0, 100);
  m_progress->hide();
  // Stretch factor 1 lets the progress bar take the remaining width.
  bar->addWidget(m_progress, 1);
}

// Direct children only, which matches how addAction parents every action.
QAction *TImageEditorForm::Action(const QString &name) const { return findChild<QAction *>(name, Qt::FindDirectChildrenOnly); }

// panel must be 0, 1 or 2.
QString TImageEditorForm::StatusText(int panel) const { return m_panels[panel]->text(); }

QImage TImageEditorForm::Picture() const {
  // The const_cast is needed because waiting changes loading state; callers always get the full
  // picture, not the visible part.
  const_cast<TImageEditorForm *>(this)->WaitForPicture();
  return m_view->Picture();
}

void TImageEditorForm::WaitForPicture() {
  // valid() is true only while a background load is outstanding; the get() in pictureArrived makes
  // it false again.
  if (m_pending.valid())
    pictureArrived();
}

void TImageEditorForm::pictureArrived() {
  m_pendingTimer->stop();
  // get() blocks until the task finishes, which is what makes WaitForPicture wait.
  const QImage picture = m_pending.get();
  if (picture.isNull()) {
    // The rest of the file is unreadable: nothing of it may be edited or saved.
    m_view->SetPicture(QImage());
    updateEditState();
    PreviewPrompts().Error(this, QStringLiteral("Error loading file!"));
    close();
    return;
  }
  // ReplacePicture swaps the full picture in for the part shown so far.
  m_view->ReplacePicture(NormalizePicture(picture));
  updatePanels();
}

bool TImageEditorForm::loadVisiblePart(const QString &path) {
  // Forces the JPEG reader; auto-transform lets transformation() report whether orientation data
  // would rotate or mirror the picture.
  QImageReader reader(path, "jpeg");
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  // Pictures that need a transformation, or whose size cannot be read, are loaded whole instead.
  if (!size.isValid() || reader.transformation() != QImageIOHandler::TransformationNone)
    return false;
  const QScreen *screen = QGuiApplication::primaryScreen();
  // Screen size in device pixels, or 1920 by 1200 when no screen is available.
  const QSize visible = screen ? (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize() : QSize(1920, 1200);
  // A picture that already fits the screen gains nothing from partial loading.
  if (size.width() <= visible.width() && size.height() <= visible.height())
    return false;
  // The part a view at 100 % can show, decoded alone; the whole picture follows.
  reader.setClipRect(QRect(QPoint(0, 0), visible) & QRect(QPoint(0, 0), size));
  // For example, a 6000 by 4000 JPEG on a 2560 by 1440 screen decodes only its top-left 2560 by
  // 1440 here.
  const QImage part = reader.read();
  if (part.isNull())
    return false;
  // The full size goes with the part, so the view can size itself for the whole picture.
  m_view->SetPartialPicture(NormalizePicture(part), size);
  // The lambda captures the path by value because the task outlives this call.
  m_pending = std::async(std::launch::async, [path] { return LoadPicture(path); });
  m_pendingTimer->start();
  m_progress->setValue(0);
  m_progress->hide();
  return true;
}

void TImageEditorForm::showEvent(QShowEvent *event) {
  TPreviewWindow::showEvent(event);
  // Re-applies the process-wide tool on every show.
  SetMouseTool(ImageMouseTool());
}

// ---- loading --------------------------------------------------------------------------

bool TImageEditorForm::loadInto(const QString &path) {
  // An earlier background load is waited out and its result dropped before a new load starts.
  if (m_pending.valid()) {
    m_pendingTimer->stop();
    m_pending.get();
  }
  m_progress->setValue(0);
  m_progress->show();
  QString error;
  const QImage picture = LoadPicture(path, &error);
  // A failed load leaves the previous picture in the view.
  if (picture.isNull())
    return false;
  m_view->SetPicture(NormalizePicture(picture));
  m_progress->setValue(0);
  m_progress->hide();
  return true;
}

bool TImageEditorForm::LoadFile(const QString &path) {
  const WaitCursor wait;
  m_imageFileName = path;
  // The title doubles as the file path that Save, SaveAs, CanClose and the menu checks read.
  setWindowTitle(path);
  const QString extension = LowerExtension(path);
  // Icons take a separate display-only route and always report success.
  if (extension == QLatin1String(".ico")) {
    loadIcon(path);
    return true;
  }
  const TContentCheck check = CheckContent(extension, fileHead(path));
  const bool jpeg = extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg");
  // Short-circuit evaluation tries partial loading only for JPEGs and falls back to a full load
  // when it declines; a content check of Failed skips loading altogether.
  const bool loaded = check != TContentCheck::Failed && ((jpeg && loadVisiblePart(path)) || loadInto(path));
  // Modified and undo are reset even when loading failed.
  m_modified = false;
  m_undo = QImage();
  updateUndo();
  updateEditState();
  if (!loaded)
    return false;
  // The colour count follows the first paint (it reads every pixel).
  m_panels[1]->setText(QStringLiteral("W,H: %1,%2").arg(m_view->PictureSize().width()).arg(m_view->PictureSize().height()));
  // While a background load is pending, the colour count waits for pictureArrived instead.
  if (PictureComplete())
    QTimer::singleShot(0, this, [this] { updatePanels(); });
  if (extension == QLatin1String(".gif"))
    setupAnimation(path);
  return true;
}

void TImageEditorForm::loadIcon(const QString &path) {
  // Icon mode stops updateUndo and updateEditState from enabling actions again.
  m_iconMode = true;
  QString error;
  const QImage icon = LoadPicture(path, &error);
  m_animationLabel->setPixmap(QPixmap::fromImage(icon));
  m_animationBox->show();
  m_view->hide();
  // Disables every action, Save and Save As included.
  for (QAction *a : findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly))
    a->setEnabled(false);
  m_toolBar->hide();
  statusBar()->hide();
}

void TImageEditorForm::setupAnimation(const QString &path) {
  QFile f(path);
  // The whole file is read to check for animation; a file that cannot be opened counts as not
  // animated.
  m_animated = f.open(QIODevice::ReadOnly) && IsAnimatedGif(f.readAll());
  Action(QStringLiteral("btnAnimate"))->setEnabled(m_animated);
  if (!m_animated)
    return;
  m_movie = new QMovie(path, QByteArray(), this);
  m_animationLabel->setMovie(m_movie);
  const QSize size = m_view->Picture().size();
  m_animationBox->horizontalScrollBar()->setSingleStep(4);
  m_animationBox->verticalScrollBar()->setSingleStep(4);
  // The label keeps at least the picture's size, so the scroll area scrolls rather than squeezing
  // the movie.
  m_animationLabel->setMinimumSize(size);
}

bool TImageEditorForm::LoadClipboard() {
  const QImage picture = QGuiApplication::clipboard()->image();
  // With no image on the clipboard, the window stays titled "Editor" with nothing loaded.
  if (picture.isNull()) {
    setWindowTitle(QStringLiteral("Editor"));
    updateEditState();
    return false;
  }
  setWindowTitle(QStringLiteral("Untitled"));
  // Marks the picture as having no file, which blocks Save and the file-based actions in
  // updateEditState and updateSaveItem.
  m_clipboardPicture = true;
  m_view->SetPicture(NormalizePicture(picture));
  updatePanels();
  m_progress->hide();
  m_modified = false;
  m_undo = QImage();
  updateEditState();
  updateUndo();
  // Save stays off until updateSaveItem recomputes it when a menu opens.
  m_saveItemEnabled = false;
  for (const char *name : {"mnuPrint", "mnuPrintThroughApplication", "mnuPrintPreview", "btnOpen", "mnuSave"})
    Action(QLatin1String(name))->setEnabled(false);
  return true;
}

// ---- state ----------------------------------------------------------------------------

void TImageEditorForm::updatePanels() {
  const QImage &picture = m_view->Picture();
  m_panels[1]->setText(QStringLiteral("W,H: %1,%2").arg(picture.width()).arg(picture.height()));
  // The count covers the current selection path.
  m_panels[2]->setText(QString::number(ColorCount(picture, m_view->SelectionPath())) + QStringLiteral(" Colors"));
}

void TImageEditorForm::updateUndo() {
  // Undo needs more than one pixel: a null undo picture is 0 by 0, and a 1 by 1 one also leaves
  // Undo off. The qint64 keeps the product from overflowing int.
  Action(QStringLiteral("btnUndo"))->setEnabled(!m_iconMode && m_undo.width() * qint64(m_undo.height()) > 1);
}

void TImageEditorForm::updateEditState() {
  // Picture commands need a picture and are off for icons and while animating; Paste needs no
  // picture because it can supply one.
  const bool has = !m_view->Picture().isNull() && !m_iconMode && !m_animating;
  for (const char *name : {"btnCut", "btnCopy", "mnuPasteToRect", "btnRotate", "btnColorAdjust", "btnEffects", "btnFlipV", "btnFlipH", "mnuNegative",
                           "mnuGrayScale", "mnuClear", "mnuResize", "mnuResample", "mnuReduceColors", "mnuSaveAs"})
    Action(QLatin1String(name))->setEnabled(has);
  Action(QStringLiteral("btnPaste"))->setEnabled(!m_iconMode && !m_animating);
  // File-based commands need a file name that a clipboard picture has not replaced.
  const bool onDisk = !m_clipboardPicture && !m_imageFileName.isEmpty() && !m_iconMode && !m_animating;
  for (const char *name : {"mnuPrint", "mnuPrintThroughApplication", "mnuPrintPreview", "btnOpen", "mnuRefresh"})
    Action(QLatin1String(name))->setEnabled(onDisk);
}

void TImageEditorForm::updateSaveItem() {
  // Save needs a modified, file-backed picture whose title extension IsWritableType accepts.
  m_saveItemEnabled = !m_clipboardPicture && m_modified && IsWritableType(LowerExtension(windowTitle()));
  Action(QStringLiteral("mnuSave"))->setEnabled(m_saveItemEnabled);
}

void TImageEditorForm::changePicture(const QImage &picture, bool keepUndo) {
  // Only one step is kept: each change overwrites the previous undo picture.
  if (keepUndo)
    m_undo = m_view->Picture();
  m_view->ReplacePicture(picture);
  m_modified = true;
  updateUndo();
  updateEditState();
  updatePanels();
  m_progress->setValue(0);
}

void TImageEditorForm::SetMouseTool(int tool) {
  ImageMouseTool() = tool;
  m_view->SetMouseTool(tool);
  // Right clicks give no menu with the zoom tool or during animation.
  m_view->setContextMenuPolicy(tool == mtZoom || m_animating ? Qt::PreventContextMenu : Qt::CustomContextMenu);
  for (QToolButton *b : m_toolButtons)
    b->setChecked(b->property("Tag").toInt() == m_view->MouseTool());
}

void TImageEditorForm::SetZoomText(const QString &text) {
  // Marks the slider change as coming from the box, so the slider handler leaves the box text
  // alone.
  m_zoomSync = true;
  if (text == QLatin1String("Fit")) {
    // setValue fires valueChanged, which applies the zoom.
    m_trackBar->setValue(m_view->Fit());
  } else {
    m_trackBar->setValue(ZoomFromText(text));
    // Applied again here because QSlider emits nothing when the value does not change; the value
    // passed is the slider's, clamped to its range.
    m_view->SetZoom(m_trackBar->value());
  }
  m_zoomSync = false;
}

QPoint TImageEditorForm::pastePointInPicture() const { return m_view->ToPicture(m_pastePoint); }

// ---- commands -------------------------------------------------------------------------

void TImageEditorForm::Undo() {
  const WaitCursor wait;
  // With nothing to undo, nothing changes, not even the modified flag.
  if (m_undo.isNull())
    return;
  m_view->ReplacePicture(m_undo);
  // Undo works once: after restoring, the undo picture is dropped and Undo is disabled.
  m_undo = QImage();
  m_modified = true;
  updateUndo();
  updatePanels();
}

void TImageEditorForm::Cut() {
  const QImage &picture = m_view->Picture();
  if (picture.isNull())
    return;
  const QPainterPath selection = m_view->SelectionPath();
  // The clipboard gets the selected area, then the same area is filled with the background;
  // changePicture makes the fill undoable.
  QGuiApplication::clipboard()->setImage(CopyArea(picture, selection, m_view->Background()));
  changePicture(FillArea(picture, selection, m_view->Background()));
}

void TImageEditorForm::Copy() {
  const QImage &picture = m_view->Picture();
  if (!picture.isNull())
    QGuiApplication::clipboard()->setImage(CopyArea(picture, m_view->SelectionPath(), m_view->Background()));
}

void TImageEditorForm::Paste() {
  const QImage piece = QGuiApplication::clipboard()->image();
  if (piece.isNull())
    return;
  // With a selection, the piece goes into the picture at the last left-press point; otherwise it
  // replaces the whole picture.
  if (m_view->HasSelection() && !m_view->Picture().isNull())
    changePicture(PasteAt(m_view->Picture(), piece, pastePointInPicture()));
  else
    changePicture(NormalizePicture(piece));
}

void TImageEditorForm::PasteToRect() {
  const QImage piece = QGuiApplication::clipboard()->image();
  if (piece.isNull() || !m_view->HasSelection())
    return;
  // Stretches the piece into the selection's bounding rectangle, computed against the picture's
  // rectangle.
  changePicture(PasteStretched(m_view->Picture(), piece, m_view->Selection().BoundingRect(m_view->Picture().rect())));
}

void TImageEditorForm::RotateClick() {
  // Only true-colour pictures are offered for rotation; the progress bar is reset whether or not
  // the dialog was accepted.
  if (!IsTrueColor(m_view->Picture()))
    return;
  const std::optional<TRotateChoice> choice = AskRotation(this, m_view->Picture());
  if (choice)
    RotatePicture(choice->angle, choice->antiAlias);
  m_progress->setValue(0);
}

void TImageEditorForm::RotatePicture(int degrees, bool antiAlias) {
  if (!isTrueColorOrEmpty(m_view->Picture()))
    return;
  const WaitCursor wait;
  m_view->RemoveSelection();
  changePicture(Rotate(m_view->Picture(), degrees, antiAlias, m_view->Background()));
}

void TImageEditorForm::FlipVertical() {
  // Flips take no selection path and act on the whole picture.
  if (!m_view->Picture().isNull())
    changePicture(images::FlipVertical(m_view->Picture()));
}

void TImageEditorForm::FlipHorizontal() {
  if (!m_view->Picture().isNull())
    changePicture(images::FlipHorizontal(m_view->Picture()));
}

void TImageEditorForm::Negative() {
  // Negative acts on the selection path, unlike the flips.
  if (!m_view->Picture().isNull())
    changePicture(images::Negative(m_view->Picture(), m_view->SelectionPath()));
}

void TImageEditorForm::GrayScale() {
  if (IsTrueColor(m_view->Picture()))
    changePicture(images::GrayScale(m_view->Picture(), m_view->SelectionPath()));
}

void TImageEditorForm::Clear() {
  // An empty path is passed, so the whole picture is filled, not only the selection as in Cut.
  if (!m_view->Picture().isNull())
    changePicture(FillArea(m_view->Picture(), {}, m_view->Background()));
}

void TImageEditorForm::ResizeClick() {
  if (m_view->Picture().isNull())
    return;
  const std::optional<QSize> size = AskSize(this, QStringLiteral("Resize"), m_view->Picture().size());
  if (size)
    ResizeCanvas(size->width(), size->height());
  m_progress->setValue(0);
}

void TImageEditorForm::ResampleClick() {
  if (m_view->Picture().isNull())
    return;
  const std::optional<QSize> size = AskSize(this, QStringLiteral("Resample"), m_view->Picture().size());
  if (size)
    ResamplePicture(size->width(), size->height());
  m_progress->setValue(0);
}

void TImageEditorForm::ResizeCanvas(int width, int height) {
  // Non-positive sizes change nothing, e.g. the 0 that ChosenSize gives for a non-number.
  if (width <= 0 || height <= 0 || m_view->Picture().isNull())
    return;
  m_view->RemoveSelection();
  // New canvas area is filled with canvasColor().
  changePicture(images::ResizeCanvas(m_view->Picture(), width, height, canvasColor()));
}

void TImageEditorForm::ResamplePicture(int width, int height) {
  if (width <= 0 || height <= 0 || m_view->Picture().isNull())
    return;
  const WaitCursor wait;
  m_view->RemoveSelection();
  // Resample scales the picture's content, while ResizeCanvas changes only the canvas around it.
  changePicture(Resample(m_view->Picture(), width, height));
}

void TImageEditorForm::ReduceColorsClick() {
  const std::optional<QString> answer =
      PreviewPrompts().Input(this, QStringLiteral("Reduce Colors"), QStringLiteral("Insert colors of image (1-256):"), QString());
  // Cancel or empty input does nothing; input such as "300" or "x" shows the 1 to 256 message.
  if (!answer || answer->isEmpty())
    return;
  bool ok = false;
  const int colors = answer->trimmed().toInt(&ok);
  if (!ok || colors < 1 || colors > 256) {
    PreviewPrompts().Information(this, QStringLiteral("Insert value from 1 to 256"));
    return;
  }
  // Checked after the prompt, so a picture that is not true colour still asks and then does
  // nothing.
  if (!IsTrueColor(m_view->Picture()))
    return;
  const WaitCursor wait;
  changePicture(ReduceColors(m_view->Picture(), colors));
}

void TImageEditorForm::ColorAdjustClick() {
  const QImage &picture = m_view->Picture();
  // Needs a true-colour picture of at least 2 by 2 pixels.
  if (!IsTrueColor(picture) || picture.width() <= 1 || picture.height() <= 1)
    return;
  const std::optional<TColorAdjust> adjust = AskColorAdjust(this, picture);
  // A neutral setting is not applied, so it uses no undo step.
  if (adjust && !adjust->IsIdentity()) {
    const WaitCursor wait;
    changePicture(AdjustColors(picture, *adjust, m_view->SelectionPath()));
  }
  m_progress->setValue(0);
}

void TImageEditorForm::EffectsClick() {
  const QImage &picture = m_view->Picture();
  if (!IsTrueColor(picture) || picture.width() <= 1 || picture.height() <= 1)
    return;
  const std::optional<TEffectSettings> effect = AskEffect(this, picture);
  if (effect) {
    const WaitCursor wait;
    changePicture(ApplyEffect(picture, *effect, m_view->SelectionPath()));
  }
  m_progress->setValue(0);
}

void TImageEditorForm::BackgroundAs() {
  // The picker always opens at white, not at the current background.
  const std::optional<QColor> color = AskColor(this, Qt::white);
  if (!color)
    return;
  m_chosenBackground = *color;
  m_view->SetBackground(*color);
}

bool TImageEditorForm::writePicture(const QString &path) {
  QString error;
  bool ok = false;
  // The extension without its dot, e.g. "png" from "a.png".
  const QString extension = LowerExtension(path).mid(1);
  if (SaveFormats().contains(extension)) {
    ok = SavePicture(m_view->Picture(), path, &error);
  } else {
    // Any other extension is written as a Windows bitmap.
    QSaveFile file(path);
    QImageWriter writer(&file, "bmp");
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves an existing file as it was.
    ok = file.open(QIODevice::WriteOnly) && writer.write(m_view->Picture()) && file.commit();
    if (!ok)
      error = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
  }
  if (!ok)
    PreviewPrompts().Error(this, QStringLiteral("Cannot save ") + path + QStringLiteral(":\r") + error);
  return ok;
}

bool TImageEditorForm::Save() {
  if (m_view->Picture().isNull() || m_clipboardPicture || !IsWritableType(LowerExtension(windowTitle())))
    return false;
  const WaitCursor wait;
  // Folder changes are ignored until the guard goes out of scope, which is after the write.
  const IgnoreFolderChangesGuard ignore(SetIgnoreFolderChanges);
  if (!writePicture(windowTitle()))
    return false;
  updatePanels();
  m_progress->setValue(0);
  // Cleared only after a successful write.
  m_modified = false;
  return true;
}

bool TImageEditorForm::SaveAs() {
  if (m_view->Picture().isNull())
    return false;
  // m_modified is restored on cancel or failure, so unsaved changes still count as unsaved.
  const bool wasModified = m_modified;
  QString proposal = SaveAsProposal(windowTitle());
  // A relative proposal is placed in the current folder when that callback is set.
  if (QFileInfo(proposal).isRelative() && CurrentFolder)
    proposal = QDir(CurrentFolder()).filePath(proposal);
  const QString path =
      PreviewPrompts().SaveFileName(this, QStringLiteral("Save As"), proposal, SaveAsNameFilter());
  if (path.isEmpty()) {
    m_modified = wasModified;
    return false;
  }
  {
    const WaitCursor wait;
    const IgnoreFolderChangesGuard ignore(SetIgnoreFolderChanges);
    if (!writePicture(path)) {
      m_modified = wasModified;
      return false;
    }
    setWindowTitle(path);
    m_progress->setValue(0);
    m_modified = false;
    Q_EMIT SavedAs(path);
  }
  const QString folder = QFileInfo(path).absolutePath();
  // The file was written while folder changes were ignored, so a new name in the watched folder is
  // made known by an explicit resync.
  if (path != m_imageFileName && QFileInfo::exists(path) && WatchedFolder && ResyncFileList &&
      QDir::cleanPath(WatchedFolder()) == QDir::cleanPath(folder))
    ResyncFileList();
  m_imageFileName = path;
  m_clipboardPicture = false;
  // Refresh reloads the saved file, so undo is cleared and the view shows what was written.
  Refresh();
  return true;
}

void TImageEditorForm::Refresh() {
  if (!m_imageFileName.isEmpty() && loadInto(m_imageFileName))
    updatePanels();
  m_modified = false;
  m_undo = QImage();
  updateUndo();
  updateEditState();
}

QImage TImageEditorForm::PrintDocument(bool forPreview, QString *temporaryPath) {
  const QString extension = LowerExtension(m_imageFileName);
  // These types are printed from the file as stored on disk, so unsaved edits are not included.
  const bool stored = extension == QLatin1String(".bmp") || extension == QLatin1String(".gif") ||
                      extension == QLatin1String(".jpg") || extension == QLatin1String(".jpeg");
  if (stored)
    return LoadPicture(m_imageFileName);
  // Any other type is printed from the current picture through a temporary bitmap, registered with
  // AddTempFile when that callback is set.
  const QString path = writeTemporaryBitmap(m_view->Picture(), TempDir ? TempDir() : settings::DefaultTempDir());
  if (!path.isEmpty() && AddTempFile)
    AddTempFile(path);
  // The caller gets the temporary path, or an empty string when writing failed.
  if (temporaryPath)
    *temporaryPath = path;
  const QImage document = path.isEmpty() ? QImage() : LoadPicture(path);
  if (document.isNull())
    PreviewPrompts().Error(this, forPreview ? QStringLiteral("Error encounterd while formatting!")
                                            : QStringLiteral("Error encounterd while printing!"));
  return document;
}

void TImageEditorForm::PrintPreviewClick() {
  const QImage document = PrintDocument(true);
  if (!document.isNull())
    print::PreviewImage(this, document, m_imageFileName);
}

void TImageEditorForm::PrintClick() {
  const QImage document = PrintDocument(false);
  if (!document.isNull())
    print::PrintImage(this, document, m_imageFileName);
}

void TImageEditorForm::PrintThroughApplication() {
  // The print spooler converts pictures itself; the absolute path is its own argument.
  const QString path = QFileInfo(m_imageFileName).absoluteFilePath();
  // startDetached returns false when lp cannot be started at all.
  if (!QProcess::startDetached(QStringLiteral("lp"), {path}))
    PreviewPrompts().Error(this, QStringLiteral("Cannot start the print command \"lp\"."));
}

void TImageEditorForm::OpenDefaultApplication() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_imageFileName).absoluteFilePath()));
}

void TImageEditorForm::AnimateClick() {
  if (!m_animated)
    return;
  // Toggles between the static view and the movie in the scroll area.
  m_animating = !m_animating;
  Action(QStringLiteral("btnAnimate"))->setChecked(m_animating);
  m_animationBox->setVisible(m_animating);
  m_view->setVisible(!m_animating);
  if (m_animating) {
    QPalette palette = m_animationBox->palette();
    // The movie's box takes the view's background colour.
    palette.setColor(QPalette::Window, m_view->Background());
    m_animationBox->setPalette(palette);
    m_animationBox->setAutoFillBackground(true);
    m_movie->start();
  } else {
    m_movie->stop();
  }
  m_zoomBox->setEnabled(!m_animating);
  m_trackBar->setEnabled(!m_animating);
  for (const char *name : {"btnSave", "btnEditItem", "btnPrint"})
    if (auto *b = m_toolBar->findChild<QToolButton *>(QLatin1String(name)))
      b->setEnabled(!m_animating);
  for (QToolButton *b : m_toolButtons)
    b->setEnabled(!m_animating);
  updateEditState();
  updateUndo();
  // Undo is then forced off, because updateUndo does not look at m_animating.
  if (m_animating)
    Action(QStringLiteral("btnUndo"))->setEnabled(false);
  // Re-applied so the context-menu policy follows the animating state.
  SetMouseTool(m_view->MouseTool());
}

bool TImageEditorForm::CanClose() {
  // No prompt when the picture is unmodified, not writable, or Save is disabled. m_saveItemEnabled
  // is recomputed only when a menu opens or a clipboard picture loads, so it can lag behind
  // m_modified.
  if (!m_modified || !IsWritableType(LowerExtension(windowTitle())) || !m_saveItemEnabled)
    return true;
  const int answer = PreviewPrompts().Question(this, QStringLiteral("Save Changes to ") + windowTitle() + QStringLiteral("?"), true);
  if (answer == QMessageBox::Cancel)
    return false;
  // Yes closes only if saving succeeded; No closes without saving.
  if (answer == QMessageBox::Yes)
    return Save();
  return true;
}

} // namespace tarnwick::images
