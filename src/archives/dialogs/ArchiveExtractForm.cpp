/*
 * Implements the Extract and Delete dialogs. Each collects its choices into an options struct that
 * Execute fills only on OK. Both choose which files through a radio group whose ids are enum
 * values, and both fill the mask from a stored setting and write it back in done on every close.
 * Both also check the Files radio when the mask field is pressed, through an event filter. Extract
 * also keeps a destination folder, tied to a folder pane and to the folder shared with the other
 * archive dialogs through ArchiveDialogsCurrentDir, and checks it before accepting.
 */
#include "archives/dialogs/ArchiveExtractForm.h"

#include "archives/dialogs/ArchiveDialogPrompts.h"
#include "archives/dialogs/FolderPane.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarnwick::archives {

// Auto-default is off, so Enter triggers only the button marked default.
static QPushButton *Button(QWidget *parent, const char *name, const QString &text) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

static QRadioButton *Radio(QWidget *parent, QButtonGroup *group, const char *name, const QString &text, int id) {
  auto *radio = new QRadioButton(text, parent);
  radio->setObjectName(QLatin1String(name));
  group->addButton(radio, id);
  return radio;
}

// Only the press counts, so a single click checks the Files radio once.
static bool Clicked(QEvent *event) {
  return event->type() == QEvent::MouseButtonPress;
}

// ---- Extract ----

TArchiveExtractForm::TArchiveExtractForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ArchiveExtractForm"));
  setWindowTitle(QStringLiteral("Extract"));
  m_dest = new QLineEdit(this);
  m_dest->setObjectName(QStringLiteral("edExtractTo"));
  m_folders = new TFolderPane(this);
  auto *newFolder = Button(this, "btnNewFolder", QStringLiteral("New Folder"));
  m_dateAttr = new QComboBox(this);
  m_dateAttr->setObjectName(QStringLiteral("cbDateAttribute"));
  m_dateAttr->addItems(DateAttributeTexts());
  m_restore = new QCheckBox(QStringLiteral("Restore Original Folders"), this);
  m_restore->setObjectName(QStringLiteral("cbRestoreFolders"));
  m_restore->setChecked(true);
  m_confirm = new QCheckBox(QStringLiteral("Confirm File Overwrites"), this);
  m_confirm->setObjectName(QStringLiteral("cbConfirmOverwrites"));
  m_confirm->setChecked(true);

  auto *group = new QGroupBox(QStringLiteral("Extract"), this);
  group->setObjectName(QStringLiteral("rgExtract"));
  m_which = new QButtonGroup(this);
  m_mask = new QLineEdit(group);
  m_mask->setObjectName(QStringLiteral("edMask"));
  m_mask->installEventFilter(this);
  auto *grid = new QGridLayout(group);
  grid->addWidget(Radio(group, m_which, "rbSelectedFiles", QStringLiteral("Selected Files"), ewSelected), 0, 0);
  grid->addWidget(Radio(group, m_which, "rbAllFiles", QStringLiteral("All Files"), ewAll), 1, 0);
  grid->addWidget(Radio(group, m_which, "rbFiles", QStringLiteral("Files"), ewMask), 2, 0);
  grid->addWidget(m_mask, 2, 1);
  // A starting choice; Activate replaces it on every Execute.
  m_which->button(ewAll)->setChecked(true);

  auto *extract = Button(this, "btnExtract", QStringLiteral("Extract"));
  extract->setDefault(true);
  auto *cancel = Button(this, "btnCancel", QStringLiteral("Cancel"));

  auto *form = new QFormLayout;
  form->addRow(QStringLiteral("Extract To:"), m_dest);
  form->addRow(QStringLiteral("Date Attribute:"), m_dateAttr);
  auto *side = new QVBoxLayout;
  side->addWidget(newFolder);
  side->addWidget(m_restore);
  side->addWidget(group);
  side->addWidget(m_confirm);
  side->addStretch();
  side->addWidget(extract);
  side->addWidget(cancel);
  auto *left = new QVBoxLayout;
  left->addLayout(form);
  left->addWidget(m_folders, 1);
  auto *top = new QHBoxLayout(this);
  top->addLayout(left, 1);
  top->addLayout(side);

  // Choosing in the pane updates both the edit and the shared folder, so the next archive dialog
  // starts there.
  connect(m_folders, &TFolderPane::FolderChanged, this, [this](const QString &folder) {
    m_dest->setText(folder);
    ArchiveDialogsCurrentDir() = folder;
  });
  connect(newFolder, &QPushButton::clicked, this, &TArchiveExtractForm::NewFolder);
  connect(m_which, &QButtonGroup::idClicked, this, &TArchiveExtractForm::ChooseWhich);
  connect(extract, &QPushButton::clicked, this, &TArchiveExtractForm::ExtractClicked);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TArchiveExtractForm::Execute(bool rowsSelected, TExtractOptions &options) {
  Activate(rowsSelected);
  if (exec() != QDialog::Accepted) return false;
  // Options are copied out only on accept, so a cancel leaves the caller's struct untouched.
  options = Options();
  return true;
}

void TArchiveExtractForm::Activate(bool rowsSelected) {
  m_rowsSelected = rowsSelected;
  m_mask->setText(ReadArchiveMask(ExtractMaskValue));
  // Selected Files is preset only when rows are selected in the archive window.
  m_which->button(rowsSelected ? ewSelected : ewAll)->setChecked(true);
  const QString dir = ArchiveDialogsCurrentDir();
  m_folders->ShowFolder(dir);
  m_dest->setText(dir);
  // The whole destination is selected, so typing replaces it.
  m_dest->selectAll();
  m_dest->setFocus();
}

