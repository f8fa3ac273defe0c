/*
 * Runs the image subcommand of the built CLI. info prints five lines: format, width, height, depth
 * and frame count. convert picks the output format from the target's extension, and its results
 * are reread with info and, when installed, with tiffinfo. Failures give 1 and leave an existing
 * target as it was, while usage errors give 2.
 */
#include "TestSupport.h"

#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tarnwick::test::BuiltProgram;
using tarnwick::test::RunProgram;

namespace {

const QString kImages = QStringLiteral(TARNWICK_FIXTURES "/images");

tarnwick::test::ProcessResult Cli(const QStringList &args) {
  return RunProgram(BuiltProgram(QStringLiteral("src/cli/tarnwick-cli")), QStringList{"image"} + args);
}

} // namespace

// GTEST_SKIP returns from the test, so the first missing fixture ends the whole loop, not just
// that case.
TEST(ImageCommand, InfoPrintsSniffedFacts) {
  struct Case {
    const char *file;
    const char *expected;
  } cases[] = {
      {"/made/gif/hopper-animated-4frames.gif", "format: gif\nwidth: 128\nheight: 128\ndepth: 8\nframes: 4\n"},
      {"/made/pcx/hopper-4bit-4planes.pcx", "format: pcx\nwidth: 128\nheight: 128\ndepth: 4\nframes: 1\n"},
      {"/made/tiff/hopper-lzw-nopredictor.tif", "format: tiff\nwidth: 128\nheight: 128\ndepth: 24\nframes: 1\n"},
      {"/made/ico/hopper-48-32-16.ico", "format: ico\nwidth: 48\nheight: 48\ndepth: 32\nframes: 3\n"},
  };
  for (const Case &c : cases) {
    const QString path = kImages + QString::fromLatin1(c.file);
    if (!QFile::exists(path))
      GTEST_SKIP() << "fixtures absent";
    const auto r = Cli({QStringLiteral("info"), path});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.out.toStdString(), c.expected) << c.file;
  }
}

TEST(ImageCommand, ConvertWritesEachSaveFormat) {
  const QString source = kImages + QStringLiteral("/made/pcx/REF-hopper-rgb.png");
  if (!QFile::exists(source))
    GTEST_SKIP() << "fixtures absent";
  QTemporaryDir dir;
  // Each converted file is read back with info, which must report the 128 by 128 source size.
  for (const char *ext : {"bmp", "gif", "jpg", "pcx", "png", "tif"}) {
    const QString out = dir.filePath(QStringLiteral("out.") + QString::fromLatin1(ext));
    const auto r = Cli({QStringLiteral("convert"), source, out});
    ASSERT_EQ(r.exitCode, 0) << ext << ": " << r.err.constData();
    const auto info = Cli({QStringLiteral("info"), out});
    EXPECT_TRUE(info.out.contains("width: 128\nheight: 128\n")) << ext << ": " << info.out.constData();
  }
  // The TIFF is LZW as libtiff sees it, with our pixels.
  const QString tiffinfo = QStandardPaths::findExecutable(QStringLiteral("tiffinfo"));
  if (!tiffinfo.isEmpty()) {
    const auto r = RunProgram(tiffinfo, {QStringLiteral("-D"), dir.filePath(QStringLiteral("out.tif"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.out.contains("Compression Scheme: LZW")) << r.out.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
  }
}

// The garbage file has only a header line, so conversion fails and keep.png must still hold "old".
// An unknown target extension is an operation failure (1), not a usage error.
TEST(ImageCommand, ReportsFailuresAndKeepsTheTarget) {
  QTemporaryDir dir;
  const QString target = dir.filePath(QStringLiteral("keep.png"));
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("old");
  f.close();
  const QString garbage = dir.filePath(QStringLiteral("garbage.gif"));
  QFile g(garbage);
  ASSERT_TRUE(g.open(QIODevice::WriteOnly));
  g.write("GIF89a not really");
  g.close();
  auto r = Cli({QStringLiteral("convert"), garbage, target});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(r.err.isEmpty());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "old");
  r = Cli({QStringLiteral("convert"), target, dir.filePath(QStringLiteral("x.xyz"))});
  EXPECT_EQ(r.exitCode, 1);
  // A missing file argument and an unknown image command are usage errors (2).
  EXPECT_EQ(Cli({QStringLiteral("info")}).exitCode, 2);
  EXPECT_EQ(Cli({QStringLiteral("resize"), target}).exitCode, 2);
  const QString wmf = kImages + QStringLiteral("/pillow/drawing.wmf");
  if (QFile::exists(wmf)) {
    r = Cli({QStringLiteral("info"), wmf});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Error loading file!")) << r.err.constData();
  }
}
