/*
 * Implements the Add Files dialog and the Add Folder chooser it opens. Activate binds the caller's
 * compressor set and tag, picks a compressor through ChooseTag, and then fills the file list from
 * a drop or from an Add Files prompt. ChooseTag refreshes every control from the chosen
 * compressor. After that, user edits on the controls write straight back into the current
 * compressor. The paths live in m_list and are mirrored into the list widget by SyncList or
 * AppendNewRows. On OK, done copies the list and the deflate choice into the compressor. No close
 * goes through while a folder scan is running.
 */
#include "archives/dialogs/ArchiveAddFilesForm.h"

#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/FolderPane.h"
#include "tools/search/core/FileSearch.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <dirent.h>

namespace tarnwick::archives {

// Window title, restored after a folder scan replaces it with "Scanning - <folder>".
static const QString kCaption = QStringLiteral("Add File");

static QComboBox *NamedCombo(QWidget *parent, const char *name, const QStringList &items) {
  auto *box = new QComboBox(parent);
  box->setObjectName(QLatin1String(name));
  box->addItems(items);
  return box;
}

// Auto-default is off, so Enter presses only the button marked default (OK) and not whichever
// button has focus.
static QPushButton *NamedButton(QWidget *parent, const char *name, const QString &text) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

TArchiveAddFilesForm::TArchiveAddFilesForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ArchiveAddFilesForm"));
  setWindowTitle(kCaption);
  BuildControls();
}

TArchiveAddFilesForm::~TArchiveAddFilesForm() = default;

