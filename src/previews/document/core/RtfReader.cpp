/*
 * Builds a QTextDocument from RTF. TRtfParser pulls tokens from TRtfTokenizer and keeps a stack of
 * TGroup copies, one per open brace, so formatting set inside a group is undone when the group
 * closes. The destination of each group decides where words and text go: body text, the font,
 * color or list tables, picture hex, old-style \pn numbering, or nowhere. Body text collects in
 * m_bytes and m_text and is inserted with the group's character format only at FlushText, so any
 * step that changes format or structure flushes first. A finished paragraph only sets
 * m_parPending, and its new block is created when more content arrives, so no empty block trails
 * the document.
 */
#include "RtfReader.h"

#include "RtfCodePages.h"
#include "RtfTokenizer.h"

#include <QColor>
#include <QImage>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>

#include <map>
#include <utility>
#include <vector>

namespace tarnwick::document {

namespace {

constexpr int kMaxDepth = 1024;        // deeper groups are read as skipped
constexpr int kMaxUnicodeSkip = 16;
constexpr int kMaxColumns = 64;    // \ucN beyond this is treated as this
constexpr qreal kTwipsPerPixel = 15.0; // 1440 twips per inch at 96 pixels per inch

// Upr: {\upr{ANSI text}{\*\ud{Unicode text}}}, of which only \ud is read.
enum class TDest { Text, Skip, FontTable, ColorTable, ListTable, ListOverrides, Pict, Pn, Upr };

// Paragraph properties of a group; \pard resets all of them to these defaults.
struct TPara {
  Qt::Alignment align = Qt::AlignLeft;
  int left = 0, right = 0, first = 0, before = 0, after = 0; // twips
  bool inTable = false;
  bool pageBreakBefore = false; // \pagebb
  // ls is the \ls list override number (0 means none); level is \ilvl, kept within 0..8.
  int ls = 0, level = 0;
  // Set only through \pn words; any value other than undefined makes the paragraph a list item.
  QTextListFormat::Style pnStyle = QTextListFormat::ListStyleUndefined;
};

// State copied from the parent group by OpenGroup, so changes made inside a group are dropped when
// it closes.
struct TGroup {
  TDest dest = TDest::Text;
  QTextCharFormat fmt;
  int font = -1;
  int uc = 1;
  bool hidden = false; // \v: text not shown
  TPara para;
};

struct TFont {
  QByteArray name;
  // Set at the ';' that ends a font table entry, so later text in the same entry is not added to
  // the name.
  bool named = false;
  // 0 means the font gives no code page, and the document's \ansicpg or \ansi/\mac/\pc/\pca
  // setting applies.
  int codePage = 0;
};

struct TListDef {
  int id = 0;
  // One \levelnfc value per \listlevel, indexed by \ilvl; a level with no \levelnfc keeps 0
  // (decimal).
  std::vector<int> levelNfc;
};

struct TPicture {
  enum Kind { None, Png, Jpeg, Other } kind = None;
  QByteArray data;
  // The high hex digit waiting for its partner, or -1 when the next digit starts a new byte.
  int nibble = -1;
  int width = 0, height = 0, goalWidth = 0, goalHeight = 0, scaleX = 100, scaleY = 100;
};

// Maps \levelnfc numbering formats to Qt list styles: 23 and 255 give a disc, and unknown formats
// fall back to decimal.
QTextListFormat::Style StyleOfNfc(int nfc) {
  switch (nfc) {
  case 0: return QTextListFormat::ListDecimal;
  case 1: return QTextListFormat::ListUpperRoman;
  case 2: return QTextListFormat::ListLowerRoman;
  case 3: return QTextListFormat::ListUpperAlpha;
  case 4: return QTextListFormat::ListLowerAlpha;
  case 23: case 255: return QTextListFormat::ListDisc;
  default: return QTextListFormat::ListDecimal;
  }
}

// Returns a null QChar for words that are not in the table, which OnWord uses to fall through to
// formatting words. \line becomes U+2028, which QTextDocument shows as a line break inside the
// same block.
QChar SpecialCharacter(QByteArrayView word) {
  static const struct { const char *word; char16_t ch; } table[] = {
      {"emdash", 0x2014}, {"endash", 0x2013}, {"lquote", 0x2018}, {"rquote", 0x2019},
      {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"bullet", 0x2022}, {"emspace", 0x2003},
      {"enspace", 0x2002}, {"qmspace", 0x2005}, {"tab", u'\t'}, {"line", 0x2028},
      {"zwj", 0x200D}, {"zwnj", 0x200C}, {"ltrmark", 0x200E}, {"rtlmark", 0x200F}};
  for (const auto &e : table)
    if (word == e.word)
      return QChar(e.ch);
  return QChar();
}

// The contents of these groups never reach the document. \pntext and \listtext hold prewritten
// list numbers, which QTextList draws itself, and \nonshppict holds a second copy of a picture
// already given in \shppict.
bool IsSkippedDestination(QByteArrayView word) {
  static const char *const names[] = {
      "stylesheet", "info", "header", "headerl", "headerr", "headerf", "footer", "footerl",
      "footerr", "footerf", "footnote", "pntext", "listtext", "nonshppict", "fldinst", "txe",
      "xe", "tc", "rxe", "datafield", "template", "revtbl", "author", "operator", "title",
      "subject", "keywords", "comment", "doccomm", "company", "category", "buptim", "creatim",
      "printim", "revtim", "annotation", "atnid", "atnauthor", "ftnsep", "ftnsepc", "ftncn",
      "aftnsep", "aftnsepc", "aftncn", "objdata", "objclass", "pgdsctbl", "themedata",
      "colorschememapping", "datastore", "latentstyles", "xmlnstbl", "rsidtbl", "generator",
      "userprops", "docvar", "bkmkstart", "bkmkend", "mmathPr", "shpinst"};
  for (const char *n : names)
    if (word == n)
      return true;
  return false;
}

class TRtfParser {
public:
  TRtfParser(QByteArrayView rtf, QTextDocument *doc) : m_tokens(rtf), m_doc(doc), m_cursor(doc) {}
  void Run();

private:
  TGroup &Top() { return m_stack.back(); }
  TPara &Para() { return m_stack.back().para; }
  TPara &OuterPara();
  // While groups past kMaxDepth are open, everything reads as skipped and the stack is not
  // touched.
  TDest Dest() const { return m_overflow > 0 ? TDest::Skip : m_stack.back().dest; }

