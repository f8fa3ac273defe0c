// The archive manager's commands on files: new and open, add and drop, delete, extract and
// drag out, view and preview, test, self-extractor, UU/XX encoding and decoding, filter.

#include "archives/manager/ArchiveMainForm.h"

#include "archives/dialogs/ArchiveAddFilesForm.h"
#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/ArchiveExtractForm.h"
#include "archives/dialogs/ArchiveSmallForms.h"
#include "archives/manager/core/ArchiveOperations.h"
#include "explorer/core/FileOperation.h"

#if __has_include("archives/engine/SelfExtractor.h")
#include "archives/engine/SelfExtractor.h"
// Defined only when the self-extractor header is present; without it, MakeSelfExtractor shows
// ErrorText(25328) and does nothing else.
#define TARNWICK_HAS_SELF_EXTRACTOR 1
#endif

#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace tarnwick::archives {

using previews::PreviewPrompts;

namespace {

// The window title used when no archive is open, set by FilterArchive and ArchiveGone.
const QString kCaption = QStringLiteral("Archive Manager");
const QString kOpenFirst = QStringLiteral("Open archive before adding files");
const QString kNoPreview = QStringLiteral("No Preview!\rEmpty file..");
// Framing line around the corrupt-header report that CheckIntegrity writes to the output list.
const QString kSeparator = QStringLiteral("====================================");

// Adds a trailing slash only when one is missing, so "/tmp" and "/tmp/" both give "/tmp/"; an
// empty string becomes "/".
QString withSlash(const QString &dir) { return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/'); }

} // namespace

// ---- shared steps ------------------------------------------------------------------

void TArchiveMainForm::BeginOperation() {
  // A counter rather than a flag, so Busy() stays true until every BeginOperation has had its
  // EndOperation. The cancel request is reset so an earlier click cannot stop this run.
  ++m_busy;
  m_cancelRequested = false;
  ApplicationBusy();
}

// Must pair with BeginOperation. m_running points at a component owned by the calling command, so
// it is cleared before that component can go away.
void TArchiveMainForm::EndOperation() {
  m_running = nullptr;
  --m_busy;
  ApplicationWaiting();
}

void TArchiveMainForm::ShowStatusPath(const QString &text) {
  // Elided in the middle so the verb at the start and the file name at the end both stay visible.
  // The width is floored at 100 pixels so a label not yet laid out (width 0) still shows text.
  m_single->setText(m_single->fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(100, m_single->width())));
}

void TArchiveMainForm::AttachProgress(TZipCommon &component) {
  // Only the whole-archive percentage, the third argument, drives the gauge. The range is reset to
  // 0..100 on every call so that a range set by ShowGauge with another maximum cannot skew it.
  component.OnProgress = [this](TZipCommon &, int, int byArchive) {
    m_gauge->setRange(0, 100);
    m_gauge->setValue(byArchive);
    Pump();
  };
  // Runs when a multi-volume archive needs its next part. Existing volumes pass through unchanged.
  // Otherwise the user may type another name, prefilled with the expected one, or cancel the
  // prompt, which sets cancel.
  component.OnNextVolume = [this](TZipCommon &, QString &volumeName, const QString &volumeId, bool exists, bool &cancel) {
    if (exists)
      return;
    const auto answer = PreviewPrompts().Input(this, QFileInfo(volumeName).fileName(), QStringLiteral("Volume ID: ") + volumeId, volumeName);
    if (answer)
      volumeName = *answer;
    else
      cancel = true;
  };
  // Engine errors are collected in the output list instead of a message box; Extract shows that
  // list after its run whenever it has lines.
  component.OnError = [this](TZipCommon &, const QString &fn, const QString &msgEx, const QString &, int code) {
    OutputError(fn, code, msgEx);
  };
}

// Wires every extractor callback. `bytes` is the unpacked total passed on to ElapsedTime, and
// callers pass -1 where no total applies.
void TArchiveMainForm::AttachExtractorEvents(TUnBase &extractor, int64_t bytes) {
  AttachProgress(extractor);
  extractor.OnBegin = [this](TZipCommon &, const QString &fn, int, bool &) {
    ShowStatusPath(QStringLiteral("Extracting: ") + fn);
  };
  extractor.OnEnd = [this](TZipCommon &sender, const QString &fn, bool crcPass) {
    // A failed CRC is reported only when the user has not asked to cancel.
    if (!crcPass && !sender.CancelRequested())
      PreviewPrompts().Error(this, QStringLiteral("Extract failed!\r") + fn);
  };
  // The one shared overwrite dialog is prepared for each clashing file. ApplyOverwriteAnswer then
  // turns the dialog's result into `mode`, and it is also given the extractor itself.
  extractor.OnFileExists = [this](TZipCommon &sender, const QString &fn, const QDateTime &, TOverwriteMode &mode) {
    m_overwrite->Prepare(fn);
    ArchiveWindowHooks().Exec(*m_overwrite);
    ApplyOverwriteAnswer(static_cast<TUnBase &>(sender), m_overwrite->Finished(), mode);
  };
  // tryAgain is true only when a password was entered. Cancelling the prompt leaves the password
  // as it was and stops retrying.
  extractor.OnGetPassword = [this](TZipCommon &, const QString &, QString &password, bool &tryAgain) {
    const auto answer = ArchiveDialogPrompts().Password(this, QStringLiteral("Encrypted file..."), QStringLiteral("Enter password"));
    tryAgain = answer.has_value();
    if (answer)
      password = *answer;
  };
  extractor.OnElapsedTime = [this, bytes](TZipCommon &sender, float seconds) { ElapsedTime(sender, seconds, bytes); };
}

