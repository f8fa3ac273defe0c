#pragma once
// The window side of file operations: the questions they ask (conflict, delete for good,
// yes/no, messages) and a progress dialog with Cancel while the work runs on a worker thread.

#include "explorer/core/FileOperation.h"

#include <QString>

#include <functional>

class QWidget;

namespace tarnwick::explorer {

enum class TMessageKind { Information, Warning, Error };

// Every question and message of the file commands; tests replace them.
struct TFileOpPrompts {
  std::function<TConflictChoice(const QByteArray &source, const QByteArray &target)> conflict;
  std::function<bool(const QByteArray &path, const QString &why)> deleteForGood;
  std::function<bool(const QString &text)> confirm; // Yes / No
  std::function<void(TMessageKind kind, const QString &text)> message;
};

// Message boxes over `parent`.
TFileOpPrompts DefaultFileOpPrompts(QWidget *parent);

// The conflict prompt: Overwrite, Overwrite All, Skip, Skip All, Cancel.
TConflictChoice AskConflict(QWidget *parent, const QByteArray &source, const QByteArray &target);

// Runs `work` on a worker thread. A modal progress dialog with Cancel shows after a moment;
// the questions of `prompts` are asked on the UI thread while the worker waits. The window
// keeps painting meanwhile; returns when the work has ended.
TFileOpResult RunFileOperation(QWidget *parent, const QString &title,
                               const std::function<TFileOpResult(const TFileOpCallbacks &)> &work,
                               const TFileOpPrompts &prompts);

} // namespace tarnwick::explorer
