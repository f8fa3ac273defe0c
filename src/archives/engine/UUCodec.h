#pragma once
// UU and XX encoding and decoding of our own.

#include <QByteArray>
#include <QString>
#include <QVector>

namespace tarnwick::archives {

struct TUUFile {
  QString Name;       // the name on the "begin" line
  unsigned Mode = 0644;
  QByteArray Data;
  bool XX = false;
  int Error = 0;      // engine code when the body was damaged, else 0
};

// Every "begin ... end" section in `text`, UU or XX (a "table" block before "begin" is used),
// and every "begin-base64 ... ====" section.
QVector<TUUFile> UUDecodeAll(const QByteArray &text);

struct TUUEncodeOptions {
  bool XX = false;
  bool WriteTable = false;
  unsigned Mode = 0644;
};
// The encoded text of one file: optional table, begin line, 45-byte lines, end.
QByteArray UUEncode(const QByteArray &data, const QString &name, const TUUEncodeOptions &opt);
// Splits encoded text into volumes of at most `kbytes` KB each, cut at line ends.
QVector<QByteArray> SplitVolumes(const QByteArray &encoded, int kbytes);
// The file name of volume `index` (0-based) of `outFile`: "x.uue", "x.002.uue", ...
QString VolumeFileName(const QString &outFile, int index);

} // namespace tarnwick::archives
