#pragma once
// The item context menu, the Properties dialog and the double-click action of the file lists
// and folder trees.

#include "explorer/core/ItemFacts.h"
#include "explorer/core/Launch.h"

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

class QFormLayout;
class QLabel;
class QMenu;
class QWidget;

namespace tarnwick::explorer {

struct TMenuResult {
  bool shown = false;
  bool renameChosen = false;
};

// The commands the menu borrows from its caller. An entry whose function is empty is shown
// disabled. `launcher` and `showError` default to the real launcher and a message box.
struct TItemMenuHooks {
  std::function<void(const QList<QByteArray> &paths)> cut, copy, remove, createShortcut;
  std::function<void(const QByteArray &folder)> paste;       // offered on a single folder
  std::function<void(const QByteArray &folder)> openFolder;  // "Open" on a folder
  TLauncher launcher;
  std::function<void(const QString &message)> showError;
};

// objectName of the "Rename" entry: choosing it is reported, not performed.
inline constexpr char kRenameActionName[] = "rename";

// The menu for existing items (several: of one folder), parented to `owner`; null when no
// path exists. Triggering an entry runs it, except Rename.
std::unique_ptr<QMenu> BuildItemMenu(const QList<QByteArray> &paths, QWidget *owner,
                                     const TItemMenuHooks &hooks = {});

TMenuResult ShowItemMenu(const QByteArray &path, QWidget *owner, const QPoint &position,
                         const TItemMenuHooks &hooks = {});
// Names are taken literally ("*" and "?" are ordinary characters); missing ones are skipped.
TMenuResult ShowItemsMenu(const QByteArray &folder, const QList<QByteArray> &names, QWidget *owner,
                          const QPoint &position, const TItemMenuHooks &hooks = {});

// Modal Properties dialogs; false when no item exists.
bool ShowItemProperties(const QByteArray &path, QWidget *owner);
bool ShowItemsProperties(const QByteArray &folder, const QList<QByteArray> &names, QWidget *owner);
bool ShowFolderProperties(const QByteArray &path, QWidget *owner);

// The double click. A folder is not opened here: the result says Folder and the caller shows
// it. Failures and files without an application are reported through `hooks.showError`.
TOpenResult RunDefaultAction(const QByteArray &path, QWidget *owner, const TItemMenuHooks &hooks = {});
// Reports a failed open, or a file without an application, through `showError`.
void ReportOpenResult(const TOpenResult &result, const QByteArray &path,
                      const std::function<void(const QString &)> &showError);

// The Properties dialog of one item or a combined one for several. Folder contents are
// counted on a worker thread and shown as they come in.
class TItemPropertiesForm : public QDialog {
  Q_OBJECT
public:
  // Paths that cannot be read are left out; check HasItems().
  explicit TItemPropertiesForm(const QList<QByteArray> &paths, QWidget *parent = nullptr);
  ~TItemPropertiesForm() override;
  bool HasItems() const { return !m_facts.empty(); }
  // The text of the field labelled `label` ("Size:", "Contains:", ...), empty when absent.
  QString FieldText(const QString &label) const;
  bool IsCounting() const;

Q_SIGNALS:
  void CountFinished();

private:
  void AddSingleItemFields(const TItemFacts &facts);
  void AddSeveralItemsFields();
  void AddAttributeBoxes();
  void AddField(const QString &label, const QString &text);
  void StartCounting(const QList<QByteArray> &folders);
  void ShowTotals(const TFolderTotals &totals);

  std::vector<TItemFacts> m_facts;
  QFormLayout *m_form = nullptr;
  QLabel *m_sizeLabel = nullptr;
  QLabel *m_containsLabel = nullptr;
  qint64 m_directBytes = 0;  // the selected items that are not folders
  std::unique_ptr<TFolderSizeJob> m_job;
};

} // namespace tarnwick::explorer
