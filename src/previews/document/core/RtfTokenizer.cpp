/*
 * Splits RTF bytes into tokens on demand: group braces, control words with an optional signed
 * parameter, control symbols, \'hh hex bytes and runs of plain text. Carriage returns and line
 * feeds outside control symbols are dropped. Tokens point into the input, so the input must
 * outlive them, and the reader uses TakeBinary to take \bin data straight off the same position.
 */
#include "RtfTokenizer.h"

namespace tarnwick::document {

namespace {

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (IsDigit(c))
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

constexpr qsizetype kMaxWordLength = 32;
constexpr qint64 kParamLimit = 2147483647;

} // namespace

TRtfToken TRtfTokenizer::Next() {
  // Line breaks carry no meaning in RTF text, so they are skipped between tokens.
  while (m_pos < m_in.size() && (m_in[m_pos] == '\r' || m_in[m_pos] == '\n'))
    ++m_pos;
  TRtfToken t;
  if (m_pos >= m_in.size())
    return t;
  switch (m_in[m_pos]) {
  case '{':
    ++m_pos;
    t.kind = TRtfToken::GroupOpen;
    return t;
  case '}':
    ++m_pos;
    t.kind = TRtfToken::GroupClose;
    return t;
  case '\\':
    return ReadControl();
  default:
    return ReadText();
  }
}

TRtfToken TRtfTokenizer::ReadText() {
  TRtfToken t;
  t.kind = TRtfToken::Text;
  const qsizetype start = m_pos;
  while (m_pos < m_in.size()) {
    const char c = m_in[m_pos];
    // Runs stop at line breaks too, so one line of text may come as several runs.
    if (c == '{' || c == '}' || c == '\\' || c == '\r' || c == '\n')
      break;
    ++m_pos;
  }
  t.word = m_in.sliced(start, m_pos - start);
  return t;
}

TRtfToken TRtfTokenizer::ReadControl() {
  TRtfToken t;
  ++m_pos; // the backslash
  // A backslash at the very end yields an End token, which stops the reader.
  if (m_pos >= m_in.size())
    return t;
  const char first = m_in[m_pos];
  if (!IsAlpha(first)) {
    ++m_pos;
    if (first == '\'') {
      // A \' without two hex digits gives the symbol 0, and the characters after the quote are
      // then read as text.
      const int hi = m_pos < m_in.size() ? HexValue(m_in[m_pos]) : -1;
      const int lo = m_pos + 1 < m_in.size() ? HexValue(m_in[m_pos + 1]) : -1;
      if (hi < 0 || lo < 0) {
        t.kind = TRtfToken::Symbol;
        t.symbol = 0;
        return t;
      }
      m_pos += 2;
      t.kind = TRtfToken::Hex;
      t.hex = static_cast<unsigned char>(hi * 16 + lo);
      return t;
    }
    t.kind = TRtfToken::Symbol;
    // A backslash before a line break becomes the symbol '\n', which the reader treats as \par.
    t.symbol = (first == '\r' || first == '\n') ? '\n' : first;
    return t;
  }
  const qsizetype start = m_pos;
  while (m_pos < m_in.size() && IsAlpha(m_in[m_pos]))
    ++m_pos;
  t.kind = TRtfToken::Word;
  // Names longer than 32 letters are cut to 32, but the whole name is still consumed.
  t.word = m_in.sliced(start, qMin(m_pos - start, kMaxWordLength));
  bool negative = false;
  if (m_pos + 1 < m_in.size() && m_in[m_pos] == '-' && IsDigit(m_in[m_pos + 1])) {
    negative = true;
    ++m_pos;
  }
  qint64 value = 0;
  while (m_pos < m_in.size() && IsDigit(m_in[m_pos])) {
    t.hasParam = true;
    // The parameter is capped at 2147483647, so "\fs99999999999" reads as that, and a negative one
    // as -2147483647.
    value = qMin(value * 10 + (m_in[m_pos] - '0'), kParamLimit);
    ++m_pos;
  }
  t.param = int(negative ? -value : value);
  if (m_pos < m_in.size() && m_in[m_pos] == ' ')
    ++m_pos; // the delimiting space belongs to the control word
  return t;
}

QByteArrayView TRtfTokenizer::TakeBinary(qint64 count) {
  // The count is bounded by the bytes left, and a negative count takes nothing.
  const qsizetype n = qsizetype(qBound<qint64>(0, count, m_in.size() - m_pos));
  const QByteArrayView data = m_in.sliced(m_pos, n);
  m_pos += n;
  return data;
}

} // namespace tarnwick::document
