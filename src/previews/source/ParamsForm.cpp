/*
 * Builds the modal Options dialog with two tabs. On the Editor tab, check boxes, a tab-stop field
 * and a right-margin spin box write straight into a TParams. On the Colors tab, a language box, a
 * fixed element list and a 16-cell colour grid edit one language's TEditorColors at a time. Every
 * colour or style change rebuilds the read-only sample's lexer, so the sample shows the colours
 * being edited. Whenever code sets a widget, m_filling is raised so the widget's own handlers
 * ignore the change. OK stores the settings; either button records the open tab.
 */
#include "previews/source/ParamsForm.h"

#include "previews/document/ScintillaInclude.h"
#include "previews/source/SourceLexers.h"
#include "settings/Registry.h"

// The QScintilla header uses the signals and slots keywords, so they are mapped to Q_SIGNALS and
// Q_SLOTS for that include only and undefined right after.
#define signals Q_SIGNALS
#define slots Q_SLOTS
#include <Qsci/qscilexer.h>
#undef signals
#undef slots

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarnwick::source {

namespace {

// Combo-box order of the highlighters: entry i matches entry i of LanguageNames, so a box index
// such as 3 maps to hlPascal.
constexpr THighlighter kLanguageOrder[] = {hlCBuilder, hlHtml, hlJava, hlPascal, hlPerl, hlPython, hlSql, hlVB};

// Rows of the element list. Rows 1 to 11 map to colour elements through kElementOf. Rows 0, 12 and
// 13 are handled by number in the show and pick methods.
const char *const kElementNames[] = {"Whitespace",  "Comment",       "Reserved word", "Identifer",  "Symbol",
                                     "String",      "Number",        "Preprocessor",  "Declaration", "Function call",
                                     "Statement",   "Plain text",    "Marked block",  "Right margin"};
// Row numbers in kElementNames of the three rows that have no TElementColors of their own.
constexpr int kWhitespace = 0, kMarkedBlock = 12, kRightMargin = 13;
// Indexed by element-list row and read only through CurrentElement, for rows 1 to 11. Row 11,
// Plain text, edits cePlainText.
constexpr TColorElement kElementOf[] = {cePlainText, ceComment,     ceReserved,  ceIdentifer, ceSymbol,
                                        ceStrings,   ceNumber,      cePreproc,   ceDeclaration, ceFunctionCall,
                                        ceStatement, cePlainText};

// Names of the 16 grid cells, laid out four by four. They go through ParseColor both to paint the
// cells and, in Stored, to give a picked colour its name back.
const char *const kGridColors[16] = {"clBlack", "clMaroon", "clGreen", "clOlive", "clNavy", "clPurple", "clTeal", "clGray",
                                     "clSilver", "clRed",   "clLime",  "clYellow", "clBlue", "clFuchsia", "clAqua", "clWhite"};

// Returns a short program in the given language for the sample editor. hlPascal and any
// highlighter not listed get the Pascal program.
const char *SampleText(THighlighter h) {
  switch (h) {
  case hlCBuilder:
    return "#include <stdio.h>\n/* Sums the numbers */\nint main(void)\n{\n  int total = 0;\n  for (int i = 1; i <= 10; i++)\n"
           "    total += i;\n  printf(\"%d\\n\", total); // 55\n  return 0;\n}\n";
  case hlHtml:
    return "<html>\n<!-- A short page -->\n<head><title>Sample</title></head>\n<body bgcolor=\"#FFFFFF\">\n"
           "<p align=\"center\">Hello &amp; welcome</p>\n<script>var n = 42;</script>\n</body>\n</html>\n";
  case hlJava:
    return "import java.util.List;\n/** A sample class */\npublic class Sample {\n  private int count = 0;\n"
           "  public void add(String name) {\n    count += name.length(); // grow\n  }\n}\n";
  case hlPerl:
    return "#!/usr/bin/perl\nuse strict;\n# Counts words\nmy %seen;\nwhile (my $line = <STDIN>) {\n"
           "  $seen{$_}++ for split /\\s+/, $line;\n}\nprint scalar(keys %seen), \"\\n\";\n";
  case hlPython:
    return "import sys\n\n# Counts lines\ndef count(path):\n    with open(path) as f:\n        return sum(1 for _ in f)\n\n"
           "print(count(sys.argv[1]), 'lines')\n";
  case hlSql:
    return "-- Orders per customer\nSELECT c.name, COUNT(o.id) AS orders\nFROM customers c\n"
           "LEFT JOIN orders o ON o.customer_id = c.id\nWHERE c.active = 1\nGROUP BY c.name\nORDER BY orders DESC;\n";
  case hlVB:
    return "' Adds two numbers\nOption Explicit\nFunction Add(a As Integer, b As Integer) As Integer\n"
           "    Add = a + b\nEnd Function\nSub Main()\n    MsgBox \"Sum: \" & Add(2, 3)\nEnd Sub\n";
  default:
    return "program Sample;\n{ Sums the numbers }\nvar\n  I, Total: Integer;\nbegin\n  Total := 0;\n"
           "  for I := 1 to 10 do\n    Total := Total + I;\n  WriteLn('Total: ', Total);\nend.\n";
  }
}

// The sample editor takes no clicks or moves of the mouse.
class TMouseBlocker : public QObject {
public:
  using QObject::QObject;
  // Swallows presses, releases, double clicks and moves on the sample's viewport, so the caret and
  // selection there stay as the code sets them. Every other event passes on.
  bool eventFilter(QObject *, QEvent *event) override {
    switch (event->type()) {
    case QEvent::MouseButtonPress: case QEvent::MouseButtonRelease: case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
      return true;
    default:
      return false;
    }
  }
};

// A square grid button painted in its colour that reports that colour to one of two callbacks,
// chosen by the mouse button.
class TColorCell : public QPushButton {
public:
  TColorCell(const QColor &color, std::function<void(const QColor &)> left, std::function<void(const QColor &)> right,
             QWidget *parent)
      : QPushButton(parent), m_color(color), m_left(std::move(left)), m_right(std::move(right)) {
    setFixedSize(22, 22);
    setStyleSheet(QStringLiteral("background-color: %1").arg(color.name()));
  }

protected:
  // The right button calls m_right and any other button calls m_left. The base press handler is
  // skipped, so a mouse press never puts the button down.
  void mousePressEvent(QMouseEvent *event) override {
    (event->button() == Qt::RightButton ? m_right : m_left)(m_color);
  }

private:
  QColor m_color;
  std::function<void(const QColor &)> m_left, m_right;
};

// Settings key shared by the constructor and done for the remembered tab index.
QString OtherKey() { return settings::SettingsKey(QStringLiteral("Other\\Params")); }

} // namespace

// Built once, on first call. The order must match kLanguageOrder, because the box index is used
// directly as an index into it.
const QStringList &TParamsForm::LanguageNames() {
  static const QStringList names{QStringLiteral("C"),      QStringLiteral("Html"),   QStringLiteral("Java"),
                                 QStringLiteral("Pascal"), QStringLiteral("Perl"),   QStringLiteral("Python"),
                                 QStringLiteral("Sql"),    QStringLiteral("Visual Basic")};
  return names;
}

// Both pages are built before any state is shown, because the language box, element list and
// sample that the later steps touch are created in BuildColorsPage.
TParamsForm::TParamsForm(THighlighter current, QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TParamsForm"));
  setWindowTitle(QStringLiteral("Options"));
  auto *layout = new QVBoxLayout(this);
  m_pages = new QTabWidget(this);
  auto *params = new QWidget(m_pages);
  auto *colors = new QWidget(m_pages);
  m_pages->addTab(params, QStringLiteral("Editor"));
  m_pages->addTab(colors, QStringLiteral("Colors"));
  layout->addWidget(m_pages);
  BuildParamsPage(params);
  BuildColorsPage(colors);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  const int page = settings::ReadInteger(settings::HKEY_CURRENT_USER, OtherKey(), QStringLiteral("ActivePage"));
  // A stored tab index outside 0..count-1 falls back to the first tab.
  m_pages->setCurrentIndex(page >= 0 && page < m_pages->count() ? page : 0);

  // No highlighter opens on Pascal. A highlighter missing from kLanguageOrder leaves index at 0,
  // so the dialog then opens on C.
  const THighlighter start = current == hlNone ? hlPascal : current;
  int index = 0;
  for (int i = 0; i < int(std::size(kLanguageOrder)); ++i)
    if (kLanguageOrder[i] == start)
      index = i;
  // The colours are loaded before the box is set. m_filling keeps the box's change signal from
  // running ChooseLanguage, which would first write m_colors back to a section.
  m_language = kLanguageOrder[index];
  m_colors = ReadEditorColors(HighlighterSection(m_language));
  // The marked-block colours start from the palette's selection colours each time the dialog
  // opens.
  m_blockFore = palette().color(QPalette::HighlightedText);
  m_blockBack = palette().color(QPalette::Highlight);
  m_filling = true;
  m_languageBox->setCurrentIndex(index);
  m_filling = false;
  m_sample->setText(QLatin1String(SampleText(m_language)));
  ApplyToSample();
  // Row 1 is Comment. ShowElement is also called directly, so the attribute and default boxes
  // match that row even if selecting it raised no change.
  m_elements->setCurrentRow(1);
  ShowElement();
}

void TParamsForm::BuildParamsPage(QWidget *page) {
  auto *grid = new QGridLayout(page);
  // Each flag row pairs a caption with a pointer to a bool member of TParams, so one loop builds,
  // checks and wires every box against m_params.
  const std::pair<const char *, bool TParams::*> flags[] = {
      {"Double click selects line", &TParams::DoubleClickLine}, {"Undo after save", &TParams::UndoAfterSave},
      {"Keep trailing blanks", &TParams::KeepTrailingBlanks},   {"Auto indent", &TParams::AutoIndent},
      {"Smart tab", &TParams::SmartTab},                       {"Backspace unindents", &TParams::BackspaceUnindents},
      {"Group undo", &TParams::GroupUndo},                     {"Cursor beyond EOF", &TParams::CursorBeyondEOF},
      {"Syntax highlighting", &TParams::SytaxHighlighting}};
  int row = 0;
  for (const auto &[caption, field] : flags) {
    auto *box = new QCheckBox(QLatin1String(caption), page);
    box->setChecked(m_params.*field);
    // The binding is copied into an init-capture because structured bindings cannot be captured by
    // name before C++20. Each box writes only its own flag.
    connect(box, &QCheckBox::toggled, this, [this, field = field](bool on) { m_params.*field = on; });
    grid->addWidget(box, row++, 0, 1, 2);
    m_paramBoxes << box;
  }
  grid->addWidget(new QLabel(QStringLiteral("Tab stops:"), page), row, 0);
  m_tabStops = new QLineEdit(m_params.TabStops, page);
  connect(m_tabStops, &QLineEdit::textChanged, this, [this](const QString &t) { m_params.TabStops = t; });
  grid->addWidget(m_tabStops, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("Right margin:"), page), row, 0);
  m_rightMargin = new QSpinBox(page);
  // The margin is limited to 1..1024 columns.
  m_rightMargin->setRange(1, 1024);
  m_rightMargin->setValue(m_params.RightMargin);
  // Connected after setValue, so the initial value does not reach this lambda, which uses m_sample
  // before BuildColorsPage has created it. Later changes move the sample's edge line at once.
  connect(m_rightMargin, &QSpinBox::valueChanged, this, [this](int v) {
    m_params.RightMargin = v;
    m_sample->setEdgeColumn(v);
  });
  grid->addWidget(m_rightMargin, row++, 1);
}

