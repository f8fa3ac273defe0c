#pragma once
// The overwrite prompt, the UU/XX encoding dialog and the output list.

#include "archives/dialogs/core/ArchiveDialogsCore.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace tarnwick::archives {

// "Confirm File Overwrite". Ask shows it modally for `fileName`; closing it answers Cancel.
class TArchiveOverwriteForm : public QDialog {
  Q_OBJECT
public:
  explicit TArchiveOverwriteForm(QWidget *parent = nullptr);
  TOverwriteAnswer Ask(const QString &fileName);
  // The extractors' OnFileExists: asks and applies the answer.
  void Answer(TUnBase &extractor, const QString &fileName, TOverwriteMode &mode);
  // Shows `fileName` without running the dialog; the answer arrives through Finished().
  void Prepare(const QString &fileName);
  TOverwriteAnswer Finished() const { return m_answer; }

private:
  QLabel *m_name;
  TOverwriteAnswer m_answer = oaCancel;
};

// "UUEncode / XXEncode". Execute shows it for the archive (may be empty) and, on OK,
// encodes through `encoder`; true when something was encoded.
class TArchiveUUEncodeForm : public QDialog {
  Q_OBJECT
public:
  explicit TArchiveUUEncodeForm(TUUEncode &encoder, QWidget *parent = nullptr);
  bool Execute(const QString &archive);
  void Activate(const QString &archive);
  void ChooseReadFile();
  void ChooseWriteFolder();
  // OK: copies the choices into the encoder and encodes; false (and nothing encoded) when
  // "Max kbytes per file:" is not a number.
  bool Encode();
  int FilesWritten() const { return m_written; }

private:
  void UpdateOk();
  void MethodChanged(bool xx);
  bool XX() const;
  TUUEncode &m_encoder;
  QLineEdit *m_read, *m_write, *m_kbytes;
  QCheckBox *m_table;
  QButtonGroup *m_method;
  QPushButton *m_ok;
  int m_written = 0;
};

// "Output List": engine errors at the top, test results at the bottom.
class TArchiveErrorMsgForm : public QDialog {
  Q_OBJECT
public:
  explicit TArchiveErrorMsgForm(QWidget *parent = nullptr);
  void InsertTop(const QString &line);
  // An engine error report as a line at the top; codes the list does not show add nothing.
  void AddError(const QString &archive, const QString &fn, int code, const QString &msgEx);
  void Append(const QString &line);
  void Clear();
  QStringList Lines() const;
  void RemoveSelected();
  void CopyToClipboard();

protected:
  void keyPressEvent(QKeyEvent *event) override;

private:
  QListWidget *m_list;
};

} // namespace tarnwick::archives
