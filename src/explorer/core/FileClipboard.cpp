/*
 * Converts lists of raw-byte file paths to and from the clipboard formats declared alongside, and
 * packs or unpacks them in QMimeData. Encoding turns each path into a percent-encoded file URI
 * through FileUri. Decoding splits the text into lines without CRs and keeps only the local file
 * URIs that PathOfFileUri accepts. FilesFromMimeData tries the GNOME list first, then the URI list
 * with the KDE cut flag, then the Nautilus plain-text form.
 */
#include "explorer/core/FileClipboard.h"

#include <QMimeData>

namespace tarnwick::explorer {

namespace {

const QByteArray kNautilusHeader = "x-special/nautilus-clipboard";

QList<QByteArray> Lines(const QByteArray &bytes) {
  QList<QByteArray> lines;
  // Splitting on '\n' and then chopping a trailing '\r' accepts both CRLF and LF lines. A final
  // newline leaves an empty last line, which later becomes an empty path and is dropped.
  for (QByteArray line : bytes.split('\n')) {
    if (line.endsWith('\r'))
      line.chop(1);
    lines.append(line);
  }
  return lines;
}

QList<QByteArray> PathsOfUris(const QList<QByteArray> &uris) {
  QList<QByteArray> paths;
  for (const QByteArray &uri : uris) {
    const QByteArray path = PathOfFileUri(uri.trimmed());
    // URIs that are not local file URIs, or that decode to a NUL-containing path, give an empty
    // path and are skipped here.
    if (!path.isEmpty())
      paths.append(path);
  }
  return paths;
}

} // namespace

QByteArray FileUri(const QByteArray &path) { return "file://" + path.toPercentEncoding("/"); }

QByteArray PathOfFileUri(const QByteArray &uri) {
  QByteArray rest;
  if (uri.startsWith("file:///"))
    rest = uri.mid(7);
  else if (uri.startsWith("file://localhost/"))
    rest = uri.mid(16);
  else
    return {};
  // Everything from the first '#' on is cut off, or from the first '?' when there is no '#'. This
  // happens before percent-decoding, so an encoded "%23" stays part of the name.
  const qsizetype cut = rest.indexOf('#') >= 0 ? rest.indexOf('#') : rest.indexOf('?');
  if (cut >= 0)
    rest.truncate(cut);
  const QByteArray path = QByteArray::fromPercentEncoding(rest);
  // A decoded NUL byte cannot occur in a path, so such a URI is treated as not a file URI.
  return path.contains('\0') ? QByteArray() : path;
}

QByteArray EncodeUriList(const QList<QByteArray> &paths) {
  QByteArray out;
  for (const QByteArray &p : paths)
    out += FileUri(p) + "\r\n";
  return out;
}

QByteArray EncodeGnomeCopied(const QList<QByteArray> &paths, bool cut) {
  QByteArray out = cut ? "cut" : "copy";
  for (const QByteArray &p : paths)
    out += '\n' + FileUri(p);
  return out;
}

QList<QByteArray> DecodeUriList(const QByteArray &bytes) {
  QList<QByteArray> uris;
  for (const QByteArray &line : Lines(bytes))
    if (!line.isEmpty() && !line.startsWith('#'))
      uris.append(line);
  return PathsOfUris(uris);
}

bool DecodeGnomeCopied(const QByteArray &bytes, TClipboardFiles &files) {
  QList<QByteArray> lines = Lines(bytes);
  if (lines.isEmpty() || (lines.first() != "copy" && lines.first() != "cut"))
    return false;
  files.cut = lines.takeFirst() == "cut";
  files.paths = PathsOfUris(lines);
  return true;
}

std::unique_ptr<QMimeData> MakeFileMimeData(const QList<QByteArray> &paths, bool cut) {
  auto data = std::make_unique<QMimeData>();
  data->setData(QLatin1String(kUriListFormat), EncodeUriList(paths));
  data->setData(QLatin1String(kGnomeCopiedFormat), EncodeGnomeCopied(paths, cut));
  data->setData(QLatin1String(kKdeCutFormat), cut ? "1" : "0");
  QByteArray text;
  for (const QByteArray &p : paths)
    text += (text.isEmpty() ? "" : "\n") + p;
  data->setData(QLatin1String(kPlainTextFormat), text);
  return data;
}

TClipboardFiles FilesFromMimeData(const QMimeData &data) {
  TClipboardFiles files;
  // A GNOME entry whose first line is neither "copy" nor "cut" falls through to the URI list.
  if (data.hasFormat(QLatin1String(kGnomeCopiedFormat)) &&
      DecodeGnomeCopied(data.data(QLatin1String(kGnomeCopiedFormat)), files))
    return files;
  if (data.hasFormat(QLatin1String(kUriListFormat))) {
    files.paths = DecodeUriList(data.data(QLatin1String(kUriListFormat)));
    // When the KDE mark is missing it reads as empty, which means copy.
    files.cut = data.data(QLatin1String(kKdeCutFormat)).trimmed() == "1";
    return files;
  }
  // Only the Nautilus form under plain "text/plain" is read here. Plain text without that header
  // gives no files.
  const QByteArray text = data.data(QStringLiteral("text/plain"));
  if (text.startsWith(kNautilusHeader + '\n'))
    DecodeGnomeCopied(text.mid(kNautilusHeader.size() + 1), files);
  return files;
}

} // namespace tarnwick::explorer
