/*
 * Builds the context menu for a set of item paths, runs its entries through the caller's hooks or
 * the launcher, and shows the Properties dialog. BuildItemMenu first drops paths that no longer
 * exist, then adds each entry; every entry's lambda captures the paths, hooks and error reporter
 * by value, so it keeps working after the caller's arguments are gone. Rename gets only an
 * objectName and no handler, and ShowItemsMenu reports whether it was chosen. TItemPropertiesForm
 * reads the facts of each readable path and builds either a single-item form or a combined one.
 * When any item is a folder, it starts a TFolderSizeJob; the job's Progress and Finished signals
 * rewrite the Size and Contains labels, adding m_directBytes, the bytes of the items that are not
 * folders.
 */
#include "explorer/ItemProp.h"

#include "explorer/core/ShellNamespace.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include <set>

#include <sys/stat.h>

namespace tarnwick::explorer {

namespace {

// lstat does not follow links, so a broken symlink still counts as existing. An empty path is
// rejected before any system call.
bool ItemExists(const QByteArray &path) {
  struct stat st {};
  return !path.isEmpty() && ::lstat(path.constData(), &st) == 0;
}

// A folder or a link to one.
bool IsFolder(const QByteArray &path) {
  struct stat st {};
  // stat follows links, unlike ItemExists, so a broken link or a missing path is not a folder.
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QList<QByteArray> ExistingPaths(const QList<QByteArray> &paths) {
  QList<QByteArray> existing;
  for (const QByteArray &path : paths)
    if (ItemExists(path))
      existing.append(path);
  return existing;
}

QList<QByteArray> PathsIn(const QByteArray &folder, const QList<QByteArray> &names) {
  QList<QByteArray> paths;
  for (const QByteArray &name : names)
    paths.append(JoinPath(folder, name));
  return paths;
}

// "/home/a/b.txt" gives "b.txt", "/" stays "/", and a path without a slash is returned whole.
QString DisplayName(const QByteArray &path) {
  const qsizetype slash = path.lastIndexOf('/');
  return QFile::decodeName(slash < 0 || path == "/" ? path : path.mid(slash + 1));
}

// An empty launcher hook falls back to the system launcher.
TLauncher LauncherOf(const TItemMenuHooks &hooks) { return hooks.launcher ? hooks.launcher : SystemLauncher(); }

std::function<void(const QString &)> ErrorReporterOf(const TItemMenuHooks &hooks, QWidget *owner) {
  if (hooks.showError)
    return hooks.showError;
  // The QPointer becomes null if the owner is destroyed before an error arrives, so the message
  // box then gets no parent instead of a dangling one.
  QPointer<QWidget> guard(owner);
  return [guard](const QString &message) { QMessageBox::warning(guard, QStringLiteral("Tarnwick"), message); };
}


// The one content type all items share; empty when they differ.
QString CommonContentType(const QList<QByteArray> &paths) {
  // The set removes duplicates. Three text files give one type; two text files and an image give
  // two types, and so an empty string.
  std::set<QString> types;
  for (const QByteArray &path : paths)
    types.insert(ContentTypeOf(path));
  return types.size() == 1 ? *types.begin() : QString();
}

// Doubling '&' stops QMenu from taking it as a mnemonic, so an app named "A & B" shows literally.
QString MenuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

void AddOpenEntry(QMenu &menu, const QList<QByteArray> &paths, const TItemMenuHooks &hooks,
                  const std::function<void(const QString &)> &showError) {
  QAction *open = menu.addAction(QStringLiteral("Open"));
  open->setObjectName(QStringLiteral("open"));
  bool anyFolder = false;
  for (const QByteArray &path : paths)
    anyFolder = anyFolder || IsFolder(path);
  // Open is disabled when a folder is selected and there is no openFolder hook, because the
  // triggered lambda would otherwise call an empty function for that folder.
  open->setEnabled(!anyFolder || bool(hooks.openFolder));
  const TLauncher launcher = LauncherOf(hooks);
  // Each path is tested again when the entry fires: folders go to the hook, and everything else
  // goes to OpenItem, with one error report per failed path.
  QObject::connect(open, &QAction::triggered, open, [paths, hooks, launcher, showError] {
    for (const QByteArray &path : paths) {
      if (IsFolder(path))
        hooks.openFolder(path);
      else
        ReportOpenResult(OpenItem(path, launcher), path, showError);
    }
  });
  menu.setDefaultAction(open);
}

void AddOpenWithMenu(QMenu &menu, const QList<QByteArray> &paths, const TItemMenuHooks &hooks,
                     const std::function<void(const QString &)> &showError) {
  QMenu *sub = menu.addMenu(QStringLiteral("Open With"));
  sub->menuAction()->setObjectName(QStringLiteral("openWith"));
  const TLauncher launcher = LauncherOf(hooks);
  // Only apps for the content type shared by all items are listed; the id is captured per entry so
  // each lambda keeps its own app after the loop moves on.
  for (const TAppEntry &app : AppsForContentType(CommonContentType(paths))) {
    QAction *entry = sub->addAction(QIcon::fromTheme(app.iconName), MenuText(app.name));
    entry->setData(app.id);
    QObject::connect(entry, &QAction::triggered, entry, [paths, id = app.id, launcher, showError] {
      const TOpenResult result = OpenWith(paths, id, launcher);
      if (result.outcome == TOpenOutcome::Failed)
        showError(QStringLiteral("\"%1\" could not be started.\n%2").arg(id, result.error));
    });
  }
  // With no application found, the submenu stays visible but disabled.
  sub->menuAction()->setEnabled(!sub->isEmpty());
}

// An entry that calls `hook` with the items, disabled when there is no hook.
void AddHookEntry(QMenu &menu, const QString &text, const char *name,
                  const std::function<void(const QList<QByteArray> &)> &hook, const QList<QByteArray> &paths) {
  QAction *action = menu.addAction(text);
  action->setObjectName(QLatin1String(name));
  action->setEnabled(bool(hook));
  // The connection is made only for a non-empty hook, because calling an empty std::function
  // throws.
  if (hook)
    QObject::connect(action, &QAction::triggered, action, [hook, paths] { hook(paths); });
}

void AddPasteEntry(QMenu &menu, const QList<QByteArray> &paths, const TItemMenuHooks &hooks) {
  QAction *paste = menu.addAction(QStringLiteral("Paste"));
  paste->setObjectName(QStringLiteral("paste"));
  // Paste needs a paste hook and exactly one item that is a folder or a link to one; that folder
  // is captured as the paste target.
  const bool intoFolder = hooks.paste && paths.size() == 1 && IsFolder(paths.front());
  paste->setEnabled(intoFolder);
  if (intoFolder)
    QObject::connect(paste, &QAction::triggered, paste, [hook = hooks.paste, folder = paths.front()] { hook(folder); });
}

void AddPropertiesEntry(QMenu &menu, const QList<QByteArray> &paths, QWidget *owner) {
  QAction *properties = menu.addAction(QStringLiteral("Properties"));
  properties->setObjectName(QStringLiteral("properties"));
  QPointer<QWidget> guard(owner);
  QObject::connect(properties, &QAction::triggered, properties, [paths, guard] {
    // The form is built when the entry fires, so the facts are read fresh. If no item can be read
    // any more, nothing is shown.
    TItemPropertiesForm form(paths, guard);
    if (form.HasItems())
      form.exec();
  });
}

QString JoinedDate(const QDateTime &time) { return QLocale().toString(time, QLocale::LongFormat); }

QString ContentsText(qint64 files, qint64 folders) {
  // Counts use locale grouping, for example "1,234 Files, 5 Folders" in an English locale.
  return QStringLiteral("%1 Files, %2 Folders").arg(QLocale().toString(files), QLocale().toString(folders));
}

QLabel *FieldLabel(const QString &text) {
  auto *label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setWordWrap(true);
  return label;
}

Qt::CheckState StateOf(std::size_t set, std::size_t all) {
  // 0 of 3 gives Unchecked, 3 of 3 gives Checked, and 1 of 3 gives PartiallyChecked. With no items
  // at all, the first test wins and the result is Unchecked.
  return set == 0 ? Qt::Unchecked : set == all ? Qt::Checked : Qt::PartiallyChecked;
}

} // namespace

void ReportOpenResult(const TOpenResult &result, const QByteArray &path,
                      const std::function<void(const QString &)> &showError) {
  // Any other outcome, such as success or a folder, reports nothing.
  if (result.outcome == TOpenOutcome::NoApplication)
    showError(QStringLiteral("No application is set to open \"%1\".").arg(DisplayName(path)));
  else if (result.outcome == TOpenOutcome::Failed)
    showError(QStringLiteral("\"%1\" could not be opened.\n%2").arg(DisplayName(path), result.error));
}

std::unique_ptr<QMenu> BuildItemMenu(const QList<QByteArray> &paths, QWidget *owner, const TItemMenuHooks &hooks) {
  // If none of the paths still exists, no menu is built and the caller gets null.
  const QList<QByteArray> items = ExistingPaths(paths);
  if (items.isEmpty())
    return nullptr;
  auto menu = std::make_unique<QMenu>(owner);
  const auto showError = ErrorReporterOf(hooks, owner);
  AddOpenEntry(*menu, items, hooks, showError);
  AddOpenWithMenu(*menu, items, hooks, showError);
  menu->addSeparator();
  AddHookEntry(*menu, QStringLiteral("Cut"), "cut", hooks.cut, items);
  AddHookEntry(*menu, QStringLiteral("Copy"), "copy", hooks.copy, items);
  AddPasteEntry(*menu, items, hooks);
  menu->addSeparator();
  AddHookEntry(*menu, QStringLiteral("Delete"), "delete", hooks.remove, items);
  // Rename has no handler: the caller learns it was chosen by comparing the chosen action's
  // objectName.
  menu->addAction(QStringLiteral("Rename"))->setObjectName(QLatin1String(kRenameActionName));
  AddHookEntry(*menu, QStringLiteral("Create Shortcut"), "createShortcut", hooks.createShortcut, items);
  menu->addSeparator();
  AddPropertiesEntry(*menu, items, owner);
  return menu;
}

TMenuResult ShowItemMenu(const QByteArray &path, QWidget *owner, const QPoint &position, const TItemMenuHooks &hooks) {
  // An empty folder makes ShowItemsMenu use the names as full paths.
  return ShowItemsMenu({}, {path}, owner, position, hooks);
}

TMenuResult ShowItemsMenu(const QByteArray &folder, const QList<QByteArray> &names, QWidget *owner,
                          const QPoint &position, const TItemMenuHooks &hooks) {
  const std::unique_ptr<QMenu> menu = BuildItemMenu(folder.isEmpty() ? names : PathsIn(folder, names), owner, hooks);
  if (!menu)
    return {};
  // exec blocks until the menu closes and returns null when it is dismissed. shown is still true
  // in that case.
  const QAction *chosen = menu->exec(position);
  return {true, chosen && chosen->objectName() == QLatin1String(kRenameActionName)};
}

bool ShowItemProperties(const QByteArray &path, QWidget *owner) {
  TItemPropertiesForm form({path}, owner);
  if (!form.HasItems())
    return false;
  form.exec();
  return true;
}

bool ShowItemsProperties(const QByteArray &folder, const QList<QByteArray> &names, QWidget *owner) {
  TItemPropertiesForm form(PathsIn(folder, names), owner);
  if (!form.HasItems())
    return false;
  form.exec();
  return true;
}

bool ShowFolderProperties(const QByteArray &path, QWidget *owner) { return ShowItemProperties(path, owner); }

TOpenResult RunDefaultAction(const QByteArray &path, QWidget *owner, const TItemMenuHooks &hooks) {
  // The launcher overload does the work; this wrapper only adds reporting through the hook or a
  // message box.
  const TOpenResult result = RunDefaultAction(path, LauncherOf(hooks));
  ReportOpenResult(result, path, ErrorReporterOf(hooks, owner));
  return result;
}

TItemPropertiesForm::TItemPropertiesForm(const QList<QByteArray> &paths, QWidget *parent) : QDialog(parent) {
  for (const QByteArray &path : paths)
    if (auto facts = ReadItemFacts(path))
      m_facts.push_back(*facts);
  auto *layout = new QVBoxLayout(this);
  m_form = new QFormLayout;
  layout->addLayout(m_form);
  // With no readable item, the dialog keeps an empty form with no title, fields or buttons;
  // callers check HasItems before exec.
  if (m_facts.empty())
    return;
  // One item gives "a.txt Properties"; several give "a.txt, ... Properties", using the first
  // readable item's name.
  setWindowTitle(QStringLiteral("%1%2 Properties")
                     .arg(m_facts.front().name, m_facts.size() > 1 ? QStringLiteral(", ...") : QString()));
  if (m_facts.size() == 1)
    AddSingleItemFields(m_facts.front());
  else
    AddSeveralItemsFields();
  AddAttributeBoxes();
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);

