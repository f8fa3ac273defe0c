/*
 * Builds three modal dialogs on top of the widget-free helpers in ArchiveDialogsCore: the
 * overwrite prompt, the UU/XX encoding dialog and the output list. The overwrite prompt records
 * the clicked button as a TOverwriteAnswer, and Answer passes it to ApplyOverwriteAnswer, so an
 * extractor's file-exists event is handled in one call. The encoding dialog keeps its edits
 * between runs. It copies the choices into the TUUEncode it references only when OK gets past
 * ParseKBytes, and then it closes and encodes. The output list is a QListWidget that takes errors
 * at the top and other lines at the bottom, and the user can prune it with Delete or copy it from
 * a context menu.
 */
#include "archives/dialogs/ArchiveSmallForms.h"

#include "archives/dialogs/ArchiveDialogPrompts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick::archives {

// Every button of these forms is created here, and none is auto-default. Enter therefore goes only
// to the button marked with setDefault (Yes, or OK), not to whichever button has the focus.
static QPushButton *Button(QWidget *parent, const char *name, const QString &text) {
  auto *button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoDefault(false);
  return button;
}

// Restores the normal cursor when it leaves its scope.
struct TWaitCursor {
  // The RAII pair makes sure every override cursor set here is restored when the scope ends, early
  // return or exception included.
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// ---- Overwrite prompt ----

TArchiveOverwriteForm::TArchiveOverwriteForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ArchiveOverwriteForm"));
  setWindowTitle(QStringLiteral("Confirm File Overwrite"));
  auto *icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("imgIcon"));
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  m_name = new QLabel(this);
  m_name->setObjectName(QStringLiteral("lblFileName"));
  m_name->setWordWrap(true);
  auto *top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(m_name, 1);
  auto *buttons = new QHBoxLayout;
  // The names and texts are indexed by the enum value, so this relies on oaYes..oaCancel being
  // 0..3 in the same order as OverwriteAnswerTexts.
  const char *names[] = {"btnYes", "btnYesToAll", "btnNo", "btnCancel"};
  const QStringList texts = OverwriteAnswerTexts();
  for (int answer = oaYes; answer <= oaCancel; ++answer) {
    QPushButton *b = Button(this, names[answer], texts.at(answer));
    if (answer == oaYes) b->setDefault(true);
    connect(b, &QPushButton::clicked, this, [this, answer] {
      m_answer = TOverwriteAnswer(answer);
      // Only Cancel rejects. Ask ignores exec's result anyway and reads m_answer.
      done(answer == oaCancel ? QDialog::Rejected : QDialog::Accepted);
    });
    buttons->addWidget(b);
  }
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
}

void TArchiveOverwriteForm::Prepare(const QString &fileName) {
  m_name->setText(fileName);
  // Resetting to Cancel before each run means that closing the window with its frame or Esc, which
  // clicks no button, answers Cancel.
  m_answer = oaCancel;
  findChild<QPushButton *>(QStringLiteral("btnYes"))->setFocus();
}

TOverwriteAnswer TArchiveOverwriteForm::Ask(const QString &fileName) {
  Prepare(fileName);
  // The result code is not needed, because the clicked button's lambda has already stored the
  // answer in m_answer.
  exec();
  return m_answer;
}

void TArchiveOverwriteForm::Answer(TUnBase &extractor, const QString &fileName, TOverwriteMode &mode) {
  ApplyOverwriteAnswer(extractor, Ask(fileName), mode);
}

// ---- UU/XX encoding ----