void TParamsForm::BuildColorsPage(QWidget *page) {
  auto *layout = new QGridLayout(page);
  m_languageBox = new QComboBox(page);
  m_languageBox->setObjectName(QStringLiteral("cbLanguage"));
  m_languageBox->addItems(LanguageNames());
  // While m_filling is set the box is being set by code, and switching language then would write
  // colours back too early.
  connect(m_languageBox, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (!m_filling)
      ChooseLanguage(i);
  });
  layout->addWidget(m_languageBox, 0, 0);
  m_elements = new QListWidget(page);
  m_elements->setObjectName(QStringLiteral("lbElements"));
  for (const char *name : kElementNames)
    m_elements->addItem(QLatin1String(name));
  connect(m_elements, &QListWidget::currentRowChanged, this, [this](int row) { ChooseElement(row); });
  layout->addWidget(m_elements, 1, 0, 3, 1);

  auto *gridBox = new QGroupBox(QStringLiteral("Color"), page);
  auto *grid = new QGridLayout(gridBox);
  // Cell i goes to row i/4, column i%4. For example, cell 9 sits at row 2, column 1.
  for (int i = 0; i < 16; ++i) {
    // The parsed name is turned into the screen colour used both to paint the cell and as the
    // value passed to the pick methods.
    const QColor c = ScreenColor(*ParseColor(QLatin1String(kGridColors[i])));
    grid->addWidget(new TColorCell(c, [this](const QColor &x) { PickForeground(x); },
                                   [this](const QColor &x) { PickBackground(x); }, gridBox),
                    i / 4, i % 4);
  }
  layout->addWidget(gridBox, 1, 1);
  auto *styleBox = new QGroupBox(QStringLiteral("Text attributes"), page);
  auto *styles = new QVBoxLayout(styleBox);
  m_bold = new QCheckBox(QStringLiteral("Bold"), styleBox);
  m_italic = new QCheckBox(QStringLiteral("Italic"), styleBox);
  m_underline = new QCheckBox(QStringLiteral("Underline"), styleBox);
  for (QCheckBox *b : {m_bold, m_italic, m_underline})
    styles->addWidget(b);
  // The style boxes pass their bit to SetStyleBit, which ignores changes made while ShowElement
  // fills them.
  connect(m_bold, &QCheckBox::toggled, this, [this](bool on) { SetStyleBit(fsBold, on); });
  connect(m_italic, &QCheckBox::toggled, this, [this](bool on) { SetStyleBit(fsItalic, on); });
  connect(m_underline, &QCheckBox::toggled, this, [this](bool on) { SetStyleBit(fsUnderline, on); });
  layout->addWidget(styleBox, 2, 1);
  auto *defaults = new QGroupBox(QStringLiteral("Use defaults for:"), page);
  auto *defaultsLayout = new QVBoxLayout(defaults);
  m_defaultFore = new QCheckBox(QStringLiteral("Foreground"), defaults);
  m_defaultBack = new QCheckBox(QStringLiteral("Background"), defaults);
  defaultsLayout->addWidget(m_defaultFore);
  defaultsLayout->addWidget(m_defaultBack);
  // Only a box turning on acts. Turning a default box off changes nothing until a grid colour is
  // picked.
  connect(m_defaultFore, &QCheckBox::toggled, this, [this](bool on) { UseDefaultForeground(on); });
  connect(m_defaultBack, &QCheckBox::toggled, this, [this](bool on) { UseDefaultBackground(on); });
  layout->addWidget(defaults, 3, 1);

  m_sample = new QsciScintilla(page);
  m_sample->setObjectName(QStringLiteral("Sample"));
  // The sample is read-only with mouse input blocked, so it only displays. Margin 1 is hidden, and
  // the edge line starts at the current right margin.
  m_sample->setReadOnly(true);
  m_sample->setMarginWidth(1, 0);
  m_sample->setEdgeMode(QsciScintilla::EdgeLine);
  m_sample->setEdgeColumn(m_params.RightMargin);
  // The filter goes on the viewport, where Scintilla receives mouse events, and is owned by the
  // sample.
  m_sample->viewport()->installEventFilter(new TMouseBlocker(m_sample));
  m_sample->setMinimumHeight(160);
  layout->addWidget(m_sample, 4, 0, 1, 2);
}

