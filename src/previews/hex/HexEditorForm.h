#pragma once
// THexEditorForm_M: the Hex preview window around one THexEditor.

#include "previews/PreviewWindow.h"
#include "previews/find/FindTarget.h"
#include "previews/hex/HexEditor.h"

#include <QMap>

#include <optional>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QToolBar;
class QToolButton;

namespace tarnwick::previews {

// The Find Data state shared by every hex window of one run (never stored).
struct THexFindState {
  QString text;
  QByteArray pattern;
  bool ignoreCase = false;
  bool characters = false;
  qint64 lastMatch = -1;
  bool hasMatch = false; // lastMatch holds a match (a match at offset 0 included)
  qint64 jumpAmount = 1000;
  // Shows the program's find/replace dialog for a window; unset: Find Data.
  std::function<void(QWidget *)> showFindDialog;
};
THexFindState &HexFindState();

class THexEditorForm_M : public TPreviewWindow, public find::TFindTarget {
  Q_OBJECT
public:
  explicit THexEditorForm_M(QWidget *parent = nullptr);

  THexEditor *HexEditor1 = nullptr;
  THexToCanvas HexToCanvas1;

  // Loads the file and applies the four Hex settings (the dispatcher's steps).
  void OpenFile(const QString &path);
  void ApplySettings();
  QToolBar *ToolBar() const { return m_toolBar; }
  QAction *Action(const QString &name) const { return m_actions.value(name); }
  QLabel *StatusPanel(int index) const { return m_panels[index]; }
  // Asked when the file is to be opened as text (no document window yet: unset).
  std::function<void(const QString &)> OpenInTextEditor;

  // Commands.
  bool Save();
  bool SaveAs();
  // Prints the bytes (at most 100 pages) through the print dialog, or to PDF without a printer.
  void PrintClick();
  void Copy();
  void Cut();
  void Paste();
  void SelectAll();
  void GotoClick();
  void JumpAmountClick();
  void Jump(bool forward);
  void FindData();
  void FindNext();
  void FindClick();
  // The find dialog's search: the text's characters from `start` to the end.
  find::TFindKind FindKind() const override { return find::TFindKind::Hex; }
  qint64 FindAndSelect(const QString &pattern, const find::TSearchOptions &options, qint64 start) override;
  bool FindCancelled() const override { return m_searchCancelled; }
  void UpdateState();

protected:
  bool CanClose() override;
  void FormClose() override;

private:
  QAction *addAction(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key,
                     std::function<void()> handler);
  void BuildMenus();
  void BuildToolBar();
  void BuildPopupMenu();
  void BuildStatusBar();
  QActionGroup *radioGroup(QMenu *menu, const QString &prefix, const QList<QPair<QString, int>> &items,
                           std::function<void(int)> apply);
  void SetLineSize(int value);
  void SetColumnWidth(int value);
  void SetOffset(int value);
  void ToggleOem();
  void CheckValueItems();
  void UpdateJumpMenus();
  void searchFrom(qint64 start);
  // Searches on a worker thread; after a moment a progress box with Cancel shows while the
  // window repaints. The match or -1; nothing when cancelled.
  std::optional<qint64> runSearch(const QByteArray &pattern, bool toOem, bool ignoreCase, qint64 start);
  bool guarded(const std::function<void()> &work);
  bool saveChecked(const QString &name);

  bool m_searchCancelled = false;
  QToolBar *m_toolBar = nullptr;
  QMenu *m_popup = nullptr;
  QList<QMenu *> m_jumpMenus;
  QMap<QString, QAction *> m_actions;
  QActionGroup *m_lineGroup = nullptr, *m_columnGroup = nullptr, *m_offsetGroup = nullptr;
  QActionGroup *m_lineButtons = nullptr, *m_columnButtons = nullptr, *m_offsetButtons = nullptr;
  QActionGroup *m_caretGroup = nullptr;
  QLabel *m_panels[5] = {};
};

// The private clipboard type holding the exact bytes.
extern const char *const HexBytesMimeType;

} // namespace tarnwick::previews