  void OpenGroup();
  void CloseGroup();
  void OnWord(const TRtfToken &t);
  void OnSymbol(char symbol);
  void OnHex(unsigned char byte);
  void OnText(QByteArrayView text);
  bool ConsumeUnicodeSkip(qsizetype &count);

  bool OnDestinationWord(QByteArrayView w);
  bool OnDocumentWord(QByteArrayView w, const TRtfToken &t);
  bool OnCharacterWord(QByteArrayView w, const TRtfToken &t);
  bool OnParagraphWord(QByteArrayView w, const TRtfToken &t);
  bool OnTableWord(QByteArrayView w, const TRtfToken &t);
  void OnFontTableWord(QByteArrayView w, const TRtfToken &t);
  void OnColorTableWord(QByteArrayView w, const TRtfToken &t);
  void OnListWord(QByteArrayView w, const TRtfToken &t);
  void OnPictWord(QByteArrayView w, const TRtfToken &t);
  void OnPnWord(QByteArrayView w, const TRtfToken &t);

  int CodePage();
  void AddBytes(QByteArrayView bytes);
  void AddChar(QChar c);
  void FlushBytes();
  void FlushText();
  QTextCharFormat PlainFormat() const;
  QString FamilyOf(const TFont &font) const;
  QColor ColorAt(int index) const;
  void SetFont(int index);

  void EnsurePlace(bool forceTable = false);
  void StartTable();
  void MoveToCell();
  void EndTable();
  void EndParagraph();
  void EndCell();
  void EndRow();
  void ApplyBlockFormat();
  void AddToList(const TPara &p);
  void FinishPicture();
  void FinishDocument();

  TRtfTokenizer m_tokens;
  QTextDocument *m_doc;
  QTextCursor m_cursor;
  std::vector<TGroup> m_stack;
  // Count of braces opened past kMaxDepth; each close first undoes one of these before any real
  // group is popped.
  int m_overflow = 0;
  // Set by \* and cleared by the next word or group brace; an unknown word right after \* turns
  // its group into Skip.
  bool m_starred = false;
  bool m_finished = false;
  int m_ucSkip = 0;

  int m_ansiCodePage = 1252;
  int m_defaultFont = 0;
  std::map<int, TFont> m_fonts;
  int m_fontEntry = -1;
  std::vector<QColor> m_colors;
  // Components of the color table entry being read; -1 means not given since the last ';'.
  int m_red = -1, m_green = -1, m_blue = -1;
  std::vector<TListDef> m_lists;
  bool m_inListLevel = false;
  std::map<int, int> m_overrides; // \ls -> \listid
  int m_overrideListId = 0;

  QByteArray m_bytes;
  // Code page that the bytes in m_bytes are in; AddBytes flushes before bytes of another code page
  // are added.
  int m_bytesCodePage = 0;
  std::map<int, QStringDecoder> m_decoders;
  QString m_text;

  // True after a paragraph has ended; the next block is inserted only when more content arrives,
  // in EnsurePlace.
  bool m_parPending = false;
  bool m_pageBreakNext = false; // \page: the next paragraph starts a page
  // Open lists continue only while list paragraphs with the same key follow; a plain paragraph, a
  // cell end or a table end clears the map, so numbering starts over.
  std::map<int, QTextList *> m_openLists; // list key -> list, while list paragraphs follow
  QTextTable *m_table = nullptr;
  int m_row = 0, m_col = 0;
  // m_rowPending and m_cellPending mark that \row or \cell moved m_row/m_col, and the cursor moves
  // there only with the next content.
  bool m_rowPending = false, m_cellPending = false;
  std::vector<int> m_cellx;