// Installs the compressor's callbacks and runs CompressFiles with the gauge shown. It reports
// whether at least one file was processed. The callbacks are reassigned on every call, so the
// shared component never keeps another command's handlers.
bool TArchiveMainForm::RunCompressor(TCompBase &compressor) {
  AttachProgress(compressor);
  // Captures the compressor by reference; one OnBegin serves both Add and Delete, reading Switch
  // again for each file.
  compressor.OnBegin = [this, &compressor](TZipCommon &, const QString &fn, int, bool &) {
    const QString verb = compressor.Switch == swDelete ? QStringLiteral("Deleting: ") : QStringLiteral("Compressing: ");
    ShowStatusPath(verb + fn);
  };
  compressor.OnEnd = [this](TZipCommon &, const QString &, bool) { m_single->clear(); };
  compressor.OnRecurseDir = [this](TZipCommon &, const QString &dir) {
    ShowStatusPath(QStringLiteral("Scanning dir: ") + dir);
  };
  compressor.OnNonWriteableArchive = [this](TZipCommon &, const QString &archive, bool &write) {
    write = PreviewPrompts().Question(this, archive + QStringLiteral(" is ReadOnly, SysFile, or Hidden file...\r\rWrite to this file?"),
                                      false) == QMessageBox::Yes;
  };
  // Entries that already exist in the archive are always replaced, without asking.
  compressor.OnReplaceFile = [](TZipCommon &, const QString &, const QString &, const QDateTime &, const QDateTime &, int64_t,
                                int64_t, uint32_t, uint32_t, bool &replace) { replace = true; };
  compressor.OnElapsedTime = [this](TZipCommon &sender, float seconds) { ElapsedTime(sender, seconds, -1); };
  compressor.OnActivate = nullptr;
  compressor.OnDeactivate = nullptr;
  // Held for the whole run so that the main window's folder watchers, through ArchiveBusy, ignore
  // the archive being rewritten.
  const previews::TWritingFlag writing(ArchiveBusy);
  BeginOperation();
  SetSinglePanel(QString());
  ShowGauge(100);
  m_running = &compressor;
  const int done = compressor.CompressFiles();
  EndOperation();
  HideGauge();
  // Zero or negative means nothing was processed. Delete refreshes the list only when this is
  // true, while CreateArchive checks the file on disk instead.
  return done > 0;
}

// Maps model rows to the entry paths as stored in the archive, which is the form the engine's
// FileSpec matches.
QStringList TArchiveMainForm::StoredPaths(const QList<int> &rows) const {
  QStringList paths;
  for (int row : rows)
    paths << m_model->Row(row).StoredPath();
  return paths;
}

// RowsMatchingMask also returns the split masks in `parsed`. When nothing matches, each tried mask
// is listed under the heading and the list is shown modally.
bool TArchiveMainForm::SelectByMask(const QString &mask) {
  QStringList parsed;
  const QList<int> rows = m_model->RowsMatchingMask(mask, parsed);
  SelectRows(rows);
  if (!rows.isEmpty())
    return true;
  m_output->Clear();
  m_output->Append(QStringLiteral("Extension not matched:"));
  for (const QString &entry : std::as_const(parsed))
    m_output->Append(entry);
  ShowOutputModal();
  return false;
}

// Creates one private folder per window, lazily, and creates a new one if the old one was removed
// meanwhile. It returns an empty string on failure, and every caller here checks for that.
QString TArchiveMainForm::PrivateTempDir() {
  if (!m_tempDir || !m_tempDir->isValid() || !QFileInfo(m_tempDir->path()).isDir()) {
    // The program's TempDir setting wins; the system temp folder is the fallback when that setting
    // is unset or empty.
    QString base = TempDir ? TempDir() : QString();
    if (base.isEmpty())
      base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
    // The base is created first so that a configured TempDir which does not exist yet still works.
    QDir().mkpath(base);
    // The XXXXXX in the template is replaced by random characters, giving for example a folder
    // named archive-a1B2c3 under the base.
    m_tempDir = std::make_unique<QTemporaryDir>(withSlash(base) + QStringLiteral("archive-XXXXXX"));
    if (!m_tempDir->isValid())
      return {};
    // The files stay for the preview windows; the program removes them when it ends.
    m_tempDir->setAutoRemove(false);
    // The folder itself is registered once for removal at program end.
    if (AddTempFile)
      AddTempFile(m_tempDir->path());
  }
  return m_tempDir->path();
}

