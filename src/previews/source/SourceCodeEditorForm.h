#pragma once
// The source code preview window: a highlighting editor over the file's raw bytes, with its
// tool bar, context menu, four-panel status bar, colours from the registry and the shared
// find dialog.

#include "previews/PreviewWindow.h"
#include "previews/find/FindTarget.h"
#include "previews/source/core/EditorColors.h"
#include "previews/source/core/SourceLanguages.h"

#include <QHash>
#include <functional>

class QAction;
class QLabel;
class QMenu;
class QToolBar;
class QsciLexer;
class QsciMacro;
class QsciScintilla;

namespace tarnwick::source {

class TSourceCodeEditorForm : public previews::TPreviewWindow, public find::TFindTarget {
  Q_OBJECT
public:
  // `filters` gives the language masks and the Internet list (the main window's).
  explicit TSourceCodeEditorForm(const settings::TFilters &filters, QWidget *parent = nullptr);
  ~TSourceCodeEditorForm() override;

  // Loads the file's bytes (UTF-8 shown as such, anything else byte for byte), chooses the
  // language and its colours. False when the file could not be read (reported; the window
  // stays open and empty).
  bool LoadFile(const QString &path);
  QString FileName() const { return windowTitle(); }
  QsciScintilla *RAHLEditor1() const { return m_editor; }
  // The document's bytes exactly as they would be saved.
  QByteArray Bytes() const;
  THighlighter Highlighter() const { return m_highlighter; }
  const TEditorColors &Colors() const { return m_colors; }
  // Chooses the language again and reloads its colours (after loading and after Options).
  void ApplyLanguage();
  // Selects `length` bytes at byte offset `offset` (the text scanner's matches).
  void SelectBytes(qint64 offset, qint64 length);

  bool Modified() const;
  bool Save();
  bool SaveAs();
  void SelectAll();
  void Copy();
  void Print();
  void PrintPreview();
  void PrintThroughApplication();
  void OpenDefaultApplication();
  void ShowFindDialog();
  void ShowOptions();
  void ToggleMacroRecording();
  void PlayMacro();
  bool Recording() const { return m_recording; }

  QToolBar *ToolBar() const { return m_toolBar; }
  QAction *Action(const QString &name) const { return m_actions.value(name); }
  QMenu *ContextMenu() const { return m_popup; }
  QLabel *StatusPanel(int index) const { return m_panels[index]; }

  // Raised while the program writes the file, so the explorer ignores the change.
  std::function<void(bool)> IgnoreFolderChanges;
  // "Open in Text Editor": the main window opens the file in the document window.
  std::function<void(const QString &path)> OpenInTextEditor;
  // The Options dialog; tests replace it. Returns true when confirmed.
  std::function<bool(TSourceCodeEditorForm *)> RunOptions;

  // Find dialog side: positions are characters of the editor's text.
  find::TFindKind FindKind() const override { return find::TFindKind::Source; }
  qint64 FindAndSelect(const QString &pattern, const find::TSearchOptions &options, qint64 start) override;
  qint64 ReplaceSelection(const QString &replacement) override;
  int ReplaceAllFrom(const QString &pattern, const QString &replacement, const find::TSearchOptions &options,
                     qint64 start) override;
  void MarkSelection(const QColor &color) override;
  void ClearMarks() override;
  bool FindModified() const override { return Modified(); }

protected:
  bool CanClose() override;

private:
  void BuildActions();
  void BuildToolBar();
  void BuildContextMenu();
  void BuildStatusBar();
  void UpdateStatus();
  QAction *addAction(const QString &name, const QString &caption, const QKeySequence &key, std::function<void()> run);
  bool WriteTo(const QString &path);
  QString Text() const;
  qint64 BytePosition(qint64 charPosition) const;
  qint64 CharPosition(qint64 bytePosition) const;
  void SelectChars(qint64 start, qint64 length);
  QByteArray Encode(const QString &text) const;

  settings::TFilters m_filters;
  QsciScintilla *m_editor = nullptr;
  QsciLexer *m_lexer = nullptr;
  QsciMacro *m_macro = nullptr;
  THighlighter m_highlighter = hlNone;
  TEditorColors m_colors;
  bool m_utf8 = true;
  bool m_selectAllFlag = false;
  bool m_recording = false;
  bool m_everModified = false;
  QToolBar *m_toolBar = nullptr;
  QMenu *m_popup = nullptr;
  QLabel *m_panels[4] = {};
  QHash<QString, QAction *> m_actions;
};

} // namespace tarnwick::source
