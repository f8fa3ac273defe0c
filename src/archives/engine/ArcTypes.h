#pragma once
// Archive types, compression methods, per-entry facts, error codes and display texts.

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace tarnwick::archives {

enum TArcType {
  atNA, atUnsupported, atFileOpenErr, atUnknown, atACE, atArc, atArcExe, atArj, atArjExe,
  atBh, atBhExe, atCab, atGZip, atHa, atJar, atLha, atLhaExe, atLzh, atLzhExe, atMsGZ,
  atPak, atPakExe, atRar, atRarExe, atTar, atUue, atZip, atZipExe, atZipMV, atZoo,
};
constexpr int ArcTypeCount = atZoo + 1;

// The status-bar name, padded with blanks to 10 characters ("MsGZ" is followed by a tab).
QString ArcTypeName(TArcType t);

bool IsRecognisedType(TArcType t);
bool IsWritableType(TArcType t);
bool IsExtractableType(TArcType t);
bool SupportsPassword(TArcType t);
// `ext` with its dot, any case.
bool IsKnownArchiveExtension(const QString &ext);

enum TCompressMethod {
  cmStore, cmDeflate, cmFuse, cmFrozen1, cmFrozen5, cmMsZip, cmLzx, cmQuantum,
  cmUUEncode, cmXXEncode, cmTarred, cmGzipTar,
};
// "Store", "Deflate", ... (the enumeration name without "cm").
QString CompressMethodName(TCompressMethod m);
enum TDeflateType { dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX };
int ZlibLevel(TDeflateType t);
enum TDateAttribute { daFileDate, daSysDate, daMaxFileDate };
enum TStoredDirNames { sdNone, sdAbsolute, sdAbsoluteNoDrv, sdRelative, sdRelativeStoreStart };
enum TSwitch { swAdd, swMove, swDelete, swRead };
enum TOverwriteMode { omOverwrite, omSkip };

// Facts of one entry as the lister reports them.
struct TArcEntry {
  QString FileName;      // stored name with its folder, "/" separated
  QDateTime DateTime;    // invalid where the format stores none
  int64_t PackedSize = 0;
  int64_t UnpackedSize = 0;
  QString Method;
  uint32_t ExternalAttr = 0;
  uint32_t CRC = 0;
  int64_t Offset = 0;
  int FileNum = 0;
  bool Encrypted = false;
  bool IsDir = false;
  bool UnixHost = false; // attributes in the Unix form (ACE/RAR made on Unix)
  QString VolumeName;
  QString Comment;
  int Ratio() const;
};

struct TEntryTotals {
  int64_t Packed = 0;
  int64_t Unpacked = 0;
};

// The totals ratio rule: integer percent saved.
int Ratio(int64_t packed, int64_t unpacked);

// Attribute letters + " (" + value + ")"; the Unix form when `unixForm`.
QString AttrText(TArcType type, uint32_t attr, bool unixForm);

// The string-table text of an engine code; empty when unknown.
QString ErrorText(int code);
// Whether the output list shows a report with this code.
bool IsShownErrorCode(int code);
// One output-list line; empty when the code is not shown.
QString FormatErrorLine(const QString &archive, const QString &fn, int code, const QString &msgEx);

} // namespace tarnwick::archives
