#pragma once
// File lists on the system clipboard and in drags: text/uri-list, the GNOME
// "x-special/gnome-copied-files" and KDE "application/x-kde-cutselection" formats, and the
// older Nautilus text form. Paths are raw bytes; only local file URIs are accepted.

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QMimeData;

namespace tarnwick::explorer {

inline constexpr char kUriListFormat[] = "text/uri-list";
inline constexpr char kGnomeCopiedFormat[] = "x-special/gnome-copied-files";
inline constexpr char kKdeCutFormat[] = "application/x-kde-cutselection";
inline constexpr char kPlainTextFormat[] = "text/plain;charset=utf-8";

struct TClipboardFiles {
  QList<QByteArray> paths;
  bool cut = false;
};

// "file:///a/b%20c" for a path; bytes outside the unreserved set are %-encoded.
QByteArray FileUri(const QByteArray &path);
// The path of a local file URI ("file:///..." or "file://localhost/..."); empty otherwise.
QByteArray PathOfFileUri(const QByteArray &uri);

QByteArray EncodeUriList(const QList<QByteArray> &paths);               // CRLF lines
QByteArray EncodeGnomeCopied(const QList<QByteArray> &paths, bool cut); // no final newline
QList<QByteArray> DecodeUriList(const QByteArray &bytes);               // comments skipped
// "copy"/"cut" then URIs; false when the first line is neither.
bool DecodeGnomeCopied(const QByteArray &bytes, TClipboardFiles &files);

// Mime data offering every format, for the clipboard or a drag.
std::unique_ptr<QMimeData> MakeFileMimeData(const QList<QByteArray> &paths, bool cut);
// The files a clipboard or drop offers, in order of preference: GNOME format, URI list
// (with the KDE cut mark), Nautilus text. Empty paths when it offers none.
TClipboardFiles FilesFromMimeData(const QMimeData &data);

} // namespace tarnwick::explorer
