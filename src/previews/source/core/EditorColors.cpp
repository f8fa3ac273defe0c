/*
 * Converts the source editor's colour settings to and from their stored text and reads and writes
 * them in the registry. A TStoredColor keeps a name and an RGB value, because the stored form is
 * either a colour name or a blue-green-red number. ParseColor and FormatColor convert between that
 * text and TStoredColor, and ScreenColor gives the colour to draw, taking system colours from the
 * application palette when there is one. ReadEditorColors starts from the built-in defaults and
 * replaces only the parts that parse.
 */
#include "previews/source/core/EditorColors.h"

#include "settings/Registry.h"

#include <QGuiApplication>
#include <QPalette>
#include <QStringList>

namespace tarnwick::source {

using settings::HKEY_CURRENT_USER;

namespace {

// Colour constants as the stored strings name them (values in blue-green-red order).
struct TNamedColor {
  const char *name;
  quint32 bgr;
};
constexpr TNamedColor kNamedColors[] = {
    {"clBlack", 0x000000},  {"clMaroon", 0x000080},  {"clGreen", 0x008000},   {"clOlive", 0x008080},
    {"clNavy", 0x800000},   {"clPurple", 0x800080},  {"clTeal", 0x808000},    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},     {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},    {"clWhite", 0xFFFFFF},
    {"clLtGray", 0xC0C0C0}, {"clDkGray", 0x808080},  {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},  {"clMedGray", 0xA4A0A0},
};

// System colours: their fallback values when no palette is at hand.
struct TSystemColor {
  const char *name;
  QPalette::ColorRole role;
  QPalette::ColorGroup group;
  quint32 bgr;
};
constexpr TSystemColor kSystemColors[] = {
    {"clWindow", QPalette::Base, QPalette::Active, 0xFFFFFF},
    {"clWindowText", QPalette::Text, QPalette::Active, 0x000000},
    {"clHighlight", QPalette::Highlight, QPalette::Active, 0x6A240A},
    {"clHighlightText", QPalette::HighlightedText, QPalette::Active, 0xFFFFFF},
    {"clBtnFace", QPalette::Button, QPalette::Active, 0xC0C0C0},
    {"clBtnText", QPalette::ButtonText, QPalette::Active, 0x000000},
    {"clGrayText", QPalette::Text, QPalette::Disabled, 0x808080},
};

// 0x800000 puts 0x80 in the blue channel: qRgb(0, 0, 0x80). ToBgr is the inverse and drops alpha.
QRgb FromBgr(quint32 bgr) { return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF)); }
quint32 ToBgr(QRgb rgb) { return quint32(qRed(rgb)) | quint32(qGreen(rgb)) << 8 | quint32(qBlue(rgb)) << 16; }

// Each caller passes a name from the tables above, so the optional it dereferences is filled.
TStoredColor Named(const char *name) { return *ParseColor(QLatin1String(name)); }
TStoredColor Value(quint32 bgr) { return {QString(), FromBgr(bgr)}; }

// Indexed by TColorElement, so the order must follow the enum; the strings are the registry value
// names, "Identifer" as spelled.
constexpr const char *kElementNames[ColorElementCount] = {"Number",       "Strings",     "Symbol",    "Comment",
                                                          "Reserved",     "Identifer",   "Preproc",   "FunctionCall",
                                                          "Declaration",  "Statement",   "PlainText"};

// Section "Pascal" gives SettingsKey("EditorColors\\Pascal").
QString ColorsKey(const QString &section) { return settings::SettingsKey(QStringLiteral("EditorColors\\") + section); }

} // namespace

QString ColorElementName(TColorElement element) { return QLatin1String(kElementNames[element]); }

// Names match case-insensitively but come back in the table's spelling. System colours get their
// fallback value here, and ScreenColor replaces it with the palette colour later. "$" marks hex,
// otherwise decimal: "$00800000" and "8388608" both give blue 0x80. Negative values and values
// above 32 bits are rejected, and the mask drops the top byte.
std::optional<TStoredColor> ParseColor(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty())
    return std::nullopt;
  for (const TNamedColor &c : kNamedColors)
    if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
      return TStoredColor{QLatin1String(c.name), FromBgr(c.bgr)};
  for (const TSystemColor &c : kSystemColors)
    if (t.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0)
      return TStoredColor{QLatin1String(c.name), FromBgr(c.bgr)};
  bool ok = false;
  const qlonglong value = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 10);
  if (!ok || value < 0 || value > 0xFFFFFFFFLL)
    return std::nullopt;
  return TStoredColor{QString(), FromBgr(quint32(value) & 0xFFFFFF)};
}

