#pragma once
// TRichEditForm_M: the Document preview window. Plain text is edited in a Scintilla editor
// (fast on large files, bytes kept through the text codec); rich text (RTF) in a QTextEdit.

#include "previews/PreviewWindow.h"
#include "previews/document/core/TextFileCodec.h"
#include "previews/find/FindTarget.h"

#include <QMap>

#include <functional>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSpinBox;
class QTextCharFormat;
class QTextDocument;
class QTextEdit;
class QToolBar;
class QsciScintilla;

namespace tarnwick::document {

// Program-wide values shared with the replace-text tool: save on close without asking, and
// whether the last close query saved the document.
bool &SaveWithoutAsking();
bool &DocumentSaved();

// Questions only this window asks; tests replace them.
struct TDocumentPrompts {
  // A save dialog with a filter list; "" when cancelled. `filterIndex` receives the chosen
  // filter (1-based).
  std::function<QString(QWidget *, const QString &startPath, const QStringList &filters, int *filterIndex)> SaveAs;
  // Starts a program (argument list, no shell); false when it could not start.
  std::function<bool(const QString &program, const QStringList &arguments, const QString &folder)> StartProgram;
};
TDocumentPrompts &DocumentPrompts();

class TRichEditForm_M : public previews::TPreviewWindow, public find::TFindTarget {
  Q_OBJECT
public:
  explicit TRichEditForm_M(QWidget *parent = nullptr);
  ~TRichEditForm_M() override;

  // Opening steps 4 to 9: the view-only variant, `DocFont`, rich or plain by the extension or
  // the open-as-text flag, then the file. False when the file could not be read (reported).
  bool OpenFile(const QString &path, bool openAsText, bool viewOnly = false);
  QString FileName() const { return m_fileName; }
  bool ViewOnlyMode() const { return m_viewOnly; }
  bool IsRich() const { return m_rich != nullptr; }
  // The editor widget: a QsciScintilla (plain) or a QTextEdit (rich).
  QWidget *Editor() const;
  QTextEdit *RichEditor() const { return m_rich; }
  QsciScintilla *PlainEditor() const { return m_plain; }
  // The whole text, line breaks as "\n".
  QString Text() const;
  void SetText(const QString &text);
  bool Modified() const;
  void SetModified(bool modified);
  // Lines as a string list counts them: a final line break adds none.
  int LineCount() const;
  const TTextFormat &TextFormat() const { return m_format; }

  // Commands.
  bool Save();
  bool SaveAs();
  bool ViewOnlySaveAs();
  void Print();
  void PrintPreview();
  void PrintThroughApplication();
  void OpenDefaultApplication();
  void ShowFindDialog();
  void ToggleWordWrap();
  void SetFontName(const QString &name);
  void SetFontSize(int size);

  QToolBar *ToolBar() const { return m_toolBar; }
  QAction *Action(const QString &name) const { return m_actions.value(name); }
  QMenu *ContextMenu() const { return m_popup; }
  QLabel *StatusPanel(int index) const { return m_panels[index]; }
  QComboBox *FontNameBox() const { return m_fontName; }
  QSpinBox *FontSizeBox() const { return m_fontSize; }

  // Raised while the program writes a file, so the explorer ignores the change.
  std::function<void(bool)> IgnoreFolderChanges;

  // Find dialog side.
  find::TFindKind FindKind() const override { return find::TFindKind::Document; }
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
  void CreateEditor(bool rich);
  void ConnectEditor();
  void BuildActions();
  void BuildToolBar();
  void BuildContextMenu();
  void BuildViewOnlyMenu();
  void BuildStatusBar();
  QAction *addAction(const QString &name, const QString &caption, const QKeySequence &key, std::function<void()> handler);
  bool LoadInto(const QByteArray &bytes, bool rich);
  void SetPlainBytes(const QByteArray &utf8);
  bool WriteFile(const QString &path, bool rich);
  QByteArray PlainBytes(bool *refused);
  void ApplyDocFont();
  void SelectionChanged();
  void TextChanged();
  void UpdateStatusPosition();
  void UpdateContextMenu();
  void UpdateClipboardState();
  void ApplyCharFormat(const std::function<void(QTextCharFormat &)> &change);
  void SetAlignment(Qt::Alignment alignment);
  void ToggleBullets(bool on);
  void ChooseColor();
  void ChooseFont();
  QTextDocument *DiskDocument() const;
  // Characters <-> the plain editor's byte positions.
  qint64 BytePosition(qint64 charPosition);
  qint64 CharPosition(qint64 bytePosition) const;
  const QString &CachedText();
  void SelectRange(qint64 start, qint64 length);
  int ReplaceAllPlainBytes(const QString &pattern, const QString &replacement, qint64 start);
  void ReplacePlainTail(qint64 fromByte, const QByteArray &tail);

  QString m_fileName;
  bool m_viewOnly = false;
  bool m_updating = false;
  bool m_wordWrap = false;
  TTextFormat m_format;
  QsciScintilla *m_plain = nullptr;
  QTextEdit *m_rich = nullptr;
  QString m_cache;
  bool m_cacheValid = false;
  QToolBar *m_toolBar = nullptr;
  QMenu *m_popup = nullptr;
  QComboBox *m_fontName = nullptr;
  QSpinBox *m_fontSize = nullptr;
  QMap<QString, QAction *> m_actions;
  QLabel *m_panels[3] = {};
};

} // namespace tarnwick::document
