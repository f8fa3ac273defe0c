#pragma once
// Our own reader of a ZIP central directory (offsets, attributes, comments, zip64).

#include "archives/engine/ArcTypes.h"

#include <QByteArray>
#include <QHash>
#include <QVector>
#include <cstdint>
#include <optional>

namespace tarnwick::archives {

struct TZipEnd {
  int64_t EndOffset = 0;     // where the end record sits
  int64_t DirOffset = 0;     // where the central directory really starts
  int64_t DirSize = 0;
  int64_t PrefixShift = 0;   // bytes before the archive not counted by its offsets (SFX stub)
  uint64_t EntryCount = 0;
  QByteArray Comment;
  QByteArray Record;         // the end-of-central-directory record as stored
};

struct TZipDirectory {
  std::optional<TZipEnd> End;
  QVector<TArcEntry> Entries;
  QString Comment;
  // OnCorruptZipHeader flags: 0x10 local headers fine, 0x08 central fine, 0x01 end fine.
  uint8_t HeadFlag = 0;
  // Unicode Path fields whose name check failed (the name was changed since), to the names used.
  QHash<QString, QString> StaleUnicodeNames;
};

// Looks for the end record whose central directory is present; nullopt when none.
std::optional<TZipEnd> FindZipEnd(const uchar *data, int64_t size);
// Reads every central-directory entry; comments are cut to `commentBufSize` bytes.
TZipDirectory ReadZipDirectory(const uchar *data, int64_t size, int commentBufSize = 32000);
// The name of a ZIP method number as listed ("Stored", "Deflated", ...).
QString ZipMethodName(int method);
// Decodes a stored name: UTF-8 when flagged, else the legacy code page (IBM437 unless set).
QString DecodeZipName(const QByteArray &raw, bool utf8);
// The code page of names stored without the UTF-8 flag, by its name ("IBM437", "IBM850",
// "windows-1252"...); `name` must outlive its use (a literal).
void SetLegacyCodePage(const char *name);
const char *LegacyCodePage();
// Whether a central-directory name is UTF-8: flagged, or valid UTF-8 written on a Unix host
// (whose tools store the bytes of the name as they are).
bool ZipNameIsUtf8(const QByteArray &raw, uint16_t flags, uint16_t versionMadeBy);

} // namespace tarnwick::archives
