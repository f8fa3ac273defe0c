#pragma once
// The Add Files dialog and its Add Folder chooser.

#include "archives/dialogs/core/ArchiveDialogsCore.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;

namespace tarnwick::tools {
class TFileSearch;
}

namespace tarnwick::archives {

// What the archive window knows when it adds files.
struct TAddFilesRequest {
  QString ArchiveFile;      // the archive (new or existing)
  bool ArchiveExists = false;
  TArcType ArcType = atNA;  // the type of an existing archive
  bool ForDrop = false;     // opened for a drop: the file list is filled by the caller
  QStringList Dropped;      // the dropped paths
};

// Add Files ("Add File"). Execute chooses the current compressor in `compressors` (the window
// keeps its Tag in `tag`) and, on OK, leaves FileSpec, DeflateType and the other choices in it.
class TArchiveAddFilesForm : public QDialog {
  Q_OBJECT
public:
  explicit TArchiveAddFilesForm(QWidget *parent = nullptr);
  ~TArchiveAddFilesForm() override;

  // Shows the dialog modally; true on OK.
  bool Execute(TCompressorSet &compressors, const TAddFilesRequest &request, int &tag);
  // The activation steps (Execute runs them before showing the dialog).
  void Activate(TCompressorSet &compressors, const TAddFilesRequest &request, int &tag);

  void AddFiles();
  void AddFolder();
  // Scans `folder` into the list (with sub-folders when `recurse`).
  void ScanFolder(const QString &folder, bool recurse);
  void AskPassword();
  QStringList Lines() const { return m_list.Lines(); }

protected:
  void done(int result) override;

private:
  void BuildControls();
  void ChooseTag(int tag);
  void FillMethods();
  // The stored encryption choice, offered and applied for ZIP and JAR only.
  void ShowEncryption(TCompBase &comp);
  void SyncList(bool selectFirst);
  // Shows the lines appended to the list since the last call (the folder scan only appends).
  void AppendNewRows();
  void UpdateOk();
  void MethodChanged(int row);
  void CancelClicked();
  void RemoveSelected();
  void RemoveAll();
  TCompBase *Compressor() const;

  TCompressorSet *m_set = nullptr;
  int *m_tag = nullptr;
  TFileSpecList m_list;
  std::unique_ptr<tools::TFileSearch> m_search;
  QComboBox *m_method, *m_storedDirs, *m_dateAttr, *m_action, *m_encryption;
  QListWidget *m_files;
  QPushButton *m_addFiles, *m_addFolder, *m_password, *m_ok, *m_cancel;
  QGroupBox *m_deflateBox;
  QButtonGroup *m_deflate, *m_tags;
};

// Add Folder ("Add Folder"): a drive box, a folder list and "Recurse sub-folders".
class TArchiveAddFolderForm : public QDialog {
  Q_OBJECT
public:
  explicit TArchiveAddFolderForm(QWidget *parent = nullptr);
  // Lists `dir` and shows the dialog modally; true on OK.
  bool Execute(const QString &dir);
  void ShowFolder(const QString &dir);
  QString Folder() const;
  bool Recurse() const;

private:
  QCheckBox *m_recurse;
};

} // namespace tarnwick::archives
