/*
 * Supplies lookup tables and display formatting for archive types, compression methods,
 * attributes, ratios and engine error codes. Type names, method names and zlib levels are arrays
 * indexed by enumeration value, so their order must match the enumerations in ArcTypes.h. The type
 * sets are small arrays searched linearly through In. Error texts come from one code-to-text table
 * that ErrorText, and through it FormatErrorLine, search in order.
 */
#include "archives/engine/ArcTypes.h"

#include <QStringList>
#include <algorithm>
#include <iterator>
#include <utility>

namespace tarnwick::archives {

namespace {

// One name per TArcType in enumeration order; the array is sized ArcTypeCount, so a new type needs
// a name in the same position here.
const char *const kTypeNames[ArcTypeCount] = {
    "Not avail.", "Unsupport.", "File Error", "Unknown", "ACE", "ARC", "ARC SFX", "ARJ",
    "ARJ SFX", "BH", "BH  SFX", "CAB", "GZip", "HA", "Java JAR", "LHA", "LHA SFX", "LZH",
    "LZH SFX", "MsGZ\t", "PAK", "PAK SFX", "RAR", "RAR SFX", "TAR", "UUE", "ZIP", "ZIP SFX",
    "Zip MVol", "ZOO",
};

// Linear membership test over a fixed array whose length the template takes from its type.
template <size_t N> bool In(TArcType t, const TArcType (&set)[N]) {
  return std::find(std::begin(set), std::end(set), t) != std::end(set);
}

// Searched front to back, so if a code were listed twice the first text would win; codes
// 26000-26002 lie outside the ranges IsShownErrorCode accepts.
const std::pair<int, const char *> kErrors[] = {
    {25102, "File is read-only"},
    {25103, "File is hidden"},
    {25104, "File is a SysFile"},
    {25105, "File is a directory"},
    {25106, "File is a VolumeID"},
    {25107, "Invalid file attribute"},
    {25108, "Bad file header"},
    {25109, "Bad block"},
    {25120, "Bad Huffman code"},
    {25121, "Invalid code encountered"},
    {25122, "Invalid comment header"},
    {25123, "No BEGIN line"},
    {25134, "Incorrect number of bits"},
    {25135, "Broken multi-volume chain"},
    {25136, "Error writing to file"},
    {25137, "Error closing file"},
    {25138, "Incomplete code set"},
    {25139, "Corrupt input"},
    {25150, "Error creating dir"},
    {25151, "File fails CRC check"},
    {25152, "File contains invalid decode tree"},
    {25153, "Unable to create directory"},
    {25154, "Invalid directory"},
    {25155, "Invalid directory... defaulting to current"},
    {25156, "Disk full"},
    {25157, "is not accessible."},
    {25158, "EOF not found"},
    {25166, "Unexpected end of file"},
    {25167, "Unexpected end of line"},
    {25168, "EOL not found"},
    {25169, "Error deleting file(s)"},
    {25170, "Command exec failed"},
    {25171, "Same input and output file-names"},
    {25172, "File not found"},
    {25173, "File size different"},
    {25230, "Warning, unknown flags"},
    {25235, "Error opening file"},
    {25236, "Error reading file or unexpected end of file"},
    {25237, "Header CRC error"},
    {25238, "Header ID error"},
    {25239, "Unexpected line break"},
    {25240, "Line found before 'BEGIN'"},
    {25241, "Skipped illegal char"},
    {25242, "Invalid or unsupported archive type for this operation"},
    {25243, "Invalid file name"},
    {25245, "Invalid length in send_bits"},
    {25246, "Inconsistent bit counts - gencodes"},
    {25247, "Bad lengths"},
    {25248, "Inconsistant local header"},
    {25249, "Insufficient lookahead"},
    {25250, "Maximum volumes 999"},
    {25253, "Out of memory"},
    {25255, "Uninitialized TMemoryStream object"},
    {25256, "Uninitialized TFileStream object"},
    {25257, "Header not found. File may be corrupt"},
    {25258, "Unrar.dll not found"},
    {25259, "Cabinet.dll not found"},
    {25260, "Ace.dll not found"},
    {25262, "Multi-Part GZIP files not supported"},
    {25263, "Too many nested dirs"},
    {25264, "Nothing to decode"},
    {25270, "Required event not assigned"},
    {25280, "Open quote, but no close quote"},
    {25281, "Open paran, but no close paran"},
    {25290, "Password protected"},
    {25292, "Seek error"},
    {25293, "Ambiguous Shannon-Fano decode tree encountered"},
    {25294, "No desktop folder"},
    {25295, "Error getting SHGetSpecialFolderLocation"},
    {25296, "Error getting Shell memory allocator"},
    {25297, "Illegal text for search mode"},
    {25298, "Stack overflow"},
    {25299, "Stream read/write error"},
    {25324, "Streaming not supported with this archive type"},
    {25325, "Hardware does not support high performance timing"},
    {25326, "Unsupported compression method"},
    {25327, "Unknown file type"},
    {25328, "Unsupported version"},
    {25350, "Error updating archive"},
    {25400, "User Aborted"},
    {25402, "Version error"},
    {25450, "Requires Win32 api"},
    {26517, "Invalid password"},
    {26522, "Password failed"},
    {25901, "Extraction of this cabinet requires first disk of set"},
    {25902, "Previous volume in set"},
    {25903, "Next volume in set"},
    {25904, "Cabinet does not belong with this set"},
    {25905, "Insert FIRST diskette of this archive set"},
    {25906, "Insert LAST disk of this archive set"},
    {26800, "Skipped File"},
    {26899, "Nothing to do"},
    {26000, "All_files (*.*)|*.*"},
    {26001, "ALL Archives |*.ace;*.arc;*.arj;*.bh;*.cab;*.enc;*.exe;*.gz;*.ha;*.jar;*.lha;*.lzh;*.pak;*.rar;*.tar;*.uue;*.xxe;*.z;*.zip;*.zoo"},
    {26002, "Executables (*.exe)"},
};

} // namespace

QString ArcTypeName(TArcType t) {
  // Out-of-range values give an empty string instead of indexing past kTypeNames.
  if (t < 0 || t >= ArcTypeCount)
    return {};
  // Pads to 10 characters but never truncates: "Not avail." is already 10, and "ZIP" gets seven
  // blanks.
  return QString::fromLatin1(kTypeNames[t]).leftJustified(10, QLatin1Char(' '));
}

bool IsRecognisedType(TArcType t) {
  // The first four values (not available, unsupported, file error, unknown) do not count as types.
  return t > atUnknown && t < ArcTypeCount;
}

bool IsWritableType(TArcType t) {
  static const TArcType set[] = {atBh, atCab, atGZip, atJar, atLha, atLzh, atTar, atZip, atUue};
  return In(t, set);
}

bool IsExtractableType(TArcType t) {
  static const TArcType set[] = {atACE, atArc, atArcExe, atArj, atArjExe, atBh, atBhExe,
                                 atCab, atGZip, atJar, atLha, atLhaExe, atLzh, atLzhExe,
                                 atRar, atRarExe, atTar, atUue, atZip, atZipExe, atZipMV, atZoo};
  return In(t, set);
}

bool SupportsPassword(TArcType t) {
  static const TArcType set[] = {atBh, atJar, atZip};
  return In(t, set);
}

bool IsKnownArchiveExtension(const QString &ext) {
  static const QStringList known = {".UUE", ".XXE", ".ENC", ".TAR", ".Z",   ".GZ",  ".ZIP",
                                    ".ZOO", ".LHA", ".LZH", ".ARC", ".ARJ", ".BH",  ".PAK",
                                    ".CAB", ".RAR", ".EXE", ".JAR", ".ACE"};
  return known.contains(ext, Qt::CaseInsensitive);
}

QString CompressMethodName(TCompressMethod m) {
  static const char *const names[] = {"Store",   "Deflate", "Fuse",      "Frozen1",
                                      "Frozen5", "MsZip",   "Lzx",       "Quantum",
                                      "UUEncode", "XXEncode", "Tarred", "GzipTar"};
  // Indexed by enumeration value, so cmStore maps to "Store" and cmGzipTar to "GzipTar"; any other
  // value gives an empty string.
  return m >= cmStore && m <= cmGzipTar ? QString::fromLatin1(names[m]) : QString();
}

int ZlibLevel(TDeflateType t) {
  static const int levels[] = {1, 3, 6, 9};
  // Out-of-range values are clamped: dtDeflateS gives 1, dtDeflateF 3, dtDeflateN 6, dtDeflateX 9,
  // and any value above 3 also gives 9.
  return levels[std::clamp(int(t), 0, 3)];
}

int Ratio(int64_t packed, int64_t unpacked) {
  // No saving, or a size of 0, gives 0 rather than a negative or undefined percentage.
  if (packed == 0 || unpacked == 0 || packed >= unpacked)
    return 0;
  // For differences above 100000 both sizes are divided by 100 before the percentage is taken, so
  // the result may differ slightly from the exact one.
  if (unpacked - packed > 100000) {
    packed /= 100;
    unpacked /= 100;
  }
  const int r = int((unpacked - packed) * 100 / unpacked);
  // Any real saving shows at least 1: packed 999 of 1000 gives 1*100/1000 = 0, reported as 1;
  // packed 40 of 100 gives 60.
  return r == 0 ? 1 : r;
}

int TArcEntry::Ratio() const {
  return archives::Ratio(PackedSize, UnpackedSize);
}

namespace {

// Letter for an execute position: 's' for execute plus the set-id bit, 'S' for set-id alone, 'x'
// for execute alone, '_' for neither.
QChar ExecLetter(uint32_t attr, uint32_t x, uint32_t s) {
  if ((attr & x) && (attr & s))
    return QLatin1Char('s');
  if (attr & s)
    return QLatin1Char('S');
  return (attr & x) ? QLatin1Char('x') : QLatin1Char('_');
}

// Ten letters in ls order: directory (0x4000), then read, write and execute for owner, group and
// others; 0x41ED gives "drwxr_xr_x".
QString UnixLetters(uint32_t a) {
  auto bit = [a](uint32_t m, char c) { return (a & m) ? QLatin1Char(c) : QLatin1Char('_'); };
  QString t;
  t += bit(0x4000, 'd');
  t += bit(0x100, 'r');
  t += bit(0x80, 'w');
  // Owner execute pairs with set-id bit 0x800 here, and group execute below with 0x400.
  t += ExecLetter(a, 0x40, 0x800);
  t += bit(0x20, 'r');
  t += bit(0x10, 'w');
  t += ExecLetter(a, 0x08, 0x400);
  t += bit(4, 'r');
  t += bit(2, 'w');
  t += bit(1, 'x');
  return t;
}

QString DosLetters(uint32_t a) {
  QString t;
  // One letter for archive, volume or directory, in that priority; attribute 0x30 shows 'a', not
  // 'd'.
  t += (a & 0x20) ? QLatin1Char('a') : (a & 0x08) ? QLatin1Char('v') : (a & 0x10) ? QLatin1Char('d') : QLatin1Char('_');
  t += (a & 0x01) ? QLatin1Char('r') : QLatin1Char('_');
  t += (a & 0x04) ? QLatin1Char('s') : QLatin1Char('_');
  t += (a & 0x02) ? QLatin1Char('h') : QLatin1Char('_');
  return t;
}

} // namespace

QString AttrText(TArcType type, uint32_t attr, bool unixForm) {
  if (!IsRecognisedType(type))
    return {};
  // Unix letters are used only for ACE, RAR and RAR SFX; every other type gets DOS letters even
  // when unixForm is set.
  const bool unixLetters = unixForm && (type == atACE || type == atRar || type == atRarExe);
  // A DOS attribute of 0x21 gives "ar__ (33)".
  return (unixLetters ? UnixLetters(attr) : DosLetters(attr)) + QStringLiteral(" (") +
         QString::number(attr) + QLatin1Char(')');
}

QString ErrorText(int code) {
  // Linear scan of kErrors; unknown codes give an empty string, which FormatErrorLine embeds as it
  // is.
  for (const auto &[c, text] : kErrors)
    if (c == code)
      return QString::fromUtf8(text);
  return {};
}

bool IsShownErrorCode(int code) {
  return (code >= 25100 && code <= 25450) || (code >= 26500 && code <= 26522);
}

QString FormatErrorLine(const QString &archive, const QString &fn, int code, const QString &msgEx) {
  if (!IsShownErrorCode(code))
    return {};
  const QString gap = QStringLiteral("   ");
  // Codes from 26500 on are labelled as messages rather than errors.
  const QString label = code < 26500 ? QStringLiteral("Error#: ") : QStringLiteral("Message#: ");
  // Archive and entry names are lowercased; "A.ARC", "X.TXT", 25151 and an empty msgEx give
  // "a.arc:   x.txt   Error#: 25151   : File fails CRC check   ".
  return archive.toLower() + QLatin1Char(':') + gap + fn.toLower() + gap + label +
         QString::number(code) + gap + QStringLiteral(": ") + ErrorText(code) + gap + msgEx;
}

} // namespace tarnwick::archives