void TArchiveAddFilesForm::BuildControls() {
  // Starts empty; FillMethods fills it from the compressor that ChooseTag picks.
  m_method = NamedCombo(this, "cbMethod", {});
  m_storedDirs = NamedCombo(this, "cbStoredDirs", StoredDirTexts());
  m_dateAttr = NamedCombo(this, "cbDateAttribute", DateAttributeTexts());
  m_action = NamedCombo(this, "cbAction", ActionTexts());
  m_encryption = NamedCombo(this, "cbEncryption", ZipEncryptionTexts());
  m_encryption->setToolTip(QStringLiteral("ZipCrypto can be read by every unzip program but is easily broken; AES-256 is strong."));
  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Method:"), m_method);
  form->addRow(QStringLiteral("Stored Dirs:"), m_storedDirs);
  form->addRow(QStringLiteral("Date Attribute:"), m_dateAttr);
  form->addRow(QStringLiteral("Action:"), m_action);
  form->addRow(QStringLiteral("Encryption:"), m_encryption);

  m_files = new QListWidget(this);
  m_files->setObjectName(QStringLiteral("lstFileSpec"));
  m_files->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_files->setUniformItemSizes(true);
  m_files->setContextMenuPolicy(Qt::CustomContextMenu);
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("FileSpecMenu"));
  menu->addAction(QStringLiteral("Remove Selected"), this, &TArchiveAddFilesForm::RemoveSelected);
  menu->addAction(QStringLiteral("Remove All"), this, &TArchiveAddFilesForm::RemoveAll);
  connect(m_files, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint &at) { menu->popup(m_files->viewport()->mapToGlobal(at)); });

  m_deflateBox = new QGroupBox(QStringLiteral("Compression"), this);
  m_deflateBox->setObjectName(QStringLiteral("rgDeflateType"));
  m_deflate = new QButtonGroup(this);
  auto *deflateLayout = new QVBoxLayout(m_deflateBox);
  const QStringList deflateTexts = DeflateTypeTexts();
  // Each button id is its index in DeflateTypeTexts, and the handlers cast ids straight to
  // TDeflateType, so the text order must match the enum order.
  for (int i = 0; i < deflateTexts.size(); ++i) {
    auto *radio = new QRadioButton(deflateTexts.at(i), m_deflateBox);
    m_deflate->addButton(radio, i);
    deflateLayout->addWidget(radio);
  }
  // A preset check keeps checkedId valid before any compressor is chosen.
  m_deflate->button(dtDeflateN)->setChecked(true);

  // The hidden compressor choice.
  m_tags = new QButtonGroup(this);
  // One hidden radio for each tag from ctArj through ctZoo inclusive, with the tag as the id;
  // Activate enables them and ChooseTag checks one.
  for (int tag = ctArj; tag <= ctZoo; ++tag) {
    auto *radio = new QRadioButton(this);
    radio->setObjectName(QStringLiteral("rbTag%1").arg(tag));
    radio->hide();
    m_tags->addButton(radio, tag);
  }

  m_addFiles = NamedButton(this, "btnAddFiles", QStringLiteral("Add Files"));
  m_addFolder = NamedButton(this, "btnAddFolder", QStringLiteral("Add Folder"));
  m_password = NamedButton(this, "btnPassword", QStringLiteral("Password"));
  m_ok = NamedButton(this, "btnOK", QStringLiteral("OK"));
  m_ok->setDefault(true);
  m_cancel = NamedButton(this, "btnCancel", QStringLiteral("Cancel"));

  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {m_addFiles, m_addFolder, m_password}) buttons->addWidget(b);
  buttons->addWidget(m_deflateBox);
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto *left = new QVBoxLayout;
  left->addLayout(form);
  left->addWidget(m_files);
  auto *top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(buttons);

  connect(m_method, &QComboBox::activated, this, &TArchiveAddFilesForm::MethodChanged);
  // These combos use activated, which fires only on user choice, so the setCurrentIndex calls in
  // ChooseTag do not write back into the compressor.
  connect(m_storedDirs, &QComboBox::activated, this,
          [this](int i) { if (Compressor()) Compressor()->StoredDirNames = TStoredDirNames(i); });
  connect(m_dateAttr, &QComboBox::activated, this,
          [this](int i) { if (Compressor()) Compressor()->DateAttribute = TDateAttribute(i); });
  connect(m_action, &QComboBox::activated, this,
          [this](int i) { if (Compressor()) Compressor()->Switch = TSwitch(i); });
  // The encryption combo listens to currentIndexChanged instead. ShowEncryption blocks its signals
  // while setting it, and the isEnabled test keeps a disabled (non-ZIP) box from touching the
  // compressor or the stored choice.
  connect(m_encryption, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!Compressor() || !m_encryption->isEnabled()) return;
    ApplyZipEncryption(*Compressor(), TZipEncryptionChoice(i));
    WriteZipEncryption(TZipEncryptionChoice(i));
  });
  connect(m_deflate, &QButtonGroup::idClicked, this,
          [this](int id) { if (Compressor()) Compressor()->DeflateType = TDeflateType(id); });
  connect(m_addFiles, &QPushButton::clicked, this, &TArchiveAddFilesForm::AddFiles);
  connect(m_addFolder, &QPushButton::clicked, this, &TArchiveAddFilesForm::AddFolder);
  connect(m_password, &QPushButton::clicked, this, &TArchiveAddFilesForm::AskPassword);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &TArchiveAddFilesForm::CancelClicked);
  // The list starts empty, so OK starts disabled.
  UpdateOk();
}

// Null until Activate binds a set, which is why every handler checks it first.
TCompBase *TArchiveAddFilesForm::Compressor() const { return m_set ? m_set->Current() : nullptr; }

bool TArchiveAddFilesForm::Execute(TCompressorSet &compressors, const TAddFilesRequest &request, int &tag) {
  Activate(compressors, request, tag);
  return exec() == QDialog::Accepted;
}

