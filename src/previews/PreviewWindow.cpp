/*
 * Builds the default prompt set, keeps one program-wide copy of it, and runs the close sequence
 * every preview window shares. PreviewPrompts creates its static copy on the first call, so
 * members replaced there, as tests do, apply to every window afterwards. closeEvent asks CanClose
 * first; only when it agrees do FormClose, PreviewClosed and the base close run, in that order.
 */
#include "previews/PreviewWindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace tarnwick::previews {

namespace {

// A lone carriage return counts as a line break in message texts; each one becomes a newline, so a
// "\r\n" pair turns into two newlines.
QString lineBreaks(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

TPreviewPrompts defaultPrompts() {
  TPreviewPrompts p;
  p.Question = [](QWidget *parent, const QString &text, bool withCancel) {
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
      buttons |= QMessageBox::Cancel;
    // The pressed button comes back as its QMessageBox::StandardButton value, which is the
    // Yes/No/Cancel contract of Question.
    return int(QMessageBox::question(parent, QStringLiteral("Confirm"), lineBreaks(text), buttons));
  };
  p.Error = [](QWidget *parent, const QString &text) { QMessageBox::critical(parent, QStringLiteral("Error"), lineBreaks(text)); };
  p.Information = [](QWidget *parent, const QString &text) {
    QMessageBox::information(parent, QStringLiteral("Information"), lineBreaks(text));
  };
  p.Input = [](QWidget *parent, const QString &caption, const QString &prompt, const QString &text) -> std::optional<QString> {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, text, &ok);
    // Cancelling is told apart from an empty answer by ok, not by the text.
    return ok ? std::optional<QString>(answer) : std::nullopt;
  };
  p.SaveFileName = [](QWidget *parent, const QString &title, const QString &start, const QString &filter) {
    return QFileDialog::getSaveFileName(parent, title, start, filter);
  };
  return p;
}

} // namespace

TPreviewPrompts &PreviewPrompts() {
  static TPreviewPrompts prompts = defaultPrompts();
  return prompts;
}

TPreviewWindow::TPreviewWindow(int category, QWidget *parent) : QMainWindow(parent), m_category(category) {
  setProperty("previewCategory", category);
}

void TPreviewWindow::closeEvent(QCloseEvent *event) {
  if (!CanClose()) {
    event->ignore();
    return;
  }
  FormClose();
  Q_EMIT PreviewClosed();
  QMainWindow::closeEvent(event);
}

} // namespace tarnwick::previews
