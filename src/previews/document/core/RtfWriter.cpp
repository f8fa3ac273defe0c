#include "RtfWriter.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <map>
#include <utility>

namespace tarnwick::document {

namespace {

// Converts Qt's pixel lengths to RTF twips: Twips(10.4) gives qRound64(156.0), written as "156".
constexpr qreal kTwipsPerPixel = 15.0;
// Each RTF list definition gets this many levels, and WriteBlock clamps a block's list indent into
// 1..kListLevels before choosing its level.
constexpr int kListLevels = 9;

QByteArray Num(qint64 n) { return QByteArray::number(n); }
QByteArray Twips(qreal pixels) { return Num(qRound64(pixels * kTwipsPerPixel)); }

bool IsBullet(QTextListFormat::Style style) {
  return style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
         style == QTextListFormat::ListSquare;
}

// Maps a list style to the number written after \levelnfc. Decimal gives 0 and the roman and alpha
// styles give 1 to 4. Every other style, the bullet styles included, falls to 23.
int NfcOfStyle(QTextListFormat::Style style) {
  switch (style) {
  case QTextListFormat::ListUpperRoman: return 1;
  case QTextListFormat::ListLowerRoman: return 2;
  case QTextListFormat::ListUpperAlpha: return 3;
  case QTextListFormat::ListLowerAlpha: return 4;
  case QTextListFormat::ListDecimal: return 0;
  default: return 23;
  }
}

class TRtfWriter {
public:
  explicit TRtfWriter(const QTextDocument &doc);
  QByteArray Write();

private:
  void WriteFrame(const QTextFrame *frame);
  void WriteTable(const QTextTable *table);
  void WriteBlock(const QTextBlock &block, bool inTable);
  void WriteListText(const QTextBlock &block, const QTextList *list);
  void WriteFragment(const QTextFragment &fragment);
  void WriteImage(const QTextImageFormat &format);
  QByteArray CharacterWords(const QTextCharFormat &f);
  void WriteText(QStringView text);
  int FontIndex(const QString &family);
  int ColorIndex(const QColor &color);
  int ListIndex(const QTextList *list);
  QByteArray Header();
  QByteArray Escaped(QStringView text);