void TParamsForm::ChooseLanguage(int index) {
  // Indexes outside kLanguageOrder are ignored, such as the -1 an emptied box reports. The
  // language being left has its colours written to its section before the new one's are read, so
  // edits survive a switch even if the dialog is later cancelled.
  if (index < 0 || index >= int(std::size(kLanguageOrder)))
    return;
  WriteEditorColors(HighlighterSection(m_language), m_colors);
  m_language = kLanguageOrder[index];
  m_colors = ReadEditorColors(HighlighterSection(m_language));
  m_sample->setText(QLatin1String(SampleText(m_language)));
  ApplyToSample();
  ShowElement();
}

void TParamsForm::ChooseElement(int) { ShowElement(); }

// Returns the colour entry for rows 1 to 11 only. Whitespace, Marked block, Right margin and no
// selection (-1) give null. For example, row 4, Symbol, returns m_colors.elements[ceSymbol].
TElementColors *TParamsForm::CurrentElement() {
  const int row = m_elements->currentRow();
  if (row <= kWhitespace || row >= kMarkedBlock)
    return nullptr;
  return &m_colors.elements[kElementOf[row]];
}

// Mirrors the current row into the boxes with m_filling raised, so their handlers change nothing.
// Attribute boxes are enabled and checked only for rows with an element. Default boxes compare
// stored names with clWindowText and clWindow, or the block colours with the palette. The Right
// margin row leaves both default boxes as they were.
void TParamsForm::ShowElement() {
  const int row = m_elements->currentRow();
  m_filling = true;
  const TElementColors *e = CurrentElement();
  for (QCheckBox *b : {m_bold, m_italic, m_underline})
    b->setEnabled(e);
  m_bold->setChecked(e && (e->style & fsBold));
  m_italic->setChecked(e && (e->style & fsItalic));
  m_underline->setChecked(e && (e->style & fsUnderline));
  if (e) {
    m_defaultFore->setChecked(e->foreground.name.compare(QLatin1String("clWindowText"), Qt::CaseInsensitive) == 0);
    m_defaultBack->setChecked(e->background.name.compare(QLatin1String("clWindow"), Qt::CaseInsensitive) == 0);
  } else if (row == kWhitespace) {
    // Whitespace has only a background, so its default-foreground box is always cleared.
    m_defaultFore->setChecked(false);
    m_defaultBack->setChecked(m_colors.backColor.name.compare(QLatin1String("clWindow"), Qt::CaseInsensitive) == 0);
  } else if (row == kMarkedBlock) {
    m_defaultFore->setChecked(m_blockFore == palette().color(QPalette::HighlightedText));
    m_defaultBack->setChecked(m_blockBack == palette().color(QPalette::Highlight));
  }
  m_filling = false;
}

