#pragma once
// The print preview's dialogs: "Go to Page Number", "Margin Setup" and the "Status" window
// shown while pages are formatted or printed.

#include "previews/print/core/PageFormat.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace tarnwick::print {

class TGoPageForm : public QDialog {
  Q_OBJECT
public:
  // `current` and the result are 1-based.
  TGoPageForm(QWidget *parent, int pageCount, int current);
  int Page() const;
  QSpinBox *SpinBox() const { return m_spin; }

private:
  QSpinBox *m_spin;
};

class TMarginSetupForm : public QDialog {
  Q_OBJECT
public:
  TMarginSetupForm(QWidget *parent, const TPageMargins &margins, const QSizeF &paperLogical);
  // The margins of the boxes when every box holds a whole number and they leave a printable area.
  std::optional<TPageMargins> Margins() const;
  QLineEdit *Edit(int side) const { return m_edits[side]; } // 0 top, 1 left, 2 right, 3 bottom
  void accept() override; // refuses bad values with "Invalid Value"

private:
  QLineEdit *m_edits[4];
  QSizeF m_paper;
};

class TPrnStatusForm : public QDialog {
  Q_OBJECT
public:
  explicit TPrnStatusForm(QWidget *parent);
  void SetText(const QString &text);
  QString Text() const;
  bool Cancelled() const { return m_cancelled; }
  // Shows "Formating" or "Page Number n" and lets events run; false once Cancel was pressed.
  bool Step(const QString &text);
  void reject() override; // Cancel

private:
  QLabel *m_label;
  bool m_cancelled = false;
};

} // namespace tarnwick::print