// False when no callback is set. Otherwise it returns whether an explorer list shows the folder,
// which MakeSelfExtractor uses to decide whether to announce the new file.
bool TArchiveMainForm::NotifyFolder(const QString &folder) { return FolderWritten && FolderWritten(withSlash(folder)); }

// ---- New, Open, Close, Filter ------------------------------------------------------

void TArchiveMainForm::NewArchive() {
  // Offers a default name. The chosen file need not exist, and ApplyNewArchive then treats a
  // missing file as a new archive.
  const QString file = ArchiveDialogPrompts().OpenFileName(
      this, QStringLiteral("New Archive..."), m_currentDir,
      QStringLiteral("bh, cab, gz, jar, lha, lzh, tar, zip, zoo|*.bh;*.cab;*.gz;*.jar;*.lha;*.lzh;*.tar;*.zip;*.zoo"),
      QStringLiteral("New VUDaz File.zip"));
  if (!file.isEmpty())
    ApplyNewArchive(file);
}

void TArchiveMainForm::OpenArchiveClick() {
  // Only an existing regular file is accepted; a folder or a missing name is ignored without a
  // message.
  const QString file = ArchiveDialogPrompts().OpenFileName(this, QStringLiteral("Open Archive..."), m_currentDir, ErrorText(26001), QString());
  if (!file.isEmpty() && QFileInfo(file).isFile())
    ApplyNewArchive(file);
}

// The Add Files dialog opens with no archive type yet (atNA). Success is judged by the archive
// file existing on disk after the run, not by the count the compressor returns.
bool TArchiveMainForm::CreateArchive(const QString &file) {
  TArchiveAddFilesForm form(this);
  form.Activate(m_compressors, TAddFilesRequest{file, false, atNA, false, {}}, m_tag);
  if (ArchiveWindowHooks().Exec(form) != QDialog::Accepted || !m_compressors.Current())
    return false;
  TCompBase &compressor = *m_compressors.Current();
  // The old list is cleared before writing, so it never shows the previous archive's entries under
  // the new name.
  m_model->Clear();
  compressor.ArchiveFile = file;
  compressor.Switch = swAdd;
  RunCompressor(compressor);
  if (!QFileInfo(file).isFile())
    return false;
  // A freshly written archive is listed with every entry. An existing archive opened in
  // ApplyNewArchive clears FileSpec instead, which FilterArchive reads as *.*.
  m_lister->FileSpec = QStringList{QStringLiteral("*.*")};
  RefreshList(file);
  NotifyFolder(m_currentDir);
  return true;
}

// Takes one of three paths. An existing file is listed, and offered for decoding when it is UU. A
// new name is written through CreateArchive. If nothing was written, the name is kept in
// m_pendingArchive so the next Add comes back here.
void TArchiveMainForm::ApplyNewArchive(const QString &file) {
  m_pendingArchive.clear();
  // m_currentDir always ends in a slash; later dialogs and Extract's fallback destination use it
  // exactly as stored.
  m_currentDir = QFileInfo(file).absolutePath() + QLatin1Char('/');
  if (QFileInfo(file).exists()) {
    m_lister->FileSpec.clear();
    RefreshList(file);
    if (ArchiveType() == atUue)
      DoUueDecode();
  } else if (!CreateArchive(file)) {
    // Nothing written yet: the new name waits for the first Add.
    m_lister->SetArchiveFile(QString());
    m_lister->EntryTotals = {};
    m_model->Clear();
    SetSinglePanel(QString());
    m_pendingArchive = file;
  }
  EnableMenus();
  Action(QStringLiteral("mnuCloseArchive"))->setEnabled(true);
  setWindowTitle(file);
  // The system file icon is used only for recognised archive types; other types keep the current
  // icon.
  if (IsRecognisedType(ArchiveType()))
    setWindowIcon(QFileIconProvider().icon(QFileInfo(file)));
}

// Clears the lister and the list but leaves the title and icon alone. Only these six archive
// commands are disabled; all other commands keep their current state.
void TArchiveMainForm::CloseArchive() {
  m_pendingArchive.clear();
  m_lister->SetArchiveFile(QString());
  m_lister->EntryTotals = {};
  m_model->Clear();
  SetSinglePanel(QString());
  for (const char *name : {"mnuAdd", "mnuDelete", "mnuExtract", "mnuView", "mnuCloseArchive", "mnuMakeExe"})
    Action(QLatin1String(name))->setEnabled(false);
}