void TArchiveAddFilesForm::Activate(TCompressorSet &compressors, const TAddFilesRequest &request, int &tag) {
  m_set = &compressors;
  m_tag = &tag;
  // For an existing archive every tag radio is disabled, so the type cannot change. If
  // TagForExistingType gives 0, Activate returns before any compressor is chosen and before the
  // list is filled.
  if (request.ArchiveExists) {
    for (QAbstractButton *b : m_tags->buttons()) b->setEnabled(false);
    const int own = TagForExistingType(request.ArcType);
    if (own == 0) return;
    ChooseTag(own);
  } else {
    const QList<int> writable = WritableTags();
    // For a new archive only the writable tags stay enabled, and the tag is derived from the
    // archive name, with the caller's current tag passed along.
    for (QAbstractButton *b : m_tags->buttons()) b->setEnabled(writable.contains(m_tags->id(b)));
    ChooseTag(TagForNewArchiveName(request.ArchiveFile, tag));
  }
  // A drop fills the list from the dropped paths; otherwise the Add Files prompt opens at once.
  if (request.ForDrop) {
    m_list.InsertAtTop(request.Dropped);
    SyncList(true);
  } else {
    AddFiles();
  }
  m_files->setFocus();
}

void TArchiveAddFilesForm::ChooseTag(int tag) {
  if (QAbstractButton *radio = m_tags->button(tag)) radio->setChecked(true);
  // Choose must come first: FillMethods and the other steps read the new compressor through
  // Compressor(). Writing *m_tag lets the caller see which tag was chosen.
  TCompBase &comp = m_set->Choose(tag);
  *m_tag = tag;
  FillMethods();
  m_storedDirs->setCurrentIndex(comp.StoredDirNames);
  m_dateAttr->setCurrentIndex(comp.DateAttribute);
  PrepareChosenCompressor(comp, ArchiveDialogsCurrentDir());
  // The action is read only after PrepareChosenCompressor, so it reflects whatever that call
  // leaves in the compressor.
  m_action->setCurrentIndex(comp.Switch);
  m_password->setEnabled(SupportsPassword(CompressorTypeForTag(tag)));
  m_password->setText(PasswordCaption(comp));
  ShowEncryption(comp);
  m_deflate->button(comp.DeflateType)->setChecked(true);
  // Deflate variants apply only to the Deflate method, so the box is usable only then.
  m_deflateBox->setEnabled(comp.CompressMethod == cmDeflate);
}

void TArchiveAddFilesForm::ShowEncryption(TCompBase &comp) {
  const TZipEncryptionChoice choice = ReadZipEncryption();
  // ApplyZipEncryption returns true only for compressors it applies to, and that result enables or
  // disables the combo.
  const bool zip = ApplyZipEncryption(comp, choice);
  const QSignalBlocker block(m_encryption);
  m_encryption->setEnabled(zip);
  m_encryption->setCurrentIndex(choice);
}

void TArchiveAddFilesForm::FillMethods() {
  m_method->clear();
  for (TCompressMethod m : OfferedMethods(*Compressor())) m_method->addItem(CompressMethodName(m));
  // The combo holds method names, and CurrentMethodRow gives the row of the compressor's method
  // among the offered ones.
  m_method->setCurrentIndex(CurrentMethodRow(*Compressor()));
}

void TArchiveAddFilesForm::MethodChanged(int row) {
  // The method is looked up by its shown name, not by row; an unknown name changes nothing.
  const auto method = MethodByName(m_method->itemText(row));
  if (!method || !Compressor()) return;
  Compressor()->CompressMethod = *method;
  m_deflateBox->setEnabled(*method == cmDeflate);
  // The deflate type is also rewritten from the checked radio, so it stays in step when the method
  // changes.
  Compressor()->DeflateType = TDeflateType(m_deflate->checkedId());
}

void TArchiveAddFilesForm::SyncList(bool selectFirst) {
  const QStringList &lines = m_list.Lines();
  // Repainting is off during the rebuild, so a long list is drawn once instead of once for each
  // item.
  m_files->setUpdatesEnabled(false);
  m_files->clear();
  m_files->addItems(lines);
  m_files->setUpdatesEnabled(true);
  if (selectFirst && m_files->count() > 0) m_files->setCurrentRow(0);
  UpdateOk();
}

