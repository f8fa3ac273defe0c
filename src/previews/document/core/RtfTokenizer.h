#pragma once
// Splits RTF bytes into groups, control words, control symbols and text runs.

#include <QByteArrayView>

namespace tarnwick::document {

struct TRtfToken {
  enum Kind { End, GroupOpen, GroupClose, Word, Symbol, Hex, Text };
  Kind kind = End;
  QByteArrayView word; // Word: the name; Text: the run (no CR or LF)
  bool hasParam = false;
  int param = 0;
  char symbol = 0;   // Symbol: the character after the backslash
  unsigned char hex = 0; // Hex: the byte of \'hh
};

class TRtfTokenizer {
public:
  explicit TRtfTokenizer(QByteArrayView input) : m_in(input) {}
  TRtfToken Next();
  // The raw bytes after \binN (at most what is left of the input).
  QByteArrayView TakeBinary(qint64 count);

private:
  TRtfToken ReadControl();
  TRtfToken ReadText();

  QByteArrayView m_in;
  qsizetype m_pos = 0;
};

} // namespace tarnwick::document