void TArchiveMainForm::FilterArchive() {
  if (m_lister->FileSpec.isEmpty())
    m_lister->FileSpec = QStringList{QStringLiteral("*.*")};
  // The masks of the filter are kept one per FileSpec entry, the way the engine tests them.
  const QString old = m_lister->FileSpec.join(QStringLiteral("; "));
  const auto answer = PreviewPrompts().Input(this, QStringLiteral("Change Archive Filter..."),
                                             QStringLiteral("Example: *.*; *.txt; *.exe"), old);
  // Nothing changes when the prompt is cancelled, left blank, or equal to the old filter ignoring
  // case, so entering *.* again does not reload the list.
  if (answer && !answer->trimmed().isEmpty() && answer->compare(old, Qt::CaseInsensitive) != 0) {
    QStringList masks;
    // Both ';' and ',' separate masks, and blank ones are dropped. For example, "*.txt, ;*.exe"
    // gives ["*.txt", "*.exe"].
    for (const QString &mask : answer->split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts))
      if (!mask.trimmed().isEmpty())
        masks << mask.trimmed();
    if (!masks.isEmpty()) {
      m_lister->FileSpec = masks;
      RefreshList(ArchiveFile());
    }
  }
  // The title is reset to the caption only when no archive is open; otherwise it is left
  // unchanged.
  setWindowTitle(ArchiveFile().isEmpty() ? kCaption : windowTitle());
}

// ---- Add and drop ------------------------------------------------------------------

bool TArchiveMainForm::DefineCompressComponent() {
  // Chooses the compressor that matches the open archive's type. It returns false for any type
  // that cannot be written to.
  const TArcType type = ArchiveType();
  // Cabinets are written whole: a drop may not add to one any more than Add may.
  if (!IsWritableType(type) || type == atCab) {
    PreviewPrompts().Information(this, QStringLiteral("Compression not supported for this archive!"));
    return false;
  }
  // GZip and UU files are refused without the message shown above.
  if (type == atGZip || type == atUue)
    return false;
  // A tag of 0 means no compressor fits this type.
  const int tag = TagForExistingType(type);
  if (tag == 0)
    return false;
  m_compressors.Choose(tag);
  return true;
}

void TArchiveMainForm::Add() {
  const QString archive = ArchiveFile();
  if (archive.isEmpty() && !m_pendingArchive.isEmpty()) {
    // The first Add writes the new archive.
    const QString pending = m_pendingArchive;
    ApplyNewArchive(pending);
    return;
  }
  // The file is also checked on disk, since it may have been removed after it was listed.
  if (archive.isEmpty() || !QFileInfo(archive).isFile()) {
    PreviewPrompts().Information(this, kOpenFirst);
    return;
  }
  if (!DefineCompressComponent())
    return;
  TCompBase &compressor = *m_compressors.Current();
  compressor.ArchiveFile = archive;
  // FileSpec and the base folders are emptied so the dialog fills them in. If FileSpec is still
  // empty after OK, there is nothing to add and no run happens, but the list is still refreshed.
  compressor.FileSpec.clear();
  compressor.FileSpecBaseDirs.clear();
  TArchiveAddFilesForm form(this);
  form.Activate(m_compressors, TAddFilesRequest{archive, true, ArchiveType(), false, {}}, m_tag);
  if (ArchiveWindowHooks().Exec(form) != QDialog::Accepted)
    return;
  const previews::TWritingFlag writing(ArchiveBusy);
  if (!compressor.FileSpec.isEmpty())
    RunCompressor(compressor);
  RefreshList(archive);
}

// Works like Add, except the dialog is prefilled from the dropped paths. Drops are ignored while
// any operation runs.
void TArchiveMainForm::DropPaths(const QStringList &paths) {
  if (Busy() || paths.isEmpty())
    return;
  const QString archive = ArchiveFile();
  if (archive.isEmpty() || !QFileInfo(archive).isFile()) {
    PreviewPrompts().Information(this, kOpenFirst);
    return;
  }
  if (!DefineCompressComponent())
    return;
  const previews::TWritingFlag writing(ArchiveBusy);
  TCompBase &compressor = *m_compressors.Current();
  compressor.ArchiveFile = archive;
  compressor.FileSpec.clear();
  compressor.FileSpecBaseDirs.clear();
  TArchiveAddFilesForm form(this);
  // A single dropped folder is scanned into the dialog. Any other drop, either several items or
  // one file, is passed in as its list of paths.
  const bool folder = paths.size() == 1 && QFileInfo(paths.first()).isDir();
  form.Activate(m_compressors, TAddFilesRequest{archive, true, ArchiveType(), true, folder ? QStringList() : paths}, m_tag);
  if (folder) {
    // A folder dropped as from the folder tree: its files, stored with their full folder.
    compressor.DefaultDir = withSlash(paths.first());
    compressor.RecurseDirs = false;
    compressor.StoredDirNames = sdAbsoluteNoDrv;
    // The dialog's stored-folders box is set to the same choice, so the dialog shows absolute
    // paths without a drive.
    if (auto *stored = form.findChild<QComboBox *>(QStringLiteral("cbStoredDirs")))
      stored->setCurrentIndex(sdAbsoluteNoDrv);
    form.ScanFolder(paths.first(), false);
  }
  if (ArchiveWindowHooks().Exec(form) != QDialog::Accepted)
    return;
  if (!compressor.FileSpec.isEmpty())
    RunCompressor(compressor);
  RefreshList(archive);
}

// ---- Delete ------------------------------------------------------------------------

