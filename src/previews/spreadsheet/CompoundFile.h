#pragma once
// A read-only OLE compound file (structured storage) over libgsf.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace tarnwick::spreadsheet {

class CompoundFile {
public:
  // True when the bytes start with the compound-file signature.
  static bool HasSignature(const QByteArray &head);
  // Opens a compound file held in memory (the bytes must outlive this object).
  bool open(const QByteArray &bytes, QString *error = nullptr);
  // Opens a compound file on disk.
  bool openFile(const QString &path, QString *error = nullptr);
  // The first root stream named like one of `names` (compared case-insensitively, in the
  // order of `names`), or nothing.
  std::optional<QByteArray> readRootStream(const QStringList &names) const;
  QStringList rootNames() const;

  CompoundFile();
  ~CompoundFile();
  CompoundFile(const CompoundFile &) = delete;
  CompoundFile &operator=(const CompoundFile &) = delete;

private:
  void close();
  void *m_infile = nullptr; // GsfInfile*
};

} // namespace tarnwick::spreadsheet
