#pragma once
// The Extract and Delete dialogs.

#include "archives/dialogs/core/ArchiveDialogsCore.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace tarnwick::archives {

class TFolderPane;

// The choices of the Extract dialog.
struct TExtractOptions {
  QString Destination;  // with a trailing "/" (empty: not given)
  TExtractWhich Which = ewAll;
  QString Mask;
  TDateAttribute DateAttribute = daFileDate;
  bool UseStoredDirs = true;      // "Restore Original Folders"
  bool ConfirmOverwrites = true;  // "Confirm File Overwrites"
};

// Extract ("Extract"). Execute shows it modally (`rowsSelected`: rows are selected in the
// archive window) and fills `options` on OK. The mask is kept in "ExtractFilesMask".
class TArchiveExtractForm : public QDialog {
  Q_OBJECT
public:
  explicit TArchiveExtractForm(QWidget *parent = nullptr);
  bool Execute(bool rowsSelected, TExtractOptions &options);
  void Activate(bool rowsSelected);
  TExtractOptions Options() const;
  // The "Extract" button: creates the destination; closes with OK when it exists.
  void ExtractClicked();
  void NewFolder();

protected:
  void done(int result) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void ChooseWhich(int which);
  bool m_rowsSelected = false;
  QLineEdit *m_dest, *m_mask;
  TFolderPane *m_folders;
  QComboBox *m_dateAttr;
  QCheckBox *m_restore, *m_confirm;
  QButtonGroup *m_which;
};

// The choices of the Delete dialog.
struct TDeleteOptions {
  TDeleteWhich Which = dwSelected;
  QString Mask;
};

// Delete ("Delete"). Execute shows it modally and fills `options` on OK. The mask is kept
// in "DeleteFilesMask".
class TArchiveDeleteForm : public QDialog {
  Q_OBJECT
public:
  explicit TArchiveDeleteForm(QWidget *parent = nullptr);
  bool Execute(TDeleteOptions &options);
  void Activate();
  TDeleteOptions Options() const;

protected:
  void done(int result) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  QLineEdit *m_mask;
  QPushButton *m_delete;
  QButtonGroup *m_which;
};

} // namespace tarnwick::archives
