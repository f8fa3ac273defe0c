#pragma once
// The Encrypt/Decrypt window: enciphers the selected files into ".encr" files or deciphers
// selected ".encr" files back.

#include "tools/encrypt/core/EncryptBatch.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace tarnwick::encrypt {

// The questions and messages of the window; message boxes by default (tests replace them).
TBatchPrompts &EncryptPrompts();

struct TEncryptItem {
  QString Name;     // relative to the working folder
  QString SizeText; // as the main list shows it
};

class TEncryptDecryptForm : public QWidget {
  Q_OBJECT
public:
  // `folder` is the working folder; the mode follows the first item's extension.
  TEncryptDecryptForm(const QString &folder, const QList<TEncryptItem> &items, QWidget *parent = nullptr);

  TCryptMode Mode() const { return m_mode; }
  // Runs the operation over the list (the action button).
  void btnActionClick();

  // Around the operation (the main window switches its folder watchers off and on).
  std::function<void()> BeforeAction, AfterAction;
  // After a complete run, with the files written; the window then closes.
  std::function<void(const QStringList &produced)> Completed;

  // The Argon2id cost of new files (tests keep the default).
  TKdfCost Cost;

  QLineEdit *Password() const { return m_password; }
  QCheckBox *CompressData() const { return m_compress; }
  QCheckBox *DeleteSource() const { return m_dsf; }
  QCheckBox *DeleteEncrypted() const { return m_def; }
  QTreeWidget *List() const { return m_list; }
  QLabel *ProgressLabel() const { return m_label; }
  QPushButton *ActionButton() const { return m_action; }

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void BuildControls();
  void FillList(const QList<TEncryptItem> &items);
  void ApplyMode();
  bool ShowProgress(qint64 done, qint64 total);

  QString m_folder;
  TCryptMode m_mode = TCryptMode::Encrypt;
  bool m_running = false;
  QTreeWidget *m_list = nullptr;
  QLineEdit *m_password = nullptr;
  QCheckBox *m_compress = nullptr, *m_dsf = nullptr, *m_def = nullptr;
  QProgressBar *m_gauge = nullptr;
  QLabel *m_label = nullptr;
  QPushButton *m_action = nullptr, *m_cancel = nullptr;
};

} // namespace tarnwick::encrypt
