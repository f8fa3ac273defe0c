#pragma once
// The engine's components: lister, extractors, tester and compressors with their events.

#include "archives/engine/ArcTypes.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

struct zip;

namespace tarnwick::archives {

class TDataSink;
class TEntryReader;
class TSafeWriter;
struct TReadEntry;

class TZipCommon {
public:
  virtual ~TZipCommon();

  QString ArchiveFile;
  TArcType ArcType = atNA;
  QStringList FileSpec{QStringLiteral("*.*")};
  // FileSpec holds stored names taken literally (rows picked in a list), not masks.
  bool ExactNames = false;

  std::function<void(TZipCommon &, const QString &fn, const QString &msgEx, const QString &volumeId, int code)> OnError;
  std::function<void(TZipCommon &, int byFile, int byArchive)> OnProgress;
  std::function<void(TZipCommon &, const QString &fn, int recNum, bool &extract)> OnBegin;
  std::function<void(TZipCommon &, const QString &fn, bool crcPass)> OnEnd;
  std::function<void(TZipCommon &)> OnActivate;
  std::function<void(TZipCommon &)> OnDeactivate;
  // Asked for each further volume of a split set; Cancel starts false.
  std::function<void(TZipCommon &, QString &volumeName, const QString &volumeId, bool exists, bool &cancel)> OnNextVolume;
  // Raised when an operation ends, with its duration.
  std::function<void(TZipCommon &, float seconds)> OnElapsedTime;

  // Stops the running operation at the next file.
  void RequestCancel() { m_cancel = true; }
  bool CancelRequested() const { return m_cancel; }
  // Whether `storedName` is selected by FileSpec ("*.*" selects all).
  bool Selected(const QString &storedName) const;
  // Whether a read entry is selected, by its name or by the name the lister shows.
  bool Selected(const TReadEntry &e) const;

protected:
  void ReportError(const QString &fn, int code, const QString &msgEx = {});
  // The type of ArchiveFile, recognised when not yet known.
  TArcType EffectiveType();
  void BeginOperation();
  void EndOperation();
  // Raises OnProgress when either percentage changed since the last call.
  void Progress(int byFile, int byArchive);
  // A reader for ArchiveFile of `type` that asks OnNextVolume for further volumes.
  std::unique_ptr<TEntryReader> OpenVolumes(TArcType type, int &code);
  std::atomic<bool> m_cancel{false};
  mutable QStringList m_exactSource; // FileSpec that m_exact was built from
  mutable QSet<QString> m_exact;
  int64_t m_startNs = 0;
  int m_lastByFile = -1;
  int m_lastByArchive = -1;
};

// The lister.
class TDarOZ : public TZipCommon {
public:
  // Sets ArchiveFile and recognises its type (atNA for an empty path).
  void SetArchiveFile(const QString &path);

  int ZipCmntBufSize = 32000;
  bool ShowBlankDirs = false;

  std::function<void(TDarOZ &, int64_t offset, int fileNum)> OnRead;
  std::function<void(TDarOZ &)> OnReadBegin;
  std::function<void(TDarOZ &, const QString &fileName)> OnReadFile;
  std::function<void(TDarOZ &)> OnReadEnd;
  std::function<void(TDarOZ &, uint8_t headFlag, bool &cancel)> OnCorruptZipHeader;

  // Reads the directory, raising OnRead for every selected entry; false on failure.
  bool ReadArchive();
  // Every stored name.
  bool CountEntries(QStringList &names);
  // Reads the facts of one stored entry into Entry() and EntryTotals.
  bool LookupEntry(const QString &storedPath);

  const TArcEntry &Entry() const { return m_entry; }
  TEntryTotals EntryTotals;
  QString ArchiveComment;   // ZIP archive comment, cut to ZipCmntBufSize
  QByteArray ZipEndRecord;  // the end-of-central-directory record found

private:
  bool ReadZip();
  bool ReadOther();
  void Deliver(const TArcEntry &e);
  TArcEntry m_entry;
};

// Extractors: one class per family; all share the safe writer.
class TUnBase : public TZipCommon {
public:
  QString ExtractDir;
  bool UseStoredDirs = true;
  TDateAttribute DateAttribute = daFileDate;
  bool ConfirmOverwrites = false;
  TOverwriteMode OverwriteMode = omOverwrite;
  int ZipCmntBufSize = 2000;
  QString Password;             // tried first; OnGetPassword is asked after
  int64_t MaxTotalBytes = 0;    // 0: no limit on bytes written by one operation
  // Extraction stops before an entry once the declared sizes pass MaxOutputRatio times the
  // archive's size (default 10000; 0: no limit), or MinOutputAllowance when that is more, or
  // when an entry's declared size passes the free space.
  int64_t MaxOutputRatio = 10000;
  int64_t MinOutputAllowance = 1LL << 30;
  int64_t MaxMemoryBytes = 64LL << 20;
  int NestingDepth = 0;         // depth of the archive inside other archives
  int MaxNestingDepth = 8;

