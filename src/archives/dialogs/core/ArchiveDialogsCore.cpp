/*
 * Holds the decisions of the archive dialogs that need no widgets: which compressor tag an archive
 * type or new file name gets, one lazily created compressor per archive type, the method list
 * order, persisted settings for ZIP encryption and masks, and a de-duplicated file list for Add
 * Files. It also decides password, overwrite and extract-destination outcomes, builds the output
 * file names of UU/XX encoding, and formats the output list. Settings are read and written as
 * strings under SettingsKey("Archive") in HKEY_CURRENT_USER. Each function returns its result or
 * edits the compressor, extractor or encoder passed in.
 */
#include "archives/dialogs/core/ArchiveDialogsCore.h"

#include "settings/Registry.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tarnwick::archives {

using namespace tarnwick::settings;

// ---- Add Files ----

int TagForExistingType(TArcType type) {
  switch (type) {
  case atBh: return ctBh;
  case atCab: return ctCab;
  case atGZip: return ctGZip;
  case atJar: return ctJar;
  // LHA and LZH share one tag. ARJ and any other type fall to 0.
  case atLha: case atLzh: return ctLha;
  case atTar: return ctTar;
  case atZip: return ctZip;
  case atZoo: return ctZoo;
  default: return 0;
  }
}

int TagForNewArchiveName(const QString &fileName, int storedTag) {
  static const QString lookup = QStringLiteral(".BH .CAB.LHA.LZH.ZIP.ZOO.GZ .TAR.JAR");
  static const int tags[] = {ctBh, ctCab, ctLha, ctLha, ctZip, ctZoo, ctGZip, ctTar, ctJar};
  const QString suffix = QFileInfo(fileName).suffix().toUpper();
  // Suffixes of one to three characters are looked up; "x.jpeg" or a name with no extension goes
  // straight to the stored tag.
  if (!suffix.isEmpty() && suffix.size() <= 3) {
    // The key is padded to a 4-character slot, e.g. "a.zip" gives ".ZIP", found at 16, which is
    // tags[4], ctZip, and "b.gz" gives ".GZ ", found at 24, which is tags[6], ctGZip.
    const QString key = (QLatin1Char('.') + suffix).leftJustified(4, QLatin1Char(' '));
    const int at = lookup.indexOf(key);
    if (at >= 0 && at % 4 == 0) return tags[at / 4];
  }
  // With no match, the stored tag is used, or ctBh when that is 0.
  return storedTag ? storedTag : ctBh;
}

TArcType CompressorTypeForTag(int tag) {
  switch (tag) {
  case ctCab: return atCab;
  case ctGZip: return atGZip;
  case ctJar: return atJar;
  case ctLha: return atLha;
  case ctTar: return atTar;
  case ctZip: return atZip;
  // ctArj, ctBh, ctZoo and unknown tags all come here, so they share the BH type.
  default: return atBh;
  }
}

QList<int> WritableTags() {
  QList<int> tags;
  for (int tag = ctArj; tag <= ctZoo; ++tag) {
    // ARJ and ZOO are tested by their own types, because CompressorTypeForTag would report BH for
    // them and make them look writable whenever BH is.
    const TArcType own = tag == ctArj ? atArj : tag == ctZoo ? atZoo : CompressorTypeForTag(tag);
    if (IsWritableType(own)) tags << tag;
  }
  return tags;
}

TCompBase &TCompressorSet::Choose(int tag) {
  const TArcType type = CompressorTypeForTag(tag);
  // The map is keyed by type, not tag, so tags that resolve to one type share one compressor, and
  // Tag() still returns the tag last asked for. The map owns the compressors, and m_current points
  // into a node that std::map keeps in place.
  auto &slot = m_byType[type];
  if (!slot) slot = MakeCompressor(type);
  m_current = slot.get();
  m_tag = tag;
  return *m_current;
}

// This fixes the display order, and a method a compressor has that is not listed here is never
// offered.
static const TCompressMethod kMethodOrder[] = {cmStore, cmDeflate, cmFuse,    cmFrozen1, cmFrozen5,
                                               cmMsZip, cmQuantum, cmLzx,     cmTarred,  cmGzipTar};

