#pragma once
// State, texts and decisions of the archive operation dialogs, free of widgets.

#include "archives/engine/ZipCommon.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

namespace tarnwick::archives {

// ---- Add Files ----

// Tags of the hidden compressor choice.
enum TCompressorTag { ctArj = 1, ctBh = 2, ctCab = 3, ctGZip = 4, ctJar = 5, ctLha = 6, ctTar = 7, ctZip = 8, ctZoo = 9 };

// The tag of an existing archive's type; 0 for types no compressor writes.
int TagForExistingType(TArcType type);
// The tag a new archive gets from its upper-cased extension; `storedTag` (BH when 0) otherwise.
int TagForNewArchiveName(const QString &fileName, int storedTag);
// The type written by the compressor a tag chooses (3 CAB, 4 GZIP, 5 JAR, 6 LHA, 7 TAR, 8 ZIP, else BH).
TArcType CompressorTypeForTag(int tag);
// The tags of the writable types, enabled for a new archive.
QList<int> WritableTags();

// One compressor per kind, created when first chosen; shared by the Add Files dialog and the
// archive window (the current compressor).
class TCompressorSet {
public:
  // Chooses the compressor of `tag` and makes it current.
  TCompBase &Choose(int tag);
  TCompBase *Current() const { return m_current; }
  int Tag() const { return m_tag; }

private:
  std::map<int, std::unique_ptr<TCompBase>> m_byType;
  TCompBase *m_current = nullptr;
  int m_tag = 0;
};

// The methods of the Method list: the compressor's own, in display order.
QList<TCompressMethod> OfferedMethods(const TCompBase &compressor);
// The row of the compressor's current method in OfferedMethods (0 when not offered).
int CurrentMethodRow(const TCompBase &compressor);
// The method named `name` ("Store", "Deflate", ...); nullopt for other texts.
std::optional<TCompressMethod> MethodByName(const QString &name);

QStringList StoredDirTexts();     // "None" ... "RelativeStoreStart"
QStringList DateAttributeTexts(); // "FileDate", "SystemDate", "MaxFileDate"
QStringList ActionTexts();        // "Add (and Replace) Files", "Move Files"
QStringList DeflateTypeTexts();   // "Super fast", "Fast", "Normal", "Extra"

// "Encryption:" choices for ZIP and JAR: AES-256 (the default) and the traditional PKWARE
// encryption, which every unzip reads but which is weak.
enum TZipEncryptionChoice { zeAes, zeCompatible };
QStringList ZipEncryptionTexts(); // "AES-256", "ZipCrypto (compatible, weak)"
extern const QString ZipEncryptionValue; // "ZipEncryption" under SettingsRoot\Archive: "AES" or "ZipCrypto"
TZipEncryptionChoice ReadZipEncryption();
void WriteZipEncryption(TZipEncryptionChoice choice);
// Applies the choice to a ZIP or JAR compressor; false for other compressors.
bool ApplyZipEncryption(TCompBase &compressor, TZipEncryptionChoice choice);

// Step 3 of activation: the switch reset and a usable DefaultDir.
void PrepareChosenCompressor(TCompBase &compressor, const QString &currentDir);
// "Stored Dirs" after Add Folder: recursing forces AbsoluteNoDrv unless already absolute.
TStoredDirNames StoredDirsAfterFolder(bool recurse, TStoredDirNames current);

// The file list of Add Files: paths kept once (compared by their real path), each with the
// folder it was added from (its base folder for relative stored names).
class TFileSpecList {
public:
  const QStringList &Lines() const { return m_lines; }
  // The base folder of each line, in line order.
  const QStringList &BaseDirs() const { return m_bases; }
  bool Contains(const QString &path) const;
  // Inserts the paths not yet listed at the top, in their order; the number inserted. `base`
  // empty: each path's own folder.
  int InsertAtTop(const QStringList &paths, const QString &base = {});
  // Appends a path not yet listed; false when it was listed.
  bool Append(const QString &path, const QString &base = {});
  // Removes the lines at `rows`.
  void Remove(QList<int> rows);
  void Clear();

private:
  static QString Key(const QString &path);
  static QString BaseOf(const QString &path, const QString &base);
  QStringList m_lines, m_bases;
  QSet<QString> m_keys;
};

enum class TPasswordOutcome { Set, Mismatch, Cancelled };
// The outcome of the two password answers (nullopt: Cancel).
TPasswordOutcome DecidePassword(const std::optional<QString> &first, const std::optional<QString> &second);
// Applies the outcome to the compressor; the Password button's caption.
QString ApplyPassword(TCompBase &compressor, TPasswordOutcome outcome, const QString &password);
// The Password button's caption for the compressor's password.
QString PasswordCaption(const TCompBase &compressor);

// ---- Extract and Delete ----

enum TExtractWhich { ewSelected, ewAll, ewMask };
enum TDeleteWhich { dwEntire, dwSelected, dwMask };
// "Selected Files" needs selected rows; otherwise "All Files".
TExtractWhich ExtractChoice(TExtractWhich wanted, bool rowsSelected);
// The destination as extracted to: a trailing "/" when not empty.
QString ExtractDestination(const QString &text);
// Creates a missing destination with its parents; the message to show when it still
// does not exist ("" when it exists).
QString EnsureExtractDestination(const QString &destination);

extern const QString ExtractMaskValue; // "ExtractFilesMask"
extern const QString DeleteMaskValue;  // "DeleteFilesMask"
// The last mask under SettingsRoot\Archive.
QString ReadArchiveMask(const QString &valueName);
void WriteArchiveMask(const QString &valueName, const QString &mask);

// ---- Overwrite prompt ----

enum TOverwriteAnswer { oaYes, oaYesToAll, oaNo, oaCancel };
// "Yes", "Yes to  All", "No", "Cancel" in TOverwriteAnswer order.
QStringList OverwriteAnswerTexts();
// Applies an answer of the prompt to the extractor and the event's mode. Cancel also skips
// the file it was asked about.
void ApplyOverwriteAnswer(TUnBase &extractor, TOverwriteAnswer answer, TOverwriteMode &mode);

// ---- UU/XX encoding ----

// The extension of an encoding method (".uue" or ".xxe").
QString EncodedExtension(bool xx);
// Activation: the write file proposed for the archive when the write edit is empty.
QString ProposedWriteFile(const QString &archive, const QString &currentWrite, const QString &defaultExt);
// The write file proposed when a read file is chosen: the read file with ".ENC".
QString EncWriteFile(const QString &readFile);
// `folder` + "/" + the read file's name with `ext`.
QString WriteFileIn(const QString &folder, const QString &readFile, const QString &ext);
// A non-empty write file rewritten for a method change.
QString WriteFileForMethod(const QString &writeFile, const QString &readFile, bool xx);
// Same paths (exact comparison: file names are case-sensitive).
bool SameEncodeFiles(const QString &readFile, const QString &writeFile);
extern const QString SameFilesMessage; // "Error: input file and output file are the same"
// "Max kbytes per file:" as a number (0 when empty); nullopt with `error` set otherwise.
std::optional<int> ParseKBytes(const QString &text, QString &error);

struct TUUEncodeChoice {
  QString ReadFile, WriteFile;
  int KBytesPerVolume = 0;
  bool WriteTable = false;
  bool XX = false;
};
// Copies the options into the encoder (OK of the dialog).
void ApplyUUEncodeOptions(TUUEncodeChoice const &options, TUUEncode &encoder);

// ---- Output list ----

// The row selected after deleting `row` from a list that now has `count` rows (-1: none).
int RowAfterDelete(int row, int count);
// The clipboard text: every line, one per line.
QString OutputListText(const QStringList &lines);

} // namespace tarnwick::archives
