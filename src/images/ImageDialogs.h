#pragma once
// The image window's two small dialogs: rotation with a live preview, and the width/height
// dialog of Resize and Resample.

#include "images/core/ColorAdjust.h"
#include "images/core/Effects.h"

#include <QDialog>
#include <QImage>

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QTabWidget;

namespace tarnwick::images {

class TImageRotateForm : public QDialog {
  Q_OBJECT
public:
  explicit TImageRotateForm(const QImage &picture, QWidget *parent = nullptr);
  QLineEdit *txtAngle = nullptr;
  QCheckBox *chkAntiAlias = nullptr;
  // The angle as an integer; nullopt when the text is not one.
  std::optional<int> Angle() const;
  // The preview picture as now shown.
  const QImage &PreviewPicture() const { return m_rotated; }

private:
  void angleChanged();
  void stepAngle(int delta);
  void showPreview();
  QImage m_copy;
  QImage m_rotated;
  QLabel *m_preview = nullptr;
};

class TResizeResampleForm : public QDialog {
  Q_OBJECT
public:
  // `caption` is "Resize" or "Resample"; `initial` the picture's size.
  TResizeResampleForm(const QString &caption, const QSize &initial, QWidget *parent = nullptr);
  QLineEdit *txtWidth = nullptr;
  QLineEdit *txtHeight = nullptr;
  QCheckBox *chkAspect = nullptr;
  // Both edits as integers (0 when not numbers).
  QSize ChosenSize() const;

private:
  void widthChanged();
  void heightChanged();
  QSize m_initial;
  bool m_guard = false;
};

// The Color Adjust dialog: pages Contrast, HSV, HSL, RGB and Equalization over a preview of
// the picture.
class TColorAdjustForm : public QDialog {
  Q_OBJECT
public:
  explicit TColorAdjustForm(const QImage &picture, QWidget *parent = nullptr);
  TColorAdjust Settings() const;
  // Sliders by name ("Contrast", "Brightness", "HSV Hue", ..., "Blue").
  QSlider *Slider(const QString &name) const;
  QCheckBox *chkEqualize = nullptr;
  const QImage &PreviewPicture() const { return m_adjusted; }

private:
  void update();
  QImage m_copy;
  QImage m_adjusted;
  QLabel *m_preview = nullptr;
};

// The Effects dialog: pages User filter, Bump map, Lens and Wave over a preview; the page
// shown on OK is the effect applied.
class TEffectsForm : public QDialog {
  Q_OBJECT
public:
  explicit TEffectsForm(const QImage &picture, QWidget *parent = nullptr);
  TEffectSettings Settings() const;
  // Spin boxes by name ("K0".."K8", "Divisor", "Bias", "Depth", "Angle", "Radius", "Strength",
  // "Amplitude", "Wavelength").
  QSpinBox *Field(const QString &name) const;
  QTabWidget *Pages = nullptr;
  const QImage &PreviewPicture() const { return m_applied; }

private:
  void update();
  QImage m_copy;
  QImage m_applied;
  QLabel *m_preview = nullptr;
};

} // namespace tarnwick::images
