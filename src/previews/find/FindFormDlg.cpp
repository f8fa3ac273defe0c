/*
 * Provides one shared Find/Replace tool dialog that searches the widget it was last shown for,
 * through that widget's TFindTarget interface. The single instance lives in a guarded pointer: it
 * is created lazily or installed under an owner, and ShowFor records the window to search and
 * resets the dialog. Find Next, Replace and Mark All all go through FindNextClick, and Replace All
 * mostly goes through the target's ReplaceAllFrom. m_last carries the current run's position so
 * each search continues after the previous match, and a miss or a cancel resets it. Search and
 * replace texts are kept in bound history lists that are written to settings whenever the dialog
 * hides.
 */
#include "previews/find/FindFormDlg.h"

#include "previews/PreviewWindow.h"
#include "settings/Registry.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace tarnwick::find {

namespace {

// The QPointer becomes null when the dialog is destroyed, for example along with its owner, and
// FindFormDlg then creates a new one on next use.
QPointer<TFindFormDlg> &instance() {
  static QPointer<TFindFormDlg> dialog;
  return dialog;
}

// Set by ShowFor and cleared in hideEvent, and read by FindDialogVisible.
bool g_visible = false;

// Shows the wait cursor for the scope of a search and restores it on every return path.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString quoted(const QString &text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

QString notFound(const QString &text) {
  return QStringLiteral("Search string ") + quoted(text) + QStringLiteral(" not found!");
}

// Kinds whose runs use FindTag, marking and replacement. The other kinds only select a match.
bool isDocumentLike(TFindKind kind) {
  return kind == TFindKind::Document || kind == TFindKind::Word || kind == TFindKind::Source;
}

} // namespace

TFindFormDlg &FindFormDlg() {
  if (!instance())
    instance() = new TFindFormDlg;
  return *instance();
}

TFindFormDlg &InstallFindFormDlg(QWidget *owner) {
  // A dialog without a parent has no owner to delete it, so it is deleted before being replaced.
  // One that has a parent is left to that parent.
  if (instance() && !instance()->parent())
    delete instance().data();
  instance() = new TFindFormDlg(owner);
  return *instance();
}

bool FindDialogVisible() { return g_visible; }

TFindFormDlg::TFindFormDlg(QWidget *parent) : QDialog(parent, Qt::Tool) {
  setObjectName(QStringLiteral("FindFormDlg"));
  setWindowTitle(QStringLiteral("Find"));
  // By default the search target is the window passed to ShowFor, and the QPointer yields null
  // once that window is gone.
  ActiveWindow = [this] { return m_shownFor.data(); };
  BuildControls();
  ShowTab(0);
}

