/*
 * Provides the message boxes a file operation asks through, and runs an operation's work on a
 * worker thread while the UI thread spins a local event loop. Questions and progress from the
 * worker are carried to the UI thread by invokeMethod: questions block the worker until they are
 * answered, progress is queued without waiting. A progress dialog appears only after a short delay
 * and hides itself while a question is up. Cancelling sets an atomic flag that the work reads
 * through its callbacks.
 */
#include "explorer/FileOperationDialogs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <limits>

namespace tarnwick::explorer {

namespace {

constexpr int kShowAfterMs = 400;
constexpr int kSteps = 1000;

// Texts written with \r as the line break are shown with \n.
QString Shown(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

} // namespace

TConflictChoice AskConflict(QWidget *parent, const QByteArray &source, const QByteArray &target) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm Replace"),
                  QStringLiteral("\"%1\" already exists.\n\nReplace it with \"%2\"?")
                      .arg(QFile::decodeName(target), QFile::decodeName(source)),
                  QMessageBox::NoButton, parent);
  QPushButton *overwrite = box.addButton(QStringLiteral("&Overwrite"), QMessageBox::YesRole);
  QPushButton *overwriteAll = box.addButton(QStringLiteral("Overwrite &All"), QMessageBox::YesRole);
  QPushButton *skip = box.addButton(QStringLiteral("&Skip"), QMessageBox::NoRole);
  QPushButton *skipAll = box.addButton(QStringLiteral("S&kip All"), QMessageBox::NoRole);
  QPushButton *cancel = box.addButton(QMessageBox::Cancel);
  // Skip is the default answer, and Escape or closing the box gives Cancel, because any click
  // other than the four named buttons falls through to Cancel.
  box.setDefaultButton(skip);
  box.setEscapeButton(cancel);
  box.exec();
  const QAbstractButton *clicked = box.clickedButton();
  if (clicked == overwrite)
    return TConflictChoice::Overwrite;
  if (clicked == overwriteAll)
    return TConflictChoice::OverwriteAll;
  if (clicked == skip)
    return TConflictChoice::Skip;
  if (clicked == skipAll)
    return TConflictChoice::SkipAll;
  return TConflictChoice::Cancel;
}