QList<TCompressMethod> OfferedMethods(const TCompBase &compressor) {
  const QList<TCompressMethod> own = compressor.Methods();
  QList<TCompressMethod> shown;
  for (TCompressMethod m : kMethodOrder)
    if (own.contains(m)) shown << m;
  return shown;
}

int CurrentMethodRow(const TCompBase &compressor) {
  // indexOf gives -1 for a method that is not offered, and max turns that into row 0.
  return std::max<int>(0, OfferedMethods(compressor).indexOf(compressor.CompressMethod));
}

std::optional<TCompressMethod> MethodByName(const QString &name) {
  // Every value from cmStore to cmGzipTar is tried in order, and the first whose name equals
  // `name` exactly wins.
  for (int m = cmStore; m <= cmGzipTar; ++m)
    if (CompressMethodName(TCompressMethod(m)) == name) return TCompressMethod(m);
  return std::nullopt;
}

QStringList StoredDirTexts() {
  return {QStringLiteral("None"), QStringLiteral("Absolute"), QStringLiteral("AbsoluteNoDrv"),
          QStringLiteral("Relative"), QStringLiteral("RelativeStoreStart")};
}
QStringList DateAttributeTexts() {
  return {QStringLiteral("FileDate"), QStringLiteral("SystemDate"), QStringLiteral("MaxFileDate")};
}
QStringList ActionTexts() {
  return {QStringLiteral("Add (and Replace) Files"), QStringLiteral("Move Files")};
}
QStringList DeflateTypeTexts() {
  return {QStringLiteral("Super fast"), QStringLiteral("Fast"), QStringLiteral("Normal"), QStringLiteral("Extra")};
}

QStringList ZipEncryptionTexts() {
  return {QStringLiteral("AES-256"), QStringLiteral("ZipCrypto (compatible, weak)")};
}

const QString ZipEncryptionValue = QStringLiteral("ZipEncryption");

TZipEncryptionChoice ReadZipEncryption() {
  const QString stored = ReadString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Archive")), ZipEncryptionValue);
  // Only a stored "ZipCrypto", in any letter case, selects the traditional encryption. An empty or
  // any other value gives AES.
  return stored.compare(QLatin1String("ZipCrypto"), Qt::CaseInsensitive) == 0 ? zeCompatible : zeAes;
}

void WriteZipEncryption(TZipEncryptionChoice choice) {
  WriteString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Archive")), ZipEncryptionValue, true,
              choice == zeCompatible ? QStringLiteral("ZipCrypto") : QStringLiteral("AES"));
}

bool ApplyZipEncryption(TCompBase &compressor, TZipEncryptionChoice choice) {
  // Only compressors of type TZip, or derived from it, accept the choice.
  auto *zip = dynamic_cast<TZip *>(&compressor);
  if (!zip) return false;
  zip->TraditionalEncryption = choice == zeCompatible;
  return true;
}

void PrepareChosenCompressor(TCompBase &compressor, const QString &currentDir) {
  // A switch other than add or move is reset to add, and a DefaultDir that is empty or not an
  // existing folder is replaced by `currentDir`.
  if (compressor.Switch != swAdd && compressor.Switch != swMove) compressor.Switch = swAdd;
  if (compressor.DefaultDir.isEmpty() || !QFileInfo(compressor.DefaultDir).isDir())
    compressor.DefaultDir = currentDir;
}

TStoredDirNames StoredDirsAfterFolder(bool recurse, TStoredDirNames current) {
  // E.g. recursing with sdRelative gives sdAbsoluteNoDrv, and without recursing the current value
  // is kept.
  if (recurse && current != sdAbsolute && current != sdAbsoluteNoDrv) return sdAbsoluteNoDrv;
  return current;
}

QString TFileSpecList::Key(const QString &path) {
  // canonicalFilePath is empty for a path that does not exist, so such paths are compared by their
  // text, while links and "./" spellings of one existing file share a key.
  const QString real = QFileInfo(path).canonicalFilePath();
  return real.isEmpty() ? path : real;
}

