#pragma once
// What every preview window shares: its category, the hooks the main window listens to, and
// the questions and messages it asks through replaceable functions (tests answer them).

#include <QMainWindow>

#include <functional>
#include <optional>

namespace tarnwick::previews {

struct TPreviewPrompts {
  // Yes/No/Cancel question: returns QMessageBox::Yes, No or Cancel.
  std::function<int(QWidget *, const QString &text, bool withCancel)> Question;
  std::function<void(QWidget *, const QString &text)> Error;
  std::function<void(QWidget *, const QString &text)> Information;
  // An input box; std::nullopt when cancelled.
  std::function<std::optional<QString>(QWidget *, const QString &caption, const QString &prompt, const QString &text)> Input;
  // A save dialog; "" when cancelled.
  std::function<QString(QWidget *, const QString &title, const QString &startPath, const QString &filter)> SaveFileName;
};
// The prompts every preview window uses; message boxes and dialogs by default.
TPreviewPrompts &PreviewPrompts();

// Raises the explorer's "program is writing" flag for one write and lowers it on every path.
class TWritingFlag {
public:
  explicit TWritingFlag(const std::function<void(bool)> &hook) : m_hook(hook) {
    if (m_hook)
      m_hook(true);
  }
  ~TWritingFlag() {
    if (m_hook)
      m_hook(false);
  }
  TWritingFlag(const TWritingFlag &) = delete;
  TWritingFlag &operator=(const TWritingFlag &) = delete;

private:
  const std::function<void(bool)> &m_hook;
};

class TPreviewWindow : public QMainWindow {
  Q_OBJECT
public:
  // `category` is the TPreviewCategory code of the window's opener.
  TPreviewWindow(int category, QWidget *parent = nullptr);
  int Category() const { return m_category; }
  // The main window's current explorer folder, for save dialogs.
  std::function<QString()> CurrentFolder;

Q_SIGNALS:
  // The window is closing (after its close query accepted).
  void PreviewClosed();
  // The file was saved under a new name (add it to the history).
  void SavedAs(const QString &path);

protected:
  void closeEvent(QCloseEvent *event) override;
  // The close query; true lets the window close.
  virtual bool CanClose() { return true; }
  // Runs before the window goes (settings written back).
  virtual void FormClose() {}

private:
  int m_category;
};

} // namespace tarnwick::previews
