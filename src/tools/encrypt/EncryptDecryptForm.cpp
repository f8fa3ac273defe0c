/*
 * A stay-on-top window that encrypts or decrypts a list of files in one folder. The constructor
 * picks the mode from the first item, builds the controls, applies the mode's captions and fills
 * the list. The action button packs the password, checkbox states and Cost into TBatchOptions and
 * runs a TEncryptBatch over the listed names. The batch reports rows and progress back through
 * callbacks, and questions and errors go through the shared EncryptPrompts. m_running blocks a
 * second run and any close while the batch is working.
 */
#include "tools/encrypt/EncryptDecryptForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnwick::encrypt {

namespace {

constexpr int kPasswordLength = 20;
constexpr int kGaugeSteps = 1000;

// "Compress Data" is remembered until the program ends.
bool &RememberedCompress() {
  // Kept only for the life of the process and shared by every form; it is never written to the
  // settings.
  static bool compress = false;
  return compress;
}

QWidget *DialogParent() { return QApplication::activeWindow(); }

} // namespace

// Built once and shared by every form: a yes/no question, an error box and an error box with
// yes/no, all parented to whichever window is active at that moment.
TBatchPrompts &EncryptPrompts() {
  static TBatchPrompts prompts{
      [](const QString &text) {
        return QMessageBox::question(DialogParent(), QStringLiteral("Tarnwick"), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
      },
      [](const QString &text) { QMessageBox::critical(DialogParent(), QStringLiteral("Tarnwick"), text); },
      [](const QString &text) {
        return QMessageBox::critical(DialogParent(), QStringLiteral("Tarnwick"), text,
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
      }};
  return prompts;
}

TEncryptDecryptForm::TEncryptDecryptForm(const QString &folder, const QList<TEncryptItem> &items, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_folder(folder) {
  setAttribute(Qt::WA_DeleteOnClose);
  // Only the first item decides: a first name ending ".encr" in any case gives Decrypt, and an
  // empty list gives Encrypt.
  const bool decrypt = !items.isEmpty() && items.first().Name.endsWith(QLatin1String(".encr"), Qt::CaseInsensitive);
  m_mode = decrypt ? TCryptMode::Decrypt : TCryptMode::Encrypt;
  // The controls must exist before ApplyMode sets their captions, and FillList runs after the mode
  // is known because it filters by it.
  BuildControls();
  ApplyMode();
  FillList(items);
  m_compress->setChecked(RememberedCompress());
  setFixedSize(sizeHint().expandedTo(QSize(484, 281)));
  m_password->setFocus();
}

void TEncryptDecryptForm::BuildControls() {
  m_list = new QTreeWidget(this);
  m_list->setObjectName(QStringLiteral("ListView1"));
  m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
  m_list->setRootIsDecorated(false);
  m_list->setColumnWidth(0, 120);
  m_list->setColumnWidth(1, 80);
  m_list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  m_password = new QLineEdit(this);
  m_password->setObjectName(QStringLiteral("txtPassword"));
  m_password->setEchoMode(QLineEdit::Password);
  m_password->setMaxLength(kPasswordLength);
  m_compress = new QCheckBox(QStringLiteral("Compress Data"), this);
  m_compress->setObjectName(QStringLiteral("chkCompressData"));
  m_dsf = new QCheckBox(QStringLiteral("Delete source file(s) after encrypt"), this);
  m_dsf->setObjectName(QStringLiteral("DSF"));
  m_dsf->setChecked(true);
  m_def = new QCheckBox(QStringLiteral("Delete encrypted file(s) after decrypt"), this);
  m_def->setObjectName(QStringLiteral("DEF"));
  m_def->setChecked(true);
  m_label = new QLabel(QStringLiteral("Progress:"), this);
  m_label->setObjectName(QStringLiteral("Label1"));
  m_gauge = new QProgressBar(this);
  m_gauge->setObjectName(QStringLiteral("Gauge1"));
  m_gauge->setRange(0, kGaugeSteps);
  m_gauge->setValue(0);
  m_action = new QPushButton(this);
  m_action->setObjectName(QStringLiteral("btnAction"));
  m_action->setDefault(true);
  m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
  m_cancel->setObjectName(QStringLiteral("btnCancel"));
  connect(m_action, &QPushButton::clicked, this, [this] { btnActionClick(); });
  connect(m_cancel, &QPushButton::clicked, this, &QWidget::close);

  auto *side = new QVBoxLayout;
  side->addWidget(new QLabel(QStringLiteral("Password:"), this));
  side->addWidget(m_password);
  side->addWidget(m_compress);
  side->addWidget(m_dsf);
  side->addWidget(m_def);
  side->addStretch(1);
  side->addWidget(m_action);
  side->addWidget(m_cancel);
  auto *top = new QHBoxLayout;
  top->addWidget(m_list, 1);
  top->addLayout(side);
  auto *root = new QVBoxLayout(this);
  root->addLayout(top, 1);
  root->addWidget(m_label);
  root->addWidget(m_gauge);
}

void TEncryptDecryptForm::ApplyMode() {
  const bool decrypt = m_mode == TCryptMode::Decrypt;
  setWindowTitle(decrypt ? QStringLiteral("Decrypt File(s)") : QStringLiteral("Encrypt File(s)"));
  m_action->setText(decrypt ? QStringLiteral("      Decrypt             ") : QStringLiteral("      Encrypt             "));
  m_def->setVisible(decrypt);
  m_dsf->setVisible(!decrypt);
  m_compress->setVisible(!decrypt);
}

void TEncryptDecryptForm::FillList(const QList<TEncryptItem> &items) {
  QFileIconProvider icons;
  for (const TEncryptItem &item : items) {
    // In Decrypt mode, names without ".encr" are dropped, so only the shown rows are later handed
    // to the batch; Encrypt keeps every item.
    if (m_mode == TCryptMode::Decrypt && !item.Name.endsWith(QLatin1String(".encr"), Qt::CaseInsensitive))
      continue;
    auto *row = new QTreeWidgetItem(m_list, {item.Name, item.SizeText});
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setIcon(0, icons.icon(QFileInfo(QDir(m_folder).filePath(item.Name))));
  }
}

bool TEncryptDecryptForm::ShowProgress(qint64 done, qint64 total) {
  // Scales to 0..1000 in 64-bit, e.g. 3 MiB done of 12 MiB gives 250; a total of 0 shows a full
  // bar.
  m_gauge->setValue(total > 0 ? int(done * kGaugeSteps / total) : kGaugeSteps);
  // Static, so one timer paces every form. Events are pumped at most every 40 ms and exclude user
  // input, so a click cannot reach btnActionClick while a run is active.
  static QElapsedTimer pump;
  if (!pump.isValid() || pump.elapsed() >= 40) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    pump.restart();
  }
  return true;
}

void TEncryptDecryptForm::btnActionClick() {
  if (m_running)
    return;
  m_running = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_action->setEnabled(false);
  m_cancel->setEnabled(false);
  TBatchOptions options;
  options.Mode = m_mode;
  options.Folder = m_folder;
  options.Password = m_password->text();
  // The field is emptied as soon as its text is copied, and the copy is overwritten with zeros
  // once the batch returns.
  m_password->clear();
  options.Compress = m_compress->isChecked();
  RememberedCompress() = options.Compress;
  options.Level = TCompressionLevel::clFastest;
  // Each mode uses its own checkbox: the source-delete box for Encrypt, the encrypted-delete box
  // for Decrypt.
  options.DeleteAfter = m_mode == TCryptMode::Encrypt ? m_dsf->isChecked() : m_def->isChecked();
  options.Cost = Cost;
  if (m_mode == TCryptMode::Decrypt)
    options.Legacy = LoadLegacyConstants();
  if (BeforeAction)
    BeforeAction();

  QStringList names;
  // Names are taken in list order, and OnRow's row index refers to the same order.
  for (int i = 0; i < m_list->topLevelItemCount(); ++i)
    names << m_list->topLevelItem(i)->text(0);
  TEncryptBatch batch;
  batch.OnRow = [this](int row, const QString &label) {
    if (row >= 0)
      m_list->setCurrentItem(m_list->topLevelItem(row));
    m_label->setText(label);
    m_gauge->setValue(0);
  };
  batch.OnProgress = [this](qint64 done, qint64 total) { return ShowProgress(done, total); };
  const TBatchReport report = batch.Run(names, options, EncryptPrompts());
  options.Password.fill(QChar(0));

  m_action->setEnabled(true);
  m_cancel->setEnabled(true);
  QApplication::restoreOverrideCursor();
  m_password->clear();
  m_label->setText(report.NotComplete ? QStringLiteral("Not Complete") : QStringLiteral("Complete"));
  (report.NotComplete ? static_cast<QWidget *>(m_password) : m_cancel)->setFocus();
  if (AfterAction)
    AfterAction();
  // Cleared before close() so closeEvent accepts it. close() comes last because WA_DeleteOnClose
  // deletes the form.
  m_running = false;
  if (!report.NotComplete) {
    if (Completed)
      Completed(report.Produced);
    close();
  }
}

void TEncryptDecryptForm::closeEvent(QCloseEvent *event) {
  if (m_running) {
    // A close request arriving during the run, while ShowProgress pumps events, is ignored.
    event->ignore(); // the operation finishes first
    return;
  }
  QWidget::closeEvent(event);
}

} // namespace tarnwick::encrypt
