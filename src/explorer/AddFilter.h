#pragma once
// The Filters dialog: edits the category extension lists and the source-code language masks
// in memory, and the question of the Show menu's Custom... item.

#include "settings/Filters.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace tarnwick::explorer {

// The tabs of the Filters dialog, in their order.
enum TFilterTab { ftDocument, ftImage, ftInternet, ftMultimedia, ftArchive, ftSpreadsheet, ftSourceCode };

class TAddFilterForm : public QDialog {
  Q_OBJECT
public:
  explicit TAddFilterForm(settings::TFilters &filters, QWidget *parent = nullptr);

  QLabel *Label1;
  QLineEdit *txtExtension;
  QPushButton *btnAdd;
  QPushButton *btnRemove;
  QTabBar *TabControl1;
  QTreeWidget *ListView1; // extension tabs: one column of extensions; Source Code: Language, Extension

  // Shows a message ("\r" of the text already turned into a line break).
  std::function<void(const QString &text)> ShowMessage;
  // Asks a Yes/No confirmation; true for Yes.
  std::function<bool(const QString &question)> Confirm;

public Q_SLOTS:
  void TabControl1Change();
  void ListView1Click();
  void btnAddClick();
  void btnRemoveClick();

protected:
  void showEvent(QShowEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  TFilterTab currentTab() const;
  settings::TFilterList listFor(const QString &extension) const;
  void fillExtensionRows();
  void fillLanguageRows();
  void setReportStyle(bool report);
  void selectRow(const QString &text);
  void addExtension();
  void editMask();
  void updateRemoveButton();

  settings::TFilters &m_filters;
  settings::TLanguage m_editedLanguage = settings::lgC; // the remembered Source Code row
};

// Asks "Custom File Display" / "Enter file extension separated by semicolon:" (initially
// empty); std::nullopt when cancelled.
std::optional<QString> AskCustomFileDisplay(QWidget *parent);

} // namespace tarnwick::explorer