TArchiveUUEncodeForm::TArchiveUUEncodeForm(TUUEncode &encoder, QWidget *parent) : QDialog(parent), m_encoder(encoder) {
  setObjectName(QStringLiteral("ArchiveUUEncodeForm"));
  setWindowTitle(QStringLiteral("UUEncode / XXEncode"));
  // The dialog is not deleted on close, so one instance with its edit texts and chosen method can
  // be executed again.
  setAttribute(Qt::WA_DeleteOnClose, false);
  auto edit = [this](const char *name) {
    auto *e = new QLineEdit(this);
    e->setObjectName(QLatin1String(name));
    return e;
  };
  m_read = edit("edReadFile");
  m_write = edit("edWriteFile");
  m_kbytes = edit("edKBytes");
  // An empty or "0" field both parse to 0 in ParseKBytes.
  m_kbytes->setText(QStringLiteral("0"));
  auto *readButton = Button(this, "btnReadFile", QStringLiteral("!"));
  auto *writeButton = Button(this, "btnWriteFile", QStringLiteral("!"));
  writeButton->setToolTip(QStringLiteral("Change directory..."));
  m_table = new QCheckBox(QStringLiteral("Write decode table to file-header"), this);
  m_table->setObjectName(QStringLiteral("cbWriteTable"));
  auto *group = new QGroupBox(QStringLiteral("Encode Method"), this);
  group->setObjectName(QStringLiteral("rgEncodeMethod"));
  m_method = new QButtonGroup(this);
  auto *methods = new QHBoxLayout(group);
  const char *radioNames[] = {"rbUUencode", "rbXXencode"};
  const QString radioTexts[] = {QStringLiteral("UUencode"), QStringLiteral("XXencode")};
  for (int i = 0; i < 2; ++i) {
    auto *radio = new QRadioButton(radioTexts[i], group);
    radio->setObjectName(QLatin1String(radioNames[i]));
    m_method->addButton(radio, i);
    methods->addWidget(radio);
  }
  m_method->button(0)->setChecked(true);
  m_ok = Button(this, "btnOK", QStringLiteral("OK"));
  m_ok->setDefault(true);
  // OK stays disabled until the read edit has text. UpdateOk re-checks this on every textChanged
  // of either edit, including changes made by code.
  m_ok->setEnabled(false);
  auto *cancel = Button(this, "btnCancel", QStringLiteral("Cancel"));

  auto *grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Read File:"), this), 0, 0);
  grid->addWidget(m_read, 0, 1);
  grid->addWidget(readButton, 0, 2);
  grid->addWidget(new QLabel(QStringLiteral("Write File:"), this), 1, 0);
  grid->addWidget(m_write, 1, 1);
  grid->addWidget(writeButton, 1, 2);
  grid->addWidget(new QLabel(QStringLiteral("Max kbytes per file:"), this), 2, 0);
  grid->addWidget(m_kbytes, 2, 1);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(m_table);
  layout->addWidget(group);
  layout->addLayout(buttons);

  connect(m_read, &QLineEdit::textChanged, this, &TArchiveUUEncodeForm::UpdateOk);
  connect(m_write, &QLineEdit::textChanged, this, &TArchiveUUEncodeForm::UpdateOk);
  connect(readButton, &QPushButton::clicked, this, &TArchiveUUEncodeForm::ChooseReadFile);
  connect(writeButton, &QPushButton::clicked, this, &TArchiveUUEncodeForm::ChooseWriteFolder);
  // idClicked fires only for user clicks, so the setChecked above does not run MethodChanged. Id 1
  // is XXencode, matching XX().
  connect(m_method, &QButtonGroup::idClicked, this, [this](int id) { MethodChanged(id == 1); });
  connect(m_ok, &QPushButton::clicked, this, &TArchiveUUEncodeForm::Encode);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TArchiveUUEncodeForm::XX() const { return m_method->checkedId() == 1; }

bool TArchiveUUEncodeForm::Execute(const QString &archive) {
  Activate(archive);
  return exec() == QDialog::Accepted;
}

void TArchiveUUEncodeForm::Activate(const QString &archive) {
  // An empty archive leaves both edits as they were from the previous run.
  if (archive.isEmpty()) return;
  m_read->setText(archive);
  // ProposedWriteFile keeps a non-empty write edit. Only an empty one gets the archive path with
  // the encoder's DefaultExt, e.g. "/a/b.zip" with ".uue" gives "/a/b.uue".
  m_write->setText(ProposedWriteFile(archive, m_write->text(), m_encoder.DefaultExt));
}

void TArchiveUUEncodeForm::UpdateOk() { m_ok->setEnabled(!m_read->text().isEmpty()); }

void TArchiveUUEncodeForm::ChooseReadFile() {
  const QString file = ArchiveDialogPrompts().OpenFileName(
      this, QStringLiteral("Select file to encode..."), ArchiveDialogsCurrentDir(),
      QStringLiteral("bh, cab, gz, jar, lha, lzh, tar, zip, zoo|"
                     "*.bh;*.cab;*.gz;*.jar;*.lha;*.lzh;*.tar;*.zip;*.zoo"),
      m_read->text());
  if (file.isEmpty()) return;
  // The chosen file's folder, with a trailing "/", becomes the shared current dir, so the next
  // file or folder prompt starts there.
  ArchiveDialogsCurrentDir() = QFileInfo(file).absolutePath() + QLatin1Char('/');
  m_read->setText(file);
  m_write->setText(EncWriteFile(file));
  // The proposal can collide with the input, e.g. "/t/x.ENC" gives "/t/x.ENC" again. The read edit
  // is then cleared, which also disables OK through UpdateOk.
  if (SameEncodeFiles(m_read->text(), m_write->text())) {
    ArchiveDialogPrompts().Error(this, SameFilesMessage);
    m_read->clear();
  }
}

void TArchiveUUEncodeForm::ChooseWriteFolder() {
  // The output name is derived from the read file, so there is nothing to place in a folder until
  // one is chosen.
  if (m_read->text().isEmpty()) return;
  const QString folder = ArchiveDialogPrompts().ExistingDirectory(this, ArchiveDialogsCurrentDir());
  if (folder.isEmpty()) return;
  m_encoder.DefaultDir = folder;
  // The current dir is kept with a trailing "/", the same form ChooseReadFile stores.
  ArchiveDialogsCurrentDir() = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
  m_write->setText(WriteFileIn(folder, m_read->text(), EncodedExtension(XX())));
}

void TArchiveUUEncodeForm::MethodChanged(bool xx) {
  m_encoder.DefaultExt = EncodedExtension(xx);
  // The encoder receives the write path as it was before the method change, and the edit is then
  // rewritten, e.g. "/out/a.uue" with read "/in/a.zip" and XX gives "/out/a.xxe".
  m_encoder.OutFilename = m_write->text();
  m_write->setText(WriteFileForMethod(m_write->text(), m_read->text(), xx));
}

bool TArchiveUUEncodeForm::Encode() {
  QString error;
  const auto kbytes = ParseKBytes(m_kbytes->text(), error);
  if (!kbytes) {
    ArchiveDialogPrompts().Error(this, error);
    return false;
  }
  // An empty kbytes field has already become 0 here, and the choice takes the method from the
  // checked radio button.
  TUUEncodeChoice choice{m_read->text(), m_write->text(), *kbytes, m_table->isChecked(), XX()};
  ApplyUUEncodeOptions(choice, m_encoder);
  TWaitCursor wait;
  // The dialog is closed with Accepted before encoding starts. The wait cursor stays up until the
  // encoder returns, and FilesWritten reports its result afterwards.
  accept();
  m_written = m_encoder.Encode();
  return m_written > 0;
}

// ---- Output list ----

TArchiveErrorMsgForm::TArchiveErrorMsgForm(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("ArchiveErrorMsgForm"));
  setWindowTitle(QStringLiteral("Output List"));
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  setSizeGripEnabled(true);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("lstOutput"));
  m_list->setUniformItemSizes(true);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  auto *menu = new QMenu(this);
  menu->setObjectName(QStringLiteral("OutputMenu"));
  // Remove All clears every line, engine errors and appended results alike.
  menu->addAction(QStringLiteral("Remove All"), this, &TArchiveErrorMsgForm::Clear);
  menu->addAction(QStringLiteral("Copy to Clipboard"), this, &TArchiveErrorMsgForm::CopyToClipboard);
  connect(m_list, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint &at) { menu->popup(m_list->viewport()->mapToGlobal(at)); });
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_list);
}