bool TFileSpecList::Contains(const QString &path) const { return m_keys.contains(Key(path)); }

QString TFileSpecList::BaseOf(const QString &path, const QString &base) {
  QString dir = base.isEmpty() ? QFileInfo(path).absolutePath() : base;
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

int TFileSpecList::InsertAtTop(const QStringList &paths, const QString &base) {
  QStringList fresh, bases;
  for (const QString &path : paths) {
    const QString key = Key(path);
    // The key is inserted right away, so a path repeated within `paths` is also added only once.
    if (m_keys.contains(key)) continue;
    m_keys.insert(key);
    fresh << path;
    bases << BaseOf(path, base);
  }
  // The new lines go before the old ones in their given order, and m_bases is prepended in step so
  // the two lists stay index-aligned.
  m_lines = fresh + m_lines;
  m_bases = bases + m_bases;
  return int(fresh.size());
}

bool TFileSpecList::Append(const QString &path, const QString &base) {
  const QString key = Key(path);
  if (m_keys.contains(key)) return false;
  m_keys.insert(key);
  m_lines << path;
  m_bases << BaseOf(path, base);
  return true;
}

void TFileSpecList::Remove(QList<int> rows) {
  // Removing the highest row first keeps the lower indexes valid. Duplicates are dropped after
  // sorting, and rows out of range are skipped, e.g. {1, 3, 1, 9} on four lines removes rows 3
  // then 1.
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (int row : rows) {
    if (row < 0 || row >= m_lines.size()) continue;
    m_bases.removeAt(row);
    // The row's key is removed with its line, so that path can be added again later.
    m_keys.remove(Key(m_lines.takeAt(row)));
  }
}

void TFileSpecList::Clear() {
  m_lines.clear();
  m_bases.clear();
  m_keys.clear();
}

TPasswordOutcome DecidePassword(const std::optional<QString> &first, const std::optional<QString> &second) {
  // Cancelling either prompt cancels, even if the other one was answered.
  if (!first || !second) return TPasswordOutcome::Cancelled;
  return *first == *second ? TPasswordOutcome::Set : TPasswordOutcome::Mismatch;
}

QString ApplyPassword(TCompBase &compressor, TPasswordOutcome outcome, const QString &password) {
  // A mismatch or cancel clears any earlier password rather than keeping it.
  compressor.Password = outcome == TPasswordOutcome::Set ? password : QString();
  return PasswordCaption(compressor);
}

QString PasswordCaption(const TCompBase &compressor) {
  return compressor.Password.isEmpty() ? QStringLiteral("Password") : QStringLiteral("Protected!");
}

// ---- Extract and Delete ----

TExtractWhich ExtractChoice(TExtractWhich wanted, bool rowsSelected) {
  return wanted == ewSelected && !rowsSelected ? ewAll : wanted;
}

QString ExtractDestination(const QString &text) {
  // E.g. "/tmp/out" gives "/tmp/out/". An empty text stays empty and means no destination was
  // given.
  if (text.isEmpty() || text.endsWith(QLatin1Char('/'))) return text;
  return text + QLatin1Char('/');
}

QString EnsureExtractDestination(const QString &destination) {
  if (destination.isEmpty()) return {};
  // mkpath's result is not used. Whether the folder exists afterwards is checked instead, which
  // also covers one that was already there.
  QDir().mkpath(destination);
  if (QFileInfo(destination).isDir()) return {};
  return destination + QStringLiteral("\r\r ...not found.");
}

const QString ExtractMaskValue = QStringLiteral("ExtractFilesMask");
const QString DeleteMaskValue = QStringLiteral("DeleteFilesMask");

QString ReadArchiveMask(const QString &valueName) {
  return ReadString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Archive")), valueName);
}

void WriteArchiveMask(const QString &valueName, const QString &mask) {
  WriteString(HKEY_CURRENT_USER, SettingsKey(QStringLiteral("Archive")), valueName, true, mask);
}

// ---- Overwrite prompt ----

QStringList OverwriteAnswerTexts() {
  return {QStringLiteral("Yes"), QStringLiteral("Yes to  All"), QStringLiteral("No"), QStringLiteral("Cancel")};
}

void ApplyOverwriteAnswer(TUnBase &extractor, TOverwriteAnswer answer, TOverwriteMode &mode) {
  switch (answer) {
  case oaYes: mode = omOverwrite; break;
  case oaYesToAll:
    // "Yes to All" overwrites this file and turns off the extractor's ConfirmOverwrites.
    extractor.ConfirmOverwrites = false;
    mode = omOverwrite;
    break;
  case oaNo: mode = omSkip; break;
  case oaCancel:
    // Cancel skips the file it was asked about and also asks the extractor to stop.
    mode = omSkip;
    extractor.RequestCancel();
    break;
  }
}

// ---- UU/XX encoding ----

QString EncodedExtension(bool xx) { return xx ? QStringLiteral(".xxe") : QStringLiteral(".uue"); }

static QString WithExtension(const QString &path, const QString &ext) {
  const QFileInfo info(path);
  const QString name = info.fileName();
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  // Only a dot after the first character splits off an extension, so ".profile" keeps its whole
  // name as base, and "/a/b.tar.gz" with ".uue" gives "/a/b.tar.uue".
  const QString base = dot > 0 ? name.left(dot) : name;
  const QString folder = path.left(path.size() - name.size());
  return folder + base + ext;
}

QString ProposedWriteFile(const QString &archive, const QString &currentWrite, const QString &defaultExt) {
  // A write file the user already has is kept, and an empty archive proposes nothing.
  if (!currentWrite.isEmpty() || archive.isEmpty()) return currentWrite;
  return WithExtension(archive, defaultExt);
}

QString EncWriteFile(const QString &readFile) { return WithExtension(readFile, QStringLiteral(".ENC")); }

QString WriteFileIn(const QString &folder, const QString &readFile, const QString &ext) {
  QString base = folder;
  if (!base.endsWith(QLatin1Char('/'))) base += QLatin1Char('/');
  return base + WithExtension(QFileInfo(readFile).fileName(), ext);
}

QString WriteFileForMethod(const QString &writeFile, const QString &readFile, bool xx) {
  if (writeFile.isEmpty()) return writeFile;
  // The write file keeps its folder, and its name is rebuilt from the read file with the method's
  // extension. An empty write file stays empty.
  return WriteFileIn(QFileInfo(writeFile).path(), readFile, EncodedExtension(xx));
}

bool SameEncodeFiles(const QString &readFile, const QString &writeFile) {
  // Both paths are made absolute but are not resolved through links, and the texts are compared
  // exactly.
  return QFileInfo(readFile).absoluteFilePath() == QFileInfo(writeFile).absoluteFilePath();
}

const QString SameFilesMessage = QStringLiteral("Error: input file and output file are the same");

std::optional<int> ParseKBytes(const QString &text, QString &error) {
  // Blank or whitespace-only text means 0. Otherwise the trimmed text must be a non-negative int,
  // e.g. " 12 " gives 12, and "-1" or "1k" fill `error` with the text as typed.
  if (text.trimmed().isEmpty()) return 0;
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < 0) {
    error = QStringLiteral("'%1' is not a valid integer value").arg(text);
    return std::nullopt;
  }
  return value;
}

void ApplyUUEncodeOptions(TUUEncodeChoice const &options, TUUEncode &encoder) {
  encoder.ArchiveFile = options.ReadFile;
  encoder.OutFilename = options.WriteFile;
  encoder.KBytesPerVolume = options.KBytesPerVolume;
  encoder.WriteTableToFile = options.WriteTable;
  // The boolean choice picks both the encoder's method and its default extension, so the two
  // always agree.
  encoder.CompressMethod = options.XX ? cmXXEncode : cmUUEncode;
  encoder.DefaultExt = EncodedExtension(options.XX);
}

// ---- Output list ----

int RowAfterDelete(int row, int count) {
  if (count <= 0) return -1;
  return std::min(row, count - 1);
}

QString OutputListText(const QStringList &lines) {
  // Each line ends with a newline, the last included. An empty list gives an empty string.
  return lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace tarnwick::archives
