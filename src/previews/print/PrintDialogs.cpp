/*
 * Builds three modal dialogs for the print preview: a page-number spin box, four margin boxes that
 * are checked before the dialog may close, and a status window that reports progress and records a
 * Cancel press. The margin form keeps the paper size it was given so that Margins() can test the
 * parsed values against it. accept() runs the same check, so an accepted margin dialog always has
 * a value in Margins(). The status form is driven from outside: the caller shows it, then calls
 * Step() between units of work to update the label, run pending events and learn whether Cancel
 * was pressed.
 */
#include "previews/print/PrintDialogs.h"

#include "previews/print/Printing.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnwick::print {

namespace {

// Shared OK/Cancel row wired to the dialog's accept and reject slots; OK is the default button, so
// Enter accepts.
QDialogButtonBox *OkCancel(QDialog *dialog) {
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  return buttons;
}

} // namespace

TGoPageForm::TGoPageForm(QWidget *parent, int pageCount, int current) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Go to Page Number"));
  m_spin = new QSpinBox(this);
  m_spin->setObjectName(QStringLiteral("PageNum"));
  // The upper bound is at least 1, so a page count of 0 still gives a valid range; QSpinBox clamps
  // a `current` outside the range.
  m_spin->setRange(1, std::max(1, pageCount));
  m_spin->setValue(current);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_spin);
  layout->addWidget(OkCancel(this));
}

int TGoPageForm::Page() const { return m_spin->value(); }

TMarginSetupForm::TMarginSetupForm(QWidget *parent, const TPageMargins &margins, const QSizeF &paperLogical)
    : QDialog(parent), m_paper(paperLogical) {
  setWindowTitle(QStringLiteral("Margin Setup"));
  auto *form = new QFormLayout(this);
  const QString labels[4] = {QStringLiteral("Top:"), QStringLiteral("Left:"), QStringLiteral("Right:"),
                             QStringLiteral("Bottom:")};
  const int values[4] = {margins.Top, margins.Left, margins.Right, margins.Bottom};
  // The edits are stored in label order, and Margins() reads them back by the same index into
  // v[0..3].
  for (int i = 0; i < 4; ++i) {
    m_edits[i] = new QLineEdit(QString::number(values[i]), this);
    form->addRow(labels[i], m_edits[i]);
  }
  form->addRow(OkCancel(this));
}

// Any box that ParseMargin refuses empties the whole result; the four values are then judged
// together by MarginsUsable against the stored paper size.
std::optional<TPageMargins> TMarginSetupForm::Margins() const {
  int v[4];
  for (int i = 0; i < 4; ++i)
    if (!ParseMargin(m_edits[i]->text(), &v[i]))
      return std::nullopt;
  const TPageMargins margins{v[0], v[1], v[2], v[3]};
  if (!MarginsUsable(margins, m_paper))
    return std::nullopt;
  return margins;
}

void TMarginSetupForm::accept() {
  // Keeps the dialog open with an error while the values are refused, so exec() returns Accepted
  // only when Margins() has a value.
  if (!Margins()) {
    PrintPrompts().Error(this, QStringLiteral("Invalid Value"));
    return;
  }
  QDialog::accept();
}

TPrnStatusForm::TPrnStatusForm(QWidget *parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("Status"));
  m_label = new QLabel(this);
  m_label->setMinimumWidth(200);
  auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
  cancel->setObjectName(QStringLiteral("CancelBtn"));
  connect(cancel, &QPushButton::clicked, this, &TPrnStatusForm::reject);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_label);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
}

void TPrnStatusForm::SetText(const QString &text) { m_label->setText(text); }
QString TPrnStatusForm::Text() const { return m_label->text(); }

bool TPrnStatusForm::Step(const QString &text) {
  SetText(text);
  // Runs pending events so the new label paints and a Cancel click reaches reject() while long
  // work runs on this thread.
  QCoreApplication::processEvents();
  return !m_cancelled;
}

// Cancel or Escape only sets the flag and leaves the window open; the caller learns of it from the
// next Step() result.
void TPrnStatusForm::reject() { m_cancelled = true; }

} // namespace tarnwick::print