  std::function<void(TZipCommon &, const QString &fn, const QDateTime &date, TOverwriteMode &mode)> OnFileExists;
  std::function<void(TZipCommon &, const QString &fn, QString &password, bool &tryAgain)> OnGetPassword;

  // Extracts the FileSpec entries into ExtractDir; the number of files extracted.
  int ExtractFiles();
  // Decompresses the single FileSpec entry into `out`.
  bool ExtractToMemory(QByteArray &out);
  // Files that failed in the last operation.
  int FailedCount() const { return m_failed; }

protected:
  std::unique_ptr<TEntryReader> OpenReader();
  bool ExtractOne(TEntryReader &reader, const TReadEntry &e, TSafeWriter &writer);
  // Decompresses the current entry into `sink`, raising OnProgress on the way.
  int ReadWithProgress(TEntryReader &reader, const TReadEntry &e, TDataSink &sink);
  // False (and reported) when `e` takes the declared output past its limit or the free space.
  bool DeclaredSizeFits(const TReadEntry &e);
  int64_t m_archiveSize = 0;
  int64_t m_declared = 0;
  int m_failed = 0;
  int64_t m_written = 0;
  QDateTime m_newest;
  QStringList m_done;
};

class TUnZIP : public TUnBase {};
class TUnJar : public TUnZIP {};
class TUnARJ : public TUnBase {};
class TUnARC : public TUnBase {};
class TUnLHA : public TUnBase {};
class TUnZOO : public TUnBase {};
class TUnTAR : public TUnBase {};
class TUnGZIP : public TUnBase {};
class TUnCAB : public TUnBase {};
class TUnRAR : public TUnBase {};
class TUnACE : public TUnBase {};
class TUnBH : public TUnBase {};
class TUUDecode : public TUnBase {};

// The tester: decompresses every selected entry and reports pass or fail.
class TZipCheck : public TUnBase {
public:
  // Raised before testing a ZIP whose headers are damaged; the test goes on unless cancelled.
  std::function<void(TZipCheck &, uint8_t headFlag, bool &cancel)> OnCorruptZipHeader;
  std::function<void(TZipCheck &, const QString &fn, bool pass)> OnStatus;
  // The number of entries tested; failures in FailedCount().
  int TestArchive();
private:
  // False when OnCorruptZipHeader cancelled the test.
  bool CheckZipHeaders();
};

// Searches decompressed entries for a text (used by the archive search window).
class TSearchBase : public TUnBase {};
class TZipSearch : public TSearchBase {
public:
  QByteArray SearchText;
  bool CaseSensitive = false;
  // Raised for every match: entry name and byte offset inside the decompressed entry.
  std::function<void(TZipSearch &, const QString &fn, int64_t offset)> OnFound;
  int Search();
};

struct TAddItem {
  QString DiskPath;
  QString StoredName;
  bool IsDir = false;
};

// Compressors.
class TCompBase : public TZipCommon {
public:
  QStringList ExcludeSpec;
  TCompressMethod CompressMethod = cmDeflate;
  TDeflateType DeflateType = dtDeflateN;
  TDateAttribute DateAttribute = daFileDate;
  QString DefaultDir;
  // The folder each FileSpec entry was added from, by position; Relative and
  // RelativeStoreStart names start there. Missing or empty entries take DefaultDir.
  QStringList FileSpecBaseDirs;
  QString DefaultExt;
  bool RecurseDirs = false;
  TStoredDirNames StoredDirNames = sdRelative;
  TSwitch Switch = swAdd;
  QString Password;

  std::function<void(TZipCommon &, const QString &dir)> OnRecurseDir;
  // Asked before changing an archive we may not write; WriteToFile starts false.
  std::function<void(TZipCommon &, const QString &archiveFile, bool &writeToFile)> OnNonWriteableArchive;
  // Asked before an entry already in the archive is replaced; Replace starts true.
  std::function<void(TZipCommon &, const QString &oldFN, const QString &fn, const QDateTime &oldDate,
                     const QDateTime &newDate, int64_t oldSize, int64_t newSize, uint32_t oldAttr,
                     uint32_t newAttr, bool &replace)> OnReplaceFile;

