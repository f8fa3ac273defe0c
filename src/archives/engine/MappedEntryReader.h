#pragma once
// Readers of our own archive formats work on the whole archive mapped into memory (or on
// bytes the caller holds for the reader's lifetime).

#include "archives/engine/EntryReader.h"

#include <QFile>
#include <cstdint>

namespace tarnwick::archives {

// Opens and maps `path` whole; on failure `code` is 25235 (cannot open) or 25236 (cannot map).
inline bool MapWholeFile(QFile &file, const QString &path, const uchar *&data, int64_t &size, int &code) {
  file.setFileName(path);
  if (!file.open(QIODevice::ReadOnly)) {
    code = 25235;
    return false;
  }
  size = file.size();
  data = size > 0 ? file.map(0, size) : nullptr;
  if (!data) {
    code = 25236;
    return false;
  }
  return true;
}

class TMappedEntryReader : public TEntryReader {
public:
  bool OpenFile(const QString &path, int &code) { return MapWholeFile(m_file, path, m_data, m_size, code) && Start(code); }
  bool OpenBytes(const uchar *data, int64_t size, int &code) {
    m_data = data;
    m_size = size;
    return Start(code);
  }

protected:
  // Reads the archive's start once the bytes are at hand; false with `code` set.
  virtual bool Start(int &code) = 0;

  QFile m_file;
  const uchar *m_data = nullptr;
  int64_t m_size = 0;
};

} // namespace tarnwick::archives