bool TArchiveMainForm::TrashArchive(const QString &path) {
  // Moves the archive to the Trash, and asks before deleting it permanently when the move fails.
  // Success is judged only by the file being gone afterwards.
  explorer::TFileOpCallbacks callbacks;
  callbacks.askDeletePermanently = [this](const QByteArray &item, const QString &why) {
    return PreviewPrompts().Question(this,
                                     QStringLiteral("\"%1\" cannot be moved to the Trash (%2).\r\rDelete it permanently?")
                                         .arg(QFile::decodeName(item), why),
                                     false) == QMessageBox::Yes;
  };
  explorer::TrashItems({QFile::encodeName(path)}, callbacks);
  return !QFileInfo::exists(path);
}

void TArchiveMainForm::Delete() {
  const QString archive = ArchiveFile();
  if (archive.isEmpty())
    return;
  const bool rowsSelected = !SelectedRows().isEmpty();
  TArchiveDeleteForm form(this);
  // The mask is emptied. "Selected files" is enabled and checked only when rows are selected;
  // otherwise "files" is checked.
  form.findChild<QLineEdit *>(QStringLiteral("edMask"))->clear();
  auto *selected = form.findChild<QRadioButton *>(QStringLiteral("rbSelectedFiles"));
  selected->setEnabled(rowsSelected);
  (rowsSelected ? selected : form.findChild<QRadioButton *>(QStringLiteral("rbFiles")))->setChecked(true);
  form.Activate();
  if (ArchiveWindowHooks().Exec(form) != QDialog::Accepted)
    return;
  const TDeleteOptions options = form.Options();
  // In mask mode the matching rows are selected first, so the run below deletes them. If no row
  // matches, the command ends after the output list is shown.
  if (options.Which == dwMask && !SelectByMask(options.Mask))
    return;
  const QList<int> rows = SelectedRows();
  bool whole = options.Which == dwEntire;
  // When every listed row is selected, the entries are counted again straight from the archive,
  // because the list may be filtered. DeleteMeansWholeArchive gets the selected, listed and
  // counted numbers and the filter, and decides.
  if (!whole && options.Which == dwSelected && !rows.isEmpty() && rows.size() == m_model->Count()) {
    QStringList names;
    TDarOZ counter;
    counter.SetArchiveFile(archive);
    counter.CountEntries(names);
    whole = DeleteMeansWholeArchive(false, int(rows.size()), m_model->Count(), int(names.size()), m_lister->FileSpec);
  }
  // Deleting the whole archive trashes the archive file itself, and the window closes only once
  // the file is gone.
  if (whole) {
    if (TrashArchive(archive)) {
      NotifyFolder(QFileInfo(archive).absolutePath());
      close();
    }
    return;
  }
  if (rows.isEmpty() || !DefineCompressComponent())
    return;
  const previews::TWritingFlag writing(ArchiveBusy);
  TCompBase &compressor = *m_compressors.Current();
  compressor.ArchiveFile = archive;
  // FileSpec and Switch are restored afterwards because later Adds use the same compressor.
  const QStringList savedSpec = compressor.FileSpec;
  compressor.FileSpec = StoredPaths(rows);
  compressor.ExcludeSpec.clear();
  compressor.Switch = swDelete;
  const bool deleted = RunCompressor(compressor);
  compressor.Switch = swAdd;
  compressor.FileSpec = savedSpec;
  if (deleted)
    RefreshList(archive);
  // Whatever the run did, if the archive file has vanished, its folder is notified and the window
  // drops the archive commands.
  if (!QFileInfo::exists(archive)) {
    NotifyFolder(QFileInfo(archive).absolutePath());
    ArchiveGone();
  }
}

// Resets the icon, title and status text. Unlike CloseArchive, it leaves the list and the lister
// as they are and disables only Add, Delete and Extract.
void TArchiveMainForm::ArchiveGone() {
  setWindowIcon(QApplication::windowIcon());
  setWindowTitle(kCaption);
  SetSinglePanel(QString());
  for (const char *name : {"mnuAdd", "mnuDelete", "mnuExtract"})
    Action(QLatin1String(name))->setEnabled(false);
}

// ---- Extract and drag out ----------------------------------------------------------