// Row 0 puts the newest line first, so errors read newest-first while Append keeps its lines in
// arrival order at the bottom.
void TArchiveErrorMsgForm::InsertTop(const QString &line) { m_list->insertItem(0, line); }
void TArchiveErrorMsgForm::AddError(const QString &archive, const QString &fn, int code, const QString &msgEx) {
  const QString line = FormatErrorLine(archive, fn, code, msgEx);
  // An empty line from FormatErrorLine adds nothing.
  if (!line.isEmpty()) InsertTop(line);
}

void TArchiveErrorMsgForm::Append(const QString &line) { m_list->addItem(line); }
void TArchiveErrorMsgForm::Clear() { m_list->clear(); }

QStringList TArchiveErrorMsgForm::Lines() const {
  QStringList lines;
  for (int i = 0; i < m_list->count(); ++i) lines << m_list->item(i)->text();
  return lines;
}

void TArchiveErrorMsgForm::RemoveSelected() {
  const int row = m_list->currentRow();
  if (row < 0) return;
  // takeItem gives up the list's ownership, so the item is deleted here.
  delete m_list->takeItem(row);
  // The selection stays at the same row or moves to the new last row, e.g. deleting row 4 of 5
  // leaves count 4 and selects row 3. An emptied list selects nothing.
  const int next = RowAfterDelete(row, m_list->count());
  if (next >= 0) m_list->setCurrentRow(next);
}

void TArchiveErrorMsgForm::CopyToClipboard() { QGuiApplication::clipboard()->setText(OutputListText(Lines())); }

void TArchiveErrorMsgForm::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Delete) {
    RemoveSelected();
    return;
  }
  // Delete is consumed here, and every other key keeps the dialog's normal handling, such as Esc
  // closing it.
  QDialog::keyPressEvent(event);
}

} // namespace tarnwick::archives