TExtractOptions TArchiveExtractForm::Options() const {
  TExtractOptions o;
  o.Destination = ExtractDestination(m_dest->text());
  o.Which = TExtractWhich(m_which->checkedId());
  o.Mask = m_mask->text();
  o.DateAttribute = TDateAttribute(m_dateAttr->currentIndex());
  o.UseStoredDirs = m_restore->isChecked();
  o.ConfirmOverwrites = m_confirm->isChecked();
  return o;
}

void TArchiveExtractForm::ChooseWhich(int which) {
  // The clicked choice goes through ExtractChoice, together with whether rows are selected, and
  // the group is checked with the result, which may differ from the click.
  const TExtractWhich chosen = ExtractChoice(TExtractWhich(which), m_rowsSelected);
  m_which->button(chosen)->setChecked(true);
  if (chosen == ewMask) m_mask->setFocus();
}

bool TArchiveExtractForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_mask && Clicked(event)) m_which->button(ewMask)->setChecked(true);
  // The base filter's result is returned, so the press is not swallowed and still reaches the
  // edit.
  return QDialog::eventFilter(watched, event);
}

void TArchiveExtractForm::NewFolder() {
  const QString chosen = ArchiveDialogPrompts().ExistingDirectory(this, m_folders->Folder());
  if (chosen.isEmpty()) return;
  m_folders->ShowFolder(chosen);
  // The folder is read back from the pane after ShowFolder, so the shared folder and the edit hold
  // the pane's form of the path.
  ArchiveDialogsCurrentDir() = m_folders->Folder();
  m_dest->setText(m_folders->Folder());
  m_dest->setFocus();
}

void TArchiveExtractForm::ExtractClicked() {
  // The typed text is normalized and shown back before it is checked.
  const QString dest = ExtractDestination(m_dest->text());
  m_dest->setText(dest);
  // A non-empty result is a reason the destination cannot be used.
  const QString problem = EnsureExtractDestination(dest);
  if (!problem.isEmpty()) {
    // Stays open: extracting into a folder that cannot exist would only fail.
    ArchiveDialogPrompts().Information(this, problem);
    m_dest->setFocus();
    return;
  }
  // An empty destination is accepted without changing the shared folder.
  if (!dest.isEmpty()) {
    ArchiveDialogsCurrentDir() = dest;
    m_folders->ShowFolder(dest);
  }
  accept();
}

void TArchiveExtractForm::done(int result) {
  // The mask is stored on every close, Cancel included.
  WriteArchiveMask(ExtractMaskValue, m_mask->text());
  QDialog::done(result);
}

// ---- Delete ----

TArchiveDeleteForm::TArchiveDeleteForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ArchiveDeleteForm"));
  setWindowTitle(QStringLiteral("Delete"));
  auto *group = new QGroupBox(QStringLiteral("Files"), this);
  group->setObjectName(QStringLiteral("rgFiles"));
  m_which = new QButtonGroup(this);
  m_mask = new QLineEdit(group);
  m_mask->setObjectName(QStringLiteral("edMask"));
  m_mask->installEventFilter(this);
  auto *grid = new QGridLayout(group);
  grid->addWidget(Radio(group, m_which, "rbEntireArchive", QStringLiteral("Entire Archive"), dwEntire), 0, 0);
  grid->addWidget(Radio(group, m_which, "rbSelectedFiles", QStringLiteral("Selected Files"), dwSelected), 1, 0);
  grid->addWidget(Radio(group, m_which, "rbFiles", QStringLiteral("Files"), dwMask), 2, 0);
  grid->addWidget(m_mask, 2, 1);
  // Unlike Extract, Activate does not reset this choice, so a reused dialog keeps the last radio
  // picked.
  m_which->button(dwSelected)->setChecked(true);
  m_delete = Button(this, "btnDelete", QStringLiteral("Delete"));
  m_delete->setDefault(true);
  auto *cancel = Button(this, "btnCancel", QStringLiteral("Cancel"));
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_delete);
  buttons->addWidget(cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addLayout(buttons);
  // No ExtractChoice step here: any radio can be chosen, and Files also moves focus to the mask.
  connect(m_which, &QButtonGroup::idClicked, this, [this](int id) { if (id == dwMask) m_mask->setFocus(); });
  connect(m_delete, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TArchiveDeleteForm::Execute(TDeleteOptions &options) {
  Activate();
  if (exec() != QDialog::Accepted) return false;
  options = Options();
  return true;
}

void TArchiveDeleteForm::Activate() {
  m_mask->setText(ReadArchiveMask(DeleteMaskValue));
  // Focus follows the kept choice: the mask edit for Files, otherwise the Delete button, so Enter
  // deletes.
  if (m_which->checkedId() == dwMask) m_mask->setFocus();
  else m_delete->setFocus();
}

// The field order follows TDeleteOptions: which files, then the mask.
TDeleteOptions TArchiveDeleteForm::Options() const { return {TDeleteWhich(m_which->checkedId()), m_mask->text()}; }

bool TArchiveDeleteForm::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_mask && event->type() == QEvent::MouseButtonPress) m_which->button(dwMask)->setChecked(true);
  return QDialog::eventFilter(watched, event);
}

void TArchiveDeleteForm::done(int result) {
  // As in Extract, the mask is stored however the dialog closes.
  WriteArchiveMask(DeleteMaskValue, m_mask->text());
  QDialog::done(result);
}

} // namespace tarnwick::archives