void TArchiveMainForm::Extract() {
  const QString archive = ArchiveFile();
  if (archive.isEmpty() || !QFileInfo(archive).isFile())
    return;
  // The dialogs' shared current folder is swapped for this run and put back by restore() on every
  // way out.
  const QString savedDir = ArchiveDialogsCurrentDir();
  // The dialog opens on the folder last chosen for this archive, at first on its own folder.
  ArchiveDialogsCurrentDir() = m_extractDirs.value(archive, QFileInfo(archive).absolutePath() + QLatin1Char('/'));
  const bool rowsSelected = !SelectedRows().isEmpty();
  TArchiveExtractForm form(this);
  if (auto *mask = form.findChild<QLineEdit *>(QStringLiteral("edMask")))
    mask->clear();
  form.Activate(rowsSelected);
  const bool accepted = ArchiveWindowHooks().Exec(form) == QDialog::Accepted;
  const TExtractOptions options = form.Options();
  auto restore = [&] { ArchiveDialogsCurrentDir() = savedDir; };
  // Choosing "selected" when nothing is selected ends the command.
  if (!accepted || (options.Which == ewSelected && !rowsSelected)) {
    restore();
    return;
  }
  if (options.Which == ewMask && !SelectByMask(options.Mask)) {
    restore();
    return;
  }
  std::unique_ptr<TUnBase> extractor = MakeExtractor(ArchiveType());
  if (!extractor) {
    PreviewPrompts().Information(this, QStringLiteral("Extract not supported for this file type."));
    restore();
    return;
  }
  // Only a non-empty destination is remembered, keyed by the archive's path.
  if (!options.Destination.isEmpty())
    m_extractDirs.insert(archive, options.Destination);
  extractor->ArchiveFile = archive;
  extractor->ArcType = ArchiveType();
  extractor->ZipCmntBufSize = m_lister->ZipCmntBufSize;
  // An empty destination falls back to the window's current folder.
  extractor->ExtractDir = options.Destination.isEmpty() ? m_currentDir : options.Destination;
  extractor->UseStoredDirs = options.UseStoredDirs;
  extractor->DateAttribute = options.DateAttribute;
  extractor->ConfirmOverwrites = options.ConfirmOverwrites;
  if (!options.ConfirmOverwrites)
    extractor->OverwriteMode = omOverwrite;
  // ewAll extracts through the list's filter. Selected or mask mode extracts the selected rows'
  // stored paths, or uses the filter when nothing is selected.
  const QList<int> rows = options.Which == ewAll ? QList<int>() : SelectedRows();
  if (options.Which == ewAll)
    extractor->FileSpec = m_lister->FileSpec;
  else
    extractor->FileSpec = rows.isEmpty() ? m_lister->FileSpec : StoredPaths(rows);
  // The byte total passed to ElapsedTime is the lister's total for ewAll and the selected rows'
  // unpacked sum otherwise. Timing is then reported only for ewAll.
  const int64_t bytes = options.Which == ewAll ? m_lister->EntryTotals.Unpacked : m_model->Totals(rows, ArchiveType()).Unpacked;
  AttachExtractorEvents(*extractor, bytes);
  if (options.Which != ewAll)
    extractor->OnElapsedTime = nullptr;

  const previews::TWritingFlag writing(ArchiveBusy);
  BeginOperation();
  SetSinglePanel(QString());
  ShowGauge(100);
  m_running = extractor.get();
  const int extracted = extractor->ExtractFiles();
  EndOperation();
  if (extracted > 0) {
    NotifyFolder(extractor->ExtractDir);
    RefreshList(archive);
  }
  HideGauge();
  DisplayTotals(false);
  // Errors collected by OnError during the run are shown once it has finished.
  if (!m_output->Lines().isEmpty())
    ShowOutputModal();
  restore();
}

// Extracts the selection flat, overwriting without asking, into a new folder, and returns only the
// files that exist afterwards. It returns an empty list when nothing is selected, the type cannot
// be extracted, or another operation is running.
QStringList TArchiveMainForm::ExtractSelectionForDrag() {
  const QList<int> rows = SelectedRows();
  std::unique_ptr<TUnBase> extractor = MakeExtractor(ArchiveType());
  if (rows.isEmpty() || !extractor || Busy())
    return {};
  const QString base = PrivateTempDir();
  if (base.isEmpty())
    return {};
  // A fresh folder per drag: names of different drags never meet.
  QTemporaryDir folder(base + QStringLiteral("/drag-XXXXXX"));
  if (!folder.isValid())
    return {};
  folder.setAutoRemove(false);
  if (AddTempFile)
    AddTempFile(folder.path());
  extractor->ArchiveFile = ArchiveFile();
  extractor->ArcType = ArchiveType();
  extractor->ExtractDir = folder.path() + QLatin1Char('/');
  // Extraction is flat, so each row's file lands at folder/Name, which is the path built below.
  extractor->UseStoredDirs = false;
  extractor->ConfirmOverwrites = false;
  extractor->OverwriteMode = omOverwrite;
  extractor->FileSpec = StoredPaths(rows);
  AttachExtractorEvents(*extractor, -1);
  extractor->OnElapsedTime = nullptr;
  BeginOperation();
  m_running = extractor.get();
  extractor->ExtractFiles();
  EndOperation();
  QStringList paths;
  for (int row : rows) {
    const QString path = folder.path() + QLatin1Char('/') + m_model->Row(row).Name;
    // Rows with the same name in different stored folders are written to the same flat path, so
    // that path is listed only once.
    if (!m_model->Row(row).Name.isEmpty() && QFileInfo(path).isFile() && !paths.contains(path)) {
      paths << path;
      if (AddTempFile)
        AddTempFile(path);
    }
  }
  return paths;
}