  const QTextDocument &m_doc;
  QByteArray m_body;
  QStringList m_fonts;
  QList<QRgb> m_colors;
  std::map<const QTextList *, int> m_lists;
  QList<QTextListFormat::Style> m_listStyles;
  std::map<char16_t, unsigned char> m_cp1252; // upper half of windows-1252
};

TRtfWriter::TRtfWriter(const QTextDocument &doc) : m_doc(doc) {
  QStringDecoder decoder("windows-1252", QStringDecoder::Flag::Stateless);
  for (int b = 0x80; b < 0x100; ++b) {
    const char byte = char(b);
    const QString s = decoder.decode(QByteArrayView(&byte, 1));
    if (s.size() == 1)
      m_cp1252.emplace(s.at(0).unicode(), static_cast<unsigned char>(b));
  }
}

QByteArray TRtfWriter::Write() {
  // Font 0 must be the default family, because the header declares \deff0 and a fragment with no
  // family writes no \f word.
  m_fonts.append(m_doc.defaultFont().family());
  WriteFrame(m_doc.rootFrame());
  // The header is built after the body because FontIndex, ColorIndex and ListIndex fill its tables
  // while the body is written. The closing brace ends the group that Header opens.
  return Header() + m_body + "}\n";
}

// Reuses WriteText for header strings: it swaps an empty buffer into m_body, then swaps the
// escaped text out and the body back in.
QByteArray TRtfWriter::Escaped(QStringView text) {
  const QByteArray saved = std::exchange(m_body, QByteArray());
  WriteText(text);
  return std::exchange(m_body, saved);
}

QByteArray TRtfWriter::Header() {
  QByteArray h = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
  for (int i = 0; i < m_fonts.size(); ++i) {
    h += "{\\f" + Num(i) + "\\fnil\\fcharset0 " + Escaped(m_fonts.at(i)) + ";}";
  }
  // The color table starts with an empty entry, which is why ColorIndex counts positions from 1.
  h += "}\n{\\colortbl;";
  for (const QRgb rgb : m_colors)
    h += "\\red" + Num(qRed(rgb)) + "\\green" + Num(qGreen(rgb)) + "\\blue" + Num(qBlue(rgb)) + ';';
  h += "}\n";
  if (!m_listStyles.isEmpty()) {
    h += "{\\*\\listtable\n";
    for (int i = 0; i < m_listStyles.size(); ++i) {
      const QTextListFormat::Style style = m_listStyles.at(i);
      h += "{\\list\\listtemplateid" + Num(i + 1);
      for (int level = 0; level < kListLevels; ++level) {
        h += "{\\listlevel\\levelnfc" + Num(NfcOfStyle(style)) +
             "\\leveljc0\\levelstartat1\\levelfollow0";
        // Non-bullet level text has length 2: the placeholder for level `level`, then a dot. Its
        // \levelnumbers entry says the number sits at offset 1. Bullet styles use a one-character
        // text with no number positions.
        h += IsBullet(style) ? QByteArray("{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}")
                             : "{\\leveltext\\'02\\'0" + Num(level) + ".;}{\\levelnumbers\\'01;}";
        // Each level hangs 360 twips to the left of an indent of 720 per level: level 0 gets
        // \li720 and level 8 gets \li6480. These are the same values WriteBlock writes on list
        // paragraphs.
        h += "\\fi-360\\li" + Num(720 * (level + 1)) + '}';
      }
      // List ids run from 1 in the order lists were first seen. These are the numbers ListIndex
      // hands out, and the override table maps each one to the \ls value of the same number.
      h += "{\\listname ;}\\listid" + Num(i + 1) + "}\n";
    }
    h += "}\n{\\*\\listoverridetable\n";
    for (int i = 0; i < m_listStyles.size(); ++i)
      h += "{\\listoverride\\listid" + Num(i + 1) + "\\listoverridecount0\\ls" + Num(i + 1) + "}\n";
    h += "}\n";
  }
  h += "\\viewkind4\n";
  return h;
}

void TRtfWriter::WriteFrame(const QTextFrame *frame) {
  // The iterator yields child frames and blocks in document order. Each block at this level ends
  // with \par, while WriteTable closes the blocks inside tables.
  for (auto it = frame->begin(); !it.atEnd(); ++it) {
    if (const QTextFrame *child = it.currentFrame()) {
      if (const auto *table = qobject_cast<const QTextTable *>(child))
        WriteTable(table);
      else
        WriteFrame(child);
    } else if (it.currentBlock().isValid()) {
      WriteBlock(it.currentBlock(), false);
      m_body += "\\par\n";
    }
  }
}

void TRtfWriter::WriteTable(const QTextTable *table) {
  const int columns = table->columns();
  const QList<QTextLength> widths = table->format().columnWidthConstraints();
  for (int r = 0; r < table->rows(); ++r) {
    m_body += "\\trowd\\trgaph108";
    qreal x = 0;
    for (int c = 0; c < columns; ++c) {
      const QTextLength w = c < widths.size() ? widths.at(c) : QTextLength();
      // A column without a fixed width gets 2160 twips (144 pixels). \cellx gives each cell's
      // right edge, so x accumulates: two unconstrained columns give \cellx2160 and \cellx4320.
      x += w.type() == QTextLength::FixedLength ? w.rawValue() : 2160 / kTwipsPerPixel;
      m_body += "\\cellx" + Twips(x);
    }
    m_body += '\n';
    for (int c = 0; c < columns; ++c) {
      const QTextTableCell cell = table->cellAt(r, c);
      // For a merged cell, cellAt returns the same cell at every position it covers. Only its
      // top-left position writes content; the others write an empty table paragraph, so each row
      // still has one \cell per \cellx.
      if (cell.row() == r && cell.column() == c) {
        const QTextBlock last = cell.lastCursorPosition().block();
        // Blocks in a cell are separated by \par, but the cell's last block gets none because
        // \cell ends it.
        for (QTextBlock b = cell.firstCursorPosition().block(); b.isValid(); b = b.next()) {
          WriteBlock(b, true);
          if (b == last)
            break;
          m_body += "\\par\n";
        }
      } else {
        m_body += "\\pard\\intbl";
      }
      m_body += "\\cell\n";
    }
    m_body += "\\row\n";
  }
  // Resets paragraph properties so the next paragraph is not read as part of the table.
  m_body += "\\pard\n";
}

void TRtfWriter::WriteBlock(const QTextBlock &block, bool inTable) {
  const QTextBlockFormat f = block.blockFormat();
  m_body += "\\pard";
  if (inTable)
    m_body += "\\intbl";
  // Centre is checked before justify and right. Left alignment writes nothing because it is the
  // RTF default.
  const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
  if (a & Qt::AlignHCenter)
    m_body += "\\qc";
  else if (a & Qt::AlignJustify)
    m_body += "\\qj";
  else if (a & Qt::AlignRight)
    m_body += "\\qr";
  const QTextList *list = block.textList();
  if (list) {
    WriteListText(block, list);
    // Indents of 0 or above 9 are clamped, so indent 0 and indent 1 both become \ilvl0 with
    // \li720, and indent 3 becomes \ilvl2 with \li2160.
    const int level = qBound(1, list->format().indent(), kListLevels);
    m_body += "\\ls" + Num(ListIndex(list)) + "\\ilvl" + Num(level - 1) + "\\li" +
              Num(720 * level) + "\\fi-360";
  } else {
    // List paragraphs take their indent from the list level, so the block's own left margin and
    // text indent are written only outside lists.
    if (f.leftMargin() != 0)
      m_body += "\\li" + Twips(f.leftMargin());
    if (f.textIndent() != 0)
      m_body += "\\fi" + Twips(f.textIndent());
  }
  if (f.rightMargin() != 0)
    m_body += "\\ri" + Twips(f.rightMargin());
  if (f.topMargin() != 0)
    m_body += "\\sb" + Twips(f.topMargin());
  if (f.bottomMargin() != 0)
    m_body += "\\sa" + Twips(f.bottomMargin());
  if (f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore)
    m_body += "\\pagebb";
  // The space ends the last control word, so text that starts with a letter or digit is not read
  // as part of it.
  m_body += ' ';
  for (auto it = block.begin(); !it.atEnd(); ++it)
    if (it.fragment().isValid())
      WriteFragment(it.fragment());
}

// Writes the visible marker for readers that ignore the list table: a fixed bullet for bullet
// styles, otherwise Qt's escaped item text for this block, then a tab.
void TRtfWriter::WriteListText(const QTextBlock &block, const QTextList *list) {
  m_body += "{\\listtext ";
  if (IsBullet(list->format().style()))
    m_body += "\\u8226?";
  else
    WriteText(list->itemText(block));
  m_body += "\\tab}";
}

void TRtfWriter::WriteFragment(const QTextFragment &fragment) {
  const QTextCharFormat f = fragment.charFormat();
  if (f.isImageFormat()) {
    const QTextImageFormat image = f.toImageFormat();
    // An image fragment holds one object-replacement character per image, so the image is written
    // once per character.
    for (qsizetype i = 0; i < fragment.text().size(); ++i)
      WriteImage(image);
    return;
  }
  const QByteArray words = CharacterWords(f);
  // Each run gets its own group, so its formatting words end at the closing brace. The space
  // separates the last word from the text.
  m_body += '{' + words;
  if (!words.isEmpty())
    m_body += ' ';
  WriteText(fragment.text());
  m_body += '}';
}

void TRtfWriter::WriteImage(const QTextImageFormat &format) {
  // The resource can be raw bytes, a QImage or a QPixmap. Raw bytes that load and already start as
  // JPEG or PNG are embedded unchanged.
  const QVariant resource = m_doc.resource(QTextDocument::ImageResource, QUrl(format.name()));
  QByteArray data = resource.typeId() == QMetaType::QByteArray ? resource.toByteArray() : QByteArray();
  const bool jpeg = data.startsWith("\xFF\xD8\xFF");
  QImage image;
  // When the bytes do not load, the image is taken from the resource as a QImage or a QPixmap, and
  // the data is cleared so it is re-encoded below.
  if (!image.loadFromData(data)) {
    image = resource.typeId() == QMetaType::QImage ? resource.value<QImage>()
                                                   : resource.value<QPixmap>().toImage();
    data.clear();
  }
  if (image.isNull())
    return;
  // Bytes that loaded but are neither JPEG nor PNG, and images taken from a QImage or QPixmap, are
  // re-encoded as PNG.
  if (data.isEmpty() || (!jpeg && !data.startsWith("\x89PNG"))) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  // \picw and \pich give the source size in pixels. The goal size in twips comes from the format's
  // width and height when they are set: a format width of 200 becomes \picwgoal3000.
  const qreal w = format.width() > 0 ? format.width() : image.width();
  const qreal h = format.height() > 0 ? format.height() : image.height();
  m_body += QByteArray("{\\pict") + (jpeg ? "\\jpegblip" : "\\pngblip") + "\\picw" +
            Num(image.width()) + "\\pich" + Num(image.height()) + "\\picwgoal" + Twips(w) +
            "\\pichgoal" + Twips(h) + '\n';
  const QByteArray hex = data.toHex();
  // The hex dump is split into lines of 128 digits, which is 64 bytes each.
  for (qsizetype i = 0; i < hex.size(); i += 128)
    m_body += hex.mid(i, 128) + '\n';
  m_body += '}';
}

QByteArray TRtfWriter::CharacterWords(const QTextCharFormat &f) {
  QByteArray w;
  // Only the first family is used. An empty list or an empty name leaves the run on the current
  // font.
  const QStringList families = f.fontFamilies().toStringList();
  if (!families.isEmpty() && !families.first().isEmpty())
    w += "\\f" + Num(FontIndex(families.first()));
  if (f.hasProperty(QTextFormat::FontPointSize) && f.fontPointSize() > 0)
    w += "\\fs" + Num(qRound(f.fontPointSize() * 2));
  // Any weight from DemiBold up is written as bold.
  if (f.fontWeight() >= QFont::DemiBold)
    w += "\\b";
  if (f.fontItalic())
    w += "\\i";
  if (f.fontUnderline())
    w += "\\ul";
  if (f.fontStrikeOut())
    w += "\\strike";
  if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript)
    w += "\\super";
  else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript)
    w += "\\sub";
  // A color is written only when its brush is set on the format and is not NoBrush. Foreground and
  // background share one color table.
  if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
    w += "\\cf" + Num(ColorIndex(f.foreground().color()));
  if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
    w += "\\highlight" + Num(ColorIndex(f.background().color()));
  return w;
}