// Named colours are written back by name, so a system colour stays tied to the palette. An
// explicit qRgb(0x12, 0x34, 0x56) becomes "$00563412", which ParseColor reads back to the same
// value.
QString FormatColor(const TStoredColor &color) {
  if (!color.name.isEmpty())
    return color.name;
  return QLatin1Char('$') + QString::number(ToBgr(color.rgb), 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

// System colours follow the palette only when a QGuiApplication exists; without one, the stored
// fallback is used. Other names and explicit values always use their stored RGB.
QColor ScreenColor(const TStoredColor &color) {
  for (const TSystemColor &c : kSystemColors)
    if (color.name.compare(QLatin1String(c.name), Qt::CaseInsensitive) == 0 && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
      return QGuiApplication::palette().color(c.group, c.role);
  return QColor(color.rgb);
}

// Every default has a clWindow background, which ApplyColors paints with BackColor. The default
// branch covers identifiers, function calls, declarations, statements and plain text.
TElementColors DefaultElementColors(TColorElement element) {
  const TStoredColor window = Named("clWindow");
  const TStoredColor text = Named("clWindowText");
  switch (element) {
  case ceNumber: return {Value(0x800000), window, 0};
  case ceStrings: return {Value(0x000080), window, 0};
  case ceSymbol: return {Value(0xFF0000), window, 0};
  case ceComment: return {Value(0x008080), window, fsItalic};
  case ceReserved: return {text, window, fsBold};
  case cePreproc: return {Value(0x008000), window, 0};
  default: return {text, window, 0};
  }
}

TEditorColors DefaultEditorColors() {
  TEditorColors colors;
  for (int e = 0; e < ColorElementCount; ++e)
    colors.elements[e] = DefaultElementColors(TColorElement(e));
  colors.backColor = Named("clWindow");
  colors.rightMarginColor = Named("clSilver");
  colors.fontName = QStringLiteral("Courier New");
  colors.fontSize = 10;
  return colors;
}

// "clNavy,,3" gives navy on the default background, bold and italic. An empty value splits into
// one empty part, so everything keeps its default. A style outside 0..7 keeps the default style,
// and parts after the third are ignored.
TElementColors ParseElementColors(const QString &value, const TElementColors &defaults) {
  TElementColors out = defaults;
  const QStringList parts = value.split(QLatin1Char(','));
  if (parts.size() > 0)
    out.foreground = ParseColor(parts.at(0)).value_or(defaults.foreground);
  if (parts.size() > 1)
    out.background = ParseColor(parts.at(1)).value_or(defaults.background);
  if (parts.size() > 2) {
    bool ok = false;
    const int style = parts.at(2).trimmed().toInt(&ok);
    out.style = ok && style >= 0 && style <= 7 ? style : defaults.style;
  }
  return out;
}

QString FormatElementColors(const TElementColors &colors) {
  return FormatColor(colors.foreground) + QLatin1Char(',') + FormatColor(colors.background) + QLatin1Char(',') +
         QString::number(colors.style);
}

TEditorColors ReadEditorColors(const QString &section) {
  TEditorColors colors = DefaultEditorColors();
  const QString key = ColorsKey(section);
  // Each element's default is passed in as the fallback, so an unreadable entry leaves only that
  // element at its defaults.
  for (int e = 0; e < ColorElementCount; ++e)
    colors.elements[e] = ParseElementColors(settings::ReadString(HKEY_CURRENT_USER, key, QLatin1String(kElementNames[e])),
                                            colors.elements[e]);
  colors.backColor = ParseColor(settings::ReadString(HKEY_CURRENT_USER, key, QStringLiteral("BackColor"))).value_or(colors.backColor);
  colors.rightMarginColor =
      ParseColor(settings::ReadString(HKEY_CURRENT_USER, key, QStringLiteral("RightMarginColor"))).value_or(colors.rightMarginColor);
  if (const QString font = settings::ReadString(HKEY_CURRENT_USER, key, QStringLiteral("FontName")); !font.isEmpty())
    colors.fontName = font;
  const int size = settings::ReadInteger(HKEY_CURRENT_USER, key, QStringLiteral("FontSize"));
  // Sizes outside 1..199 keep the default of 10.
  if (size > 0 && size < 200)
    colors.fontSize = size;
  return colors;
}

void WriteEditorColors(const QString &section, const TEditorColors &colors) {
  const settings::RegistryBatch batch;
  const QString key = ColorsKey(section);
  for (int e = 0; e < ColorElementCount; ++e)
    settings::WriteString(HKEY_CURRENT_USER, key, QLatin1String(kElementNames[e]), true, FormatElementColors(colors.elements[e]));
  settings::WriteString(HKEY_CURRENT_USER, key, QStringLiteral("BackColor"), true, FormatColor(colors.backColor));
  settings::WriteString(HKEY_CURRENT_USER, key, QStringLiteral("FontName"), true, colors.fontName);
  settings::WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("FontSize"), true, colors.fontSize);
  settings::WriteString(HKEY_CURRENT_USER, key, QStringLiteral("RightMarginColor"), true, FormatColor(colors.rightMarginColor));
}

// Written under EditorColors\Params, with the value names, "SytaxHighlighting" included, exactly
// as stored.
void WriteParams(const TParams &p) {
  const settings::RegistryBatch batch;
  const QString key = ColorsKey(QStringLiteral("Params"));
  const std::pair<const char *, bool> flags[] = {
      {"DoubleClickLine", p.DoubleClickLine}, {"UndoAfterSave", p.UndoAfterSave}, {"KeepTrailingBlanks", p.KeepTrailingBlanks},
      {"AutoIndent", p.AutoIndent},           {"SmartTab", p.SmartTab},           {"BackspaceUnindents", p.BackspaceUnindents},
      {"GroupUndo", p.GroupUndo},             {"CursorBeyondEOF", p.CursorBeyondEOF}, {"SytaxHighlighting", p.SytaxHighlighting}};
  for (const auto &[name, value] : flags)
    settings::WriteBool(HKEY_CURRENT_USER, key, QLatin1String(name), true, value);
  settings::WriteString(HKEY_CURRENT_USER, key, QStringLiteral("TabStops"), true, p.TabStops);
  settings::WriteInteger(HKEY_CURRENT_USER, key, QStringLiteral("RightMargin"), true, p.RightMargin);
}

} // namespace tarnwick::source