void TArchiveMainForm::StartDragOut() {
  const QStringList paths = ExtractSelectionForDrag();
  if (paths.isEmpty())
    return;
  QList<QUrl> urls;
  for (const QString &path : paths)
    urls << QUrl::fromLocalFile(path);
  auto *data = new QMimeData;
  data->setUrls(urls);
  // QDrag takes ownership of the mime data. exec blocks until the drop ends, and only copying is
  // offered, so the target cannot move the temporary files away.
  auto *drag = new QDrag(CurrentView());
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// ---- View and preview --------------------------------------------------------------

void TArchiveMainForm::PreviewEntry(bool view) {
  std::unique_ptr<TUnBase> extractor = MakeExtractor(ArchiveType());
  if (!extractor)
    return;
  QModelIndex current = CurrentView()->currentIndex();
  const QList<int> rows = SelectedRows();
  // The current row wins when it is selected; otherwise the first selected row is used. For
  // example, with rows {2,5} selected, a current row of 5 gives 5 and a current row of 7 gives 2.
  int row = current.isValid() && rows.contains(current.row()) ? current.row() : (rows.isEmpty() ? -1 : rows.first());
  if (row < 0)
    return;
  extractor->ArcType = ArchiveType();
  extractor->ZipCmntBufSize = m_lister->ZipCmntBufSize;
  AttachExtractorEvents(*extractor, -1);
  // A preview gets no CRC-failure message and no timing.
  extractor->OnEnd = nullptr;
  extractor->OnElapsedTime = nullptr;
  const QString tempDir = PrivateTempDir();
  BeginOperation();
  m_running = extractor.get();
  // Without a private temp folder, the path stays empty and the no-preview message is shown.
  const QString path = tempDir.isEmpty() ? QString()
                                         : ExtractEntryToTempFile(*extractor, ArchiveFile(), m_model->Row(row).StoredPath(), tempDir,
                                                                  extractor->MaxMemoryBytes);
  EndOperation();
  // An extracted file that is empty is treated the same as a failure.
  if (path.isEmpty() || QFileInfo(path).size() == 0) {
    PreviewPrompts().Information(this, kNoPreview);
    return;
  }
  if (AddTempFile)
    AddTempFile(path);
  // `view` opens the file in its associated application through the hook; otherwise the file goes
  // to the main window's preview.
  if (view)
    ArchiveWindowHooks().OpenWithApplication(path);
  else if (PreviewFile)
    PreviewFile(path);
}

// ---- Check Integrity ---------------------------------------------------------------

void TArchiveMainForm::CheckIntegrity() {
  const TArcType type = ArchiveType();
  if (type == atNA) {
    PreviewPrompts().Information(this, QStringLiteral("Invalid or unsupported archive type for this operation!"));
    return;
  }
  m_output->Clear();
  // The status light is hidden during the test and shown again on both ways out.
  m_led->hide();
  if (!IsExtractableType(type)) {
    PreviewPrompts().Information(this, ErrorText(25242));
    m_led->show();
    return;
  }
  TZipCheck tester;
  // Every entry is tested, whatever filter the list uses.
  tester.FileSpec = QStringList{QStringLiteral("*.*")};
  tester.ArchiveFile = ArchiveFile();
  tester.ArcType = type;
  AttachExtractorEvents(tester, m_lister->EntryTotals.Unpacked);
  // OnBegin sets the wait cursor for each file and OnEnd restores it, so each override is paired
  // with its restore.
  tester.OnEnd = [](TZipCommon &, const QString &, bool) { QApplication::restoreOverrideCursor(); };
  tester.OnBegin = [this](TZipCommon &, const QString &fn, int, bool &) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_single->setText(QStringLiteral("Verifying:  ") + fn);
  };
  // Each entry's pass or fail line goes to the output list, which is shown modally at the end.
  tester.OnStatus = [this](TZipCheck &, const QString &fn, bool pass) {
    m_output->Append(fn + (pass ? QStringLiteral(" ...OK") : QStringLiteral(" ...Failed")));
  };
  tester.OnError = [this](TZipCommon &, const QString &fn, const QString &, const QString &, int code) {
    PreviewPrompts().Error(this, QStringLiteral("File   : ") + fn + QStringLiteral("\rError# : ") + QString::number(code) +
                                     QStringLiteral("\r") + ErrorText(code));
  };
  // Each cleared bit of `flag` adds a line for the header it marks: 0x10 for local, 0x08 for
  // central, 0x01 for ending. cancel is forced to false so the test keeps going.
  tester.OnCorruptZipHeader = [this](TZipCheck &, uint8_t flag, bool &cancel) {
    QStringList lines{kSeparator, QStringLiteral("Corrupt Zip Header Event (Begin)"), kSeparator};
    if (!(flag & 0x10))
      lines << QStringLiteral("*Local* header missing or corrupt...");
    if (!(flag & 0x08))
      lines << QStringLiteral("*Central* header missing or corrupt...");
    if (!(flag & 0x01))
      lines << QStringLiteral("*Ending* header missing or corrupt...");
    lines << QString() << QStringLiteral("\"Cancel\" parameter set to false, continuing...") << kSeparator
          << QStringLiteral("Corrupt Zip Header Event (End)") << kSeparator;
    for (const QString &line : std::as_const(lines))
      m_output->Append(line);
    cancel = false;
  };
  BeginOperation();
  SetSinglePanel(QString());
  ShowGauge(100);
  m_running = &tester;
  tester.TestArchive();
  EndOperation();
  m_led->show();
  HideGauge();
  m_single->clear();
  // Totals for the selected rows are shown afterwards.
  DisplayTotals(true);
  ShowOutputModal();
}