void TRtfWriter::WriteText(QStringView text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // RTF's three special characters are escaped with a backslash. Tabs, breaks and the
    // non-breaking forms below get their own control words.
    if (u == '\\' || u == '{' || u == '}') {
      m_body += '\\';
      m_body += char(u);
    } else if (u == '\t') {
      m_body += "\\tab ";
    } else if (u == 0x2028 || u == 0x2029 || u == '\n') {
      m_body += "\\line ";
    } else if (u == 0x00A0) {
      m_body += "\\~";
    } else if (u == 0x00AD) {
      m_body += "\\-";
    } else if (u == 0x2011) {
      m_body += "\\_";
    } else if (u >= 0x20 && u < 0x80) {
      m_body += char(u);
    } else if (u < 0x20 || u == 0xFFFC) {
      continue;
    } else {
      const auto it = m_cp1252.find(u);
      if (it != m_cp1252.end())
        m_body += "\\'" + QByteArray::number(it->second, 16);
      else
        m_body += "\\u" + Num(qint16(u)) + '?';
    }
  }
}

// Returns the family's position in the font table and adds it at the end on first use. The match
// is exact and case-sensitive.
int TRtfWriter::FontIndex(const QString &family) {
  const qsizetype i = m_fonts.indexOf(family);
  if (i >= 0)
    return int(i);
  m_fonts.append(family);
  return int(m_fonts.size() - 1);
}

int TRtfWriter::ColorIndex(const QColor &color) {
  // Alpha is forced to opaque, so colors that differ only in transparency share one entry. The
  // index returned is one past the list position because entry 0 of the header table is the empty
  // one.
  const QRgb rgb = color.rgb() | 0xFF000000u;
  qsizetype i = m_colors.indexOf(rgb);
  if (i < 0) {
    m_colors.append(rgb);
    i = m_colors.size() - 1;
  }
  return int(i + 1);
}

// Each distinct QTextList pointer gets its own list definition, numbered from 1 in order of first
// use. Its style is fixed when it is first seen.
int TRtfWriter::ListIndex(const QTextList *list) {
  const auto it = m_lists.find(list);
  if (it != m_lists.end())
    return it->second;
  m_listStyles.append(list->format().style());
  const int index = int(m_listStyles.size());
  m_lists[list] = index;
  return index;
}

} // namespace

QByteArray WriteRtf(const QTextDocument &doc) { return TRtfWriter(doc).Write(); }

} // namespace tarnwick::document
