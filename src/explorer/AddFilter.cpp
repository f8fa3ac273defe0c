/*
 * The Filters dialog edits a settings::TFilters held by reference, in place; a separate prompt
 * asks for custom file display extensions. The tab bar picks the list. Extension tabs show rows
 * that can be added or removed, and the Document tab also shows the Word list. The Source Code tab
 * has one row per language whose mask can be edited, and each edit rebuilds the source code list
 * from all masks.
 */
#include "explorer/AddFilter.h"

#include "explorer/core/Categories.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QTabBar>
#include <QTreeWidget>

namespace tarnwick::explorer {

using settings::TFilterList;

namespace {

// Source Code rows carry their language index here because sorting by text reorders them.
constexpr int kLanguageRole = Qt::UserRole;

struct TTabInfo {
  const char *caption;
  TFilterList list; // the Document tab also shows the Word list
};
// Order must follow TFilterTab, since currentTab() indexes this table directly.
constexpr TTabInfo kTabs[] = {
    {"Document", settings::flDocument},  {"Image", settings::flImage},
    {"Internet", settings::flInternet},  {"Multimedia", settings::flMultimedia},
    {"Archive", settings::flZip},        {"Spreadsheet", settings::flSpreadSheet},
    {"Source Code", settings::flSourceCode},
};

// Rows sorted by their text, ignoring case.
class TTextSortedItem : public QTreeWidgetItem {
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Case-insensitive, so ".PAS" sorts beside ".pas" rather than before every lowercase row.
  bool operator<(const QTreeWidgetItem &other) const override {
    return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
  }
};

// Messages are built with \r line breaks; they become \n for the message box.
QString displayText(QString text) { return text.replace(QLatin1Char('\r'), QLatin1Char('\n')); }

} // namespace

TAddFilterForm::TAddFilterForm(settings::TFilters &filters, QWidget *parent)
    : QDialog(parent), Label1(new QLabel(this)), txtExtension(new QLineEdit(this)),
      btnAdd(new QPushButton(QStringLiteral("Add"), this)), btnRemove(new QPushButton(QStringLiteral("Remove"), this)),
      TabControl1(new QTabBar(this)), ListView1(new QTreeWidget(this)), m_filters(filters) {
  setWindowTitle(QStringLiteral("Filters"));
  setFixedSize(470, 340);
  Label1->setObjectName(QStringLiteral("Label1"));
  txtExtension->setObjectName(QStringLiteral("txtExtension"));
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  btnRemove->setObjectName(QStringLiteral("btnRemove"));
  TabControl1->setObjectName(QStringLiteral("TabControl1"));
  ListView1->setObjectName(QStringLiteral("ListView1"));

  btnAdd->setGeometry(264, 11, 75, 26);
  btnRemove->setGeometry(346, 11, 116, 26);
  btnAdd->setEnabled(false);
  btnRemove->setEnabled(false);
  TabControl1->setGeometry(8, 48, 454, 28);
  for (const TTabInfo &tab : kTabs)
    TabControl1->addTab(QLatin1String(tab.caption));
  ListView1->setGeometry(8, 76, 454, 256);
  ListView1->setColumnCount(2);
  ListView1->setHeaderLabels({QStringLiteral("Language"), QStringLiteral("Extension")});
  ListView1->header()->setStretchLastSection(false);
  ListView1->setColumnWidth(0, 100);
  ListView1->setColumnWidth(1, 230);
  ListView1->setRootIsDecorated(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  txtExtension->installEventFilter(this);

  ShowMessage = [this](const QString &text) {
    QMessageBox::information(this, QStringLiteral("Tarnwick"), text);
  };
  Confirm = [this](const QString &question) {
    return QMessageBox::question(this, QStringLiteral("Confirm"), question, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
  };

  connect(TabControl1, &QTabBar::currentChanged, this, &TAddFilterForm::TabControl1Change);
  connect(ListView1, &QTreeWidget::itemClicked, this, &TAddFilterForm::ListView1Click);
  // Keyboard selection changes reach ListView1Click too, not only clicks.
  connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TAddFilterForm::ListView1Click);
  // Add stays disabled until there is more than the lone "." a click inserts.
  connect(txtExtension, &QLineEdit::textChanged, this,
          [this](const QString &text) { btnAdd->setEnabled(text.size() > 1); });
  connect(btnAdd, &QPushButton::clicked, this, &TAddFilterForm::btnAddClick);
  connect(btnRemove, &QPushButton::clicked, this, &TAddFilterForm::btnRemoveClick);
}

void TAddFilterForm::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // Only a show requested by the program resets the dialog; window-system shows keep the current
  // state.
  if (event->spontaneous())
    return;
  txtExtension->clear();
  {
    // Blocked so the handler runs exactly once below, even when the tab already was Document and
    // no signal would fire.
    const QSignalBlocker block(TabControl1);
    TabControl1->setCurrentIndex(ftDocument);
  }
  TabControl1Change();
}

// A click into the empty edit starts an extension: "." with the caret after it.
bool TAddFilterForm::eventFilter(QObject *watched, QEvent *event) {
  // The press is swallowed so the caret stays after the inserted ".".
  if (watched == txtExtension && event->type() == QEvent::MouseButtonPress && txtExtension->text().isEmpty()) {
    txtExtension->setFocus(Qt::MouseFocusReason);
    txtExtension->setText(QStringLiteral("."));
    txtExtension->setCursorPosition(1);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

TFilterTab TAddFilterForm::currentTab() const { return TFilterTab(TabControl1->currentIndex()); }

TFilterList TAddFilterForm::listFor(const QString &extension) const {
  // The Document tab shows the Word list merged in, and ".doc" belongs there; other extensions go
  // to the tab's own list.
  if (currentTab() == ftDocument && extension == QLatin1String(".doc"))
    return settings::flWord;
  return kTabs[currentTab()].list;
}

void TAddFilterForm::setReportStyle(bool report) {
  ListView1->setHeaderHidden(!report);
  ListView1->setColumnHidden(1, !report);
}

void TAddFilterForm::TabControl1Change() {
  // An index before the first tab, such as -1 when none is current, is ignored.
  if (currentTab() < ftDocument)
    return;
  // Blocked so clearing the rows does not run ListView1Click.
  const QSignalBlocker block(ListView1);
  txtExtension->clear();
  ListView1->clear();
  setReportStyle(false);
  btnRemove->setEnabled(false);
  btnRemove->setText(QStringLiteral("Remove"));
  if (currentTab() == ftSourceCode)
    fillLanguageRows();
  else
    fillExtensionRows();
}

void TAddFilterForm::fillExtensionRows() {
  // A copy, so appending the Word list leaves the stored Document list unchanged.
  QStringList rows = m_filters.lists[kTabs[currentTab()].list];
  if (currentTab() == ftDocument)
    rows += m_filters.lists[settings::flWord];
  for (const QString &extension : rows)
    new TTextSortedItem(ListView1, QStringList{extension});
  ListView1->sortItems(0, Qt::AscendingOrder);
  btnRemove->show();
  Label1->setText(QStringLiteral("New Extension:"));
  btnAdd->setText(QStringLiteral("Add"));
  Label1->adjustSize();
  Label1->move(88, 16);
  txtExtension->setGeometry(192, 12, 65, 24);
}

void TAddFilterForm::fillLanguageRows() {
  setReportStyle(true);
  for (int l = 0; l < settings::LanguageCount; ++l) {
    auto *row = new TTextSortedItem(ListView1, QStringList{settings::LanguageName(settings::TLanguage(l)), m_filters.masks[l]});
    row->setData(0, kLanguageRole, l);
  }
  ListView1->sortItems(0, Qt::AscendingOrder);
  btnRemove->hide();
  Label1->setText(QStringLiteral("Edit Extension:"));
  btnAdd->setText(QStringLiteral("Edit"));
  Label1->adjustSize();
  Label1->move(16, 16);
  txtExtension->setGeometry(104, 12, 153, 24);
  // After sorting, the alphabetically first language becomes the edited one and its mask fills the
  // edit.
  QTreeWidgetItem *first = ListView1->topLevelItem(0);
  ListView1->setCurrentItem(first);
  m_editedLanguage = settings::TLanguage(first->data(0, kLanguageRole).toInt());
  txtExtension->setText(first->text(1));
  ListView1->setFocus();
}

void TAddFilterForm::ListView1Click() {
  // Outside Source Code a click only refreshes Remove; on Source Code, the selected language
  // becomes the one Edit changes.
  if (currentTab() != ftSourceCode) {
    updateRemoveButton();
    return;
  }
  const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
  if (selected.isEmpty())
    return;
  m_editedLanguage = settings::TLanguage(selected.first()->data(0, kLanguageRole).toInt());
  txtExtension->setText(selected.first()->text(1));
}

void TAddFilterForm::updateRemoveButton() {
  const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
  btnRemove->setEnabled(!selected.isEmpty());
  // The button names the row it removes, e.g. "Remove .txt".
  btnRemove->setText(selected.isEmpty() ? QStringLiteral("Remove") : QStringLiteral("Remove ") + selected.first()->text(0));
}

void TAddFilterForm::selectRow(const QString &text) {
  // An exact, case-sensitive match; the lowercased text passed in matches the stored row.
  const QList<QTreeWidgetItem *> rows = ListView1->findItems(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (!rows.isEmpty())
    ListView1->setCurrentItem(rows.first());
  ListView1->setFocus();
}

void TAddFilterForm::btnAddClick() {
  // Same rule as the Add button's enabled state: a lone "." is no extension.
  if (txtExtension->text().size() <= 1)
    return;
  if (currentTab() == ftSourceCode)
    editMask();
  else
    addExtension();
}

void TAddFilterForm::addExtension() {
  // Extensions are stored lowercased. A duplicate such as ".TXT" beside ".txt" is refused, and the
  // existing row is selected instead.
  const QString text = txtExtension->text().toLower();
  QStringList &list = m_filters.lists[listFor(text)];
  if (list.contains(text, Qt::CaseInsensitive)) {
    ShowMessage(displayText(QStringLiteral("Duplicate value!\rExtension '") + text + QStringLiteral("'") +
                            QStringLiteral(" already exist.")));
  } else {
    list << text;
    new TTextSortedItem(ListView1, QStringList{text});
    ListView1->sortItems(0, Qt::AscendingOrder);
  }
  txtExtension->clear();
  selectRow(text);
}

void TAddFilterForm::editMask() {
  const QString mask = txtExtension->text();
  // Stored as typed, without lowercasing or checking.
  m_filters.masks[m_editedLanguage] = mask;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem *row = ListView1->topLevelItem(i);
    // Matched by language index, because sorting moved the rows.
    if (row->data(0, kLanguageRole).toInt() == m_editedLanguage) {
      row->setText(1, mask);
      ListView1->setCurrentItem(row);
    }
  }
  // Keeps the flat source code list in step with the per-language masks.
  m_filters.lists[settings::flSourceCode] = SourceCodeListFromMasks(m_filters.masks);
  ListView1->setFocus();
}

void TAddFilterForm::btnRemoveClick() {
  const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
  // Source Code rows are edited, never removed.
  if (currentTab() == ftSourceCode || selected.isEmpty())
    return;
  QTreeWidgetItem *row = selected.first();
  const QString text = row->text(0);
  if (!Confirm(QStringLiteral("Are you sure to remove '") + text + QStringLiteral("'") + QStringLiteral(" from ") +
               QStringLiteral("'") + TabControl1->tabText(TabControl1->currentIndex()) + QStringLiteral("'") +
               QStringLiteral("?")))
    return;
  // listFor sends ".doc" on the Document tab to the Word list, where addExtension stored it.
  m_filters.lists[listFor(text)].removeOne(text);
  {
    // No selection signals fire while the row is deleted and the selection cleared; Remove is
    // updated once afterwards.
    const QSignalBlocker block(ListView1);
    delete row;
    ListView1->clearSelection();
  }
  updateRemoveButton();
}

std::optional<QString> AskCustomFileDisplay(QWidget *parent) {
  bool ok = false;
  const QString answer = QInputDialog::getText(parent, QStringLiteral("Custom File Display"),
                                               QStringLiteral("Enter file extension separated by semicolon:"),
                                               QLineEdit::Normal, QString(), &ok);
  // nullopt only on cancel; an accepted empty answer comes back as an empty string.
  if (!ok)
    return std::nullopt;
  return answer;
}

} // namespace tarnwick::explorer
