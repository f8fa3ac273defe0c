#pragma once
// The Word import converter: a ".doc" that is really RTF passes through; a Word 97-2003
// document gives its main text from the WordDocument stream's piece table.

#include <QByteArray>
#include <QString>

namespace tarnwick::word {

struct TWordConversion {
  enum Kind { None, Rtf, Text } kind = None;
  QByteArray rtf; // kind == Rtf
  QString text;   // kind == Text: paragraphs end with '\n', table cells with '\t'
  QString error;  // kind == None: why the converter rejected the file
};

// Converts a file's bytes; kind None means the caller falls back to the plain view.
TWordConversion ConvertWordBytes(const QByteArray &bytes);
TWordConversion ConvertWordFile(const QString &path);

// The main document text of a Word 97-2003 WordDocument stream with its table stream
// ("0Table" or "1Table" as the FIB says). Empty with `error` set when the streams are not a
// readable Word 97 document (older versions, encrypted files, broken tables).
QString WordDocumentText(const QByteArray &wordDocument, const QByteArray &table0, const QByteArray &table1,
                         QString *error = nullptr);

} // namespace tarnwick::word
