#pragma once
// TParamsForm ("Options"): the editor parameters and the colours of each language, tried
// out on a sample program before they are stored.

#include "previews/source/core/EditorColors.h"
#include "previews/source/core/SourceLanguages.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QListWidget;
class QSpinBox;
class QLineEdit;
class QTabWidget;
class QsciScintilla;
class QsciLexer;

namespace tarnwick::source {

class TParamsForm : public QDialog {
  Q_OBJECT
public:
  // Opens on `current` (Pascal for none).
  TParamsForm(THighlighter current, QWidget *parent = nullptr);
  // Runs the dialog modally; true when "OK" stored the settings.
  static bool Execute(QWidget *parent, THighlighter current);

  // The language box's entries and the highlighter each stands for.
  static const QStringList &LanguageNames();
  THighlighter SampleHighlighter() const { return m_language; }
  void ChooseLanguage(int index);
  void ChooseElement(int index);
  // Colour grid picks: left = foreground, right = background.
  void PickForeground(const QColor &color);
  void PickBackground(const QColor &color);
  void SetStyleBit(int bit, bool on);
  void UseDefaultForeground(bool on);
  void UseDefaultBackground(bool on);
  // Stores the parameters under "Params" and the sample's colours under its section.
  void Store() const;
  const TEditorColors &SampleColors() const { return m_colors; }
  QComboBox *LanguageBox() const { return m_languageBox; }
  QListWidget *ElementList() const { return m_elements; }
  QsciScintilla *Sample() const { return m_sample; }

protected:
  void done(int result) override;

private:
  void BuildColorsPage(QWidget *page);
  void BuildParamsPage(QWidget *page);
  void ShowElement();
  void ApplyToSample();
  TElementColors *CurrentElement();

  THighlighter m_language = hlPascal;
  TEditorColors m_colors;
  TParams m_params;
  QColor m_blockFore, m_blockBack;
  QTabWidget *m_pages = nullptr;
  QComboBox *m_languageBox = nullptr;
  QListWidget *m_elements = nullptr;
  QCheckBox *m_bold = nullptr, *m_italic = nullptr, *m_underline = nullptr;
  QCheckBox *m_defaultFore = nullptr, *m_defaultBack = nullptr;
  QsciScintilla *m_sample = nullptr;
  QsciLexer *m_lexer = nullptr;
  QList<QCheckBox *> m_paramBoxes;
  QLineEdit *m_tabStops = nullptr;
  QSpinBox *m_rightMargin = nullptr;
  bool m_filling = false;
};

} // namespace tarnwick::source