  TPicture m_pict;
  int m_images = 0;
};

void TRtfParser::Run() {
  // A base group under the outermost brace, so Top() always has an element; a '}' with only this
  // group left is ignored.
  m_stack.push_back(TGroup());
  Top().fmt = PlainFormat();
  Top().font = m_defaultFont;
  for (TRtfToken t = m_tokens.Next(); t.kind != TRtfToken::End && !m_finished;
       t = m_tokens.Next()) {
    switch (t.kind) {
    case TRtfToken::GroupOpen: OpenGroup(); break;
    case TRtfToken::GroupClose: CloseGroup(); break;
    case TRtfToken::Word: OnWord(t); break;
    case TRtfToken::Symbol: OnSymbol(t.symbol); break;
    case TRtfToken::Hex: OnHex(t.hex); break;
    case TRtfToken::Text: OnText(t.word); break;
    case TRtfToken::End: break;
    }
  }
  // Input that ends before its outermost group is closed still gets its last text and paragraph
  // format.
  if (!m_finished)
    FinishDocument();
}

void TRtfParser::FinishDocument() {
  FlushText();
  // When m_parPending is set, the last paragraph already got its format from EndParagraph, and the
  // cursor sits in no block yet.
  if (!m_parPending)
    ApplyBlockFormat();
  m_finished = true;
}

TPara &TRtfParser::OuterPara() {
  // Writes from a \pn group go to the nearest enclosing paragraph state, because the \pn group's
  // own copy is dropped when it closes.
  for (auto it = m_stack.rbegin(); it != m_stack.rend(); ++it)
    if (it->dest != TDest::Pn)
      return it->para;
  return m_stack.front().para;
}

void TRtfParser::OpenGroup() {
  // Text written before the brace keeps the format it had, since the new group may change the
  // format.
  FlushText();
  m_ucSkip = 0;
  m_starred = false;
  if (m_overflow > 0 || int(m_stack.size()) >= kMaxDepth) {
    ++m_overflow;
    return;
  }
  // The new group starts as a copy of its parent, so character, paragraph and destination state
  // are inherited.
  m_stack.push_back(m_stack.back());
  if (Top().dest == TDest::Upr)
    Top().dest = TDest::Skip; // the ANSI copy; \ud turns its own group back to text
}

void TRtfParser::CloseGroup() {
  FlushText();
  m_ucSkip = 0;
  m_starred = false;
  if (m_overflow > 0) {
    --m_overflow;
    return;
  }
  if (m_stack.size() <= 1)
    return;
  // Size 2 means the outermost {\rtf group is closing: the document is finished and the Run loop
  // stops.
  if (m_stack.size() == 2) {
    FinishDocument(); // the outermost group: what follows it is not read
    return;
  }
  const TDest closing = Top().dest;
  m_stack.pop_back();
  // A picture is inserted once the whole \pict group, including nested groups, has been read.
  if (closing == TDest::Pict && Top().dest != TDest::Pict)
    FinishPicture();
  // Leaving the font table: names are known only now, so the current font is set again to pick up
  // its family, e.g. when \deff0 came before the table.
  if (closing == TDest::FontTable && Top().dest != TDest::FontTable) {
    m_fontEntry = -1;
    SetFont(Top().font);
  }
}

// Drops up to m_ucSkip characters from the front of a text run and returns whether any were
// dropped. For m_ucSkip 1 and the run "?abc", count falls from 4 to 3 and the caller keeps "abc".
bool TRtfParser::ConsumeUnicodeSkip(qsizetype &count) {
  const qsizetype n = qMin<qsizetype>(m_ucSkip, count);
  m_ucSkip -= int(n);
  count -= n;
  return n > 0;
}

void TRtfParser::OnWord(const TRtfToken &t) {
  const QByteArrayView w = t.word;
  if (m_ucSkip > 0 && w != "bin") {
    --m_ucSkip;
    return;
  }
  if (w == "bin") {
    // The binary bytes are taken even when unused, so they are never read as RTF tokens.
    const QByteArrayView data = m_tokens.TakeBinary(t.param);
    if (m_ucSkip > 0)
      --m_ucSkip;
    else if (Dest() == TDest::Pict)
      m_pict.data.append(data);
    return;
  }
  if (w == "ud" && m_overflow == 0 && m_stack.size() >= 2 &&
      m_stack[m_stack.size() - 2].dest == TDest::Upr) {
    Top().dest = TDest::Text;
    m_starred = false;
    return;
  }
  if (Dest() == TDest::Skip)
    return;
  const bool starred = m_starred;
  m_starred = false;
  // Known destination words are handled whether or not \* came before them.
  if (OnDestinationWord(w))
    return;
  // Per RTF, \* before an unknown destination word means its group can be ignored.
  if (starred) {
    Top().dest = TDest::Skip;
    return;
  }
  switch (Dest()) {
  case TDest::FontTable: OnFontTableWord(w, t); return;
  case TDest::ColorTable: OnColorTableWord(w, t); return;
  case TDest::ListTable:
  case TDest::ListOverrides: OnListWord(w, t); return;
  case TDest::Pict: OnPictWord(w, t); return;
  case TDest::Pn: OnPnWord(w, t); return;
  case TDest::Upr: return;
  case TDest::Text: break;
  case TDest::Skip: return;
  }
  if (w == "u") {
    AddChar(QChar(char16_t(t.param < -32768 || t.param > 65535 ? 0xFFFD
                           : t.param < 0                      ? t.param + 65536
                                                              : t.param)));
    m_ucSkip = Top().uc;
    return;
  }
  const QChar special = SpecialCharacter(w);
  if (!special.isNull()) {
    AddChar(special);
    return;
  }
  // Every remaining word may change the format or structure, so pending text is inserted with the
  // format it was written in.
  FlushText();
  if (OnDocumentWord(w, t) || OnCharacterWord(w, t) || OnParagraphWord(w, t))
    return;
  // Unknown words end up here and are ignored.
  OnTableWord(w, t);
}

bool TRtfParser::OnDestinationWord(QByteArrayView w) {
  TDest dest;
  if (w == "fonttbl")
    dest = TDest::FontTable;
  else if (w == "colortbl")
    dest = TDest::ColorTable;
  else if (w == "listtable")
    dest = TDest::ListTable;
  else if (w == "listoverridetable")
    dest = TDest::ListOverrides;
  else if (w == "pict")
    dest = TDest::Pict;
  else if (w == "pn")
    dest = TDest::Pn;
  else if (w == "shppict")
    return true; // its \pict is read as usual
  else if (w == "upr")
    dest = Dest() == TDest::Text ? TDest::Upr : TDest::Skip;
  else if (IsSkippedDestination(w))
    dest = TDest::Skip;
  else
    return false;
  // Any \pict starts a fresh picture; one outside body text is skipped, so it never reaches
  // FinishPicture.
  if (dest == TDest::Pict) {
    m_pict = TPicture();
    if (Dest() != TDest::Text)
      dest = TDest::Skip;
  }
  // \pn outside body text is skipped, so OuterPara always finds a body text group when it is read.
  if (dest == TDest::Pn && Dest() != TDest::Text)
    dest = TDest::Skip;
  Top().dest = dest;
  return true;
}

bool TRtfParser::OnDocumentWord(QByteArrayView w, const TRtfToken &t) {
  if (w == "ansi")
    m_ansiCodePage = 1252;
  else if (w == "mac")
    m_ansiCodePage = 10000;
  else if (w == "pc")
    m_ansiCodePage = 437;
  else if (w == "pca")
    m_ansiCodePage = 850;
  else if (w == "ansicpg" && t.param > 0)
    m_ansiCodePage = t.param;
  else if (w == "deff") {
    // The default font also applies to \plain and to the format built by PlainFormat.
    m_defaultFont = t.param;
    SetFont(t.param);
  } else if (w == "uc")
    Top().uc = qBound(0, t.param, kMaxUnicodeSkip);
  else
    return false;
  return true;
}

void TRtfParser::SetFont(int index) {
  // The font number is kept even if the table has no such entry yet, so CodePage and the family
  // can resolve it later.
  Top().font = index;
  const auto it = m_fonts.find(index);
  if (it != m_fonts.end() && !it->second.name.isEmpty())
    Top().fmt.setFontFamilies(QStringList(FamilyOf(it->second)));
}

bool TRtfParser::OnCharacterWord(QByteArrayView w, const TRtfToken &t) {
  QTextCharFormat &f = Top().fmt;
  // A word with no parameter or a nonzero one turns a toggle on; \b0 turns it off.
  const bool on = !t.hasParam || t.param != 0;
  if (w == "plain") {
    f = PlainFormat();
    // The family is already in PlainFormat; only the number used for code page lookups must be
    // reset too.
    Top().font = m_defaultFont;
    Top().hidden = false;
  } else if (w == "b")
    f.setFontWeight(on ? QFont::Bold : QFont::Normal);
  else if (w == "i")
    f.setFontItalic(on);
  else if (w == "ul" || w == "uld" || w == "uldb" || w == "uldash" || w == "ulw" ||
           w == "ulth" || w == "ulwave" || w == "uldashd" || w == "uldashdd")
    f.setFontUnderline(on);
  else if (w == "ulnone")
    f.setFontUnderline(false);
  else if (w == "strike" || w == "striked")
    f.setFontStrikeOut(on);
  else if (w == "fs" && t.param > 0)
    f.setFontPointSize(qMin(t.param, 3276) / 2.0);
  else if (w == "f")
    SetFont(t.param);
  else if (w == "cf") {
    // An invalid color, from an out-of-range index or an entry with no components, means
    // automatic, so the color is cleared, not set.
    const QColor c = ColorAt(t.param);
    if (c.isValid())
      f.setForeground(c);
    else
      f.clearForeground();
  } else if (w == "cb" || w == "highlight" || w == "chcbpat") {
    const QColor c = ColorAt(t.param);
    if (c.isValid())
      f.setBackground(c);
    else
      f.clearBackground();
  } else if (w == "super")
    f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
  else if (w == "sub")
    f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
  else if (w == "nosupersub")
    f.setVerticalAlignment(QTextCharFormat::AlignNormal);
  else if (w == "v")
    Top().hidden = on;
  else
    return false;
  return true;
}

bool TRtfParser::OnParagraphWord(QByteArrayView w, const TRtfToken &t) {
  TPara &p = Para();
  const bool on = !t.hasParam || t.param != 0;
  if (w == "par" || w == "sect") {
    // Sections are read as plain paragraph breaks.
    EndParagraph();
  } else if (w == "page") {
    EndParagraph();
    // The page break goes on the paragraph that follows, through ApplyBlockFormat.
    m_pageBreakNext = true;
  } else if (w == "pagebb")
    p.pageBreakBefore = on;
  else if (w == "pard")
    p = TPara();
  else if (w == "ql")
    p.align = Qt::AlignLeft;
  else if (w == "qc")
    p.align = Qt::AlignHCenter;
  else if (w == "qr")
    p.align = Qt::AlignRight;
  else if (w == "qj")
    p.align = Qt::AlignJustify;
  else if (w == "li" || w == "lin")
    p.left = t.param;
  else if (w == "ri" || w == "rin")
    p.right = t.param;
  else if (w == "fi")
    p.first = t.param;
  else if (w == "sb")
    p.before = t.param;
  else if (w == "sa")
    p.after = t.param;
  else if (w == "ls")
    p.ls = t.param;
  else if (w == "ilvl")
    p.level = qBound(0, t.param, 8);
  else
    return false;
  return true;
}

bool TRtfParser::OnTableWord(QByteArrayView w, const TRtfToken &t) {
  // Only marks the paragraph; the table is created or entered when its content is placed, in
  // EnsurePlace.
  if (w == "intbl")
    Para().inTable = true;
  else if (w == "trowd")
    m_cellx.clear();
  else if (w == "cellx") {
    // Boundaries past the 64th are dropped.
    if (m_cellx.size() < size_t(kMaxColumns))
      m_cellx.push_back(t.param);
  } else if (w == "cell")
    EndCell();
  else if (w == "row")
    EndRow();
  else if (w == "nestcell")
    AddChar(QLatin1Char('\t'));
  else if (w == "nestrow")
    EndParagraph();
  else
    return false;
  return true;
}

void TRtfParser::OnFontTableWord(QByteArrayView w, const TRtfToken &t) {
  if (w == "f") {
    // Each \fN starts a new entry, replacing any earlier entry with the same number.
    m_fontEntry = t.param;
    m_fonts[t.param] = TFont();
  } else if (m_fontEntry >= 0 && w == "fcharset") {
    // \cpg overrides \fcharset when it comes later in the entry, and the reverse.
    m_fonts[m_fontEntry].codePage = CodePageOfCharset(t.param);
  } else if (m_fontEntry >= 0 && w == "cpg" && t.param > 0) {
    m_fonts[m_fontEntry].codePage = t.param;
  }
}

void TRtfParser::OnColorTableWord(QByteArrayView w, const TRtfToken &t) {
  // Components are kept within 0..255, e.g. \red300 reads as 255.
  const int v = qBound(0, t.param, 255);
  if (w == "red")
    m_red = v;
  else if (w == "green")
    m_green = v;
  else if (w == "blue")
    m_blue = v;
}

void TRtfParser::OnListWord(QByteArrayView w, const TRtfToken &t) {
  // Override table: each \listoverride maps its \ls number to the \listid before it, e.g. \listid5
  // then \ls2 maps 2 to 5.
  if (Dest() == TDest::ListOverrides) {
    if (w == "listoverride")
      m_overrideListId = 0;
    else if (w == "listid")
      m_overrideListId = t.param;
    else if (w == "ls")
      m_overrides[t.param] = m_overrideListId;
    return;
  }
  if (w == "list") {
    m_lists.push_back(TListDef());
    m_inListLevel = false;
  } else if (m_lists.empty()) {
    return;
  } else if (w == "listlevel") {
    m_lists.back().levelNfc.push_back(0);
    m_inListLevel = true;
  } else if ((w == "levelnfc" || w == "levelnfcn") && m_inListLevel) {
    // Only a \levelnfc inside a \listlevel is kept, so a stray one cannot touch an empty levelNfc.
    m_lists.back().levelNfc.back() = t.param;
  } else if (w == "listid") {
    m_lists.back().id = t.param;
  }
}

void TRtfParser::OnPictWord(QByteArrayView w, const TRtfToken &t) {
  if (w == "pngblip")
    m_pict.kind = TPicture::Png;
  else if (w == "jpegblip")
    m_pict.kind = TPicture::Jpeg;
  else if (w == "wmetafile" || w == "emfblip" || w == "macpict" || w == "dibitmap" ||
           w == "wbitmap")
    m_pict.kind = TPicture::Other;
  else if (w == "picw")
    m_pict.width = t.param;
  else if (w == "pich")
    m_pict.height = t.param;
  else if (w == "picwgoal")
    m_pict.goalWidth = t.param;
  else if (w == "pichgoal")
    m_pict.goalHeight = t.param;
  else if (w == "picscalex" && t.param > 0)
    m_pict.scaleX = qMin(t.param, 10000);
  else if (w == "picscaley" && t.param > 0)
    m_pict.scaleY = qMin(t.param, 10000);
}

void TRtfParser::OnPnWord(QByteArrayView w, const TRtfToken &) {
  TPara &p = OuterPara();
  if (w == "pnlvlblt")
    p.pnStyle = QTextListFormat::ListDisc;
  else if (w == "pnlvlbody" || (w.startsWith("pnlvl") && w != "pnlvlcont" &&
                                p.pnStyle == QTextListFormat::ListStyleUndefined))
    p.pnStyle = QTextListFormat::ListDecimal;
  else if (w == "pndec")
    p.pnStyle = QTextListFormat::ListDecimal;
  else if (w == "pnucltr")
    p.pnStyle = QTextListFormat::ListUpperAlpha;
  else if (w == "pnlcltr")
    p.pnStyle = QTextListFormat::ListLowerAlpha;
  else if (w == "pnucrm")
    p.pnStyle = QTextListFormat::ListUpperRoman;
  else if (w == "pnlcrm")
    p.pnStyle = QTextListFormat::ListLowerRoman;
}

void TRtfParser::OnSymbol(char symbol) {
  if (symbol == '*') {
    m_starred = true;
    return;
  }
  if (m_ucSkip > 0) {
    --m_ucSkip;
    return;
  }
  if (Dest() != TDest::Text) {
    // In the font table the escaped characters \\, \{ and \} are part of a font name.
    if (Dest() == TDest::FontTable && m_fontEntry >= 0 && !m_fonts[m_fontEntry].named &&
        (symbol == '\\' || symbol == '{' || symbol == '}'))
      m_fonts[m_fontEntry].name.append(symbol);
    return;
  }
  switch (symbol) {
  case '\\': case '{': case '}': AddChar(QLatin1Char(symbol)); break;
  case '~': AddChar(QChar(0x00A0)); break;
  case '-': AddChar(QChar(0x00AD)); break;
  case '_': AddChar(QChar(0x2011)); break;
  // A backslash before a line break is read as \par.
  case '\n': FlushText(); EndParagraph(); break;
  default: break;
  }
}

void TRtfParser::OnHex(unsigned char byte) {
  if (m_ucSkip > 0) {
    --m_ucSkip;
    return;
  }
  const char c = char(byte);
  switch (Dest()) {
  // Hex bytes are decoded later with the current code page, e.g. \'e9 gives é in code page 1252.
  case TDest::Text: AddBytes(QByteArrayView(&c, 1)); break;
  case TDest::FontTable:
    if (m_fontEntry >= 0 && !m_fonts[m_fontEntry].named)
      m_fonts[m_fontEntry].name.append(c);
    break;
  default: break;
  }
}

void TRtfParser::OnText(QByteArrayView text) {
  qsizetype count = text.size();
  // Unicode fallback characters are cut from the front of the run, and a run used up by them is
  // dropped.
  if (ConsumeUnicodeSkip(count))
    text = text.sliced(text.size() - count);
  if (text.isEmpty())
    return;
  switch (Dest()) {
  case TDest::Text: AddBytes(text); return;
  case TDest::FontTable: {
    if (m_fontEntry < 0)
      return;
    TFont &font = m_fonts[m_fontEntry];
    for (const char c : text) {
      // ';' ends the font name, e.g. "Times New Roman;" gives the family "Times New Roman"; what
      // follows in the entry is ignored.
      if (c == ';') {
        font.named = true;
        font.name = font.name.trimmed();
      } else if (!font.named) {
        font.name.append(c);
      }
    }
    return;
  }
  case TDest::ColorTable:
    for (const char c : text) {
      if (c != ';')
        continue;
      // Each ';' closes an entry; an entry with no components, like the usual leading ";", is an
      // invalid color that means automatic.
      m_colors.push_back(m_red < 0 && m_green < 0 && m_blue < 0
                             ? QColor()
                             : QColor(qMax(0, m_red), qMax(0, m_green), qMax(0, m_blue)));
      m_red = m_green = m_blue = -1;
    }
    return;
  case TDest::Pict:
    for (const char c : text) {
      // Characters that are not hex digits, such as spaces, are skipped; the nibble carries over
      // between runs because the tokenizer ends runs at line breaks.
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0)
        continue;
      if (m_pict.nibble < 0) {
        m_pict.nibble = v;
      } else {
        // Two digits make one byte, e.g. "89" gives 0x89.
        m_pict.data.append(char(m_pict.nibble * 16 + v));
        m_pict.nibble = -1;
      }
    }
    return;
  default: return;
  }
}

// The current font's code page wins; otherwise the document's ANSI code page is used.
int TRtfParser::CodePage() {
  const auto it = m_fonts.find(Top().font);
  if (it != m_fonts.end() && it->second.codePage > 0)
    return it->second.codePage;
  return m_ansiCodePage;
}

void TRtfParser::AddBytes(QByteArrayView bytes) {
  if (Top().hidden)
    return;
  const int cp = CodePage();
  // Bytes of two code pages must not be decoded by the same decoder, so the collected bytes are
  // decoded first.
  if (cp != m_bytesCodePage)
    FlushBytes();
  m_bytesCodePage = cp;
  // Control bytes below 0x20 are dropped, except tab.
  for (const char c : bytes) {
    if (c == '\t')
      m_bytes.append(c);
    else if (uchar(c) >= 0x20)
      m_bytes.append(c);
  }
}

void TRtfParser::AddChar(QChar c) {
  if (Top().hidden)
    return;
  FlushBytes();
  m_text.append(c);
}

void TRtfParser::FlushBytes() {
  if (m_bytes.isEmpty())
    return;
  // Decoders are cached per code page; being stateless, each batch of bytes is decoded on its own.
  auto it = m_decoders.find(m_bytesCodePage);
  if (it == m_decoders.end())
    it = m_decoders
             .emplace(m_bytesCodePage, QStringDecoder(CodecNameOfCodePage(m_bytesCodePage).constData(),
                                                      QStringDecoder::Flag::Stateless))
             .first;
  m_text.append(it->second.decode(m_bytes));
  m_bytes.clear();
}

void TRtfParser::FlushText() {
  FlushBytes();
  if (m_text.isEmpty())
    return;
  // EnsurePlace may create the table, move to a cell or start the pending new block before the
  // text goes in.
  EnsurePlace();
  m_cursor.insertText(m_text, Top().fmt);
  m_text.clear();
}

QTextCharFormat TRtfParser::PlainFormat() const {
  QTextCharFormat f;
  // 12 points is the size used after \plain and at the start of the document.
  f.setFontPointSize(12);
  const auto it = m_fonts.find(m_defaultFont);
  if (it != m_fonts.end() && !it->second.name.isEmpty())
    f.setFontFamilies(QStringList(FamilyOf(it->second)));
  return f;
}

// Font names are bytes in the font's own code page.
QString TRtfParser::FamilyOf(const TFont &font) const {
  // A font with no code page uses the document's ANSI code page.
  const int cp = font.codePage > 0 ? font.codePage : m_ansiCodePage;
  QStringDecoder decoder(CodecNameOfCodePage(cp).constData(), QStringDecoder::Flag::Stateless);
  return decoder.decode(font.name);
}

QColor TRtfParser::ColorAt(int index) const {
  if (index < 0 || size_t(index) >= m_colors.size())
    return QColor();
  return m_colors[size_t(index)];
}

void TRtfParser::EnsurePlace(bool forceTable) {
  // forceTable lets \cell build or enter a table even when no paragraph in it set \intbl.
  if (forceTable || Para().inTable) {
    if (!m_table)
      StartTable();
    else if (m_rowPending || m_cellPending)
      MoveToCell();
  } else if (m_table) {
    EndTable();
  }
  if (m_parPending) {
    // The new block gets a default block format; the real one is set when the paragraph ends, by
    // ApplyBlockFormat.
    m_cursor.insertBlock(QTextBlockFormat(), Top().fmt);
    m_parPending = false;
  }
}

void TRtfParser::StartTable() {
  // The table's first cell is itself the new block, so a pending paragraph break is not inserted.
  m_parPending = false;
  const int columns = qMax<int>(1, int(m_cellx.size()));
  QTextTableFormat format;
  format.setCellPadding(2);
  format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
  QList<QTextLength> widths;
  int previous = 0;
  for (const int x : m_cellx) {
    // Column widths come from differences of \cellx boundaries in twips, at least 8 pixels:
    // \cellx1440\cellx2880 gives 96 and 96.
    widths.append(QTextLength(QTextLength::FixedLength, qMax(8.0, (x - previous) / kTwipsPerPixel)));
    previous = x;
  }
  if (!widths.isEmpty())
    format.setColumnWidthConstraints(widths);
  m_table = m_cursor.insertTable(1, columns, format);
  m_row = m_col = 0;
  m_rowPending = m_cellPending = false;
  m_cursor = m_table->cellAt(0, 0).firstCursorPosition();
}

void TRtfParser::MoveToCell() {
  // Rows are appended as needed, so a table grows one row per \row.
  if (m_row >= m_table->rows())
    m_table->appendRows(m_row - m_table->rows() + 1);
  // Cells past the 64th column all go into the last column.
  m_col = qMin(m_col, kMaxColumns - 1);
  if (m_col >= m_table->columns())
    m_table->appendColumns(m_col - m_table->columns() + 1);
  m_rowPending = m_cellPending = false;
  m_parPending = false;
  m_cursor = m_table->cellAt(m_row, m_col).firstCursorPosition();
}

void TRtfParser::EndTable() {
  // The cursor moves to the block after the table, so later paragraphs go below it.
  m_cursor = m_table->lastCursorPosition();
  m_cursor.movePosition(QTextCursor::NextBlock);
  m_table = nullptr;
  m_rowPending = m_cellPending = m_parPending = false;
  m_openLists.clear();
}

void TRtfParser::EndParagraph() {
  EnsurePlace();
  // The format is applied to the block just finished, while the cursor is still in it.
  ApplyBlockFormat();
  m_parPending = true;
}

void TRtfParser::EndCell() {
  if (m_parPending) {
    m_parPending = false; // "\par\cell": the cell's last paragraph has ended already
    // The paragraph already has its format, so only the place is made sure; a cell with no content
    // still gets a table.
    EnsurePlace(true);
  } else {
    EnsurePlace(true);
    ApplyBlockFormat();
  }
  m_openLists.clear();
  m_parPending = false;
  m_cellPending = true;
  // The cursor moves to the next cell only when content for it arrives, in MoveToCell.
  ++m_col;
}

void TRtfParser::EndRow() {
  // A \row with no table, or a second \row with no content between, adds no row.
  if (!m_table || m_rowPending)
    return;
  m_rowPending = true;
  m_cellPending = false;
  m_parPending = false;
  ++m_row;
  m_col = 0;
}

void TRtfParser::ApplyBlockFormat() {
  const TPara &p = Para();
  // A paragraph with \ls or a \pn style is a list item; its indent comes from the list, so the
  // left margin and first-line indent are not set.
  const bool listed = p.ls > 0 || p.pnStyle != QTextListFormat::ListStyleUndefined;
  QTextBlockFormat f;
  f.setAlignment(p.align);
  if (!listed) {
    // Twips become pixels at 15 per pixel, e.g. \li720 gives a 48-pixel margin; negative margins
    // count as 0.
    f.setLeftMargin(qMax(0, p.left) / kTwipsPerPixel);
    f.setTextIndent(p.first / kTwipsPerPixel);
  }
  f.setRightMargin(qMax(0, p.right) / kTwipsPerPixel);
  f.setTopMargin(qMax(0, p.before) / kTwipsPerPixel);
  f.setBottomMargin(qMax(0, p.after) / kTwipsPerPixel);
  // The break comes from \pagebb on this paragraph or from a \page just before it.
  if (p.pageBreakBefore || std::exchange(m_pageBreakNext, false))
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
  m_cursor.setBlockFormat(f);
  if (listed)
    AddToList(p);
  else
    m_openLists.clear();
}

void TRtfParser::AddToList(const TPara &p) {
  QTextListFormat::Style style = p.pnStyle;
  // Lists are keyed so that paragraphs of the same list and level join one QTextList: \pn lists by
  // their negated style value, \ls lists by \ls*16+\ilvl, e.g. \ls2\ilvl1 gives 33.
  int key = -int(style);
  if (p.ls > 0) {
    style = QTextListFormat::ListDisc;
    const auto o = m_overrides.find(p.ls);
    // The style is found through the override table: \ls number, then \listid, then the
    // definition's format for this level; if any link is missing, a disc is used.
    const int listId = o != m_overrides.end() ? o->second : -1;
    for (const TListDef &def : m_lists)
      if (def.id == listId && size_t(p.level) < def.levelNfc.size())
        style = StyleOfNfc(def.levelNfc[size_t(p.level)]);
    key = p.ls * 16 + p.level;
  }
  const auto it = m_openLists.find(key);
  if (it != m_openLists.end()) {
    it->second->add(m_cursor.block());
    return;
  }
  QTextListFormat format;
  format.setStyle(style);
  // The list indent follows the level, so \ilvl0 is indent 1.
  format.setIndent(p.level + 1);
  m_openLists[key] = m_cursor.createList(format);
}

void TRtfParser::FinishPicture() {
  // The picture is taken and reset first, so an early return leaves no stale data for the next
  // one.
  TPicture pict = std::move(m_pict);
  m_pict = TPicture();
  if (pict.kind != TPicture::Png && pict.kind != TPicture::Jpeg)
    return;
  QImage image;
  if (!image.loadFromData(pict.data, pict.kind == TPicture::Png ? "PNG" : "JPEG"))
    return;
  // Each picture gets its own resource name, e.g. "rtf-image:1", through which the image format
  // finds its data.
  const QString name = QStringLiteral("rtf-image:%1").arg(++m_images);
  m_doc->addResource(QTextDocument::ImageResource, QUrl(name), pict.data);
  QTextImageFormat format;
  format.setName(name);
  // \picwgoal is in twips, e.g. 1440 gives 96 pixels, and \picscalex50 then gives 48; without a
  // goal size the decoded image's size is used.
  const qreal w = pict.goalWidth > 0 ? pict.goalWidth / kTwipsPerPixel : image.width();
  const qreal h = pict.goalHeight > 0 ? pict.goalHeight / kTwipsPerPixel : image.height();
  format.setWidth(w * pict.scaleX / 100.0);
  format.setHeight(h * pict.scaleY / 100.0);
  // Pending text comes before the picture in the document.
  FlushText();
  EnsurePlace();
  m_cursor.insertImage(format);
}

} // namespace

bool LooksLikeRtf(const QByteArray &head) {
  qsizetype i = 0;
  // Blanks and line breaks before "{\rtf" are allowed.
  while (i < head.size() && (head.at(i) == ' ' || head.at(i) == '\t' || head.at(i) == '\r' ||
                             head.at(i) == '\n'))
    ++i;
  return QByteArrayView(head).sliced(i).startsWith("{\\rtf");
}

bool ReadRtf(const QByteArray &rtf, QTextDocument *doc, QString *error) {
  if (!LooksLikeRtf(rtf)) {
    if (error)
      *error = QStringLiteral("The file is not in RTF format.");
    return false;
  }
  const bool undo = doc->isUndoRedoEnabled();
  // Building the document is not recorded as undo steps; the earlier setting is restored
  // afterwards.
  doc->setUndoRedoEnabled(false);
  doc->clear();
  TRtfParser(rtf, doc).Run();
  doc->setUndoRedoEnabled(undo);
  return true;
}

} // namespace tarnwick::document
