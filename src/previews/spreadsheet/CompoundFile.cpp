/*
 * Reads an OLE compound file, from memory or from disk, through libgsf and returns whole top-level
 * streams from it. Both open paths first close any earlier file. They then pass a GsfInput to
 * openInfile, which stores the parsed infile in m_infile until close or destruction.
 * readRootStream finds a stream by its position in the list that rootNames builds.
 */
#include "previews/spreadsheet/CompoundFile.h"

#include <QFile>
#include <cstring>
#include <gsf/gsf.h>

namespace tarnwick::spreadsheet {

namespace {
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Takes over the caller's reference to input and releases it whether or not the parser accepts the
// file, so callers must not unref it again. On failure the GError text goes to error, or a fixed
// message when there is no GError.
bool openInfile(GsfInput *input, void **out, QString *error) {
  GError *err = nullptr;
  GsfInfile *infile = gsf_infile_msole_new(input, &err);
  g_object_unref(input);
  if (!infile) {
    if (error)
      *error = err ? QString::fromUtf8(err->message) : QStringLiteral("Not a compound file");
    if (err)
      g_error_free(err);
    return false;
  }
  *out = infile;
  return true;
}
} // namespace

CompoundFile::CompoundFile() = default;
CompoundFile::~CompoundFile() { close(); }

void CompoundFile::close() {
  if (m_infile)
    g_object_unref(G_OBJECT(m_infile));
  m_infile = nullptr;
}

// A head shorter than eight bytes never matches.
bool CompoundFile::HasSignature(const QByteArray &head) {
  return head.size() >= 8 && memcmp(head.constData(), kSignature, 8) == 0;
}

bool CompoundFile::open(const QByteArray &bytes, QString *error) {
  close();
  // FALSE tells libgsf not to free the buffer, so bytes must stay alive and unchanged while the
  // file is open.
  GsfInput *input = gsf_input_memory_new(reinterpret_cast<const guint8 *>(bytes.constData()),
                                         gsf_off_t(bytes.size()), FALSE);
  return input && openInfile(input, &m_infile, error);
}

bool CompoundFile::openFile(const QString &path, QString *error) {
  close();
  GError *err = nullptr;
  GsfInput *input = gsf_input_stdio_new(QFile::encodeName(path).constData(), &err);
  if (!input) {
    if (error)
      *error = err ? QString::fromUtf8(err->message) : QStringLiteral("Can not open file");
    if (err)
      g_error_free(err);
    return false;
  }
  return openInfile(input, &m_infile, error);
}

QStringList CompoundFile::rootNames() const {
  QStringList names;
  if (!m_infile)
    return names;
  auto *infile = static_cast<GsfInfile *>(m_infile);
  const int n = gsf_infile_num_children(infile);
  for (int i = 0; i < n; ++i)
    if (const char *name = gsf_infile_name_by_index(infile, i))
      names << QString::fromUtf8(name);
  return names;
}

std::optional<QByteArray> CompoundFile::readRootStream(const QStringList &names) const {
  if (!m_infile)
    return std::nullopt;
  auto *infile = static_cast<GsfInfile *>(m_infile);
  const QStringList present = rootNames();
  for (const QString &wanted : names) {
    // An exact name match wins, and only without one does the first case-insensitive match count.
    // So when both "Book" and "BOOK" are present, the exact spelling is read.
    const int index = present.indexOf(wanted, 0) >= 0
                          ? present.indexOf(wanted)
                          : [&] {
                              for (int i = 0; i < present.size(); ++i)
                                if (present[i].compare(wanted, Qt::CaseInsensitive) == 0)
                                  return int(i);
                              return -1;
                            }();
    if (index < 0)
      continue;
    GsfInput *child = gsf_infile_child_by_index(infile, index);
    if (!child)
      continue;
    // Child storages are skipped, so only plain streams are returned.
    if (GSF_IS_INFILE(child) && gsf_infile_num_children(GSF_INFILE(child)) >= 0) {
      g_object_unref(child);
      continue;
    }
    const gsf_off_t size = gsf_input_size(child);
    QByteArray data;
    // An empty stream, a stream of 2^31 bytes or more, or a failed read returns an empty array
    // rather than nothing.
    if (size > 0 && size < (gsf_off_t(1) << 31)) {
      data.resize(qsizetype(size));
      if (!gsf_input_read(child, size_t(size), reinterpret_cast<guint8 *>(data.data())))
        data.clear();
    }
    g_object_unref(child);
    return data;
  }
  return std::nullopt;
}

} // namespace tarnwick::spreadsheet
