/*
 * Checks the file clipboard helpers in three steps. File URIs built from raw path bytes must
 * decode back to the same bytes and agree with QUrl. Clipboard data in each format a peer may
 * offer must decode to paths and a cut flag. Data from MakeFileMimeData must carry every format
 * and read back both whole and through only the URI list and KDE mark.
 */
#include "explorer/core/FileClipboard.h"

#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace ex = tarnwick::explorer;

namespace {

// The paths cover several kinds of name: a space; a literal "%41" that must stay as typed rather
// than decode to "A"; a Latin-1 byte that is not valid UTF-8; and '#' and '?', which a URI would
// otherwise read as fragment and query.
const QList<QByteArray> kPaths = {"/tmp/plain.txt", "/tmp/with blank", "/tmp/q%41", "/tmp/caf\xe9", "/tmp/a#b?c"};

TEST(FileClipboard, UrisRoundTripRawBytesAndMatchQt) {
  for (const QByteArray &p : kPaths) {
    EXPECT_EQ(ex::PathOfFileUri(ex::FileUri(p)), p);
    // The Latin-1 name fails this UTF-8 round trip, so only the raw-byte decode above is checked
    // for it.
    if (QString::fromUtf8(p).toUtf8() == p) { // Qt agrees wherever it can represent the name
      EXPECT_EQ(QUrl::fromEncoded(ex::FileUri(p)).toLocalFile(), QString::fromUtf8(p));
    }
  }
}

// The cases cover several inputs. "copy" and "cut" lines come first, with LF or CRLF endings and
// an optional localhost host. The URI list skips comments and non-file URIs and decodes a
// non-UTF-8 byte. The nautilus header inside text/plain is read. A bare path, the verb "move" and
// an encoded NUL each give no paths.
TEST(FileClipboard, DecodesPeersFormats) {
  struct Case {
    const char *format;
    QByteArray bytes;
    QList<QByteArray> paths;
    bool cut;
  } cases[] = {
      {ex::kGnomeCopiedFormat, "copy\nfile:///a%20b\nfile:///c\n", {"/a b", "/c"}, false},
      {ex::kGnomeCopiedFormat, "cut\r\nfile://localhost/x", {"/x"}, true},
      {ex::kUriListFormat, "# comment\r\nfile:///a\r\nhttp://example.org/b\r\nfile:///%E9\r\n", {"/a", "/\xe9"}, false},
      {"text/plain", "x-special/nautilus-clipboard\ncut\nfile:///n\n", {"/n"}, true},
      {"text/plain", "/just/a/path\n", {}, false},
      {ex::kGnomeCopiedFormat, "move\nfile:///a", {}, false},
      {ex::kUriListFormat, "file:///a%00b\r\n", {}, false},
  };
  for (const Case &c : cases) {
    QMimeData data;
    data.setData(QLatin1String(c.format), c.bytes);
    // Each case offers a single format, so the result shows that this format alone is enough to
    // decode.
    const ex::TClipboardFiles files = ex::FilesFromMimeData(data);
    EXPECT_EQ(files.paths, c.paths) << c.bytes.toStdString();
    EXPECT_EQ(files.cut, c.cut) << c.bytes.toStdString();
  }
}

TEST(FileClipboard, OwnDataOffersEveryFormatAndReadsBack) {
  for (const bool cut : {false, true}) {
    const auto data = ex::MakeFileMimeData(kPaths, cut);
    for (const char *f : {ex::kUriListFormat, ex::kGnomeCopiedFormat, ex::kKdeCutFormat})
      EXPECT_TRUE(data->hasFormat(QLatin1String(f))) << f;
    // The GNOME format is expected without a trailing newline.
    EXPECT_FALSE(data->data(QLatin1String(ex::kGnomeCopiedFormat)).endsWith('\n'));
    const ex::TClipboardFiles back = ex::FilesFromMimeData(*data);
    EXPECT_EQ(back.paths, kPaths);
    EXPECT_EQ(back.cut, cut);
    QMimeData kdeOnly; // a peer that reads only the URI list and the KDE mark
    kdeOnly.setData(QLatin1String(ex::kUriListFormat), data->data(QLatin1String(ex::kUriListFormat)));
    kdeOnly.setData(QLatin1String(ex::kKdeCutFormat), data->data(QLatin1String(ex::kKdeCutFormat)));
    EXPECT_EQ(ex::FilesFromMimeData(kdeOnly).cut, cut);
    // trimmed() strips any line ending around the single entry, so QUrl parses one URI.
    EXPECT_EQ(QUrl::fromEncoded(ex::EncodeUriList({"/tmp/with blank"}).trimmed()).toLocalFile(), QStringLiteral("/tmp/with blank"));
  }
}

} // namespace