void TFindFormDlg::BuildControls() {
  m_tabs = new QTabBar(this);
  m_tabs->addTab(QStringLiteral("Find"));
  m_tabs->addTab(QStringLiteral("Replace"));
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
    // The Replace tab is refused for Html and Hex targets. The bar is set back to Find with
    // signals blocked, so ShowTab is not called again.
    if (index == 1 && !TabAllowed()) {
      const QSignalBlocker block(m_tabs);
      m_tabs->setCurrentIndex(0);
      return;
    }
    ShowTab(index);
  });
  auto box = [this](const char *name) {
    auto *c = new QComboBox(this);
    c->setObjectName(QLatin1String(name));
    c->setEditable(true);
    // Only Remember adds entries, not pressing Enter, so it alone controls the history order.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMaxVisibleItems(MaxHistory);
    c->setMinimumContentsLength(24);
    // A history entry that differs only in case must not replace what was typed.
    c->completer()->setCaseSensitivity(Qt::CaseSensitive);
    return c;
  };
  m_findBox = box("cbFind");
  m_replaceBox = box("cbReplace");
  connect(m_findBox, &QComboBox::editTextChanged, this, &TFindFormDlg::UpdateButtons);
  m_replaceLabel = new QLabel(QStringLiteral("Replace with:"), this);
  m_wholeWord = new QCheckBox(QStringLiteral("Match whole word only"), this);
  m_matchCase = new QCheckBox(QStringLiteral("Match case"), this);
  auto button = [this](const char *name, const QString &caption, void (TFindFormDlg::*handler)()) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(QLatin1String(name));
    // Return should trigger only Find Next, which is the single default button.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, handler);
    return b;
  };
  m_findNext = button("btnFindNext", QStringLiteral("Find Next"), &TFindFormDlg::FindNextClick);
  m_findNext->setDefault(true);
  m_replace = button("btnReplace", QStringLiteral("Replace"), &TFindFormDlg::ReplaceClick);
  m_replaceAll = button("btnReplaceAll", QStringLiteral("Replace All"), &TFindFormDlg::ReplaceAllClick);
  m_markAll = button("btnMarkAll", QStringLiteral("Mark All"), &TFindFormDlg::MarkAllClick);
  // The filter catches right-clicks on Mark All so the user can choose the mark color.
  m_markAll->installEventFilter(this);
  SetMarkColor(m_markColor);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::close);

  auto *fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("Find what:"), this), 0, 0);
  fields->addWidget(m_findBox, 0, 1);
  fields->addWidget(m_replaceLabel, 1, 0);
  fields->addWidget(m_replaceBox, 1, 1);
  fields->addWidget(m_wholeWord, 2, 0, 1, 2);
  fields->addWidget(m_matchCase, 3, 0, 1, 2);
  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {m_findNext, m_replace, m_replaceAll, m_markAll, m_cancel})
    buttons->addWidget(b);
  buttons->addStretch();
  auto *row = new QHBoxLayout;
  row->addLayout(fields, 1);
  row->addLayout(buttons);
  auto *top = new QVBoxLayout(this);
  top->addWidget(m_tabs);
  top->addLayout(row);
  top->setSizeConstraint(QLayout::SetFixedSize);
}

QPushButton *TFindFormDlg::Button(const QString &name) const { return findChild<QPushButton *>(name); }

void TFindFormDlg::SetMarkColor(const QColor &color) {
  m_markColor = color;
  QPalette p = m_markAll->palette();
  p.setColor(QPalette::ButtonText, color);
  m_markAll->setPalette(p);
}

bool TFindFormDlg::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_markAll && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
    const QColor color = QColorDialog::getColor(m_markColor, this);
    if (color.isValid())
      SetMarkColor(color);
    // Consumes the press, so a right-click does not also start Mark All.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TFindFormDlg::BindHistories(QStringList *findHistory, QStringList *replaceHistory) {
  // Null arguments fall back to the dialog's own lists, so neither history pointer is null
  // afterwards.
  m_findHistory = findHistory ? findHistory : &m_ownFind;
  m_replaceHistory = replaceHistory ? replaceHistory : &m_ownReplace;
  RefillBoxes();
}

void TFindFormDlg::StoreHistories() const {
  // Both histories are written inside one settings batch, each cut to MaxHistory entries.
  const settings::RegistryBatch batch;
  const QString key = QStringLiteral("FindReplace");
  settings::WriteHistory(key, QStringLiteral("FindCount"), QStringLiteral("F"), m_findHistory->mid(0, MaxHistory));
  settings::WriteHistory(key, QStringLiteral("ReplaceCount"), QStringLiteral("R"), m_replaceHistory->mid(0, MaxHistory));
}

void TFindFormDlg::RefillBoxes() {
  // Rebuilding the items would replace the edit text, so the typed text is saved and put back with
  // signals blocked.
  for (auto [box, list] : {std::pair{m_findBox, m_findHistory}, std::pair{m_replaceBox, m_replaceHistory}}) {
    const QString text = box->currentText();
    const QSignalBlocker block(box);
    box->clear();
    box->addItems(*list);
    box->setEditText(text);
  }
  UpdateButtons();
}