TFileOpPrompts DefaultFileOpPrompts(QWidget *parent) {
  // QPointer makes each prompt parentless instead of using a dangling parent if the owner is
  // destroyed before a prompt runs.
  QPointer<QWidget> owner(parent);
  TFileOpPrompts p;
  p.conflict = [owner](const QByteArray &source, const QByteArray &target) {
    return AskConflict(owner, source, target);
  };
  p.deleteForGood = [owner](const QByteArray &path, const QString &why) {
    return QMessageBox::question(owner, QStringLiteral("Delete"),
                                 QStringLiteral("\"%1\" cannot be moved to the Trash (%2).\n\nDelete it permanently?")
                                     .arg(QFile::decodeName(path), why),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
  };
  p.confirm = [owner](const QString &text) {
    return QMessageBox::question(owner, QStringLiteral("Confirm"), Shown(text), QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  p.message = [owner](TMessageKind kind, const QString &text) {
    const QString title = QStringLiteral("Tarnwick");
    if (kind == TMessageKind::Information)
      QMessageBox::information(owner, title, Shown(text));
    else if (kind == TMessageKind::Warning)
      QMessageBox::warning(owner, title, Shown(text));
    else
      QMessageBox::critical(owner, title, Shown(text));
  };
  return p;
}

namespace {

// The progress dialog of one operation. It shows itself after a moment unless a question is
// up: a modal progress dialog over the question would take its input.
class TOperationProgress {
public:
  TOperationProgress(QWidget *parent, const QString &title, std::atomic_bool &cancel)
      : m_dialog(title, QStringLiteral("Cancel"), 0, kSteps, parent) {
    m_dialog.setWindowTitle(title);
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    // An infinite minimum duration stops QProgressDialog from showing itself on setValue, which
    // leaves the timer as the only way it appears on its own.
    m_dialog.setMinimumDuration(std::numeric_limits<int>::max()); // shown by m_showTimer only
    m_dialog.setValue(0);
    m_dialog.hide();
    QObject::connect(&m_dialog, &QProgressDialog::canceled, &m_dialog, [&cancel, this] {
      cancel = true;
      m_dialog.setLabelText(QStringLiteral("Cancelling..."));
    });
    m_showTimer.setSingleShot(true);
    QObject::connect(&m_showTimer, &QTimer::timeout, &m_dialog, [this] { showUnlessAsking(); });
    m_showTimer.start(kShowAfterMs);
  }
  QProgressDialog &Dialog() { return m_dialog; }

  // Runs a question with the progress dialog out of the way.
  template <typename F> auto Ask(F &&question) {
    // The counter, rather than a bool, keeps the dialog hidden until the outermost of any nested
    // questions returns.
    ++m_asking;
    const bool wasShown = m_dialog.isVisible();
    m_dialog.hide();
    auto answer = question();
    --m_asking;
    // If the delay timer is still pending, showing is left to it; otherwise the dialog comes back
    // after the answer.
    if (wasShown || !m_showTimer.isActive())
      showUnlessAsking();
    return answer;
  }

private:
  void showUnlessAsking() {
    if (m_asking == 0 && !m_dialog.isVisible())
      m_dialog.show();
  }
  QProgressDialog m_dialog;
  QTimer m_showTimer;
  int m_asking = 0;
};

} // namespace

TFileOpResult RunFileOperation(QWidget *parent, const QString &title,
                               const std::function<TFileOpResult(const TFileOpCallbacks &)> &work,
                               const TFileOpPrompts &prompts) {
  std::atomic_bool cancel{false};
  TOperationProgress progress(parent, title, cancel);
  QProgressDialog &dialog = progress.Dialog();

  // Runs `f` on the UI thread and waits for its answer.
  QObject *ui = &dialog;
  TFileOpCallbacks callbacks;
  callbacks.cancel = &cancel;
  if (prompts.conflict)
    callbacks.askConflict = [ui, &prompts, &progress](const QByteArray &source, const QByteArray &target) {
      TConflictChoice choice = TConflictChoice::Cancel;
      QMetaObject::invokeMethod(
          ui, [&] { choice = progress.Ask([&] { return prompts.conflict(source, target); }); },
          Qt::BlockingQueuedConnection);
      return choice;
    };
  if (prompts.deleteForGood)
    callbacks.askDeletePermanently = [ui, &prompts, &progress](const QByteArray &path, const QString &why) {
      bool yes = false;
      QMetaObject::invokeMethod(
          ui, [&] { yes = progress.Ask([&] { return prompts.deleteForGood(path, why); }); },
          Qt::BlockingQueuedConnection);
      return yes;
    };
  callbacks.progress = [ui, &dialog](qint64 done, qint64 total, const QByteArray &current) {
    // Progress is scaled to 0..1000 and capped, e.g. 3 of 7 bytes gives 3*1000/7 = 428; a total of
    // 0 gives 0.
    const int value = total > 0 ? int(std::min<qint64>(kSteps, done * kSteps / total)) : 0;
    const QString name = QFile::decodeName(current);
    QMetaObject::invokeMethod(ui, [&dialog, value, name] {
      // After Cancel, later updates are dropped so that the "Cancelling..." label stays.
      if (dialog.wasCanceled())
        return;
      dialog.setValue(value);
      if (!name.isEmpty())
        dialog.setLabelText(name);
    }, Qt::QueuedConnection);
  };

  TFileOpResult result;
  QEventLoop loop;
  // The capture by reference is valid because this function waits for the thread before returning.
  QThread *thread = QThread::create([&] { result = work(callbacks); });
  QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  thread->start();
  loop.exec();
  thread->wait();
  delete thread;
  // Progress updates still queued capture the dialog by reference; they are discarded here, before
  // the dialog is destroyed on return.
  QCoreApplication::removePostedEvents(ui);
  return result;
}

} // namespace tarnwick::explorer