namespace {
// Gives a picked colour the name of the first grid colour with the same RGB, so grid picks are
// stored by name. A colour matching none is stored by its RGB alone, without a name.
TStoredColor Stored(const QColor &color) {
  for (const char *name : kGridColors) {
    const TStoredColor c = *ParseColor(QLatin1String(name));
    if (c.rgb == color.rgb())
      return c;
  }
  return {QString(), color.rgb()};
}
} // namespace

void TParamsForm::PickForeground(const QColor &color) {
  // The foreground goes to the element, the marked block or the right margin, by row. Whitespace
  // has no foreground and returns untouched. After a change, the default box is cleared quietly
  // and the sample is rebuilt.
  const int row = m_elements->currentRow();
  if (TElementColors *e = CurrentElement())
    e->foreground = Stored(color);
  else if (row == kMarkedBlock)
    m_blockFore = color;
  else if (row == kRightMargin)
    m_colors.rightMarginColor = Stored(color);
  else
    return;
  m_filling = true;
  m_defaultFore->setChecked(false);
  m_filling = false;
  ApplyToSample();
}

void TParamsForm::PickBackground(const QColor &color) {
  // Mirrors PickForeground, except that Whitespace sets backColor and Right margin, having no
  // background, returns untouched.
  const int row = m_elements->currentRow();
  if (TElementColors *e = CurrentElement())
    e->background = Stored(color);
  else if (row == kMarkedBlock)
    m_blockBack = color;
  else if (row == kWhitespace)
    m_colors.backColor = Stored(color);
  else
    return;
  m_filling = true;
  m_defaultBack->setChecked(false);
  m_filling = false;
  ApplyToSample();
}