// ---- Make .EXE ---------------------------------------------------------------------

void TArchiveMainForm::MakeSelfExtractor() {
  const QString archive = ArchiveFile();
  if (!QFileInfo(archive).isFile()) {
    PreviewPrompts().Information(this, QStringLiteral("File: \"") + archive + QStringLiteral("\" not exist!"));
    return;
  }
#ifdef TARNWICK_HAS_SELF_EXTRACTOR
  const QString output = SelfExtractorPath(archive);
  if (QFileInfo::exists(output) &&
      PreviewPrompts().Question(this, QStringLiteral("File \"") + output.toLower() + QStringLiteral("\" exist!\r\n\r\nOverwrite it?"),
                                false) != QMessageBox::Yes)
    return;
  const previews::TWritingFlag writing(ArchiveBusy);
  BeginOperation();
  SetSinglePanel(QStringLiteral("Creating self-extracting archive..."));
  // The first gauge range counts 8 KiB blocks of the archive, so a 1 MiB archive gives 128. The
  // progress callback then replaces that range.
  ShowGauge(int(QFileInfo(archive).size() / 8192));
  // The callback maps progress onto the gauge, keeping max at least 1 and done no greater than
  // max. It returns false, stopping the build, once a cancel has been requested.
  const TSfxResult result = archives::MakeSelfExtractor(archive, ArchiveType(), output, [this](int64_t done, int64_t max) {
    m_gauge->setRange(0, int(std::max<int64_t>(1, max)));
    m_gauge->setValue(int(std::min(done, max)));
    Pump();
    return !m_cancelRequested;
  });
  EndOperation();
  HideGauge();
  ShowPanels();
  switch (result) {
  case sfxOk:
    // The "created" message appears only when no explorer list shows the output folder.
    if (!NotifyFolder(QFileInfo(output).absolutePath()))
      PreviewPrompts().Information(this, QStringLiteral("File \"") + QFileInfo(output).fileName() + QStringLiteral("\" created at folder \"") +
                                           QFileInfo(output).absolutePath() + QStringLiteral("\""));
    break;
  case sfxNoArchive:
    PreviewPrompts().Information(this, QStringLiteral("File: \"") + archive + QStringLiteral("\" not exist!"));
    break;
  case sfxNoStub:
    PreviewPrompts().Information(this, ErrorText(25328));
    break;
  case sfxCannotCreate:
    PreviewPrompts().Error(this, QStringLiteral("Can't create file \"") + output + QStringLiteral("\""));
    break;
  case sfxReadFailed:
    PreviewPrompts().Error(this, ErrorText(25236));
    break;
  case sfxCancelled:
    break;
  }
#else
  PreviewPrompts().Information(this, ErrorText(25328));
#endif
}

// ---- UU/XX -------------------------------------------------------------------------

void TArchiveMainForm::UUEncode() {
  // The dialog encodes with the encoder it is given. m_busy is raised around it without
  // BeginOperation, so ApplicationBusy is not called and the cancel request is not reset.
  TUUEncode encoder;
  AttachProgress(encoder);
  TArchiveUUEncodeForm form(encoder, this);
  form.Activate(ArchiveFile());
  const previews::TWritingFlag writing(ArchiveBusy);
  ++m_busy;
  ArchiveWindowHooks().Exec(form);
  --m_busy;
  HideGauge();
}

// Offers decoding only when the last listed entry's name ends in a known archive extension. For
// example, "data.zip" qualifies, but "readme" has no dot and does not.
void TArchiveMainForm::DoUueDecode() {
  if (m_model->Count() == 0)
    return;
  const QString last = m_model->Row(m_model->Count() - 1).Name;
  const int dot = last.lastIndexOf(QLatin1Char('.'));
  if (dot < 0 || !IsKnownArchiveExtension(last.mid(dot)))
    return;
  if (PreviewPrompts().Question(this, QStringLiteral("Decode archive to temp folder and open it?"), false) != QMessageBox::Yes)
    return;
  const QString uue = ArchiveFile();
  SetSinglePanel(QString());
  ShowGauge(100);
  BeginOperation();
  const QString base = PrivateTempDir();
  // The decoded file is listed and opened in place of the UU file.
  const QString decoded = base.isEmpty() ? QString() : DecodeUueToTemp(uue, base);
  EndOperation();
  if (!decoded.isEmpty()) {
    if (AddTempFile) {
      // Both the decoded file's folder and the file itself are registered for removal at program
      // end.
      AddTempFile(QFileInfo(decoded).absolutePath());
      AddTempFile(decoded);
    }
    RefreshList(decoded);
    EnableMenus();
  } else {
    // Only the failure path hides the gauge and restores the status panels here.
    HideGauge();
    ShowPanels();
  }
}

} // namespace tarnwick::archives