  // Performs Switch on FileSpec for ArchiveFile; the number of files processed.
  int CompressFiles();
  // The methods this compressor offers.
  virtual QList<TCompressMethod> Methods() const = 0;
  // The items FileSpec names on disk (folders expanded when RecurseDirs), with stored names.
  QList<TAddItem> CollectItems();

protected:
  virtual int Add(const QList<TAddItem> &items) = 0;
  virtual int Delete();
  bool MethodOffered() const { return Methods().contains(CompressMethod); }
  int Unsupported(int code);
};

class TZip : public TCompBase {
public:
  TZip() { DefaultExt = QStringLiteral(".zip"); }
  QList<TCompressMethod> Methods() const override { return {cmStore, cmDeflate}; }
  bool TraditionalEncryption = false;  // AES-256 unless set
  QString *ArchiveComment = nullptr;    // set to write the archive comment
protected:
  int Add(const QList<TAddItem> &items) override;
  int Delete() override;
private:
  int DeleteThroughLibzip();
  static void LibzipProgress(::zip *, double done, void *self);
};
class TJar : public TZip {
public:
  TJar() { DefaultExt = QStringLiteral(".jar"); }
};
class TBlakHole : public TCompBase {
public:
  TBlakHole() { DefaultExt = QStringLiteral(".bh"); CompressMethod = cmFuse; }
  QList<TCompressMethod> Methods() const override { return {cmStore, cmDeflate, cmFuse}; }
protected:
  int Add(const QList<TAddItem> &) override { return Unsupported(25328); }
  int Delete() override { return Unsupported(25328); }
};
class TLha : public TCompBase {
public:
  TLha() { DefaultExt = QStringLiteral(".lha"); CompressMethod = cmFrozen5; }
  QList<TCompressMethod> Methods() const override { return {cmStore, cmFrozen1, cmFrozen5}; }
  // Writes the archive anew (kept members copied as they are, then `items`) and renames it.
  int Rewrite(const QList<TAddItem> &items, const std::function<bool(const QString &)> &drop);
protected:
  int Add(const QList<TAddItem> &items) override;
  int Delete() override;
};
class TMakeCAB : public TCompBase {
public:
  TMakeCAB() { DefaultExt = QStringLiteral(".cab"); CompressMethod = cmMsZip; }
  QList<TCompressMethod> Methods() const override { return {cmStore, cmMsZip, cmLzx, cmQuantum}; }
protected:
  int Add(const QList<TAddItem> &items) override;
};
class TTar : public TCompBase {
public:
  TTar() { DefaultExt = QStringLiteral(".tar"); CompressMethod = cmTarred; }
  QList<TCompressMethod> Methods() const override { return {cmTarred, cmGzipTar}; }
  // Writes the archive anew next to the old one (kept entries, then `items`) and renames it.
  int Rewrite(const QList<TAddItem> &items, bool deleting);
protected:
  int Add(const QList<TAddItem> &items) override;
  int Delete() override;
};
class TGZip : public TCompBase {
public:
  TGZip() { DefaultExt = QStringLiteral(".gz"); CompressMethod = cmDeflate; }
  QList<TCompressMethod> Methods() const override { return {cmDeflate}; }
protected:
  int Add(const QList<TAddItem> &items) override;
};
class TUUEncode : public TCompBase {
public:
  TUUEncode() { DefaultExt = QStringLiteral(".uue"); CompressMethod = cmUUEncode; }
  QList<TCompressMethod> Methods() const override { return {cmUUEncode, cmXXEncode}; }
  QString OutFilename;
  int KBytesPerVolume = 0;
  bool WriteTableToFile = false;
  // Encodes ArchiveFile into OutFilename (and its volumes); the number of files written.
  int Encode();
protected:
  int Add(const QList<TAddItem> &) override { return Encode(); }
};

} // namespace tarnwick::archives

namespace tarnwick::archives {

// The compressor that writes `type` (ZIP for atNA and unknown types); nullptr for types
// no compressor writes.
std::unique_ptr<TCompBase> MakeCompressor(TArcType type);
// The type a new archive of this name gets from its extension (ZIP when unknown).
TArcType TypeForNewArchive(const QString &fileName);

} // namespace tarnwick::archives