// Sets or clears one fsBold, fsItalic or fsUnderline bit on the current element. For example, a
// style of fsBold with fsBold turned off becomes 0. Rows with no element do nothing.
void TParamsForm::SetStyleBit(int bit, bool on) {
  if (m_filling)
    return;
  if (TElementColors *e = CurrentElement()) {
    e->style = on ? e->style | bit : e->style & ~bit;
    ApplyToSample();
  }
}

void TParamsForm::UseDefaultForeground(bool on) {
  if (m_filling || !on)
    return;
  // Restores clWindowText for an element, or the palette's highlighted-text colour for the marked
  // block. Other rows store nothing, but the sample is still rebuilt.
  const int row = m_elements->currentRow();
  if (TElementColors *e = CurrentElement())
    e->foreground = *ParseColor(QStringLiteral("clWindowText"));
  else if (row == kMarkedBlock)
    m_blockFore = palette().color(QPalette::HighlightedText);
  ApplyToSample();
}

void TParamsForm::UseDefaultBackground(bool on) {
  if (m_filling || !on)
    return;
  // Works like UseDefaultForeground with clWindow. Whitespace also resets backColor to clWindow.
  const int row = m_elements->currentRow();
  if (TElementColors *e = CurrentElement())
    e->background = *ParseColor(QStringLiteral("clWindow"));
  else if (row == kMarkedBlock)
    m_blockBack = palette().color(QPalette::Highlight);
  else if (row == kWhitespace)
    m_colors.backColor = *ParseColor(QStringLiteral("clWindow"));
  ApplyToSample();
}

