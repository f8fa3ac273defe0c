#include "explorer/FileOperationDialogs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>

#include <atomic>

namespace tarnwick::explorer {

namespace {

constexpr int kShowAfterMs = 400;
constexpr int kSteps = 1000;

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

TFileOpResult RunFileOperation(QWidget *parent, const QString &title,
                               const std::function<TFileOpResult(const TFileOpCallbacks &)> &work,
                               const TFileOpPrompts &prompts) {
  std::atomic_bool cancel{false};
  QProgressDialog dialog(title, QStringLiteral("Cancel"), 0, kSteps, parent);
  dialog.setWindowTitle(title);
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAutoReset(false);
  dialog.setAutoClose(false);
  dialog.setMinimumDuration(kShowAfterMs);
  dialog.setValue(0);
  QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&cancel, &dialog] {
    cancel = true;
    dialog.setLabelText(QStringLiteral("Cancelling..."));
  });

  // Runs `f` on the UI thread and waits for its answer.
  QObject *ui = &dialog;
  TFileOpCallbacks callbacks;
  callbacks.cancel = &cancel;
  if (prompts.conflict)
    callbacks.askConflict = [ui, &prompts](const QByteArray &source, const QByteArray &target) {
      TConflictChoice choice = TConflictChoice::Cancel;
      QMetaObject::invokeMethod(ui, [&] { choice = prompts.conflict(source, target); }, Qt::BlockingQueuedConnection);
      return choice;
    };
  if (prompts.deleteForGood)
    callbacks.askDeletePermanently = [ui, &prompts](const QByteArray &path, const QString &why) {
      bool yes = false;
      QMetaObject::invokeMethod(ui, [&] { yes = prompts.deleteForGood(path, why); }, Qt::BlockingQueuedConnection);
      return yes;
    };
  callbacks.progress = [ui, &dialog](qint64 done, qint64 total, const QByteArray &current) {
    const int value = total > 0 ? int(std::min<qint64>(kSteps, done * kSteps / total)) : 0;
    const QString name = QFile::decodeName(current);
    QMetaObject::invokeMethod(ui, [&dialog, value, name] {
      if (dialog.wasCanceled())
        return;
      dialog.setValue(value);
      if (!name.isEmpty())
        dialog.setLabelText(name);
    }, Qt::QueuedConnection);
  };

  TFileOpResult result;
  QEventLoop loop;
  QThread *thread = QThread::create([&] { result = work(callbacks); });
  QObject::connect(thread, &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  thread->start();
  loop.exec();
  thread->wait();
  delete thread;
  QCoreApplication::removePostedEvents(ui);
  return result;
}

} // namespace tarnwick::explorer