void TArchiveAddFilesForm::AppendNewRows() {
  const QStringList &lines = m_list.Lines();
  if (m_files->count() >= lines.size()) return;
  m_files->addItems(lines.mid(m_files->count()));
  UpdateOk();
}

void TArchiveAddFilesForm::UpdateOk() { m_ok->setEnabled(!m_list.Lines().isEmpty()); }

void TArchiveAddFilesForm::AddFiles() {
  const QStringList chosen = ArchiveDialogPrompts().OpenFileNames(
      this, QStringLiteral("Select"), ArchiveDialogsCurrentDir(), QStringLiteral("All Files (*.*)|*.*"));
  if (chosen.isEmpty()) return;
  // The shared folder becomes the folder of the first chosen file, with a trailing slash. A
  // cancelled prompt leaves it and the list as they were.
  ArchiveDialogsCurrentDir() = QFileInfo(chosen.first()).absolutePath() + QLatin1Char('/');
  m_list.InsertAtTop(chosen, ArchiveDialogsCurrentDir());
  SyncList(true);
}

void TArchiveAddFilesForm::AddFolder() {
  const auto choice = ArchiveDialogPrompts().AddFolder(this, ArchiveDialogsCurrentDir());
  if (!choice || !Compressor()) return;
  QString folder = choice->first;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  ArchiveDialogsCurrentDir() = folder;
  TCompBase &comp = *Compressor();
  comp.DefaultDir = folder;
  comp.RecurseDirs = choice->second;
  // setCurrentIndex does not fire activated, so the adjusted stored-dirs choice is written to the
  // compressor explicitly on the next line.
  m_storedDirs->setCurrentIndex(StoredDirsAfterFolder(comp.RecurseDirs, TStoredDirNames(m_storedDirs->currentIndex())));
  comp.StoredDirNames = TStoredDirNames(m_storedDirs->currentIndex());
  ScanFolder(folder, comp.RecurseDirs);
}

void TArchiveAddFilesForm::ScanFolder(const QString &folder, bool recurse) {
  // A fresh search is made for each scan; CancelClicked and done use its presence and Running
  // state to know a scan is in progress.
  m_search = std::make_unique<tools::TFileSearch>();
  tools::TFileSearch &search = *m_search;
  QString start = folder;
  if (!start.endsWith(QLatin1Char('/'))) start += QLatin1Char('/');
  // The pattern is the folder plus "*.*", in local file-name encoding; the folder is given a
  // trailing slash first, as in AddFolder.
  search.SearchFile = QFile::encodeName(start + QStringLiteral("*.*"));
  search.RecurseSubFolders = recurse;
  // The callbacks and the code after Execute check self, so nothing touches the dialog if it is
  // destroyed while the search runs.
  QPointer<TArchiveAddFilesForm> self(this);
  search.OnChangeFolder = [self](const QByteArray &path, const tools::TFindRecord &) {
    if (!self) return;
    // Rows are flushed each time the search enters a folder, so the list grows while scanning
    // instead of only at the end.
    self->AppendNewRows();
    self->setWindowTitle(QStringLiteral("Scanning - ") + QFile::decodeName(path));
  };
  search.OnFileFind = [self, start](const QByteArray &path, const tools::TFindRecord &info) {
    // Only regular files are added; folders and other entry types are skipped.
    if (!self || info.type != DT_REG) return;
    QByteArray full = path;
    if (!full.endsWith('/')) full += '/';
    // The parent path gets a slash before the name, and each file is recorded with the scan's
    // start folder as its base dir.
    self->m_list.Append(QFile::decodeName(full + info.name), start);
  };
  m_cancel->setText(QStringLiteral("Stop Scan"));
  search.Execute();
  if (!self) return;
  // Clearing the search marks the scan as finished for CancelClicked and done.
  m_search.reset();
  AppendNewRows();
  setWindowTitle(kCaption);
  m_cancel->setText(QStringLiteral("Cancel"));
}

