#pragma once
// TMsConvForm ("Document"): the view-only window of Word documents, showing what the Word
// import converter made of the file.

#include "previews/PreviewWindow.h"
#include "previews/find/FindTarget.h"

#include <QHash>

class QAction;
class QLabel;
class QMenu;
class QTextEdit;

namespace tarnwick::word {

class TMsConvForm : public previews::TPreviewWindow, public find::TFindTarget {
  Q_OBJECT
public:
  explicit TMsConvForm(QWidget *parent = nullptr);

  // Converts the file and shows it; false when the converter rejected it (the caller then
  // opens the file in the document window's view-only mode).
  bool ConvertWithTextConverter(const QString &path);
  QString FileName() const { return m_fileName; }
  QTextEdit *Editor() const { return m_editor; }
  QMenu *ContextMenu() const { return m_popup; }
  QAction *Action(const QString &name) const { return m_actions.value(name); }
  QLabel *StatusPanel(int index) const { return m_panels[index]; }
  // Save As: a copy of the file under a new name ("*.doc"; ".doc" added when the name has
  // none). Copying onto itself changes nothing.
  bool SaveAs();

  find::TFindKind FindKind() const override { return find::TFindKind::Word; }
  qint64 FindAndSelect(const QString &pattern, const find::TSearchOptions &options, qint64 start) override;

private:
  void BuildContextMenu();
  void UpdateCaretPanel();
  QAction *addAction(const QString &name, const QString &caption, std::function<void()> run);

  QString m_fileName;
  QTextEdit *m_editor = nullptr;
  QMenu *m_popup = nullptr;
  QLabel *m_panels[3] = {};
  QHash<QString, QAction *> m_actions;
};

} // namespace tarnwick::word