void TParamsForm::ApplyToSample() {
  // Builds a fresh lexer with the current colours and hands it to the sample. Only then is the old
  // one deleted, so the sample never holds a freed lexer.
  QsciLexer *old = m_lexer;
  m_lexer = CreateLexer(m_language, this);
  ApplyColors(m_lexer, m_colors);
  m_sample->setLexer(m_lexer);
  delete old;
  m_sample->setEdgeColor(ScreenColor(m_colors.rightMarginColor));
  m_sample->setSelectionForegroundColor(m_blockFore);
  m_sample->setSelectionBackgroundColor(m_blockBack);
}

// Writes the editor parameters and the current language's colours only. Other languages were
// written when the box moved off them.
void TParamsForm::Store() const {
  WriteParams(m_params);
  WriteEditorColors(HighlighterSection(m_language), m_colors);
}

// The open tab is saved on OK and Cancel alike. Settings are stored only on OK, before the base
// class closes the dialog.
void TParamsForm::done(int result) {
  settings::WriteInteger(settings::HKEY_CURRENT_USER, OtherKey(), QStringLiteral("ActivePage"), true, m_pages->currentIndex());
  if (result == QDialog::Accepted)
    Store();
  QDialog::done(result);
}

// The form lives on the stack for the modal run. The result is true only for OK.
bool TParamsForm::Execute(QWidget *parent, THighlighter current) {
  TParamsForm form(current, parent);
  return form.exec() == QDialog::Accepted;
}

} // namespace tarnwick::source