void TFindFormDlg::Remember(QStringList &history, QComboBox *box, const QString &text) {
  // Empty text, or text that exactly matches an item already in the box (case-sensitive), leaves
  // both the box and the history unchanged.
  if (text.isEmpty() || box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
    return;
  const QSignalBlocker block(box);
  box->insertItem(0, text);
  box->setEditText(text);
  // Moves the text to the front of the history, drops older copies and trims the list to
  // MaxHistory.
  history.removeAll(text);
  history.prepend(text);
  while (history.size() > MaxHistory)
    history.removeLast();
}

TFindTarget *TFindFormDlg::Target(QWidget **window) const {
  QWidget *w = ActiveWindow ? ActiveWindow() : nullptr;
  if (window)
    *window = w;
  // The window is handed back even when it is not a TFindTarget, so callers can name it in a
  // message.
  return dynamic_cast<TFindTarget *>(w);
}

bool TFindFormDlg::TabAllowed() const {
  TFindTarget *target = Target();
  // With no target, both tabs are allowed.
  return !target || (target->FindKind() != TFindKind::Html && target->FindKind() != TFindKind::Hex);
}

void TFindFormDlg::ShowTab(int index) {
  const bool replace = index == 1;
  m_replaceLabel->setVisible(replace);
  m_replaceBox->setVisible(replace);
  m_replace->setVisible(replace);
  m_replaceAll->setVisible(replace);
}

void TFindFormDlg::UpdateButtons() {
  // All action buttons need a non-empty search text, while Cancel stays enabled.
  const bool any = !m_findBox->currentText().isEmpty();
  for (QPushButton *b : {m_findNext, m_replace, m_replaceAll, m_markAll})
    b->setEnabled(any);
}

void TFindFormDlg::ShowFor(QWidget *window) {
  // Each showing starts fresh: the histories are reloaded, and the Find tab is selected without
  // running the tab check. Mark All and whole word are shown only for Document and Word targets,
  // or when there is no target.
  m_shownFor = window;
  g_visible = true;
  RefillBoxes();
  m_modifiedAtLastMatch = false;
  {
    const QSignalBlocker block(m_tabs);
    m_tabs->setCurrentIndex(0);
  }
  ShowTab(0);
  TFindTarget *target = Target();
  const bool documentLike = !target || target->FindKind() == TFindKind::Document || target->FindKind() == TFindKind::Word;
  m_markAll->setVisible(documentLike);
  m_wholeWord->setVisible(documentLike);
  show();
  raise();
  activateWindow();
  m_findBox->setFocus();
  m_findBox->lineEdit()->selectAll(); // typing replaces the old text
}

void TFindFormDlg::hideEvent(QHideEvent *event) {
  g_visible = false;
  // The histories are saved every time the dialog hides.
  StoreHistories();
  QDialog::hideEvent(event);
}

TSearchOptions TFindFormDlg::Options(TFindKind kind) const {
  TSearchOptions o;
  // A driven search takes only case sensitivity from Driven, and whole-word matching stays off.
  if (Driven) {
    o.matchCase = Driven->caseSensitive;
    return o;
  }
  o.matchCase = m_matchCase->isChecked();
  // Whole word applies only to Document and Word targets, even when its box is checked.
  o.wholeWord = (kind == TFindKind::Document || kind == TFindKind::Word) && m_wholeWord->isChecked();
  return o;
}

void TFindFormDlg::ReportMiss(TFindTarget *target, const QString &text) {
  // A miss ends the run.
  m_last.Reset();
  // FindTag 1 means this run matched earlier. It is cleared so the next run starts without it.
  const bool foundEarlier = target->FindTag == 1;
  target->FindTag = 0;
  // Driven searches, and runs that marked matches, end without a message.
  if (Driven || m_modifiedAtLastMatch)
    return;
  // After earlier matches, the end of the search is announced unless replacements were counted;
  // ReplaceAllClick reports those itself. With no earlier match, the text was not found.
  if (foundEarlier) {
    if (m_replaceCount == 0)
      previews::PreviewPrompts().Information(this, QStringLiteral("Tarnwick has finished searching the document."));
  } else {
    previews::PreviewPrompts().Information(this, notFound(text));
  }
}

void TFindFormDlg::FindNextClick() {
  const WaitCursor wait;
  const QString text = Driven ? Driven->text : m_findBox->currentText();
  const QString replacement = m_replaceBox->currentText();
  if (!Driven) {
    // Typed texts go into the histories. A driven search leaves the boxes and histories alone.
    Remember(*m_findHistory, m_findBox, text);
    if (m_replacePending)
      Remember(*m_replaceHistory, m_replaceBox, replacement);
  }
  QWidget *window = nullptr;
  TFindTarget *target = Target(&window);
  // The pending replace applies only to this call, so the flag is read and cleared before any
  // early return.
  const bool replacing = m_replacePending;
  m_replacePending = false;
  if (!target) {
    m_last.Reset();
    // A window that cannot be searched gets a message naming its title. There is no message when
    // there is no window or the search is driven.
    if (!Driven && window)
      previews::PreviewPrompts().Information(this, QStringLiteral("Unable to search file ") + quoted(window->windowTitle()));
    return;
  }
  if (text.isEmpty())
    return;
  const TFindKind kind = target->FindKind();
  // Starts from m_last's next start, which carries the run forward past the previous match.
  const qint64 at = target->FindAndSelect(text, Options(kind), m_last.NextStart());
  // A cancelled search ends the run without any message.
  if (at < 0 && target->FindCancelled()) { // nothing to report; the run ends
    m_last.Reset();
    return;
  }
  if (at < 0) {
    // Document-like targets report through ReportMiss. Other kinds reset the run and show a plain
    // not-found message.
    if (isDocumentLike(kind))
      ReportMiss(target, text);
    else {
      m_last.Reset();
      if (!Driven)
        previews::PreviewPrompts().Information(this, notFound(text));
    }
    return;
  }
  m_last.Found(at);
  // Other kinds stop once the match is selected: no FindTag, marking or replacement.
  if (!isDocumentLike(kind))
    return;
  target->FindTag = 1;
  // Set only during Mark All: each match is marked, and m_modifiedAtLastMatch keeps the final miss
  // silent.
  if (m_marking) {
    target->MarkSelection(m_markColor);
    m_modifiedAtLastMatch = true;
  }
  // Word targets are never replaced. m_last is told about the replacement at this position so the
  // run continues from there.
  if (replacing && kind != TFindKind::Word) {
    m_last.Replaced(at, target->ReplaceSelection(replacement));
    ++m_replaceCount;
  }
}

void TFindFormDlg::ReplaceClick() {
  // Flags the FindNextClick below to replace the match it selects.
  m_replacePending = true;
  FindNextClick();
  // Clears the flag that marking sets, so later misses are reported again.
  m_modifiedAtLastMatch = false;
  m_findBox->setFocus();
}

void TFindFormDlg::ReplaceAllClick() {
  const WaitCursor wait;
  // Drops counts left from single Replace clicks, so the message below shows only this call's
  // replacements.
  m_replaceCount = 0;
  const QString text = m_findBox->currentText();
  const QString replacement = m_replaceBox->currentText();
  Remember(*m_findHistory, m_findBox, text);
  Remember(*m_replaceHistory, m_replaceBox, replacement);
  QWidget *window = nullptr;
  TFindTarget *target = Target(&window);
  if (!target || !isDocumentLike(target->FindKind()) || target->FindKind() == TFindKind::Word) {
    // No replacing here: a plain search reports what it finds.
    FindNextClick();
  } else if (!text.isEmpty()) {
    // The target replaces every match from the run's current position and returns how many
    // replacements it made.
    m_replaceCount = target->ReplaceAllFrom(text, replacement, Options(target->FindKind()), m_last.NextStart());
    if (m_replaceCount > 0)
      target->FindTag = 1;
    // Ends the run. When replacements were made, FindTag is 1 and the count is non-zero, so
    // ReportMiss stays silent and the count message below is shown.
    ReportMiss(target, text);
  }
  if (m_replaceCount > 0)
    previews::PreviewPrompts().Information(
        this, QStringLiteral("Tarnwick has made ") + QString::number(m_replaceCount) + QStringLiteral(" replacements"));
  // Reset so that later single Replace clicks start counting from zero.
  m_replaceCount = 0;
  m_modifiedAtLastMatch = false;
  m_findBox->setFocus();
}

void TFindFormDlg::MarkAllClick() {
  m_marking = true;
  // Old marks are cleared before the new marking run.
  if (TFindTarget *target = Target())
    target->ClearMarks();
  // Repeats Find Next, marking each match, until a search ends the run and m_last is fresh again.
  do
    FindNextClick();
  while (!m_last.IsFresh());
  m_marking = false;
  m_modifiedAtLastMatch = false;
  m_findBox->setFocus();
}

} // namespace tarnwick::find
