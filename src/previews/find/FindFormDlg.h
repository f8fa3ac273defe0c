#pragma once
// TFindFormDlg: the one modeless find/replace dialog of the program. It searches the active
// preview window through its TFindTarget side and keeps the find and replace histories.

#include "previews/find/FindTarget.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabBar;

namespace tarnwick::find {

class TFindFormDlg : public QDialog {
  Q_OBJECT
public:
  explicit TFindFormDlg(QWidget *parent = nullptr);

  // The window searched: the active preview window (the main window sets it); by default the
  // window that last showed the dialog.
  std::function<QWidget *()> ActiveWindow;
  // The lists the histories live in (the main window's, which it stores on closing).
  void BindHistories(QStringList *findHistory, QStringList *replaceHistory);
  QStringList &FindHistory() { return *m_findHistory; }
  QStringList &ReplaceHistory() { return *m_replaceHistory; }
  // Writes both histories (at most 30 each) under FindReplace.
  void StoreHistories() const;

  // Shows the dialog for `window` (FormShow).
  void ShowFor(QWidget *window);
  void FindNextClick();
  void ReplaceClick();
  void ReplaceAllClick();
  void MarkAllClick();

  // LastFoundPosition: -1 = the next search starts at the beginning.
  qint64 LastFoundPosition() const { return m_last.Position(); }
  // A new document window starts a fresh run.
  void ResetSearch() { m_last.Reset(); }
  int ReplacementCount() const { return m_replaceCount; }
  QColor MarkColor() const { return m_markColor; }
  void SetMarkColor(const QColor &color);

  // The search-text tool drives the dialog without showing it.
  struct TDriven {
    QString text;
    bool caseSensitive = false;
  };
  std::optional<TDriven> Driven;

  QComboBox *FindBox() const { return m_findBox; }
  QComboBox *ReplaceBox() const { return m_replaceBox; }
  QCheckBox *WholeWordBox() const { return m_wholeWord; }
  QCheckBox *MatchCaseBox() const { return m_matchCase; }
  QTabBar *Tabs() const { return m_tabs; }
  QPushButton *Button(const QString &name) const;
  static constexpr int MaxHistory = 30;

protected:
  void hideEvent(QHideEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void BuildControls();
  void ShowTab(int index);
  void UpdateButtons();
  void RefillBoxes();
  void Remember(QStringList &history, QComboBox *box, const QString &text);
  TFindTarget *Target(QWidget **window = nullptr) const;
  TSearchOptions Options(TFindKind kind) const;
  void ReportMiss(TFindTarget *target, const QString &text);
  bool TabAllowed() const;

  QStringList m_ownFind, m_ownReplace;
  QStringList *m_findHistory = &m_ownFind, *m_replaceHistory = &m_ownReplace;
  QPointer<QWidget> m_shownFor;
  TLastFound m_last;
  bool m_replacePending = false, m_marking = false, m_modifiedAtLastMatch = false;
  int m_replaceCount = 0;
  QColor m_markColor = Qt::blue;

  QTabBar *m_tabs = nullptr;
  QComboBox *m_findBox = nullptr, *m_replaceBox = nullptr;
  QLabel *m_replaceLabel = nullptr;
  QCheckBox *m_wholeWord = nullptr, *m_matchCase = nullptr;
  QPushButton *m_findNext = nullptr, *m_replace = nullptr, *m_replaceAll = nullptr, *m_markAll = nullptr,
              *m_cancel = nullptr;
};

// The program's dialog, created on first use (owned by the window given to
// InstallFindFormDlg, else top-level).
TFindFormDlg &FindFormDlg();
// Makes a new dialog owned by `owner` the program's dialog.
TFindFormDlg &InstallFindFormDlg(QWidget *owner);
// True while the dialog is shown.
bool FindDialogVisible();

} // namespace tarnwick::find