void TArchiveAddFilesForm::CancelClicked() {
  // During a scan the button, then labelled "Stop Scan", only stops the search and leaves the
  // dialog open.
  if (m_search && m_search->Running()) {
    m_search->SetStop(true);
    m_cancel->setText(QStringLiteral("Cancel"));
    return;
  }
  reject();
}

void TArchiveAddFilesForm::done(int result) {
  // While scanning, any close request (OK, Escape, closing the window) only asks the search to
  // stop, and the dialog stays open.
  if (m_search && m_search->Running()) {
    m_search->SetStop(true);
    return;
  }
  if (result == QDialog::Accepted) {
    // An accept with an empty list or no compressor returns without closing the dialog.
    if (m_list.Lines().isEmpty() || !Compressor()) return;
    Compressor()->DeflateType = TDeflateType(m_deflate->checkedId());
    Compressor()->FileSpec = m_list.Lines();
    Compressor()->FileSpecBaseDirs = m_list.BaseDirs();
  }
  QDialog::done(result);
}

void TArchiveAddFilesForm::RemoveSelected() {
  QList<int> rows;
  // Widget rows match m_list indices because the widget mirrors the list.
  for (QListWidgetItem *item : m_files->selectedItems()) rows << m_files->row(item);
  m_list.Remove(rows);
  SyncList(false);
}

void TArchiveAddFilesForm::RemoveAll() {
  m_list.Clear();
  SyncList(false);
}

void TArchiveAddFilesForm::AskPassword() {
  TCompBase *comp = Compressor();
  if (!comp) return;
  // Re-asks while the user confirms empty text; cancelling gives nullopt and ends the loop.
  auto ask = [this](const QString &caption, const QString &prompt) {
    std::optional<QString> answer;
    do answer = ArchiveDialogPrompts().Password(this, caption, prompt);
    while (answer && answer->isEmpty());
    return answer;
  };
  const auto first = ask(QStringLiteral("Security Encryption..."), QStringLiteral("Enter Password:"));
  // The verify prompt appears only if the first one was not cancelled.
  const auto second = first ? ask(QStringLiteral("Verify Password..."), QStringLiteral("Re-enter Password:"))
                            : std::nullopt;
  const TPasswordOutcome outcome = DecidePassword(first, second);
  if (outcome == TPasswordOutcome::Mismatch)
    ArchiveDialogPrompts().Information(this, QStringLiteral("Password verification failed.\r\rPlease retry..."));
  // The button caption comes from ApplyPassword. A cancelled first prompt passes an empty string
  // together with the outcome.
  m_password->setText(ApplyPassword(*comp, outcome, first.value_or(QString())));
}

// ---- Add Folder ----

TArchiveAddFolderForm::TArchiveAddFolderForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ArchiveAddFolderForm"));
  setWindowTitle(QStringLiteral("Add Folder"));
  auto *pane = new TFolderPane(this);
  pane->setObjectName(QStringLiteral("FolderPane"));
  m_recurse = new QCheckBox(QStringLiteral("Recurse sub-folders"), this);
  m_recurse->setObjectName(QStringLiteral("cbRecurse"));
  auto *ok = NamedButton(this, "btnOK", QStringLiteral("OK"));
  ok->setDefault(true);
  auto *cancel = NamedButton(this, "btnCancel", QStringLiteral("Cancel"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(m_recurse);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(pane);
  layout->addLayout(buttons);
}

bool TArchiveAddFolderForm::Execute(const QString &dir) {
  ShowFolder(dir);
  return exec() == QDialog::Accepted;
}

// Both accessors find the single TFolderPane made in the constructor.
void TArchiveAddFolderForm::ShowFolder(const QString &dir) { findChild<TFolderPane *>()->ShowFolder(dir); }
QString TArchiveAddFolderForm::Folder() const { return findChild<TFolderPane *>()->Folder(); }
bool TArchiveAddFolderForm::Recurse() const { return m_recurse->isChecked(); }

} // namespace tarnwick::archives
