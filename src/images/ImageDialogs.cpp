/*
 * Builds the image editor's modal dialogs: rotation, the size entry for Resize and Resample,
 * colour adjustment and effects. Rotate, Color Adjust and Effects each keep a small resampled copy
 * of the picture. They recompute a preview on every control change and scale it into a fixed
 * square label. Callers read the final values through Angle, ChosenSize or Settings after exec
 * returns. The size dialog keeps width and height in proportion through a guard flag that stops
 * the two edits from updating each other in a loop. Controls are found again by object name, so
 * the names set here are the keys Slider and Field use.
 */
#include "images/ImageDialogs.h"

#include "images/core/ImageGeometry.h"
#include "images/core/ImageOps.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QGridLayout>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QPainterPath>

#include <algorithm>
#include <map>

namespace tarnwick::images {

namespace {

// Side of the square preview label, and the width that preview copies are reduced to.
constexpr int kPreviewSide = 200;

// Standard OK/Cancel row wired to accept and reject, so exec returns Accepted only through OK.
QDialogButtonBox *okCancel(QDialog *dialog) {
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return buttons;
}

// Lenient parse: surrounding spaces are ignored, and any non-number, including empty text, becomes
// 0. For example, " 640 " gives 640 and "64a" gives 0.
int toInt(const QString &text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

} // namespace

TImageRotateForm::TImageRotateForm(const QImage &picture, QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Rotate"));
  // Previews work on a copy resampled to kPreviewSide wide, so each angle change rotates a small
  // image. A null picture stays null, which makes showPreview do nothing.
  m_copy = picture.isNull() ? picture : Resample(picture, kPreviewSide, -1);
  m_rotated = m_copy;
  m_preview = new QLabel(this);
  m_preview->setFixedSize(kPreviewSide, kPreviewSide);
  m_preview->setAlignment(Qt::AlignCenter);
  txtAngle = new QLineEdit(QStringLiteral("0"), this);
  txtAngle->setObjectName(QStringLiteral("txtAngle"));
  // Three characters hold angles up to 999, or negatives down to -99.
  txtAngle->setMaxLength(3);
  auto *up = new QToolButton(this);
  up->setArrowType(Qt::UpArrow);
  auto *down = new QToolButton(this);
  down->setArrowType(Qt::DownArrow);
  chkAntiAlias = new QCheckBox(QStringLiteral("Anti Aliasing"), this);
  chkAntiAlias->setObjectName(QStringLiteral("chkAntiAlias"));
  auto *angleRow = new QHBoxLayout;
  angleRow->addWidget(new QLabel(QStringLiteral("Angle:"), this));
  angleRow->addWidget(txtAngle);
  angleRow->addWidget(up);
  angleRow->addWidget(down);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_preview);
  layout->addLayout(angleRow);
  layout->addWidget(chkAntiAlias);
  layout->addWidget(okCancel(this));
  // Typing, toggling anti-aliasing and the arrow buttons all end in angleChanged; the arrows get
  // there because setText fires textChanged.
  connect(txtAngle, &QLineEdit::textChanged, this, [this] { angleChanged(); });
  connect(chkAntiAlias, &QCheckBox::toggled, this, [this] { angleChanged(); });
  connect(up, &QToolButton::clicked, this, [this] { stepAngle(1); });
  connect(down, &QToolButton::clicked, this, [this] { stepAngle(-1); });
  // Shows the unrotated copy before any input.
  showPreview();
}

// Unlike toInt, a failed parse stays distinguishable from zero, so the caller can reject text such
// as "abc" instead of rotating by 0.
std::optional<int> TImageRotateForm::Angle() const {
  bool ok = false;
  const int value = txtAngle->text().trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}

// A non-number counts as 0, so Up on "abc" gives 1, while Up on 100 stays 100.
void TImageRotateForm::stepAngle(int delta) {
  // The up-down control runs from 0 to 100.
  txtAngle->setText(QString::number(std::clamp(Angle().value_or(0) + delta, 0, 100)));
}

void TImageRotateForm::angleChanged() {
  // An emptied edit keeps the last preview rather than reverting it.
  if (txtAngle->text().isEmpty())
    return;
  const std::optional<int> angle = Angle();
  // A preview copy that is not true colour is never rotated here.
  if (!angle || !IsTrueColor(m_copy))
    return; // a non-number is reported once, on OK
  // Rotation runs on the GUI thread, so the wait cursor covers it and is restored before
  // repainting.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Corners the rotation leaves uncovered are filled with the dialog's window colour.
  m_rotated = Rotate(m_copy, *angle, chkAntiAlias->isChecked(), palette().color(QPalette::Window));
  QApplication::restoreOverrideCursor();
  showPreview();
}

void TImageRotateForm::showPreview() {
  if (m_rotated.isNull())
    return;
  // Scaled to fit the label with its aspect kept, so a rotated copy larger than the label still
  // shows whole.
  m_preview->setPixmap(QPixmap::fromImage(m_rotated.scaled(m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

TResizeResampleForm::TResizeResampleForm(const QString &caption, const QSize &initial, QWidget *parent)
    : QDialog(parent), m_initial(initial) {
  setWindowTitle(caption);
  txtWidth = new QLineEdit(this);
  txtWidth->setObjectName(QStringLiteral("txtWidth"));
  // Four digits limit sizes to 9999 pixels.
  txtWidth->setMaxLength(4);
  txtHeight = new QLineEdit(this);
  txtHeight->setObjectName(QStringLiteral("txtHeight"));
  txtHeight->setMaxLength(4);
  chkAspect = new QCheckBox(QStringLiteral("Aspect Ratio"), this);
  chkAspect->setObjectName(QStringLiteral("chkAspect"));
  auto *form = new QFormLayout;
  auto row = [this](QLineEdit *edit) {
    auto *box = new QHBoxLayout;
    box->addWidget(edit);
    box->addWidget(new QLabel(QStringLiteral("(pixels)"), this));
    return box;
  };
  form->addRow(QStringLiteral("Width:"), row(txtWidth));
  form->addRow(QStringLiteral("Height:"), row(txtHeight));
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(chkAspect);
  layout->addWidget(okCancel(this));
  // The guard is raised while the initial values are filled in, and the textChanged connections
  // are made only afterwards, so no aspect correction runs during construction.
  m_guard = true;
  txtWidth->setText(QString::number(initial.width()));
  txtHeight->setText(QString::number(initial.height()));
  chkAspect->setChecked(true);
  m_guard = false;
  txtWidth->setFocus();
  connect(txtWidth, &QLineEdit::textChanged, this, [this] { widthChanged(); });
  connect(txtHeight, &QLineEdit::textChanged, this, [this] { heightChanged(); });
}

// Zero stands for any non-number; the editor ignores non-positive sizes, so such input changes
// nothing.
QSize TResizeResampleForm::ChosenSize() const { return {toInt(txtWidth->text()), toInt(txtHeight->text())}; }

void TResizeResampleForm::widthChanged() {
  // Runs only while Aspect Ratio is checked and the initial width is positive, so AspectSide never
  // gets a zero base width.
  if (m_guard || !chkAspect->isChecked() || m_initial.width() <= 0)
    return;
  // Raising the guard before setText stops heightChanged, which that setText fires, from rewriting
  // the width in turn.
  m_guard = true;
  // AspectSide gets the typed width, the initial width and the initial height, in that order.
  txtHeight->setText(QString::number(AspectSide(toInt(txtWidth->text()), m_initial.width(), m_initial.height())));
  m_guard = false;
}

void TResizeResampleForm::heightChanged() {
  // Mirror of widthChanged with the sides swapped: it passes the typed height, the initial height,
  // then the initial width.
  if (m_guard || !chkAspect->isChecked() || m_initial.height() <= 0)
    return;
  m_guard = true;
  txtWidth->setText(QString::number(AspectSide(toInt(txtHeight->text()), m_initial.height(), m_initial.width())));
  m_guard = false;
}

namespace {

// One slider of the Color Adjust dialog: the tab it goes on, its object name (the key Slider and
// Settings look it up by), its row label and its range.
struct SliderDef {
  const char *page, *name, *label;
  int minimum, maximum;
};

// Each page named here must be one of the five tabs the constructor creates, because the layout is
// looked up by this text.
constexpr SliderDef kSliders[] = {
    {"Contrast", "Contrast", "Contrast:", -100, 100}, {"Contrast", "Brightness", "Brightness:", -255, 255},
    {"HSV", "HSV Hue", "Hue:", -180, 180},            {"HSV", "HSV Saturation", "Saturation:", -100, 100},
    {"HSV", "HSV Value", "Value:", -100, 100},        {"HSL", "HSL Hue", "Hue:", -180, 180},
    {"HSL", "HSL Saturation", "Saturation:", -100, 100}, {"HSL", "HSL Lightness", "Lightness:", -100, 100},
    {"RGB", "Red", "Red:", -255, 255},                {"RGB", "Green", "Green:", -255, 255},
    {"RGB", "Blue", "Blue:", -255, 255},
};

} // namespace

TColorAdjustForm::TColorAdjustForm(const QImage &picture, QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Color Adjust"));
  // std::min keeps pictures narrower than the preview from being enlarged.
  m_copy = picture.isNull() ? picture : Resample(picture, std::min(kPreviewSide, picture.width()), -1);
  m_adjusted = m_copy;
  m_preview = new QLabel(this);
  m_preview->setFixedSize(kPreviewSide, kPreviewSide);
  m_preview->setAlignment(Qt::AlignCenter);
  auto *tabs = new QTabWidget(this);
  // Maps each tab title to its form layout, so kSliders rows can be placed by page name.
  std::map<QString, QFormLayout *> pages;
  for (const char *page : {"Contrast", "HSV", "HSL", "RGB", "Equalization"}) {
    auto *widget = new QWidget(tabs);
    pages[QLatin1String(page)] = new QFormLayout(widget);
    tabs->addTab(widget, QLatin1String(page));
  }
  for (const SliderDef &d : kSliders) {
    auto *slider = new QSlider(Qt::Horizontal, this);
    slider->setObjectName(QLatin1String(d.name));
    slider->setRange(d.minimum, d.maximum);
    // All sliders start at 0. valueChanged is connected only after that, so setting the value does
    // not call update.
    slider->setValue(0);
    pages[QLatin1String(d.page)]->addRow(QLatin1String(d.label), slider);
    connect(slider, &QSlider::valueChanged, this, [this] { update(); });
  }
  chkEqualize = new QCheckBox(QStringLiteral("Equalize"), this);
  // Equalization has no slider; its only control is this check box.
  pages[QStringLiteral("Equalization")]->addRow(chkEqualize);
  connect(chkEqualize, &QCheckBox::toggled, this, [this] { update(); });
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_preview, 0, Qt::AlignHCenter);
  layout->addWidget(tabs);
  layout->addWidget(okCancel(this));
  // Renders the first preview once every control exists.
  update();
}

// Searches all descendants by object name; returns nullptr for a name not in kSliders.
QSlider *TColorAdjustForm::Slider(const QString &name) const { return findChild<QSlider *>(name); }

TColorAdjust TColorAdjustForm::Settings() const {
  TColorAdjust a;
  // Pairs each slider name with the TColorAdjust member it fills, so one loop copies all eleven
  // values through pointers to members.
  const std::pair<const char *, int TColorAdjust::*> fields[] = {
      {"Contrast", &TColorAdjust::contrast},          {"Brightness", &TColorAdjust::brightness},
      {"HSV Hue", &TColorAdjust::hsvHue},             {"HSV Saturation", &TColorAdjust::hsvSaturation},
      {"HSV Value", &TColorAdjust::hsvValue},         {"HSL Hue", &TColorAdjust::hslHue},
      {"HSL Saturation", &TColorAdjust::hslSaturation}, {"HSL Lightness", &TColorAdjust::hslLightness},
      {"Red", &TColorAdjust::red},                    {"Green", &TColorAdjust::green},
      {"Blue", &TColorAdjust::blue}};
  for (const auto &[name, field] : fields)
    a.*field = Slider(QLatin1String(name))->value();
  a.equalize = chkEqualize->isChecked();
  return a;
}

void TColorAdjustForm::update() {
  // chkEqualize is created after every slider and Settings reads it, so this guard blocks any
  // preview until construction is complete.
  if (!chkEqualize)
    return;
  // The preview applies the settings with an empty painter path, not with a selection.
  m_adjusted = AdjustColors(m_copy, Settings(), QPainterPath());
  if (!m_adjusted.isNull())
    m_preview->setPixmap(QPixmap::fromImage(m_adjusted.scaled(m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

TEffectsForm::TEffectsForm(const QImage &picture, QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Effects"));
  m_copy = picture.isNull() ? picture : Resample(picture, std::min(kPreviewSide, picture.width()), -1);
  m_applied = m_copy;
  m_preview = new QLabel(this);
  m_preview->setFixedSize(kPreviewSide, kPreviewSide);
  m_preview->setAlignment(Qt::AlignCenter);
  Pages = new QTabWidget(this);
  // A fresh TEffectSettings seeds every spin box, so the dialog opens at the default values.
  const TEffectSettings defaults;
  // Each spin box is named for lookup by Field, and is connected only after its initial value is
  // set.
  auto spin = [this](const QString &name, int minimum, int maximum, int value) {
    auto *box = new QSpinBox(this);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setValue(value);
    connect(box, &QSpinBox::valueChanged, this, [this] { update(); });
    return box;
  };
  auto *filterPage = new QWidget(Pages);
  auto *grid = new QGridLayout(filterPage);
  // K0 to K8 fill a 3 by 3 grid row by row: k / 3 is the row and k % 3 the column, so K5 lands in
  // row 1, column 2.
  for (int k = 0; k < 9; ++k)
    grid->addWidget(spin(QStringLiteral("K%1").arg(k), -99, 99, defaults.kernel[k]), k / 3, k % 3);
  grid->addWidget(new QLabel(QStringLiteral("Divisor:"), filterPage), 3, 0);
  grid->addWidget(spin(QStringLiteral("Divisor"), -999, 999, defaults.divisor), 3, 1);
  grid->addWidget(new QLabel(QStringLiteral("Bias:"), filterPage), 4, 0);
  grid->addWidget(spin(QStringLiteral("Bias"), -255, 255, defaults.bias), 4, 1);
  Pages->addTab(filterPage, QStringLiteral("User filter"));
  // Rows for the three parameter pages, in the page/name/label layout of kSliders plus a starting
  // value.
  const struct {
    const char *page, *name, *label;
    int minimum, maximum, value;
  } fields[] = {{"Bump map", "Depth", "Depth:", 0, 100, defaults.bumpDepth},
                {"Bump map", "Angle", "Light angle:", 0, 359, defaults.bumpAngle},
                {"Lens", "Radius", "Radius (%):", 1, 100, defaults.lensRadius},
                {"Lens", "Strength", "Strength:", 0, 100, defaults.lensStrength},
                {"Wave", "Amplitude", "Amplitude:", 0, 100, defaults.waveAmplitude},
                {"Wave", "Wavelength", "Wavelength:", 1, 1000, defaults.waveLength}};
  std::map<QString, QFormLayout *> pages;
  for (const char *page : {"Bump map", "Lens", "Wave"}) {
    auto *widget = new QWidget(Pages);
    pages[QLatin1String(page)] = new QFormLayout(widget);
    Pages->addTab(widget, QLatin1String(page));
  }
  for (const auto &f : fields)
    pages[QLatin1String(f.page)]->addRow(QLatin1String(f.label), spin(QLatin1String(f.name), f.minimum, f.maximum, f.value));
  // Switching tabs changes the effect itself, so the preview is recomputed.
  connect(Pages, &QTabWidget::currentChanged, this, [this] { update(); });
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_preview, 0, Qt::AlignHCenter);
  layout->addWidget(Pages);
  layout->addWidget(okCancel(this));
  update();
}

// Same by-name search as Slider; returns nullptr before the named box exists.
QSpinBox *TEffectsForm::Field(const QString &name) const { return findChild<QSpinBox *>(name); }

TEffectSettings TEffectsForm::Settings() const {
  TEffectSettings s;
  // The tab index becomes the effect, so the tab order (User filter, Bump map, Lens, Wave) must
  // follow TEffect's order. Every field is read whatever page is shown.
  s.effect = TEffect(Pages->currentIndex());
  for (int k = 0; k < 9; ++k)
    s.kernel[k] = Field(QStringLiteral("K%1").arg(k))->value();
  s.divisor = Field(QStringLiteral("Divisor"))->value();
  s.bias = Field(QStringLiteral("Bias"))->value();
  s.bumpDepth = Field(QStringLiteral("Depth"))->value();
  s.bumpAngle = Field(QStringLiteral("Angle"))->value();
  s.lensRadius = Field(QStringLiteral("Radius"))->value();
  s.lensStrength = Field(QStringLiteral("Strength"))->value();
  s.waveAmplitude = Field(QStringLiteral("Amplitude"))->value();
  s.waveLength = Field(QStringLiteral("Wavelength"))->value();
  return s;
}

void TEffectsForm::update() {
  // Runs only once every field exists.
  if (!Pages || Pages->count() < 4 || !Field(QStringLiteral("Wavelength")))
    return;
  m_applied = ApplyEffect(m_copy, Settings(), QPainterPath());
  if (!m_applied.isNull())
    m_preview->setPixmap(QPixmap::fromImage(m_applied.scaled(m_preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

} // namespace tarnwick::images
