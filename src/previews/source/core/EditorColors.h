#pragma once
// Colours of the source editor's elements as stored under EditorColors\<section>: each value
// "foreground,background,style" with colour names ("clNavy") or "$00BBGGRR" numbers and the
// style as the sum of 1 bold, 2 italic, 4 underline.

#include <QColor>
#include <QString>
#include <array>
#include <optional>

namespace tarnwick::source {

enum TColorElement {
  ceNumber, ceStrings, ceSymbol, ceComment, ceReserved, ceIdentifer, cePreproc,
  ceFunctionCall, ceDeclaration, ceStatement, cePlainText
};
constexpr int ColorElementCount = 11;
// The registry value name of an element ("Number", "Strings", ..., "Identifer", ...).
QString ColorElementName(TColorElement element);

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4 };

// A colour as stored: a named system colour ("clWindow") or an explicit RGB value.
struct TStoredColor {
  QString name; // "clWindow", "clNavy"...; empty for an explicit value
  QRgb rgb = 0; // the explicit value, or the name's colour
  bool operator==(const TStoredColor &o) const { return name.compare(o.name, Qt::CaseInsensitive) == 0 && rgb == o.rgb; }
};

struct TElementColors {
  TStoredColor foreground, background;
  int style = 0;
  bool operator==(const TElementColors &o) const = default;
};

struct TEditorColors {
  std::array<TElementColors, ColorElementCount> elements;
  TStoredColor backColor, rightMarginColor;
  QString fontName;
  int fontSize = 10;
};

// "clNavy" or "$00800000" (blue-green-red) into a colour; nothing when unreadable.
std::optional<TStoredColor> ParseColor(const QString &text);
// The stored form: the name when it has one, else "$00BBGGRR".
QString FormatColor(const TStoredColor &color);
// The colour a name stands for on screen (clWindow and clWindowText follow the palette).
QColor ScreenColor(const TStoredColor &color);

TElementColors DefaultElementColors(TColorElement element);
TEditorColors DefaultEditorColors();
// A stored value; missing, empty or unreadable parts take the element's defaults.
TElementColors ParseElementColors(const QString &value, const TElementColors &defaults);
QString FormatElementColors(const TElementColors &colors);

// Reads and writes the section's values under EditorColors in the registry.
TEditorColors ReadEditorColors(const QString &section);
void WriteEditorColors(const QString &section, const TEditorColors &colors);

// The editor parameters written under "Params" by the Options dialog (never read back).
struct TParams {
  bool DoubleClickLine = false, UndoAfterSave = true, KeepTrailingBlanks = true, AutoIndent = true, SmartTab = true,
       BackspaceUnindents = true, GroupUndo = true, CursorBeyondEOF = false, SytaxHighlighting = true;
  QString TabStops = QStringLiteral("3 5");
  int RightMargin = 80;
};
void WriteParams(const TParams &params);

} // namespace tarnwick::source