  QList<QByteArray> folders;
  // Folders are counted on the worker. The sizes of the other items are summed once here, and
  // ShowTotals adds them to every running total.
  for (const TItemFacts &facts : m_facts) {
    if (facts.kind == TItemKind::Folder)
      folders.append(facts.path);
    else
      m_directBytes += facts.size;
  }
  // StartCounting uses both labels. The Add*Fields methods create the Contains label exactly when
  // at least one item is a folder, which is also the only case that reaches this line.
  if (!folders.isEmpty())
    StartCounting(folders);
}

TItemPropertiesForm::~TItemPropertiesForm() = default;

void TItemPropertiesForm::AddField(const QString &label, const QString &text) {
  m_form->addRow(label, FieldLabel(text));
}

void TItemPropertiesForm::AddSingleItemFields(const TItemFacts &facts) {
  AddField(QStringLiteral("Name:"), facts.name);
  AddField(QStringLiteral("Type:"), facts.typeName);
  AddField(QStringLiteral("Location:"), facts.location);
  // The Size label is kept in a member so the counting job can rewrite it later.
  m_sizeLabel = FieldLabel(PropertiesSizeText(facts.size));
  m_form->addRow(QStringLiteral("Size:"), m_sizeLabel);
  if (facts.kind == TItemKind::Folder) {
    m_containsLabel = FieldLabel(QString());
    m_form->addRow(QStringLiteral("Contains:"), m_containsLabel);
  }
  if (facts.kind == TItemKind::Symlink)
    AddField(QStringLiteral("Link target:"), QFile::decodeName(facts.linkTarget));
  AddField(QStringLiteral("Modified:"), JoinedDate(facts.modified));
  AddField(QStringLiteral("Accessed:"), JoinedDate(facts.accessed));
  AddField(QStringLiteral("Changed:"), JoinedDate(facts.changed));
  AddField(QStringLiteral("Owner:"), facts.owner);
  AddField(QStringLiteral("Group:"), facts.group);
  // Shows the permission text followed by the octal form in parentheses.
  AddField(QStringLiteral("Permissions:"), QStringLiteral("%1 (%2)").arg(facts.permissionText, facts.octalText));
}

void TItemPropertiesForm::AddSeveralItemsFields() {
  qint64 folders = 0;
  std::set<QString> types, locations;
  for (const TItemFacts &facts : m_facts) {
    folders += facts.kind == TItemKind::Folder ? 1 : 0;
    types.insert(facts.typeName);
    locations.insert(facts.location);
  }
  // The Name row holds the counts: five items of which two are folders give "3 Files, 2 Folders".
  AddField(QStringLiteral("Name:"), ContentsText(qint64(m_facts.size()) - folders, folders));
  AddField(QStringLiteral("Type:"), types.size() == 1 ? *types.begin() : QStringLiteral("Multiple Types"));
  AddField(QStringLiteral("Location:"), locations.size() == 1 ? *locations.begin() : QStringLiteral("Multiple Folders"));
  qint64 bytes = 0;
  for (const TItemFacts &facts : m_facts)
    bytes += facts.kind == TItemKind::Folder ? 0 : facts.size;
  m_sizeLabel = FieldLabel(PropertiesSizeText(bytes));
  m_form->addRow(QStringLiteral("Size:"), m_sizeLabel);
  if (folders > 0) {
    m_containsLabel = FieldLabel(QString());
    m_form->addRow(QStringLiteral("Contains:"), m_containsLabel);
  }
}

void TItemPropertiesForm::AddAttributeBoxes() {
  std::size_t readOnly = 0, hidden = 0;
  for (const TItemFacts &facts : m_facts) {
    readOnly += facts.attributes.readOnly ? 1 : 0;
    hidden += facts.attributes.hidden ? 1 : 0;
  }
  auto *group = new QGroupBox(QStringLiteral("Attributes"));
  auto *row = new QHBoxLayout(group);
  // Archive and System have no matching fact and are always shown unchecked.
  const std::pair<const char *, Qt::CheckState> boxes[] = {
      {"Read-only", StateOf(readOnly, m_facts.size())},
      {"Hidden", StateOf(hidden, m_facts.size())},
      {"Archive", Qt::Unchecked},
      {"System", Qt::Unchecked},
  };
  for (const auto &[text, state] : boxes) {
    auto *box = new QCheckBox(QLatin1String(text));
    // Tristate is enabled only for a mixed state. All boxes are disabled, so they only display the
    // state.
    box->setTristate(state == Qt::PartiallyChecked);
    box->setCheckState(state);
    box->setEnabled(false);
    row->addWidget(box);
  }
  // layout() is the QVBoxLayout made in the constructor. This runs before the button box is added,
  // so the group sits between the form and the OK button.
  static_cast<QVBoxLayout *>(layout())->addWidget(group);
}

void TItemPropertiesForm::StartCounting(const QList<QByteArray> &folders) {
  m_sizeLabel->setText(QStringLiteral("Counting..."));
  m_containsLabel->setText(QStringLiteral("Counting..."));
  // The job is owned by the form through m_job and is destroyed with it.
  m_job = std::make_unique<TFolderSizeJob>(folders);
  connect(m_job.get(), &TFolderSizeJob::Progress, this, &TItemPropertiesForm::ShowTotals);
  // Finished applies the last totals before emitting CountFinished, so listeners read final text.
  connect(m_job.get(), &TFolderSizeJob::Finished, this, [this](const TFolderTotals &totals) {
    ShowTotals(totals);
    Q_EMIT CountFinished();
  });
  m_job->Start();
}

void TItemPropertiesForm::ShowTotals(const TFolderTotals &totals) {
  // 1000 direct bytes plus 5000 counted bytes show the size text for 6000.
  m_sizeLabel->setText(PropertiesSizeText(m_directBytes + totals.bytes));
  m_containsLabel->setText(ContentsText(totals.files, totals.folders));
}

// False before any job starts and after the job has stopped.
bool TItemPropertiesForm::IsCounting() const { return m_job && m_job->IsRunning(); }

QString TItemPropertiesForm::FieldText(const QString &label) const {
  for (int row = 0; row < m_form->rowCount(); ++row) {
    // qobject_cast yields null for a row whose widget is not a QLabel, and such a row is skipped.
    const auto *name = qobject_cast<QLabel *>(m_form->itemAt(row, QFormLayout::LabelRole)->widget());
    const auto *field = qobject_cast<QLabel *>(m_form->itemAt(row, QFormLayout::FieldRole)->widget());
    if (name && field && name->text() == label)
      return field->text();
  }
  return {};
}

} // namespace tarnwick::explorer
